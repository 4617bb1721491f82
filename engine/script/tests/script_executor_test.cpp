// The statement executor: scripts compiled with the real compiler and their
// callbacks run through ScriptProcessor::execute, checked by the variables
// they leave, the engine's status text and the calls a recording event
// service saw.

#include "engine/midi/engine_events.h"
#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/script/script_waits.h"
#include "engine/script/tests/fake_script_event_services.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using BScriptParser::VariableBase;

// A statement built by hand (for statements whose grammar comes later):
// `kind` with integer constant operands in order.
struct Statement {
    Statement(uint32_t kind, std::vector<int32_t> values)
    {
        node.kind = kind;
        node.line = 8;
        for (size_t i = 0; i < values.size(); ++i) {
            auto operand = std::make_unique<MPrsExpression>();
            operand->kind = 1;
            operand->value = values[i];
            node.operands[i] = operand.release();
        }
    }
    MPrsStatement node;
};

class ScriptExecutorTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        setScriptLanguageHooks(nullptr, nullptr);
        engine->sampleRate = 48000.0f;
        engine->setScriptEventServices(&services);
        processor = std::make_unique<ScriptProcessor>(engine);
        processor->setOwner(5, 2);
        clearStatus();
    }
    void TearDown() override
    {
        // The suite's engine outlives the test: its waits go back.
        while (ScriptWait* wait = engine->eventPools.a.inUseHead()) {
            if (wait->node)
                engine->engineEvents.waits.unlinkInUse(wait->node);
            releaseScriptWait(*engine, *wait);
        }
        engine->setScriptEventServices(nullptr);
        if (processor)
            processor->release();
        processor.reset();
    }

    // Compiles `text`; fails the test on a compile error.
    void compile(const std::string& text)
    {
        processor->reset();
        processor->CompileScript(text.c_str(), false, false);
        const char* error = processor->errorText.text();
        ASSERT_TRUE(!error || !*error) << error;
    }

    MPrsCallback* callback(int32_t type, const char* name = nullptr) const
    {
        for (MPrsCallback* c = processor->callbacks; c; c = c->next)
            if (int32_t(c->kind) == type && (!name || (c->name && std::string(c->name) == name)))
                return c;
        return nullptr;
    }

    // Runs a callback body the way the callback entry starts a run; returns
    // what execute returned.
    int32_t run(int32_t type, MPrsStatement* body)
    {
        processor->currentEvent = &event;
        processor->currentCallbackType = type;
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
        return c ? run(type, c->body) : -1;
    }

    // The newest wait record of the engine, or null.
    ScriptWait* lastWait() const
    {
        ScriptWait* last = nullptr;
        for (ScriptWait* wait = engine->eventPools.a.inUseHead(); wait; wait = wait->tail.next)
            last = wait;
        return last;
    }
    // Resumes a suspended callback through the engine's resume entry and
    // gives the record back; 1 when the callback then finished, 0 when it
    // suspended again.
    uint32_t resume(ScriptWait& wait)
    {
        const uint32_t flags = ResumeScriptCallback(*processor, wait);
        if (wait.node)
            engine->engineEvents.waits.unlinkInUse(wait.node);
        releaseScriptWait(*engine, wait);
        return flags & 1u;
    }

    // The user variable named `name` (after compiling).
    VariableBase* variable(const char* name) const
    {
        const int32_t index = processor->findSymbol(name);
        return index >= VariableBase::kFirstUserIndex
                   ? processor->resolveVariable(index - VariableBase::kFirstUserIndex)
                   : nullptr;
    }
    int32_t intValue(const char* name) const
    {
        VariableBase* v = variable(name);
        return v ? static_cast<BScriptParser::Variable*>(v)->value : -999999;
    }

    std::string status() const { return engine->scriptMessage.text; }
    void clearStatus()
    {
        engine->scriptMessage.text[0] = '\0';
        engine->scriptMessage.changed.store(0);
    }

    FakeScriptEventServices services;
    std::unique_ptr<ScriptProcessor> processor;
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
    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(intValue("$a"), ScriptProcessor::kWhileIterationLimit);
    EXPECT_EQ(intValue("$b"), 1) << "the callback goes on after the loop";
    EXPECT_EQ(intValue("$c"), 0) << "a second loop of the same run does not iterate";
    EXPECT_EQ(intValue("$d"), 1);
    EXPECT_EQ(status(), "SCRIPT WARNING: while loop terminated (too much iterations, no wait statement)")
        << "the second loop warns at once (the message statement came between)";

    // A new run has a fresh counter.
    EXPECT_EQ(run(1), 1);
    EXPECT_EQ(intValue("$a"), 2 * ScriptProcessor::kWhileIterationLimit);
}

