#pragma once
// The sound-info XML documents: the "soundinfo" element (document version
// 400) read and written from and to elements and platform streams, and the
// conversion to and from the sound container's flat SoundInfoRecord.
//
// Older documents with the root "QV_DOC_HEADER" (doc_version up to 306) are
// read by the legacy reader (legacy_sound_info.h). Reading and writing touch
// no shared state besides the XML library's start and the converter's tables.

#include "sound/sound_info.h"

#include "varave/qvxml/qvxml.h"

#include <cstdint>

namespace QV::GP {
class Stream;
}
namespace QV::SOUND {
class SoundInfoRecord;
}

namespace QV::SND {

inline constexpr int32_t kSoundInfoDocumentVersion = 400;
// Documents up to this version listed the needed modules under "components".
inline constexpr int32_t kLastLegacyModulesVersion = 321;
// The newest "QV_DOC_HEADER" document the legacy reader takes.
inline constexpr int32_t kLastLegacyDocumentVersion = 306;

// Clears the record, then loads a document of length bytes from the stream
// (0: the framed form) and reads it. False when the stream is unusable
// before or after, the document does not load (a parse error included, or
// fewer bytes than the length), it has no root, a "QV_DOC_HEADER" root's
// doc_version is above 306, or the element reader fails. A "QV_DOC_HEADER"
// root sets legacyModules. What was read before a failure stays.
bool readSoundInfo(SoundInfo& info, GP::Stream& stream, uint32_t length);
// Reads a "soundinfo" element into the record without clearing it first.
// False when the element has another name, a version above 400, no child
// element, or a list ("banks", "components", "modules", "attributes") with a
// child of another name. Unknown elements are skipped.
bool readSoundInfoElement(SoundInfo& info, const XML::XmlNode& element);
// The "attribute" children of a list element into the record: false at the
// first child element of another name. An attribute with an empty "value"
// adds nothing; a non-empty "user-set" becomes the value's user value.
bool readSoundInfoAttributes(SoundInfo& info, const XML::XmlNode& list);

// A document whose root "soundinfo" holds the record, into the stream without
// framing. False when the stream did not take every byte.
bool writeSoundInfo(const SoundInfo& info, GP::Stream& stream);
// The record into an existing element named "soundinfo"; false and nothing
// written for another name. "properties" is always written; empty fields,
// sets and lists are left out; modules that are also components are not
// listed under "modules".
bool writeSoundInfoElement(const SoundInfo& info, const XML::XmlNode& element);

// To the container's record: attributes normalised (converter), the kind
// markers become taxonomyKind (1 "Instrument", else 2 "Effect", else 0), at
// most the first three banks, counts from the texts (0 for a text that holds
// no count, -1 for an empty one). The converter's result; 0 on success.
int32_t soundInfoToRecord(const SoundInfo& info, SOUND::SoundInfoRecord& record);
// From the container's record, without taxonomy: the kind comes back as its
// marker word; the record's own attributes and their user values are
// replaced. 0.
int32_t soundInfoFromRecord(const SOUND::SoundInfoRecord& record, SoundInfo& info);

} // namespace QV::SND
