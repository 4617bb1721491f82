// The engine's event dispatch per 1,024-frame sub-block: n per-instrument
// MIDI events and n note records at scattered keys (queued out of time
// order, half of them due in the sub-block), ordered and dispatched into
// callees that do nothing; and the MIDI input of n messages (a third of them
// controllers) with the MIDI input queue emptied after each block, as the
// routing would.

#include "bench_engine.h"

#include "engine/midi/engine_event_dispatch.h"
#include "engine/midi/engine_events.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <benchmark/benchmark.h>

namespace {

class QuietTargets final : public BEngineEventTargets {
public:
    void applyInstrumentMidiEvent(BEngine&, BEngineEvent& e) noexcept override { sum += e.data1; }
    void releaseNote(BEngine&, BEngineEvent&) noexcept override {}
    void resumeScriptWait(BEngine&, BEngineEvent&) noexcept override {}
    void updateHeldNotesDisplay(BEngine&) noexcept override {}
    int64_t sum = 0;
};

BEngine& engineWithInstrument(QuietTargets& targets)
{
    BEngine& engine = bench::sharedEngine(1);
    if (!engine.rack().program(0))
        engine.rack().createInstrument(0);
    engine.engineEvents.targets = &targets;
    return engine;
}

// A scattered key inside two sub-blocks of 1,024 frames.
int32_t key(int32_t i) { return int32_t((uint32_t(i) * 2654435761u) % (2048u * 1024u)); }

void BM_DispatchEngineEvents(benchmark::State& state)
{
    QuietTargets targets;
    BEngine& engine = engineWithInstrument(targets);
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) {
            if (BEngineEvent* e = NewEventNode(engine, engine.engineEvents.midiEvents)) {
                e->address = 0;
                e->kind = 0xB0;
                e->data1 = i & 127;
                e->timeKey = key(i);
            }
            if (BNoteRecord* note = NewNoteRecord(engine)) {
                note->address = 0;
                note->key = 36 + (i & 63);
                note->velocity = 100;
                note->startPosition = key(i + n);
            }
        }
        // Two sub-blocks: everything queued is dispatched.
        DispatchEngineEvents(engine, 1024);
        DispatchEngineEvents(engine, 1024);
    }
    benchmark::DoNotOptimize(targets.sum);
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_DispatchEngineEvents)->Arg(16)->Arg(256)->Arg(2048);

void BM_QueueMidiInputEvent(benchmark::State& state)
{
    QuietTargets targets;
    BEngine& engine = engineWithInstrument(targets);
    BEngineEventQueue& input = engine.engineEvents.midiInput;
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t status = i % 3 == 0 ? 0xB0 : (i & 1 ? 0x90 : 0x80);
            QueueMidiInputEvent(engine, status | (i & 15), 36 + (i & 63), 100, i & 3, i * 4);
        }
        while (BEngineEvent* e = input.inUseHead())
            input.unlinkInUse(e);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QueueMidiInputEvent)->Arg(16)->Arg(256);

} // namespace