TEST_F(ScriptExecutorTest, ABoundedLoopRunsToItsConditionWithoutWarning)
{
    compile("on init\ndeclare $i\ndeclare $sum\nend on\n"
            "on note\n"
            "while ($i < 10)\n$sum := $sum + $i\ninc($i)\nend while\n"
            "end on\n");
    run(1);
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
    static_cast<BScriptParser::Variable*>(variable("$v"))->value = 4;
    run(1);
    EXPECT_EQ(intValue("$first"), 1);
    EXPECT_EQ(intValue("$second"), 0) << "overlapping later cases are passed over";
    EXPECT_EQ(intValue("$none"), 0);
    EXPECT_EQ(intValue("$then"), 1);
    EXPECT_EQ(intValue("$else"), 1);
    EXPECT_EQ(intValue("$after"), 1);
}

// 2,049 functions, each calling the next (a callee must be declared above
// its call, so the chain is written from its end).
std::string chainScript(int32_t functions)
{
    std::string text = "on init\ndeclare $depth\ndeclare $after\nend on\n";
    for (int32_t n = functions; n >= 1; --n) {
        text += "function f" + std::to_string(n) + "\ninc($depth)\n";
        if (n < functions)
            text += "call f" + std::to_string(n + 1) + "\n";
        text += "end function\n";
    }
    return text + "on note\ncall f1\ninc($after)\nend on\n";
}

TEST_F(ScriptExecutorTest, TheCallStackRefusesTheCallBeyondItsFrames)
{
    compile(chainScript(ScriptProcessor::kCallStackFrames + 1));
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
    for (int32_t i = 0; i < ScriptProcessor::kCallStackFrames + 10; ++i) {
        EXPECT_EQ(run(1), 0);
        ASSERT_EQ(processor->callStackSize, 0) << "after run " << i;
    }
    EXPECT_EQ(intValue("$runs"), ScriptProcessor::kCallStackFrames + 10);
    EXPECT_EQ(intValue("$after"), 0);
    EXPECT_EQ(status(), "") << "no call was refused";
}

TEST_F(ScriptExecutorTest, AssignmentsWrapIndexCheckAndNameTheirLine)
{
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
    run(1);
    auto* a = static_cast<BScriptParser::VariableArray*>(variable("%a"));
    EXPECT_EQ(a->cells[9], 6);
    EXPECT_EQ(intValue("$x"), std::numeric_limits<int32_t>::min()) << "inc wraps";
    EXPECT_EQ(static_cast<BScriptParser::VariableReal*>(variable("~r"))->value, 1.5);
    EXPECT_EQ(static_cast<BScriptParser::VariableRealArray*>(variable("?r"))->cells[2], 3.0);
    EXPECT_STREQ(static_cast<BScriptParser::VariableString*>(variable("@t"))->text.text(), "n6");
    EXPECT_STREQ(static_cast<BScriptParser::VariableStringArray*>(variable("!s"))->cells[1].text(), "n6!");

    // The warning names the statement's own line (the node carries the next).
    compile("on init\ndeclare %a[10]\nend on\non note\n%a[10] := 1\nend on\n");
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
    r->cells = {2.5, nan, -1.0, 2.5};

    Statement sortDown(94, {1});
    sortDown.node.target = processor->findSymbol("%a");
    run(1, &sortDown.node);
    EXPECT_EQ(std::vector<int32_t>(a->cells.begin(), a->cells.end()), (std::vector<int32_t>{7, 3, 0, -1, -1}));

    Statement sortUp(94, {0});
    sortUp.node.target = processor->findSymbol("?r");
    run(1, &sortUp.node);
    EXPECT_EQ(r->cells[0], -1.0);
    EXPECT_EQ(r->cells[1], 2.5);
    EXPECT_EQ(r->cells[2], 2.5);
    EXPECT_TRUE(std::isnan(r->cells[3])) << "NaN sorts above every number";
}

