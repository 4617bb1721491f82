/*
 * Builds four interpolation tables, each one wing of a Kaiser-windowed sinc sampled at a number of
 * phases per tap. buildInterpolationKernels takes each specification in turn and has build fill
 * the impulse, then the differences between neighbours, then an interleaved table made from both.
 * The kernels are globals reached by index, and their tables can be used from a successful build
 * until release.
 */
#include "engine/dsp/interpolation_kernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

InterpolationKernel gInterpolationKernelA;
InterpolationKernel gInterpolationKernelB;
InterpolationKernel gInterpolationKernelC;
InterpolationKernel gInterpolationKernelD;

double besselI0Series(double x) noexcept
{
    const double half = x / 2.0;
    double sum = 1.0;
    double power = 1.0; // (x / 2)^m / m!
    for (int32_t m = 1;; ++m) {
        // Updating the previous value avoids separate powers and factorials. For x = 2 half is 1,
        // so the terms are 1, 0.25, 0.0278 and so on, adding up to about 2.2796.
        power *= half / double(m);
        const double term = power * power;
        sum += term;
        // The term that falls below the bound is still added. A zero
        // argument ends at once (term 0); the bound is reached for any
        // finite argument since the terms shrink like 1 / (m!)^2.
        if (!(term >= 1e-21))
            break;
    }
    return sum;
}

bool InterpolationKernel::build(int32_t taps, int32_t phases, double cutoff, double beta)
{
    // Dropping the old tables first means that a failed build leaves the kernel empty rather than
    // with its former contents.
    release();
    if (taps < 1 || phases < 1)
        return false;
    // With 9 taps and 4 phases the wing is 4 * 4 = 16 entries, the impulse table gets 33 floats
    // and the interleaved one 65.
    const std::int64_t n = std::int64_t(phases) * ((taps - 1) / 2);
    const std::int64_t impulseFloats = n + 4 * std::int64_t(phases) + 1;
    const std::int64_t interleavedFloats = 2 * n + 8 * std::int64_t(phases) + 1;
    // The interleaved table is the largest of the three, so its byte count is the one held against
    // the 32-bit sizes passed to alloc.
    if (interleavedFloats * std::int64_t(sizeof(float)) > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (impulse_.alloc(std::uint32_t(impulseFloats * sizeof(float)), true) != kHeapOk
        || differences_.alloc(std::uint32_t((impulseFloats - 1) * sizeof(float)), true) != kHeapOk
        || interleaved_.alloc(std::uint32_t(interleavedFloats * sizeof(float)), true) != kHeapOk) {
        release();
        return false;
    }
    phases_ = phases;
    taps_ = taps;
    halfLength_ = int32_t(n);
    const int32_t half = halfLength_;

    // The windowless kernel, windowed by Kaiser's I0(β √(1 - u²)) / I0(β):
    // at the wing's end the window is 1 / I0(β), not 0.
    float* h = static_cast<float*>(impulse_.data());
    // The limit of sin(x * cutoff) / x at x = 0 is the cutoff; the loop starts at 1 to avoid 0 /
    // 0.
    h[0] = float(cutoff);
    const double normaliser = besselI0Series(beta);
    // With 1 or 2 taps half is 0 and the loop does not run, so u is never divided by zero.
    for (int32_t i = 1; i <= half; ++i) {
        const double x = std::numbers::pi * double(i) / double(phases);
        const double u = double(i) / double(half);
        const double a = std::sqrt(std::max(1.0 - u * u, 0.0)) * beta / 2.0;
        const double window = besselI0Series(2.0 * a);
        h[i] = float(std::sin(x * cutoff) / x * window / normaliser);
    }

    float* d = static_cast<float*>(differences_.data());
    for (int32_t i = 0; i < half; ++i)
        d[i] = float(double(h[i + 1]) - double(h[i]));

    float* table = static_cast<float*>(interleaved_.data());
    // Each group of four holds value and difference for entry i and for the entry half a wing
    // further on. With half = 16 the first group is h[0], d[0], h[8], d[8], and eight groups fill
    // 32 floats.
    for (int32_t i = 0; i < half / 2; ++i) {
        table[4 * i] = h[i];
        table[4 * i + 1] = d[i];
        table[4 * i + 2] = h[i + half / 2];
        table[4 * i + 3] = d[i + half / 2];
    }
    return true;
}

void InterpolationKernel::release() noexcept
{
    interleaved_.free();
    differences_.free();
    impulse_.free();
    phases_ = 0;
    taps_ = 0;
    halfLength_ = 0;
}

InterpolationKernel* interpolationKernel(int32_t index) noexcept
{
    static InterpolationKernel* const kernels[4] = {&gInterpolationKernelA, &gInterpolationKernelB,
                                                    &gInterpolationKernelC, &gInterpolationKernelD};
    return index >= 0 && index < 4 ? kernels[index] : nullptr;
}

bool buildInterpolationKernels()
{
    bool ok = true;
    for (int32_t i = 0; i < 4; ++i) {
        const InterpolationKernelSpec& s = kInterpolationKernelSpecs[i];
        // build stands to the left of the &&, so the remaining kernels are still built after one
        // has failed, while ok stays false.
        ok = interpolationKernel(i)->build(s.taps, s.phases, s.cutoff, s.window) && ok;
    }
    return ok;
}

void releaseInterpolationKernels() noexcept
{
    for (int32_t i = 0; i < 4; ++i)
        interpolationKernel(i)->release();
}
