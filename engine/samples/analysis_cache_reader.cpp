/*
 * Restores a sample's two analysis tables from its cache file. The header check opens the file and
 * refuses one whose size or header does not match the sample. The load then rewinds that same open
 * file, reads it whole into a temporary buffer, corrects the byte order if needed and copies it
 * channel by channel into the sample's tables. A refused load leaves the sample's table pointers
 * as they were.
 */
#include "analysis_cache_reader.h"

#include "analysis_cache_writer.h"
#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/memory/pool_mem.h"
#include "engine/model/sample.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

using Format = AnalysisCacheFormat;
using engine_bytes::load16;
using engine_bytes::load32;

// What the header check reads: the header and the start of the first table.
constexpr uint32_t kCheckBytes = 68;
constexpr std::size_t kTableBytes = std::size_t(Format::kEntries) * Format::kEntryBytes;

float floatOf(uint32_t bits) noexcept
{
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

uint64_t cacheSize(int32_t channels) noexcept
{
    return Format::kHeaderSize + uint64_t(Format::kChannelBytes) * uint32_t(channels);
}

// A table of the sample's: the given one, or a new block of the second global
// pool for `channels` tables (null when there is no room).
void* tableFor(void* table, int32_t channels)
{
    // A table the sample already has is reused without a size check, so it must have room for
    // `channels` tables.
    return table ? table : secondGlobalPool()->alloc(uint64_t(kTableBytes) * uint32_t(channels));
}

} // namespace

void swapAnalysisCacheBytes(uint8_t* bytes, std::size_t size) noexcept
{
    using engine_bytes::swap16At;
    using engine_bytes::swap32At;
    if (size < Format::kHeaderSize)
        return;
    for (std::size_t offset = 0; offset < 16; offset += 4)
        swap32At(bytes, offset);
    // Two separate 16-bit fields: one 32-bit swap here would also exchange the channel count with
    // the entry count.
    swap16At(bytes, 16);
    swap16At(bytes, 18);
    for (std::size_t offset = 20; offset + 4 <= size; offset += 4)
        swap32At(bytes, offset);
}

bool openAnalysisCache(const BSample& sample, BFile& file, AnalysisCacheHeader& header)
{
    const int32_t channels = sample.playback.channelCount;
    BPath path;
    // The channel test comes first because cacheSize() casts to unsigned. Two channels need
    // exactly 60 + 2 x 25,632 = 51,324 bytes.
    if (channels < 1 || !analysisCachePath(sample.path, path)
        || file.open(path, false, false) != BFileBase::kOk || !file.isOpen()
        || file.size() != cacheSize(channels))
        return false;
    uint8_t bytes[kCheckBytes];
    if (file.read(bytes, kCheckBytes) != kCheckBytes)
        return false;
    // Only a first guess: any unknown magic counts as swapped, and the test after the swap refuses
    // what still does not match.
    header.swapped = load32(bytes) != Format::kMagic;
    if (header.swapped)
        swapAnalysisCacheBytes(bytes, Format::kHeaderSize);
    if (load32(bytes) != Format::kMagic || load32(bytes + 4) != Format::kVersion
        || load16(bytes + 18) != Format::kEntries || load16(bytes + 16) != uint32_t(channels))
        return false;
    header.a = floatOf(load32(bytes + 20));
    header.b = int32_t(load32(bytes + 24));
    header.c = floatOf(load32(bytes + 28));
    header.d = floatOf(load32(bytes + 32));
    return true;
}

int32_t BSample::readAnalysisCache()
{
    BFile file;
    AnalysisCacheHeader header;
    if (!openAnalysisCache(*this, file, header))
        return kLoadRefused;
    const int32_t channels = playback.channelCount;
    const uint64_t size = cacheSize(channels);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    // The header check has moved the read position, so the read starts again from 0.
    if (!bytes || file.seek(0, false) != BFileBase::kOk || file.read(bytes.get(), uint32_t(size)) != size)
        return kLoadRefused;
    if (header.swapped)
        swapAnalysisCacheBytes(bytes.get(), size);

    // Only a cache read whole reaches the tables.
    void* first = tableFor(derivedA, channels);
    void* second = first ? tableFor(derivedB, channels) : nullptr;
    if (!first || !second) {
        // Frees only a block allocated by this call; a table the sample already owned stays.
        if (first && first != derivedA)
            secondGlobalPool()->free(first);
        return kLoadRefused;
    }
    derivedA = first;
    derivedB = second;
    const uint8_t* in = bytes.get() + Format::kHeaderSize;
    for (int32_t ch = 0; ch < channels; ++ch, in += Format::kChannelBytes) {
        // The file alternates first and second table per channel, while each table in memory holds
        // its channels back to back.
        std::memcpy(static_cast<uint8_t*>(derivedA) + std::size_t(ch) * kTableBytes, in, kTableBytes);
        std::memcpy(
            static_cast<uint8_t*>(derivedB) + std::size_t(ch) * kTableBytes, in + kTableBytes, kTableBytes);
    }
    return 0;
}
