/*
 * Turns the raw header of a compressed sample file into a filled playback record. The bytes are
 * parsed once as they stand and, if the magic does not match, once more after an in-place swap, so
 * later checks work on corrected values. Validation comes first, then the block-offset table is
 * loaded and published if the record has none, and the record is described last.
 */
#include "compressed_sample_header.h"

#include "engine/files/byte_order.h"
#include "engine/files/file.h"
#include "engine/memory/pool_mem.h"
#include "playback_state.h"
#include "sample_file_header.h"

#include <climits>

using namespace engine_bytes;
using namespace sample_file_detail;

namespace {

constexpr uint32_t kSize = CompressedSampleFormat::kHeaderSize;

} // namespace

CompressedSampleHeader CompressedSampleHeader::fromBytes(const uint8_t* bytes) noexcept
{
    CompressedSampleHeader h;
    h.magic = load32(bytes);
    h.version = load32(bytes + 4);
    h.channelCount = load16(bytes + 8);
    h.bitsPerSample = load16(bytes + 10);
    h.sampleRate = load32(bytes + 12);
    h.frameCount = load32(bytes + 16);
    h.tableOffset = load32(bytes + 20);
    h.dataOffset = load32(bytes + 24);
    h.dataSize = load32(bytes + 28);
    h.floatFlag = load32(bytes + 32);
    return h;
}

// The fields at 8 and 10 are 16 bits wide and swap separately; the loop then covers the six 32-bit
// fields at 12 to 32. Bytes from 36 on stay as stored, since fromBytes never reads them.
void CompressedSampleHeader::swapBytes(uint8_t* bytes) noexcept
{
    swap32At(bytes, 0);
    swap32At(bytes, 4);
    swap16At(bytes, 8);
    swap16At(bytes, 10);
    for (std::size_t offset = 12; offset <= 32; offset += 4)
        swap32At(bytes, offset);
}

// With 32 bits and a nonzero float flag, version 304 still gives code 7, while 305 gives code 8.
int32_t CompressedSampleHeader::formatCode() const noexcept
{
    switch (bitsPerSample) {
    case 16:
        return kCode16;
    case 24:
        return kCode24;
    case 32:
        // The float flag exists from the version after the oldest one on.
        return version > kOldestVersion && floatFlag != 0 ? kCode32Float : kCode32Integer;
    default:
        return -1;
    }
}

// Every failing return comes before publishDataBlock, so a failure changes neither the record nor
// the loop list, though the stream position may have moved.
int32_t readCompressedSampleHeader(PlaybackState& info, BFileBase& file, BLoop* loops)
{
    const uint32_t start = file.tell();
    uint8_t bytes[kSize];
    if (start == UINT32_MAX || !readExactly(file, bytes, kSize))
        return SampleFileHeader::kReadFailed;

    bool swapped = false;
    CompressedSampleHeader header = CompressedSampleHeader::fromBytes(bytes);
    if (header.magic != CompressedSampleFormat::kFileMagic) {
        CompressedSampleHeader::swapBytes(bytes);
        header = CompressedSampleHeader::fromBytes(bytes);
        if (header.magic != CompressedSampleFormat::kFileMagic)
            return SampleFileHeader::kWrongKind;
        swapped = true;
    }
    const int32_t code = header.formatCode();
    // The sum start + dataOffset is formed in 64 bits, so it cannot wrap before the comparison.
    if (header.version < CompressedSampleHeader::kOldestVersion || code < 0
        || !playableFormat(header.sampleRate, header.channelCount))
        return SampleFileHeader::kWrongKind;
    // The record keeps counts and positions in 32 signed bits.
    if (header.frameCount > uint32_t(INT32_MAX) || header.dataSize > uint32_t(INT32_MAX)
        || uint64_t(start) + header.dataOffset > uint64_t(INT32_MAX))
        return SampleFileHeader::kWrongKind;

    if (info.dataBlock() == nullptr) {
        // 1000 frames make 2 blocks, hence 3 entries and 12 bytes. Zero frames still give one
        // entry, so the write to the last entry below stays in bounds.
        const uint64_t entries = header.blockCount() + 1;
        const uint64_t tableBytes = entries * 4;
        const uint64_t tableStart = uint64_t(start) + header.tableOffset;
        // Allocate only what the stream can hold.
        if (tableStart + tableBytes > file.size() || !seekTo(file, tableStart))
            return SampleFileHeader::kReadFailed;
        auto* table = static_cast<uint32_t*>(secondGlobalPool()->alloc(tableBytes));
        if (table == nullptr)
            return SampleFileHeader::kNoMemory;
        if (!readExactly(file, table, uint32_t(tableBytes))) {
            secondGlobalPool()->free(table);
            return SampleFileHeader::kReadFailed;
        }
        // Entries are converted in place before publishing, because other threads may use the
        // table once the record holds it.
        for (uint64_t i = 0; i < entries; ++i) {
            const uint32_t stored = load32(reinterpret_cast<const uint8_t*>(table + i));
            table[i] = swapped ? reversed32(stored) : stored;
        }
        // The stored end entry is not trusted: the header's size is.
        table[entries - 1] = header.dataSize;
        // On success the record holds the table, so it must not be freed here any more.
        if (!info.publishDataBlock(table)) {
            // Another thread reading the same header published its table
            // first: that thread fills the record, with the same values.
            secondGlobalPool()->free(table);
            resetFileLoops(loops);
            return SampleFileHeader::kOk;
        }
        if (info.blockDataOffset != static_cast<int32_t>(header.dataOffset))
            info.blockDataOffset = static_cast<int32_t>(header.dataOffset);
    }

    resetFileLoops(loops);
    // This also runs when the record already had a table.
    info.describe(code, static_cast<int32_t>(header.sampleRate), header.channelCount,
                  static_cast<int32_t>(header.frameCount), static_cast<int32_t>(start), static_cast<int32_t>(start),
                  60, 1.0f, swapped ? 1 : 0, static_cast<int32_t>(header.dataSize));
    return SampleFileHeader::kOk;
}
