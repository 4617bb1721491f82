// MIDI routing into a rack of 64 omni slots: note-ons, note-offs and
// controllers (with the waiting-list pass) through dispatchMidiEvent, the
// queued events emptied after each batch as the event dispatch would; and
// the scheduled MIDI dispatch walking 1,000 pending MIDI input nodes that are
// not due yet (each walk ages every node).

#include "bench_engine.h"

#include "engine/midi/engine_events.h"
#include "engine/midi/midi_event_dispatch.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <benchmark/benchmark.h>

namespace {

BEngine& omniRack()
{
    BEngine& engine = bench::sharedEngine(1);
    BBank& rack = engine.rack();
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        if (!rack.program(s * 128))
            rack.createInstrument(s * 128);
        rack.midiChannel[s] = 0;
    }
    // Other benchmarks of the program may have put their own callees in.
    engine.engineEvents.midiRouting = &engine.midiRoutingState().routing;
    engine.engineEvents.targets = &engine.midiRoutingState().routing;
    engine.engineEvents.multiScriptMidi = nullptr;
    return engine;
}

void emptyQueues(BEngine& engine) noexcept
{
    while (BNoteRecord* n = engine.eventPools.b.inUseHead())
        engine.eventPools.b.unlinkInUse(n);
    for (BEngineEventQueue* q : {&engine.engineEvents.midiEvents, &engine.engineEvents.releases})
        while (BEngineEvent* e = q->inUseHead())
            q->unlinkInUse(e);
}

// Each event reaches all 64 slots; a batch of 96 events (32 of each kind)
// queues at most 2,048 notes, 2,048 note-offs and 2,048 controllers, within
// the pools.
void BM_RouteIntoSixtyFourOmniSlots(benchmark::State& state)
{
    BEngine& engine = omniRack();
    constexpr int32_t kPerKind = 32;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPerKind; ++i) {
            BEngineEvent on;
            on.kind = 0x90;
            on.data1 = 36 + i;
            on.data2 = 100;
            on.channel = i & 15;
            on.timeKey = i * 16;
            dispatchMidiEvent(engine, on);
            BEngineEvent cc = on;
            cc.kind = 0xB0;
            cc.data1 = 7;
            cc.data2 = i;
            dispatchMidiEvent(engine, cc);
            BEngineEvent off = on;
            off.kind = 0x80;
            off.data2 = 0;
            dispatchMidiEvent(engine, off);
        }
        emptyQueues(engine);
    }
    state.SetItemsProcessed(state.iterations() * 3 * kPerKind);
    state.counters["queued/event"] = double(BBank::kSlotCount);
}
BENCHMARK(BM_RouteIntoSixtyFourOmniSlots);

void BM_ScheduledDispatchOverPendingNodes(benchmark::State& state)
{
    BEngine& engine = omniRack();
    BEngineEventQueue& input = engine.engineEvents.midiInput;
    const int32_t n = int32_t(state.range(0));
    while (BEngineEvent* e = input.inUseHead())
        input.unlinkInUse(e);
    for (int32_t i = 0; i < n; ++i)
        if (BEngineEvent* e = engine.newScheduledMidiEvent())
            e->kind = 0x90;
    auto rearm = [&] {
        for (BEngineEvent* e = input.inUseHead(); e; e = e->tail.next)
            e->timeKey = 0x7FFF0000;
    };
    rearm();
    for (auto _ : state) {
        engine.dispatchScheduledMidiEvents(1024);
        if (input.inUseHead()->timeKey < 4 * 1024 * 1024) {
            state.PauseTiming();
            rearm();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    while (BEngineEvent* e = input.inUseHead())
        input.unlinkInUse(e);
}
BENCHMARK(BM_ScheduledDispatchOverPendingNodes)->Arg(1000);

} // namespace
