// The event commands compiled from script text and run through the
// processor: what each leaves on a note of the engine's note pool, on the
// current event and on the instrument, and the compile-time rules of place
// and of the arrays they name.

#include "engine/midi/engine_events.h"
#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/patchio/system_scripts.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/voices/voice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives script text through compile and run against one hand-made note, then reads the engine's
// own records to see what the commands did. A test compiles a script, sets up the shared event
// (with a note where one is needed), runs one callback by its type and checks the note, voice,
// event, instrument or status text. The tables hold one script per row, so a new command usually
// needs just a new row. The engine is shared by the whole suite, so pooled notes, release events,
// the instrument and changed tables must be put back after use.
constexpr int32_t kEventCommandAddress = 5;
constexpr int32_t kEventCommandSlot = 2;
// The scripts below spell this id out as a literal 7, as in note_off(7), so changing it here means
// changing their text too. It differs from the address 5 and the slot 2, so a mix-up of the three
// shows up as a failed check.
constexpr int32_t kEventCommandNote = 7;

// Owns the instrument and the processor for one test, along with the event and voice that the
// engine's records point at. The two lookups are public because the table lambdas reach them
// through a reference to this base class, where protected access from a derived test would not
// compile.
class ScriptEventCommandTest : public enginetest::SuiteEngineTest {
public:
    // The value of the integer variable `name` after a run.
    int32_t intValue(const char* name) const
    {
        using BScriptParser::VariableBase;
        // User variables are numbered from kFirstUserIndex, and resolveVariable takes the index
        // counted from there. A lower index is no user variable and gives -999999, a value no test
        // expects, so a misspelt name fails as a mismatch. The cast below is unchecked: the name
        // must belong to an integer variable.
        const int32_t index = processor->findSymbol(name);
        if (index < VariableBase::kFirstUserIndex)
            return -999999;
        return static_cast<BScriptParser::Variable*>(
                   processor->resolveVariable(index - VariableBase::kFirstUserIndex))
            ->value;
    }
    // The user variable named `name`, of its class.
    template <class Variable>
    const Variable* variable(const char* name) const
    {
        using BScriptParser::VariableBase;
        // The caller picks the class and it must match the declaration, VariableArray for a % name
        // and VariableRealArray for a ? name, since the static_cast checks nothing. A name that is
        // no user variable gives null, which callers assert against before reading cells.
        const int32_t index = processor->findSymbol(name);
        return index >= VariableBase::kFirstUserIndex
                   ? static_cast<const Variable*>(processor->resolveVariable(index - VariableBase::kFirstUserIndex))
                   : nullptr;
    }

protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function alone, so the failure has to be
        // asked for here before the engine is used.
        if (HasFatalFailure())
            return;
        setScriptLanguageHooks(nullptr, nullptr);
        initBuiltInConstantTables();
        engine->sampleRate = 48000.0f;
        program = engine->rack().createInstrument(kEventCommandAddress);
        ASSERT_NE(program, nullptr);
        // The tests address groups by number, so the indices must come out as exactly 0 to 3.
        // Group 3 is the one playingNote forbids, and group 2 serves as the group without start
        // criteria in the key select test.
        for (int32_t g = 0; g < 4; ++g)
            ASSERT_EQ(program->addGroup(-1, nullptr, false), g);
        processor = std::make_unique<ScriptProcessor>(engine);
        // Commands that ignore an event leave this slot number behind, so the tests compare
        // ignoreMark and ignoredBy with it. The address is also what makes the processor compile
        // as an instrument script.
        processor->setOwner(kEventCommandAddress, kEventCommandSlot);
        // The message belongs to the shared engine, so text left by an earlier test would
        // otherwise be read as a warning of this one.
        engine->scriptMessage.text[0] = '\0';
    }
    // Runs even when SetUp or the test body stopped early, so it takes whatever is still in use
    // instead of relying on the tests to tidy up. Releases go first, then the notes that pointed
    // at them, then the processor, and last the instrument that owns the script.
    void TearDown() override
    {
        // The suite's engine outlives the test: its records go back.
        while (BEngineEvent* off = engine->engineEvents.releases.inUseHead())
            engine->engineEvents.releases.unlinkInUse(off);
        // The head is read afresh on each pass because returning a record takes it off the list.
        // The links are cleared first: the voice is a member of this fixture and not the engine's,
        // and the release was already unlinked above.
        while (BNoteRecord* note = engine->eventPools.b.inUseHead()) {
            note->voices = nullptr;
            note->release = nullptr;
            engine->returnNoteRecord(*note);
        }
        // The processor is null when SetUp stopped before making it.
        if (processor)
            processor->release();
        processor.reset();
        engine->rack().removeInstrument(kEventCommandAddress);
    }

    // The error text of compiling `text` ("" when it compiles).
    std::string compile(const std::string& text)
    {
        // One processor compiles many scripts in a row, so the previous one is dropped first. The
        // owner set through setOwner has to survive this, as the tests set it before compiling.
        processor->reset();
        processor->CompileScript(text.c_str(), false, false);
        // The error text may be a null pointer, which std::string must not be built from.
        return processor->errorText.text() ? processor->errorText.text() : "";
    }

    // Runs the compiled callback of `type` on the current event.
    int32_t run(int32_t type)
    {
        // Walks the whole list without stopping, so if a script had two callbacks of one type the
        // last in the list would run.
        MPrsCallback* body = nullptr;
        for (MPrsCallback* c = processor->callbacks; c; c = c->next)
            if (int32_t(c->kind) == type)
                body = c;
        // EXPECT and an explicit return are used because ASSERT works just in functions returning
        // void. The -1 differs from the 1 that the command table expects of a completed run.
        EXPECT_NE(body, nullptr) << "no callback of type " << type;
        if (!body)
            return -1;
        // Supplies the state execute needs around a callback. The event is the fixture's, so the
        // caller fills in eventId, note and the controller fields beforehand. The id is raised
        // before use, so the first run gets 1 and no two runs in a test share one.
        processor->currentEvent = &event;
        processor->currentCallbackType = type;
        processor->currentCallbackId = ++callbackIds;
        processor->mayWait = 1;
        processor->runFlags = 1;
        processor->callDepth = 0;
        return processor->execute(body->body, nullptr);
    }

    // A note of the instrument with id 7 (key 60, velocity 100, mark 1,
    // group 3 forbidden) that plays one voice; it is the current event's.
    BNoteRecord& playingNote()
    {
        // Fills in the note but not the event's eventId, noteNumber or velocity, which a caller
        // must set if its script reads them. The record comes from the engine's pool and has to go
        // back, either by the test or in TearDown.
        BNoteRecord* note = engine->newNoteEvent();
        EXPECT_NE(note, nullptr);
        note->id = kEventCommandNote;
        note->address = kEventCommandAddress;
        note->key = 60;
        note->velocity = 100;
        // Bit 0 is set from the start so that the mark tests can see that adding or deleting other
        // marks leaves it alone.
        note->marks = 1;
        // Gives the allow commands something to clear: without a forbidden group, allowing group 3
        // would pass even if the command did nothing.
        engine->eventPools.noteGroups.set(*note, 3, true);
        // Linked both ways, note to voice and voice to note, so that a command given a note id can
        // reach the voice that plays it.
        note->voices = &voice;
        voice.note = note;
        event.note = note;
        return *note;
    }

    std::string status() const { return engine->scriptMessage.text; }

    BProgram* program = nullptr;
    std::unique_ptr<ScriptProcessor> processor;
    EngineEvent event{};
    // Lives in the fixture, so a pooled note must drop its pointer to it before the record is
    // returned and used by a later test.
    BVoice voice;
    uint32_t callbackIds = 0;
};

