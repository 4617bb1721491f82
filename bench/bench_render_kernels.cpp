// The voice render's per-frame kernels on a 1,024-frame block, each on the
// vector path (range 1) and the portable one (range 0). Items per second
// count frames.

#include "bench_buffers.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_kernels.h"

#include <benchmark/benchmark.h>


namespace {

constexpr int32_t kFrames = 1024;

using benchbuffers::AlignedBlock;

void label(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(state.range(0) ? "vector" : "portable");
}

void gainRamp(benchmark::State& state)
{
    setVectorPathsEnabled(state.range(0) != 0);
    AlignedBlock b;
    // A ramp that ends where it starts keeps the block's values bounded.
    float step = 1e-7f;
    for (auto _ : state) {
        ApplyGainRamp(b.data, 0.9999f, &step, kFrames);
        step = -step;
        benchmark::ClobberMemory();
    }
    label(state);
}

void copyGainRamp(benchmark::State& state)
{
    setVectorPathsEnabled(state.range(0) != 0);
    AlignedBlock x, o;
    const float step = 1e-4f;
    for (auto _ : state) {
        CopyWithGainRamp(o.data, x.data, 0.5f, &step, kFrames);
        benchmark::ClobberMemory();
    }
    label(state);
}

void balance(benchmark::State& state)
{
    setVectorPathsEnabled(state.range(0) != 0);
    AlignedBlock b, m;
    for (auto _ : state) {
        ApplyBalanceGain(b.data, m.data, -0.2f, 0, kFrames);
        ApplyBalanceGain(b.data, m.data, 0.2f, 1, kFrames);
        benchmark::ClobberMemory();
    }
    label(state);
}

// Range 1: the constant branch (grouped); range 0: the smoothing branch.
void smoothedMix(benchmark::State& state)
{
    AlignedBlock x, o;
    const bool constant = state.range(0) != 0;
    float g = 0.5f;
    for (auto _ : state) {
        if (!constant)
            g = 0.1f;
        MixWithSmoothedGain(o.data, x.data, &g, 0.5f, nullptr, kFrames, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(constant ? "constant gain" : "smoothing");
}

void clearTails(benchmark::State& state)
{
    setVectorPathsEnabled(state.range(0) != 0);
    AlignedBlock a, b;
    float* channels[] = {a.data, b.data};
    for (auto _ : state) {
        ClearChannelTails(channels, 2, 3, kFrames);
        benchmark::ClobberMemory();
    }
    label(state);
}

} // namespace

BENCHMARK(gainRamp)->Arg(0)->Arg(1);
BENCHMARK(copyGainRamp)->Arg(0)->Arg(1);
BENCHMARK(balance)->Arg(0)->Arg(1);
BENCHMARK(smoothedMix)->Arg(0)->Arg(1);
BENCHMARK(clearTails)->Arg(0)->Arg(1);
