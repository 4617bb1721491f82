// The engine's zlib file streams: the input as the compressed bytes of a disk
// file and of a memory block, read to the end in pieces of several sizes, its
// lines counted, and read again after a rewind.

#include "engine_paths.h"
#include "fuzz_support.h"

#include "engine/files/file_compressed.h"

#include <cstdint>
#include <vector>

namespace {

// Reads to the end, or `limit` bytes, in pieces of `piece` bytes. A few
// kilobytes of input can inflate to megabytes: the limits keep every
// execution short.
void readAll(BFileCompressed& file, uint32_t piece, uint64_t limit)
{
    std::vector<uint8_t> buffer(piece);
    uint64_t total = 0;
    while (total < limit) {
        const uint32_t got = file.read(buffer.data(), piece);
        if (got == 0)
            break;
        total += got;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const BPath path = fuzz::posixPath(fuzz::writeScratchFile("input.z", data, size));
    BFileCompressed file;
    if (file.open(path, false, false) == BFile::kOk) {
        readAll(file, 4096, 1u << 20);
        file.countLines(0);
        file.seekTo(0);
        readAll(file, 7, 1u << 16);
        file.close();
    }

    BFileCompressedMem memory;
    if (memory.setBuffer(data, static_cast<uint32_t>(size), false) == BFile::kOk) {
        readAll(memory, 1, 1u << 12);
        memory.countLines(0);
        readAll(memory, BFileCompressed::kPieceSize + 1, 1u << 20);
        memory.close();
    }
    return 0;
}
