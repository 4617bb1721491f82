// The engine's timed event dispatch: the order of the time line, due and
// ageing rules, locked slots, script waits, the MIDI input tables with their
// RPN/NRPN assembly, echoes to the MIDI output and the passes over events
// that dispatching queues.
#include "engine/midi/engine_event_dispatch.h"
#include "engine/midi/engine_events.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/script_processor.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Time keys count 1,024 units to the frame: key 3 * kUnits + 1 falls in frame 3, and its remainder
// of 1 serves to order it after 3 * kUnits within that frame.
constexpr int32_t kUnits = 1024;

struct Echo {
    int32_t status, data1, data2, offset;
    bool operator==(const Echo&) const = default;
};

// An engine whose MIDI output is recorded (fixed storage: the allocation
// test sees only the dispatch).
class EchoEngine final : public BEngine {
public:
    void sendMidiToHost(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset) noexcept override
    {
        // Messages past the 64th are dropped without a sign, so a test that compares exact output
        // must send fewer than that.
        if (count < 64)
            echoes[count++] = {status, data1, data2, frameOffset};
    }
    // Building the vector allocates, so call this outside a stretch whose allocations are being
    // counted.
    std::vector<Echo> sent() const { return {echoes, echoes + count}; }
    Echo echoes[64] = {};
    int32_t count = 0;
};

// Records what the dispatch hands its callees, as (tag, value) in call
// order. A MIDI event whose data 1 is `queueOn` queues `queued` more MIDI
// events, the first at `queueKey`, each later one 1 key further.
class RecordingTargets final : public BEngineEventTargets {
public:
    // The tag names the callee: 'm' for an instrument MIDI event, 'r' for a note release and 'w'
    // for a resumed script wait. The value is the event's data 1, which the tests use as an
    // identity.
    struct Call {
        char tag;
        int32_t value;
        bool operator==(const Call&) const = default;
    };
    void applyInstrumentMidiEvent(BEngine& engine, BEngineEvent& e) noexcept override
    {
        add('m', e.data1);
        // This runs in the middle of a dispatch, so the new nodes join the very queue being worked
        // through. With the default queueOn of -1, events with data 1 of 0 or more queue nothing.
        if (e.data1 == queueOn)
            for (int32_t i = 0; i < queued; ++i)
                if (BEngineEvent* n = NewEventNode(engine, engine.engineEvents.midiEvents)) {
                    n->address = e.address;
                    // The new data must differ from `queueOn`, or a queued event would queue
                    // further ones when its own turn comes.
                    n->data1 = queuedData + i;
                    n->timeKey = queueKey + i;
                }
    }
    void releaseNote(BEngine&, BEngineEvent& e) noexcept override { add('r', e.data1); }
    void resumeScriptWait(BEngine&, BEngineEvent& e) noexcept override
    {
        add('w', e.data1);
        // A ring of the last eight keys: the latest one is at (waitCount - 1) % 8. Because
        // waitCount is separate from `count`, clearing the call log does not restart the ring.
        waitKeys[waitCount++ % 8] = e.timeKey;
    }
    void updateHeldNotesDisplay(BEngine&) noexcept override { ++displayUpdates; }
    void add(char tag, int32_t value) noexcept
    {
        if (count < 64)
            calls[count++] = {tag, value};
    }
    std::vector<Call> log() const { return {calls, calls + count}; }

    Call calls[64] = {};
    int32_t count = 0;
    int32_t waitKeys[8] = {};
    int32_t waitCount = 0;
    int32_t displayUpdates = 0;
    int32_t queueOn = -1, queued = 1, queuedData = 0, queueKey = 0;
};

// Writes each callback as kind@address:slot, for example "14@0:2". The log pointer must be set
// before the first dispatch that reaches the processor. The strings allocate, so this class has no
// place in an allocation count.
class RecordingProcessor final : public ScriptProcessor {
public:
    using ScriptProcessor::ScriptProcessor;
    uint32_t executeCallback(int32_t kind, const BScriptEvent& event) noexcept override
    {
        log->push_back(std::to_string(kind) + "@" + std::to_string(event.address) + ":" + std::to_string(event.scriptSlot));
        return 0;
    }
    std::vector<std::string>* log = nullptr;
};

class EventDispatchTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        engine = std::make_unique<EchoEngine>();
        // The engine keeps a pointer to this fixture's member, so the recorder must outlive the
        // engine.
        engine->engineEvents.targets = &targets;
        // The beat wait figures depend on this rate: at 120 beats per minute one frame is 2 /
        // 48,000 of a beat.
        engine->sampleRate = 48000.0f;
        // Address 0 is the default address of the events and notes that the helpers below make.
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // The engine must go before the pools are torn down. It must also go here and not with the
        // members: `targets` is declared after `engine` and would be destroyed first.
        engine.reset();
        PoolsTest::TearDown();
    }

    // Puts a node straight into the instrument MIDI queue, past the input tables and the MIDI
    // input queue. The queue must still have a free node. Tests that care about the message type
    // set `kind` on the returned node.
    BEngineEvent* midi(int32_t key, int32_t data1, int32_t priority = 0, int32_t address = 0)
    {
        BEngineEvent* e = NewEventNode(*engine, engine->engineEvents.midiEvents);
        EXPECT_NE(e, nullptr);
        e->timeKey = key;
        e->data1 = data1;
        e->priority = priority;
        e->address = address;
        return e;
    }
    // The start position is the note's time key. With the echo byte set, starting the note sends a
    // note on to the recorded output, which is how the tests see that it was played.
    BNoteRecord* note(int32_t key, int32_t pitch)
    {
        BNoteRecord* n = NewNoteRecord(*engine);
        EXPECT_NE(n, nullptr);
        n->startPosition = key;
        n->key = pitch;
        n->velocity = 100;
        n->address = 0;
        n->echo = 1;
        return n;
    }
    // The sign of `beats` picks the sort of wait: -1.0 makes it due by its key alone, while 0 or
    // more is a length in beats that sub-blocks count down.
    BEngineEvent* wait(int32_t key, double beats, int32_t tag)
    {
        BEngineEvent* w = NewEventNode(*engine, engine->engineEvents.waits);
        EXPECT_NE(w, nullptr);
        w->timeKey = key;
        w->beats = beats;
        w->data1 = tag;
        return w;
    }
    // The transport advances `beats` over the sub-block.
    void transportAdvance(double beats)
    {
        engine->currentClockInfo.start = QV::AB::BeatTickTime();
        engine->currentClockInfo.end = QV::AB::BeatTickTime();
        engine->currentClockInfo.end.beats = int32_t(beats);
        // A beat has 240,000 ticks, and adding 0.5 rounds to the nearest: 0.0384 beats give 9,216
        // ticks. The start is zeroed above, so the end alone is the advance, and the ticks and the
        // real number describe the same position.
        engine->currentClockInfo.end.ticks = uint32_t((beats - int32_t(beats)) * 240000.0 + 0.5);
        engine->currentClockInfo.end.beatsReal = beats;
    }

    std::unique_ptr<EchoEngine> engine;
    RecordingTargets targets;
    BProgram* program = nullptr;
};

using Call = RecordingTargets::Call;

TEST_F(EventDispatchTest, EventsGoOutByKeyThenPriority)
{
    // Queued out of time order; at equal keys a lower priority goes first,
    // whichever was queued first, and equal priorities keep queue order.
    midi(700, 1);
    // Events 2 and 3 share frame 5 but differ by one unit, so the key decides between them before
    // priority or queue order is looked at.
    midi(5 * kUnits + 1, 2);
    midi(5 * kUnits, 3);
    midi(700, 4, 5);
    midi(700, 5, 2); // later, lower: before 4
    midi(700, 6, 9); // later, higher: after 4
    midi(700, 7);    // equal to 1: after it
    DispatchEngineEvents(*engine, 256);
    EXPECT_EQ(targets.log(),
              (std::vector<Call>{{'m', 1}, {'m', 7}, {'m', 5}, {'m', 4}, {'m', 6}, {'m', 3}, {'m', 2}}));
    EXPECT_EQ(engine->engineEvents.midiEvents.inUseCount(), 0) << "dispatched nodes leave their queue";
    // The display is updated once for the whole call, not once for each of the seven events.
    EXPECT_EQ(targets.displayUpdates, 1);
}

TEST_F(EventDispatchTest, TwoNotesOnOneFrameGoOutInSequenceOrder)
{
    // Output offsets count from here: a key in frame 3 comes out at 100 + 3 = 103, whatever its
    // remainder.
    engine->framesRendered = 100;
    note(3 * kUnits + 1, 62);
    // Queued second but one unit earlier, so pitch 60 sounds before pitch 62 although both carry
    // frame offset 103.
    note(3 * kUnits, 60);
    BNoteRecord* held = note(3 * kUnits + 2, 64);
    engine->eventPools.noteScripts.write(*held).holdCount = 1;
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(engine->sent(), (std::vector<Echo>{{0x90, 60, 100, 103}, {0x90, 62, 100, 103}, {0x90, 64, 100, 103}}));
    // Notes without voices go back to the pool unless a script holds them;
    // a held one stays, started, with its key aged, and is not played again.
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 1);
    EXPECT_EQ(engine->eventPools.b.inUseHead(), held);
    EXPECT_EQ(held->started, 1);
    // The key was 3,074 and the sub-block spans 64 * 1,024 = 65,536 units; ageing stops at 0 and
    // does not go negative.
    EXPECT_EQ(held->startPosition, 0);
    // The held note now sits at key 0, which would be due again; its started byte keeps it from
    // sounding twice, so the output count stays at 3.
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(engine->count, 3);
}

