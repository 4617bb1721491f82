// The reference tone and the metronome click, both on, into output strip
// 0's two channels: frames per second of BEngine::renderToneAndMetronome.

#include "bench_engine.h"

#include "engine/model/bank.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ToneAndMetronome(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    engine.setSampleRate(48000.0f);
    BBank& rack = engine.rack();
    rack.outputs.applyEmptyMultiLayout();
    engine.referenceToneOn = 1;
    engine.referenceToneVolume = 0.25f;
    engine.metronomeOn = 1;
    engine.metronomeVolume = 0.25f;
    engine.transportPlaying = 1;
    engine.currentClockInfo.framesPerBeat = 24'000.0;
    const int32_t frames = int32_t(state.range(0));
    int64_t position = 0;
    for (auto _ : state) {
        // 10 ticks a frame at 120 bpm: a click every 24,000 frames.
        engine.currentClockInfo.start = QV::AB::BeatTickTime(0, position * 10);
        engine.currentClockInfo.end = QV::AB::BeatTickTime(0, (position + frames) * 10);
        engine.renderToneAndMetronome(true, frames);
        benchmark::DoNotOptimize(rack.processBuffer(0, 0).channel(0));
        position = (position + frames) % (24'000 * 64);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations() * frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToneAndMetronome)->Arg(64)->Arg(512);

} // namespace
