#pragma once
// Element-wise kernels of the voice render on float buffers: the product of
// two buffers, the fast power of two in place, negative values to zero, and
// the address of a filter kernel's per-voice state block.
//
// Each loop has a four-wide SSE path, taken while the process-wide vector
// switch is on (vectorPathsEnabled, buffer_mixing.h) and, where stated, the
// buffers lie on 16-byte boundaries; it gives the same bits as the
// portable path.
//
// Threads: audio thread; nothing here allocates or locks.

#include <cstdint>

// destination[i] ×= source[i] for i below count (nothing for count <= 0);
// four at a time when both buffers are 16-byte aligned.
void multiplyBuffers(float* destination, const float* source, int32_t count) noexcept;

// Every element x becomes 2^x by the fast approximation of
// QV::DSP::fastPow2 (exact at the integers: 0, 1 and -1 give 1, 2 and 0.5;
// x limited to -126 .. 127, a value that is not a number as -126). The first
// count - count mod 4 elements go four at a time.
void exp2InPlace(float* values, int32_t count) noexcept;

// Every negative element becomes 0 (-0 and values that are not numbers
// stay); four at a time when the array is 16-byte aligned.
void clampNegativeToZero(float* values, int32_t count) noexcept;

// A filter kernel keeps per-voice state in blocks of 128 floats in a region
// that starts at the first 16-byte boundary at or after `stateArea`: the
// block of voice `voice` in the kernel's region `region` (1 .. 16) lies
// voice × 128 + region × 3,200 floats into it.
float* filterStateBlock(float* stateArea, int32_t voice, int32_t region) noexcept;

// The largest |x[i]| for i below count, starting from 0: values that are not
// numbers are passed over (as std::fmax passes them over), so the answer is
// the serial std::fmax(peak, std::fabs(x[i])) loop's, bit for bit; four at
// a time while the vector switch is on.
float peakMagnitude(const float* x, int32_t count) noexcept;