TEST_F(EventDispatchTest, AKeyAtTheEndIsDueInTheNextSubBlockAtKeyZero)
{
    // A sub-block covers keys from 0 up to but not including its length. Frame 256 of a 256-frame
    // sub-block therefore belongs to the next one, where it is frame 0.
    BEngineEvent* atEnd = midi(256 * kUnits, 1);
    BEngineEvent* later = midi(300 * kUnits + 7, 2);
    DispatchEngineEvents(*engine, 256);
    EXPECT_EQ(targets.count, 0);
    EXPECT_EQ(atEnd->timeKey, 0);
    // Ageing subtracts whole frames, 300 - 256 = 44, and leaves the remainder of 7 alone, so the
    // order inside a frame survives from one sub-block to the next.
    EXPECT_EQ(later->timeKey, 44 * kUnits + 7);
    EXPECT_EQ(later->isNew, 0) << "a pass that looked at it cleared its new byte";
    DispatchEngineEvents(*engine, 32);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 1}}));
    // 44 - 32 = 12 frames remain, which makes the event due in the third call, again of 32 frames.
    EXPECT_EQ(later->timeKey, 12 * kUnits + 7);
    DispatchEngineEvents(*engine, 32);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 1}, {'m', 2}}));
}

TEST_F(EventDispatchTest, RequestsOfKinds13And14AreAlwaysDuePlacedByKey)
{
    std::vector<std::string> log;
    auto* own = BPoolMem::allocateArray<RecordingProcessor>(globalObjectPool(), 1, engine.get());
    ASSERT_NE(own, nullptr);
    own->log = &log;
    program->scriptProcessors[2] = own;
    for (int32_t kind : {13, 14}) {
        BEngineEvent* r = NewEventNode(*engine, *engine->engineEvents.scriptRequests(kind));
        ASSERT_NE(r, nullptr);
        r->address = 0;
        r->scriptSlot = 2;
        // Both keys lie past the 128 frames dispatched, yet both requests go out. The key still
        // sets their order: kind 14 at frame 4,000 comes before kind 13 at frame 5,000, although
        // it was queued later.
        r->timeKey = (kind == 13 ? 5000 : 4000) * kUnits; // far beyond the sub-block
    }
    midi(10, 1);
    DispatchEngineEvents(*engine, 128);
    EXPECT_EQ(log, (std::vector<std::string>{"14@0:2", "13@0:2"}));
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 1}}));
    EXPECT_EQ(engine->engineEvents.requests13.inUseCount() + engine->engineEvents.requests14.inUseCount(), 0);
}

