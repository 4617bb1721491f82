/*
 * Saves a sample's two analysis tables, with the parameters they were made with, to the cache file
 * beside it. The whole image is built in memory first, then written through a replacing file and
 * committed last, so success is reported only after the commit.
 */
#include "analysis_cache_writer.h"

#include "engine/files/byte_order.h"
#include "engine/model/sample.h"
#include "replacing_file.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

using Format = AnalysisCacheFormat;

using engine_bytes::store16;
using engine_bytes::store32;

uint32_t bitsOf(float v) noexcept
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

} // namespace

bool analysisCachePath(const BPath& samplePath, BPath& cachePath)
{
    cachePath = samplePath;
    return cachePath.kind() == BPath::kOrdinary && cachePath.shortenLeaf("qdx", 0);
}

int32_t writeAnalysisCache(const BSample& sample, float a, int32_t b, float c, float d)
{
    const int32_t channels = sample.playback.channelCount;
    // The channel count is stored in 16 bits, hence the upper limit. It also keeps the image below
    // 2^32 bytes, as the cast at the write needs.
    if (sample.derivedA == nullptr || sample.derivedB == nullptr || channels < 1 || channels > 0xFFFF)
        return Format::kFailed;
    BPath target;
    if (!analysisCachePath(sample.path, target))
        return Format::kFailed;
    const BPath folder = target.parent();
    if (!folder.isFolderOnDisk())
        folder.createFolders(false);

    std::vector<uint8_t> bytes;
    try {
        // The zero fill also supplies the reserved bytes, 8 to 15 and 36 to 59, which nothing
        // below writes.
        bytes.assign(Format::kHeaderSize + size_t(Format::kChannelBytes) * size_t(channels), 0);
    } catch (const std::bad_alloc&) {
        return Format::kFailed;
    }
    uint8_t* h = bytes.data();
    store32(h, Format::kMagic);
    store32(h + 4, Format::kVersion);
    store16(h + 16, uint32_t(channels));
    store16(h + 18, Format::kEntries);
    store32(h + 20, bitsOf(a));
    store32(h + 24, uint32_t(b));
    store32(h + 28, bitsOf(c));
    store32(h + 32, bitsOf(d));
    const size_t tableBytes = size_t(Format::kEntries) * Format::kEntryBytes;
    uint8_t* out = h + Format::kHeaderSize;
    for (int32_t ch = 0; ch < channels; ++ch) {
        std::memcpy(out, static_cast<const uint8_t*>(sample.derivedA) + size_t(ch) * tableBytes, tableBytes);
        std::memcpy(out + tableBytes, static_cast<const uint8_t*>(sample.derivedB) + size_t(ch) * tableBytes,
                    tableBytes);
        // Each channel takes 2 x 12,816 = 25,632 bytes, its first table directly followed by its
        // second.
        out += 2 * tableBytes;
    }

    BReplacingFile file;
    if (!file.open(target) || !file.write(bytes.data(), uint32_t(bytes.size())) || !file.commit())
        return Format::kFailed;
    return Format::kOk;
}
