/*
 * Opens a chunked document and drives a reader object through it. openSoundFile comes first: it
 * checks the header and leaves the document version in the walker, which walkSoundFile passes on
 * to the reader. The walk then offers the root chunk, requires an info chunk next, and loops over
 * the content until the reader, the closing chunk or the end of the data stops it. A scope object
 * ties walker and reader together meanwhile.
 */
#include "sound/sound_file_walker.h"

#include "varave/gp/compressed_storage.h"
#include "varave/gp/file_name.h"
#include "varave/gp/stream.h"

namespace QV::SND {

namespace {

using GP::fourCC;

bool usable(GP::Stream& stream)
{
    const GP::IStorage* storage = stream.storage();
    return storage && storage->state() != GP::kStateClosed && storage->state() != GP::kStateError;
}

// Puts the walker and the reader back as they were, however the walk ends.
class WalkScope {
public:
    // The reader's former walker is saved in the initialiser list, before the body overwrites it,
    // so a nested walk can hand it back.
    WalkScope(SoundFileWalker& walker, GP::CompressedStream& stream, ISoundFileReader& reader)
        : walker_(walker), reader_(reader), previous_(reader.walker)
    {
        walker_.stream = &stream;
        walker_.chunks = &stream.compressedStorage();
        ++walker_.depth;
        reader_.walker = &walker_;
    }
    ~WalkScope()
    {
        reader_.walker = previous_;
        if (--walker_.depth <= 0) {
            walker_.chunks = nullptr;
            walker_.stream = nullptr;
        }
    }
    // A copy would run the destructor twice for one walk and count depth down twice.
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    SoundFileWalker& walker_;
    ISoundFileReader& reader_;
    SoundFileWalker* previous_;
};

int32_t walkContent(GP::CompressedStream& stream, ISoundFileReader& reader, uint32_t root, uint32_t closing)
{
    GP::CompressedStorage& chunks = stream.compressedStorage();
    // The root itself is level 1. Under a "vsnd" root, an inner "vsnd" raises this to 2, the first
    // "VSND" lowers it to 1 and still goes to the reader, and the second ends the walk. Data that
    // ends before the closing chunk also counts as done.
    int32_t nesting = 1;
    for (;;) {
        if (!usable(stream))
            return kWalkFailed;
        const uint32_t id = chunks.getChunkKind();
        if (id == GP::kCodecNone) {
            // Only the end of the data ends a walk well; damage does not.
            return chunks.chunkHeaderRefused() || !usable(stream) ? kWalkFailed : kWalkDone;
        }
        if (closing != 0) {
            if (id == closing) {
                if (--nesting == 0) {
                    chunks.skipChunk();
                    return kWalkDone;
                }
            } else if (id == root) {
                ++nesting;
            }
        }
        // Size and start are taken before the call because the reader moves the position.
        const uint32_t size = chunks.getChunkSize();
        const int64_t start = chunks.position();
        switch (reader.readChunk(id, stream, size)) {
        case kChunkConsumed: {
            // A chunk the reader left unread would come back forever.
            const int64_t at = chunks.position();
            // With start 100 and size 20, a reader stopping at 112 leaves a rest to skip; at 120
            // the chunk is used up and nothing is skipped. An empty chunk needs the size == 0
            // clause, since its start is never below its end.
            if (chunks.chunkOpenForReading() && at >= start && (at < start + int64_t(size) || size == 0)) {
                chunks.skipChunk();
                if (!usable(stream))
                    return kWalkFailed;
            }
            break;
        }
        case kChunkSkip:
            chunks.skipChunk();
            if (!usable(stream))
                return kWalkFailed;
            break;
        case kChunkDone:
            return kWalkDone;
        default:
            return kWalkFailed;
        }
    }
}

} // namespace

int32_t openSoundFile(SoundFileWalker& walker, const GP::FileName& name, const std::string& documentType,
                      uint32_t highestVersion, GP::CompressedFileStream& stream)
{
    if (!stream.open(name, GP::kModeRead, documentType, highestVersion))
        return kSoundFileCannotOpen;
    uint32_t version = 0;
    // The walker's documentVersion and the stream's byte order change only for answer 1; a failed
    // open leaves the former version in the walker.
    switch (stream.compressedStorage().checkHeader(version)) {
    case 1:
        walker.documentVersion = version;
        stream.setByteOrder(stream.compressedStorage().getByteOrder());
        return kSoundFileOpen;
    case -4:
        return kSoundFileTooNew;
    default:
        return kSoundFileWrongKind;
    }
}

int32_t walkSoundFile(SoundFileWalker& walker, GP::CompressedStream& stream, ISoundFileReader& reader)
{
    // Declared before the first reader call, so beginFile already sees its walker and the early
    // returns below restore it too.
    WalkScope scope(walker, stream, reader);
    GP::CompressedStorage& chunks = stream.compressedStorage();
    const uint32_t root = chunks.getChunkKind();
    if (!reader.beginFile(root, stream, walker.documentVersion))
        return kWalkFailed;
    // An unread chunk is reported again, so beginFile has to get past a root other than "info". An
    // "info" root left unread serves as the first content chunk itself. Leaving here skips
    // beginContent and endFile.
    if (chunks.getChunkKind() != kInfoChunkId)
        return kWalkNoContent;
    // With 0 no chunk id ends the walk, and it runs until the data ends or the reader stops.
    const uint32_t closing = root == kInfoChunkId ? 0 : closingChunkId(root);
    reader.beginContent(walker.documentVersion);
    const int32_t result = walkContent(stream, reader, root, closing);
    reader.endFile(result == kWalkDone);
    return result;
}

bool readPackVersion(uint32_t& version, GP::Stream& stream)
{
    uint8_t bytes[4] = {};
    if (stream.readBytes(bytes, 4) != 4 || !usable(stream))
        return false;
    const uint32_t little = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16
        | uint32_t(bytes[3]) << 24;
    // The bytes 00 00 01 02 form 0x02010000 as little-endian; a big-endian stream swaps that to
    // 0x00000102.
    version = stream.byteOrder() == GP::Stream::kLittleEndian ? little : __builtin_bswap32(little);
    return true;
}

void clearSoundFileWalker(SoundFileWalker& walker)
{
    walker = SoundFileWalker();
}

uint32_t closingChunkId(uint32_t id)
{
    static const uint32_t kOpening[] = { fourCC('c', 'h', 'a', 'n'), fourCC('c', 'l', 'b', 'd'),
        fourCC('v', 'i', 'f', 'x'), fourCC('v', 'm', 'i', 'd'), fourCC('v', 's', 'n', 'd'), fourCC('v', 's', 'p', ' '),
        fourCC('s', 'l', 'o', 't'), fourCC('s', 's', 'n', 'd') };
    for (const uint32_t opening : kOpening) {
        if (id == opening) {
            // Upper case: clear bit 5 of every letter (the space stays).
            uint32_t closing = id;
            // "vsp " is 0x76737020 and becomes 0x56535020. The range test spares the space, which
            // is bit 5 alone and would turn into zero.
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t c = (id >> shift) & 0xFF;
                if (c >= 'a' && c <= 'z')
                    closing &= ~(0x20u << shift);
            }
            return closing;
        }
    }
    return 0;
}

} // namespace QV::SND