// One note-callback body and what it must leave behind.
struct EventCommandRun {
    const char* body;
    // Called after the run but before the note's release is unlinked, so it can still look at
    // n.release. An ASSERT inside leaves the lambda alone, so the loop's tidying still happens.
    std::function<void(BEngine&, const BNoteRecord&, const BVoice&, ScriptEventCommandTest&)> check;
};

// Each row gets a new note and a reset voice, so rows do not depend on their order. Marks are
// bits: $MARK_1 + $MARK_2 is 2 + 4 = 6, and deleting $MARK_1 leaves 4, which with the note's
// initial 1 gives 5. The voice starts without marks and so ends with 4. Fade times are given in
// microseconds and stored in milliseconds, 5000 becoming 5.0. Allowing one group after forbidding
// all leaves 4095 forbidden, so the table covers 4096 groups whatever the instrument has.
TEST_F(ScriptEventCommandTest, CompiledEventCommandsActOnTheNote)
{
    using N = const BNoteRecord&;
    using V = const BVoice&;
    using T = ScriptEventCommandTest&;
    const EventCommandRun cases[] = {
        {"note_off(7)",
         [](BEngine&, N n, V, T) {
             ASSERT_NE(n.release, nullptr) << "the note-off is made";
             EXPECT_EQ(n.release->originSlot, -1) << "with release callbacks";
         }},
        {"note_off_no_cb(7)",
         [](BEngine&, N n, V, T) {
             ASSERT_NE(n.release, nullptr);
             EXPECT_EQ(n.release->originSlot, BProgram::kScriptSlots - 1) << "no release callback runs";
         }},
        {"set_event_mark(7, $MARK_28)\nnote_off(by_marks($MARK_28))",
         [](BEngine&, N n, V v, T) {
             EXPECT_EQ(n.marks, 1u | (1u << 28));
             EXPECT_EQ(v.eventGroups, 1u << 28);
             EXPECT_NE(n.release, nullptr) << "the marked note is found by its mark";
         }},
        {"set_event_mark(7, $MARK_1 + $MARK_2)\ndelete_event_mark(7, $MARK_1)",
         [](BEngine&, N n, V v, T) {
             EXPECT_EQ(n.marks, 1u | 4u) << "mark 2 stays";
             EXPECT_EQ(v.eventGroups, 4u);
         }},
        {"ignore_event($EVENT_ID)", [](BEngine&, N n, V, T) { EXPECT_EQ(n.ignoreMark, kEventCommandSlot); }},
        {"set_kill_priority(7, 500)", [](BEngine& e, N n, V, T) { EXPECT_EQ(enginetest::scriptState(e, n).killPriority, 500); }},
        {"fade_out(7, 5000, 1)",
         [](BEngine& e, N n, V v, T) {
             EXPECT_EQ(enginetest::scriptState(e, n).fadeTime, 5.0f);
             EXPECT_EQ(v.fadeState, BVoice::kFadingOut);
             EXPECT_EQ(v.fadeKillAtEnd, 1);
         }},
        {"fade_in(7, 200)", [](BEngine&, N, V v, T) { EXPECT_EQ(v.fadeState, BVoice::kFadingIn); }},
        {"set_event_par(7, $EVENT_PAR_0, 33)\n$v := get_event_par(7, $EVENT_PAR_0)",
         [](BEngine& e, N, V, T t) {
             EXPECT_EQ(e.getEventParameter(kEventCommandNote, kEventCommandAddress, 0, 0), 33);
             EXPECT_EQ(t.intValue("$v"), 33) << "read back";
         }},
        {"set_event_par(7, $EVENT_PAR_VOLUME, -6000)\n$v := get_event_par(7, $EVENT_PAR_VOLUME) + 1",
         [](BEngine&, N, V, T t) { EXPECT_EQ(t.intValue("$v"), -5999) << "a value inside an expression"; }},
        {"set_event_par_arr(7, $EVENT_PAR_ALLOW_GROUP, 1, 3)\n$v := get_event_par_arr(7, $EVENT_PAR_ALLOW_GROUP, 3)",
         [](BEngine& e, N n, V, T t) {
             EXPECT_FALSE(e.eventPools.noteGroups.forbidden(n, 3));
             EXPECT_EQ(t.intValue("$v"), 1);
         }},
        {"allow_group($ALL_GROUPS)",
         [](BEngine& e, N n, V, T) { EXPECT_EQ(e.eventPools.noteGroups.forbiddenCount(n), 0); }},
        {"disallow_group($ALL_GROUPS)\nallow_group(1)",
         [](BEngine& e, N n, V, T) {
             EXPECT_FALSE(e.eventPools.noteGroups.forbidden(n, 1));
             EXPECT_TRUE(e.eventPools.noteGroups.forbidden(n, 0));
             EXPECT_TRUE(e.eventPools.noteGroups.forbidden(n, 2));
             EXPECT_EQ(e.eventPools.noteGroups.forbiddenCount(n), 4095);
         }},
        {"disallow_group(2)",
         [](BEngine& e, N n, V, T) {
             EXPECT_TRUE(e.eventPools.noteGroups.forbidden(n, 2));
             EXPECT_FALSE(e.eventPools.noteGroups.forbidden(n, 0));
         }},
        {"dont_use_machine_mode(7)", [](BEngine&, N n, V, T) { EXPECT_EQ(n.flags, BNoteRecord::kPlainReading); }},
        {"will_never_terminate(7)", [](BEngine&, N n, V, T) { EXPECT_EQ(n.flags, BEngine::kNoteNeverTerminates); }},
        {"_will_never_terminate(7)", [](BEngine&, N n, V, T) { EXPECT_EQ(n.flags, BEngine::kNoteNeverTerminates); }},
        {"_reset_rls_trig_counter($EVENT_NOTE)",
         [](BEngine& e, N, V, T) { EXPECT_FLOAT_EQ(e.releaseTriggerTimers[60], -0.0625f); }},
        {"get_event_ids(%ids)",
         [](BEngine&, N, V, T t) {
             const auto* ids = t.variable<BScriptParser::VariableArray>("%ids");
             ASSERT_NE(ids, nullptr);
             EXPECT_EQ(ids->cells[0], kEventCommandNote);
             EXPECT_EQ(ids->cells[1], 0) << "the list ends with 0";
         }},
    };
    event.timeStamp = 3072;
    for (const EventCommandRun& c : cases) {
        SCOPED_TRACE(c.body);
        // Both variables are declared for all rows, used or not. The array is filled with -1 so
        // that the 0 expected after the single note id must have been written by get_event_ids and
        // cannot be a leftover initial value.
        ASSERT_EQ(compile(std::string("on init\ndeclare $v\ndeclare %ids[4] := (-1)\nend on\non note\n") + c.body +
                          "\nend on\n"),
                  "");
        BNoteRecord& note = playingNote();
        event.eventId = kEventCommandNote;
        event.noteNumber = 60;
        event.velocity = 100;
        // The timer belongs to the shared engine, so it starts from a known 0 for the row that
        // resets it.
        engine->releaseTriggerTimers[60] = 0.0f;
        // Assigning a new voice wipes fades and marks from the row before, but also the link
        // playingNote made, so the link is set again. The note's pointer still holds because the
        // object stays at the same address.
        voice = BVoice();
        voice.note = &note;
        engine->scriptMessage.text[0] = '\0';
        EXPECT_EQ(run(ScriptProcessor::kNoteCallback), 1);
        EXPECT_EQ(status(), "") << "no warning";
        c.check(*engine, note, voice, *this);
        // The record must go back to the pool without pointing at the fixture's voice or at a
        // release that is no longer in use. The release is unlinked while the note can still name
        // it.
        note.voices = nullptr;
        if (note.release)
            engine->engineEvents.releases.unlinkInUse(note.release);
        note.release = nullptr;
        event.note = nullptr;
        engine->returnNoteRecord(note);
    }
}

