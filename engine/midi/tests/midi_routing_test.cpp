// Which instruments of the rack take a routed note, note-off or controller,
// with what channel, time and id; what applying a controller changes; the
// pending-controller pass; and that none of it allocates.
#include "routing_rig.h"

#include "engine/memory/pool_mem.h"
#include "engine/midi/engine_event_dispatch.h"
#include "engine/midi/midi_event_dispatch.h"
#include "engine/model/engine.h"
#include "engine/script/script_processor.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using routingtest::RoutingRig;

class MidiRoutingTest : public RoutingRig {};

// A slot's address is slot * 128 + program, and its channel setting is one above the event's
// channel index, with 0 for omni. The rack built here gives each slot a different reason to take
// an event or refuse it, and notes and controllers must agree on the answer.
TEST_F(MidiRoutingTest, ListenersByChannelMaskBankLockAndTarget)
{
    instrument(0, 0);                            // omni
    instrument(1, 3);                            // event channel index 2
    instrument(2, 4);                            // index 3
    instrument(3, 10).groupMidiChannels = 1u << 2; // a group on index 2
    bank(4, 0, {0, 5}, 5);
    bank(5, 0, {0}, 7);                          // current program missing
    instrument(6, 0);
    lockSlot(6, 1);

    struct Case {
        const char* what;
        int32_t channel, address;
        std::vector<int32_t> listeners;
    };
    // On index 2, slot 2 drops out because its channel 4 means index 3, while slot 3 comes in
    // through its group's bit although its own channel 10 means index 9. Address -1 means no
    // target. Address 768 is the locked slot 6, and 515 is program 3 of slot 4, which the bank
    // lacks.
    const Case cases[] = {
        {"channel index 2", 2, -1, {0, 128, 384, 517}},
        {"channel index 63: omni only", 63, -1, {0, 517}},
        {"target wins over the channel", 9, 256, {256}},
        {"target of a locked slot", 9, 768, {}},
        {"target without an instrument", 9, 4 * 128 + 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearQueues();
        noteOn(60, 100, c.channel, 0, c.address);
        EXPECT_EQ(noteAddresses(), c.listeners);
        clearQueues();
        BEngineEvent e = incoming(0xB0, 7, 100, c.channel, c.address);
        engine->routeControllerEvent(e, 0xB0, 7, 100, 0);
        EXPECT_EQ(controllerAddresses(), c.listeners);
    }
    // A targeted event takes its slot's channel - 1: -1 for a note-on on
    // omni, at least 0 for the other routings.
    for (int32_t address : {0, 256}) {
        // The incoming channel 40 is replaced by the slot's: slot 0 has 0, giving -1 for the note
        // and 0 for the pressure event, and slot 2 has 4, giving 3 for both.
        clearQueues();
        noteOn(60, 100, 40, 0, address);
        BEngineEvent e = incoming(0xD0, 5, 0, 40, address);
        engine->routeControllerEvent(e, 0xD0, 5, 0, 0);
        ASSERT_EQ(notes().size(), 1u);
        ASSERT_EQ(nodes(engine->engineEvents.midiEvents).size(), 1u);
        EXPECT_EQ(notes()[0]->channel, address == 0 ? -1 : 3);
        EXPECT_EQ(nodes(engine->engineEvents.midiEvents)[0]->channel, address == 0 ? 0 : 3);
    }
}

TEST_F(MidiRoutingTest, NoteOnFillsTheNoteCompensatesLatencyAndWrapsIds)
{
    BProgram& p = instrument(0, 0);
    p.buses[0].latency = 64;
    // The start is delayed by the difference between the engine's largest latency and the
    // instrument's own, so that slow and fast instruments sound together: (256 - 64) * 1024 =
    // 196608, with 1024 time units to one unit of latency.
    engine->largestInstrumentLatency = 256;
    engine->eventIdCounter = 0x7FFFFFFF;
    engine->rack().editorAddress.store(-1);
    noteOn(61, 90, 2, 0);
    ASSERT_EQ(notes().size(), 1u);
    const BNoteRecord& n = *notes()[0];
    EXPECT_EQ(n.startPosition, 192 * 1024);
    EXPECT_EQ(n.id, 1) << "the counter restarts at 1 past the largest int32";
    EXPECT_EQ(n.key, 61);
    EXPECT_EQ(n.playedKey, 61);
    EXPECT_EQ(n.velocity, 90);
    EXPECT_EQ(n.channel, 2);
    EXPECT_EQ(n.routed, 1);
    EXPECT_EQ(n.isNew, 1);
    EXPECT_EQ(engine->eventPools.noteScripts.read(n).extras[3], 4);
    EXPECT_EQ(p.noteCount, 1);
    EXPECT_EQ(keyboardVelocity(*engine, 1, 61), 90) << "events not from the user interface: second row";
    EXPECT_EQ(keyboardVelocity(*engine, 0, 61), 0);

    // A negative time clamps first; an instrument slower than the engine
    // clamps at 0.
    clearQueues();
    p.buses[0].latency = 300;
    noteOn(62, 90, 2, -5000);
    EXPECT_EQ(notes()[0]->startPosition, 0);

    // The last-two-note record fills up to its maximum only.
    EXPECT_EQ(p.midiRecords.lastKey, 62);
    EXPECT_EQ(p.midiRecords.previousKey, 61);
    // Emptying the queues did not reset this record, so keys 61 and 62 already fill its two places
    // and 63 is dropped instead of pushing 61 out.
    noteOn(63, 90, 2);
    EXPECT_EQ(p.midiRecords.lastKey, 62);
    EXPECT_EQ(p.midiRecords.count, 2);

    // A user-interface note fills the first row and, like every note, the
    // on-screen keyboard's; a key played again after its release is held
    // again. An instrument other than the displayed one fills none.
    BEngineEvent ui = incoming(0x90, 70, 33, 2);
    ui.fromUi = 1;
    const int32_t extras[4] = {};
    markKeyboardKeyReleased(*engine, 1, 70);
    engine->routeNoteOn(ui, 70, 33, 0, extras);
    EXPECT_EQ(keyboardVelocity(*engine, 0, 70), 33);
    EXPECT_EQ(keyboardVelocity(*engine, 1, 70), 33);
    EXPECT_FALSE(keyboardKeyReleased(*engine, 1, 70));
    engine->rack().editorAddress.store(5 * 128);
    noteOn(71, 44, 2);
    EXPECT_EQ(keyboardVelocity(*engine, 1, 71), 0);
}

// A note-off looks for a note with the same played key and channel and without a release, then
// links the two: the release points to the note and the note to its release. That second link is
// what keeps a later note-off from releasing the same note twice.
TEST_F(MidiRoutingTest, NoteOffMatchesThePlayedKeyOnceAndStopsWhenThePoolIsEmpty)
{
    instrument(0, 3);
    instrument(1, 4);
    engine->largestInstrumentLatency = 10;
    noteOn(60, 100, 2, 0);
    noteOn(60, 100, 3, 0); // slot 1: another channel
    ASSERT_EQ(notes().size(), 2u);
    BNoteRecord& played = *notes()[0];
    played.key = 65; // a script moved it

    // The match goes by playedKey, which is still 60, and not by key, now 65. Slot 1 also holds a
    // 60, but on channel index 3, so it gets no release.
    BEngineEvent off = incoming(0x80, 60, 30, 2);
    engine->routeNoteOff(off, 60, 30, 2048);
    std::vector<BEngineEvent*> releases = nodes(engine->engineEvents.releases);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0]->note, &played);
    EXPECT_EQ(played.release, releases[0]);
    EXPECT_EQ(releases[0]->data1, 60);
    EXPECT_EQ(releases[0]->data2, 30);
    EXPECT_EQ(releases[0]->timeKey, 2048 + 10 * 1024);
    EXPECT_TRUE(keyboardKeyReleased(*engine, 1, 60));

    engine->routeNoteOff(off, 60, 30, 0);
    EXPECT_EQ(nodes(engine->engineEvents.releases).size(), 1u) << "a note with a note-off is skipped";

    // A targeted note-off needs the address, and the source tag when it has
    // one.
    noteOn(61, 100, 2, 0);
    BNoteRecord& tagged = *notes().back();
    tagged.sourceTag = 9;
    // The event's channel is 0 while the note's is 2: with a target address the channel no longer
    // takes part in the match, so the tag alone decides here.
    BEngineEvent wrongTag = incoming(0x80, 61, 0, 0, 0);
    wrongTag.sourceTag = 8;
    engine->routeNoteOff(wrongTag, 61, 0, 0);
    EXPECT_EQ(tagged.release, nullptr);
    BEngineEvent rightTag = wrongTag;
    rightTag.sourceTag = 9;
    engine->routeNoteOff(rightTag, 61, 0, 0);
    EXPECT_NE(tagged.release, nullptr);

    // With the release pool empty nothing is queued, but the key shows
    // released.
    noteOn(62, 100, 2, 0);
    BNoteRecord& last = *notes().back();
    drain(engine->engineEvents.releases);
    // The second row is wiped so that a released mark on key 62 can come from this note-off alone.
    // The event passed in still carries key 60; the key argument decides which note and which key
    // of the keyboard are meant.
    std::fill(std::begin(engine->keyStateTables[1]), std::end(engine->keyStateTables[1]), 0u);
    engine->routeNoteOff(off, 62, 30, 0);
    EXPECT_EQ(last.release, nullptr);
    EXPECT_TRUE(keyboardKeyReleased(*engine, 1, 62));
}

