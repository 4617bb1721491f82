// The statement executor: scripts compiled with the real compiler and their
// callbacks run through ScriptProcessor::execute, checked by the variables
// they leave, the engine's status text and what the engine's own event
// services left on its note pool.

#include "engine/settings/content_libraries.h"
#include "engine/base/gui_calls.h"
#include "engine/paths/path.h"
#include "engine/midi/engine_event_dispatch.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_event_services.h"
#include "engine/script/script_builtin_values.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/script/script_waits.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/services/script_request_worker.h"
#include "engine/services/script_requests.h"
#include "engine/voices/voice.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using BScriptParser::VariableBase;

// A statement built by hand (for statements whose grammar comes later):
// `kind` with integer constant operands in order.
struct Statement {
    // The constructor fills kind, line and operands and nothing else, so a statement that needs an
    // assignment target gets node.target set by the test afterwards. Operands go in from index 0
    // without a bounds check: the caller must not pass more values than node.operands has places.
    Statement(uint32_t kind, std::vector<int32_t> values)
    {
        node.kind = kind;
        node.line = 8;
        for (size_t i = 0; i < values.size(); ++i) {
            auto operand = std::make_unique<MPrsExpression>();
            operand->kind = 1;
            operand->value = values[i];
            // release() hands the expression to the node as a raw pointer; from here on the
            // unique_ptr no longer frees it.
            node.operands[i] = operand.release();
        }
    }
    // Tests pass the address of this member to execute, so the Statement object has to stay alive
    // until the run has returned.
    MPrsStatement node;
};

// Fixture around one engine shared by the suite and one ScriptProcessor made anew for each test.
// The usual path is compile, then run for one callback type, then intValue, status or madeNotes to
// see the effect. TearDown gives back waits, note-offs and notes, but not instruments, request
// performers, rack settings or raw pointers put into the engine: a test that sets those has to
// undo them itself.
class ScriptExecutorTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before the engine pointer is used.
        if (HasFatalFailure())
            return;
        setScriptLanguageHooks(nullptr, nullptr);
        // The time stamps expected below rest on this rate: 48 frames per millisecond, and 1024
        // time-stamp units per frame.
        engine->sampleRate = 48000.0f;
        processor = std::make_unique<ScriptProcessor>(engine);
        // Instrument address 5 and script slot 2. The tests lean on both: madeNotes filters on
        // address 5, warnings print "Program: 5", and notes, ignored events and asynchronous
        // operations carry slot 2.
        processor->setOwner(5, 2);
        clearStatus();
    }
    void TearDown() override
    {
        // The suite's engine outlives the test: its waits go back.
        while (ScriptWait* wait = engine->eventPools.a.inUseHead()) {
            // A timed wait also has a node on a second list, engineEvents.waits. It is unlinked
            // while the record that points to it is still held. The loop asks for the head again
            // on each pass because releasing a wait takes it off the in-use list.
            if (wait->node)
                engine->engineEvents.waits.unlinkInUse(wait->node);
            releaseScriptWait(*engine, *wait);
        }
        // Note-offs go before the notes, since a note-off keeps a pointer to the note it ends.
        while (BEngineEvent* off = engine->engineEvents.releases.inUseHead())
            engine->engineEvents.releases.unlinkInUse(off);
        while (BNoteRecord* note = engine->eventPools.b.inUseHead())
            engine->returnNoteRecord(*note);
        // The pointer is still null when SetUp stopped early. Otherwise the processor's own
        // release() runs first, and the reset() of the unique_ptr then destroys the object.
        if (processor)
            processor->release();
        processor.reset();
    }

    // Compiles `text`; fails the test on a compile error.
    void compile(const std::string& text)
    {
        // The arrow calls ScriptProcessor::reset, which makes the same processor ready for another
        // script; it does not destroy it as processor.reset() in TearDown does. That is why a test
        // can call compile several times.
        processor->reset();
        processor->CompileScript(text.c_str(), false, false);
        const char* error = processor->errorText.text();
        // Null and empty error text both count as success. ASSERT_TRUE returns from compile alone,
        // so the calling test goes on with the failure recorded.
        ASSERT_TRUE(!error || !*error) << error;
    }

    MPrsCallback* callback(int32_t type, const char* name = nullptr) const
    {
        // Walks the linked list of callbacks and takes the first of the wanted kind, and of the
        // wanted name if one is given. Script functions sit in the same list under kind 0, so
        // callback(0, "f") finds the body of function f. No match gives null.
        for (MPrsCallback* c = processor->callbacks; c; c = c->next)
            if (int32_t(c->kind) == type && (!name || (c->name && std::string(c->name) == name)))
                return c;
        return nullptr;
    }

    // Runs a callback body the way the callback entry starts a run; returns
    // what execute returned.
    int32_t run(int32_t type, MPrsStatement* body)
    {
        // The run starts with waiting allowed, no call depth and bit 0 of runFlags set; a wait
        // that suspends clears that bit. execute returns 1 when the body ran to its end and 0 when
        // it stopped early, through an exit, a wait or a play_note that got no note record.
        processor->currentEvent = &event;
        processor->currentCallbackType = type;
        // A new id for each run, so that two runs of the same callback can be told apart.
        processor->currentCallbackId = ++callbackIds;
        processor->mayWait = 1;
        processor->runFlags = 1;
        processor->callDepth = 0;
        return processor->execute(body, nullptr);
    }
    int32_t run(int32_t type)
    {
        MPrsCallback* c = callback(type);
        EXPECT_NE(c, nullptr) << "no callback of type " << type;
        // A missing callback records a failure and gives -1, which differs from both results of
        // execute.
        return c ? run(type, c->body) : -1;
    }

    // The newest wait record of the engine, or null.
    ScriptWait* lastWait() const
    {
        ScriptWait* last = nullptr;
        // New records join at the tail, so the last one reached is the newest. The list belongs to
        // the engine and not to one callback; with several waits pending this finds just the
        // latest.
        for (ScriptWait* wait = engine->eventPools.a.inUseHead(); wait; wait = wait->tail.next)
            last = wait;
        return last;
    }
    // Resumes a suspended callback through the engine's resume entry and
    // gives the record back; 1 when the callback then finished, 0 when it
    // suspended again.
    uint32_t resume(ScriptWait& wait)
    {
        // The record stays in use while the callback goes on, so a further wait made during the
        // resume gets a record of its own. Releasing the old one afterwards leaves the new one for
        // lastWait(). The reference passed in must not be used after this call.
        const uint32_t flags = ResumeScriptCallback(*processor, wait);
        if (wait.node)
            engine->engineEvents.waits.unlinkInUse(wait.node);
        releaseScriptWait(*engine, wait);
        return flags & 1u;
    }

    // The user variable named `name` (after compiling).
    VariableBase* variable(const char* name) const
    {
        // findSymbol numbers built-in and user variables in one range, while resolveVariable
        // counts from the first user variable, hence the subtraction. An index below
        // kFirstUserIndex, which covers an unknown name too, gives null.
        const int32_t index = processor->findSymbol(name);
        return index >= VariableBase::kFirstUserIndex
                   ? processor->resolveVariable(index - VariableBase::kFirstUserIndex)
                   : nullptr;
    }
    int32_t intValue(const char* name) const
    {
        VariableBase* v = variable(name);
        // The cast is unchecked: the name must belong to a plain integer variable, not to an
        // array, real or text. A name that is not found gives -999999, a value that no test
        // expects.
        return v ? static_cast<BScriptParser::Variable*>(v)->value : -999999;
    }

    // The engine keeps one text, so a later message or warning replaces an earlier one. A test
    // that cares about one warning clears the status just before the run that should leave it.
    std::string status() const { return engine->scriptMessage.text; }
    void clearStatus()
    {
        // Text and change counter are reset together; the message test expects the counter to
        // stand at 1 after a single message.
        engine->scriptMessage.text[0] = '\0';
        engine->scriptMessage.changed.store(0);
    }

    // The notes of the processor's instrument (5) in the engine's note
    // pool, oldest first.
    std::vector<BNoteRecord*> madeNotes() const
    {
        // The result is a list of pointers taken at this moment, so a caller may return the notes
        // to the pool while it walks the vector. Notes made by otherNote carry address 9 and are
        // left out.
        std::vector<BNoteRecord*> notes;
        for (BNoteRecord* note = engine->eventPools.b.inUseHead(); note; note = note->tail.next)
            if (note->address == 5)
                notes.push_back(note);
        return notes;
    }
    // A note of another instrument with that id, as the MIDI input makes
    // them.
    BNoteRecord& otherNote(int32_t id)
    {
        // Takes a record from the engine's pool and needs one to be free, because the check below
        // does not stop the function.
        BNoteRecord* note = engine->newNoteEvent();
        EXPECT_NE(note, nullptr);
        note->id = id;
        note->address = 9;
        return *note;
    }

    std::unique_ptr<ScriptProcessor> processor;
    // One event serves the whole test: the fields a test sets stay set for its later runs until
    // they are changed.
    EngineEvent event{};
    uint32_t callbackIds = 100;
};

TEST_F(ScriptExecutorTest, EndlessLoopsStopAtTheRunsIterationLimitAndTheCallbackGoesOn)
{
    compile("on init\ndeclare $a\ndeclare $b\ndeclare $c\ndeclare $d\nend on\n"
            "on note\n"
            "while (1 = 1)\ninc($a)\nend while\n"
            "$b := 1\n"
            "message(\"between\")\n"
            "while (1 = 1)\ninc($c)\nend while\n"
            "$d := 1\n"
            "end on\n");
    // The result is 1 although both loops were cut off: the limit ends the loop, not the callback.
    EXPECT_EQ(run(1), 1);
    // The counter belongs to the run and not to the loop. The first loop uses it up, so the second
    // finds it spent and its inc($c) is not reached even once.
    EXPECT_EQ(intValue("$a"), ScriptProcessor::kWhileIterationLimit);
    EXPECT_EQ(intValue("$b"), 1) << "the callback goes on after the loop";
    EXPECT_EQ(intValue("$c"), 0) << "a second loop of the same run does not iterate";
    EXPECT_EQ(intValue("$d"), 1);
    EXPECT_EQ(status(), "SCRIPT WARNING: while loop terminated (too much iterations, no wait statement)")
        << "the second loop warns at once (the message statement came between)";

    // A new run has a fresh counter.
    EXPECT_EQ(run(1), 1);
    // Script variables keep their values from run to run, so a second full count on top of the
    // first gives twice the limit.
    EXPECT_EQ(intValue("$a"), 2 * ScriptProcessor::kWhileIterationLimit);
}

TEST_F(ScriptExecutorTest, ABoundedLoopRunsToItsConditionWithoutWarning)
{
    compile("on init\ndeclare $i\ndeclare $sum\nend on\n"
            "on note\n"
            "while ($i < 10)\n$sum := $sum + $i\ninc($i)\nend while\n"
            "end on\n");
    run(1);
    // 0 + 1 + ... + 9 = 45. The body adds $i before raising it, and the loop ends when $i reaches
    // 10.
    EXPECT_EQ(intValue("$sum"), 45);
    EXPECT_EQ(status(), "");
}

TEST_F(ScriptExecutorTest, IfAndSelectTakeTheFirstMatchingBranchOnly)
{
    compile("on init\ndeclare $v\ndeclare $first\ndeclare $second\ndeclare $none\ndeclare $after\n"
            "declare $then\ndeclare $else\nend on\n"
            "on note\n"
            "select ($v)\ncase 1 to 5\ninc($first)\ncase 3 to 8\ninc($second)\nend select\n"
            "select ($v + 100)\ncase 1 to 5\ninc($none)\nend select\n"
            "if ($v = 4)\ninc($then)\nelse\ninc($else)\nend if\n"
            "if ($v # 4)\ninc($then)\nelse\ninc($else)\nend if\n"
            "inc($after)\n"
            "end on\n");
    // Compiling creates the variables without running the init callback, so a value can be set
    // directly beforehand. 4 lies in both 1 to 5 and 3 to 8, while $v + 100 = 104 matches no case.
    static_cast<BScriptParser::Variable*>(variable("$v"))->value = 4;
    run(1);
    EXPECT_EQ(intValue("$first"), 1);
    EXPECT_EQ(intValue("$second"), 0) << "overlapping later cases are passed over";
    EXPECT_EQ(intValue("$none"), 0);
    // With $v = 4 the test $v = 4 takes the first branch and $v # 4, which is not equal, takes the
    // else branch. Each counter therefore ends at 1.
    EXPECT_EQ(intValue("$then"), 1);
    EXPECT_EQ(intValue("$else"), 1);
    EXPECT_EQ(intValue("$after"), 1);
}

// 2,049 functions, each calling the next (a callee must be declared above
// its call, so the chain is written from its end).
std::string chainScript(int32_t functions)
{
    std::string text = "on init\ndeclare $depth\ndeclare $after\nend on\n";
    // Counts down so that a callee stands above its caller. For three functions the text holds f3,
    // then f2 with "call f3", then f1 with "call f2", and the note callback calls f1.
    for (int32_t n = functions; n >= 1; --n) {
        text += "function f" + std::to_string(n) + "\ninc($depth)\n";
        // The deepest function has nothing below it to call; it just counts itself.
        if (n < functions)
            text += "call f" + std::to_string(n + 1) + "\n";
        text += "end function\n";
    }
    return text + "on note\ncall f1\ninc($after)\nend on\n";
}

TEST_F(ScriptExecutorTest, TheCallStackRefusesTheCallBeyondItsFrames)
{
    // One function more than there are frames: f1 up to the last frame fit, and the call to the
    // one after that is refused.
    compile(chainScript(ScriptProcessor::kCallStackFrames + 1));
    // A refused call is a warning and not the end of the run. The caller goes on behind it, so the
    // whole chain unwinds and the callback finishes with 1.
    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(intValue("$depth"), ScriptProcessor::kCallStackFrames) << "the last function never runs";
    EXPECT_EQ(status(), "SCRIPT WARNING: function call tree too deep!");
    EXPECT_EQ(intValue("$after"), 1) << "every call returned to its caller";
    EXPECT_EQ(processor->callStackSize, 0);
    EXPECT_EQ(processor->callDepth, 0);
}

TEST_F(ScriptExecutorTest, ExitInAFunctionReturnsToTheCaller)
{
    compile("on init\ndeclare $a\ndeclare $b\nend on\n"
            "function f\n$a := 1\nexit\n$a := 2\nend function\n"
            "on note\ncall f\n$b := 1\nexit\n$b := 2\nend on\n");
    // The exit in f has statements around it in the function's own body and leaves just f, so $b
    // := 1 still runs. The second exit stands in the callback itself and gives 0.
    EXPECT_EQ(run(1), 0) << "the callback's own exit ends the run";
    EXPECT_EQ(intValue("$a"), 1);
    EXPECT_EQ(intValue("$b"), 1);
    EXPECT_EQ(processor->callStackSize, 0);
}