// Delivery requests are kept as bits in 32-bit words: controller 64 is word 64 / 32 = 2, bit 0,
// and 128 is word 4, bit 0, hence the value 1 in both.
TEST_F(ScriptEventCommandTest, IgnoringAndControllerRequestsActOnTheEventAndTheInstrument)
{
    ASSERT_EQ(compile("on controller\nignore_controller\nend on\n"
                      "on release\ncc_delivery_request(64)\ncc_delivery_request(128)\nend on\n"),
              "");
    // Starts at a value that is no slot, so the 2 found afterwards must come from the script.
    event.ignoredBy = -1;
    run(ScriptProcessor::kControllerCallback);
    EXPECT_EQ(event.ignoredBy, kEventCommandSlot);

    run(ScriptProcessor::kReleaseCallback);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(program->controllerDeliveryRequests[2], 1u) << "controller 64";
    EXPECT_EQ(program->controllerDeliveryRequests[4], 1u) << "128, the pitch bend";
    // A counter would read 2 after this second run, while a bit that is set again stays 1.
    run(ScriptProcessor::kReleaseCallback);
    EXPECT_EQ(program->controllerDeliveryRequests[2], 1u) << "asking twice keeps one request";

    // 129 is one past the highest number accepted. It compiles without error, and the range is
    // checked when the command runs, where it gives a warning.
    ASSERT_EQ(compile("on release\ncc_delivery_request(129)\nend on\n"), "");
    run(ScriptProcessor::kReleaseCallback);
    EXPECT_EQ(status(), "SCRIPT WARNING: cc_delivery_request: invalid parameter (controller)");
}

