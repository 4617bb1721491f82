#pragma once
// The small per-frame loops of the voice render: gain with an optional
// linear ramp (in place or into another buffer), the two sides of the linear
// balance law the pan stages use, a mix with a smoothed gain for the send
// paths, and clearing the tails of channel buffers when a sample ends inside
// a block. Buffers are 32-bit floats of at most 1,024 frames.
//
// Audio thread (and render threads): nothing here allocates, locks or
// reports. Each kernel has a four-wide SSE form taken while the process-wide
// vector switch is on (vectorPathsEnabled, engine/render/buffer_mixing.h).
// With constant gains both forms give the same bits; with a ramp the vector
// form steps four frames at a time, so its gains differ from the portable
// running sum by rounding only.

#include <cstdint>

// Whether pointers are 16-byte aligned, as the vector kernels' loads need.
inline bool aligned16(const void* p) noexcept { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }
inline bool aligned16(const void* a, const void* b) noexcept
{
    return ((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 15u) == 0;
}

// b[i] = g × b[i] for i in 0 .. n - 1; with `step`, g += *step after every
// frame. Without a step and with |g - 1| < 1e-5 the buffer is left exactly
// as it is. The vector form runs scalar frames up to b's first 16-byte
// boundary, then groups of four (gains g, g + s, g + 2s, g + 3s, each group
// adding 4s), then the scalar rest. n <= 0 does nothing.
void ApplyGainRamp(float* b, float g, const float* step, int32_t n) noexcept;

// o[i] = g × x[i]; with `step`, g += *step after every frame. Always writes.
// The vector form is taken only when o and x both lie on 16-byte
// boundaries. o and x are the same buffer or do not overlap.
void CopyWithGainRamp(float* o, const float* x, float g, const float* step, int32_t n) noexcept;

// One side of the linear balance law, pan p in -1 .. 1, m[i] (0 when m is
// null) added per frame:
//   side 0 (left):  b[i] ×= 1 - clamp(p + m[i], 0, 1)
//   side 1 (right): b[i] ×= clamp(p + m[i] + 1, 0, 1)
// so a modulation that pushes the pan past an end never inverts a side. A
// non-number pan sum counts as 0 after clamping. Any other side does
// nothing.
void ApplyBalanceGain(float* b, const float* m, float p, int32_t side, int32_t n) noexcept;

// A constant gain and then the constant balance gain of pan p on one side,
// in one pass: o[i] = balance × (x[i] × g), the bits of copying x into o,
// o[i] ×= g over the buffer and then ApplyBalanceGain(o, nullptr, p, side,
// n). o and x are the same buffer or do not overlap. Answers the largest
// magnitude it stored, peakMagnitude(o, n)'s answer.
float ApplyGainAndBalance(float* o, const float* x, float g, float p, int32_t side, int32_t n) noexcept;
// The same pass, each stored frame also into `mix` (null: nowhere; a
// buffer of n frames apart from o and x): written over it with `replace`,
// else added to it, the bits of copyBuffer(mix, o, n) or addBuffer(mix, o,
// n) after the pass, without reading o again. With `sourcePeak` the pass
// also answers there the largest magnitude it read, peakMagnitude(x, n)'s
// answer before the pass.
float ApplyGainAndBalanceMixed(float* o, const float* x, float g, float p, int32_t side, int32_t n, float* mix,
                               bool replace, float* sourcePeak = nullptr) noexcept;

// o[i] = (overwrite ? 0 : o[i]) + x[i] × (m ? m[i] : 1) × gain, where gain
// starts at *g. While *g is more than 0.1 % away from the target t (or the
// ratio is not a number) the gain moves towards t by 1/1800 of the distance
// per frame (plus 1e-28, which keeps the state out of the denormal range)
// and *g holds the last gain afterwards; otherwise *g is used for every
// frame and left unchanged. g is never null. o may not overlap x or m unless
// it is the same buffer; the four-wide form is used only in the constant
// branch, for 8 or more frames and buffers that do not overlap.
void MixWithSmoothedGain(float* o, const float* x, float* g, float t, const float* m, int32_t n,
                         bool overwrite) noexcept;

// Sets frames f .. e - 1 of channels 0 .. c - 1 to 0. Nothing when e <= f
// or f is negative; `channels` holds at least c buffers of at least e
// frames (null entries are skipped).
void ClearChannelTails(float* const* channels, int32_t c, int32_t f, int32_t e) noexcept;
