// The rack's instrument life cycle and the engine lock's effect step:
// creating an empty instrument (a program block with its buses, per-thread
// buffers and records from the global object pool) and deleting it, the
// reset of an occupied address, and the whole-engine lock over a rack of 16
// instruments (every bus buffer cleared, every effect reset).

#include "bench_engine.h"
#include "engine/effects/effect_spatial.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <benchmark/benchmark.h>


namespace {

BEngine& rackEngine() { return bench::sharedEngine(4); }

void BM_CreateAndDeleteInstrument(benchmark::State& state)
{
    BEngine& engine = rackEngine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.rack().createInstrument(10 * 128 + 3));
        engine.rack().slot(10)->deleteAllPrograms();
    }
    state.counters["program bytes"] = double(sizeof(BProgram));
}
BENCHMARK(BM_CreateAndDeleteInstrument)->Unit(benchmark::kMicrosecond);

void BM_ResetOccupiedAddress(benchmark::State& state)
{
    BEngine& engine = rackEngine();
    engine.rack().createInstrument(11 * 128);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.rack().createInstrument(11 * 128));
    engine.rack().slot(11)->deleteAllPrograms();
}
BENCHMARK(BM_ResetOccupiedAddress)->Unit(benchmark::kMicrosecond);

void BM_EngineLockOverSixteenInstruments(benchmark::State& state)
{
    BEngine& engine = rackEngine();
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
