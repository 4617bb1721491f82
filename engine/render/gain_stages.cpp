#include "gain_stages.h"

#include "render_kernels.h"

#include <cmath>

bool stageNeedsSmoothing(float current, float target) noexcept
{
    const float ratio = std::fabs(current + 1e-12f) / std::fabs(target + 1e-12f);
    return ratio > 1.001f || !(ratio >= 0.999f);
}

void applyVolumeStage(float* const* channels, int32_t count, int32_t frames, float& current, float target,
                      float coefficient) noexcept
{
    if (frames <= 0 || count <= 0)
        return;
    if (!stageNeedsSmoothing(current, target)) {
        for (int32_t c = 0; c < count; ++c)
            if (float* x = channels[c])
                for (int32_t i = 0; i < frames; ++i)
                    x[i] *= target;
        return;
    }
    // Every channel takes the same ramp from the stored value.
    float end = current;
    for (int32_t c = 0; c < count; ++c) {
        float* x = channels[c];
        if (!x)
            continue;
        float g = current;
        for (int32_t i = 0; i < frames; ++i) {
            x[i] *= g;
            g += (target - g) * coefficient + 1e-28f;
        }
        end = g;
    }
    current = end;
}

void applyPanStage(float* const* channels, int32_t count, int32_t frames, float& current, float target,
                   float sampleRate, float* ramp) noexcept
{
    if (count != 2 || frames <= 0 || !channels[0] || !channels[1])
        return;
    const float step = sampleRate > 0.0f ? 10.0f / sampleRate : 0.0f;
    if (ramp && step > 0.0f && std::fabs(current - target) > 2.0f * step) {
        float p = current;
        const float move = 2.0f * step;
        for (int32_t i = 0; i < frames; ++i) {
            ramp[i] = p;
            p = p < target ? std::fmin(p + move, target) : std::fmax(p - move, target);
        }
        current = p;
        ApplyBalanceGain(channels[0], ramp, 0.0f, 0, frames);
        ApplyBalanceGain(channels[1], ramp, 0.0f, 1, frames);
        return;
    }
    ApplyBalanceGain(channels[0], nullptr, target, 0, frames);
    ApplyBalanceGain(channels[1], nullptr, target, 1, frames);
}
