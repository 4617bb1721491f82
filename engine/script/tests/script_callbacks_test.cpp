// Callbacks, waits and resumes on an engine at 48 kHz, driven through the
// engine's own routing and event dispatch: which script slots see a note, its
// release and a controller; when waits resume; stop_wait; bypassed and
// rebuilt slots; and that a note callback allocates nothing.
#include "engine/midi/engine_event_dispatch.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/midi/note_dispatch.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_event_services.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/script/script_waits.h"
#include "engine/script/tests/fake_script_event_services.h"
#include "engine/voices/key_zone_table.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frames in one dispatched block. The tests place events by it: a wait of 100000 microseconds is
// 4800 frames at 48 kHz, so it comes due in block 4 (frames 4096 to 5119) when the note is at
// frame 0.
constexpr int32_t kBlock = 1024;
// Time keys count 1024 units to a frame, so frame 100 is the time key 102400. It equals kBlock by
// value but is a different unit, so the two must not be swapped.
constexpr int32_t kKeyUnits = 1024;

// Counts voice starts and keeps the frame each started at (fixed storage).
class CountingStarter final : public BZoneVoiceStarter {
public:
    bool startZoneVoice(int32_t, int32_t, BNoteRecord& note, int32_t, int32_t) noexcept override
    {
        // Keys past the 64th start are dropped, but count goes on rising, so a total compared by a
        // test stays right even when the array is full.
        if (count < 64)
            keys[count] = note.key;
        ++count;
        return true;
    }
    int32_t keys[64] = {};
    int32_t count = 0;
};

// The wait nodes the dispatch resumes, with the frame (from the first
// block's start) they were due at.
class ResumeRecorder final : public BEngineEventTargets {
public:
    void applyInstrumentMidiEvent(BEngine&, BEngineEvent&) noexcept override {}
    void releaseNote(BEngine&, BEngineEvent&) noexcept override {}
    // Turns the time key, which is relative to the block being dispatched, into a frame counted
    // from block 0. In block 46 a time key of 996 * 1024 gives 46 * 1024 + 996 = 48100. The
    // recorder just observes: the script's variables show that the callback itself is resumed as
    // well.
    void resumeScriptWait(BEngine&, BEngineEvent& wait) noexcept override
    {
        if (count < 16)
            frames[count] = *block * kBlock + wait.timeKey / kKeyUnits;
        ++count;
    }
    void updateHeldNotesDisplay(BEngine&) noexcept override {}
    // Borrowed from the fixture and read without a null check, so it must be set before the
    // recorder is hooked into the routing.
    const int64_t* block = nullptr;
    int64_t frames[16] = {};
    int32_t count = 0;
};

// One callback a slot ran: slot, type and the key of its event.
struct Seen {
    // The order of the fields matters, because entries are built by position in walk() and in
    // RecordingSlot.
    int32_t slot, type, key;
    bool operator==(const Seen&) const = default;
};

// A slot that records the callbacks it is given instead of running a
// script. It may ignore the events of one type, and may play a note in one
// type of callback the way play_note does (the note's maker is the slot; in
// a release callback it is marked as made there), released one frame later.
class RecordingSlot final : public ScriptProcessor {
public:
    using ScriptProcessor::ScriptProcessor;
    // The entry is logged before the event is marked as ignored, so a slot that ignores an event
    // still appears in the log as the last one reached. Returning 1 reports that a callback ran.
    uint32_t executeCallback(int32_t type, EngineEvent* event) noexcept override
    {
        if (seen && *count < 64)
            seen[(*count)++] = {scriptSlot, type, event->noteNumber};
        if (type == ignoreType)
            event->ignoredBy = scriptSlot;
        // The key test ties the play to one key: the note made here has key playOnKey + 1, so it
        // can't set off a further note from the same slot.
        if (type == playType && event->noteNumber == playOnKey)
            playNote(*event, type);
        return 1;
    }
    // Takes a note record, fills it, and links it before its release is taken. For an event at key
    // 60 it plays key 61 at the same time stamp, with the release 1024 units, which is one frame,
    // later.
    void playNote(const EngineEvent& event, int32_t type) noexcept
    {
        ScriptEventServices& services = *engine->scriptEventServices();
        BNoteRecord* note = services.takeNoteEvent();
        // With no free record the note is silently not played, and a test notices it through
        // entries absent from its log.
        if (!note)
            return;
        note->key = event.noteNumber + 1;
        note->velocity = 100;
        note->id = engine->nextEventId();
        note->channel = event.midiChannel;
        // The origin slot decides where the played note's walk begins. With slot 2 as the maker,
        // its note callback reaches slots 3 to 7.
        engine->eventPools.noteScripts.write(*note).originScriptSlot = scriptSlot;
        note->held = 1;
        note->startPosition = int32_t(event.timeStamp);
        // The mark changes who hears the release. Without it the release of key 61 goes to slots 2
        // to 7, maker included; with it, to slots 3 to 7.
        if (type == kReleaseCallback)
            note->flags |= BNoteRecord::kMadeInRelease;
        services.linkNoteEvent(address, *note);
        services.takeNoteOffRecord(*note, int32_t(event.timeStamp) + kKeyUnits);
    }
    // Both pointers belong to the fixture and are shared by the eight slots, so the log is one
    // sequence in call order across slots. A null seen turns recording off.
    Seen* seen = nullptr;
    int32_t* count = nullptr;
    int32_t ignoreType = -1;
    int32_t playType = -1;
    int32_t playOnKey = -1;
};