TEST_F(ScriptExecutorTest, ARunThatEndsInsideAFunctionLeavesNoFrames)
{
    // An exit that is the first statement of a block ends the whole run; its
    // frames must not pile up until the stack refuses every call.
    compile("on init\ndeclare $runs\ndeclare $after\nend on\n"
            "function g\ninc($runs)\nif (1 = 1)\nexit\nend if\nend function\n"
            "function f\ncall g\nend function\n"
            "on note\ncall f\ninc($after)\nend on\n");
    // More runs than the stack has frames. If a run left even one frame behind, the stack would be
    // full before the loop ended and a call would be refused, which the empty status at the end
    // rules out.
    for (int32_t i = 0; i < ScriptProcessor::kCallStackFrames + 10; ++i) {
        EXPECT_EQ(run(1), 0);
        ASSERT_EQ(processor->callStackSize, 0) << "after run " << i;
    }
    EXPECT_EQ(intValue("$runs"), ScriptProcessor::kCallStackFrames + 10);
    // The exit inside the if block ends the run two calls deep, so neither f nor the note callback
    // goes on.
    EXPECT_EQ(intValue("$after"), 0);
    EXPECT_EQ(status(), "") << "no call was refused";
}

TEST_F(ScriptExecutorTest, AssignmentsWrapIndexCheckAndNameTheirLine)
{
    // Slot 0 instead of the fixture's slot 2; the address stays 5 and shows up in the warning text
    // further down.
    processor->setOwner(5, 0);
    compile("on init\ndeclare %a[10]\ndeclare $x := 2147483647\ndeclare ~r\ndeclare ?r[3]\n"
            "declare @t\ndeclare !s[2]\nend on\n"
            "on note\n"
            "%a[10] := 1\n"
            "%a[9] := 7\n"
            "inc($x)\n"
            "dec(%a[9])\n"
            "~r := 1.5\n"
            "?r[2] := ~r * 2.0\n"
            "@t := \"n\" & %a[9]\n"
            "!s[1] := @t & \"!\"\n"
            "end on\n");
    // Only the note callback runs. $x has its starting value 2147483647 already from compiling.
    run(1);
    auto* a = static_cast<BScriptParser::VariableArray*>(variable("%a"));
    // Cell 9 is set to 7 and then lowered to 6, and the later text assignments read that 6. The
    // assignment to index 10, one past the last cell, leaves the array as it was.
    EXPECT_EQ(a->cells[9], 6);
    EXPECT_EQ(intValue("$x"), std::numeric_limits<int32_t>::min()) << "inc wraps";
    EXPECT_EQ(static_cast<BScriptParser::VariableReal*>(variable("~r"))->value, 1.5);
    EXPECT_EQ(static_cast<BScriptParser::VariableRealArray*>(variable("?r"))->cells[2], 3.0);
    EXPECT_STREQ(static_cast<BScriptParser::VariableString*>(variable("@t"))->text.text(), "n6");
    EXPECT_STREQ(static_cast<BScriptParser::VariableStringArray*>(variable("!s"))->cells[1].text(), "n6!");

    // The warning names the statement's own line (the node carries the next).
    compile("on init\ndeclare %a[10]\nend on\non note\n%a[10] := 1\nend on\n");
    // The first script left an out-of-bounds warning as well; without clearing, the next check
    // could pass on the old text.
    clearStatus();
    run(1);
    EXPECT_EQ(status(), "SCRIPT WARNING: array index out of bounds (assignment has no effect)! Line: 5, Program: 5");
    for (int32_t cell : static_cast<BScriptParser::VariableArray*>(variable("%a"))->cells)
        EXPECT_EQ(cell, 0);
}