// Records the controller callbacks and the voices' handling; a script in
// `ignoreIn` stops the event.
class RecordingHooks final : public BMidiRoutingHooks {
public:
    // Logs slot * 100 + type, so 203 is a callback of type 3 in slot 2. The entry is written
    // before the event is ignored, which keeps the script that stops it in the log.
    void runControllerCallback(BEngine&, BProgram&, int32_t slot, int32_t type, BEngineEvent& e) noexcept override
    {
        if (count < 16)
            ran[count++] = slot * 100 + type;
        if (slot == ignoreIn)
            e.ignored = 1;
    }
    void applyPolyAftertouch(BEngine&, int32_t, const BEngineEvent&) noexcept override { ++polyToVoices; }
    void applyControllerToVoices(BEngine&, int32_t, const BEngineEvent&) noexcept override { ++toVoices; }
    std::vector<int32_t> log() const { return {ran, ran + count}; }

    int32_t ran[16] = {};
    int32_t count = 0;
    int32_t ignoreIn = -1;
    int32_t toVoices = 0;
    int32_t polyToVoices = 0;
};

// Puts one omni instrument at address 0 and replaces the script and voice side of the routing by
// the recording hooks, so a test sees which scripts ran and whether the event got as far as the
// voices.
class ControllerTest : public RoutingRig {
protected:
    void SetUp() override
    {
        RoutingRig::SetUp();
        program = &instrument(0, 0);
        engine->midiRoutingState().hooks = &hooks;
    }
    void TearDown() override
    {
        engine->midiRoutingState().hooks = nullptr;
        for (ScriptProcessor*& p : program->scriptProcessors) {
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
        RoutingRig::TearDown();
    }
    void addScript(int32_t slot)
    {
        program->scriptProcessors[slot] =
            BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, engine.get());
        ASSERT_NE(program->scriptProcessors[slot], nullptr);
    }
    // Skips the routing and hands the engine an event already addressed to the instrument at 0. An
    // origin of -1 means that no script sent it, so the scripts run from slot 0 on.
    void apply(int32_t kind, int32_t data1, int32_t data2, int32_t channel = 3, int32_t origin = -1)
    {
        BEngineEvent e = incoming(kind, data1, data2, channel, 0);
        e.originSlot = origin;
        engine->applyControllerEvent(e);
    }