// Puts one instrument at address 0, with a single zone over the full key and velocity range, so a
// note that gets through the scripts can start a voice. Tests install a script, route notes with
// noteOn() and noteOff(), and then advance time with run().
class ScriptCallbacksTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        engine->sampleRate = 48000.0f;
        setScriptLanguageHooks(nullptr, nullptr);
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        const int32_t group = program->addGroup(-1, nullptr, false);
        ASSERT_EQ(group, 0);
        const int32_t z = program->addZone(group, nullptr);
        ASSERT_GE(z, 0);
        BZone& zone = *program->zone(z);
        zone.lowKey = 0;
        zone.highKey = 127;
        zone.rootKey = 60;
        zone.lowVelocity = 0;
        zone.highVelocity = 127;
        // The table is built after the zone has its key and velocity ranges, since it is made from
        // the program as it stands at that moment.
        ASSERT_TRUE(buildKeyZoneTable(*program));
        engine->setZoneVoiceStarter(&starter);
        recorder.block = &block;
        engine->midiRoutingState().routing.next = &recorder;
    }
    void TearDown() override
    {
        // The recorder and the starter are members of this fixture, so the engine has to let go of
        // both before they are destroyed.
        engine->midiRoutingState().routing.next = nullptr;
        // The loop variable is a reference to the program's own pointer, so setting it to null
        // clears the slot itself. Otherwise the later teardown would find a pointer to a deleted
        // processor.
        for (ScriptProcessor*& p : program->scriptProcessors) {
            if (p)
                p->release();
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
        engine->setZoneVoiceStarter(nullptr);
        OneEngineTest::TearDown();
    }

    // Slot `slot` compiled from `text` and initialised.
    ScriptProcessor& script(int32_t slot, const char* text)
    {
        // Whatever sits in the slot is freed first, so a test may call this again for the same
        // slot, as the loops over cases do. A reference returned by an earlier call for that slot
        // is dead afterwards.
        ScriptProcessor*& p = program->scriptProcessors[slot];
        if (p)
            p->release();
        BPoolMem::deleteObject(globalObjectPool(), p);
        p = BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, engine.get());
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that returns a reference.
        EXPECT_NE(p, nullptr);
        // The owner has to be set before compiling, because compile() copies the processor's
        // address into the event it hands to the init callback.
        p->setOwner(0, slot);
        compile(*p, text);
        return *p;
    }
    // Resets, compiles and runs the init callback by hand, which leaves the script ready for
    // events. It also works on a processor already in use, and the rebuild test relies on the
    // reset dropping the old program's state.
    static void compile(ScriptProcessor& p, const char* text)
    {
        p.reset();
        p.CompileScript(text, false, false);
        // A null error text is mapped to the empty string, because EXPECT_STREQ treats null and ""
        // as different.
        EXPECT_STREQ(p.errorText.text() ? p.errorText.text() : "", "");
        EngineEvent blank;
        blank.address = p.address;
        p.executeCallback(ScriptProcessor::kInitCallback, &blank);
    }
    // findSymbol's result lies 0x8000 above the index that resolveVariable takes, hence the
    // subtraction. The cast yields null for a variable that is not of the plain integer type; the
    // test then fails with the name shown, and -1 is returned instead of reading through null.
    static int32_t value(ScriptProcessor& p, const char* name)
    {
        const int32_t index = p.findSymbol(name);
        auto* v = dynamic_cast<BScriptParser::Variable*>(p.resolveVariable(index - 0x8000));
        EXPECT_NE(v, nullptr) << name;
        return v ? v->value : -1;
    }

    // The frame is relative to the start of the next block to be dispatched. Tests follow this
    // with run(), which dispatches the routed events.
    void noteOn(int32_t key, int32_t frame = 0)
    {
        BEngineEvent e;
        e.kind = 0x90;
        e.data1 = key;
        e.data2 = 100;
        const int32_t extras[4] = {};
        engine->routeNoteOn(e, key, 100, frame * kKeyUnits, extras);
    }
    void noteOff(int32_t key, int32_t frame = 0)
    {
        BEngineEvent e;
        e.kind = 0x80;
        e.data1 = key;
        engine->routeNoteOff(e, key, 64, frame * kKeyUnits);
    }
    void run(int32_t blocks)
    {
        // block rises after its dispatch, so during a dispatch it is the index of the current
        // block, and once run() returns it is that of the next one.
        for (int32_t i = 0; i < blocks; ++i, ++block)
            DispatchEngineEvents(*engine, kBlock);
    }
    int32_t waiting() const { return engine->eventPools.a.inUseCount(); }

    BProgram* program = nullptr;
    CountingStarter starter;
    ResumeRecorder recorder;
    int64_t block = 0;
};