TEST_F(EventDispatchTest, ScriptRequestsReachTheirSlots)
{
    std::vector<std::string> log;
    // Slot 0 is left active and slot 3 is bypassed below, so one instrument shows both outcomes.
    for (int32_t s : {0, 3}) {
        auto* p = BPoolMem::allocateArray<RecordingProcessor>(globalObjectPool(), 1, engine.get());
        ASSERT_NE(p, nullptr);
        p->log = &log;
        program->scriptProcessors[s] = p;
    }
    auto* multi = new RecordingProcessor(engine.get());
    multi->log = &log;
    // The rack's own script slot takes ownership here. Requests with a negative address are looked
    // up in these multi slots and not in an instrument.
    engine->rack().multiScripts[1].reset(multi);
    program->scriptSlots[3].bypass = true;

    struct Case {
        int32_t kind, address, slot;
        std::vector<std::string> expected;
    };
    // For kinds 7 and 8 the requested slot 5 is ignored at an instrument address, and the callback
    // reports the slot it runs in, 0. Kinds 12 and 13 reach the multi script at addresses below -1
    // too, which kind 14 does not.
    const Case cases[] = {
        {6, 0, 0, {"6@0:0"}},
        {6, 0, 3, {}}, // bypassed
        {6, -1, 1, {"6@-1:1"}},
        {12, 0, 0, {"12@0:0"}},
        {12, -5, 1, {"12@-5:1"}},
        {7, 0, 5, {"7@0:0"}}, // every unbypassed slot of the instrument
        {7, -1, 1, {"7@-1:1"}},
        {8, 0, 5, {"8@0:0"}},
        {8, -1, 1, {}}, // kind 8 has no multi slot
        {14, -2, 1, {}}, // kind 14 reaches the multi only at -1
        {13, -2, 1, {"13@-2:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.address << " " << c.slot);
        // The log is emptied and one request is dispatched per case, so what it holds afterwards
        // belongs to that case alone. An empty list means that the request was consumed without a
        // callback.
        log.clear();
        BEngineEvent* r = NewEventNode(*engine, *engine->engineEvents.scriptRequests(c.kind));
        ASSERT_NE(r, nullptr);
        r->address = c.address;
        r->scriptSlot = c.slot;
        DispatchEngineEvents(*engine, 64);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(EventDispatchTest, LockedSlotsKeepTheirEventsUnagedAndALockedEngineDispatchesNothing)
{
    // A slot spans 128 addresses, so address 128 is the first of slot 1, the slot locked below.
    ASSERT_NE(engine->rack().createInstrument(128), nullptr);
    // The lock drops what the slot had queued: this event comes during it.
    engine->lockInstrumentSlot(1);
    BEngineEvent* slot1 = midi(300 * kUnits, 1, 0, 128);
    midi(10, 2, 0, 0);
    // Address -1 belongs to no instrument slot, so locking slot 1 does not hold this event back.
    midi(20, 3, 0, -1);
    DispatchEngineEvents(*engine, 256);
    // Two sub-blocks make 512 frames, more than the 300 that the locked event has to wait. It
    // would have gone out by now had it aged.
    DispatchEngineEvents(*engine, 256);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 2}, {'m', 3}}));
    EXPECT_EQ(slot1->timeKey, 300 * kUnits) << "a locked slot's event does not age";
    engine->unlockInstrumentSlot(1);
    DispatchEngineEvents(*engine, 256);
    // Ageing resumes from the unchanged key: 300 - 256 = 44 frames.
    EXPECT_EQ(slot1->timeKey, 44 * kUnits);

    // Queued before the engine lock and still delivered after it: this lock suspends the dispatch
    // but does not empty the queue.
    midi(0, 4);
    engine->lockEngine(false);
    DispatchEngineEvents(*engine, 256);
    EXPECT_EQ(targets.count, 2);
    EXPECT_EQ(slot1->timeKey, 44 * kUnits);
    engine->unlockEngine();
    DispatchEngineEvents(*engine, 256);
    // Both fall in the first sub-block after the unlock, event 4 at frame 0 and event 1 at frame
    // 44.
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 2}, {'m', 3}, {'m', 4}, {'m', 1}}));
}

TEST_F(EventDispatchTest, EventsQueuedByADispatchAreRescannedInTheSameCall)
{
    // Dispatching 1 queues 10 at frame 50 (before the pending 2 at frame 60)
    // and 11 one key later; 3 is queued for beyond the sub-block.
    targets.queueOn = 1;
    targets.queued = 2;
    targets.queuedData = 10;
    targets.queueKey = 50 * kUnits;
    midi(10 * kUnits, 1);
    midi(60 * kUnits, 2);
    DispatchEngineEvents(*engine, 64);
    // Frames 50 and 51 fall before the pending event at 60. The new nodes are thus merged into the
    // time line in mid-call, not appended after what was already due.
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 1}, {'m', 10}, {'m', 11}, {'m', 2}}));

    targets.count = 0;
    // Now the new node lies outside the 64 frames, so it is seen by a later pass of the same call
    // but not dispatched.
    targets.queueKey = 100 * kUnits;
    targets.queued = 1;
    midi(0, 1);
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 1}}));
    ASSERT_EQ(engine->engineEvents.midiEvents.inUseCount(), 1);
    // One ageing gives 100 - 64 = 36 frames. A second one in the same call would pass zero and
    // make the event due at once in the next block.
    EXPECT_EQ(engine->engineEvents.midiEvents.inUseHead()->timeKey, 36 * kUnits)
        << "a new node not due in its first pass ages once";
}

TEST_F(EventDispatchTest, AKeptNodeStaysFinishedUntilItsKeepByteIsCleared)
{
    BEngineEvent* kept = midi(0, 1);
    // A kept node is dispatched like another but not returned to the pool. Its finished byte then
    // stops later calls from dispatching it again.
    kept->keep = 1;
    DispatchEngineEvents(*engine, 64);
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 1}}));
    EXPECT_EQ(kept->finished, 1);
    EXPECT_EQ(engine->engineEvents.midiEvents.inUseCount(), 1);
    kept->keep = 0;
    // This call takes the node off its queue without handing it to the targets, which is why the
    // count is still 1 below.
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(engine->engineEvents.midiEvents.inUseCount(), 0);
    EXPECT_EQ(targets.count, 1);
}