    BProgram* program = nullptr;
    RecordingHooks hooks;
};

TEST_F(ControllerTest, ApplyingUpdatesTablesRunsLaterScriptsAndStopsWhenIgnored)
{
    for (int32_t s : {0, 1, 2, 4})
        addScript(s);
    program->scriptSlots[4].bypass = 1;
    BMidiInputTables& t = engine->midiInputTables;
    const BMidiRoutingState& state = engine->midiRoutingState();

    // The two data bytes make a 14-bit value, low byte first, less 8192: 64 * 128 - 8192 = 0 here,
    // and 16383 - 8192 = 8191 for the largest.
    apply(0xE0, 0, 64);
    EXPECT_EQ(t.pitchBend[3], 0) << "the centre";
    EXPECT_EQ(t.pitchBendChanged[3], 1);
    apply(0xE0, 0x7F, 0x7F);
    EXPECT_EQ(t.pitchBend[3], 8191);
    apply(0xD0, 77, 0);
    EXPECT_EQ(t.pressure[3], 77);
    apply(0xA0, 64, 99);
    EXPECT_EQ(state.polyPressure[3][64], 99);
    apply(0xB0, 7, 100, 3, 0); // from script slot 0: slots 1 and 2 run
    EXPECT_EQ(t.controllers[3][7], 100);
    EXPECT_TRUE(t.changedControllers.test(3 * 128 + 7));
    EXPECT_TRUE(state.changedControllers.test(7));
    EXPECT_EQ(program->midiRecords.firstController, 7);
    EXPECT_EQ(program->midiRecords.firstControllerValue, 100);
    EXPECT_EQ(state.activity[0].load(), BMidiRoutingState::kActivityReceived);
    // Bend, pressure and controller events run callback type 3 and poly pressure type 4. The first
    // four events run in slots 0, 1 and 2, and the last, sent by slot 0, starts at slot 1. That
    // makes 14 entries, just inside the log's 16.
    EXPECT_EQ(hooks.log(), (std::vector<int32_t>{3, 103, 203, 3, 103, 203, 3, 103, 203, 4, 104, 204, 103, 203}));
    EXPECT_EQ(hooks.toVoices, 4);
    EXPECT_EQ(hooks.polyToVoices, 1);

    // Slot 1 ignores: slot 2 and the voices never see the event, and the
    // first controller stays the first.
    hooks.count = 0;
    hooks.ignoreIn = 1;
    apply(0xB0, 10, 5);
    EXPECT_EQ(hooks.log(), (std::vector<int32_t>{3, 103}));
    EXPECT_EQ(hooks.toVoices, 4);
    EXPECT_EQ(program->midiRecords.firstController, 7);
    hooks.count = 0;
    hooks.ignoreIn = -1;
    apply(BEngineEvent::kRpn, 0x81, 0x2000);
    apply(BEngineEvent::kNrpn, 0x81, 0x2000);
    EXPECT_EQ(hooks.log(), (std::vector<int32_t>{10, 110, 210, 11, 111, 211}));
}