// --- Slot order ---------------------------------------------------------------

class SlotOrderTest : public ScriptCallbacksTest {
protected:
    // Fills the eight script slots with recorders that share one log. The program's array is what
    // the base TearDown releases, while slots[] keeps typed pointers for changing settings. A test
    // that removes a recorder therefore has to clear both.
    void SetUp() override
    {
        ScriptCallbacksTest::SetUp();
        for (int32_t s = 0; s < 8; ++s) {
            auto* p = BPoolMem::allocateArray<RecordingSlot>(globalObjectPool(), 1, engine.get());
            ASSERT_NE(p, nullptr);
            p->setOwner(0, s);
            p->seen = seen;
            p->count = &count;
            slots[s] = p;
            program->scriptProcessors[s] = p;
        }
    }
    // Recording stops at 64 entries, so count can't run past the array and the copied range stays
    // inside it.
    std::vector<Seen> log() const { return {seen, seen + count}; }

    RecordingSlot* slots[8] = {};
    // The longest sequence expected here has 8 + 5 + 6 + 8 = 27 entries, well within the array.
    Seen seen[64] = {};
    int32_t count = 0;
};

// Both ends are included: walk(3, 7, 1, 61) gives five entries, for slots 3, 4, 5, 6 and 7. In the
// expected logs type 1 is a note, 2 a release and 3 a controller.
std::vector<Seen> walk(int32_t first, int32_t last, int32_t type, int32_t key)
{
    std::vector<Seen> out;
    for (int32_t s = first; s <= last; ++s)
        out.push_back({s, type, key});
    return out;
}