TEST_F(ScriptExecutorTest, SortOrdersIntegerAndRealArraysEitherWay)
{
    compile("on init\ndeclare %a[5] := (3, -1, 7, 0, -1)\ndeclare ?r[4]\nend on\n");
    auto* a = static_cast<BScriptParser::VariableArray*>(variable("%a"));
    auto* r = static_cast<BScriptParser::VariableRealArray*>(variable("?r"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(r, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Written straight into the cells so that a NaN and a pair of equal values are sorted along
    // with the rest.
    r->cells = {2.5, nan, -1.0, 2.5};

    // The operand gives the direction: 1 sorts downwards, 0 upwards. The array is not an operand
    // but the statement's target.
    Statement sortDown(94, {1});
    // The target is the symbol index as findSymbol gives it, without the subtraction that
    // variable() makes for resolveVariable.
    sortDown.node.target = processor->findSymbol("%a");
    run(1, &sortDown.node);
    EXPECT_EQ(std::vector<int32_t>(a->cells.begin(), a->cells.end()), (std::vector<int32_t>{7, 3, 0, -1, -1}));

    Statement sortUp(94, {0});
    sortUp.node.target = processor->findSymbol("?r");
    run(1, &sortUp.node);
    EXPECT_EQ(r->cells[0], -1.0);
    EXPECT_EQ(r->cells[1], 2.5);
    EXPECT_EQ(r->cells[2], 2.5);
    // NaN compares unequal even to itself, so this cell needs isnan where the others are compared
    // by value.
    EXPECT_TRUE(std::isnan(r->cells[3])) << "NaN sorts above every number";
}

TEST_F(ScriptExecutorTest, PolyphonicAssignmentsActOnlyInNoteAndReleaseCallbacks)
{
    compile("on init\ndeclare polyphonic $p\nend on\n"
            "on note\n$p := 5\ninc($p)\nend on\n"
            "on controller\n$p := 9\nend on\n");
    auto* p = static_cast<BScriptParser::VariablePoly*>(variable("$p"));
    ASSERT_NE(p, nullptr);
    // The event names the cell of a polyphonic variable that a callback works on. Cell 17 is used
    // and its neighbour 16 is checked to stay 0.
    event.polySlot = 17;
    // The controller callback runs first, while the cells are still untouched, so a single stray
    // write would show.
    run(3);
    for (int32_t cell : p->cells)
        ASSERT_EQ(cell, 0) << "a controller callback changes nothing";
    run(1);
    EXPECT_EQ(p->cells[17], 6);
    EXPECT_EQ(p->cells[16], 0);
}

TEST_F(ScriptExecutorTest, MessageWritesTheStatusTextWithoutPrefix)
{
    compile("on init\nend on\non note\nmessage(\"level \" & 3)\nend on\n");
    run(1);
    EXPECT_EQ(status(), "level 3");
    // One message raises the counter by one from the 0 that SetUp left.
    EXPECT_EQ(engine->scriptMessage.changed.load(), 1);
}

TEST_F(ScriptExecutorTest, PlayNoteRefusesInitAndMidiInAndKeepsItsValuesInRange)
{
    compile("on init\nend on\n"
            "function f\nplay_note(60, 100, 0, 0)\nend function\n"
            "on note\nplay_note(200, 0, -5, 0)\nend on\n");
    // A function called from init runs with the init callback's type.
    run(5, callback(0, "f")->body);
    EXPECT_EQ(status(), "SCRIPT WARNING: play_note is not allowed in this context!");
    EXPECT_TRUE(madeNotes().empty());
    clearStatus();
    run(9, callback(0, "f")->body);
    EXPECT_TRUE(madeNotes().empty()) << "nor in midi_in";

    // These fields are what the new note should take over: start position, channel and target
    // group come from the event, and its id becomes the note's origin.
    event.timeStamp = 2048;
    event.eventId = 40;
    event.midiChannel = 3;
    event.targetGroup = 2;
    // In value mode (play_note inside an expression) the run stores the new id.
    processor->currentEvent = &event;
    // The run is prepared by hand because run() passes no place for a value. With &id given,
    // execute writes the new note's id there.
    processor->currentCallbackType = 1;
    processor->runFlags = 1;
    int32_t id = 0;
    EXPECT_EQ(processor->execute(callback(1)->body, &id), 1);
    ASSERT_EQ(madeNotes().size(), 1u);
    const BNoteRecord& note = *madeNotes()[0];
    // The call was play_note(200, 0, -5, 0): the key is cut from 200 to 127, the velocity raised
    // from 0 to 1 and the offset raised from -5 to 0.
    EXPECT_EQ(note.velocity, 1) << "velocity 0 plays at 1";
    EXPECT_EQ(note.key, 127);
    const BNoteScriptState& fromScript = engine->eventPools.noteScripts.read(note);
    EXPECT_EQ(fromScript.sampleStartOffset, 0);
    EXPECT_EQ(note.startPosition, 2048);
    EXPECT_EQ(note.channel, 3);
    EXPECT_EQ(fromScript.targetGroup, 2);
    EXPECT_EQ(fromScript.originScriptSlot, 2);
    EXPECT_EQ(fromScript.priority, 2) << "dispatched in the order of the slot that made it";
    EXPECT_EQ(note.isNew, 1) << "queued for the dispatch";
    EXPECT_EQ(fromScript.originId, 40) << "a note from MIDI is its own origin";
    EXPECT_EQ(note.parentId.load(), 0) << "a parent is kept only for a note that lasts as long as it";
    EXPECT_EQ(note.flags & BNoteRecord::kSpecial, 1u) << "duration 0: no note-off";
    EXPECT_EQ(note.release, nullptr);
    EXPECT_EQ(note.held, 0);
    // The engine counts its event ids upwards, so the counter still stands at the id given last.
    EXPECT_EQ(note.id, engine->eventIdCounter);
    EXPECT_EQ(id, note.id) << "play_note as a value gives the new event's id";
    EXPECT_EQ(status(), "SCRIPT WARNING: play_note: 'note' parameter out of range!");
    // The run began with runFlags at 1, so bit 1 was set during the run itself.
    EXPECT_NE(processor->runFlags & 2u, 0u);

    // The same inside an expression of a compiled script.
    compile("on init\ndeclare $id\nend on\non note\n$id := play_note(61, 90, 0, 0) + 1\nend on\n");
    run(1);
    // The note of the first script is still in the pool, so the new one is the second in order of
    // age.
    ASSERT_EQ(madeNotes().size(), 2u);
    // The variable holds the id plus the 1 that the expression adds.
    EXPECT_EQ(intValue("$id"), madeNotes()[1]->id + 1);
}

TEST_F(ScriptExecutorTest, PlayNoteDurationsDecideTheNoteOff)
{
    compile("on init\nend on\n"
            "on note\nplay_note(60, 100, 0, -1)\nplay_note(61, 100, 0, 1000)\nend on\n"
            "on controller\nplay_note(62, 100, 0, -1)\nend on\n"
            "on release\nplay_note(63, 100, 0, 1)\nend on\n");
    // The callback's own note has id 40 and its parent id is 30. No note with id 30 exists yet,
    // which is the case the first run needs.
    BNoteRecord& held = otherNote(40);
    const BNoteGroupSets& groups = engine->eventPools.noteGroups;
    // Group 3 is forbidden on the event's note, so the checks below can see which callbacks hand
    // the mask on to the notes they make.
    engine->eventPools.noteGroups.set(held, 3, true);
    event.note = &held;
    event.eventId = 40;
    event.parentId = 30;
    event.timeStamp = 2048;
    const auto clearMadeNotes = [this] {
        // madeNotes() returns a copy, so giving notes back inside the loop does not disturb the
        // walk. A pending note-off goes first because it points to its note. The notes with ids 40
        // and 30 have address 9 and stay.
        for (BNoteRecord* note : madeNotes()) {
            if (note->release)
                engine->engineEvents.releases.unlinkInUse(note->release);
            engine->returnNoteRecord(*note);
        }
    };

    // The parent (30) is gone: the note that lasts as long as it is not made.
    run(1);
    ASSERT_EQ(madeNotes().size(), 1u);
    const BNoteRecord& timed = *madeNotes()[0];
    EXPECT_EQ(timed.key, 61);
    EXPECT_TRUE(groups.forbidden(timed, 3)) << "a note callback's notes keep its group mask";
    // 1000 us at 48 kHz is 49,152 time-stamp units; the note-off comes one before.
    ASSERT_NE(timed.release, nullptr);
    // 1000 us are 48 frames, and 48 x 1024 = 49,152 units; less one this is 49,151 after the
    // event's own 2048.
    EXPECT_EQ(timed.release->timeKey, 2048 + 49151);
    EXPECT_EQ(timed.release->note, &timed);
    EXPECT_EQ(timed.release->data1, 61);

    clearMadeNotes();
    // With a note of id 30 in the pool the duration -1 has something to follow.
    otherNote(30);
    run(1);
    ASSERT_EQ(madeNotes().size(), 2u) << "both notes are made";
    const BNoteRecord& child = *madeNotes()[0];
    // A duration of -1 ties the note to the event's parent, id 30, and not to the event itself, id
    // 40.
    EXPECT_EQ(child.parentId.load(), 30);
    EXPECT_EQ(child.flags & BNoteRecord::kSpecial, 0u) << "it ends when its parent is released";
    EXPECT_EQ(child.held, 1);
    EXPECT_EQ(child.release, nullptr);
    EXPECT_NE(madeNotes()[1]->release, nullptr) << "only the timed note has a note-off";

    clearMadeNotes();
    // The same duration -1 in a controller callback: the note is made without a parent and is
    // marked as playing without a note-off.
    run(3);
    ASSERT_EQ(madeNotes().size(), 1u);
    EXPECT_EQ(madeNotes()[0]->key, 62);
    EXPECT_EQ(madeNotes()[0]->flags & BNoteRecord::kSpecial, 1u) << "no parent in a controller callback: plays without note-off";
    EXPECT_FALSE(groups.forbidden(*madeNotes()[0], 3)) << "other callbacks allow every group";
    EXPECT_EQ(madeNotes()[0]->release, nullptr);

    clearMadeNotes();
    run(2);
    ASSERT_EQ(madeNotes().size(), 1u);
    const BNoteRecord& fromRelease = *madeNotes()[0];
    EXPECT_NE(fromRelease.flags & BNoteRecord::kMadeInRelease, 0u);
    EXPECT_TRUE(groups.forbidden(fromRelease, 3));
    ASSERT_NE(fromRelease.release, nullptr);
    // 1 us is 0.048 frames, or 49.152 units, cut to 49. One unit is taken off as before: 2048 + 49
    // - 1 = 2096.
    EXPECT_EQ(fromRelease.release->timeKey, 2096) << "1 us is 49 time-stamp units at 48 kHz";
}

TEST_F(ScriptExecutorTest, PlayNoteWithoutAFreeNoteEventEndsTheRun)
{
    compile("on init\ndeclare $after\nend on\n"
            "function f\nplay_note(60, 100, 0, 0)\ninc($after)\nend function\n"
            "on note\ncall f\ninc($after)\nend on\n");
    // Every note record of the engine is taken (by another instrument).
    while (BNoteRecord* note = engine->newNoteEvent())
        note->address = 9;
    // The pool is empty, so play_note ends the whole run from inside f. Neither of the two
    // inc($after) lines is reached, the one in f or the one in the callback.
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(intValue("$after"), 0);
    EXPECT_EQ(processor->callStackSize, 0) << "the ended run leaves no frame";
}

// One event statement with constant operands on a note event with id 7
// (key 60, velocity 100, mark 1, group 3 forbidden, one voice): the status
// text it leaves and what it changed on the note and its voice.
struct EventStatementCase {
    uint32_t kind;
    // The operand order is that of the statement. In most cases the first operand is the event id.
    std::vector<int32_t> operands;
    // Written without the "SCRIPT WARNING: " prefix, which the loop puts in front. An empty text
    // means that the status must stay empty.
    const char* warning;
    // Called after the statement ran and before the note is given back, so the note, its note-off
    // and its voice can still be read.
    std::function<void(BEngine&, const BNoteRecord&, const BVoice&)> check;
};

TEST_F(ScriptExecutorTest, EventStatementsCheckTheirValuesAndActOnTheEngineEvents)
{
    using N = const BNoteRecord&;
    using V = const BVoice&;
    // Reads a parameter back through the engine, for the note with id 7 at address 5.
    const auto par = [](BEngine& e, int32_t number) { return e.getEventParameter(7, 5, number, 0); };
    // For refused statements: key, velocity, volume factor and the first extra value must still be
    // as the loop set them up.
    const auto unchanged = [](BEngine& e, N n, V) {
        EXPECT_EQ(n.key, 60);
        EXPECT_EQ(n.velocity, 100);
        EXPECT_EQ(enginetest::scriptState(e, n).volumeFactor, 1.0f);
        EXPECT_EQ(enginetest::scriptState(e, n).extras[0], 0);
    };
    // Each row gets a fresh note and voice, so the rows do not build on each other. An id of 7
    // names the note directly. A negative id has bit 31 set and selects by marks instead:
    // -2147483647 is bit 31 plus bit 0, which matches the note's mark 1. Some statements accept
    // this and others refuse it with a warning.
    const EventStatementCase cases[] = {
        {80, {7, -5}, "change_note: 'note' parameter out of range!", [](BEngine&, N n, V) { EXPECT_EQ(n.key, 0); }},
        {80, {-1, 60}, "change_note: event adressing via marks not allowed!", unchanged},
        {81, {7, 0}, "change_velo: 'velo' parameter out of range!", [](BEngine&, N n, V) { EXPECT_EQ(n.velocity, 1); }},
        {81, {-2147483647, 60}, "change_velo: event addressing via marks not allowed!", unchanged},
        {77, {7, 100, 0}, "", [par](BEngine& e, N, V) { EXPECT_EQ(par(e, 6), 100); }},
        {77, {-1, 100, 1}, "", [par](BEngine& e, N, V v) {
             // The tuning value counts 1,200,000 to the octave, so 100 gives a factor of 2^(100 /
             // 1,200,000). The factor must reach the running voice as well as the note's
             // parameter.
             EXPECT_EQ(par(e, 6), 100);
             EXPECT_FLOAT_EQ(v.notePitchFactor, float(std::exp2(100.0 / 1200000.0)));
         }},
        {78, {7, -3, 1}, "", [](BEngine& e, N n, V v) {
             // The pan is kept in thousandths: -3 becomes -0.003 on the note and on its voice.
             EXPECT_FLOAT_EQ(enginetest::scriptState(e, n).panOffset, -0.003f);
             EXPECT_FLOAT_EQ(v.pan, -0.003f);
         }},
        {79, {7, 2, 0}, "", [par](BEngine& e, N, V) { EXPECT_EQ(par(e, 4), 2); }},
        {52, {7, 7, 200}, "set_event_par: 'note' parameter out of range!", [](BEngine&, N n, V) { EXPECT_EQ(n.key, 127); }},
        {52, {7, 9, 0}, "set_event_par: 'velocity' parameter out of range!", [](BEngine&, N n, V) { EXPECT_EQ(n.velocity, 1); }},
        {52, {7, 1024, 1}, "set_event_par: 'parameter number' is not valid!", unchanged},
        {52, {7, 0, 33}, "", [par](BEngine& e, N, V) { EXPECT_EQ(par(e, 0), 33); }},
        {54, {7, 10, 5, 3}, "set_event_par_arr: 'allow group' must be 0 or 1!", [](BEngine& e, N n, V) { EXPECT_FALSE(e.eventPools.noteGroups.forbidden(n, 3)); }},
        {54, {7, 1028, 1, 0}, "set_event_par_arr: 'parameter constant number' is not valid!", [](BEngine& e, N n, V) { EXPECT_TRUE(e.eventPools.noteGroups.forbidden(n, 3)); }},
        {73, {-1}, "", [](BEngine&, N n, V) { EXPECT_EQ(n.ignoreMark, 2); }},
        {74, {7}, "", [](BEngine&, N n, V) { EXPECT_EQ(n.flags, BNoteRecord::kPlainReading); }},
        {107, {7}, "", [](BEngine&, N n, V) { EXPECT_EQ(n.flags, BEngine::kNoteNeverTerminates); }},
        {88, {-2147483647, 6}, "", [](BEngine&, N n, V v) {
             // The note had mark 1, and adding 6 gives 1 | 6 = 7. The voice began without any
             // marks and so shows just the added 6.
             EXPECT_EQ(n.marks, 7u);
             EXPECT_EQ(v.eventGroups, 6u);
         }},
        {89, {7, 3}, "", [](BEngine&, N n, V) { EXPECT_EQ(n.marks, 0u); }},
        {90, {7, 0}, "kill priority must be between 1 and 1000", [](BEngine& e, N n, V) { EXPECT_EQ(enginetest::scriptState(e, n).killPriority, 1); }},
        {90, {7, 5000}, "kill priority must be between 1 and 1000", [](BEngine& e, N n, V) { EXPECT_EQ(enginetest::scriptState(e, n).killPriority, 1000); }},
        {91, {7, 5000, 1}, "", [](BEngine& e, N n, V v) {
             // The fade time is given in microseconds and kept in milliseconds: 5000 becomes 5.0.
             EXPECT_EQ(enginetest::scriptState(e, n).fadeTime, 5.0f);
             EXPECT_EQ(v.fadeState, BVoice::kFadingOut);
             // The time stamp 3072 divided by 1024 units per frame is frame 3 of the block.
             EXPECT_EQ(v.fadeDelay, 3) << "from the event's frame in the block";
             EXPECT_EQ(v.fadeKillAtEnd, 1);
         }},
        {92, {7, 200}, "", [](BEngine& e, N n, V v) {
             EXPECT_EQ(enginetest::scriptState(e, n).fadeTime, -1.0f);
             EXPECT_EQ(v.fadeState, BVoice::kFadingIn);
         }},
        {93, {7}, "", [](BEngine&, N n, V) {
             ASSERT_NE(n.release, nullptr);
             // The note-off is set to the time of the current event.
             EXPECT_EQ(n.release->timeKey, 3072);
             EXPECT_EQ(n.release->originSlot, -1);
         }},
        {106, {128}, "wrong note number in _reset_rls_trig_counter()", unchanged},
        {106, {60}, "", [](BEngine& e, N, V) { EXPECT_FLOAT_EQ(e.releaseTriggerTimers[60], -0.0625f); }},
        {71, {4}, "wrong group index in allow_group!", unchanged},
        {72, {-2}, "wrong group index in disallow_group!", unchanged},
    };
    // Frame 3 of the block. The fade delay, the note-off time and the release timer expected in
    // the rows all follow from it.
    event.timeStamp = 3072;
    event.targetGroup = 2;
    for (const EventStatementCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        BNoteRecord* note = engine->newNoteEvent();
        ASSERT_NE(note, nullptr);
        note->id = 7;
        note->address = 5;
        note->key = 60;
        note->velocity = 100;
        note->marks = 1;
        engine->eventPools.noteGroups.set(*note, 3, true);
        // The voice lives on the stack of this pass and does not come from the engine's voice
        // pool. The note must let go of it before the pass ends.
        BVoice voice;
        voice.note = note;
        note->voices = &voice;
        // Starts at 0 so that the reset can be seen: it leaves minus the event's position in the
        // block, 3 frames / 48 frames per millisecond = -0.0625.
        engine->releaseTriggerTimers[60] = 0.0f;
        Statement statement(c.kind, c.operands);
        clearStatus();
        // A warning does not stop the run, so refused statements also give 1.
        EXPECT_EQ(run(1, &statement.node), 1);
        EXPECT_EQ(status(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : "");
        c.check(*engine, *note, voice);
        // Taken off before the note goes back to the pool, so that nothing there points to the
        // local voice. The note-off is unlinked before its note for the same reason.
        note->voices = nullptr;
        if (note->release)
            engine->engineEvents.releases.unlinkInUse(note->release);
        engine->returnNoteRecord(*note);
    }
}

TEST_F(ScriptExecutorTest, GroupMasksAndIgnoringActOnTheCurrentEvent)
{
    // allow_group checks the index against the instrument's groups.
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    // Four groups make index 3 the last valid one and index 4 the first that allow_group refuses.
    for (int32_t g = 0; g < 4; ++g)
        ASSERT_EQ(program->addGroup(-1, nullptr, false), g);
    BNoteRecord& note = otherNote(20);
    const BNoteGroupSets& groups = engine->eventPools.noteGroups;
    event.note = &note;
    Statement disallowAll(72, {-1});
    run(1, &disallowAll.node);
    // The index -1 stands for all groups. The check at 4095 shows that the mask reaches well past
    // the four groups the instrument has.
    EXPECT_TRUE(groups.forbidden(note, 4095));
    Statement allowOne(71, {3});
    run(1, &allowOne.node);
    // Allowing one group after forbidding all opens that group alone; its neighbour 2 stays
    // closed.
    EXPECT_FALSE(groups.forbidden(note, 3));
    EXPECT_TRUE(groups.forbidden(note, 2));
    Statement allowAll(71, {-1});
    run(1, &allowAll.node);
    EXPECT_EQ(groups.forbiddenCount(note), 0);

    Statement beyond(71, {4});
    run(1, &beyond.node);
    EXPECT_EQ(status(), "SCRIPT WARNING: wrong group index in allow_group!");
    // The engine is shared by the suite, so the instrument must not be left in the rack for the
    // next test.
    engine->rack().removeInstrument(5);

    event.ignoredBy = -1;
    Statement ignore(96, {});
    run(3, &ignore.node);
    // The event notes which script slot ignored it, here the processor's slot 2; -1 stood for
    // none.
    EXPECT_EQ(event.ignoredBy, 2);
}

TEST_F(ScriptExecutorTest, ValueStatementsReadTheEventsParameters)
{
    BNoteRecord* note = engine->newNoteEvent();
    ASSERT_NE(note, nullptr);
    note->id = 7;
    note->address = 5;
    note->marks = 1;
    // Stores the parameter under number 4 for event 7 at address 5, which is where the first read
    // below looks.
    ASSERT_TRUE(engine->setEventParameter(7, 5, 4, -6000, 0));
    Statement get(53, {7, 4});
    int32_t value = 0;
    // With a place for the value given, a statement that yields one writes it there. run() is of
    // no use here since it passes null.
    processor->execute(&get.node, &value);
    EXPECT_EQ(value, -6000);
    Statement byMarks(55, {-2147483647, 4, 1});
    // A value other than 0 beforehand, so that the 0 is seen to be written and not merely left
    // over.
    value = 5;
    processor->execute(&byMarks.node, &value);
    EXPECT_EQ(value, 0) << "ids with bit 31 set read 0";
}

TEST_F(ScriptExecutorTest, AWaitSuspendsTheCallbackWhereItGoesOn)
{
    compile("on init\ndeclare $a\nend on\n"
            "on note\n$a := 1\nwait(1000000)\n$a := 2\nwait_ticks(960)\n$a := 3\nend on\n");
    // Half a frame into the block, so that the wait is seen to count from the event and not from
    // the start of the block.
    event.timeStamp = 512;
    // Execution stops at the wait: the result is 0 and bit 0 of runFlags is cleared, which tells a
    // suspended callback from one that finished.
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(processor->runFlags & 1u, 0u) << "suspended";
    EXPECT_EQ(intValue("$a"), 1);
    ScriptWait* wait = lastWait();
    ASSERT_NE(wait, nullptr);
    // A wait in microseconds has a time on its node and -1.0 in beats. A wait in ticks is kept as
    // a length in beats.
    EXPECT_EQ(wait->beats, -1.0);
    ASSERT_NE(wait->node, nullptr);
    EXPECT_EQ(wait->node->timeKey, 512 + 48000 * 1024) << "one second at 48 kHz after the event";
    EXPECT_EQ(event.pendingWaits, 1);

    // The callback goes on behind the first wait and meets the second, so the result is 0 and
    // lastWait() gives a new record. The old one is already released.
    EXPECT_EQ(resume(*wait), 0u);
    EXPECT_EQ(intValue("$a"), 2);
    wait = lastWait();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->beats, 1.0) << "960 ticks are one beat";
    EXPECT_EQ(resume(*wait), 1u);
    EXPECT_EQ(intValue("$a"), 3);
    EXPECT_NE(processor->runFlags & 1u, 0u);
    EXPECT_EQ(lastWait(), nullptr);
    EXPECT_EQ(status(), "");
}

TEST_F(ScriptExecutorTest, WaitsThatCannotWaitAreCheckedOrPassedOver)
{
    compile("on init\ndeclare $a\nend on\n"
            "on note\ninc($a)\nwait(0)\ninc($a)\nend on\n"
            "on release\ninc($a)\nwait(5)\nend on\n");
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: wrong time parameter in wait statement!");
    ASSERT_NE(lastWait(), nullptr);
    // The event is at time 0, so the node holds the bare length: 49.152 cut to 49.
    EXPECT_EQ(lastWait()->node->timeKey, 49) << "waits 1 us: 1.024 x 48 time-stamp units";
    resume(*lastWait());
    EXPECT_EQ(intValue("$a"), 2);

    // A wait that nothing follows does nothing.
    EXPECT_EQ(run(2), 1);
    EXPECT_EQ(lastWait(), nullptr);
    EXPECT_NE(processor->runFlags & 1u, 0u);

    // After stop_wait with mode 1 the callback passes over its waits.
    processor->reset();
    compile("on init\ndeclare $a\nend on\non note\ninc($a)\nwait(5)\ninc($a)\nend on\n");
    processor->currentEvent = &event;
    processor->currentCallbackType = 1;
    // Set by hand because run() would allow waiting again. With 0 the wait is passed over, both
    // inc($a) run at once and the result is 1.
    processor->mayWait = 0;
    processor->runFlags = 1;
    EXPECT_EQ(processor->execute(callback(1)->body, nullptr), 1);
    EXPECT_EQ(intValue("$a"), 2);
    EXPECT_EQ(lastWait(), nullptr);
}

TEST_F(ScriptExecutorTest, ALoopWithAWaitRunsOneIterationPerWaitWithoutLimit)
{
    compile("on init\ndeclare $a\nend on\n"
            "on note\nwhile (1 = 1)\ninc($a)\nwait(1)\nend while\nend on\n");
    run(1);
    // The first run counts once and suspends. Each resume goes round the loop once more and
    // suspends again, so three resumes bring $a to 4. The wait still pending at the end is
    // released by TearDown.
    for (int32_t i = 0; i < 3; ++i) {
        ScriptWait* wait = lastWait();
        ASSERT_NE(wait, nullptr);
        EXPECT_EQ(resume(*wait), 0u);
    }
    EXPECT_EQ(intValue("$a"), 4);
    EXPECT_EQ(status(), "");
}

TEST_F(ScriptExecutorTest, AWaitInsideAFunctionKeepsItsFrameUntilItReturns)
{
    compile("on init\ndeclare $a\ndeclare $b\nend on\n"
            "function inner\ninc($a)\nwait(10)\ninc($a)\nend function\n"
            "function last\ninc($a)\nwait(10)\nend function\n"
            "on note\ncall inner\ninc($b)\nend on\n"
            "on release\ncall last\ninc($b)\nend on\n");
    EXPECT_EQ(run(1), 0);
    // inner has a statement left after its wait, so the way back to the caller has to be kept on
    // the stack and the wait record notes depth 1.
    EXPECT_EQ(processor->callStackSize, 1) << "the waiting callback keeps its frame";
    EXPECT_EQ(lastWait()->callDepth, 1);
    EXPECT_EQ(resume(*lastWait()), 1u);
    EXPECT_EQ(intValue("$a"), 2);
    EXPECT_EQ(intValue("$b"), 1) << "the function returned to its caller";
    EXPECT_EQ(processor->callStackSize, 0);

    // A wait that ends a function resumes at the caller's next statement.
    EXPECT_EQ(run(2), 0);
    // In last the wait is the final statement, so the function is already done when it suspends.
    // Its frame is gone, and the resume goes straight on with inc($b) in the release callback.
    EXPECT_EQ(processor->callStackSize, 0);
    EXPECT_EQ(resume(*lastWait()), 1u);
    EXPECT_EQ(intValue("$a"), 3);
    EXPECT_EQ(intValue("$b"), 2);
}

TEST_F(ScriptExecutorTest, ANoteCallbackAllocatesNothing)
{
    // The script goes through text building, a function call, an out-of-bounds warning, a division
    // by zero, a play_note whose velocity needs raising, a message and a wait. Warning paths are
    // thus counted as well as plain ones.
    compile("on init\ndeclare @s\ndeclare !t[2]\ndeclare %a[4]\ndeclare $id\ndeclare ~r\nend on\n"
            "function f\n!t[1] := @s & \"/\" & ~r\nend function\n"
            "on note\n"
            "@s := \"note \" & $id & \" of \" & 300\n"
            "call f\n"
            "%a[7] := 1\n"
            "~r := 1.0 / 0.0\n"
            "play_note(60, 0, 0, 1000)\n"
            "message(\"last \" & @s)\n"
            "wait(100)\n"
            "inc($id)\n"
            "end on\n");
    int64_t allocations = 0;
    {
        // Counts while it is in scope. The run and the resume are both inside the block; the count
        // is copied out so that the checks after it do not take part.
        zt::CountAllocations counter;
        run(1);
        resume(*lastWait());
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(madeNotes().size(), 1u);
    // $id is still 0 when the text is built, since inc($id) stands behind the wait.
    EXPECT_STREQ(engine->scriptMessage.text, "last note 0 of 300");
    EXPECT_STREQ(static_cast<BScriptParser::VariableStringArray*>(variable("!t"))->cells[1].text(), "note 0 of 300/0")
        << "the function ran before the real was assigned";
}

} // namespace

namespace {

// The engine's asynchronous operations, oldest first.
std::vector<BEngineEvent*> asyncOperations(BEngine& engine)
{
    std::vector<BEngineEvent*> list;
    // The pointers are collected first, so a caller can unlink the nodes from the list while it
    // walks the result.
    for (BEngineEvent* node = engine.midiRoutingState().asyncEvents.inUseHead(); node; node = node->tail.next)
        list.push_back(node);
    return list;
}

} // namespace

TEST_F(ScriptExecutorTest, SetEngineParWritesAtOnceOrHandsModuleChangesToTheScriptThread)
{
    // Fills the tables of built-in constants, which the names such as $ENGINE_PAR_VOLUME in the
    // scripts below refer to.
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    // The engine is given a pointer to this local worker, so the performer has to be set back to
    // null before the test returns.
    ScriptRequestWorker worker;
    setEngineRequestPerformer(&worker);
    // An empty insert slot gives 0, so a refused change can be told from one that was made.
    const auto insertType = [program](int32_t slot) {
        const BParFX* fx = program->insertBus.effectBlocks.slot(slot);
        return fx ? fx->type : 0;
    };
    compile("on init\ndeclare $init\ndeclare $first\ndeclare $second\ndeclare $type := $EFFECT_TYPE_LIMITER\n"
            "$init := set_engine_par($ENGINE_PAR_EFFECT_TYPE, $EFFECT_TYPE_COMPRESSOR, -1, 0, 1)\n"
            "set_engine_par($ENGINE_PAR_VOLUME, 250000, -1, -1, -1)\n"
            "end on\n"
            "on note\n"
            "$first := set_engine_par($ENGINE_PAR_EFFECT_TYPE, $type, -1, 0, 1)\n"
            "$second := set_engine_par($ENGINE_PAR_EFFECT_TYPE, $EFFECT_TYPE_SURROUND_PANNER, -1, 1, 1)\n"
            "set_engine_par($ENGINE_PAR_VOLUME, 750000, -1, -1, -1)\n"
            "end on\n"
            "on release\nset_engine_par($ENGINE_PAR_INTMOD_TYPE, 1, -1, 0, -1)\nend on\n"
            "on controller\nset_engine_par($ENGINE_PAR_VOLUME, 0, 0, -1, -1)\nend on\n");

    // The init callback changes the module at once and answers -1.
    run(ScriptProcessor::kInitCallback);
    EXPECT_EQ(intValue("$init"), -1);
    EXPECT_EQ(insertType(0), BParFX::kCompressor);
    // Script values run from 0 to 1,000,000 for the normalised range: 250000 is 0.25, which the
    // parameter's descriptor turns into the stored volume.
    EXPECT_FLOAT_EQ(program->volume, describedParameter(294)->toPhysical(0.25f));
    EXPECT_TRUE(engine->isParameterFlagSet(5, 294));
    EXPECT_EQ(status(), "");

    // Elsewhere a module change answers a fresh operation id and waits for
    // the "Script" thread; a plain parameter is written at once. The audio
    // thread allocates nothing for either.
    int64_t allocations = 0;
    {
        zt::CountAllocations counter;
        run(ScriptProcessor::kNoteCallback);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    const int32_t first = intValue("$first");
    EXPECT_GE(first, 0);
    // Both calls in the note callback take an id, even the one refused later, and the ids follow
    // one another.
    EXPECT_EQ(intValue("$second"), first + 1);
    EXPECT_FLOAT_EQ(program->volume, describedParameter(294)->toPhysical(0.75f));
    EXPECT_EQ(insertType(0), BParFX::kCompressor) << "not before the worker ran";
    std::vector<BEngineEvent*> operations = asyncOperations(*engine);
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0]->operationId, first);
    EXPECT_EQ(operations[0]->value, 2) << "the calling script slot";
    EXPECT_EQ(operations[0]->pending, 1);

    // Without a GUI thread the worker makes the change itself: the limiter
    // replaces the compressor (outcome 1), the surround panner is refused
    // (outcome 0).
    engine->clearParameterFlag(5, 429);
    // The result counts the requests taken from the table, including the one whose change is
    // refused.
    EXPECT_EQ(runScriptRequests(), 2);
    EXPECT_EQ(insertType(0), BParFX::kLimiter);
    EXPECT_EQ(insertType(1), 0);
    EXPECT_EQ(operations[0]->pending, 0);
    EXPECT_EQ(operations[0]->result, 1);
    EXPECT_EQ(operations[1]->pending, 0);
    EXPECT_EQ(operations[1]->result, 0);
    EXPECT_TRUE(engine->isParameterFlagSet(5, 429));
    // No dispatch runs in this test to report and free the operations, so they are unlinked by
    // hand. Otherwise they would turn up in the next listing.
    for (BEngineEvent* node : operations)
        engine->midiRoutingState().asyncEvents.unlinkInUse(node);

    // With a GUI thread the change waits for it.
    static_cast<BScriptParser::Variable*>(variable("$type"))->value = 4; // $EFFECT_TYPE_INVERTER
    QV::UIA::pumpAsyncEvents(); // this thread is the GUI thread
    ASSERT_TRUE(startGuiThreadQueue());
    run(ScriptProcessor::kNoteCallback);
    EXPECT_EQ(intValue("$first"), first + 2);
    // Two requests are handled, but handling now means passing the change on to the GUI queue. The
    // operations stay pending and the slot keeps its limiter.
    EXPECT_EQ(runScriptRequests(), 2);
    EXPECT_EQ(insertType(0), BParFX::kLimiter) << "the GUI thread has not run yet";
    operations = asyncOperations(*engine);
    ASSERT_EQ(operations.size(), 2u);
    EXPECT_EQ(operations[0]->pending, 1);
    // Runs the queued changes on this thread. Only then do the operations get their result.
    guiThreadQueue()->queue().runAll();
    stopGuiThreadQueue();
    EXPECT_EQ(insertType(0), BParFX::kInverter);
    EXPECT_EQ(operations[0]->pending, 0);
    EXPECT_EQ(operations[0]->result, 1);
    EXPECT_EQ(operations[1]->pending, 0);
    EXPECT_EQ(operations[1]->result, 0);
    for (BEngineEvent* node : operations)
        engine->midiRoutingState().asyncEvents.unlinkInUse(node);

    // A full request table drops the jobs: the operations end at once, as
    // refused, so that async_complete still comes.
    BEngineRequestParams filler;
    filler.engine = engine;
    filler.tag = ScriptRequestCode::kNothing;
    while (postEngineParameterRequest(filler)) {
    }
    run(ScriptProcessor::kNoteCallback);
    operations = asyncOperations(*engine);
    // The operations are still made when their jobs are not. They end with result 0 before any
    // worker has run.
    ASSERT_EQ(operations.size(), 2u);
    for (const BEngineEvent* operation : operations) {
        EXPECT_EQ(operation->pending, 0);
        EXPECT_EQ(operation->result, 0);
    }
    for (BEngineEvent* node : operations)
        engine->midiRoutingState().asyncEvents.unlinkInUse(node);
    // Empties the table of the fillers. The insert keeps its inverter, which shows that the
    // dropped jobs were not performed later.
    runScriptRequests();
    EXPECT_EQ(insertType(0), BParFX::kInverter);

    // Refusals warn and leave the engine alone.
    run(ScriptProcessor::kReleaseCallback);
    // Release and controller callbacks run one after the other with the status cleared between
    // them, because the second warning would replace the first.
    EXPECT_EQ(status(), "SCRIPT WARNING: set_engine_par(): parameter tag not supported!");
    clearStatus();
    run(ScriptProcessor::kControllerCallback);
    EXPECT_EQ(status(), "SCRIPT WARNING: set_engine_par(): non-existent group!");
    EXPECT_FLOAT_EQ(program->volume, describedParameter(294)->toPhysical(0.75f));
    setEngineRequestPerformer(nullptr);
    engine->rack().removeInstrument(5);

    // The multi script has no instrument to write.
    processor->reset();
    // Address -1 makes the processor belong to the multi script. CompileScript is called directly
    // because compile() would turn the expected error into a test failure.
    processor->setOwner(-1, 0);
    processor->CompileScript("on init\nset_engine_par($ENGINE_PAR_VOLUME, 0, -1, -1, -1)\nend on\n", false, false);
    // Checked fatally first, as a std::string must not be built from a null pointer.
    ASSERT_NE(processor->errorText.text(), nullptr);
    EXPECT_NE(std::string(processor->errorText.text()).find("set_engine_par() may only be called from a instrument script!"),
              std::string::npos)
        << processor->errorText.text();
}

TEST_F(ScriptExecutorTest, SetEngineParChecksTagsValuesAndWhereTheWriteGoes)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    // Clears out requests left in the table, so that the counts below start from a quiet state.
    runScriptRequests();
    const float busVolume = describedParameter(301)->toPhysical(0.5f);
    // Makes sure that the bus does not have the target volume yet; otherwise the last case could
    // pass without any write.
    ASSERT_NE(program->buses[0].volume, busVolume);
    struct Case {
        std::vector<int32_t> operands; // number, value, group, slot, generic
        const char* warning;
        // The rise in requests in use, measured before the worker empties the table again.
        int32_t requests; // handed to the "Script" thread
    };
    // The operands follow the call: parameter number, value, group, slot, generic. The same number
    // can go either way: 233 without a group is handed over as a job, while with group 0, which
    // this instrument lacks, it is refused with a warning.
    const Case cases[] = {
        {{100000, 5, -1, -1, -1}, "", 0}, // no such parameter number: silent
        {{144, 5, -1, -1, -1}, "set_engine_par() not allowed with this parameter", 0}, // aux level 0
        {{378, 11, -1, -1, -1}, "set_engine_par(): note value is not accepted!", 0},   // speed unit
        {{129, 500000, 7, 0, -1}, "", 1},   // convolution predelay: a job, even for a missing group
        {{233, 2, -1, 0, -1}, "", 1},       // start criteria mode: a job
        {{233, 2, 0, 0, -1}, "set_engine_par(): non-existent group!", 0},
        {{138, 500000, -1, -1, 1024}, "", 0}, // volume of bus 0, written at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operands[0]);
        Statement statement(kStatementSetEnginePar, c.operands);
        clearStatus();
        processor->currentEvent = &event;
        processor->currentCallbackType = ScriptProcessor::kNoteCallback;
        // 99 is not a possible result here, so the -1 expected after the call must have been
        // written by it.
        int32_t value = 99;
        const int32_t before = engineRequestsInUse();
        processor->execute(&statement.node, &value);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(status(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : "");
        EXPECT_EQ(engineRequestsInUse() - before, c.requests);
        runScriptRequests(); // no performer: released unperformed
    }
    EXPECT_FLOAT_EQ(program->buses[0].volume, busVolume);
    EXPECT_TRUE(engine->isParameterFlagSet(5, 301));
    engine->rack().removeInstrument(5);
}

namespace {

// The text a string variable of the processor holds (after running).
std::string textValue(ScriptProcessor& processor, const char* name)
{
    // Follows the same index rule as variable(). A missing variable gives "<no variable>", which
    // no test mistakes for an empty text.
    const int32_t index = processor.findSymbol(name);
    if (index < VariableBase::kFirstUserIndex)
        return "<no variable>";
    // The cast is checked, unlike the one in intValue: a variable that is not a text gives an
    // empty string, and so does a text that was never set.
    const auto* v = dynamic_cast<const BScriptParser::VariableString*>(
        processor.resolveVariable(index - VariableBase::kFirstUserIndex));
    const char* text = v ? v->text.text() : nullptr;
    return text ? text : "";
}

} // namespace

TEST_F(ScriptExecutorTest, GetEngineParReadsTheInstrumentByTagKindAndAddress)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ScriptRequestWorker worker;
    setEngineRequestPerformer(&worker);
    // The model is set directly, so the reads are tested without depending on set_engine_par.
    program->volume = describedParameter(294)->toPhysical(0.5f);
    program->buses[0].volume = describedParameter(301)->toPhysical(0.25f);
    compile("on init\ndeclare $refused\ndeclare $gone\n"
            "declare $volume\ndeclare $aux\ndeclare $bus\ndeclare $group\ndeclare $nogroup\n"
            "declare $type\ndeclare $intmod\ndeclare $unknown\n"
            "declare @text\ndeclare @none\ndeclare @refused\n"
            "set_engine_par($ENGINE_PAR_EFFECT_TYPE, $EFFECT_TYPE_IRC, -1, 0, 1)\n"
            "$refused := set_engine_par($ENGINE_PAR_SPEED_UNIT, 11, -1, 1, -1)\n"
            "end on\n"
            "on note\n"
            "$volume := get_engine_par($ENGINE_PAR_VOLUME, -1, -1, -1)\n"
            "$aux := get_engine_par($ENGINE_PAR_AUX_LEVEL_0, -1, -1, -1)\n"
            "$bus := get_engine_par($ENGINE_PAR_VOLUME, -1, -1, $QV_BUS_OFFSET)\n"
            "$group := get_engine_par($ENGINE_PAR_VOLUME, 0, -1, -1)\n"
            "$nogroup := get_engine_par($ENGINE_PAR_VOLUME, 1, -1, -1)\n"
            "$type := get_engine_par($ENGINE_PAR_EFFECT_TYPE, -1, 0, 1)\n"
            "$intmod := get_engine_par($ENGINE_PAR_INTMOD_TYPE, -1, 0, -1)\n"
            "$unknown := get_engine_par(100000, -1, -1, -1)\n"
            "@text := get_engine_par_disp($ENGINE_PAR_VOLUME, -1, -1, -1)\n"
            "@none := get_engine_par_disp(100000, -1, -1, -1)\n"
            "@refused := get_engine_par_disp($ENGINE_PAR_EFFECT_TYPE, -1, 0, 1)\n"
            "end on\n"
            "on release\n$gone := get_engine_par($ENGINE_PAR_VOLUME, 1, -1, -1)\nend on\n");
    run(ScriptProcessor::kInitCallback);
    const BParFX* fx = program->insertBus.effectBlocks.slot(0);
    ASSERT_NE(fx, nullptr);
    // The init callback puts the convolution in at once, and the read of the effect type in the
    // note callback needs it to be there.
    ASSERT_EQ(fx->type, BParFX::kConvolution);
    EXPECT_EQ(intValue("$refused"), -1);
    EXPECT_EQ(status(), "SCRIPT WARNING: set_engine_par(): note value is not accepted!");
    clearStatus();

    int64_t allocations = 0;
    {
        zt::CountAllocations counter;
        run(ScriptProcessor::kNoteCallback);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    // A stored normalised 0.5 reads back as 500000 on the script's scale.
    EXPECT_EQ(intValue("$volume"), 500000);
    EXPECT_EQ(intValue("$aux"), 0);
    EXPECT_EQ(intValue("$bus"), 250000) << "bus 0's own volume";
    // The expected value is made from the engine's own reading of group 0: the float times
    // 1,000,000, rounded by adding 0.5 before the cast.
    EXPECT_EQ(intValue("$group"),
              int32_t(GetEngineParameter(*engine, 5, 294, 2, -1, 0, -1).asFloat() * 1000000.0 + 0.5));
    // Group 1 does not exist. The read gives 0 and a warning, but that warning is overwritten
    // later in the same run, so the release callback repeats the read on its own.
    EXPECT_EQ(intValue("$nogroup"), 0);
    EXPECT_EQ(intValue("$type"), 19) << "the convolution in the script's numbering";
    EXPECT_EQ(intValue("$intmod"), GetEngineParameter(*engine, 5, 506, 2, 0, -1, -1).asInt());
    EXPECT_EQ(intValue("$unknown"), 0);
    EXPECT_EQ(textValue(*processor, "@text"), GetEngineParameter(*engine, 5, 294, 3, -1, -1, -1).asText());
    EXPECT_NE(textValue(*processor, "@text"), "");
    EXPECT_EQ(textValue(*processor, "@none"), "");
    // An effect type has no display text for scripts: the result is empty and a warning is left,
    // whereas the unknown number above gives an empty text.
    EXPECT_EQ(textValue(*processor, "@refused"), "");
    // The last refusal is the one the status line shows.
    EXPECT_EQ(status(), "SCRIPT WARNING: get_engine_par_disp() not allowed with this parameter");
    clearStatus();
    run(ScriptProcessor::kReleaseCallback);
    EXPECT_EQ(intValue("$gone"), 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: get_engine_par(): non-existent group!");
    clearStatus();

    // The write the reads see: 250000 stores 0.25.
    compile("on init\nset_engine_par($ENGINE_PAR_VOLUME, 250000, -1, -1, -1)\n"
            "declare $back\n$back := get_engine_par($ENGINE_PAR_VOLUME, -1, -1, -1)\nend on\n");
    // Write and read stand in the same init callback, so the read shows that the write took effect
    // at once.
    run(ScriptProcessor::kInitCallback);
    EXPECT_FLOAT_EQ(describedParameter(294)->toNormalised(program->volume), 0.25f);
    EXPECT_EQ(intValue("$back"), 250000);
    setEngineRequestPerformer(nullptr);
    engine->rack().removeInstrument(5);

    // The instrument forms belong to instrument scripts.
    processor->reset();
    processor->setOwner(-1, 0);
    processor->CompileScript("on init\ndeclare $a\n$a := get_engine_par($ENGINE_PAR_VOLUME, -1, -1, -1)\nend on\n",
                             false, false);
    ASSERT_NE(processor->errorText.text(), nullptr);
    EXPECT_NE(std::string(processor->errorText.text()).find("get_engine_par() may only be called from a instrument script!"),
              std::string::npos)
        << processor->errorText.text();
}

TEST_F(ScriptExecutorTest, ConvolutionWritesWaitForTheScriptThreadAndTheLaterEqualWriteWins)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    runScriptRequests();
    ScriptRequestWorker worker;
    setEngineRequestPerformer(&worker);
    compile("on init\ndeclare $first\ndeclare $second\ndeclare $read\n"
            "set_engine_par($ENGINE_PAR_EFFECT_TYPE, $EFFECT_TYPE_IRC, -1, 0, 1)\nend on\n"
            "on note\n"
            "$first := set_engine_par($ENGINE_PAR_IRC_PREDELAY, 200000, -1, 0, 1)\n"
            "$second := set_engine_par($ENGINE_PAR_IRC_PREDELAY, 700000, -1, 0, 1)\n"
            "end on\n"
            "on release\n$read := get_engine_par($ENGINE_PAR_IRC_PREDELAY, -1, 0, 1)\nend on\n");
    // Puts the convolution into the slot at once, so that the predelay has an effect to belong to.
    run(ScriptProcessor::kInitCallback);
    run(ScriptProcessor::kReleaseCallback);
    // The predelay before any write, kept to show later that the queued writes have not touched
    // it.
    const int32_t before = intValue("$read");
    const int32_t inUse = engineRequestsInUse();
    run(ScriptProcessor::kNoteCallback);
    // A write that waits for the thread answers -1. An operation id is given for a change of
    // effect type, not for a plain value.
    EXPECT_EQ(intValue("$first"), -1);
    EXPECT_EQ(intValue("$second"), -1);
    EXPECT_EQ(engineRequestsInUse() - inUse, 2);
    run(ScriptProcessor::kReleaseCallback);
    EXPECT_EQ(intValue("$read"), before) << "not before the worker ran";
    // Both writes occupy the table until the worker runs. It performs one and drops the other,
    // after which the table is back to its earlier level.
    EXPECT_EQ(runScriptRequests(), 1) << "the second write superseded the first";
    EXPECT_EQ(engineRequestsInUse(), inUse);
    run(ScriptProcessor::kReleaseCallback);
    // The value goes to a stored float and back, so a difference of 1 in a million is allowed.
    EXPECT_NEAR(intValue("$read"), 700000, 1);
    setEngineRequestPerformer(nullptr);
    engine->rack().removeInstrument(5);
}

TEST_F(ScriptExecutorTest, TheMultiScriptsEngineParametersAddressSlotsStripsAndTheMaster)
{
    initBuiltInConstantTables();
    BBank& rack = engine->rack();
    BProgram* program = rack.createInstrument(0); // rack slot 0
    ASSERT_NE(program, nullptr);
    // Master volume and tuning belong to the shared rack and are put back at the end, as is the
    // MIDI channel of slot 0.
    const float savedVolume = rack.masterVolume;
    const float savedTune = rack.masterTune;
    // A factor of 1.0 is the untuned state. It lies in the middle of the range and so reads as
    // 500000, shown as 440.00.
    engine->setMasterTune(1.0f);
    engine->setMasterVolume(describedParameter(294)->toPhysical(0.5f));
    processor->reset();
    processor->setOwner(-1, 0);
    compile("on init\n"
            "declare $tune\ndeclare $volume\ndeclare $omni\ndeclare $aux\ndeclare $unknown\ndeclare @tune\n"
            "$tune := get_engine_par_m($ENGINE_PAR_TUNE, -1, -1, -1)\n"
            "@tune := get_engine_par_disp_m($ENGINE_PAR_TUNE, -1, -1, -1)\n"
            "$volume := get_engine_par_m($ENGINE_PAR_VOLUME, -1, -1, -1)\n"
            "$omni := get_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 0, -1, -1)\n"
            "set_engine_par_m($ENGINE_PAR_AUX_LEVEL_0, 300000, 0, -1, -1)\n"
            "$aux := get_engine_par_m($ENGINE_PAR_AUX_LEVEL_0, 0, -1, -1)\n"
            "$unknown := get_engine_par_m(100000, 0, -1, -1)\n"
            "end on\n");
    const int32_t savedChannel = engine->slotMidiChannel(0);
    // The engine counts omni as 0 and the channels from 1, the script one lower: engine 0 reads as
    // -1, and script channel 3 is stored as 4.
    engine->setSlotMidiChannel(0, 0); // omni
    ASSERT_EQ(engine->slotMidiChannel(0), 0);
    run(ScriptProcessor::kInitCallback);
    EXPECT_EQ(intValue("$tune"), 500000) << "the neutral tuning";
    EXPECT_EQ(textValue(*processor, "@tune"), "440.00");
    EXPECT_EQ(intValue("$volume"), 500000);
    EXPECT_EQ(intValue("$omni"), -1);
    EXPECT_EQ(intValue("$aux"), 300000) << "the slot's aux level, written and read back";
    EXPECT_EQ(intValue("$unknown"), 0);
    EXPECT_EQ(status(), "");

    // Refusals: the value or text each gives, and the warning.
    const struct {
        // The script line to try. In the get forms the slot or output channel is the second
        // argument; in the set forms the value comes second and the slot or channel third.
        const char* line;
        // Compared for lines that assign to $r. Lines that assign to @t must leave an empty text,
        // and for the set lines just the warning counts.
        int32_t value;
        const char* warning;
    } refusals[] = {
        {"$r := get_engine_par_m($ENGINE_PAR_VOLUME, 10, -1, -1)", 0, "get_engine_par_m(): slot not active"},
        {"$r := get_engine_par_m($ENGINE_PAR_VOLUME, 64, -1, -1)", 0, "get_engine_par_m(): slot index out of bounds"},
        {"$r := get_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 64, -1, -1)", -1,
         "get_engine_par_m(): slot index out of bounds"},
        {"$r := get_engine_par_m($ENGINE_PAR_IRC_PREDELAY, 200, 0, 0)", 0,
         "get_engine_par_m(): output channel index out of bounds"},
        {"$r := get_engine_par_m($ENGINE_PAR_IRC_PREDELAY, 127, 0, 0)", 0, "get_engine_par(): output channel not active"},
        {"$r := get_engine_par_m($ENGINE_PAR_AUX_LEVEL_0, -1, -1, -1)", 0,
         "get_engine_par_m() not allowed with this parameter"},
        {"$r := get_engine_par_m($ENGINE_PAR_INTMOD_TYPE, 0, -1, -1)", 0, "get_engine_par() not allowed with this parameter"},
        {"@t := get_engine_par_disp_m($ENGINE_PAR_AUX_LEVEL_0, -1, -1, -1)", 0,
         "get_engine_par_disp_m() not allowed with this parameter"},
        {"@t := get_engine_par_disp_m($ENGINE_PAR_VOLUME, 10, -1, -1)", 0, "get_engine_par_disp_m(): slot not active"},
        {"@t := get_engine_par_disp_m($ENGINE_PAR_IRC_PREDELAY, 128, 0, 0)", 0,
         "get_engine_par_disp_m(): output channel index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 64, 0, -1, -1)", 0,
         "set_engine_par_m(): value parameter out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 3, 64, -1, -1)", 0, "set_engine_par_m(): slot index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_VOLUME, 0, 10, -1, -1)", 0, "set_engine_par_m(): slot not active"},
        {"set_engine_par_m($ENGINE_PAR_VOLUME, 0, 64, -1, -1)", 0, "set_engine_par(): slot index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_AUX_LEVEL_0, 0, -1, -1, -1)", 0,
         "set_engine_par_m() not allowed with this parameter"},
        {"set_engine_par_m($ENGINE_PAR_IRC_PREDELAY, 0, 300, 0, 0)", 0,
         "set_engine_par_m(): output channel index out of bounds"},
        {"set_engine_par_m($ENGINE_PAR_IRC_PREDELAY, 0, 127, 0, 0)", 0, "set_engine_par_m(): output channel not active"},
        {"set_engine_par_m($ENGINE_PAR_INTMOD_TYPE, 0, 0, -1, -1)", 0, "set_engine_par() not allowed with this parameter"},
        {"set_engine_par_m(100000, 0, 0, -1, -1)", 0, ""},
    };
    const int32_t requests = engineRequestsInUse();
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.line);
        // $r starts at 99 and @t at "x", so the value a refused call gives is seen to replace
        // them.
        compile(std::string("on init\ndeclare $r := 99\ndeclare @t\n@t := \"x\"\n") + refusal.line + "\nend on\n");
        clearStatus();
        run(ScriptProcessor::kInitCallback);
        EXPECT_EQ(status(), *refusal.warning ? std::string("SCRIPT WARNING: ") + refusal.warning : "");
        if (refusal.line[0] == '$') {
            EXPECT_EQ(intValue("$r"), refusal.value);
        }
        if (refusal.line[0] == '@') {
            EXPECT_EQ(textValue(*processor, "@t"), "");
        }
    }
    // No refused line left a request behind for the script thread.
    EXPECT_EQ(engineRequestsInUse(), requests);
    EXPECT_FLOAT_EQ(rack.masterTune, 1.0f);
    EXPECT_EQ(engine->slotMidiChannel(0), 0) << "the refused channel changed nothing";

    clearStatus();
    compile("on init\ndeclare $channel\n"
            "set_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 3, 0, -1, -1)\n"
            "$channel := get_engine_par_m($ENGINE_PAR_MIDI_CHANNEL, 0, -1, -1)\n"
            "set_engine_par_m($ENGINE_PAR_TUNE, 1000000, -1, -1, -1)\n"
            "set_engine_par_m($ENGINE_PAR_VOLUME, 250000, -1, -1, -1)\nend on\n");
    run(ScriptProcessor::kInitCallback);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(engine->slotMidiChannel(0), 4);
    EXPECT_EQ(intValue("$channel"), 3);
    // The highest value raises the tuning by two semitones: 2^(2/12) = 2^(1/6), about 1.1225.
    EXPECT_NEAR(rack.masterTune, std::pow(2.0f, 1.0f / 6.0f), 0.005f) << "the top of the tuning range";
    EXPECT_FLOAT_EQ(rack.masterVolume, describedParameter(294)->toPhysical(0.25f));

    engine->setMasterTune(savedTune);
    engine->setMasterVolume(savedVolume);
    engine->setSlotMidiChannel(0, savedChannel);
    rack.removeInstrument(0);

    // The multi forms belong to the multi script.
    processor->reset();
    // Back to an instrument script, for which the multi forms are a compile error.
    processor->setOwner(5, 2);
    processor->CompileScript("on init\nset_engine_par_m($ENGINE_PAR_TUNE, 0, -1, -1, -1)\nend on\n", false, false);
    ASSERT_NE(processor->errorText.text(), nullptr);
    EXPECT_NE(std::string(processor->errorText.text()).find("set_engine_par_m() may only be called from a multi script!"),
              std::string::npos)
        << processor->errorText.text();
}

