/*
 * Turns a half magnitude spectrum into two filters of equal length. The first stage applies a
 * floor and a power, transforms back, centres, crops and windows to get the linear-phase taps. The
 * second takes the log magnitude of their spectrum to a cepstrum, and the third folds that
 * cepstrum and exponentiates its transform to get the minimum-phase taps. Each stage calls the
 * next directly, so the planner lock must stay alive through the whole chain.
 */
#include "engine/effects/morph/dyx_fir_designer.h"

#include "engine/effects/morph/dyx_fftw.h"
#include "engine/effects/morph/dyx_vector_kernels.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

void designMinimumPhaseFir(const DyxFirDesigner& designer, const DyxVector& target, DyxVector& linearPhase,
                           DyxVector& minimumPhase, int32_t exponent)
{
    const uint32_t n = designer.fftSize;
    const uint32_t length = designer.firLength;
    const size_t bins = size_t(n) / 2 + 1;
    if (target.size() < bins || length > n || length % 2 != 0 || designer.plannerLock == nullptr)
        throw std::invalid_argument("filter design arguments");

    DyxVector floored(bins);
    // A NaN entry fails the comparison and becomes the floor too. With exponent -1 the floor caps
    // the inverse at 1e12.
    for (size_t k = 0; k < bins; ++k)
        floored[k] = target[k] > kDyxTargetFloor ? target[k] : kDyxTargetFloor;
    const DyxVector magnitude = floored.pow(double(exponent));

    // A real, even spectrum in halfcomplex order (all imaginary parts 0):
    // its inverse is the zero-phase impulse response, centred at index 0.
    dyxfft::Buffer<double> spectrum(n);
    dyxfft::Buffer<double> impulse(n);
    {
        const dyxfft::Plan plan(*designer.plannerLock, [&] {
            return dyxfft::library().plan_r2r_1d(int(n), spectrum.get(), impulse.get(), FFTW_HC2R,
                                                 dyxfft::kPlannerFlags);
        });
        std::memcpy(spectrum.get(), magnitude.data(), sizeof(double) * bins);
        // For n = 8192 the first 4097 entries are real parts and the other 4095 are imaginary
        // parts, zeroed only now because planning may have written over the buffer.
        std::memset(spectrum.get() + bins, 0, sizeof(double) * (n - bins));
        plan.run();
    }
    const DyxScalar divisor{double(n)};
    // FFTW leaves its transforms unscaled, so a forward and inverse pair multiplies by n; this
    // division undoes it.
    divideByScalar(impulse.get(), impulse.get() + n, impulse.get(), divisor);

    // Rotate the centre to index n - d, then keep `length` taps around it.
    const uint32_t d = n / 2 + n % 2;
    DyxVector centred(n);
    std::memcpy(centred.data(), impulse.get() + d, sizeof(double) * (n - d));
    std::memcpy(centred.data() + (n - d), impulse.get(), sizeof(double) * d);
    const double half = double(length) * 0.5;
    // With n = 8192 and length = 1536, d is 4096 and the slice runs from 3328 up to but not
    // including 4864, so the centre lands on tap 768.
    const auto from = int32_t(double(d) - std::floor(half));
    const auto to = int32_t(std::ceil(half) + double(d));
    linearPhase = centred.slice(size_t(from), size_t(to));
    DyxWindowState hamming{0, linearPhase.size()};
    hammingWindow(linearPhase.begin(), linearPhase.end(), linearPhase.data(), hamming);

    DyxFirDesigner::toMinimumPhase(designer, linearPhase, minimumPhase);
}

