#pragma once
// Roland S-7x sampler disks (hard disks, CD-ROMs and their images, and the
// smaller "Sound Disk" layout) and the object image in which one object
// travels with everything it uses.
//
// A block is 512 bytes, a cluster 18 blocks (9,216 bytes). Numbers are
// little-endian; 0xFFFF in a 16-bit object reference means none.
//
// Large-disk layout (fixed areas, block numbers):
//   segment table 1028 (256 blocks, one 16-bit value per cluster: the next
//   cluster of the sample, 0xFFF8 its last), lists of 32-byte entries:
//   volumes 1284 (128), performances 1292 (512), patches 1324 (1,024),
//   partials 1388 (4,096), samples 1644 (8,192); parameter records: volumes
//   2156 (256 bytes), performances 2220 (512), patches 2732 (512), partials
//   3756 (128), samples 4780 (48); wave data from 5548, cluster c >= 2 at
//   block 18c + 5512.
//
// List entry: name (16), type letter at 16 ("@" volume, "A" performance,
// "B" patch, "C" partial, "D" sample), 17 .. 27 kept as they are; sample
// entries: first cluster at 28 and cluster count at 30 (16-bit).
//
// Parameter records, the fields read: volume slots 32 + 2k (k < 64:
// performance numbers); performance part slots 256 + 2p (p < 32: patch
// numbers), part values at 48 + p/2 (nibbles), 64 + p (bit 7 part on),
// 96 + p, 128 + p, 160 + p, 192 + p; patch key slots 256 + 2k (k < 88:
// partial numbers); partial sample slots 16 + 16m (m < 4: sample numbers,
// 8,192 and above none); sample addresses (24-bit words) start 17, loop
// start 21, end 25, second loop start 29, second end 33, loop mode 36.
//
// Object image (RolandObjectImage): block 0 is the header: the top object's
// list entry at 0, block pointers of the sections at 36 (performance list),
// 40 (patch list), 44 (partial list), 48 (sample list), 52 .. 68 (volume,
// performance, patch, partial and sample parameters), 72 (wave data); 76 1
// for a volume; counts of performances, patches, partials and samples at
// 78 .. 84. Sections start on block boundaries; the wave section starts on
// a cluster boundary, and each sample's list entry gives its first cluster
// counted from the image start.
//
// Threads: the caller's; nothing survives a call.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The byte image of one Roland object with the objects it uses.
using RolandObjectImage = ByteArray;

inline constexpr int32_t kRolandSegmentTableBlock = 1028;
inline constexpr int32_t kRolandVolumeListBlock = 1284;
inline constexpr int32_t kRolandPerformanceListBlock = 1292;
inline constexpr int32_t kRolandPatchListBlock = 1324;
inline constexpr int32_t kRolandPartialListBlock = 1388;
inline constexpr int32_t kRolandSampleListBlock = 1644;
inline constexpr int32_t kRolandVolumeParamBlock = 2156;
inline constexpr int32_t kRolandPerformanceParamBlock = 2220;
inline constexpr int32_t kRolandPatchParamBlock = 2732;
inline constexpr int32_t kRolandPartialParamBlock = 3756;
inline constexpr int32_t kRolandSampleParamBlock = 4780;

// Request kinds of ReadRoland (the listing's type codes of Roland objects).
inline constexpr int32_t kRolandVolumeKind = 60;
inline constexpr int32_t kRolandPerformanceKind = 61;
inline constexpr int32_t kRolandPatchKind = 62;
inline constexpr int32_t kRolandPartialKind = 63;
inline constexpr int32_t kRolandSampleKind = 64;

// Where the areas of one Roland disk lie (byte offsets), how long its lists
// are, how many objects it holds and how large its records are.
class CRolandDiskLocations {
public:
    CRolandDiskLocations() = default;
    virtual ~CRolandDiskLocations() = default;