// Direction 1 sorts downwards and 0 upwards. Both an integer and a real array are sorted, as the
// two have different variable classes.
TEST_F(ScriptEventCommandTest, SortIsCompiledWithItsArrayAndDirection)
{
    ASSERT_EQ(compile("on init\ndeclare %a[4] := (3, -1, 7, 0)\ndeclare ?r[3] := (2.5, -1.0, 0.5)\n"
                      "sort(%a, 1)\nsort(?r, 0)\nend on\n"),
              "");
    run(ScriptProcessor::kInitCallback);
    const auto* a = variable<BScriptParser::VariableArray>("%a");
    const auto* r = variable<BScriptParser::VariableRealArray>("?r");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<int32_t>(a->cells.begin(), a->cells.end()), (std::vector<int32_t>{7, 3, 0, -1}));
    // Exact comparison of doubles is fine here: the three values have exact binary forms and
    // sorting just moves them.
    EXPECT_EQ(std::vector<double>(r->cells.begin(), r->cells.end()), (std::vector<double>{-1.0, 0.5, 2.5}));
}

// A script, the script kind it is compiled in and the message it must
// give ("" when it compiles).
struct EventCommandRule {
    // An empty message means the script must compile. With multi set the processor is given no
    // instrument address, which is how the script kind is chosen.
    const char* text;
    bool multi;
    const char* message;
};