TEST_F(ScriptExecutorTest, BuiltInVariablesAndValueFunctionsGiveTheirValuesAndFallbacks)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    ScriptHostReadings& transport = engine->scriptReadings;
    // A full copy of the shared readings, put back at the end of the test.
    const ScriptHostReadings savedTransport = transport;
    // At 120 beats per minute a quarter lasts 500,000 us, a 4/4 bar 2,000,000 and an eighth
    // triplet a third of a quarter, rounded to 166,667.
    transport.tempo = 120.0f;
    transport.numerator = 4;
    transport.denominator = 4;
    transport.running = 1;
    BNoteRecord* note = engine->newNoteEvent();
    ASSERT_NE(note, nullptr);
    note->id = 4242;
    note->address = 5;
    note->key = 60;
    note->velocity = 100;

    // Each case: an integer expression or a text expression (starting with
    // "@"), what it gives, and the warning it leaves ("" none).
    struct Case {
        const char* expression;
        const char* value;
        const char* warning;
    };
    // Out-of-range reads give a fallback, but not the same one throughout: 0, -1, an empty text or
    // a fixed name, some with a warning and some without. real_to_int cuts towards zero, so -2.7
    // gives -2, and it holds too large a number at 2147483647.
    const Case cases[] = {
        {"%CC[130]", "0", ""},
        {"%NOTE_DURATION[200]", "0", ""},
        {"%KEY_DOWN[128]", "0", "index out of range for %KEY_DOWN"},
        {"%EVENT_PAR[4]", "0", "index out of range for %EVENT_PAR"},
        {"$EVENT_NOTE", "60", ""},
        {"$DURATION_QUARTER", "500000", ""},
        {"$DURATION_BAR", "2000000", ""},
        {"$DURATION_EIGHTH_TRIPLET", "166667", ""},
        {"ms_to_ticks(500000)", "960", ""},
        {"ticks_to_ms(960)", "500000", ""},
        {"find_group(\"x\")", "0", "group \"x\" not found - index will be invalid!"},
        {"find_mod(0, \"lfo\")", "0", "object \"lfo\" not found - index will be invalid!"},
        {"find_target(-1, 0, \"t\")", "0", "object \"t\" not found - index will be invalid!"},
        {"real_to_int(1000000000000.0)", "2147483647", ""},
        {"real_to_int(-2.7)", "-2", ""},
        {"real_to_int(sqrt(-1.0))", "42", "real_to_int() clipped nan to 42."},
        {"search(%EVENT_PAR, 77)", "2", ""},
        {"search(%EVENT_PAR, 12345)", "-1", ""},
        {"get_keyrange_min_note(128)", "-1", "get_keyrange_min_note() -> noteNr must be between 0 or 127)"},
        {"get_voice_limit(2)", "-1", "get_max_voices() -> type must be between 0 or 1)"},
        {"@group_name(-1)", "<non-existing group>", ""},
        {"$PLAYED_VOICES_INST", "0", ""},
        {"@get_folder(7)", "", ""},
        {"@get_key_name(128)", "", ""},
        {"@get_keyrange_name(-1)", "", ""},
        {"@output_channel_name(128)", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const bool text = c.expression[0] == '@';
        // The leading "@" marks the kind of case and is dropped from the expression; it decides
        // whether the result goes to @t or $v.
        compile(std::string("on init\ndeclare $v\ndeclare @t\nend on\non note\n")
                + (text ? std::string("@t := ") + (c.expression + 1) : std::string("$v := ") + c.expression)
                + "\nend on\n");
        run(ScriptProcessor::kInitCallback);
        event.eventId = note->id;
        event.note = note;
        event.noteNumber = 60;
        event.velocity = 100;
        event.midiChannel = 0;
        ASSERT_NE(processor->eventServices(), nullptr);
        // Puts 77 into the event's parameter with index 2, so the search for 77 finds index 2 and
        // the search for 12345 finds nothing.
        ASSERT_TRUE(processor->eventServices()->setEventParameter(5, note->id, 2, 77, 0)); // $EVENT_PAR_2
        clearStatus();
        run(ScriptProcessor::kNoteCallback);
        if (text)
            EXPECT_EQ(textValue(*processor, "@t"), c.value);
        else
            EXPECT_EQ(std::to_string(intValue("$v")), c.value);
        EXPECT_EQ(status(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : "");
    }

    // The bar has no length while the transport stands; $CC_NUM names pitch
    // bend 128 and channel pressure 129 in controller callbacks.
    compile("on init\ndeclare $bar\ndeclare $num\nend on\n"
            "on note\n$bar := $DURATION_BAR\nend on\non controller\n$num := $CC_NUM\nend on\n");
    run(ScriptProcessor::kInitCallback);
    // Stopped after the init run; tempo and signature stay as they are, so the 0 comes from the
    // transport alone.
    transport.running = 0;
    run(ScriptProcessor::kNoteCallback);
    EXPECT_EQ(intValue("$bar"), 0);
    const struct {
        uint32_t command;
        int32_t number;
    } controllers[] = {{0xE0, 128}, {0xD0, 129}, {0xB0, 7}, {0x90, 0}};
    for (const auto& controller : controllers) {
        event.midiCommand = controller.command;
        event.byte1 = 7;
        run(ScriptProcessor::kControllerCallback);
        EXPECT_EQ(intValue("$num"), controller.number) << controller.command;
    }

    // A text longer than a script text is cut at 320 characters.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    // Group names have no such limit, so the cut happens when the name becomes a script text: 400
    // characters in, 320 out.
    program->group(0)->name = std::string(400, 'g');
    compile("on init\ndeclare @t\ndeclare $count\ndeclare $selected\n@t := group_name(0)\n"
            "$count := num_elements(%GROUPS_SELECTED)\n$selected := %GROUPS_SELECTED[0]\nend on\n");
    run(ScriptProcessor::kInitCallback);
    EXPECT_EQ(textValue(*processor, "@t"), std::string(320, 'g'));
    EXPECT_EQ(intValue("$count"), 1);
    EXPECT_EQ(intValue("$selected"), program->group(0)->selectedForEdit ? 1 : 0);

    // The rack's slot kinds are the multi script's; past the rack: 0.
    processor->reset();
    processor->setOwner(-1, 0);
    compile("on init\ndeclare $held\ndeclare $past\n$held := %SLOT_TYPE[0]\n$past := %SLOT_TYPE[64]\nend on\n");
    clearStatus();
    run(ScriptProcessor::kInitCallback);
    EXPECT_EQ(intValue("$held"), engine->rack().slot(0)->kind());
    // Slot 0 holds something, so its kind is not 0 and differs from the result past the rack's
    // end.
    EXPECT_NE(intValue("$held"), 0);
    EXPECT_EQ(intValue("$past"), 0);
    EXPECT_EQ(status(), "");

    transport = savedTransport;
    engine->returnNoteRecord(*note);
    engine->rack().removeInstrument(5);
}

TEST_F(ScriptExecutorTest, ReadingEveryBuiltInVariableAndValueFunctionAllocatesNothing)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    // One assignment to $v is made from each entry. An addition here is covered by the allocation
    // count without further work, as long as it may be read in a note callback; the ones bound to
    // another callback are placed there by hand.
    const char* const variables[] = {
        "%CC[1]", "$EVENT_NOTE", "$EVENT_VELOCITY", "$EVENT_ID", "%EVENT_PAR[0]",
        "%GROUPS_AFFECTED[0]", "%GROUPS_SELECTED[0]", "$NOTE_HELD", "%KEY_DOWN[60]", "%KEY_DOWN_OCT[0]",
        "%NOTE_DURATION[60]", "$DISTANCE_BAR_START", "$DURATION_BAR", "$SIGNATURE_NUM", "$SIGNATURE_DENOM",
        "$DURATION_QUARTER", "$DURATION_EIGHTH", "$DURATION_SIXTEENTH", "$DURATION_QUARTER_TRIPLET",
        "$DURATION_EIGHTH_TRIPLET", "$DURATION_SIXTEENTH_TRIPLET", "$QV_SONG_POSITION",
        "$QV_CALLBACK_ID", "$QV_CALLBACK_TYPE", "$QV_TRANSPORT_ACTIVE", "$QV_TRANSPORT_RUNNING", "$ENGINE_UPTIME",
        "$MIDI_CHANNEL",
        "$NUM_GROUPS", "$NUM_ZONES", "$NUM_OUTPUT_CHANNELS", "$REF_GROUP_IDX", "$REF_SLOT_IDX",
        "$PLAYED_VOICES_TOTAL", "$PLAYED_VOICES_INST", "$ZSP_TIMER", "$CURRENT_SCRIPT_SLOT", "%POLY_AT[60]",
        "search(%KEY_DOWN, 1)", "ms_to_ticks(1000)", "ticks_to_ms(96)", "find_group(\"default group\")", "find_mod(0, \"x\")",
        "real_to_int(2.5)", "get_keyrange_min_note(60)", "get_keyrange_max_note(60)", "get_voice_limit(0)",
        "get_engine_par($ENGINE_PAR_VOLUME, -1, -1, -1)",
        "num_slices(0)", "num_slices_zone(0)", "slice_start(0, 1)", "slice_length(0, 1)",
        "slice_idx_loop_start(0, 0)", "slice_idx_loop_end(0, 0)", "slice_loop_count(0, 0)",
        "zone_slice_start(0, 1)", "zone_slice_length(0, 1)", "zone_slice_idx_loop_start(0, 0)",
        "zone_slice_idx_loop_end(0, 0)", "zone_slice_loop_count(0, 0)", "get_sample_length(0)",
        "change_time_with_pitch($EVENT_ID, 100)", "event_status($EVENT_ID)", "pgs_get_key_val(counted_key, 0)",
        "pgs_get_key_val(missing_key, 0)", "num_elements(%GROUPS_SELECTED)", "find_target(0, 0, \"t\")",
    };
    // The same for expressions that give a text, assigned to @t.
    const char* const texts[] = {"group_name(0)", "output_channel_name(0)", "get_folder(7)",
                                 "get_engine_par_disp($ENGINE_PAR_VOLUME, -1, -1, -1)", "get_folder(0)",
                                 "get_folder(1)", "get_folder(2)", "get_folder(3)", "pgs_get_str_key_val(text_key)",
                                 "pgs_get_str_key_val(counted_key)", "get_menu_item_str(get_ui_id($menu), 0)",
                                 "get_key_name(60)", "get_keyrange_name(60)"};
    // A zone with slices and persistent keys, so that the queries find what
    // they look for.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    BZone* zone = program->zone(0);
    // The zone_ queries in the list above ask for zone id 0, so this zone must have it.
    zone->uniqueID = 0;
    ASSERT_EQ(zone->resizeSliceList(3, 1000), 0);
    zone->sliceTables[0].loops[0].mode = BLoop::kModeUntilEnd;
    // The two keys are made for the key queries above; missing_key is left out on purpose so that
    // the failing lookup is counted too.
    ASSERT_TRUE(engine->pgsCreateKey(5, "counted_key", 2));
    ASSERT_TRUE(engine->pgsCreateStrKey(5, "text_key"));
    program->path = posixPath("/data/instruments/counted.zqi");
    std::string script = "on init\ndeclare $v\ndeclare @t\ndeclare ui_menu $menu\ndeclare ui_file_selector $fs\n"
                         "end on\non note\n";
    for (const char* v : variables)
        script += std::string("$v := ") + v + "\n";
    for (const char* t : texts)
        script += std::string("@t := ") + t + "\n";
    // The variables bound to one callback are read there.
    compile(script + "end on\non poly_at\n$v := $POLY_AT_NUM\nend on\n"
            + "on controller\n$v := %CC_TOUCHED[1]\n$v := $CC_NUM\nend on\n"
            + "on listener\n$v := $QV_SIGNAL_TYPE\nend on\n"
            + "on rpn\n$v := $RPN_ADDRESS\n$v := $RPN_VALUE\nend on\n"
            + "on async_complete\n$v := $QV_ASYNC_ID\n$v := $QV_ASYNC_EXIT_STATUS\nend on\n"
            + "on ui_control($fs)\n@t := fs_get_filename(get_ui_id($fs), 2)\nend on\n");
    run(ScriptProcessor::kInitCallback);
    // The path is set after the init run and read in the ui_control callback through
    // fs_get_filename.
    processor->controlTables().fileSelectors[0].filePath.set("/audio/take.wav");
    event.noteNumber = 60;
    event.midiChannel = 0;
    // Runs the callbacks of this script one after the other; type 6 is the ui_control callback of
    // the file selector.
    const auto runAll = [this] {
        run(ScriptProcessor::kNoteCallback);
        run(ScriptProcessor::kPolyAtCallback);
        run(ScriptProcessor::kControllerCallback);
        run(ScriptProcessor::kListenerCallback);
        run(ScriptProcessor::kRpnCallback);
        run(ScriptProcessor::kAsyncCompleteCallback);
        run(6);
    };
    // A first pass outside the count, so that what is set up once, on first use, does not count.
    // The second pass has to manage without any allocation.
    runAll(); // warm up
    int64_t allocations = 0;
    {
        zt::CountAllocations counter;
        runAll();
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);

    // The multi script's own: the MIDI bytes, the slot kinds and lists.
    processor->reset();
    processor->setOwner(-1, 0);
    compile("on init\ndeclare $v\nend on\non midi_in\n$v := $MIDI_COMMAND\n$v := $MIDI_BYTE_1\n$v := $MIDI_BYTE_2\n"
            "$v := %SLOT_TYPE[0]\n$v := %SLOTS_AFFECTED[0]\n$v := search(%SLOTS_AFFECTED, 3)\n"
            "$v := slotidx_to_guiidx(3)\n$v := guiidx_to_slotidx(20)\n$v := $REF_SLOT_IDX\nend on\n");
    run(ScriptProcessor::kInitCallback);
    // The multi script gets its own uncounted first pass.
    run(ScriptProcessor::kMidiInCallback);
    {
        zt::CountAllocations counter;
        run(ScriptProcessor::kMidiInCallback);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    engine->rack().removeInstrument(5);
}

TEST_F(ScriptExecutorTest, AsyncCompleteReportsTheEffectTypeChangesOutcomeToTheSlotThatAskedForIt)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    runScriptRequests();
    ScriptRequestWorker worker; // without a GUI thread it makes the change itself
    setEngineRequestPerformer(&worker);
    compile("on init\ndeclare $changed\ndeclare $refused\ndeclare $id\ndeclare $status\ndeclare $calls\nend on\n"
            "on note\n"
            "$changed := set_engine_par($ENGINE_PAR_EFFECT_TYPE, $EFFECT_TYPE_LIMITER, -1, 0, 1)\n"
            "$refused := set_engine_par($ENGINE_PAR_EFFECT_TYPE, $EFFECT_TYPE_SURROUND_PANNER, -1, 1, 1)\n"
            "end on\n"
            "on async_complete\ninc($calls)\n"
            "if ($calls = 1)\n$id := $QV_ASYNC_ID\n$status := $QV_ASYNC_EXIT_STATUS\nend if\nend on\n");
    run(ScriptProcessor::kInitCallback);
    // The engine reports to the processor found in the instrument's slot 2. The program gets a raw
    // pointer while the fixture keeps the ownership, so the slot is set back to null before the
    // test ends.
    program->scriptProcessors[2] = processor.get(); // the slot the engine delivers to
    run(ScriptProcessor::kNoteCallback);
    const int32_t changed = intValue("$changed");
    ASSERT_GE(changed, 0);
    ASSERT_EQ(intValue("$refused"), changed + 1);

    // Nothing is reported before the operations ended.
    DispatchEngineEvents(*engine, 128);
    // The worker has not run, so both operations are still pending and the dispatch passes them
    // over.
    EXPECT_EQ(intValue("$calls"), 0);
    EXPECT_EQ(runScriptRequests(), 2);
    DispatchEngineEvents(*engine, 128);
    // Both outcomes come in one dispatch, oldest first. The script records the first call alone,
    // which is why $id is that of the limiter.
    EXPECT_EQ(intValue("$calls"), 2);
    EXPECT_EQ(intValue("$id"), changed);
    EXPECT_EQ(intValue("$status"), 1) << "the limiter was put in";
    // The dispatch frees the operations it has reported, so no unlinking by hand is needed here.
    EXPECT_EQ(engine->midiRoutingState().asyncEvents.inUseCount(), 0);

    // The refused change reports 0; so does a change whose job was dropped
    // because the request table was full.
    compile("on init\ndeclare $id\ndeclare $status := 7\ndeclare $asked\nend on\n"
            "on note\n$asked := set_engine_par($ENGINE_PAR_EFFECT_TYPE, $EFFECT_TYPE_SURROUND_PANNER, -1, 1, 1)\n"
            "end on\n"
            "on async_complete\n$id := $QV_ASYNC_ID\n$status := $QV_ASYNC_EXIT_STATUS\nend on\n");
    // Sets $status to 7, so that the 0 reported for the dropped job is seen to arrive.
    run(ScriptProcessor::kInitCallback);
    BEngineRequestParams filler;
    filler.engine = engine;
    filler.tag = ScriptRequestCode::kNothing;
    while (postEngineParameterRequest(filler)) {
    }
    // The table is full, so the job is dropped. The operation still ends as refused, and the next
    // dispatch reports it without a worker run.
    run(ScriptProcessor::kNoteCallback);
    const int32_t dropped = intValue("$asked");
    EXPECT_GT(dropped, changed + 1) << "the counter only grows";
    DispatchEngineEvents(*engine, 128);
    EXPECT_EQ(intValue("$id"), dropped);
    EXPECT_EQ(intValue("$status"), 0);
    // Takes the fillers out again, so that the next test finds room in the table.
    runScriptRequests();

    program->scriptProcessors[2] = nullptr;
    setEngineRequestPerformer(nullptr);
    engine->rack().removeInstrument(5);
}

