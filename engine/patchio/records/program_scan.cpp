#include "program_scan.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>

namespace SER {

namespace {

// The end of the chunk being walked, as an absolute position; checked
// against its parent's end so a damaged size cannot reach beyond it.
int64_t childEnd(QV::GP::Stream& stream, uint32_t size, int64_t parentEnd)
{
    const int64_t start = tellPosition(stream);
    if (streamFailed(stream) || start < 0)
        throw BStreamBadRead();
    const int64_t end = start + int64_t(size);
    if (end > parentEnd)
        throw BStreamBadRead();
    return end;
}

void requireGood(QV::GP::Stream& stream)
{
    if (streamFailed(stream))
        throw BStreamBadRead();
}

bool scan(QV::GP::Stream& stream, int64_t parentEnd, int depth);

// Reads the sizes of the structured record at the position and walks its
// children section. The details and basics are skipped by their sizes.
bool scanStructured(QV::GP::Stream& stream, int64_t end, int depth)
{
    stream.readInt8();     // structured flag
    stream.readUInt16();   // version
    for (int section = 0; section < 2; ++section) {
        const uint32_t size = stream.readUInt32();
        requireGood(stream);
        const int64_t sectionEnd = childEnd(stream, size, end);
        seekPosition(stream, int32_t(sectionEnd), QV::GP::kSeekStart);
    }
    const uint32_t childrenSize = stream.readUInt32();
    requireGood(stream);
    const int64_t childrenEnd = childEnd(stream, childrenSize, end);
    while (tellPosition(stream) < childrenEnd) {
        if (scan(stream, childrenEnd, depth + 1))
            return true;
        requireGood(stream);
    }
    return false;
}

bool scan(QV::GP::Stream& stream, int64_t parentEnd, int depth)
{
    if (depth > kProgramScanDepth)
        throw BWrongChunk();
    const uint16_t id = stream.readUInt16();
    const uint32_t size = stream.readUInt32();
    requireGood(stream);
    const int64_t end = childEnd(stream, size, parentEnd);
    switch (id) {
    case ChunkId::BProgram:
        return true;
    case ChunkId::BBank:
    case ChunkId::BProgramContainer:
        return scanStructured(stream, end, depth);
    case ChunkId::ContainerProgramSlots: {
        const uint16_t count = stream.readUInt16();
        requireGood(stream);
        if (count == 0)
            break;
        stream.readInt16(); // the program's place in its container
        requireGood(stream);
        return true;
    }
    case ChunkId::MultiContainerSlots: {
        uint8_t mask[8];
        for (uint8_t& byte : mask)
            byte = static_cast<uint8_t>(stream.readInt8());
        requireGood(stream);
        for (int j = 0; j < 64; ++j) {
            if (!(mask[j / 8] & (1u << (j % 8))))
                continue;
            if (scan(stream, end, depth + 1))
                return true;
            requireGood(stream);
        }
        break;
    }
    default:
        break;
    }
    // Whatever was not a way to a program is left by its size.
    seekPosition(stream, int32_t(end), QV::GP::kSeekStart);
    requireGood(stream);
    return false;
}

} // namespace

bool seekFirstProgram(QV::GP::Stream& stream)
{
    const int64_t left = bytesLeft(stream);
    const int64_t start = tellPosition(stream);
    const int64_t end = left < 0 || start < 0 ? INT32_MAX : start + left;
    return scan(stream, end, 0);
}

bool hasProgramChunk(QV::GP::Stream& stream)
{
    const int32_t start = tellPosition(stream);
    bool found = false;
    try {
        found = seekFirstProgram(stream);
    } catch (const BSerError&) {
        found = false;
    }
    seekPosition(stream, start, QV::GP::kSeekStart);
    return found;
}

} // namespace SER