// Joins walks in the order they are written, which is the order in which the callbacks have to
// run.
std::vector<Seen> operator+(std::vector<Seen> a, const std::vector<Seen>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SlotOrderTest, NotesAndReleasesReachTheSlotsAfterTheirMakerUntilOneIgnoresThem)
{
    struct Case {
        const char* what;
        int32_t slot, ignoreType, playType;
        std::vector<Seen> expected;
        int32_t voices;
    };
    // In the first case slot 0 stops the note, so no voice starts, and the release also ends at
    // slot 0. In the second, key 61 starts after the whole walk of key 60 and ends one frame
    // later, within the first block, so its release comes before that of key 60. In the third, the
    // note is made during the release of key 60, so both of its walks come last and skip the
    // maker.
    const Case cases[] = {
        {"slot 0 ignores the note", 0, 1, -1, walk(0, 0, 1, 60) + walk(0, 0, 2, 60), 0},
        {"slot 2 plays a note in its note callback", 2, -1, 1,
         walk(0, 7, 1, 60) + walk(3, 7, 1, 61) + walk(2, 7, 2, 61) + walk(0, 7, 2, 60), 2},
        {"slot 2 plays a note in its release callback", 2, -1, 2,
         walk(0, 7, 1, 60) + walk(0, 7, 2, 60) + walk(3, 7, 1, 61) + walk(3, 7, 2, 61), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        count = 0;
        starter.count = 0;
        // The cases share one set of recorders, and they don't all configure the same slot, so
        // settings are cleared on all eight before the new ones go in.
        for (RecordingSlot* s : slots)
            s->ignoreType = s->playType = s->playOnKey = -1;
        slots[c.slot]->ignoreType = c.ignoreType;
        slots[c.slot]->playType = c.playType;
        slots[c.slot]->playOnKey = 60;
        noteOn(60);
        run(1);
        noteOff(60);
        // The extra blocks give a note played in the release callback time to start, end and
        // return to its pool before the checks.
        run(3);
        EXPECT_EQ(log(), c.expected);
        EXPECT_EQ(starter.count, c.voices);
        EXPECT_EQ(engine->eventPools.b.inUseCount(), 0) << "every note went back to its pool";
    }
}

TEST_F(SlotOrderTest, APlayNoteOfSlotTwoReachesTheSlotsAfterItAndItsReleaseSlotTwoToo)
{
    // Slot 2 runs a compiled script; the others record.
    program->scriptProcessors[2] = nullptr;
    // The program's pointer is already null here. Otherwise script() would find the recorder in
    // the slot and release it a second time.
    slots[2]->release();
    BPoolMem::deleteObject(globalObjectPool(), slots[2]);
    slots[2] = nullptr;
    // Slot 2 is absent from the log because it runs a script, so its part is checked through
    // $released. The $played test limits it to one extra note. That note lasts 1000 microseconds,
    // which is 48 frames, so it ends within the first block and its release is logged before that
    // of key 60.
    ScriptProcessor& p = script(2, "on init\ndeclare $played\ndeclare $released\nend on\n"
                                   "on note\nif ($played = 0)\n$played := 1\nplay_note(61, 100, 0, 1000)\nend if\nend on\n"
                                   "on release\ninc($released)\nend on\n");
    noteOn(60);
    run(1);
    noteOff(60);
    run(2);
    const std::vector<Seen> expected = walk(0, 1, 1, 60) + walk(3, 7, 1, 60) + walk(3, 7, 1, 61)
                                       + walk(3, 7, 2, 61) + walk(0, 1, 2, 60) + walk(3, 7, 2, 60);
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(value(p, "$released"), 2) << "its own note's release and the played note's";
    EXPECT_EQ(starter.count, 2);
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 0);
}

// Each word of keyDownBits covers 64 keys, so key 64 is bit 0 of word 1. The routed note was made
// by no slot, so it is held for all eight.
TEST_F(SlotOrderTest, TheKeyIsHeldForTheSlotsAfterTheNotesMakerUntilItsRelease)
{
    noteOn(64);
    run(1);
    for (int32_t s = 0; s < 8; ++s)
        EXPECT_EQ((slots[s]->keyDownBits[1] >> 0) & 1u, 1u) << "slot " << s;
    noteOff(64);
    run(1);
    for (int32_t s = 0; s < 8; ++s)
        EXPECT_EQ(slots[s]->keyDownBits[1], 0u) << "slot " << s;
}

// A controller event carries no note, so the logged key is -1. Slot 3 is in the expected log
// because it records the event before ignoring it; slots 4 to 7 stay out.
TEST_F(SlotOrderTest, AControllerStopsAtTheSlotThatIgnoresIt)
{
    slots[3]->ignoreType = 3;
    BEngineEvent e;
    e.kind = 0xB0;
    e.data1 = 7;
    e.data2 = 90;
    engine->routeControllerEvent(e, 0xB0, 7, 90, 0);
    run(1);
    EXPECT_EQ(log(), walk(0, 3, 3, -1));
}

