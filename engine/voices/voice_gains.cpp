// The gain, pan and pitch helpers of the voice render (see voice_render.h).

#include "engine/voices/voice_render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

float FastPow2(float x) noexcept
{
    // Outside -126 .. 127 the bit pattern would leave the normal floats (or
    // overflow the integer); a non-number takes the low end.
    x = x >= -126.0f ? std::min(x, 127.0f) : -126.0f;
    const float f = x - std::floor(x);
    const float bits = (x + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f;
    return std::bit_cast<float>(static_cast<int32_t>(bits));
}

bool WithinRampTolerance(float a, float b) noexcept
{
    const double ratio = std::fabs(double(a) + 1e-12) / std::fabs(double(b) + 1e-12);
    return ratio <= 1.001 && ratio >= 0.999;
}

float ApplyOnePoleRamp(float* const* channels, int32_t count, int32_t frames, float start, float target,
                       float c) noexcept
{
    float g = start;
    for (int32_t ch = 0; ch < count; ++ch) {
        g = start;
        float* b = channels[ch];
        for (int32_t i = 0; i < frames; ++i) {
            b[i] *= g;
            g += (target - g) * c + 1e-28f;
        }
    }
    return g;
}

void InterpolateModulation(const float* steps, int32_t frames, BVoice::ValueRamp& ramp, float* out) noexcept
{
    if (frames <= 0)
        return;
    float from = ramp.valid ? ramp.end : steps[0];
    const int32_t stepCount = (frames + 31) / 32;
    for (int32_t s = 0; s < stepCount; ++s) {
        const float to = steps[s];
        const float slope = (to - from) * (1.0f / 32.0f);
        const int32_t first = s * 32;
        const int32_t last = std::min(first + 32, frames);
        for (int32_t i = first; i < last; ++i)
            out[i] = from + slope * float(i - first + 1);
        from = to;
    }
    ramp.start = out[0];
    ramp.end = steps[stepCount - 1];
    ramp.valid = 1;
}

void ConvertPitchBuffer(float* buffer, int32_t frames) noexcept
{
    for (int32_t i = 0; i < frames; ++i)
        buffer[i] = std::exp2(buffer[i]);
}
