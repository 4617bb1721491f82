// A note's release on the audio thread: 64 omni slots each hold a started
// note on one key, every slot's key held in all eight script slots; one
// note-off then releases them, and the 64 release nodes are dispatched as
// the event dispatch does (releaseNote of the engine's routing). Setting up
// the notes and the note-off is outside the timing.

#include "bench_engine.h"

#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <benchmark/benchmark.h>

namespace {

void BM_DispatchNoteReleaseInSixtyFourSlots(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    BBank& rack = engine.rack();
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        if (!rack.program(s * 128))
            rack.createInstrument(s * 128);
        rack.midiChannel[s] = 0;
    }
    engine.engineEvents.targets = &engine.midiRoutingState().routing;
    const int32_t extras[4] = {};
    for (auto _ : state) {
        state.PauseTiming();
        BEngineEvent on;
        on.kind = 0x90;
        on.data1 = 60;
        on.data2 = 100;
        engine.routeNoteOn(on, 60, 100, 0, extras);
        for (BNoteRecord* n = engine.eventPools.b.inUseHead(); n; n = n->tail.next) {
            n->started = 1;
            if (BProgram* p = rack.program(n->address))
                for (uint32_t(&slot)[4] : p->scriptHeldKeys)
                    slot[1] |= 1u << (60 - 32);
        }
        BEngineEvent off = on;
        off.kind = 0x80;
        engine.routeNoteOff(off, 60, 0, 0);
        state.ResumeTiming();
        for (BEngineEvent* e = engine.engineEvents.releases.inUseHead(); e; e = e->tail.next)
            engine.engineEvents.targets->releaseNote(engine, *e);
        state.PauseTiming();
        while (BEngineEvent* e = engine.engineEvents.releases.inUseHead())
            engine.engineEvents.releases.unlinkInUse(e);
        while (BNoteRecord* n = engine.eventPools.b.inUseHead())
            engine.eventPools.b.unlinkInUse(n);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * BBank::kSlotCount);
}
BENCHMARK(BM_DispatchNoteReleaseInSixtyFourSlots);

} // namespace