// A bypass removes one slot from the walk without ending it: slots 2 to 7 still see the note,
// which an ignored event would not allow.
TEST_F(SlotOrderTest, ABypassedSlotSeesNothing)
{
    program->scriptSlots[1].bypass = 1;
    noteOn(60);
    run(1);
    EXPECT_EQ(log(), walk(0, 0, 1, 60) + walk(2, 7, 1, 60));
}

// --- The callback entry -----------------------------------------------------------

class CallbackEntryTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        setScriptLanguageHooks(nullptr, nullptr);
        // These tests call executeCallback directly. The fake stands where the engine's services
        // would be, logs the queries a run makes and returns the number set in affectedAnswer.
        engine->setScriptEventServices(&services);
    }
    void TearDown() override
    {
        // The fake is a member of the fixture, so the engine must not keep a pointer to it.
        engine->setScriptEventServices(nullptr);
        OneEngineTest::TearDown();
    }
    FakeScriptEventServices services;
};

TEST_F(CallbackEntryTest, EachRunGetsWhatItsCallbackReadsAndANewId)
{
    ScriptProcessor p(engine.get());
    p.setOwner(0, 2);
    int32_t cells[3] = {};
    // The storage has three cells while the fake answers five groups, so the count has to be cut
    // to 3 to keep the writes inside the array.
    p.setAffectedGroupsStorage(cells, 3);
    p.CompileScript("on init\ndeclare $g\nend on\non note\n$g := num_elements(%GROUPS_AFFECTED)\nend on\n"
                    "on release\nend on\n",
                    false, false);
    ASSERT_STREQ(p.errorText.text() ? p.errorText.text() : "", "");
    services.affectedAnswer = 5;

    EngineEvent note;
    note.address = 0;
    note.midiChannel = 3;
    note.noteNumber = 60;
    note.velocity = 100;
    note.targetGroup = 1;
    // A leftover depth is planted here so that the init run can be seen to clear it.
    p.callStackSize = 4;
    EngineEvent blank;
    EXPECT_EQ(p.executeCallback(ScriptProcessor::kInitCallback, &blank), 1u);
    EXPECT_EQ(p.callStackSize, 0) << "init starts with an empty call stack";
    const uint32_t initId = p.currentCallbackId;
    EXPECT_EQ(p.executeCallback(ScriptProcessor::kNoteCallback, &note), 1u);
    EXPECT_EQ(p.currentCallbackId, initId + 1);
    EXPECT_EQ(p.affectedGroupCount, 3) << "as many as the array holds";
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 3), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(p.executeCallback(ScriptProcessor::kReleaseCallback, &note), 1u);
    // The group query appears twice, once for the note run and once for the release run, although
    // the release callback is empty.
    EXPECT_EQ(services.calls(), (std::vector<std::string>{"transport state",
                                                          "groups 0 channel 3 note 60 velocity 100 target 1",
                                                          "groups 0 channel 3 note 60 velocity 100 target 1"}));

    // No callback of the type: nothing changes.
    services.clearCalls();
    // Cleared by hand so that a run which set the event would show. The id stays at initId + 2,
    // counted up by the note and release runs.
    p.currentEvent = nullptr;
    EXPECT_EQ(p.executeCallback(ScriptProcessor::kControllerCallback, &note), 0u);
    EXPECT_EQ(p.currentEvent, nullptr);
    EXPECT_EQ(p.currentCallbackId, initId + 2);
    EXPECT_TRUE(services.calls().empty());
    // cells is declared after p and so is destroyed first; the processor has to give up the
    // storage before that happens.
    p.setAffectedGroupsStorage(nullptr, 0);
}

// Owner address -1 is the multi's script rather than an instrument's. The fake answers 70 slots,
// and the count is held to kAffectedSlots.
TEST_F(CallbackEntryTest, MidiInSeesTheSlotsItsChannelReaches)
{
    ScriptProcessor p(engine.get());
    p.setOwner(-1, 0);
    p.CompileScript("on midi_in\nend on\n", false, false);
    ASSERT_STREQ(p.errorText.text() ? p.errorText.text() : "", "");
    services.affectedAnswer = 70;
    EngineEvent event;
    event.midiChannel = 5;
    EXPECT_EQ(p.executeCallback(ScriptProcessor::kMidiInCallback, &event), 1u);
    EXPECT_EQ(p.affectedSlotCount, ScriptProcessor::kAffectedSlots);
    EXPECT_EQ(services.calls(), std::vector<std::string>{"slots channel 5"});
}