TEST_F(EventDispatchTest, ReleasesTakeTheReleasedNotesPriority)
{
    BNoteRecord* released = note(20 * kUnits, 60); // played next block
    // The release node has no priority of its own set here: the 7 is read from the script record
    // of the note it points to, and places r1 after the MIDI event of priority 5.
    engine->eventPools.noteScripts.write(*released).priority = 7;
    BEngineEvent* r1 = NewEventNode(*engine, engine->engineEvents.releases);
    BEngineEvent* r2 = NewEventNode(*engine, engine->engineEvents.releases);
    ASSERT_TRUE(r1 && r2);
    // The note must still be in its pool when the release is sorted, hence its start at frame 20,
    // past the 16 frames dispatched.
    r1->note = released;
    r1->data1 = 1;
    r2->data1 = 2; // no note: priority -1, so before r1 at the same key
    midi(0, 3, 5);
    BEngineEvent* w = wait(0, -1.0, 4); // a wait goes before priorities of 0 and more
    (void)w;
    DispatchEngineEvents(*engine, 16);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'r', 2}, {'w', 4}, {'m', 3}, {'r', 1}}));
}

TEST_F(EventDispatchTest, BeatWaitsCountTheTransportOrTheTempo)
{
    // 120 beats per minute at 48 kHz: f beats a frame, u = 1,024 f a
    // 1,024-frame sub-block.
    const double f = 120.0 / 60.0 / 48000.0;
    const double u = 1024.0 * f;
    // The rack stores the tempo in thousandths of a beat per minute, so this is 120.
    engine->rack().tempo = 120000;

    // The transport runs 2u (above 1.5u): the tempo advance counts instead,
    // so 1,636.5 frames of waiting leave 612.5.
    BEngineEvent* w = wait(0, 1636.5 * f, 1);
    transportAdvance(2.0 * u);
    DispatchEngineEvents(*engine, 1024);
    EXPECT_EQ(targets.count, 0);
    EXPECT_NEAR(w->beats, 612.5 * f, 1e-8); // the tempo reads back as a float
    // Now the transport's own advance (0.9u) counts and passes the rest: due
    // at frame 612, where the remaining beats run out.
    transportAdvance(0.9 * u);
    DispatchEngineEvents(*engine, 1024);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'w', 1}}));
    // The advance of 0.9u is worth 921.6 frames, enough to pass the 612.5 left. The due frame
    // itself is reckoned at the tempo's rate and cut to a whole frame; at the transport's rate it
    // would have been 612.5 / 0.9, about 680.
    EXPECT_EQ(targets.waitKeys[0], 612 * kUnits);

    // A wait started at frame 256 of this sub-block counts only the rest,
    // 768 frames, and its key is cleared.
    BEngineEvent* started = wait(256 * kUnits, 800.0 * f, 2);
    transportAdvance(u);
    DispatchEngineEvents(*engine, 1024);
    EXPECT_EQ(started->timeKey, 0);
    // 800 - (1,024 - 256) = 32 frames of beats remain. With the key now 0, the next sub-block
    // counts in full.
    EXPECT_NEAR(started->beats, 32.0 * f, 1e-8);

    // Without a positive tempo every beat wait ends at once, at key 0.
    for (int32_t tempo : {0, -5000}) {
        // Clearing the count restarts the log, so each tempo is checked against its own two waits.
        targets.count = 0;
        engine->rack().tempo = tempo;
        wait(300 * kUnits, 4.0, 3);
        DispatchEngineEvents(*engine, 1024);
        // In the first round tag 2 is the wait with 32 frames left over from above. Both end at
        // key 0 and tag 2 was queued first, so it leads.
        EXPECT_EQ(targets.log(), (std::vector<Call>{{'w', 2}, {'w', 3}})) << tempo;
        EXPECT_EQ(targets.waitKeys[(targets.waitCount - 1) % 8], 0);
        // Stands in for that leftover wait in the next round, so that both rounds expect the same
        // log.
        wait(0, 0.0, 2);
    }
}

TEST_F(EventDispatchTest, FrameWaitsAreDueByKey)
{
    wait(2000 * kUnits, -1.0, 1);
    DispatchEngineEvents(*engine, 1024);
    DispatchEngineEvents(*engine, 512);
    EXPECT_EQ(targets.count, 0);
    DispatchEngineEvents(*engine, 1024);
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'w', 1}}));
    // The key ages 2,000 - 1,024 = 976, then 976 - 512 = 464, which lies inside the third
    // sub-block. The transport and the tempo play no part.
    EXPECT_EQ(targets.waitKeys[0], 464 * kUnits);
}

// --- MIDI input --------------------------------------------------------------