TEST_F(ScriptExecutorTest, PolyphonicAssignmentsActOnlyInNoteAndReleaseCallbacks)
{
    compile("on init\ndeclare polyphonic $p\nend on\n"
            "on note\n$p := 5\ninc($p)\nend on\n"
            "on controller\n$p := 9\nend on\n");
    auto* p = static_cast<BScriptParser::VariablePoly*>(variable("$p"));
    ASSERT_NE(p, nullptr);
    event.polySlot = 17;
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
    EXPECT_EQ(services.notesTaken, 0);
    clearStatus();
    run(9, callback(0, "f")->body);
    EXPECT_EQ(services.notesTaken, 0) << "nor in midi_in";

    event.timeStamp = 2048;
    event.eventId = 40;
    event.midiChannel = 3;
    event.targetGroup = 2;
    // In value mode (play_note inside an expression) the run stores the new id.
    processor->currentEvent = &event;
    processor->currentCallbackType = 1;
    processor->runFlags = 1;
    int32_t id = 0;
    EXPECT_EQ(processor->execute(callback(1)->body, &id), 1);
    ASSERT_EQ(services.notesTaken, 1);
    const BNoteRecord& note = services.notes[0];
    EXPECT_EQ(note.velocity, 1) << "velocity 0 plays at 1";
    EXPECT_EQ(note.key, 127);
    EXPECT_EQ(note.sampleStartOffset, 0);
    EXPECT_EQ(note.startPosition, 2048);
    EXPECT_EQ(note.channel, 3);
    EXPECT_EQ(note.targetGroup, 2);
    EXPECT_EQ(note.address, 5);
    EXPECT_EQ(note.originScriptSlot, 2);
    EXPECT_EQ(note.originId, 40) << "a note from MIDI is its own origin";
    EXPECT_EQ(note.parentId.load(), 0) << "a parent is kept only for a note that lasts as long as it";
    EXPECT_EQ(note.flags & BNoteRecord::kSpecial, 1u) << "duration 0: no note-off";
    EXPECT_EQ(note.held, 0);
    EXPECT_EQ(note.id, engine->eventIdCounter);
    EXPECT_EQ(id, note.id) << "play_note as a value gives the new event's id";
    EXPECT_EQ(status(), "SCRIPT WARNING: play_note: 'note' parameter out of range!");
    EXPECT_NE(processor->runFlags & 2u, 0u);
    EXPECT_EQ(services.calls(), (std::vector<std::string>{"link 5 id " + std::to_string(note.id)}));

    // The same inside an expression of a compiled script.
    compile("on init\ndeclare $id\nend on\non note\n$id := play_note(61, 90, 0, 0) + 1\nend on\n");
    run(1);
    ASSERT_EQ(services.notesTaken, 2);
    EXPECT_EQ(intValue("$id"), services.notes[1].id + 1);
}

TEST_F(ScriptExecutorTest, PlayNoteDurationsDecideTheNoteOff)
{
    compile("on init\nend on\n"
            "on note\nplay_note(60, 100, 0, -1)\nplay_note(61, 100, 0, 1000)\nend on\n"
            "on controller\nplay_note(62, 100, 0, -1)\nend on\n"
            "on release\nplay_note(63, 100, 0, 1)\nend on\n");
    BNoteRecord held;
    held.forbidGroup(3);
    event.note = &held;
    event.eventId = 40;
    event.parentId = 30;
    event.timeStamp = 2048;

    // The parent (30) is gone: the note that lasts as long as it is not made.
    run(1);
    ASSERT_EQ(services.notesTaken, 1);
    const BNoteRecord& timed = services.notes[0];
    EXPECT_EQ(timed.key, 61);
    EXPECT_TRUE(timed.groupForbidden(3)) << "a note callback's notes keep its group mask";
    // 1000 us at 48 kHz is 49,152 time-stamp units; the note-off comes one before.
    EXPECT_EQ(services.calls().back(), "note-off id " + std::to_string(timed.id) + " at " + std::to_string(2048 + 49151));

    services.liveNoteId = 30;
    services.notesTaken = 0;
    services.clearCalls();
    run(1);
    EXPECT_EQ(services.notes[0].parentId.load(), 30);
    EXPECT_EQ(services.notes[0].flags & BNoteRecord::kSpecial, 0u) << "it ends when its parent is released";
    EXPECT_EQ(services.notes[0].held, 1);
    EXPECT_EQ(services.calls().size(), 3u) << "two links and one note-off";

    services.notesTaken = 0;
    services.clearCalls();
    run(3);
    EXPECT_EQ(services.notes[0].key, 62);
    EXPECT_EQ(services.notes[0].flags & BNoteRecord::kSpecial, 1u) << "no parent in a controller callback: plays without note-off";
    EXPECT_FALSE(services.notes[0].groupForbidden(3)) << "other callbacks allow every group";
    EXPECT_EQ(services.calls().size(), 1u);

    services.notesTaken = 0;
    services.clearCalls();
    run(2);
    EXPECT_NE(services.notes[0].flags & BNoteRecord::kMadeInRelease, 0u);
    EXPECT_TRUE(services.notes[0].groupForbidden(3));
    EXPECT_EQ(services.calls().back(), "note-off id " + std::to_string(services.notes[0].id) + " at 2096")
        << "1 us is 49 time-stamp units at 48 kHz";
}

