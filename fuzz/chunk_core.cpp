// The chunk core: the input is a chunk stream read in both byte orders, as a
// loader reads a file. The file table (current and older form) is searched
// for and read, a small class tree is found by its chunk and read, and every
// top-level chunk is read or skipped by its id. The tree's fields use the
// counted readers, object lists, arrays and slot tables, texts, validated
// enumerations, name-coded ids, note values and file references.

#include "chunk_core_tree.h"
#include "engine_paths.h"
#include "fuzz_support.h"
#include "name_tables.h"

#include <cstdint>

using QV::GP::Stream;

namespace {

using fuzz::Program;

template <class Body> void guarded(Body&& body)
{
    try {
        body();
    } catch (const SER::BSerError&) {
    }
}

void readStream(const uint8_t* data, size_t size, int32_t order)
{
    fuzz::MemoryReader stream(data, size, order);
    SER::ReadContext context(
        nullptr, fuzz::posixPath(fuzz::scratchFolder() + "/input.zqi"), 0x5612, 0, 0x05060600);
    guarded([&] { SER::readFileTableChunk(context, stream); });
    Program found;
    guarded([&] { SER::findObjectChunk(context, stream, found); });

    // Every top-level chunk by its id, as long as the stream gives headers.
    stream.storage()->seek(int64_t(0), QV::GP::kSeekStart);
    guarded([&] {
        for (int chunks = 0; chunks < 64 && !SER::streamFailed(stream) && SER::bytesLeft(stream) > 0;
             ++chunks) {
            const int32_t start = SER::tellPosition(stream);
            const uint16_t id = stream.readUInt16();
            SER::seekPosition(stream, start, QV::GP::kSeekStart);
            switch (id) {
            case SER::ChunkId::BProgram: {
                Program program;
                SER::readObjectChunk(stream, program, context);
                break;
            }
            case SER::ChunkId::FileTable:
                SER::readChunkHeader(context, stream, id);
                SER::readFileTable(context, stream);
                break;
            case SER::ChunkId::OldFileTable:
                SER::readChunkHeader(context, stream, id);
                SER::readOldFileTable(context, stream);
                break;
            default:
                SER::skipChunk(context, stream, id);
            }
        }
    });
}

const fuzz::NameTables gNames;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    SER::setNameTables(&gNames);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readStream(data, size, Stream::kLittleEndian);
    readStream(data, size, Stream::kBigEndian);
    return 0;
}
