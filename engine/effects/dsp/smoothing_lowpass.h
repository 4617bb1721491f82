#pragma once
// The second-order low-pass that smooths the gain envelopes of the limiter
// and of the legacy compressor's look-ahead mode: the cookbook low-pass
// with alpha = 0.91 sin(w) (a quality factor of about 0.55 and unit gain
// at 0 Hz), its sine and cosine from short polynomial series so that the
// coefficients are those of the float arithmetic below on every machine.
//
// Coefficients follow the engine's convention: feedback terms are added,
// y = b0 w + b1 w1 + b2 w2 with w = x + a1 w1 + a2 w2 (direct form II), or
// y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 (direct form I).
//
// Threads: plain values; designed on whichever thread sets parameters or
// the rate, run on the render thread. Nothing allocates.

#include <algorithm>
#include <cstdint>

namespace QV::DSP {

struct SmoothingLowPass {
    // The design's cutoff bounds, as fractions of the sample rate.
    static constexpr float kLowestCutoff = 4.0690105e-5f;
    static constexpr float kHighestCutoff = 0.47058824f;

    // `cutoff` Hz clamped to rate × 4.0690105e-5 .. rate × 0.47058824.
    static float clampCutoff(float cutoff, float rate) noexcept
    {
        return std::clamp(cutoff, rate * kLowestCutoff, rate * kHighestCutoff);
    }

    // Designs the filter for the angular frequency `omega` (radians per
    // sample). An omega that is not a positive number leaves a filter that
    // passes its input unchanged.
    void design(float omega) noexcept;

    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

// Direct form II state. Each store adds 1e-18, which keeps the recursion out
// of subnormal numbers in silence.
struct SmoothingStateDF2 {
    float run(const SmoothingLowPass& f, float x) noexcept
    {
        const float w = x + f.a1 * w1 + f.a2 * w2;
        const float y = f.b0 * w + f.b1 * w1 + f.b2 * w2;
        w2 = w1 + 1e-18f;
        w1 = w + 1e-18f;
        return y;
    }

    float w1 = 0.0f;
    float w2 = 0.0f;
};

// Direct form I state, with the same guard on every stored value.
struct SmoothingStateDF1 {
    float run(const SmoothingLowPass& f, float x) noexcept
    {
        const float y = f.b0 * x + f.b1 * x1 + f.b2 * x2 + f.a1 * y1 + f.a2 * y2;
        x2 = x1 + 1e-18f;
        x1 = x + 1e-18f;
        y2 = y1 + 1e-18f;
        y1 = y + 1e-18f;
        return y;
    }

    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

} // namespace QV::DSP
