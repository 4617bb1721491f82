#include "engine/patchio/patch_data_writers.h"

#include "engine/base/file.h"

#include "fastlz/fastlz.h"

#include <algorithm>
#include <vector>

namespace SER {

uint32_t compressedWorkBufferSize(uint32_t length)
{
    const float scaled = float(length) * 1.05f;
    return std::max<uint32_t>(66u, uint32_t(scaled));
}

bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, const uint8_t* stream, uint32_t length)
{
    if (stream == nullptr || length == 0)
        return false;
    std::vector<uint8_t> packed(compressedWorkBufferSize(length));
    const std::size_t packedSize =
        QV::FastLZ::compress(QV::FastLZ::levelForSize(length), stream, length, packed.data(), packed.size());
    if (packedSize == 0)
        return false;
    header.finish(packed.data(), uint32_t(packedSize), length);
    if (output.write(header.bytes.data(), BPatchHeader::kSize) != BPatchHeader::kSize)
        return false;
    return output.write(packed.data(), uint32_t(packedSize)) == packedSize;
}

bool writeCompressedPatchData(BFileBase& output, BPatchHeader& header, QV::GP::MemoryStream& source)
{
    QV::GP::MemoryStorage& memory = source.memoryStorage();
    const int64_t written = memory.position();
    if (written <= 0 || uint64_t(written) > memory.capacity() || written > int64_t(0xFFFFFFFFu))
        return false;
    return writeCompressedPatchData(output, header, memory.data(), uint32_t(written));
}

} // namespace SER