TEST_F(EventDispatchTest, ControllersPitchBendAndPressureFillTheInputTables)
{
    const BMidiInputTables& t = engine->midiInputTables;
    // Ports hold 16 channels each, so port 1 and status channel 3 make table row 16 + 3 = 19. The
    // changed marks are one flat set, indexed by row * 128 + controller.
    QueueMidiInputEvent(*engine, 0xB3, 7, 99, 1, 5 * kUnits);
    EXPECT_EQ(t.controllers[19][7], 99);
    EXPECT_TRUE(t.changedControllers[19 * 128 + 7]);
    EXPECT_EQ(t.controllerKeys[19][7], 5 * kUnits);

    struct Bend {
        int32_t d1, d2, value;
    };
    // Data 2 holds the upper seven bits and 8,192 is the centre: 127 and 127 give 16,383 - 8,192 =
    // 8,191, and 1 and 64 give 8,193 - 8,192 = 1.
    for (const Bend& b : {Bend{0, 0, -8192}, Bend{0, 64, 0}, Bend{127, 127, 8191}, Bend{1, 64, 1}}) {
        QueueMidiInputEvent(*engine, 0xE2, b.d1, b.d2, 0, -40);
        EXPECT_EQ(t.pitchBend[2], b.value) << b.d1 << " " << b.d2;
    }
    EXPECT_EQ(t.pitchBendChanged[2], 1);
    EXPECT_EQ(t.pitchBendKeys[2], 0) << "a negative key becomes 0";

    QueueMidiInputEvent(*engine, 0xD0, 77, 0, 3, 9);
    // Channel pressure carries its value in data 1; the row is 3 * 16 + 0 = 48.
    EXPECT_EQ(t.pressure[48], 77);
    EXPECT_EQ(t.pressureChanged[48], 1);
    EXPECT_EQ(t.pressureKeys[48], 9);
    EXPECT_EQ(engine->engineEvents.midiInput.inUseCount(), 0) << "table messages queue no node";

    // A note joins the MIDI input queue; the host's port -1 counts as port 0.
    QueueMidiInputEvent(*engine, 0x91, 60, 100, -1, 3 * kUnits + 1, 4, 5);
    const BEngineEvent* n = engine->engineEvents.midiInput.inUseHead();
    ASSERT_NE(n, nullptr);
    // The channel is split off the status byte into its own field, so 0x91 is stored as kind 0x90
    // with channel 1.
    EXPECT_EQ(n->kind, 0x90);
    EXPECT_EQ(n->channel, 1);
    EXPECT_EQ(n->data1, 60);
    EXPECT_EQ(n->data2, 100);
    EXPECT_EQ(n->timeKey, 3 * kUnits + 1);
    EXPECT_EQ(n->callerValues[0], 4);
    EXPECT_EQ(n->callerValues[1], 5);
    EXPECT_EQ(n->serial, engine->eventIdCounter);
}

TEST_F(EventDispatchTest, Port4AndALockedEngineDropEverything)
{
    const BMidiInputTables& t = engine->midiInputTables;
    // Ports 0 to 3 fill the 64 channels of the tables, so port 4 has no row to write to.
    for (int32_t status : {0x90, 0xB0, 0xE0, 0xD0, 0xC0})
        QueueMidiInputEvent(*engine, status, 1, 127, 4, 0);
    engine->lockEngine(false);
    // The lock turns away table messages as well as notes, so nothing from this time shows up once
    // the engine is unlocked.
    for (int32_t status : {0x90, 0xB0, 0xE0, 0xD0})
        QueueMidiInputEvent(*engine, status, 1, 127, 0, 0);
    engine->unlockEngine();
    EXPECT_EQ(engine->engineEvents.midiInput.inUseCount(), 0);
    EXPECT_TRUE(t.changedControllers.none());
    for (int32_t ch = 0; ch < 64; ++ch) {
        EXPECT_EQ(t.pitchBendChanged[ch], 0);
        EXPECT_EQ(t.pressureChanged[ch], 0);
    }
}

TEST_F(EventDispatchTest, AFullPoolDropsANoteButControllerTablesAreStillWritten)
{
    int32_t queued = 0;
    // Takes nodes until the queue has none left, which also proves its capacity.
    while (NewEventNode(*engine, engine->engineEvents.midiInput))
        ++queued;
    EXPECT_EQ(queued, BEngineEventQueues::kMidiInput);
    QueueMidiInputEvent(*engine, 0x90, 60, 100, 0, 0);
    EXPECT_EQ(engine->engineEvents.midiInput.inUseCount(), queued);
    QueueMidiInputEvent(*engine, 0xB0, 1, 64, 0, 0);
    QueueMidiInputEvent(*engine, 0xE0, 0, 96, 0, 0);
    EXPECT_EQ(engine->midiInputTables.controllers[0][1], 64);
    // Data bytes 0 and 96 give 96 * 128 - 8,192 = 4,096. Table writes need no node, so the latest
    // controller and bend values survive a flood of notes.
    EXPECT_EQ(engine->midiInputTables.pitchBend[0], 4096);
}