namespace {

// One value function case: an integer expression or a text expression
// (starting with "@"), what it gives, and the warning it leaves ("" none).
struct ValueCase {
    // An expression starting with "@" is assigned to a text variable without that sign; others go
    // to an integer variable.
    const char* expression;
    // Integers are written as text too, so one table can hold both kinds.
    const char* value;
    const char* warning;
};

// A fixed transport the host side would write once per block.
class FixedTransport final : public ScriptTransportSource {
public:
    void writeTransport(ScriptHostReadings& readings) noexcept override
    {
        // Only tempo and the running flag are written; the other readings keep the values they
        // have.
        readings.tempo = tempo;
        readings.running = 1;
        ++writes;
    }
    float tempo = 150.0f;
    // Counts the calls, so a test can check that the engine asked once for each dispatched block.
    int32_t writes = 0;
};

} // namespace

// Adds a table-driven runner to the executor fixture. Each case is compiled into a script of its
// own, so cases share the engine's state but no script variables.
class ScriptValueFunctionTest : public ScriptExecutorTest {
protected:
    // Runs each case in a note callback (after `init` in the init callback)
    // of the processor's instrument or multi script.
    void runCases(const ValueCase* cases, size_t count, const std::string& init = "",
                  int32_t callbackType = ScriptProcessor::kNoteCallback)
    {
        // Two heads are known: the note callback for instrument scripts, and midi_in for any other
        // type passed, which is what the multi script tests use.
        const char* head = callbackType == ScriptProcessor::kNoteCallback ? "on note\n" : "on midi_in\n";
        for (size_t i = 0; i < count; ++i) {
            const ValueCase& c = cases[i];
            SCOPED_TRACE(c.expression);
            const bool text = c.expression[0] == '@';
            compile("on init\ndeclare $v\ndeclare @t\n" + init + "end on\n" + head
                    + (text ? std::string("@t := ") + (c.expression + 1) : std::string("$v := ") + c.expression)
                    + "\nend on\n");
            run(ScriptProcessor::kInitCallback);
            // Cleared after init, so the warning compared below comes from the tested expression.
            clearStatus();
            run(callbackType);
            if (text)
                EXPECT_EQ(textValue(*processor, "@t"), c.value);
            else
                EXPECT_EQ(std::to_string(intValue("$v")), c.value);
            EXPECT_EQ(status(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : "");
        }
    }
};

TEST_F(ScriptValueFunctionTest, SliceQueriesReadTheZonesMarkersLoopsAndSample)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    BZone* zone = program->zone(0);
    // A local sample of 48,000 frames at 48 kHz, one second long, so positions turn into round
    // microsecond values. It is not owned by the zone and has to be detached before the test
    // returns.
    BSamplePoolItem sample{BPath("slices.wav")};
    sample.playback.sampleRate = 48000;
    sample.playback.frameCount = 48000;
    zone->sample = &sample;
    zone->uniqueID = 77;
    // Four markers bound three slices; the last marker is the end and has no length.
    ASSERT_EQ(zone->resizeSliceList(4, 48000), 0);
    const int32_t starts[] = {0, 12000, 36000, 48000};
    for (int32_t i = 0; i < 4; ++i)
        zone->sliceList()->entries()[i].position = starts[i];
    BLoop* loops = zone->sliceTables[0].loops;
    loops[0].mode = BLoop::kModeOneShot; // no slice loop
    loops[1].mode = BLoop::kModeUntilEnd;
    // Start 1 and length 2 give the loop end 3 that the script reads.
    loops[1].loopStart = 1;
    loops[1].loopLength = 2;
    loops[1].loopCount = 4;
    BGroup* group = program->group(0);
    group->sourceMode.type = BParSrcMode::kSliceMachine;
    // Lengths are divided by the speed and positions are not. Slice 1 spans 24,000 frames, 500,000
    // us, and reads 250000; slice 2 spans 12,000 frames and reads 125000. The start of slice 1 at
    // frame 12,000 stays 250000.
    group->sourceMode.speed = 2.0f;