    int32_t VolumeParams = 0;
    int32_t PerformanceParams = 0;
    int32_t PatchParams = 0;
    int32_t PartialParams = 0;
    int32_t SampleParams = 0;
    int32_t VolumeList = 0;
    int32_t PerformanceList = 0;
    int32_t PatchList = 0;
    int32_t PartialList = 0;
    int32_t SampleList = 0;
    int32_t VolumeListLength = 0;
    int32_t PerformanceListLength = 0;
    int32_t PatchListLength = 0;
    int32_t PartialListLength = 0;
    int32_t SampleListLength = 0;
    int32_t MaxVolumes = 0;
    int32_t MaxPerformances = 0;
    int32_t MaxPatches = 0;
    int32_t MaxPartials = 0;
    int32_t MaxSamples = 0;
    int32_t VolumeRecordSize = 0;
    int32_t PerformanceRecordSize = 0;
    int32_t PatchRecordSize = 0;
    int32_t PartialRecordSize = 0;
    int32_t SampleRecordSize = 0;
    int32_t WaveStart = 0;
    std::u16string DiskName;
    int32_t VolumeCount = 0;
    int32_t PerformanceCount = 0;
    int32_t PatchCount = 0;
    int32_t PartialCount = 0;
    int32_t SampleCount = 0;
    int32_t IsLargeDisk = 0;
    int32_t EntrySize = 0;
};

// Reads block 0 (and, for a sound disk, block 23) and fills `locations`:
// byte 256 taken as a signed byte of 32 or more selects the large-disk
// layout (name: the 12 characters at 260, counts: signed 16-bit at 276 ..
// 284), anything else the sound-disk layout (name "Sound Disk", counts 1
// and the values at 264 .. 270, 32-byte entries when block 23 holds "D" at
// 16 and 0 at 17, else 16). 2 when block 0 was read, 1 (nothing changed)
// when it could not be.
int32_t GetRolandDiskLocations(CRolandDiskLocations& locations, const std::u16string& path);

// The 16 bytes at `offset`: 32 .. 125 as they are, any other byte a space,
// trailing spaces removed.
std::u16string GetRolandName(const ByteArray& bytes, int64_t offset);
// Always empty: record names of ".svd" files are not listed.
std::u16string GetRolandRecordName(const ByteArray& bytes, int64_t offset);

// Fills `chain` with `count` cluster numbers (counted from 0, entry e at
// block 18e + 5548): the first (firstBlock - 5548) / 18, each next the
// segment table's value at byte 2·previous + 4, minus 2 (past the table:
// the end mark). True unless an entry differs both from previous + 1 and
// from 0xFFF6 (the end mark minus 2); a count below 2 gives true.
bool GetRolandSegmentChain(const ByteArray& segmentTable, std::vector<int32_t>& chain, int32_t count,
    int32_t firstBlock);

// The parts of performance `performance` of an image whose top object is a
// performance: `partValues[8p + 0]` the patch number of part p (signed),
// values 1 .. 7 (96 + p, 128 + p, the nibble at 48 + p/2, bit 7 and bits
// 0 .. 6 of 64 + p, 160 + p, 192 + p) when the part is on and names a
// patch, else left. First sets the first int of each of the 48 caller
// records (`recordInts` ints apart) to -1; `list` becomes 0 .. count - 1
// with count the low byte of the patch count. Returns 0.
int32_t GetRolandPerformanceParts(const RolandObjectImage& image, int32_t* partTable, int32_t recordInts,
    int32_t* partValues, std::vector<int32_t>& list, int32_t& count, int32_t performance);

// Copies one object of a large-layout disk, with everything it uses down to
// the wave data, into `image` (replaced). `location` is the byte offset of
// the object's parameter record; `kind` 60 .. 64 (volume, performance,
// patch, partial, sample); any other kind takes every volume in use.
// 2 when done; 1 when a device read failed or the gathered wave data would
// pass 36,000,000 words (the image is then left empty). Partial numbers of
// 4,096 and above and sample numbers of 8,192 and above name nothing.
// Logs "Entering ReadRoland" and "  DirLoc: <location>".
int32_t ReadRoland(const std::u16string& path, RolandObjectImage& image, int32_t location, int32_t kind);

} // namespace morvex
