// The rack's instrument life cycle and the engine lock's effect step:
// creating an empty instrument (a program block with its buses, per-thread
// buffers and records from the global object pool) and deleting it, the
// reset of an occupied address, and the whole-engine lock over a rack of 16
// instruments (every bus buffer cleared, every effect reset).

#include "engine/base/pool_mem.h"
#include "engine/base/preferences.h"
#include "engine/effects/effect_spatial.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Rack {
public:
    Rack()
    {
        MemoryFacts facts;
        facts.pageSize = 4096;
        facts.totalPhysicalBytes = std::uint64_t(8) << 30;
        createGlobalPools(facts);
        gPreferences.numCPUsInUse = 4;
        engine = std::make_unique<BEngine>();
    }
    ~Rack()
    {
        engine.reset();
        destroyGlobalPools();
    }

    std::unique_ptr<BEngine> engine;
};

Rack& rack()
{
    static Rack r;
    return r;
}

void BM_CreateAndDeleteInstrument(benchmark::State& state)
{
    BEngine& engine = *rack().engine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.rack().createInstrument(10 * 128 + 3));
        engine.rack().slot(10)->deleteAllPrograms();
    }
    state.counters["program bytes"] = double(sizeof(BProgram));
}
BENCHMARK(BM_CreateAndDeleteInstrument)->Unit(benchmark::kMicrosecond);

void BM_ResetOccupiedAddress(benchmark::State& state)
{
    BEngine& engine = *rack().engine;
    engine.rack().createInstrument(11 * 128);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.rack().createInstrument(11 * 128));
    engine.rack().slot(11)->deleteAllPrograms();
}
BENCHMARK(BM_ResetOccupiedAddress)->Unit(benchmark::kMicrosecond);

void BM_EngineLockOverSixteenInstruments(benchmark::State& state)
{
    BEngine& engine = *rack().engine;
    for (int32_t s = 0; s < 16; ++s) {
        BProgram* p = engine.rack().createInstrument(s * 128);
        for (BInsertBus& bus : p->buses) {
            bus.effects.primary[0].create<BEffectStereo>();
            bus.effects.primary[0].live = true;
        }
    }
    for (auto _ : state) {
        engine.lockEngine(false);
        engine.unlockEngine();
    }
    for (int32_t s = 0; s < 16; ++s)
        engine.rack().slot(s)->deleteAllPrograms();
}
BENCHMARK(BM_EngineLockOverSixteenInstruments)->Unit(benchmark::kMicrosecond);

} // namespace
