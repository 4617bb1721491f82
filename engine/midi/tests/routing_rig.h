/*
 * Lets a test set up rack slots, send events straight into the engine's routing and look at what
 * came out. Instruments or banks are placed first, since routing works on what the rack holds at
 * that moment. The readers walk the engine's in-use lists and change nothing, so they can be
 * called repeatedly between events. drain uses up a queue to test the full case, and clearQueues
 * empties the lists so that one test can run several cases.
 */
#pragma once
// A rack for the routing tests: an engine of one processing thread whose
// slots the test fills with instruments, and readers of what the routing
// queued (note records, note-offs, controller events, MIDI input nodes).

#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace routingtest {

class RoutingRig : public enginetest::OneEngineTest {
protected:
    // A single instrument in `slot` on MIDI channel `channel` (0 omni).
    BProgram& instrument(int32_t slot, int32_t channel)
    {
        // Each slot spans 128 program addresses, and a single instrument takes the first: slot 2
        // is address 256.
        BProgram* p = engine->rack().createInstrument(slot * 128);
        EXPECT_NE(p, nullptr);
        engine->rack().midiChannel[slot] = channel;
        return *p;
    }
    // A bank in `slot` holding programs `numbers`, `current` selected.
    void bank(int32_t slot, int32_t channel, std::initializer_list<int32_t> numbers, int32_t current)
    {
        // Program n of a slot sits at slot * 128 + n, so program 5 of slot 1 is address 133.
        for (int32_t n : numbers)
            ASSERT_NE(engine->rack().createInstrument(slot * 128 + n), nullptr);
        BProgramContainer* s = engine->rack().slot(slot);
        s->setKind(BProgramContainer::kBank);
        // Stored as given, without a check that it is among `numbers`.
        s->curProgramChangeNum = int16_t(current);
        engine->rack().midiChannel[slot] = channel;
    }
    // Sets the count outright instead of adding to it, so 0 frees the slot whatever was stored
    // before.
    void lockSlot(int32_t slot, int32_t count) { engine->rack().slot(slot)->lock.count.store(count); }

    static BEngineEvent incoming(int32_t kind, int32_t data1, int32_t data2, int32_t channel, int32_t address = -1)
    {
        BEngineEvent e;
        e.kind = kind;
        e.data1 = data1;
        e.data2 = data2;
        e.channel = channel;
        e.address = address;
        return e;
    }
    void noteOn(int32_t key, int32_t velocity, int32_t channel, int32_t time = 0, int32_t address = -1)
    {
        BEngineEvent e = incoming(0x90, key, velocity, channel, address);
        // Four different values, so a test can tell from a record which extra ended up where.
        const int32_t extras[4] = {1, 2, 3, 4};
        engine->routeNoteOn(e, key, velocity, time, extras);
    }

    // Oldest first, as new records join at the tail. The pointers are good only while the records
    // stay in use, so read them before clearQueues.
    std::vector<BNoteRecord*> notes() const
    {
        std::vector<BNoteRecord*> out;
        for (BNoteRecord* n = engine->eventPools.b.inUseHead(); n; n = n->tail.next)
            out.push_back(n);
        return out;
    }
    static std::vector<BEngineEvent*> nodes(const BEngineEventQueue& queue)
    {
        std::vector<BEngineEvent*> out;
        for (BEngineEvent* n = queue.inUseHead(); n; n = n->tail.next)
            out.push_back(n);
        return out;
    }
    std::vector<int32_t> noteAddresses() const
    {
        std::vector<int32_t> out;
        for (const BNoteRecord* n : notes())
            out.push_back(n->address);
        return out;
    }
    std::vector<int32_t> controllerAddresses() const
    {
        std::vector<int32_t> out;
        for (const BEngineEvent* e : nodes(engine->engineEvents.midiEvents))
            out.push_back(e->address);
        return out;
    }
    // Takes every free node of `queue` but `leave`.
    static void drain(BEngineEventQueue& queue, int32_t leave = 0)
    {
        // Capacity minus nodes in use is the number still free; with `leave` 2 the loop stops at
        // two. The nodes taken stay in use until they are unlinked.
        while (queue.capacity() - queue.inUseCount() > leave)
            ASSERT_NE(queue.allocate(), nullptr);
    }
    void clearQueues()
    {
        // Notes go back through the engine, and before the queues are emptied, while the release
        // nodes they point to are still linked. The head is read afresh each time because every
        // return changes the list.
        while (BNoteRecord* n = engine->eventPools.b.inUseHead())
            engine->returnNoteRecord(*n);
        for (BEngineEventQueue* q : {&engine->engineEvents.midiEvents, &engine->engineEvents.releases,
                                     &engine->engineEvents.midiInput})
            while (BEngineEvent* e = q->inUseHead())
                q->unlinkInUse(e);
    }
};

} // namespace routingtest