TEST_F(ControllerTest, OutOfRangeValuesSkippedSlotsAndKeptActivity)
{
    BMidiInputTables& t = engine->midiInputTables;
    const BMidiInputTables before = t;
    // Without a bound, controller 200 on channel 3 would land at 3 * 128 + 200 = 584, which is
    // controller 72 of channel 4, so a bad number would change another channel unnoticed.
    apply(0xB0, 200, 5);       // controller beyond the table
    apply(0xA0, 300, 5);       // key beyond the table
    apply(0xB0, 7, 5, 64);     // channel beyond the tables
    apply(0xE0, 0, 0, -1);
    EXPECT_EQ(std::memcmp(t.controllers, before.controllers, sizeof t.controllers), 0);
    EXPECT_EQ(t.changedControllers, before.changedControllers);
    EXPECT_EQ(t.pitchBendChanged[0], 0);

    // A slot whose silence byte is set, or that is locked, takes nothing.
    engine->midiRoutingState().activity[0].store(BMidiRoutingState::kActivityNone);
    engine->rack().effectiveMute[0] = true;
    apply(0xB0, 7, 1);
    engine->rack().effectiveMute[0] = false;
    lockSlot(0, 1);
    apply(0xB0, 7, 2);
    lockSlot(0, 0);
    EXPECT_EQ(t.controllers[3][7], 0);
    EXPECT_EQ(engine->midiRoutingState().activity[0].load(), BMidiRoutingState::kActivityNone);
    // The kept state outlasts an event that does get through: the value 3 reaches the table, yet
    // the activity is not overwritten with the received state.
    engine->midiRoutingState().activity[0].store(BMidiRoutingState::kActivityKept);
    apply(0xB0, 7, 3);
    EXPECT_EQ(t.controllers[3][7], 3);
    EXPECT_EQ(engine->midiRoutingState().activity[0].load(), BMidiRoutingState::kActivityKept);
}

