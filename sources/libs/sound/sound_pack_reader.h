#pragma once
// QV::SND::SoundPackReader: reads the sound-info document of a sound pack
// (".vsp"), a compressed document whose chunks are walked by
// walkSoundFile: the root chunk "vsp " carries one 32-bit value, the "info"
// chunk and any chunk after it hold the XML text of a "soundpack" document.
//
// One thread at a time; one reader per walk.

#include "sound/sound_file_walker.h"

#include "varave/qvxml/qvxml.h"

#include <cstdint>

namespace QV::SND {

// The document type and highest version of a sound-pack file.
inline constexpr const char* kSoundPackDocumentType = "#QV#Vesk#SoundPack#";
inline constexpr uint32_t kSoundPackDocumentVersion = 325;
// The versions of the "soundpack" root the reader accepts.
inline constexpr int32_t kLowestSoundPackVersion = 100;
inline constexpr int32_t kHighestSoundPackVersion = 110;

class SoundPackReader : public ISoundFileReader {
public:
    // Accepts only the root "vsp " and reads its 32-bit value.
    bool beginFile(uint32_t rootId, GP::Stream& stream, uint32_t documentVersion) override;
    void beginContent(uint32_t documentVersion) override;
    // Parses the payload as XML into document(); goes on when its root is
    // "soundpack" with a version of 100 to 110, fails otherwise (an empty
    // payload included).
    int32_t readChunk(uint32_t id, GP::Stream& stream, uint32_t size) override;
    void endFile(bool success) override;

    // The value the "vsp " chunk carried (its meaning is the writer's own).
    uint32_t packValue() const { return packValue_; }
    // The document of the last chunk read.
    XML::XmlDocument& document() { return document_; }

private:
    XML::XmlDocument document_;
    uint32_t packValue_ = 0;
};

// Opens the file as a sound pack and reads its document into `document`;
// false when the file is no sound pack of a known version, the walk fails
// or no document was read.
bool readSoundPackDocument(const GP::FileName& file, XML::XmlDocument& document);

} // namespace QV::SND
