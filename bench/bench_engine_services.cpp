// The engine services on their hot paths: moving one block of a stereo
// delay ring into another (the audio thread's side-chain hand-over), the
// frequency scale of the filter graphs over a 512-point sweep, and adding a
// slice marker to a list of 256 (the editor's marker click).

#include "bench_engine.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/samples/slice_table.h"
#include "engine/services/engine_services.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MoveAudioInto(benchmark::State& state)
{
    bench::sharedPools();
    const auto frames = int32_t(state.range(0));
    BMultiChannelDelayBuffer target;
    BMultiChannelDelayBuffer source;
    target.setSize(4096, 2);
    source.setSize(4096, 2);
    for (auto _ : state) {
        source.framesWritten = frames;
        moveAudioInto(target, source, frames);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(state.iterations() * frames * 2);
}
BENCHMARK(BM_MoveAudioInto)->Arg(64)->Arg(1024);

void BM_FrequencyToNormalised(benchmark::State& state)
{
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t i = 0; i < 512; ++i)
            sum += frequencyToNormalised(20.0f + float(i) * 39.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_FrequencyToNormalised);

void BM_FindOrInsertMarker(benchmark::State& state)
{
    bench::sharedPools();
    BSliceList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.resizeList(256, 300'000);
        for (int32_t i = 0; i < 256; ++i)
            list.entries()[i] = BSliceEntry{i * 1000, float(i * 1000), 0};
        state.ResumeTiming();
        bool found = false;
        benchmark::DoNotOptimize(findOrInsertMarker(list, 128'500, found));
    }
}
BENCHMARK(BM_FindOrInsertMarker);

} // namespace