    const ValueCase cases[] = {
        {"num_slices(0)", "3", ""},
        {"num_slices(1)", "0", ""}, // a group without zones
        {"num_slices(2)", "0", ""}, // no such group
        {"num_slices_zone(77)", "3", ""},
        {"num_slices_zone(78)", "0", ""},
        {"slice_start(0, 1)", "250000", ""},
        {"zone_slice_start(77, 3)", "1000000", ""},
        {"slice_start(0, 4)", "0", ""},
        {"zone_slice_start(78, 1)", "0", ""},
        {"slice_length(0, 1)", "250000", ""}, // 24000 frames at twice the speed
        {"zone_slice_length(77, 2)", "125000", ""},
        {"slice_length(0, 3)", "0", ""}, // the last marker
        {"slice_idx_loop_start(0, 1)", "1", ""},
        {"slice_idx_loop_end(0, 1)", "3", ""},
        {"slice_loop_count(0, 1)", "4", ""},
        {"zone_slice_idx_loop_end(77, 1)", "3", ""},
        {"zone_slice_loop_count(77, 1)", "4", ""},
        {"slice_idx_loop_start(0, 0)", "-1", ""}, // a one-shot loop
        {"slice_idx_loop_start(0, 2)", "-1", ""}, // an unused loop
        {"zone_slice_idx_loop_start(77, 8)", "-1", ""}, // past the eight loops
        {"slice_loop_count(0, -1)", "-1", ""},
        {"zone_slice_loop_count(78, 1)", "0", ""},
        {"slice_idx_loop_end(2, 1)", "0", ""},
        {"get_sample_length(77)", "1000000", ""},
        {"get_sample_length(78)", "0", ""},
    };
    runCases(cases, std::size(cases));

