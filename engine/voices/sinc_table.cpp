// The interpolating reader's view of the windowed-sinc kernels (sinc_table.h).

#include "engine/voices/sinc_table.h"

#include "engine/dsp/interpolation_kernel.h"

#include <algorithm>

namespace {

const SincTable gUltraFirst{&gInterpolationKernelA};
const SincTable gUltraSecond{&gInterpolationKernelB};
const SincTable gHighFirst{&gInterpolationKernelC};
const SincTable gHighSecond{&gInterpolationKernelD};

} // namespace

int32_t SincTable::oversampling() const noexcept { return kernel->phases(); }
int32_t SincTable::length() const noexcept { return kernel->halfLength(); }
const float* SincTable::values() const noexcept { return kernel->impulse(); }
const float* SincTable::slopes() const noexcept { return kernel->differences(); }

// Truncation equals the floor because x is never negative: x = 2.25 gives values()[2] + 0.25 ×
// slopes()[2].
float SincTable::at(float x) const noexcept
{
    const auto i = int32_t(x);
    return values()[i] + (x - float(i)) * slopes()[i];
}

// At this step a left wing with fraction 0 holds 255 taps, one fewer than kMaxWingTaps, which
// leaves a spare for rounding in the repeated additions.
float SincTable::smallestStep() const noexcept { return float(length()) / float(kMaxWingTaps - 1); }

void SincTable::computeWindow(float* scratch, float fraction, float step, int32_t& left, int32_t& right) const noexcept
{
    step = std::max(step, smallestStep());
    const float* h = values();
    const float* d = slopes();
    const auto coefficient = [h, d](float x) noexcept {
        const auto i = int32_t(x);
        return h[i] + (x - float(i)) * d[i];
    };
    const auto end = float(length());
    // Taps are counted before any is written, since the backwards left wing needs its length
    // first. The filling loops repeat the same additions, so no position they look up reaches
    // length().
    int32_t leftTaps = 0;
    for (float x = fraction * step; x < end && leftTaps < kMaxWingTaps; x += step)
        ++leftTaps;
    int32_t rightTaps = 0;
    for (float x = (1.0f - fraction) * step; x < end && rightTaps < kMaxWingTaps; x += step)
        ++rightTaps;
    std::fill(scratch, scratch + kGuard, 0.0f);
    float* wing = scratch + kGuard;
    float sum = 0.0f;
    float x = fraction * step;
    for (int32_t k = 0; k < leftTaps; ++k, x += step) {
        wing[leftTaps - 1 - k] = coefficient(x);
        sum += wing[leftTaps - 1 - k];
    }
    x = (1.0f - fraction) * step;
    for (int32_t k = 0; k < rightTaps; ++k, x += step) {
        wing[leftTaps + k] = coefficient(x);
        sum += wing[leftTaps + k];
    }
    // A sum that is zero or negative leaves the coefficients unscaled, which also avoids dividing
    // by zero. With 512 phases and a step of 256 the scaled sum would be 2.
    if (sum > 0.0f) {
        const float gain = float(oversampling()) / step / sum;
        for (int32_t k = 0; k < leftTaps + rightTaps; ++k)
            wing[k] *= gain;
    }
    std::fill(wing + leftTaps + rightTaps, wing + leftTaps + rightTaps + kGuard, 0.0f);
    // With 3 taps on each side left is 2 and right is 4: six coefficients, for frames whole - 2 to
    // whole + 3.
    left = leftTaps - 1;
    right = rightTaps + 1;
}

void sincTablesForQuality(int32_t quality, const SincTable*& first, const SincTable*& second) noexcept
{
    first = nullptr;
    second = nullptr;
    if (quality <= 0)
        return;
    const SincTable& a = quality == 1 ? gHighFirst : gUltraFirst;
    const SincTable& b = quality == 1 ? gHighSecond : gUltraSecond;
    // Both kernels must be built, so a caller gets two tables or two nulls, never one of each.
    if (a.kernel->isBuilt() && b.kernel->isBuilt()) {
        first = &a;
        second = &b;
    }
}