// The real cepstrum is the inverse transform of the log magnitude. The transforms here have the
// length of x, not fftSize, so 1536 taps give 769 bins.
void DyxFirDesigner::toMinimumPhase(const DyxFirDesigner& designer, const DyxVector& x, DyxVector& out)
{
    const size_t n = x.size();
    const size_t bins = n / 2 + 1;
    QV::GP::CriticalSection& lock = *designer.plannerLock;

    dyxfft::Buffer<double> signal(n);
    dyxfft::Buffer<fftw_complex> spectrum(bins);
    DyxVector logMagnitude(bins);
    {
        const dyxfft::Plan plan(lock, [&] {
            return dyxfft::library().plan_dft_r2c_1d(int(n), signal.get(), spectrum.get(), dyxfft::kPlannerFlags);
        });
        std::memcpy(signal.get(), x.data(), sizeof(double) * n);
        plan.run();
    }
    for (size_t k = 0; k < bins; ++k)
        logMagnitude[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    sqrtElements(logMagnitude.begin(), logMagnitude.end(), logMagnitude.data());
    logElements(logMagnitude.begin(), logMagnitude.end(), logMagnitude.data());

    // The log magnitudes as a halfcomplex spectrum with no imaginary parts.
    dyxfft::Buffer<double> halfcomplex(n);
    DyxVector cepstrum(n);
    {
        const dyxfft::Plan plan(lock, [&] {
            return dyxfft::library().plan_r2r_1d(int(n), halfcomplex.get(), signal.get(), FFTW_HC2R,
                                                 dyxfft::kPlannerFlags);
        });
        std::memcpy(halfcomplex.get(), logMagnitude.data(), sizeof(double) * bins);
        std::memset(halfcomplex.get() + bins, 0, sizeof(double) * (n - bins));
        plan.run();
        std::memcpy(cepstrum.data(), signal.get(), sizeof(double) * n);
    }
    const DyxScalar divisor{double(n)};
    divideByScalar(cepstrum.begin(), cepstrum.end(), cepstrum.data(), divisor);

    cepstrumToMinimumPhase(designer, cepstrum, out);
}

void cepstrumToMinimumPhase(const DyxFirDesigner& designer, const DyxVector& c, DyxVector& out)
{
    const size_t n = c.size();
    const size_t bins = n / 2 + 1;
    QV::GP::CriticalSection& lock = *designer.plannerLock;

    // Fold the anti-causal half onto the causal one.
    DyxVector fold(n, 0.0);
    // Indices 0 and n / 2 are their own mirror images and keep weight 1; the entries between them
    // count double to stand in for the dropped half. For n = 8 the weights are 1, 2, 2, 2, 1, 0,
    // 0, 0. This keeps the log magnitude and adds the phase of a minimum-phase filter.
    fold[0] = 1.0;
    for (size_t i = 1; i < n / 2; ++i)
        fold[i] = 2.0;
    fold[n / 2] = 1.0;
    const DyxVector folded = c.multiply(fold);

    dyxfft::Buffer<double> signal(n);
    dyxfft::Buffer<fftw_complex> spectrum(bins);
    {
        const dyxfft::Plan plan(lock, [&] {
            return dyxfft::library().plan_dft_r2c_1d(int(n), signal.get(), spectrum.get(), dyxfft::kPlannerFlags);
        });
        std::memcpy(signal.get(), folded.data(), sizeof(double) * n);
        plan.run();
    }
    for (size_t k = 0; k < bins; ++k) {
        // The complex exponential undoes the logarithm: the real part is the log magnitude and the
        // imaginary part the phase, so 0 + 0i becomes 1.
        const double magnitude = std::exp(spectrum[k][0]);
        const double angle = spectrum[k][1];
        spectrum[k][0] = magnitude * std::cos(angle);
        spectrum[k][1] = magnitude * std::sin(angle);
    }
    out.resize(n);
    {
        // The complex-to-real transform overwrites its input; the plan is
        // made on a scratch copy and run on the real one.
        dyxfft::Buffer<fftw_complex> scratch(bins);
        dyxfft::Buffer<double> result(n);
        const dyxfft::Plan plan(lock, [&] {
            return dyxfft::library().plan_dft_c2r_1d(int(n), scratch.get(), result.get(), dyxfft::kPlannerFlags);
        });
        std::memcpy(scratch.get(), spectrum.get(), sizeof(fftw_complex) * bins);
        plan.run();
        std::memcpy(out.data(), result.get(), sizeof(double) * n);
    }
    const DyxScalar divisor{double(n)};
    divideByScalar(out.begin(), out.end(), out.data(), divisor);
}