    // Outside the slice machine the lengths are 0; slice data without
    // markers counts -1, none at all 0.
    group->sourceMode.type = BParSrcMode::kSampler;
    const ValueCase plain[] = {{"slice_length(0, 1)", "0", ""}, {"zone_slice_length(77, 1)", "0", ""}};
    runCases(plain, std::size(plain));
    // A list with no markers is still a list, and the count is markers less one: -1.
    ASSERT_EQ(zone->resizeSliceList(0, 48000), 0);
    const ValueCase empty[] = {{"num_slices(0)", "-1", ""}, {"num_slices_zone(77)", "-1", ""}};
    runCases(empty, std::size(empty));
    // A size of -1 takes the list away altogether. The call reports kHeapRefused, which is the
    // expected result here, and the slice count is then 0.
    ASSERT_EQ(zone->resizeSliceList(-1, 0), kHeapRefused);
    ASSERT_EQ(zone->sliceList(), nullptr);
    const ValueCase none[] = {{"num_slices(0)", "0", ""}, {"slice_start(0, 0)", "0", ""}};
    runCases(none, std::size(none));

    // A group's selected zone answers for the group.
    ASSERT_EQ(program->addZone(0, nullptr), 1);
    BZone* selected = program->zone(1);
    ASSERT_EQ(selected->groupIndex, 0);
    ASSERT_EQ(selected->resizeSliceList(6, 48000), 0);
    // Zone 0 comes first but has no list left, so the count of 5, from six markers, can come from
    // the selected zone alone.
    selected->editorState.selected = true;
    zone->editorState.selected = false;
    const ValueCase chosen[] = {{"num_slices(0)", "5", ""}};
    runCases(chosen, std::size(chosen));

    // Detached before the instrument is removed and before the local sample is destroyed.
    zone->sample = nullptr;
    engine->rack().removeInstrument(5);
}

TEST_F(ScriptValueFunctionTest, TimeWithPitchAndEventStatusFindTheEventWhereItIs)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    // Without key tracking the note's key has no part in the pitch, and the zone's tuning alone
    // decides the factor.
    program->group(0)->keyTracking = false;
    BZone& zone = *program->zone(0);
    // Unlike the sample in the slice test this one is made by create, so the test must hand it to
    // destroy at the end.
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/nonexistent/pitch.wav"));
    ASSERT_NE(sample, nullptr);
    zone.attachSample(sample);
    ASSERT_EQ(sample->createAudio(1, 16, 48000.0, 1000), 0);
    // At double speed a time of 1000 becomes 500. An event without a voice, or an id made from
    // marks, gives the time back unchanged with a warning.
    zone.zoneTune = 2.0f; // twice the speed: half the time

    BNoteRecord* note = engine->newNoteEvent();
    ASSERT_NE(note, nullptr);
    note->id = 4343;
    note->address = 5;
    note->key = 60;
    note->started = 1;
    // The voice comes from the engine's pool, and its zone index leads change_time_with_pitch to
    // the zone and its tuning.
    BVoice* voice = engine->voicePool.allocate();
    ASSERT_NE(voice, nullptr);
    voice->reset();
    voice->zoneIndex = 0;
    note->voices = voice;
    event.eventId = note->id;
    event.note = note;

    const ValueCase cases[] = {
        {"change_time_with_pitch($EVENT_ID, 1000)", "500", ""},
        {"change_time_with_pitch($EVENT_ID + 1, 1000)", "1000",
         "change_time_with_pitch: no voice available (event not yet dispatched)!"},
        {"change_time_with_pitch(by_marks($MARK_1), 1000)", "1000",
         "change_time_with_pitch: multiple event adressing not allowed!"},
        {"event_status($EVENT_ID)", "1", ""}, // $EVENT_STATUS_NOTE_QUEUE
        {"event_status($EVENT_ID + 1)", "0", ""}, // $EVENT_STATUS_INACTIVE
    };
    runCases(cases, std::size(cases));

    // The order matters: the note lets go of the voice, the voice leaves the pool's in-use list,
    // then the note goes back. The program is reset before the sample is destroyed, since its zone
    // still has it attached.
    note->voices = nullptr;
    engine->voicePool.unlinkInUse(voice);
    engine->returnNoteRecord(*note);
    event.note = nullptr;
    program->reset();
    BSamplePoolItem::destroy(sample);
    engine->rack().removeInstrument(5);
}

