#pragma once
// The cubic resamplers of the frame fetch and their position-only advance:
// a sample read at a fractional position that moves by a pitch-dependent
// step, each output the four-point third-order Lagrange value of the input
// frames p - 1 .. p + 2 at fraction t:
//   (y2 (t + 1) t (t - 1) - y(-1) t (t - 1) (t - 2)) × 0.16666667
//   + (y0 (t + 1) (t - 1) - y1 (t + 1) t) × (t - 2) × 0.5
// in single precision.
//
// The input holds at least one frame before and two after every position
// read. Each kernel produces outputs while `count` (the outputs still
// wanted) is above 0 and the position lies before `end`, lowers `count` by
// what it produced and answers that number; the state (a play position:
// frame and fraction) then holds the final position. The modulated kernels
// multiply the step by steps[i] for output i.
//
// Each kernel has a one-output-per-pass form and a vector form; both give
// the same bits. The vector form runs the other until the output lies on a
// 16-byte boundary (at most three outputs), then four outputs a pass while
// four are wanted and the fourth position lies before the end, then the
// other form for the rest. The mono kernels compute four outputs in the
// lanes of a vector; the four-channel kernels (four interleaved floats per
// frame in and out) compute the four channels of one output together.
//
// Threads: audio thread; nothing here allocates or locks.

#include "engine/voices/play_position.h"

#include <cstdint>

int32_t resampleCubic(const float* input, float* output, float step, PlayPosition& state, int32_t end,
                      int32_t& count, bool vectorForm) noexcept;
int32_t resampleCubicModulated(const float* input, float* output, float step, const float* steps,
                               PlayPosition& state, int32_t end, int32_t& count, bool vectorForm) noexcept;
int32_t resampleCubic4(const float* input, float* output, float step, PlayPosition& state, int32_t end,
                       int32_t& count, bool vectorForm) noexcept;
int32_t resampleCubic4Modulated(const float* input, float* output, float step, const float* steps,
                                PlayPosition& state, int32_t end, int32_t& count, bool vectorForm) noexcept;

// Moves the position as `count` outputs at `step` would, without producing
// them (a voice that renders nothing): when position + count × step reaches
// `end`, only k = ceil((end - position) / step) frames are consumed and
// `count` becomes count - k; otherwise all are and `count` becomes 0. The
// position advances by k × step. A step that is not positive consumes the
// whole count without moving.
void advanceResamplePosition(float step, PlayPosition& state, int32_t end, int32_t& count) noexcept;