// Dispatching a controller queues it for the listeners and empties that controller's waiting list.
// A waiter that is its slot's current program just leaves, whether or not the channel matched; one
// that is not current gets a copy aimed at its address, queued after the listeners' events.
TEST_F(ControllerTest, WaitingInstrumentsLeaveTheListAndGetTheirTargetedCopy)
{
    bank(1, 0, {0, 5}, 0);
    instrument(2, 9);
    ASSERT_TRUE(addControllerWaiter(*engine, 7, 0));       // considered: leaves
    ASSERT_TRUE(addControllerWaiter(*engine, 7, 128 + 5)); // not current: targeted
    ASSERT_TRUE(addControllerWaiter(*engine, 7, 256));     // another channel: leaves
    ASSERT_TRUE(addControllerWaiter(*engine, 8, 0));
    BEngineEvent e = incoming(0xB0, 7, 66, 2);
    e.timeKey = 4096;
    ASSERT_TRUE(dispatchMidiEvent(*engine, e));
    EXPECT_EQ(controllerAddresses(), (std::vector<int32_t>{0, 128, 128 + 5}));
    const BEngineEvent& targeted = *nodes(engine->engineEvents.midiEvents)[2];
    EXPECT_EQ(targeted.channel, 0);
    EXPECT_EQ(targeted.timeKey, 0);
    EXPECT_EQ(controllerWaiterCount(*engine, 7), 0);
    EXPECT_EQ(controllerWaiterCount(*engine, 8), 1) << "another controller's list is left alone";

    // Poly pressure passes the key range with the full key.
    clearQueues();
    program->lowKey = 20;
    program->highKey = 40;
    // Key 164 is 36 when cut to seven bits and would then pass the range 20 to 40, so the
    // comparison has to be made before any masking.
    for (int32_t key : {19, 20, 40, 41, 36 + 128}) {
        BEngineEvent poly = incoming(0xA0, key, 1, 2);
        engine->routeControllerEvent(poly, 0xA0, key, 1, 0);
    }
    std::vector<int32_t> keys;
    for (const BEngineEvent* n : nodes(engine->engineEvents.midiEvents))
        if (n->address == 0)
            keys.push_back(n->data1);
    EXPECT_EQ(keys, (std::vector<int32_t>{20, 40}));
}