// Some rows pin down finer points. A function body may hold note_off but not disallow_group,
// although neither is in a callback there. The place is checked before the array:
// get_event_ids(%none) reports the init callback when used there, and the undeclared array when
// used in a note callback. The error for note_off_no_cb names note_off.
TEST_F(ScriptEventCommandTest, CompileTimeRulesOfPlaceAndOfTheNamedArrays)
{
    const EventCommandRule cases[] = {
        {"on init\nnote_off(1)\nend on\n", false, "note_off is not allowed in an init callback!"},
        {"on init\nnote_off_no_cb(1)\nend on\n", false, "note_off is not allowed in an init callback!"},
        {"function f\nnote_off(1)\nend function\non init\nend on\n", false, ""},
        {"on controller\nnote_off($ALL_EVENTS)\nend on\n", false, ""},
        {"on controller\nallow_group(0)\nend on\n", false, "allow_group is not allowed in this callback type!"},
        {"on release\nallow_group(0)\nend on\n", false, ""},
        {"on init\ndisallow_group(0)\nend on\n", false, "disallow_group is not allowed in this callback type!"},
        {"function f\ndisallow_group(0)\nend function\n", false,
         "disallow_group is not allowed in this callback type!"},
        {"on ui_update\nignore_event(1)\nend on\n", false, "ignore_event is not allowed in this callback type!"},
        {"on release\nignore_event($EVENT_ID)\nend on\n", false, ""},
        {"on release\ndont_use_machine_mode(1)\nend on\n", false,
         "dont_use_machine_mode is not allowed in this callback type!"},
        {"on note\nignore_midi\nend on\n", false, "ignore_midi is not allowed in this callback type!"},
        {"on midi_in\nignore_midi\nend on\n", true, ""},
        {"on init\nignore_controller\nend on\n", true, "ignore_controller is not allowed in this callback type!"},
        {"on controller\nignore_controller\nend on\n", false, ""},
        {"on poly_at\nignore_controller\nend on\n", false, ""},
        {"on controller\ncc_delivery_request(1)\nend on\n", true,
         "cc_delivery_request() is only allowed in an instrument script!"},
        {"on init\ncc_delivery_request(1)\nend on\n", false, ""},
        {"on init\nget_event_ids(%none)\nend on\n", false, "get_event_ids() is not allowed in the init callback!"},
        {"on note\nget_event_ids(%none)\nend on\n", false, "variable \"%none\" was not declared"},
        {"on init\nsort(%none, 0)\nend on\n", false, "variable \"%none\" was not declared"},
        {"on init\nfade_in(1, 2)\nfade_out(1, 2, 0)\nset_kill_priority(1, 2)\nset_event_mark(1, 2)\n"
         "delete_event_mark(1, 2)\nset_event_par(1, 2, 3)\nset_event_par_arr(1, 2, 3, 4)\n"
         "reset_rls_trig_counter(1)\nwill_never_terminate(1)\nend on\n",
         false, ""},
    };
    for (const EventCommandRule& c : cases) {
        SCOPED_TRACE(c.text);
        // Set before compiling, since the rules depend on the owner, and set for each row so that
        // a multi script's -1 does not carry over to the next.
        processor->setOwner(c.multi ? -1 : kEventCommandAddress, kEventCommandSlot);
        const std::string error = compile(c.text);
        if (!*c.message) {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The error may start with other text, but nothing may follow the message: where it is
        // found plus its length must equal the whole size.
        EXPECT_EQ(error.size(), error.find(c.message) + std::string(c.message).size()) << "ends with the message";
    }
}

// The failing scripts are checked for having an error at all, not for its wording.
TEST_F(ScriptEventCommandTest, ValueOnlyAndStatementOnlyCommandsStandOnlyWhereTheyBelong)
{
    // get_event_par is a value: alone on a line it is no statement.
    EXPECT_NE(compile("on note\nget_event_par($EVENT_ID, 0)\nend on\n"), "");
    // note_off is a statement: it gives no value.
    EXPECT_NE(compile("on note\ndeclare $x\n$x := note_off($EVENT_ID)\nend on\n"), "");
    // sort takes an array, not a variable.
    EXPECT_NE(compile("on init\ndeclare $x\nsort($x, 0)\nend on\n"), "");
    // The counterpart that must compile: the same value command inside a condition and the same
    // statement on a line of its own.
    EXPECT_EQ(compile("on note\nif (get_event_par($EVENT_ID, $EVENT_PAR_0) = 0)\nnote_off($EVENT_ID)\nend if\nend on\n"),
              "");
}

// The generated system scripts run: the pedal holds a released note while
// controller 64 is down and ends it when the pedal comes up; key select
// keeps only the groups of the range the last key switch chose.
TEST_F(ScriptEventCommandTest, GeneratedPedalScriptHoldsAndEndsTheNote)
{
    // The script text is generated from the instrument's settings, so they must be in place before
    // generateSystemScripts is called.
    program->useStdCC_7_10 = false;
    program->useStdCC_120_123 = false;
    program->transpose = 0;
    program->cc64Mode = 0;
    ASSERT_EQ(compile(generateSystemScripts(*program).pedal), "");
    BMidiInputTables& midi = engine->midiInputTables;
    event.midiChannel = 0;
    BNoteRecord& note = playingNote();
    event.eventId = kEventCommandNote;

    // The pedal is put straight into the controller table, as no MIDI input runs in this test.
    midi.controllers[0][64] = 127;
    run(ScriptProcessor::kReleaseCallback);
    EXPECT_EQ(note.marks & (1u << 28), 1u << 28) << "marked for the pedal";
    EXPECT_EQ(note.ignoreMark, kEventCommandSlot) << "the release waits for the pedal";
    EXPECT_EQ(program->controllerDeliveryRequests[2], 1u) << "the script asks for controller 64";
    EXPECT_EQ(note.release, nullptr);

    midi.controllers[0][64] = 0;
    // The change flag has to be set by hand along with the value, because the test writes the
    // table directly. The controller event carries no note, so the script must find the held note
    // by itself, through the mark checked above.
    midi.changedControllers[64] = true;
    event.eventId = 0;
    event.note = nullptr;
    run(ScriptProcessor::kControllerCallback);
    EXPECT_NE(note.release, nullptr) << "the pedal's release ends the held note";
    // The flag sits in the shared engine and would look like a pedal change to a later test. The
    // note and its release are left to TearDown.
    midi.changedControllers[64] = false;
}

TEST_F(ScriptEventCommandTest, GeneratedKeySelectAllowsOnlyTheChosenRangesGroups)
{
    program->useStdCC_7_10 = false;
    program->useStdCC_120_123 = false;
    program->defaultKeyKeySwitch = 24;
    // Group 0 gets keys 24 to 25 and group 1 keys 26 to 27. The default switch 24 therefore lies
    // in the first range, while groups 2 and 3 stay without a key condition.
    for (int32_t g = 0; g < 2; ++g) {
        BParStartCriteria& c = program->group(g)->startCriteria[0];
        c.mode = BParStartCriteria::kOnKey;
        c.key_min = g == 0 ? 24 : 26;
        c.key_max = g == 0 ? 25 : 27;
    }
    ASSERT_EQ(compile(generateSystemScripts(*program).groupStart), "");
    // The init callback must run before any note, as it turns the default key switch into the
    // range variables that the note callback reads.
    run(ScriptProcessor::kInitCallback);
    EXPECT_EQ(intValue("$keySelectRange_0"), 1) << "the default key switch chose the first range";
    EXPECT_EQ(intValue("$keySelectRange_1"), 0);

    // Gives back a note that the caller must return to the pool. The groups are all allowed first,
    // undoing the forbidden group 3 from playingNote, so whatever is forbidden afterwards was
    // forbidden by the script.
    const auto play = [this](int32_t key) {
        BNoteRecord& note = playingNote();
        engine->eventPools.noteGroups.setAll(note, false);
        event.noteNumber = key;
        event.velocity = 100;
        event.eventId = kEventCommandNote;
        run(ScriptProcessor::kNoteCallback);
        return &note;
    };
    // Key 60 lies outside both ranges, so it plays with the choice made in init and does not
    // change it.
    BNoteRecord* note = play(60);
    EXPECT_FALSE(engine->eventPools.noteGroups.forbidden(*note, 0));
    EXPECT_TRUE(engine->eventPools.noteGroups.forbidden(*note, 1)) << "the second range was not chosen";
    EXPECT_FALSE(engine->eventPools.noteGroups.forbidden(*note, 2)) << "a group without criteria plays";
    engine->returnNoteRecord(*note);

    // The variables keep their values between runs, so this key replaces the earlier choice. The
    // switch note itself already follows the new range: group 0 is forbidden and group 1 allowed
    // on the same note.
    note = play(26); // the key switch of the second range
    EXPECT_EQ(intValue("$keySelectRange_1"), 1);
    EXPECT_TRUE(engine->eventPools.noteGroups.forbidden(*note, 0));
    EXPECT_FALSE(engine->eventPools.noteGroups.forbidden(*note, 1));
    event.note = nullptr;
    engine->returnNoteRecord(*note);
}

// The generated standard controllers: CC7 at 127 with "cc7MaxVolume" at
// +12 dB sets the instrument's volume to 999,998 of the script's million.
TEST_F(ScriptEventCommandTest, GeneratedStandardControllersSetTheInstrumentVolume)
{
    program->useStdCC_7_10 = true;
    program->useStdCC_120_123 = false;
    program->cc7MaxVolume = 12;
    ASSERT_EQ(compile(generateSystemScripts(*program).groupStart), "");
    // The value is given both in the controller table and in the event's bytes, so the two agree
    // wherever the script reads it. Command 0xB0 is a control change on the first MIDI channel,
    // matching midiChannel 0.
    engine->midiInputTables.controllers[0][7] = 127;
    event.midiChannel = 0;
    event.midiCommand = 0xB0;
    event.byte1 = 7;
    event.byte2 = 127;
    event.eventId = 0;
    event.note = nullptr;
    run(ScriptProcessor::kControllerCallback);
    // The script's 999,998 of 1,000,000 is 0.999998 as a fraction. It is converted through the
    // parameter's descriptor so that it is compared in the unit the instrument stores its volume
    // in.
    EXPECT_FLOAT_EQ(program->volume, describedParameter(294)->toPhysical(0.999998f));
}

} // namespace