TEST_F(EventDispatchTest, DataEntryAfterASelectionQueuesOneParameterEvent)
{
    BEngineEventQueue& input = engine->engineEvents.midiInput;
    QueueMidiInputEvent(*engine, 0xB5, 101, 1, 0, 0);
    // Controllers 101 and 100 give the upper and lower seven bits: 1 * 128 + 2 = 0x82. Selecting a
    // parameter queues nothing until data entry follows.
    QueueMidiInputEvent(*engine, 0xB5, 100, 2, 0, 1);
    EXPECT_EQ(input.inUseCount(), 0);
    QueueMidiInputEvent(*engine, 0xB5, 6, 3, 0, 2);
    ASSERT_EQ(input.inUseCount(), 1);
    const BEngineEvent* rpn = input.inUseHead();
    EXPECT_EQ(rpn->kind, BEngineEvent::kRpn);
    EXPECT_EQ(rpn->channel, 5);
    EXPECT_EQ(rpn->data1, 0x82);
    EXPECT_EQ(rpn->data2, 3 << 7);
    EXPECT_EQ(rpn->timeKey, 2);
    // A second data entry for the unchanged parameter queues none.
    QueueMidiInputEvent(*engine, 0xB5, 6, 4, 0, 3);
    QueueMidiInputEvent(*engine, 0xB5, 38, 4, 0, 4);
    EXPECT_EQ(input.inUseCount(), 1);
    // The later entries still reach the channel's state, with controller 6 as the upper and 38 as
    // the lower seven bits: 4 * 128 + 4 = 516.
    EXPECT_EQ(engine->midiInputTables.parameters[5].data, (4 << 7) | 4);
    EXPECT_EQ(engine->midiInputTables.parameters[5].dataKey, 4);

    // A new selection by the NRPN controllers queues an NRPN.
    QueueMidiInputEvent(*engine, 0xB5, 99, 0, 0, 5);
    QueueMidiInputEvent(*engine, 0xB5, 98, 9, 0, 6);
    QueueMidiInputEvent(*engine, 0xB5, 38, 1, 0, 7);
    ASSERT_EQ(input.inUseCount(), 2);
    const BEngineEvent* nrpn = input.inUseTail();
    EXPECT_EQ(nrpn->kind, BEngineEvent::kNrpn);
    EXPECT_EQ(nrpn->data1, 9);
    // Controller 38 replaces the lower seven bits alone, so the upper 4 entered for the RPN
    // carries over to the newly selected NRPN: 4 * 128 + 1 = 513.
    EXPECT_EQ(nrpn->data2, (4 << 7) | 1);
}

TEST_F(EventDispatchTest, Rpn3FFFDeselectsTheChannelsParameter)
{
    BMidiInputTables::ParameterState& s = engine->midiInputTables.parameters[17];
    s.parameter = 0x82;
    BEngineEvent* e = midi(0, 0x3FFF);
    e->kind = BEngineEvent::kRpn;
    e->channel = 17;
    BEngineEvent* other = midi(0, 0x3FFF);
    other->kind = BEngineEvent::kNrpn; // only an RPN deselects
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(s.parameter, -1);
    // One call is logged for two events: the RPN is used up by the deselection, while the NRPN
    // with the same number goes on to the instrument.
    EXPECT_EQ(targets.log(), (std::vector<Call>{{'m', 0x3FFF}}));
}