// --- Waits and resumes ----------------------------------------------------------

TEST_F(ScriptCallbacksTest, WaitsResumeAfterTheirTimeFromTheEvent)
{
    struct Case {
        const char* wait;
        int64_t frames; // after the event
    };
    // The first wait is in microseconds: 1000000 is one second, or 48000 frames at 48 kHz. The
    // tick wait is 960 ticks, half a second at 120 bpm.
    const Case cases[] = {
        {"wait(1000000)", 48000},
        {"wait_ticks(960)", 24000}, // one beat at the rack's steady 120 bpm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        const std::string text = std::string("on init\ndeclare $done\nend on\non note\n") + c.wait
                                 + "\ninc($done)\nend on\n";
        ScriptProcessor& p = script(0, text.c_str());
        // Both cases share the recorder and the block counter, and the expected frames count from
        // the case's own first block, so both go back to zero.
        recorder.count = 0;
        block = 0;
        // Starting at frame 100 shows that the wait runs from the event and not from the block's
        // start: the first case is due at 48100, not 48000.
        noteOn(60, 100);
        run(1);
        EXPECT_EQ(waiting(), 1);
        // 48000 / 1024 rounds down to 46, so 48 more blocks run after the first. Frame 48100 lies
        // in block 46, so the two added blocks cover both the rounding and the offset of 100.
        run(int32_t(c.frames / kBlock) + 2);
        ASSERT_EQ(recorder.count, 1);
        EXPECT_EQ(recorder.frames[0], 100 + c.frames);
        EXPECT_EQ(value(p, "$done"), 1);
        EXPECT_EQ(waiting(), 0);
        noteOff(60);
        run(1);
    }
}

// The function's frame must survive the wait, since the resume continues inside f and then needs
// the way back to the note callback. $a proves the first step and $b the second; the stack is
// empty only after both.
TEST_F(ScriptCallbacksTest, AWaitInsideAFunctionResumesThereAndReturnsToTheCaller)
{
    ScriptProcessor& p = script(0, "on init\ndeclare $a\ndeclare $b\nend on\n"
                                   "function f\nwait(100000)\ninc($a)\nend function\n"
                                   "on note\ncall f\ninc($b)\nend on\n");
    noteOn(60);
    run(1);
    EXPECT_EQ(p.callStackSize, 1) << "the frame waits with its callback";
    EXPECT_EQ(value(p, "$a"), 0);
    run(5);
    EXPECT_EQ(value(p, "$a"), 1);
    EXPECT_EQ(value(p, "$b"), 1);
    EXPECT_EQ(p.callStackSize, 0);
}

TEST_F(ScriptCallbacksTest, StopWaitResumesAtTheNextBlockAndModeOneSkipsLaterWaits)
{
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Each wait is 480000 frames, about 469 blocks, so within the few blocks run here a resume
        // can come only from a stop.
        ScriptProcessor& p = script(0, "on init\ndeclare $a\ndeclare $b\nend on\n"
                                       "on note\nwait(10000000)\ninc($a)\nwait(10000000)\ninc($b)\nend on\n");
        noteOn(60);
        run(1);
        ASSERT_EQ(waiting(), 1);
        // One callback is waiting, as just asserted, so the first record in use is its own and
        // carries the id to stop.
        const uint32_t id = engine->eventPools.a.inUseHead()->callbackId;
        stopScriptWaits(*engine, int32_t(id) + 1, mode);
        stopScriptWaits(*engine, -1, mode);
        run(1);
        EXPECT_EQ(value(p, "$a"), 0) << "other ids and negative ids stop nothing";
        p.stopWaits(int32_t(id), mode);
        recorder.count = 0;
        run(1);
        ASSERT_EQ(recorder.count, 1);
        EXPECT_EQ(recorder.frames[0], (block - 1) * kBlock) << "due at the start of the next block";
        EXPECT_EQ(value(p, "$a"), 1);
        // Mode 0 ends just the current wait, so the callback reaches the second one and waits
        // again. Mode 1 also passes over the second, so the callback runs to its end within that
        // block.
        EXPECT_EQ(value(p, "$b"), mode == 1 ? 1 : 0);
        EXPECT_EQ(waiting(), mode == 1 ? 0 : 1);
        // In mode 0 the second wait is still pending. The callback keeps its id across the resume,
        // so the same id ends it, and the next pass starts with nothing waiting.
        stopScriptWaits(*engine, int32_t(id), 1);
        noteOff(60);
        run(1);
        EXPECT_EQ(waiting(), 0);
    }
}

