#pragma once
// Small value decodings of Kurzweil files: the sample rate of a sample
// header, the signed amount table (pitch-bend ranges and other amounts), the
// parameter sub-offsets of the segment tags, and the step-run test of a
// keymap's velocity pointers.
//
// Kurzweil numbers are big-endian. Segment lengths by tag live with the
// segment walk (support/kurzweil_segments.h); the bit reader the Fantom
// reader shares is GetPackedBits (support/byte_order.h).
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// The sample rate in Hz of the sample header at `offset`: with the period p
// (unsigned 32-bit nanoseconds at offset + 40), 44,100 for p = 0, else
// 1,000,000,000 / p in single precision, truncated; results from 43,991 to
// 44,108 give 44,100 and from 47,991 to 48,008 give 48,000. Periods of
// 22,675 and 22,676 ns give 44,100, 20,833 gives 48,000, 31,250 gives
// 32,000; a period above 10^9 gives 0.
int32_t GetKurzweilSampleRate(const ByteArray& array, int64_t offset);

// The amount table: 124 ascending values from 0 to 7,200 (index 0 .. 123);
// index -j stands for -(entry j).
inline constexpr int32_t kKurzweilLargestAmountIndex = 123;
// The table value of `index` times 0.01, in single precision: 24 gives
// 0.28, 96 gives 29.0, 123 gives 72.0. Indexes beyond ±123 (a signed byte
// reaches ±128) take the nearest end.
float KurzweilIndexToValue(int32_t index);
// The inverse: v = trunc(value × 100) in single precision; for v >= 0 the
// first index whose value is v or more (123 above 7,200), for v < 0 the
// negated largest index whose value does not exceed -v. 0.21 gives 21,
// -0.21 gives -20, 80 gives 123.
int32_t KurzweilValueToIndex(float value);

// The parameter sub-offset of a segment tag: 1 and 3 give 0; 5, 7, 9, 11
// give 1; 13, 15, 17, 19, 25 give 2; 21, 23 give 3; every other tag 0.
int32_t KurzweilParamOffset(uint8_t tag);
// True for the tags 1, 5, 9, 13, 17, 21 and 25, whose parameters are bytes.
bool IsKurzweilFirstOfFour(uint8_t tag);
// The parameter at KurzweilParamOffset(tag) + (byte at `position` - 17) ×
// `stride` + `offset`: the byte there for the first-of-four tags, else the
// signed 16-bit value.
int32_t GetKurzweilParamValue(const ByteArray& array, uint8_t tag, int32_t stride, int32_t offset,
    int64_t position);
// True when the eight signed 16-bit values from `offset` are 16, 14, 12, 10,
// 8, 6, 4 and 2: a keymap's velocity-zone pointers that all lead to its one
// entry table.
bool IsKurzweilStepRun(const ByteArray& array, int64_t offset);

} // namespace morvex
