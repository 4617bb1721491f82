/*
 * The constructor does all the Fourier work: one plan and one pair of buffers serve each frame in
 * turn, and every frame leaves a power vector of binCount values. gateFrames then compacts that
 * list in place, and meanMagnitude averages whatever is left. Gating therefore has to come before
 * averaging if quiet frames are to stay out of the mean.
 */
#include "engine/effects/morph/dyx_spectrogram.h"

#include "engine/effects/morph/dyx_fftw.h"
#include "engine/effects/morph/dyx_vector_kernels.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

DyxSpectrogram::DyxSpectrogram(const DyxVector& x, uint32_t window, uint32_t n, QV::GP::CriticalSection& plannerLock)
    : fftSize(n), binCount(n / 2 + 1)
{
    if (x.empty())
        return;
    if (window > n)
        throw std::length_error("spectrogram window longer than the transform");
    const uint32_t half = window - window / 2;
    const uint32_t hop = window - half;
    // A window below two samples would never move on.
    if (hop == 0)
        throw std::length_error("spectrogram window shorter than two samples");
    // Doubles keep a signal shorter than half from wrapping below zero. With window 5, half is 3
    // and hop 2, so 11 samples give (11 - 3) / 2 = 4 frames, the last covering samples 6 to 10.
    const double count = std::floor((double(x.size()) - double(half)) / double(hop));
    const uint32_t frameCount = count > 0.0 ? uint32_t(count) : 0;

    // Tapered-cosine weights scaled so that their mean square is 1.
    DyxVector weights(window, 1.0);
    DyxTaperState taper = analysisTaper(window);
    taperedCosineWindow(weights.begin(), weights.end(), weights.data(), taper);
    weights = weights.scale(std::sqrt(double(window)) / std::sqrt(sumOfSquares(weights, 0.0)));

    dyxfft::Buffer<double> input(n);
    dyxfft::Buffer<fftw_complex> output(binCount);
    const dyxfft::Plan plan(plannerLock, [&] {
        return dyxfft::library().plan_dft_r2c_1d(int(n), input.get(), output.get(), dyxfft::kPlannerFlags);
    });
    // Cleared after planning, since FFTW may overwrite the arrays while it plans. The loop writes
    // only the first window values, so the rest stays zero padding.
    std::memset(input.get(), 0, sizeof(double) * n);

    frames.reserve(frameCount);
    for (uint32_t i = 0; i < frameCount; ++i) {
        const double* start = x.data() + size_t(i) * hop;
        multiplyElements(start, start + window, weights.data(), input.get());
        plan.run();
        DyxVector& power = frames.emplace_back(binCount);
        for (uint32_t k = 0; k < binCount; ++k)
            power[k] = output[k][0] * output[k][0] + output[k][1] * output[k][1];
    }
}

void DyxSpectrogram::gateFrames(double ratio)
{
    std::vector<double> energies;
    energies.reserve(frames.size());
    double loudest = 0.0;
    for (const DyxVector& frame : frames) {
        double energy = 0.0;
        for (double v : frame)
            energy += v;
        energies.push_back(energy);
        if (energy > loudest)
            loudest = energy;
    }
    const double threshold = loudest * ratio;
    size_t kept = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Energies 8, 1 and 4 with ratio 0.25 give threshold 2, so frame 2 moves into slot 1. If
        // all frames are silent the threshold is 0 and all stay.
        if (!(energies[i] < threshold)) {
            if (kept != i)
                frames[kept] = std::move(frames[i]);
            ++kept;
        }
    }
    frames.resize(kept);
}

void DyxSpectrogram::meanMagnitude(DyxVector& out) const
{
    const double share = 1.0 / double(frames.size());
    for (uint32_t k = 0; k < binCount; ++k) {
        double sum = 0.0;
        for (const DyxVector& frame : frames)
            sum += frame[k];
        out.push_back(std::sqrt(sum * share));
    }
}
