// Groups, zones and samples: adding zones to an instrument's list (in place
// under the lock, and through the engine job that exchanges a rebuilt list),
// the load-state update of a shared sample over its zone list, and setting
// the points of a zone envelope.

#include "bench_engine.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

BEngine& zonesEngine() { return bench::sharedEngine(1); }

// Adds state.range(0) zones to one group, then resets the instrument.
void BM_AddZonesInPlace(benchmark::State& state)
{
    BProgram* p = zonesEngine().rack().createInstrument(0);
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        p->addGroup(-1, nullptr, false);
        for (int32_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(p->addZone(0, nullptr));
        state.PauseTiming();
        p->reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["zone bytes"] = double(sizeof(BZone));
    state.counters["group bytes"] = double(sizeof(BGroup));
}
BENCHMARK(BM_AddZonesInPlace)->Arg(256)->Unit(benchmark::kMicrosecond);

// One add to a list of state.range(0) zones through the list exchange (the
// job runs on the posting thread: no audio thread runs here).
void BM_AddZoneThroughJob(benchmark::State& state)
{
    BEngine& engine = zonesEngine();
    BProgram* p = engine.rack().createInstrument(1);
    p->addGroup(-1, nullptr, false);
    for (int64_t i = 0; i < state.range(0); ++i)
        p->addZone(0, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p->addZone(0, &engine.jobQueue()));
        state.PauseTiming();
        BZone* last = p->zones->back();
        p->zones->pop_back();
        --p->group(0)->zoneCount;
        BPoolMem::deleteObject(globalObjectPool(), last);
        state.ResumeTiming();
    }
    p->reset();
}
BENCHMARK(BM_AddZoneThroughJob)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);

// A sample shared by state.range(0) purged zones and one unpurged zone last
// in its list: the update walks the list and finds it needed and loaded.
void BM_UpdateLoadState(benchmark::State& state)
{
    zonesEngine();
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/tmp/bench.wav"));
    sample->createAudio(2, 16, 44100.0, 16);
    std::vector<BZone*> zones;
    for (int64_t i = 0; i <= state.range(0); ++i) {
        zones.push_back(BPoolMem::allocateArray<BZone>(globalObjectPool(), 1));
        zones.back()->purgedShared = i < state.range(0);
        zones.back()->attachSample(sample);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sample->updateLoadStateLocked());
    for (BZone* z : zones)
        BPoolMem::deleteObject(globalObjectPool(), z);
    BSamplePoolItem::destroy(sample);
}
BENCHMARK(BM_UpdateLoadState)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeSetPoints(benchmark::State& state)
{
    zonesEngine();
    std::vector<BZoneEnvPoint> points(size_t(state.range(0)));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {int32_t(i * 20), float(i % 7) / 7.0f, 0.0f};
    BZoneLevelEnv envelope;
    for (auto _ : state)
        benchmark::DoNotOptimize(envelope.setPoints(points.data(), int32_t(points.size())));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnvelopeSetPoints)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
