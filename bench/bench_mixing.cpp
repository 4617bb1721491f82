// The shared buffer routines on a 512-frame block: mapping a stereo voice
// onto six channels and the ramped scaled add, each on the vector path and
// on the portable one. Items per second count frames.

#include "bench_buffers.h"
#include "engine/render/buffer_mixing.h"

#include <benchmark/benchmark.h>


namespace {

constexpr int32_t kFrames = 512;

using benchbuffers::AlignedBlock;

void mapStereoToSix(benchmark::State& state)
{
    setVectorPathsEnabled(state.range(0) != 0);
    AlignedBlock src[2], dst[6];
    const float* s[] = {src[0].data, src[1].data};
    float* d[] = {dst[0].data, dst[1].data, dst[2].data, dst[3].data, dst[4].data, dst[5].data};
    for (auto _ : state) {
        mapChannels(d, 6, s, 2, kFrames, 0.7f, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(state.range(0) ? "vector" : "portable");
}
BENCHMARK(mapStereoToSix)->Arg(1)->Arg(0);

void addScaledRamp(benchmark::State& state)
{
    setVectorPathsEnabled(state.range(0) != 0);
    AlignedBlock src, dst;
    for (auto _ : state) {
        addScaledBuffer(dst.data, src.data, 0.5f, 1e-4f, kFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(state.range(0) ? "vector" : "portable");
}
BENCHMARK(addScaledRamp)->Arg(1)->Arg(0);

} // namespace