// The bypass keeps new events from a slot, but a callback already started is finished: its wait,
// due at frame 4800, still resumes within the five blocks run afterwards.
TEST_F(ScriptCallbacksTest, ASlotBypassedWhileWaitingStillResumes)
{
    ScriptProcessor& p = script(3, "on init\ndeclare $a\nend on\non note\nwait(100000)\ninc($a)\nend on\n");
    noteOn(60);
    run(1);
    program->scriptSlots[3].bypass = 1;
    EXPECT_EQ(value(p, "$a"), 0);
    run(5);
    EXPECT_EQ(value(p, "$a"), 1);
}

TEST_F(ScriptCallbacksTest, ASlotRebuiltWhileWaitingDropsTheWait)
{
    // The wait's resume statement and the caller's frame point into the old
    // program: resuming them after the rebuild would run freed nodes.
    ScriptProcessor& p = script(0, "on init\ndeclare $a\nend on\n"
                                   "function f\nwait(100000)\ninc($a)\nend function\n"
                                   "on note\ncall f\ninc($a)\nend on\n");
    noteOn(60);
    run(1);
    ASSERT_EQ(waiting(), 1);
    ASSERT_EQ(p.callStackSize, 1);
    // The note has not been released yet, so its record stays in use and the pointer can still be
    // read after the wait is dropped.
    BNoteRecord* note = engine->eventPools.b.inUseHead();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(engine->eventPools.noteScripts.read(*note).holdCount, 1) << "the waiting callback holds its note";
    compile(p, "on init\ndeclare $a\nend on\non note\ninc($a)\nend on\n");
    EXPECT_EQ(p.callStackSize, 0) << "reset empties the call stack";
    // Five blocks carry time past frame 4800, where the old wait was due, so a wait that had
    // survived the rebuild would have run by now.
    run(5);
    EXPECT_EQ(waiting(), 0) << "the record is back in its pool";
    EXPECT_EQ(value(p, "$a"), 0) << "nothing of the old program ran";
    // Dropping the wait must also give up its hold on the note; otherwise the note-off below could
    // not return the record to its pool.
    EXPECT_EQ(engine->eventPools.noteScripts.read(*note).holdCount, 0);
    noteOff(60);
    run(1);
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 0);
}

// The note-off is handled in block 1, but the wait is due at frame 4800 in block 4. Until then the
// callback still needs its event, so the record goes back to the pool after the resume and not at
// the release.
TEST_F(ScriptCallbacksTest, ANoteReleasedWhileItsCallbackWaitsStaysUntilTheWaitEnds)
{
    ScriptProcessor& p = script(0, "on init\ndeclare $a\nend on\non note\nwait(100000)\ninc($a)\nend on\n");
    noteOn(60);
    run(1);
    noteOff(60);
    run(1);
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 1) << "the waiting callback's event stays";
    run(5);
    EXPECT_EQ(value(p, "$a"), 1);
    EXPECT_EQ(engine->eventPools.b.inUseCount(), 0);
}

