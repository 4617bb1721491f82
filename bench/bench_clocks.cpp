// The master clocks' block: the MIDI clock's advance in its three modes (a
// clock stream fed to the slave), the network clock on a disabled Link
// timeline; and the after-load modulation clean-up of a full group (16
// internal and 32 external modulators of 16 targets each).

#include "bench/bench_engine.h"

#include "engine/edit/modulation_cleanup.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "host/link_timeline.h"
#include "host/master_clock_link.h"
#include "host/master_clock_midi.h"

#include "varave/abcore/event_queue.h"
#include "varave/gp/block_allocator.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using QV::AB::EventList;
using QV::AB::EventNode;

constexpr uint32_t kFrames = 256; // at 44.1 kHz: 5.8 ms a block

void BM_MidiClockBlock(benchmark::State& state)
{
    const int mode = int(state.range(0));
    // One pool serves all three lists. It is declared before them and so destroyed after them,
    // which keeps it alive while they still hold nodes.
    QV::GP::Atomic::RegularAllocator pool(sizeof(EventNode), 1024, 0, 0);
    EventList input(pool), output(pool), engine(pool);
    QV::AB::MasterClockMidi clock(nullptr, 120.0f);
    clock.setSyncMode(mode);
    clock.play();
    // The first block after play() runs before the timing, which keeps any work done just once at
    // the start out of the figure.
    clock.processBlock(input, output, engine, 0x8, kFrames, 0);
    uint64_t now = 1'000'000;
    for (auto _ : state) {
        if (mode == 1) {
            // About one clock in four blocks at 120 bpm.
            EventNode* node = input.tryAddMidiEvent(100, 0xF8);
            // Stamps advance by 1,000,000 / (120 / 60 × 24) = 20,833 a clock: in microseconds, the
            // spacing of MIDI's 24 clocks per quarter note at the 120 bpm the clock was made with.
            node->event.timestamp = now;
            now += 20833;
        }
        clock.processBlock(input, output, engine, 0x8, kFrames, 0);
        // Emptied after each block, or events would pile up with the iteration count and use up
        // the shared pool.
        input.clear();
        output.clear();
        engine.clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("blocks");
}
BENCHMARK(BM_MidiClockBlock)->Arg(0)->Arg(1)->Arg(2);

void BM_LinkClockBlock(benchmark::State& state)
{
    QV::GP::Atomic::RegularAllocator pool(sizeof(EventNode), 1024, 0, 0);
    EventList input(pool), output(pool), engine(pool);
    // The clock takes ownership of the timeline; both start at 120 bpm.
    QV::AB::MasterClockLink clock(nullptr, 120.0f, std::make_unique<QV::AB::LinkTimeline>(120.0));
    clock.setSyncMode(2);
    clock.play();
    for (auto _ : state) {
        clock.processBlock(input, output, engine, 0, kFrames, 0);
        output.clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("blocks");
}
BENCHMARK(BM_LinkClockBlock);

void BM_PruneFullGroup(benchmark::State& state)
{
    // The engine is shared and outlives this function, so the instrument made here has to be
    // removed at the end.
    BEngine& engine = bench::sharedEngine(1);
    constexpr int32_t address = 30 * 128;
    BProgram* program = engine.rack().createInstrument(address);
    const int32_t g = program->addGroup(-1, nullptr, true);
    // This reference is used while the slots are filled and relies on no group being added or
    // removed meanwhile.
    BGroup& group = *program->group(g);
    auto fill = [](BParModBase& block) {
        block.targetCount = BParModBase::kMaxTargets;
        // Destinations alternate 2, 3, 2, 3. As none is removed, every iteration meets the same
        // full group and the loop needs no refill.
        for (int t = 0; t < BParModBase::kMaxTargets; ++t)
            block.targets[t].destination = 2 + t % 2; // volume and pan: nothing to remove
    };
    for (int32_t s = 0; s < BGroup::kInternalModulators; ++s) {
        BParInternalMod* m = group.internalModulators.resetSlot(s);
        m->type = BParInternalMod::kLFO;
        fill(*m);
    }
    for (int32_t s = 0; s < BGroup::kExternalModulators; ++s) {
        BParExternalMod* m = group.externalModulators.resetSlot(s);
        m->sourceType = BParExternalMod::kExternalSource;
        m->source = BParExternalMod::kMidiController;
        fill(*m);
    }
    // The group is named by address and index, so finding it is timed along with the walk over its
    // 48 modulators and 768 targets.
    for (auto _ : state)
        pruneGroupModulation(engine, address, g);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("groups");
    // Leaves the address free for the next call, as the benchmark library may run this function
    // several times. The group reference is invalid from here on.
    engine.rack().removeInstrument(address);
}
BENCHMARK(BM_PruneFullGroup);

} // namespace