TEST_F(ScriptExecutorTest, PlayNoteWithoutAFreeNoteEventEndsTheRun)
{
    compile("on init\ndeclare $after\nend on\n"
            "function f\nplay_note(60, 100, 0, 0)\ninc($after)\nend function\n"
            "on note\ncall f\ninc($after)\nend on\n");
    services.notesAvailable = 0;
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(intValue("$after"), 0);
    EXPECT_EQ(processor->callStackSize, 0) << "the ended run leaves no frame";
}

// One event statement with constant operands: the status text it leaves
// and the calls the event service saw.
struct EventStatementCase {
    uint32_t kind;
    std::vector<int32_t> operands;
    const char* warning;
    std::vector<std::string> calls;
};

TEST_F(ScriptExecutorTest, EventStatementsCheckTheirValuesAndAddressTheEvents)
{
    const EventStatementCase cases[] = {
        {80, {7, -5}, "change_note: 'note' parameter out of range!", {"set 5 event 7 par 7 = 0 [0]"}},
        {80, {-1, 60}, "change_note: event adressing via marks not allowed!", {}},
        {81, {7, 0}, "change_velo: 'velo' parameter out of range!", {"set 5 event 7 par 9 = 1 [0]"}},
        {81, {-2147483647, 60}, "change_velo: event addressing via marks not allowed!", {}},
        {77, {7, 100, 0}, "", {"set 5 event 7 par 6 = 100 [0]"}},
        {77, {-1, 100, 1}, "", {"set 5 event -1 par 17 = 100 [0]"}},
        {78, {7, -3, 1}, "", {"set 5 event 7 par 16 = -3 [0]"}},
        {79, {7, 2, 0}, "", {"set 5 event 7 par 4 = 2 [0]"}},
        {52, {7, 7, 200}, "set_event_par: 'note' parameter out of range!", {"set 5 event 7 par 7 = 127 [0]"}},
        {52, {7, 9, 0}, "set_event_par: 'velocity' parameter out of range!", {"set 5 event 7 par 9 = 1 [0]"}},
        {52, {7, 1024, 1}, "set_event_par: 'parameter number' is not valid!", {}},
        {52, {7, 1023, 1}, "", {"set 5 event 7 par 1023 = 1 [0]"}},
        {54, {7, 10, 5, 3}, "set_event_par_arr: 'allow group' must be 0 or 1!", {"set 5 event 7 par 10 = 1 [3]"}},
        {54, {7, 1028, 1, 0}, "set_event_par_arr: 'parameter constant number' is not valid!", {}},
        {73, {-1}, "", {"ignore 5 event -1 slot 2"}},
        {74, {7}, "", {"flag 5 event 7 0x10"}},
        {107, {7}, "", {"flag 5 event 7 0x20"}},
        {88, {-2147483647, 3}, "", {"mark 5 event -2147483647 marks 3"}},
        {89, {7, 3}, "", {"unmark 5 event 7 marks 3"}},
        {90, {7, 0}, "kill priority must be between 1 and 1000", {"priority 5 event 7 = 1"}},
        {90, {7, 5000}, "kill priority must be between 1 and 1000", {"priority 5 event 7 = 1000"}},
        {91, {7, 5000, 1}, "", {"fade-out 5 event 7 from 3 5.000 ms stop 1"}},
        {92, {7, 200}, "", {"fade-in 5 event 7 1.000 ms"}},
        {93, {7}, "", {"off 5 event 7 group 2 at 3072 release 0 slot 2 quiet 0"}},
        {106, {128}, "wrong note number in _reset_rls_trig_counter()", {}},
        {106, {60}, "", {"trigger 5 key 60 0.062 ms"}},
        {71, {4}, "wrong group index in allow_group!", {}},
        {72, {-2}, "wrong group index in disallow_group!", {}},
    };
    event.timeStamp = 3072;
    event.targetGroup = 2;
    for (const EventStatementCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Statement statement(c.kind, c.operands);
        clearStatus();
        services.clearCalls();
        EXPECT_EQ(run(1, &statement.node), 1);
        EXPECT_EQ(status(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : "");
        EXPECT_EQ(services.calls(), c.calls);
    }
}

TEST_F(ScriptExecutorTest, GroupMasksAndIgnoringActOnTheCurrentEvent)
{
    BNoteRecord note;
    event.note = &note;
    Statement disallowAll(72, {-1});
    run(1, &disallowAll.node);
    EXPECT_TRUE(note.groupForbidden(4095));
    Statement allowOne(71, {3});
    run(1, &allowOne.node);
    EXPECT_FALSE(note.groupForbidden(3));
    EXPECT_TRUE(note.groupForbidden(2));
    Statement allowAll(71, {-1});
    run(1, &allowAll.node);
    EXPECT_TRUE(note.forbiddenGroups.none());

    event.ignoredBy = -1;
    Statement ignore(96, {});
    run(3, &ignore.node);
    EXPECT_EQ(event.ignoredBy, 2);
}

TEST_F(ScriptExecutorTest, ValueStatementsStoreTheirValueOnly)
{
    services.parameterAnswer = 42;
    Statement get(53, {7, 4});
    int32_t value = 0;
    processor->execute(&get.node, &value);
    EXPECT_EQ(value, 42);
    Statement byMarks(55, {-2147483647, 4, 1});
    value = 5;
    processor->execute(&byMarks.node, &value);
    EXPECT_EQ(value, 0) << "ids with bit 31 set read 0 without asking";
    EXPECT_EQ(services.calls(), (std::vector<std::string>{"get 5 event 7 par 4 [0]"}));
}

TEST_F(ScriptExecutorTest, AWaitSuspendsTheCallbackWhereItGoesOn)
{
    compile("on init\ndeclare $a\nend on\n"
            "on note\n$a := 1\nwait(1000000)\n$a := 2\nwait_ticks(960)\n$a := 3\nend on\n");
    event.timeStamp = 512;
    EXPECT_EQ(run(1), 0);
    EXPECT_EQ(processor->runFlags & 1u, 0u) << "suspended";
    EXPECT_EQ(intValue("$a"), 1);
    ScriptWait* wait = lastWait();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->beats, -1.0);
    ASSERT_NE(wait->node, nullptr);
    EXPECT_EQ(wait->node->timeKey, 512 + 48000 * 1024) << "one second at 48 kHz after the event";
    EXPECT_EQ(event.pendingWaits, 1);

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
    EXPECT_EQ(processor->callStackSize, 1) << "the waiting callback keeps its frame";
    EXPECT_EQ(lastWait()->callDepth, 1);
    EXPECT_EQ(resume(*lastWait()), 1u);
    EXPECT_EQ(intValue("$a"), 2);
    EXPECT_EQ(intValue("$b"), 1) << "the function returned to its caller";
    EXPECT_EQ(processor->callStackSize, 0);

    // A wait that ends a function resumes at the caller's next statement.
    EXPECT_EQ(run(2), 0);
    EXPECT_EQ(processor->callStackSize, 0);
    EXPECT_EQ(resume(*lastWait()), 1u);
    EXPECT_EQ(intValue("$a"), 3);
    EXPECT_EQ(intValue("$b"), 2);
}

TEST_F(ScriptExecutorTest, ANoteCallbackAllocatesNothing)
{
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
        zt::CountAllocations counter;
        run(1);
        resume(*lastWait());
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(services.notesTaken, 1);
    EXPECT_STREQ(engine->scriptMessage.text, "last note 0 of 300");
    EXPECT_STREQ(static_cast<BScriptParser::VariableStringArray*>(variable("!t"))->cells[1].text(), "note 0 of 300/0")
        << "the function ran before the real was assigned";
}

} // namespace
