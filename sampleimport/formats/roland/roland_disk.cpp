/*
 * Finds its way around a Roland sampler disk. Block 0 decides which of two fixed layouts applies,
 * and the locations, limits and counts are filled in from it. The remaining functions work on
 * bytes the caller has already loaded: they clean up names, follow a sample's clusters through the
 * segment table and unpack the parts of a performance. They share no state, so they can be called
 * in any order.
 */
#include "sampleimport/formats/roland/roland_disk.h"

#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>

namespace morvex {
namespace {

constexpr int64_t kRolandBlockBytes = 512;
// Marks the end of a chain as stored in the table; once 2 is subtracted, as for the other links,
// it reads 0xFFF6.
constexpr int32_t kRolandEndMark = 0xFFF8;
constexpr int32_t kRolandSegmentTableBlocks = 256;

} // namespace

// Returns 2 when the locations are filled and 1 when block 0 cannot be read, in which case they
// are left untouched.
int32_t GetRolandDiskLocations(CRolandDiskLocations& locations, const std::u16string& path)
{
    ByteArray block;
    if (ReadDeviceData(path, 0, 1, block) != 2)
        return 1;
    // Makes sure that the fixed indexes below, up to 285, exist.
    block.ResizePreserve(512);
    CRolandDiskLocations& l = locations;
    // The byte is compared as signed: 32 to 127 choose the large layout, while 128 to 255 are
    // negative and fall to the small one.
    if (static_cast<int8_t>(block[256]) >= 32) {
        // Byte positions. An area ends where the next starts: 512 performances of 512 bytes take
        // 0x40000, which leads from 0x115800 to 0x155800.
        l.VolumeParams = 0x10D800;
        l.PerformanceParams = 0x115800;
        l.PatchParams = 0x155800;
        l.PartialParams = 0x1D5800;
        l.SampleParams = 0x255800;
        l.VolumeList = 0xA0800;
        l.PerformanceList = 0xA1800;
        l.PatchList = 0xA5800;
        l.PartialList = 0xAD800;
        l.SampleList = 0xCD800;
        l.MaxVolumes = 128;
        l.MaxPerformances = 512;
        l.MaxPatches = 1024;
        l.MaxPartials = 4096;
        l.MaxSamples = 8192;
        l.VolumeRecordSize = 0;
        l.PerformanceRecordSize = 512;
        l.PatchRecordSize = 512;
        l.PartialRecordSize = 128;
        l.SampleRecordSize = 48;
        l.WaveStart = 0x2B5800;
        std::u16string name;
        // Taken as stored, without the replacing and trimming that GetRolandName does.
        for (uint64_t i = 0; i < 12; ++i)
            name += static_cast<char16_t>(block[260 + i]);
        l.DiskName = name;
        l.VolumeCount = GetTwoIntelSigned(block, 276);
        l.PerformanceCount = GetTwoIntelSigned(block, 278);
        l.PatchCount = GetTwoIntelSigned(block, 280);
        l.PartialCount = GetTwoIntelSigned(block, 282);
        l.SampleCount = GetTwoIntelSigned(block, 284);
        l.IsLargeDisk = 1;
        l.EntrySize = 32;
    } else {
        // This layout has no volume records, but the position is still needed: the length of the
        // sample list is measured up to it.
        l.VolumeParams = 0x4E00;
        l.PerformanceParams = 0x4E00;
        l.PatchParams = 0x8E00;
        l.PartialParams = 0x10E00;
        l.SampleParams = 0x18E00;
        l.VolumeList = 0;
        l.PerformanceList = 0x1200;
        l.PatchList = 0x1600;
        l.PartialList = 0x1E00;
        l.SampleList = 0x2E00;
        l.MaxVolumes = 0;
        l.MaxPerformances = 32;
        l.MaxPatches = 64;
        l.MaxPartials = 128;
        l.MaxSamples = 256;
        l.VolumeRecordSize = 0;
        l.PerformanceRecordSize = 256;
        l.PatchRecordSize = 256;
        l.PartialRecordSize = 128;
        l.SampleRecordSize = 48;
        l.WaveStart = 0x1F800;
        l.DiskName = u"Sound Disk";
        l.VolumeCount = 1;
        l.PerformanceCount = GetTwoIntelSigned(block, 264);
        l.PatchCount = GetTwoIntelSigned(block, 266);
        l.PartialCount = GetTwoIntelSigned(block, 268);
        l.SampleCount = GetTwoIntelSigned(block, 270);
        ByteArray sampleList;
        // A short or missing block 23 has no "D" entry: 16-byte entries.
        const bool read = ReadDeviceData(path, 23, 1, sampleList) == 2 && sampleList.size() >= 512;
        // Block 23 is byte 0x2E00, the start of the sample list. The size test must come first, as
        // it guards the two indexes.
        l.EntrySize = read && sampleList[16] == 'D' && sampleList[17] == 0 ? 32 : 16;
        l.IsLargeDisk = 0;
    }
    // Each list runs up to the next one, so the starts must be set before this. In the large
    // layout, 0xA1800 - 0xA0800 = 4,096 bytes, room for 128 entries of 32.
    l.VolumeListLength = l.PerformanceList - l.VolumeList;
    l.PerformanceListLength = l.PatchList - l.PerformanceList;
    l.PatchListLength = l.PartialList - l.PatchList;
    l.PartialListLength = l.SampleList - l.PartialList;
    l.SampleListLength = l.VolumeParams - l.SampleList;
    return 2;
}

// Reads 16 characters. Codes outside 32 to 125, and positions outside the bytes, become spaces, so
// bad bytes at the end are trimmed off with the padding.
std::u16string GetRolandName(const ByteArray& bytes, int64_t offset)
{
    std::u16string name;
    for (int64_t i = 0; i < 16; ++i) {
        const int64_t at = offset + i;
        const uint8_t b = at >= 0 && static_cast<uint64_t>(at) < bytes.size() ? bytes.data()[at] : 0;
        name += b >= 32 && b <= 125 ? static_cast<char16_t>(b) : u' ';
    }
    return RTrimStr(name);
}

std::u16string GetRolandRecordName(const ByteArray&, int64_t) { return {}; }

// Fills the chain with `count` cluster numbers, counted from the start of the wave area, and
// returns whether they follow each other without a jump. A count of 0 or less gives an empty chain
// and true.
bool GetRolandSegmentChain(const ByteArray& segmentTable, std::vector<int32_t>& chain, int32_t count,
    int32_t firstBlock)
{
    chain.clear();
    if (count <= 0)
        return true;
    chain.reserve(static_cast<size_t>(count));
    bool consecutive = true;
    int32_t entry = (firstBlock - kRolandWaveBlock) / kRolandClusterBlocks;
    chain.push_back(entry);
    for (int32_t i = 1; i < count; ++i) {
        // Links are 2 bytes each and numbered 2 higher than the clusters. The link of cluster 5 is
        // at byte 14, and a stored 8 there means cluster 6. A link outside the table counts as the
        // end mark.
        const int64_t at = 2 * int64_t { entry } + 4;
        const int32_t next = at >= 0 && static_cast<uint64_t>(at) + 2 <= segmentTable.size()
            ? GetTwoIntel(segmentTable, at)
            : kRolandEndMark;
        const int32_t following = next - 2;
        if (following != entry + 1 && following != kRolandEndMark - 2)
            consecutive = false;
        entry = following;
        chain.push_back(entry);
    }
    return consecutive;
}

// Either table may be null and is then skipped. partTable needs 48 rows of recordInts values,
// partValues 32 rows of 8.
int32_t GetRolandPerformanceParts(const RolandObjectImage& image, int32_t* partTable, int32_t recordInts,
    int32_t* partValues, std::vector<int32_t>& list, int32_t& count, int32_t performance)
{
    if (partTable != nullptr)
        for (int32_t r = 0; r < 48; ++r)
            partTable[static_cast<int64_t>(r) * std::max(recordInts, 1)] = -1;
    if (image[16] == 'A' && partValues != nullptr) {
        // Byte 56 holds the block of the first performance, and each one takes a block of its own.
        const int64_t record
            = kRolandBlockBytes * (int64_t { static_cast<uint32_t>(GetFourIntel(image, 56)) } + performance);
        for (int64_t p = 0; p < 32; ++p) {
            int32_t* values = partValues + 8 * p;
            const int32_t patch = GetTwoIntelSigned(image, record + 256 + 2 * p);
            values[0] = patch;
            const uint8_t state = image[static_cast<uint64_t>(record + 64 + p)];
            // The top bit of the state switches the part on. For other parts only the patch number
            // is written, and the caller's seven other values stay as they were.
            if ((state & 0x80) != 0 && patch >= 0) {
                const uint8_t nibbles = image[static_cast<uint64_t>(record + 48 + p / 2)];
                values[1] = image[static_cast<uint64_t>(record + 96 + p)];
                values[2] = image[static_cast<uint64_t>(record + 128 + p)];
                // Two parts share a byte, the even one in the high half: part 5 is the low half of
                // the byte at +50.
                values[3] = p % 2 == 0 ? nibbles >> 4 : nibbles & 0x0F;
                values[4] = state >> 7;
                values[5] = state & 0x7F;
                values[6] = image[static_cast<uint64_t>(record + 160 + p)];
                values[7] = image[static_cast<uint64_t>(record + 192 + p)];
            }
        }
    }
    count = image[80];
    list.clear();
    for (int32_t i = 0; i < count; ++i)
        list.push_back(i);
    return 0;
}

} // namespace morvex
