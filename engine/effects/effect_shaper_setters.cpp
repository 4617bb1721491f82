/*
 * Turns a shaper type and an amount into the stored mode, half-scale drive, mode value and neutral
 * flag, and resets the running state last, only when the type changes.
 */
#include "engine/effects/effect_distortion.h"

#include <algorithm>
#include <cmath>

void BEffectShaper::setShaperTypeAndAmount(float amount, int32_t type) noexcept
{
    const int32_t kind = std::clamp(type, 0, 2);
    // clamp would let a NaN through, so it becomes 0 first.
    const float clamped = std::isnan(amount) ? 0.0f : std::clamp(amount, -1.0f, 1.0f);
    const float half = clamped * 0.5f;
    const bool typeChanged = kind != shaperMode;
    shaperMode = kind;
    shaperDrive = half;
    // At amount -1 half is -0.5, so types 1 and 2 both give 0, the point their neutral test below
    // looks for; at +1 they give 50 and 127.
    modeValue = kind == 1 ? 50.0f * half + 25.0f : kind == 2 ? 127.0f * half + 63.5f : half;
    recomputeFlag = 1;
    neutral = (kind == 0 ? std::fabs(clamped) <= 0.0001f : clamped <= -0.9999f) ? 1 : 0;
    if (typeChanged)
        reset();
}
