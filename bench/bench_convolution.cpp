// The convolution cores: stereo frames per second for impulse responses of
// 1 s and 5 s at 48 kHz, at latency 0 and 1,024, for each core, in blocks
// of 64 and 512 frames; and the preparation time of a 5 s stereo impulse.

#include "engine/effects/convolution/convolver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace QV::DSP;

namespace {

// Builds synthetic stereo impulses and inputs, loads one convolution core with them and times it.
// Prepared does the whole setup in its constructor, so the streaming benchmark builds it once
// before its timed loop, while the preparation benchmark builds a new one in every iteration.
// Seeds 1 to 4 keep the two impulse and two input channels different, yet the same on every run.
constexpr int32_t kRate = 48000;

std::vector<float> decayingNoise(int64_t frames, uint32_t seed)
{
    std::vector<float> s(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps, so the sequence is fully defined by the seed.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and map to -1 up to just under 1, then a straight
        // line fades them: 4194304 gives -0.5, which halfway through becomes -0.25.
        s[size_t(i)] = (float(seed >> 8) / 8388608.0f - 1.0f) * (1.0f - float(i) / float(frames));
    }
    return s;
}

// Core: 0 own (Convolver at 0, Convolver_with_Latency at 1,024), 1 FFTW.
struct Prepared {
    Prepared(int32_t core, int32_t latency, int64_t frames)
        : left(decayingNoise(frames, 1)), right(decayingNoise(frames, 2))
    {
        const float* ir[2] = {left.data(), right.data()};
        // Exactly one of the three pointers gets set here, and process() relies on that. The FFTW
        // core takes the latency as an argument, 0 included; the own cores are two classes.
        if (core == 1) {
            fftw = std::make_unique<Convolver_FFTW>();
            fftw->init();
            fftw->setImpulseResponse(ir, 2, frames, latency, nullptr);
            fftw->prepare(float(kRate), 0, 1);
            fftw->start(false);
        } else if (latency == 0) {
            direct = std::make_unique<Convolver>();
            direct->init();
            direct->setImpulseResponse(ir, 2, frames, nullptr);
            direct->prepare(float(kRate), 0, 1);
            direct->start(false);
        } else {
            delayed = std::make_unique<Convolver_with_Latency>();
            delayed->init();
            delayed->setImpulseResponse(ir, 2, frames, latency, nullptr);
            delayed->prepare(float(kRate), 0, 1);
            delayed->start(false);
        }
    }
    void process(const float* const* in, float* const* out, int32_t frames) noexcept
    {
        if (fftw)
            fftw->process(in, out, frames);
        else if (direct)
            direct->process(in, out, frames);
        else
            delayed->process(in, out, frames);
    }

    // Declared before the cores, so the impulse samples are destroyed after them.
    std::vector<float> left, right;
    std::unique_ptr<Convolver> direct;
    std::unique_ptr<Convolver_with_Latency> delayed;
    std::unique_ptr<Convolver_FFTW> fftw;
};

// Arguments: core (0 own, 1 FFTW), latency, impulse seconds, block frames.
void BM_ConvolutionStereo(benchmark::State& state)
{
    const auto core = int32_t(state.range(0));
    const auto latency = int32_t(state.range(1));
    // 5 s gives 240,000 frames.
    const int64_t frames = state.range(2) * kRate;
    const auto block = int32_t(state.range(3));
    Prepared p(core, latency, frames);
    std::vector<float> inL = decayingNoise(block, 3), inR = decayingNoise(block, 4);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Past the first cycles of the largest stages.
    for (int32_t i = 0; i < 64; ++i)
        p.process(in, out, block);
    for (auto _ : state) {
        p.process(in, out, block);
        benchmark::DoNotOptimize(outL.data());
    }
    // A left and right pair counts as one item, so rates compare directly between block sizes.
    state.SetItemsProcessed(state.iterations() * block);
    state.SetLabel(core == 0 ? (latency == 0 ? "Convolver" : "Convolver_with_Latency") : "Convolver_FFTW");
}
BENCHMARK(BM_ConvolutionStereo)
    ->ArgsProduct({{0, 1}, {0, 1024}, {1, 5}, {64, 512}})
    ->ArgNames({"fftw", "latency", "seconds", "block"});

// Arguments: core (0 own, 1 FFTW), latency.
void BM_ConvolutionPrepareFiveSecondsStereo(benchmark::State& state)
{
    for (auto _ : state) {
        // The timing covers the noise generation and the destruction of the core as well.
        Prepared p(int32_t(state.range(0)), int32_t(state.range(1)), 5 * kRate);
        benchmark::DoNotOptimize(&p);
    }
}
BENCHMARK(BM_ConvolutionPrepareFiveSecondsStereo)
    ->ArgsProduct({{0, 1}, {0, 1024}})
    ->ArgNames({"fftw", "latency"})
    ->Unit(benchmark::kMillisecond);

} // namespace
