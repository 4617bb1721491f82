// The morph effect: samples per second for a block of 64 stereo voices of
// 512 frames each, at 44,100 Hz (the core rate: the adapter copies) and at
// 48,000 Hz (resampled both ways), with one and with two partner layers;
// and the planning of the FFT plans at engine start, from nothing (patient
// measuring) and from the wisdom text a first start stored.
#include "bench_engine.h"
#include "engine/effects/dyx_fft_workspace.h"
#include "engine/effects/effect_dyx.h"
#include "engine/render/render_context.h"

#include <benchmark/benchmark.h>
#include "varave/gp/critical_section.h"

#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kVoices = 64;
constexpr int32_t kFrames = 512;

DyxFftWorkspace* newWorkspace()
{
    void* memory = std::aligned_alloc(16, sizeof(DyxFftWorkspace));
    std::memset(memory, 0, sizeof(DyxFftWorkspace));
    return static_cast<DyxFftWorkspace*>(memory);
}

// Plans made once for the whole program (the engine's start).
DyxFftWorkspace& workspace()
{
    static DyxFftWorkspace* w = [] {
        DyxFftWorkspace* made = newWorkspace();
        DyxFftWorkspace::createPlans(*made, 1, std::string());
        return made;
    }();
    return *w;
}

struct MorphLayers {
    explicit MorphLayers(int32_t partners)
    {
        const float b[3][5] = {{0.0f, 0.2f, 0.4f, 0.6f, 0.8f}, {0.3f, 0.5f, 0.7f, 0.9f, 1.1f},
                               {0.1f, 0.3f, 0.5f, 0.55f, 0.6f}};
        std::vector<float> taps(512);
        for (int32_t l = 0; l <= partners; ++l) {
            for (size_t i = 0; i < taps.size(); ++i)
                taps[i] = std::exp(-0.01f * float(i)) * std::sin(0.3f * float(i * size_t(l + 1)));
            dyxResponseFromTaps(taps.data(), int32_t(taps.size()), responses[l][0]);
            responses[l][1] = responses[l][0];
            std::copy(b[l], b[l] + 5, nodes[l].info.breakpoints);
            nodes[l].info.level = 1.0f;
            nodes[l].responseCount = 2;
            nodes[l].sourceResponses = responses[l];
            nodes[l].targetResponses = responses[l];
            if (l > 0)
                nodes[l - 1].next = &nodes[l];
        }
    }
    DyxLayerNode nodes[3];
    DyxLayerResponse responses[3][2];
};

void BM_MorphVoices(benchmark::State& state)
{
    bench::sharedPools();
    const float rate = float(state.range(0));
    const int32_t partners = int32_t(state.range(1));
    auto layers = std::make_unique<MorphLayers>(partners);
    std::vector<std::unique_ptr<BEffectDYX<2>>> voices;
    std::vector<float> in(2 * kFrames), out(2 * kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        in[size_t(i)] = 0.8f * std::sin(0.031f * float(i));
        in[size_t(kFrames + i)] = 0.6f * std::sin(0.047f * float(i));
    }
    for (int32_t v = 0; v < kVoices; ++v) {
        auto fx = std::make_unique<BEffectDYX<2>>();
        fx->fftWorkspace = &workspace();
        fx->setDyxParameters(0.45f, 0.8f, 0, false);
        fx->setSampleRate(rate);
        fx->setChannelCount(2);
        fx->layers = &layers->nodes[0];
        fx->ownLayer = &layers->nodes[0];
        for (int32_t c = 0; c < 2; ++c) {
            fx->setInput(in.data() + c * kFrames, c);
            fx->setOutput(out.data() + c * kFrames, c);
        }
        fx->setFrameCount(kFrames);
        voices.push_back(std::move(fx));
    }
    std::vector<float> scratch(BRenderContext::kScratchChannels * BRenderContext::kScratchFrames);
    BRenderContext context;
    for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
        context.scratch[c] = scratch.data() + c * BRenderContext::kScratchFrames;
    for (auto _ : state) {
        for (auto& fx : voices)
            fx->process(context, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames * 2);
}
BENCHMARK(BM_MorphVoices)->ArgsProduct({{44100, 48000}, {1, 2}})->Unit(benchmark::kMillisecond);

// Planning at engine start for one auxiliary thread: with no stored
// knowledge (the planner measures patiently), and from the stored text.
void BM_MorphPlanning(benchmark::State& state)
{
    const bool fromText = state.range(0) != 0;
    DyxFftWorkspace* w = newWorkspace();
    std::string text;
    {
        QV::GP::ScopedCriticalSection guard(fftPlannerLock());
        char* known = fftwf_export_wisdom_to_string();
        text = known ? known : "";
        std::free(known);
    }
    for (auto _ : state) {
        {
            QV::GP::ScopedCriticalSection guard(fftPlannerLock());
            fftwf_forget_wisdom();
        }
        benchmark::DoNotOptimize(DyxFftWorkspace::createPlans(*w, 1, fromText ? text : std::string()));
        state.PauseTiming();
        DyxFftWorkspace::destroyPlans(*w);
        state.ResumeTiming();
    }
    std::free(w);
}
BENCHMARK(BM_MorphPlanning)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
