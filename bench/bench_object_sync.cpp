// The object synchronisation's hot paths: a one-parameter edit of a live
// bus effect (the block goes into the primary, the position into the pending
// list: no job, no wait), the audio thread's per-block hand-over of eight
// pending positions, and a value edit of a live group modulator (only the
// voice re-binding request).

#include "bench_engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <benchmark/benchmark.h>

namespace {

BProgram& syncProgram()
{
    BEngine& engine = bench::sharedEngine(4);
    static BProgram* program = [&engine] {
        BProgram* p = engine.rack().createInstrument(20 * 128);
        p->setChannelCount(2);
        BInsertBus& bus = p->buses[0];
        for (int32_t i = 0; i < BInsertBus::kEffectPositions; ++i)
            bus.effectBlocks.resetSlot(i)->type = BParFX::kCompressor;
        bus.syncEffectObjects(false, false, true, -1, true);
        return p;
    }();
    return *program;
}

void BM_BusEffectOneParameterEdit(benchmark::State& state)
{
    BInsertBus& bus = syncProgram().buses[0];
    BParFX& block = *bus.effectBlocks.slot(3);
    float level = 0.0f;
    for (auto _ : state) {
        level = level > 0.9f ? 0.0f : level + 0.01f;
        block.outLevel = level;
        bus.syncEffectObjects(false, false, true, 3, false);
    }
    bus.handOverPendingParameters();
}
BENCHMARK(BM_BusEffectOneParameterEdit)->Unit(benchmark::kMicrosecond);

void BM_HandOverEightPendingPositions(benchmark::State& state)
{
    BInsertBus& bus = syncProgram().buses[0];
    for (auto _ : state) {
        for (int32_t i = 0; i < BInsertBus::kEffectPositions; ++i)
            bus.pending[i] = int8_t(i);
        bus.handOverPendingParameters();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HandOverEightPendingPositions);

void BM_GroupModulatorValueEdit(benchmark::State& state)
{
    BProgram& program = syncProgram();
    static BGroup* group = [&program] {
        const int32_t index = program.addGroup(-1, nullptr, true);
        BGroup* g = program.group(index);
        BParInternalMod* lfo = g->internalModulators.resetSlot(0);
        lfo->type = BParInternalMod::kLFO;
        lfo->targetCount = 2;
        lfo->targets[0].destination = 2;
        lfo->targets[1].destination = 3;
        g->syncModulatorObjects(true, true, false, true);
        return g;
    }();
    BParInternalMod& lfo = *group->internalModulators.slot(0);
    for (auto _ : state) {
        lfo.lfo.frequency = lfo.lfo.frequency > 10.0f ? 0.5f : lfo.lfo.frequency + 0.1f;
        group->syncModulatorObjects(true, true, false, false);
    }
    program.engine()->voiceRebindRequest.store(false);
}
BENCHMARK(BM_GroupModulatorValueEdit)->Unit(benchmark::kMicrosecond);

} // namespace
