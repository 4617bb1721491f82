#pragma once
// A sound's metadata in its flat form: what a sound-info item's frame holds
// on a container stream, what an item description lists, and what the
// sound-info document conversion fills. fromData and toData convert to and
// from the edited form (sound_info_data.h).
//
// In the flat form the category tree, modes, kind and hidden fields travel
// as attribute and property texts. escape(t) doubles every backslash; "\:"
// starts a category path, "\." a mode and "\@" a hidden property. Texts that
// are valid in the taxonomy (sound_taxonomy.h) of the record's taxonomyKind
// are stored plainly.
//
// The stream body (every integer in the stream's byte order, texts as u32
// UTF-16 unit counts and the units): u32 version 2; u32 majorVersion, u32
// minorVersion; name, author, vendor, comment, icon; u32 numInputs, u32
// numOutputs (0xFFFFFFFF: not set); u32 tempo (tenths), cpuUsage, memUsage,
// loadTime; i32 taxonomyKind; u32 bank-path count (written 1), per path a u32
// item count and the items; u32 attribute count and the attributes in set
// order; u32 count and (attribute, value) pairs of the user-set values; u32
// count and (key, value) pairs of the properties, in key order.
//
// A record belongs to one thread at a time.

#include "sound/qvsound/result.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::SOUND {

class DescriptionList;
class ReadContext;
class SoundInfoData;

// The stream body's version word.
constexpr uint32_t kSoundInfoRecordVersion = 2;

class SoundInfoRecord {
public:
    SoundInfoRecord() = default;

    // Every field back to the values noted below.
    void clear();

    // The record from data: the fields copied (tempo from tempoTenths), the
    // category tree, modes, unparsed attributes and kind name as attributes,
    // the properties (keys escaped), unparsed properties and the seven hidden
    // properties; an entry whose key is present already is not replaced.
    void fromData(const SoundInfoData& data);
    // data cleared, then filled from the record: deviceTypeFlags from
    // taxonomyKind before the hidden properties are parsed; majorVersion and
    // minorVersion stay 1 and 0. Attribute and property texts that fit no
    // form are kept in the unparsed containers; plain attribute texts that
    // are no Type, SubType, Mode or kind name are dropped.
    void toData(SoundInfoData& data) const;

    // The stream body at the stream's position; 8 when the stream refused bytes.
    Result write(GP::Stream& stream) const;
    // The stream body into this record, which is changed only on success:
    // 6 when the version word is not 2; 8 when a count or text does not fit
    // the context's bytes left or the stream ends early. Only the first three
    // items of the first bank path are kept; empty attributes and property
    // keys are skipped, an empty property value erases the key.
    Result read(GP::Stream& stream, const ReadContext& context);

    // The key/value form: "sound-info-..." keys, bank-path items, attributes
    // and properties numbered from 1 (a user-set value follows its
    // attribute); taxonomyKind is not described.
    void describe(DescriptionList& list) const;
    // Reads the keys back; the numbered loops stop at the first missing
    // number. Absent keys leave their fields unchanged.
    void applyDescription(const DescriptionList& list);

    // True and a copy of item `index` when it exists; otherwise false and
    // text emptied.
    bool bankPathItem(std::size_t index, std::string& text) const;
    // The same for the last item.
    bool lastBankPathItem(std::string& text) const;
    // false for an empty text or an index above 2; replaces item `index`, or
    // appends when index is the item count; otherwise false.
    bool setBankPathItem(std::size_t index, const std::string& text);
    // Empties the bank path; bankPathSet is left as it is.
    void clearBankPath() { bankPath.clear(); }

    // Inserts a non-empty text; true when it was new.
    bool addAttribute(const std::string& attribute);
    // false for an empty attribute. Otherwise inserts the attribute; a
    // non-empty value is stored for it (true when the attribute was new or
    // its value differed), an empty value erases its entry (true when one was
    // erased, else whether the attribute was new).
    bool setUserSetAttribute(const std::string& attribute, const std::string& value);

    uint32_t majorVersion = 1;
    uint32_t minorVersion = 0;
    std::string name, author, vendor, comment, icon;
    int32_t numInputs = -1; // -1: not set
    int32_t numOutputs = -1;
    uint32_t tempo = 0; // tenths
    uint32_t cpuUsage = 0;
    uint32_t memUsage = 0;
    uint32_t loadTime = 0;
    int32_t taxonomyKind = 0; // 1 instrument, 2 effect
    std::vector<std::string> bankPath;
    std::set<std::string> attributes;
    std::map<std::string, std::string> userSetAttributes;
    std::map<std::string, std::string> properties;
    // Set by whoever fills the bank path as a whole; not stored.
    bool bankPathSet = false;
};

// The body of a sound-info item. Writing sets data.verl to this layer's
// version 1.7.14 and raises verm to at least its first three parts (also when
// the write then fails), then writes fromData's record.
Result writeSoundInfoData(SoundInfoData& data, GP::Stream& stream);
// Reads a record and, when that succeeds, replaces data with its toData;
// otherwise data is unchanged. The read's result.
Result readSoundInfoData(SoundInfoData& data, GP::Stream& stream, const ReadContext& context);

} // namespace QV::SOUND
