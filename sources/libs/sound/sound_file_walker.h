#pragma once
// The sound-pack file walker: opens a compressed document file of the host
// product and hands its chunks, one by one, to a reader object that decides
// per chunk whether to go on, skip it or stop.
//
// Chunk ids are four characters with the first in the most significant byte
// (QV::GP::fourCC). A walker, its stream and its reader belong to one thread.

#include <cstdint>
#include <string>

namespace QV::GP {
class CompressedFileStream;
class CompressedStorage;
class CompressedStream;
class FileName;
class Stream;
} // namespace QV::GP

namespace QV::SND {

class ISoundFileReader;

// All zero when constructed or cleared.
struct SoundFileWalker {
    uint32_t documentVersion = 0;          // from openSoundFile; 0 without a header
    GP::CompressedStorage* chunks = nullptr; // the walked stream's chunk reader, during a walk
    GP::CompressedStream* stream = nullptr;  // the walked stream, during a walk
    int32_t depth = 0;                     // walks running on this walker (they may nest)
};

// The part of a reader that knows the walker running it (null outside a walk).
class ReaderWriterBase {
public:
    virtual ~ReaderWriterBase() = default;
    SoundFileWalker* walker = nullptr;
};

// Answers of ISoundFileReader::readChunk.
enum ChunkAnswer : int32_t {
    kChunkFailed = 0,   // stop with an error (so does any other value)
    kChunkConsumed = 1, // go on; whatever the reader left of the chunk is skipped
    kChunkSkip = 2,     // skip this chunk and go on
    kChunkDone = 3,     // stop successfully
};

class ISoundFileReader : public ReaderWriterBase {
public:
    // The file's first chunk; may read from the stream. False refuses the file.
    virtual bool beginFile(uint32_t rootId, GP::Stream& stream, uint32_t documentVersion) = 0;
    // Once, before the first content chunk.
    virtual void beginContent(uint32_t documentVersion) = 0;
    // One chunk of size payload bytes at the stream's position.
    virtual int32_t readChunk(uint32_t id, GP::Stream& stream, uint32_t size) = 0;
    // Once at the end of a walk that reached its content.
    virtual void endFile(bool success) = 0;
};

// Results of openSoundFile.
enum OpenSoundFileResult : int32_t {
    kSoundFileOpen = 0,
    kSoundFileCannotOpen = 1,
    kSoundFileTooNew = 2,
    kSoundFileWrongKind = 3, // not a document, another header kind or document type
};
// Results of walkSoundFile.
enum WalkSoundFileResult : int32_t {
    kWalkDone = 0,
    kWalkNoContent = 3, // the content does not start with an "info" chunk
    kWalkFailed = 4,    // refused by the reader, or the stream failed
};

inline constexpr uint32_t kInfoChunkId = 0x696E666F; // "info"

// Opens the file (or a content inside a container file) for reading as a
// compressed document of the type and checks its header; on success the
// walker's documentVersion is set and the stream takes the document's byte
// order.
int32_t openSoundFile(SoundFileWalker& walker, const GP::FileName& name, const std::string& documentType,
                      uint32_t highestVersion, GP::CompressedFileStream& stream);
// Walks the chunks: the root goes to beginFile, the next chunk must be
// "info", then every chunk goes to readChunk until the root's closing id at
// the root's nesting level, the reader stops, or the data ends (0). A stream
// that fails, a damaged chunk header or a failed skip gives 4. The reader's
// walker reference is restored on every exit, exceptions included.
int32_t walkSoundFile(SoundFileWalker& walker, GP::CompressedStream& stream, ISoundFileReader& reader);
// One unsigned 32-bit number in the stream's byte order; false when four
// bytes did not arrive or the stream is no longer usable.
bool readPackVersion(uint32_t& version, GP::Stream& stream);
void clearSoundFileWalker(SoundFileWalker& walker);
// The closing id of a block-opening root id ("vsp " → "VSP ", ...), or 0.
uint32_t closingChunkId(uint32_t id);

} // namespace QV::SND
