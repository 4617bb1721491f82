/*
 * Packs a sample's two per-channel tables and four analysis values into one buffer and writes it
 * to a path derived from the sample's own. The buffer is complete before the file is opened, so a
 * refused sample or a failed allocation writes nothing.
 */
#include "engine/model/analysis_cache_writer.h"

#include "engine/model/replacing_file.h"
#include "engine/model/sample.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

using Format = AnalysisCacheFormat;

void put32(uint8_t* at, uint32_t v) noexcept
{
    // Lowest byte first on any machine: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

uint32_t bitsOf(float v) noexcept
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

} // namespace

int32_t writeAnalysisCache(const BSample& sample, float a, int32_t b, float c, float d)
{
    const int32_t channels = sample.playback.channelCount;
    // The header keeps the channel count in two bytes, hence the upper limit.
    if (sample.derivedA == nullptr || sample.derivedB == nullptr || channels < 1 || channels > 0xFFFF)
        return Format::kFailed;
    BPath target = sample.path;
    if (target.kind() != BPath::kOrdinary || !target.shortenLeaf("qdx", 0))
        return Format::kFailed;
    const BPath folder = target.parent();
    if (!folder.isFolderOnDisk())
        folder.createFolders(false);

    std::vector<uint8_t> bytes;
    try {
        // Zero-filled, so header bytes not set below, such as 8 to 15, are stored as 0.
        bytes.assign(Format::kHeaderSize + size_t(Format::kChannelBytes) * size_t(channels), 0);
    } catch (const std::bad_alloc&) {
        return Format::kFailed;
    }
    uint8_t* h = bytes.data();
    put32(h, Format::kMagic);
    put32(h + 4, Format::kVersion);
    h[16] = uint8_t(channels);
    h[17] = uint8_t(channels >> 8);
    h[18] = uint8_t(Format::kEntries);
    h[19] = uint8_t(Format::kEntries >> 8);
    put32(h + 20, bitsOf(a));
    put32(h + 24, uint32_t(b));
    put32(h + 28, bitsOf(c));
    put32(h + 32, bitsOf(d));
    const size_t tableBytes = size_t(Format::kEntries) * Format::kEntryBytes;
    uint8_t* out = h + Format::kHeaderSize;
    // Tables alternate by channel: A0, B0, A1, B1. kChannelBytes must equal two tables, or the
    // copies would not match the buffer's size.
    for (int32_t ch = 0; ch < channels; ++ch) {
        std::memcpy(out, static_cast<const uint8_t*>(sample.derivedA) + size_t(ch) * tableBytes, tableBytes);
        std::memcpy(out + tableBytes, static_cast<const uint8_t*>(sample.derivedB) + size_t(ch) * tableBytes,
                    tableBytes);
        out += 2 * tableBytes;
    }

    BReplacingFile file;
    if (!file.open(target) || !file.write(bytes.data(), uint32_t(bytes.size())) || !file.commit())
        return Format::kFailed;
    return Format::kOk;
}
