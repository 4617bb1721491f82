#pragma once
// GigaStudio instruments and their dimensions. In the instrument list (the
// content of LIST "lins") an instrument LIST "ins " holds "insh" (region
// count at +8) and LIST "lrgn", whose regions follow from +12 one after the
// other. A region's "3lnk" chunk holds the dimension region count at +8,
// one 8-byte definition per slot from +12 (type, bit count, and for
// version 3 a 32-bit split count at +4) and, behind the slots, one 32-bit
// wave-pool index per dimension region (negative: no sample). LIST "3prg"
// holds the dimension-region lists in order; the signed 16-bit value at
// +168 of a list is its sample start offset.
//
// Dimension types: 128 sample channel, 132 release trigger, 133 key
// switch, below 128 a controller; 0 an empty slot. The used dimensions are
// the non-empty slots; in dimension region j they are the digits of a
// mixed-radix number, the first used dimension lowest, each with 2^bits
// zones.
//
// Threads: stateless.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kGigaDimensionSampleChannel = 128;
inline constexpr int32_t kGigaDimensionReleaseTrigger = 132;
inline constexpr int32_t kGigaDimensionKeySwitch = 133;

// The used dimensions of the "3lnk" chunk found from `start`: type, zone
// count and split count (the zone count unless `version3`), one element
// each per used dimension. Empty when there is no 3lnk chunk.
void GetGigaDimensions(const ByteArray& instruments, int64_t start, int32_t slotCount, IntVector& types,
                       IntVector& zones, IntVector& splits, bool version3);

// The samples the instrument at `instrument` needs: each wave-pool index
// of its dimension regions is added to `used` once; for targets other than
// 225, 251 and 271 a dimension region outside the first zone of a key
// switch or controller dimension, or in the release zone of a release
// trigger, flags its sample in `excluded` (1) instead. The right channel of
// a stereo dimension region is not looked at.
void GetGigaRegionSamples(const ByteArray& instruments, int64_t instrument, IntVector& used,
                          ByteArray& excluded, int32_t targetType, int32_t slotCount);

// One start offset per sample of the .gig: the smallest sample start of
// the release-trigger dimension regions (the highest zone of the release
// trigger dimension) that play it, 0 for every other sample. Only the
// first five used dimensions take part. False when the file's basics
// cannot be read (the offsets are then empty).
bool GetGigaReleaseStartOffsets(const std::u16string& path, const ByteArray& instruments,
                                int32_t& instrumentCount, IntVector& offsets);

// Lowers the offset of dimension region j's sample to the start offset of
// the dimension-region list at `list` when `enabled`.
void UpdateMinStartOffset(const ByteArray& instruments, int64_t link, int32_t j, int64_t list, bool enabled,
                          int32_t slotCount, IntVector& offsets);

} // namespace morvex