TEST_F(EventDispatchTest, EchoesGoToTheMidiOutputAtTheirFrames)
{
    engine->framesRendered = 1000;
    auto echoed = [this](int32_t kind, int32_t channel, int32_t d1, int32_t d2, int32_t frame) {
        BEngineEvent* e = midi(frame * kUnits, d1);
        e->kind = kind;
        e->channel = channel;
        e->data2 = d2;
        e->echo = 1;
    };
    // Echoing an RPN or NRPN takes four controller messages, one frame apart so that they keep
    // their order. 0x0081 splits into 1 and 1, 0x1FFF into 63 and 127, and channel 18 is sent as
    // its lower four bits, 2.
    echoed(BEngineEvent::kRpn, 18, 0x0081, 0x1FFF, 10);
    echoed(BEngineEvent::kNrpn, 0, 0x3F80, 5, 20);
    echoed(0xB0, 1, 7, 100, 30);
    echoed(0xE0, 2, 1, 64, 31);
    echoed(0xD0, 3, 50, 0, 32);
    echoed(0xC0, 3, 5, 0, 33); // program change: not echoed
    echoed(0xA0, 3, 5, 9, 34); // polyphonic pressure: not echoed
    BEngineEvent* quiet = midi(35 * kUnits, 1);
    quiet->kind = 0xB0; // echo byte clear
    BEngineEvent* release = NewEventNode(*engine, engine->engineEvents.releases);
    ASSERT_NE(release, nullptr);
    release->channel = 4;
    release->data1 = 61;
    // The release velocity is not echoed: the output gets a note on with velocity 0.
    release->data2 = 64;
    release->timeKey = 40 * kUnits;
    release->echo = 1;
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(engine->sent(), (std::vector<Echo>{
                                  {0xB2, 101, 1, 1010},
                                  {0xB2, 100, 1, 1011},
                                  {0xB2, 6, 63, 1012},
                                  {0xB2, 38, 127, 1013},
                                  {0xB0, 99, 127, 1020},
                                  {0xB0, 98, 0, 1021},
                                  {0xB0, 6, 0, 1022},
                                  {0xB0, 38, 5, 1023},
                                  {0xB1, 7, 100, 1030},
                                  {0xE2, 1, 64, 1031},
                                  {0xD3, 50, 0, 1032},
                                  {0x94, 61, 0, 1040},
                              }));
}

TEST_F(EventDispatchTest, ChangedMarksAreClearedOnlyForTheKindsDispatched)
{
    const BMidiInputTables& t = engine->midiInputTables;
    QueueMidiInputEvent(*engine, 0xB0, 1, 1, 0, 0);
    QueueMidiInputEvent(*engine, 0xE0, 1, 1, 0, 0);
    QueueMidiInputEvent(*engine, 0xD0, 1, 1, 0, 0);
    // A note event touches none of the three tables, so their marks must outlast its dispatch.
    midi(0, 1)->kind = 0x90;
    DispatchEngineEvents(*engine, 64);
    EXPECT_TRUE(t.changedControllers.any());
    // Both marks are 0 or 1, so a sum of 2 says that both are still set.
    EXPECT_EQ(t.pitchBendChanged[0] + t.pressureChanged[0], 2);

    midi(0, 1)->kind = 0xB0;
    DispatchEngineEvents(*engine, 64);
    EXPECT_TRUE(t.changedControllers.none());
    EXPECT_EQ(t.pitchBendChanged[0] + t.pressureChanged[0], 2);

    midi(0, 1)->kind = 0xE0;
    midi(0, 1)->kind = 0xD0;
    DispatchEngineEvents(*engine, 64);
    EXPECT_EQ(t.pitchBendChanged[0] + t.pressureChanged[0], 0);
}

TEST_F(EventDispatchTest, NeitherCallAllocates)
{
    engine->rack().tempo = 120000;
    targets.queueOn = 5;
    targets.queueKey = 60 * kUnits;
    auto fill = [this]() {
        for (int32_t i = 0; i < 16; ++i) {
            note(i * 30 * kUnits, 40 + i);
            // Data 1 runs through 0 to 7 twice, so two events match `queueOn` and the count also
            // covers nodes queued in mid-dispatch.
            midi(i * 20 * kUnits + 1, i % 8)->kind = 0xB0;
            // Odd waits count beats and even ones go by key, so both ways of ageing run under the
            // counter.
            wait(i * 50 * kUnits, i % 2 ? 0.01 * i : -1.0, i);
        }
    };
    fill();
    // Counting starts after the queues are filled, so it covers the input calls and the
    // dispatches.
    zt::CountAllocations counter;
    for (int32_t i = 0; i < 64; ++i) {
        QueueMidiInputEvent(*engine, 0x90 | (i & 15), i, 100, i & 3, i * 16);
        // Controllers 101 and 100 alternate, and the data entry after each keeps the RPN assembly
        // at work.
        QueueMidiInputEvent(*engine, 0xB0, 101 - (i % 2), i, 0, i * 16);
        QueueMidiInputEvent(*engine, 0xB0, 6, i, 0, i * 16);
        QueueMidiInputEvent(*engine, 0xE0, i, 64, 1, i * 16);
    }
    for (int32_t block = 0; block < 8; ++block)
        DispatchEngineEvents(*engine, 256);
    EXPECT_EQ(counter.count(), 0);
    // Lower bounds on the work done, so that a count of zero cannot come from a dispatch that
    // stood idle.
    EXPECT_GT(targets.count, 16);
    EXPECT_GT(engine->count, 8);
}

} // namespace
