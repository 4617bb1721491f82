#pragma once
// The conversion of one float sample value into a stored sample format, as
// the sample writers and the sample editing store values.
//
// Format codes and what a value x (nominally -1 .. 1) becomes:
//   0  32-bit float, stored as is
//   1  unsigned 8-bit: x * 127 rounded to the nearest, + 128, clamped to 0 .. 255
//   2  signed 16-bit: x * 32,768, truncated, clamped to -32,768 .. 32,767
//   3  signed 24-bit: x * 8,388,608, truncated, clamped to -2^23 .. 2^23 - 1
//   4  signed 32-bit: x * 2^31, truncated, clamped to the int32 range
//   21 signed 8-bit: x * 127 rounded to the nearest, clamped to -128 .. 127
// A scaled value that is not a number counts as the lowest int32 before
// clamping; one beyond the int32 range saturates (+1.0 in 32 bits is
// 2,147,483,647). Other codes (the block-coded 5 .. 19
// among them) store nothing.
//
// Threads: any; no state. Audio-safe (no allocation).

#include <cstdint>

// Bytes of one element of a format code; 0 for codes that store nothing.
int32_t storedSampleBytes(int32_t formatCode) noexcept;

// The integer a value becomes for an integer format code (1, 2, 3, 4, 21);
// 0 for other codes.
int32_t integerSampleValue(float value, int32_t formatCode) noexcept;

// Stores `value` as element `index` (elements, not bytes) of `data` in the
// format, little-endian, or big-endian with `bigEndian` (the element's bytes
// reversed).
void storeSampleValue(void* data, int32_t index, int32_t formatCode, float value, bool bigEndian) noexcept;