TEST_F(ControllerTest, PendingPassTurnsTheInputTablesIntoMidiInputInOrder)
{
    // The host's input: bend, pressure, an RPN whose first data entry the
    // input queues itself, a second data entry without a new selection, two
    // controllers.
    QueueMidiInputEvent(*engine, 0xE3, 0x34, 0x24, 0, 100);
    QueueMidiInputEvent(*engine, 0xD3, 77, 0, 0, 200);
    // Controllers 101 and 100 select parameter 1 * 128 + 2 = 130. The data entry of controller 6
    // that follows is queued at once, while the other input only sets values and marks in the
    // tables.
    QueueMidiInputEvent(*engine, 0xB3, 101, 1, 0, 300);
    QueueMidiInputEvent(*engine, 0xB3, 100, 2, 0, 301);
    QueueMidiInputEvent(*engine, 0xB3, 6, 64, 0, 302);
    ASSERT_EQ(nodes(engine->engineEvents.midiInput).size(), 1u) << "the selection's first data entry";
    clearQueues();
    // A further data entry for the same parameter only replaces the value and marks it, so the RPN
    // in the pass carries 65 at time 400 and the 64 is not sent again.
    QueueMidiInputEvent(*engine, 0xB3, 6, 65, 0, 400);
    ASSERT_EQ(nodes(engine->engineEvents.midiInput).size(), 0u);

    engine->emitPendingControllerEvents(-1, -1);
    struct Expected {
        int32_t kind, data1, data2, time;
    };
    // The order is by kind, not by arrival: bend, pressure, parameter, then controllers by
    // ascending number, which is why 100 from time 301 comes before 101 from time 300. The
    // parameter's value is 65 * 128 = 8320.
    const Expected expected[] = {
        {0xE0, 0x34, 0x24, 100}, {0xD0, 77, 0, 200}, {BEngineEvent::kRpn, 130, 65 << 7, 400},
        {0xB0, 6, 65, 400},      {0xB0, 100, 2, 301}, {0xB0, 101, 1, 300},
    };
    const std::vector<BEngineEvent*> queued = nodes(engine->engineEvents.midiInput);
    ASSERT_EQ(queued.size(), std::size(expected));
    for (size_t i = 0; i < queued.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queued[i]->kind, expected[i].kind);
        EXPECT_EQ(queued[i]->data1, expected[i].data1);
        EXPECT_EQ(queued[i]->data2, expected[i].data2);
        EXPECT_EQ(queued[i]->timeKey, expected[i].time);
        EXPECT_EQ(queued[i]->channel, 3);
        EXPECT_EQ(queued[i]->callerValues[0], -1);
        if (i > 0) {
            EXPECT_GT(queued[i]->serial, queued[i - 1]->serial);
        }
    }
    const BMidiInputTables& t = engine->midiInputTables;
    EXPECT_EQ(t.pitchBendChanged[3] + t.pressureChanged[3] + t.parameters[3].dataEntered, 0);
    EXPECT_TRUE(t.changedControllers.none());

    // With one node left, the bend goes and the pressure is skipped; both
    // marks clear.
    clearQueues();
    QueueMidiInputEvent(*engine, 0xE3, 0, 64, 0, 0);
    QueueMidiInputEvent(*engine, 0xD3, 5, 0, 0, 0);
    drain(engine->engineEvents.midiInput, 1);
    const int32_t before = engine->engineEvents.midiInput.inUseCount();
    engine->emitPendingControllerEvents(7, 8);
    EXPECT_EQ(engine->engineEvents.midiInput.inUseCount(), before + 1);
    EXPECT_EQ(engine->engineEvents.midiInput.inUseTail()->kind, 0xE0);
    EXPECT_EQ(engine->engineEvents.midiInput.inUseTail()->callerValues[1], 8);
    EXPECT_EQ(t.pitchBendChanged[3] + t.pressureChanged[3], 0);
}

TEST_F(ControllerTest, SixtyFourSlotsRouteWithoutAllocatingWhilePoolsRunDry)
{
    for (int32_t s = 1; s < 64; ++s)
        instrument(s, s % 3 == 0 ? 0 : s % 16 + 1);
    addScript(0);
    const int32_t extras[4] = {};
    ASSERT_TRUE(addControllerWaiter(*engine, 11, 3 * 128 + 1));
    int64_t allocations = 0;
    {
        zt::CountAllocations count;
        for (int32_t round = 0; round < 1000; ++round) {
            const int32_t channel = round % 16;
            BEngineEvent on = incoming(0x90, 40 + round % 40, 100, channel);
            engine->routeNoteOn(on, on.data1, 100, round, extras);
            // The key the same channel played 16 rounds before.
            BEngineEvent off = incoming(0x80, 40 + (round + 24) % 40, 0, channel);
            // In round 16 this is key 40 on channel 0, which round 0 played. In round 0 it is key
            // 64, with no such note yet, so the search that finds nothing is run too.
            engine->routeNoteOff(off, off.data1, 0, round);
            BEngineEvent cc = incoming(0xB0, 11, round % 128, channel);
            dispatchMidiEvent(*engine, cc);
            QueueMidiInputEvent(*engine, 0xE0 | channel, round % 128, 64, 0, round);
            QueueMidiInputEvent(*engine, 0xB0 | channel, 7, round % 128, 0, round);
            engine->emitPendingControllerEvents(-1, -1);
            // In one round of seven the queued events are applied in place and stay queued.
            // Nothing in the loop takes nodes off that queue, so it grows until the pool is empty
            // and later rounds run the path without a free node.
            for (BEngineEvent* e = engine->engineEvents.midiEvents.inUseHead(); e && round % 7 == 0;
                 e = e->tail.next)
                engine->applyControllerEvent(*e);
        }
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(engine->engineEvents.midiEvents.inUseCount(), engine->engineEvents.midiEvents.capacity())
        << "the controller pool ran dry";
    EXPECT_EQ(engine->engineEvents.releases.inUseCount(), engine->engineEvents.releases.capacity());
    EXPECT_EQ(engine->eventPools.b.inUseCount(), engine->eventPools.b.capacity());
}

} // namespace