TEST_F(ScriptCallbacksTest, QueuedScriptEventsRunTheirCallbacks)
{
    // Each runs in the slot the event names; a callback that waits resumes
    // like any other.
    ScriptProcessor& p = script(1, "on init\ndeclare $a\nend on\n"
                                   "on ui_update\ninc($a)\nend on\n"
                                   "on listener\ninc($a)\nwait(1000)\ninc($a)\nend on\n"
                                   "on async_complete\ninc($a)\nend on\n"
                                   "on persistence_changed\ninc($a)\nend on\n");
    struct Case {
        int32_t kind, expected;
    };
    // The listener callback, kind 12, counts to 2 because it adds once before and once after its
    // wait. That wait is 48 frames, so both steps fit into the single block run here.
    for (const Case c : {Case{7, 1}, Case{12, 2}, Case{13, 1}, Case{14, 1}}) {
        SCOPED_TRACE(c.kind);
        BScriptParser::VariableBase* a = p.resolveVariable(p.findSymbol("$a") - 0x8000);
        ASSERT_NE(a, nullptr);
        // The callbacks share $a and the script is not compiled again between cases, so the
        // counter is cleared directly.
        static_cast<BScriptParser::Variable*>(a)->value = 0;
        BEngineEvent* r = NewEventNode(*engine, *engine->engineEvents.scriptRequests(c.kind));
        ASSERT_NE(r, nullptr);
        // The address and slot pick the script that runs; they match the processor built above, in
        // slot 1 of the instrument at address 0.
        r->address = 0;
        r->scriptSlot = 1;
        run(1);
        EXPECT_EQ(value(p, "$a"), c.expected);
        EXPECT_EQ(waiting(), 0);
    }
}

TEST_F(ScriptCallbacksTest, PersistenceChangedFollowsTheInitialisationAndARestoredInstrument)
{
    // A slot applied in the editor or read with its instrument is
    // initialised by the refresh; a snapshot read restores its values.
    // Either way the script hears of its persistent values once the audio
    // thread runs; a request still waiting stands for a second one.
    program->scriptSlots[0].sourceText = "on init\ndeclare $a\nend on\non persistence_changed\ninc($a)\nend on\n";
    // This script has no persistence_changed callback, so that the check on the request count
    // below also covers a slot that must queue nothing.
    program->scriptSlots[1].sourceText = "on init\ndeclare $a\nend on\n";
    engine->refreshScriptSlots(0, false);
    ScriptProcessor* p = program->scriptProcessors[0];
    ASSERT_NE(p, nullptr);
    ASSERT_NE(program->scriptProcessors[1], nullptr);
    EXPECT_EQ(value(*p, "$a"), 0) << "the callback runs on the audio thread, not in the refresh";
    run(1);
    EXPECT_EQ(value(*p, "$a"), 1);
    run(1);
    EXPECT_EQ(value(*p, "$a"), 1) << "once";

    // $a stands at 1 from the refresh, so the 2 expected below is one more callback for both
    // restores together.
    engine->restoreScriptState(0);
    engine->restoreScriptState(0);
    run(2);
    EXPECT_EQ(value(*p, "$a"), 2) << "two restores before a block: one callback";
    EXPECT_EQ(engine->engineEvents.scriptRequests(14)->inUseCount(), 0) << "a slot without the callback queues none";
    EXPECT_FALSE(engine->queueScriptSlotEvent(4096, 0)) << "no instrument there";
}

// --- No allocation --------------------------------------------------------------

TEST_F(ScriptCallbacksTest, ANoteCallbackAndItsResumeAllocateNothing)
{
    // The script takes paths where an allocation would be likely: joined strings, a message, a
    // write to index 9 of a four-cell array, a division by zero, a played note and a resume. The
    // wait is 96 frames, so it ends well inside the blocks that are counted.
    ScriptProcessor& p = script(0, "on init\ndeclare @t\ndeclare %cells[4]\ndeclare $n\ndeclare ~r\nend on\n"
                                   "on note\n"
                                   "@t := \"note \" & $n & \" of \" & @t\n"
                                   "message(@t & \"!\")\n"
                                   "%cells[9] := 1\n"
                                   "~r := (~r + 1.0) / 0.0\n"
                                   "play_note(62, 90, 0, 1000)\n"
                                   "wait(2000)\n"
                                   "@t := @t & \"resumed\"\n"
                                   "inc($n)\n"
                                   "end on\n");
    noteOn(60);
    int64_t allocations = 0;
    {
        // Compiling and routing the note happen before the counter exists, so just the dispatch is
        // measured. The count is copied out and checked after the scope, where the test's own
        // strings may allocate.
        zt::CountAllocations counter;
        run(3);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(value(p, "$n"), 1) << "the callback resumed";
    EXPECT_EQ(starter.count, 2) << "the note and the one it played started voices";
    // The warning shows that the error path really ran while allocations were being counted.
    EXPECT_NE(std::string(engine->scriptMessage.text).find("SCRIPT WARNING: "), std::string::npos);
}

} // namespace
