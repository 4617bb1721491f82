/*
 * Pulls the XML document of a sound pack out of its compressed container. readSoundPackDocument
 * opens the file and lets walkSoundFile drive a SoundPackReader, whose callbacks check the root
 * and the version and hold the parsed document until it is moved out to the caller.
 */
#include "sound/sound_pack_reader.h"

#include "varave/gp/compressed_storage.h"
#include "varave/gp/file_name.h"
#include "varave/gp/stream.h"

namespace QV::SND {

bool SoundPackReader::beginFile(uint32_t rootId, GP::Stream& stream, uint32_t)
{
    if (rootId != GP::fourCC('v', 's', 'p', ' '))
        return false;
    return readPackVersion(packValue_, stream);
}

void SoundPackReader::beginContent(uint32_t) {}

int32_t SoundPackReader::readChunk(uint32_t, GP::Stream& stream, uint32_t size)
{
    // A size of 0 would make the loader look for a framing of its own.
    if (size == 0 || !XML::loadXmlDocumentFromStream(document_, stream, size))
        return kChunkFailed;
    XML::XmlNode root;
    if (!XML::xmlDocumentElement(document_, root) || !XML::xmlNodeIsNamed(root, "soundpack"))
        return kChunkFailed;
    const int32_t version = XML::xmlTextToInt(XML::xmlAttributeValue(root, "version"));
    if (version < kLowestSoundPackVersion || version > kHighestSoundPackVersion)
        return kChunkFailed;
    return kChunkConsumed;
}

void SoundPackReader::endFile(bool) {}

bool readSoundPackDocument(const GP::FileName& file, XML::XmlDocument& document)
{
    SoundFileWalker walker;
    GP::CompressedFileStream stream;
    if (openSoundFile(walker, file, kSoundPackDocumentType, kSoundPackDocumentVersion, stream) != kSoundFileOpen)
        return false;
    SoundPackReader reader;
    // A walk can end well without a chunk having been read, so the document itself is tested too.
    // The caller's document stays untouched on failure because the move comes last.
    if (walkSoundFile(walker, stream, reader) != kWalkDone || !reader.document().document)
        return false;
    document = std::move(reader.document());
    return true;
}

} // namespace QV::SND
