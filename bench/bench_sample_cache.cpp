// The sample frame read cache and the transient slicer over 60 s of a
// stereo 16-bit sample in memory: readFramesCached one frame a call,
// sequentially and alternating between two regions 100,000 frames apart
// (items per second are frames per second), and the slicer's envelope and
// onset scan.

#include "bench_engine.h"
#include "engine/edit/zone_slicing.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_frame_reader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t kFrames = 60 * 44100;

struct SixtySeconds {
    SixtySeconds()
    {
        bench::sharedPools();
        sample = BSamplePoolItem::create(BPath("/bench/sixty.wav"));
        zone = new BZone;
        zone->purgedShared = true;
        zone->attachSample(sample);
        sample->createAudio(2, 16, 44100.0, kFrames);
        auto* data = static_cast<int16_t*>(sample->audio.data());
        // A beat: a decaying burst every half second over a quiet tone.
        uint32_t noise = 1;
        for (int32_t i = 0; i < kFrames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i % 22050) / 44100.0;
            const double v = 0.05 * std::sin(i * 0.03) + 0.6 * std::exp(-t * 40.0) * (double(noise >> 16) / 32768.0 - 1.0);
            data[2 * i] = data[2 * i + 1] = int16_t(v * 32000.0);
        }
    }
    BSamplePoolItem* sample = nullptr;
    BZone* zone = nullptr;
};

SixtySeconds& fixture()
{
    static SixtySeconds* f = new SixtySeconds;
    return *f;
}

void BM_ReadFramesCachedSequential(benchmark::State& state)
{
    const BSample& sample = *fixture().sample;
    float left = 0.0f, right = 0.0f;
    float* out[] = {&left, &right};
    int32_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readFramesCached(sample, frame, frame + 1, 0, 2, out));
        frame = frame + 1 < kFrames ? frame + 1 : 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFramesCachedSequential);

void BM_ReadFramesCachedAlternating(benchmark::State& state)
{
    const BSample& sample = *fixture().sample;
    float left = 0.0f, right = 0.0f;
    float* out[] = {&left, &right};
    int32_t frame = 0;
    bool far = false;
    for (auto _ : state) {
        const int32_t at = far ? frame + 100000 : frame;
        benchmark::DoNotOptimize(readFramesCached(sample, at, at + 1, 0, 2, out));
        if (far)
            frame = frame + 1 < kFrames - 100000 ? frame + 1 : 0;
        far = !far;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFramesCachedAlternating);

void BM_TransientSlicer(benchmark::State& state)
{
    BZone& zone = *fixture().zone;
    for (auto _ : state) {
        invalidateSampleRmsEnvelope();
        benchmark::DoNotOptimize(zone.detectTransientSlices(0.5f, 50.0f));
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_TransientSlicer)->Unit(benchmark::kMillisecond);

} // namespace