TEST_F(ScriptValueFunctionTest, PersistentKeysAreReadByNameWithTheirChecks)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    // Four elements, so index 3 is the last valid one and index 4 is refused along with -1.
    ASSERT_TRUE(engine->pgsCreateKey(5, "first_key", 4));
    ASSERT_TRUE(engine->pgsSetKeyVal(5, "first_key", 2, 77));
    ASSERT_TRUE(engine->pgsCreateStrKey(5, "name_key"));
    ASSERT_TRUE(engine->pgsSetStrKeyVal(5, "name_key", "hello"));

    // An integer key and a text key are separate kinds: asking for the text of first_key fails
    // although a key of that name exists.
    const ValueCase cases[] = {
        {"pgs_get_key_val(first_key, 2)", "77", ""},
        {"pgs_get_key_val(first_key, 4)", "0", "pgs_get_key_value(): error in parameter(s)"},
        {"pgs_get_key_val(first_key, -1)", "0", "pgs_get_key_value(): error in parameter(s)"},
        {"pgs_get_key_val(no_key, 0)", "0", "pgs_get_key_value(): error in parameter(s)"},
        {"@pgs_get_str_key_val(name_key)", "hello", ""},
        {"@pgs_get_str_key_val(first_key)", "", "pgs_get_str_key_value(): error in parameter(s)"},
    };
    runCases(cases, std::size(cases));

    compile("on init\ndeclare $a\ndeclare $b\ndeclare $c\n"
            "if (pgs_key_exists(first_key))\n$a := 1\nend if\n"
            "if (pgs_str_key_exists(first_key))\n$b := 1\nend if\n"
            "if (pgs_str_key_exists(name_key))\n$c := 1\nend if\nend on\n");
    run(ScriptProcessor::kInitCallback);
    EXPECT_EQ(intValue("$a"), 1);
    // pgs_str_key_exists is false for the integer key; the variable keeps its 0.
    EXPECT_EQ(intValue("$b"), 0);
    EXPECT_EQ(intValue("$c"), 1);

    // A name of 64 characters is refused when compiling.
    processor->reset();
    const std::string longName(64, 'k');
    // Called directly, because the failing compile is the expected outcome.
    processor->CompileScript(("on init\ndeclare $v\n$v := pgs_get_key_val(" + longName + ", 0)\nend on\n").c_str(),
                             false, false);
    ASSERT_NE(processor->errorText.text(), nullptr);
    EXPECT_NE(std::string(processor->errorText.text()).find("pgs_key_exists(): key identifier too long!"),
              std::string::npos)
        << processor->errorText.text();
    engine->rack().removeInstrument(5);
}

TEST_F(ScriptValueFunctionTest, FoldersMenuTextsAndFileNamesComeFromTheirRecords)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    program->path = posixPath("/data/instruments/piano.zqi");
    // The folder texts may be null, and a std::string must not be built from null. The strings are
    // kept as locals because the cases below hold pointers into them.
    const std::string common = processor->commonFilesFolder.text() ? processor->commonFilesFolder.text() : "";
    const std::string documents = processor->documentsFolder.text() ? processor->documentsFolder.text() : "";
    ASSERT_FALSE(common.empty());
    ASSERT_FALSE(documents.empty());
    const std::string patchFolder = "/data/instruments/";
    const ValueCase folders[] = {
        {"@get_folder($GET_FOLDER_PATCH_DIR)", patchFolder.c_str(), ""},
        {"@get_folder($GET_FOLDER_FACTORY_DIR)", common.c_str(), ""},
        {"@get_folder($GET_FOLDER_LIBRARY_DIR)", documents.c_str(), ""}, // no library
        {"@get_folder(4)", "", ""},
        {"@get_folder(-1)", "", ""},
    };
    runCases(folders, std::size(folders));

    // The library's folder is taken when the script compiles: a known
    // library's folder (empty when it has none), else the documents folder.
    BPath libraryPath = pathFromText("/libraries/Script Lib", BPath::kPosix);
    // Marks the path as a folder, so its text ends with the slash that the script expects.
    libraryPath.markAsFolder();
    ASSERT_TRUE(registerContentLibrary(0x123, "Script Lib", libraryPath, false));
    ASSERT_TRUE(registerContentLibrary(0x124, "No Folder", BPath(), false));
    const struct {
        uint32_t id;
        const char* folder;
    } libraries[] = {{0x123, "/libraries/Script Lib/"}, {0x124, ""}, {0x125, documents.c_str()}};
    for (const auto& library : libraries) {
        // Set before runCases, which compiles the script and thereby fixes the library folder.
        // 0x125 was not registered and falls back to the documents folder; 0x124 is known but has
        // no folder and gives an empty text.
        program->libraryID = library.id;
        const ValueCase folder[] = {{"@get_folder($GET_FOLDER_LIBRARY_DIR)", library.folder, ""}};
        runCases(folder, 1);
    }
    // The id is cleared before the libraries are released, so the program does not go on naming
    // one that is gone.
    program->libraryID = 0;
    releaseContentLibraries(0);

    // A menu's entries and the file selector's three names, by control id.
    const std::string controls = "declare ui_menu $menu\ndeclare ui_file_selector $fs\ndeclare $plain\n";
    compile("on init\n" + controls + "declare @t\nend on\n");
    ScriptControlTables& tables = processor->controlTables();
    ASSERT_EQ(tables.menus.size(), 1u);
    ASSERT_EQ(tables.fileSelectors.size(), 1u);
    struct Check {
        const char* expression;
        const char* value;
        const char* warning;
        // Menu texts are asked for in the init callback and file names in the ui_control callback,
        // type 6; the value chooses which script is built.
        int32_t callback;
    };
    const Check checks[] = {
        {"get_menu_item_str(get_ui_id($menu), 1)", "second", "", ScriptProcessor::kInitCallback},
        {"get_menu_item_str(get_ui_id($menu), 2)", "", "", ScriptProcessor::kInitCallback},
        {"get_menu_item_str(get_ui_id($menu), -1)", "", "", ScriptProcessor::kInitCallback},
        {"get_menu_item_str(get_ui_id($fs), 0)", "", "the controlID in get_menu_item_str() control is not a menu!",
         ScriptProcessor::kInitCallback},
        {"get_menu_item_str(12345, 0)", "", "control ID was not declared", ScriptProcessor::kInitCallback},
        {"fs_get_filename(get_ui_id($fs), 0)", "take", "", 6},
        {"fs_get_filename(get_ui_id($fs), 1)", "take.wav", "", 6},
        {"fs_get_filename(get_ui_id($fs), 2)", "/audio/take.wav", "", 6},
        {"fs_get_filename(get_ui_id($fs), 3)", "", "fs_get_filename() has no valid mode!", 6},
        {"fs_get_filename(get_ui_id($menu), 1)", "",
         "the controlID in fs_get_filename() control is not a file selector!", 6},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.expression);
        const std::string line = std::string("@t := ") + c.expression + "\n";
        if (c.callback == ScriptProcessor::kInitCallback)
            compile("on init\n" + controls + "declare @t\n@t := \"x\"\n" + line + "end on\n");
        else
            compile("on init\n" + controls + "declare @t\nend on\non ui_control($fs)\n" + line + "end on\n");
        // The menu's entries as add_menu_item leaves them, in place of the
        // declaration's placeholder.
        ScriptControlTables& t = processor->controlTables();
        // Filled after compiling and before running, because compiling makes the tables anew and
        // the script reads them while it runs.
        t.menus[0].entries.clear();
        t.menus[0].onlyPlaceholder = 0;
        for (const char* text : {"first", "second"}) {
            t.menus[0].entries.emplace_back(nullptr);
            t.menus[0].entries.back().text.set(text);
        }
        t.fileSelectors[0].fileNameWithoutExtension.set("take");
        t.fileSelectors[0].fileName.set("take.wav");
        t.fileSelectors[0].filePath.set("/audio/take.wav");
        if (c.callback == ScriptProcessor::kInitCallback) {
            // For an init check the tested line runs inside init, so the status is cleared before
            // it. In the other branch init runs first and its messages are cleared away.
            clearStatus();
            run(ScriptProcessor::kInitCallback);
        } else {
            run(ScriptProcessor::kInitCallback);
            clearStatus();
            MPrsCallback* handler = callback(6);
            ASSERT_NE(handler, nullptr);
            run(6, handler->body);
        }
        EXPECT_EQ(textValue(*processor, "@t"), c.value);
        EXPECT_EQ(status(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : "");
    }
    engine->rack().removeInstrument(5);
}

TEST_F(ScriptValueFunctionTest, TheRackViewTablesAndTheEditorsReferencesAreRead)
{
    initBuiltInConstantTables();
    BBank& rack = engine->rack();
    // The view tables belong to the shared rack and are copied here to be put back later.
    int32_t savedIdx[BBank::kSlotCount];
    int32_t savedPos[BBank::kSlotCount];
    std::copy(std::begin(rack.reorderIdx), std::end(rack.reorderIdx), savedIdx);
    std::copy(std::begin(rack.reorderPos), std::end(rack.reorderPos), savedPos);
    processor->setOwner(-1, 0);
    // A new rack shows every slot in its place.
    const ValueCase fresh[] = {{"slotidx_to_guiidx(3)", "3", ""}, {"guiidx_to_slotidx(17)", "17", ""}};
    runCases(fresh, std::size(fresh), "", ScriptProcessor::kMidiInCallback);
    // Each page shown reversed except that view 0 of page 0 shows slot 2,
    // in the rack's own tables: reorderIdx the view position of each slot,
    // reorderPos (its repair's inverse) the slot at each view position.
    int32_t shown[BBank::kSlotCount];
    // Slot i is shown at place 15 - i % 16 of its page.
    for (int32_t i = 0; i < BBank::kSlotCount; ++i)
        shown[i] = 15 - i % 16;
    // shown[0] was 15 and shown[13] was 2; the swap breaks the symmetry. A plain reversal is its
    // own inverse and would not tell the two directions apart.
    std::swap(shown[0], shown[13]); // view 0 shows slot 2, view 13 slot 15
    // Entry and content are both counted within a page of 16. Since shown[0] = 2, reorderIdx[2]
    // becomes 0.
    for (int32_t i = 0; i < BBank::kSlotCount; ++i)
        rack.reorderIdx[i / 16 * 16 + shown[i]] = i % 16;
    // Derives reorderPos from reorderIdx. The two checks that follow make sure that the tables
    // hold the uneven case the test needs.
    rack.normalizeRackOrder();
    ASSERT_EQ(rack.reorderPos[0], 2);
    ASSERT_EQ(rack.reorderIdx[2], 0);

    processor->setOwner(-1, 0);
    // slotidx_to_guiidx answers from reorderPos and guiidx_to_slotidx from reorderIdx. For index
    // 17 the page starts at 16 and place 1 holds 14, so the result is 16 + 14 = 30. An index
    // outside the rack gives 0.
    const ValueCase views[] = {
        {"slotidx_to_guiidx(0)", "2", ""},  // the slot shown at view position 0
        {"guiidx_to_slotidx(2)", "0", ""},  // the view position of slot 2
        {"slotidx_to_guiidx(1)", "14", ""},
        {"guiidx_to_slotidx(15)", "13", ""},
        {"slotidx_to_guiidx(17)", "30", ""}, // page 1, as a rack index
        {"slotidx_to_guiidx(64)", "0", ""},
        {"guiidx_to_slotidx(-1)", "0", ""},
        {"$REF_GROUP_IDX", "-1", ""},
    };
    runCases(views, std::size(views), "", ScriptProcessor::kMidiInCallback);
    std::copy(std::begin(savedIdx), std::end(savedIdx), rack.reorderIdx);
    std::copy(std::begin(savedPos), std::end(savedPos), rack.reorderPos);

    // $REF_SLOT_IDX: the selected slot, else the selected instrument's slot.
    BEngineGuiState& gui = engine->guiState;
    const int32_t savedSlot = gui.selectedSlot;
    const int32_t savedAddress = gui.selectedAddress;
    const struct {
        int32_t slot;
        int32_t address;
        const char* expected;
    } references[] = {{3, 9 * 128, "3"}, {-1, 9 * 128 + 4, "9"}, {-1, -1, "-1"}};
    for (const auto& r : references) {
        gui.selectedSlot = r.slot;
        gui.selectedAddress = r.address;
        const ValueCase reference[] = {{"$REF_SLOT_IDX", r.expected, ""}};
        runCases(reference, 1, "", ScriptProcessor::kMidiInCallback);
    }
    gui.selectedSlot = savedSlot;
    gui.selectedAddress = savedAddress;

    // $REF_GROUP_IDX: the instrument's group selected for editing.
    processor->reset();
    // The group reference belongs to an instrument, so the processor goes back to instrument 5.
    processor->setOwner(5, 2);
    BProgram* program = rack.createInstrument(5);
    ASSERT_NE(program, nullptr);
    const ValueCase none[] = {{"$REF_GROUP_IDX", "-1", ""}};
    runCases(none, 1);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    // The second group is chosen, since index 0 could be mistaken for a default.
    program->editor.activeGroupIdx = 1;
    const ValueCase active[] = {{"$REF_GROUP_IDX", "1", ""}};
    runCases(active, 1);
    rack.removeInstrument(5);
}

TEST_F(ScriptValueFunctionTest, TheHostsTransportAndTheKeysHeldTimesReachTheVariables)
{
    initBuiltInConstantTables();
    BProgram* program = engine->rack().createInstrument(5);
    ASSERT_NE(program, nullptr);
    ScriptHostReadings& readings = engine->scriptReadings;
    const ScriptHostReadings saved = readings;
    FixedTransport transport;
    // A raw pointer to a local object that the engine calls on each dispatch; it is cleared before
    // the test returns.
    engine->scriptTransportSource = &transport;
    compile("on init\ndeclare $quarter\ndeclare $held\nend on\n"
            "on note\n$quarter := $DURATION_QUARTER\n$held := %NOTE_DURATION[60]\nend on\n");
    run(ScriptProcessor::kInitCallback);

    // A note that started 100 frames into a block, read 44 frames into the
    // block after next: 28 + 128 + 44 frames at 48 kHz.
    readings.keyHeldSamples[60] = 0u - 100u;
    DispatchEngineEvents(*engine, 128);
    DispatchEngineEvents(*engine, 128);
    EXPECT_EQ(transport.writes, 2);
    event.timeStamp = 44 * 1024;
    event.noteNumber = 60;
    run(ScriptProcessor::kNoteCallback);
    EXPECT_EQ(intValue("$quarter"), 400000) << "150 beats per minute";
    // 156 + 44 = 200 frames, and 200 / 48,000 s is 4166.7 us, rounded to 4167.
    EXPECT_EQ(intValue("$held"), 4167);

    // In its own block the note reads the part it has been held; a counter
    // past 2^31 frames reads 0.
    readings.keyHeldSamples[60] = 0u - 100u;
    // Frame 100 and a half, half a frame after the note's start at frame 100: 0.5 / 48,000 s is
    // 10.4 us, read as 10.
    event.timeStamp = 100 * 1024 + 512;
    run(ScriptProcessor::kNoteCallback);
    EXPECT_EQ(intValue("$held"), 10);
    readings.keyHeldSamples[60] = 0x80000000u;
    run(ScriptProcessor::kNoteCallback);
    EXPECT_EQ(intValue("$held"), 0);

    engine->scriptTransportSource = nullptr;
    event.timeStamp = 0;
    // The counters and transport values go back to what they were before the test, for the tests
    // that share this engine.
    readings = saved;
    engine->rack().removeInstrument(5);
}
