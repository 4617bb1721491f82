// The compressed document: the header check and byte order, a walk over the
// chunks by their headers, a read of every uncompressed byte, then seeks
// forward, backward and past the end, each followed by a read.

#include "fuzz_support.h"

#include "varave/gp/compressed_storage.h"
#include "varave/gp/memory_storage.h"

#include <cstdint>
#include <string>

using namespace QV::GP;

namespace {

const std::string kDocumentType = "#QV#Vesk#SoundPack#";
constexpr uint32_t kVersion = 325;

struct Document {
    Document(const uint8_t* data, size_t size)
    {
        memory.openExternal(kModeRead, const_cast<uint8_t*>(data), size);
        stream.open(&memory, kDocumentType, kVersion);
    }
    MemoryStorage memory;
    CompressedStream stream;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        Document walk(data, size);
        CompressedStorage& storage = walk.stream.compressedStorage();
        uint32_t version = 0;
        storage.checkHeader(version);
        storage.getByteOrder();
        // Every chunk header moves the walk on by at least its own size.
        for (size_t chunks = 0; chunks <= size / CompressedStorage::kOldChunkHeaderSize; ++chunks) {
            if (storage.getChunkKind() == kCodecNone && storage.getChunkSize() == 0)
                break;
            storage.skipChunk();
            if (!storage.canTransfer())
                break;
        }
    }

    Document document(data, size);
    CompressedStorage& storage = document.stream.compressedStorage();
    uint32_t version = 0;
    if (storage.checkHeader(version) < 0)
        return 0;
    const uint64_t total = fuzz::drain(storage, 4u << 20);
    uint8_t buffer[64];
    for (const uint64_t at : { total / 2, uint64_t(0), total > 0 ? total - 1 : 0, total / 3, total + 7 }) {
        if (!storage.canTransfer())
            break;
        storage.seek(int64_t(at), kSeekStart);
        storage.read(buffer, sizeof buffer);
    }
    if (storage.canTransfer()) {
        storage.seek(int64_t(-5), kSeekCurrent);
        storage.read(buffer, sizeof buffer);
    }
    return 0;
}
