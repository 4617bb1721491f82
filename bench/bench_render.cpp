// Blocks per second of the engine's block render with 64 voices, 1,024-frame
// sub-blocks, on 1 and 4 render threads (the audio thread plus AuxProcess
// threads woken with command 1). Each block runs the event dispatch and
// RenderEngineBlock: the voices through RenderVoiceJob into output strip 0,
// the strips, the host copy and the master gain. Each voice reads a looped
// in-memory sample with the Lagrange reader (ratio 44,100 / 48,000).

#include "bench_engine.h"
#include "engine/midi/engine_event_dispatch.h"
#include "engine/model/bank.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/render/engine_block_render.h"
#include "engine/voices/voice_window_fill.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kFrames = 1024;
constexpr int32_t kVoices = 64;

void blockRender(benchmark::State& state)
{
    const int32_t threads = int32_t(state.range(0));
    bench::sharedPools();
    gPreferences.numCPUsInUse = threads;
    auto engine = std::make_unique<BEngine>();
    engine->setSampleRate(48000.0);
    engine->resizeVoicePool(kVoices);
    BBank& rack = engine->rack();
    rack.outputs.applyEmptyMultiLayout();
    rack.masterVolume = 0.8f;
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/nonexistent/bench-render.wav"));
    sample->createAudio(1, 16, 44100.0, 65536);
    // One loop over the whole sample, so the voices read on for ever.
    static BLoop loops[kLoopsPerZone];
    loops[0].loopStart = loops[0].workingStart = 0;
    loops[0].loopLength = loops[0].workingLength = 65536;
    loops[0].loopCount = 0;
    loops[0].mode = BLoop::kModeUntilEnd;
    BVoice* noVoices = nullptr;
    engine->blockBuffers.resize(kVoices, noVoices, nullptr);
    for (int32_t v = 0; v < kVoices; ++v) {
        BVoice* voice = engine->voicePool.allocate();
        voice->reset();
        voice->sample = sample;
        voice->outputIndex = v % 2 ? 0 : 1;
        voice->stream.bind(engine.get(), voice);
        voice->lookAhead.bind(engine.get(), voice);
        voice->loops = loops;
        voice->selectLoop(0, false);
        voice->stream.position.frame = v * 512;
        claimVoiceWindows(*engine, *voice);
        ++engine->activeVoiceCount;
    }
    std::vector<std::vector<float>> host(BBank::kChannels, std::vector<float>(kFrames));
    std::array<float*, BBank::kChannels> outputs{};
    for (int32_t h = 0; h < BBank::kChannels; ++h)
        outputs[size_t(h)] = h < 4 ? host[size_t(h)].data() : nullptr;

    for (auto _ : state) {
        engine->framesRendered = 0;
        DispatchEngineEvents(*engine, kFrames);
        RenderEngineBlock(*engine, outputs.data(), kFrames, true);
        benchmark::ClobberMemory();
    }
    state.counters["blocks_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    engine->stop(false);
    engine.reset();
    BSamplePoolItem::destroy(sample);
}

} // namespace

BENCHMARK(blockRender)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
