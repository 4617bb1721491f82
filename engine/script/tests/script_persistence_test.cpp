// Persistent script values through real compilations: the lines the marked
// variables write, their application to a fresh compilation after its init
// callback, read_persistent_var, the refusals of make_persistent, and the
// persistent-key builders against an instrument's key store.
#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_controls.h"
#include "engine/script/script_event.h"
#include "engine/script/script_persistence.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BScriptParser;

// The tests share one path: fresh gives a ScriptProcessor bound to the suite's engine, compile
// builds a script in it, setPending may hand it stored lines, and runInit executes the init
// callback and then applies those lines. Afterwards the tests read variables, control records or
// the collected lines directly from the processor. Script keys live in the engine and not in the
// processor, so tests that create keys or instruments remove them at their end.
class ScriptPersistenceTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // asked for here before the set-up goes on.
        if (HasFatalFailure())
            return;
        setScriptLanguageHooks(nullptr, nullptr);
    }
    void TearDown() override
    {
        // Each processor is released before the vector destroys it. Tests that remove an
        // instrument have already done both steps themselves, and then this loop finds nothing.
        for (auto& p : processors)
            p->release();
        processors.clear();
        // The suite's engine outlives the test: the pgs_changed requests go.
        if (BEngineEventQueue* queue = engine->engineEvents.scriptRequests(8))
            while (BEngineEvent* request = queue->inUseHead())
                queue->unlinkInUse(request);
    }

    ScriptProcessor& fresh()
    {
        // The vector holds pointers, so a reference returned earlier stays valid when a later call
        // makes the vector grow. Several tests keep two processors in use at once.
        processors.push_back(std::make_unique<ScriptProcessor>(engine));
        return *processors.back();
    }

    // Compiles `text` into `p`; the error text ("" when none).
    static std::string compile(ScriptProcessor& p, const std::string& text, bool applyToEngine = false)
    {
        p.reset();
        p.CompileScript(text.c_str(), false, applyToEngine);
        // The error text may be a null pointer, from which a std::string must not be built.
        return p.errorText.text() ? p.errorText.text() : "";
    }

    // Runs the init callback, which applies the pending lines afterwards.
    static void runInit(ScriptProcessor& p)
    {
        EngineEvent event;
        p.executeCallback(ScriptProcessor::kInitCallback, &event);
    }

    // Symbol indices of script variables start at kFirstUserIndex, and resolveVariable counts from
    // zero, hence the subtraction. A name whose index lies below that start, such as a built-in,
    // gives null.
    static VariableBase* variable(ScriptProcessor& p, const char* name)
    {
        const int32_t index = p.findSymbol(name);
        return index >= VariableBase::kFirstUserIndex ? p.resolveVariable(index - VariableBase::kFirstUserIndex)
                                                      : nullptr;
    }
    // Neither the lookup nor the cast is checked, so the name must be declared and must be an
    // integer variable. The same precondition holds, for integer arrays, in cells.
    static int32_t intValue(ScriptProcessor& p, const char* name)
    {
        return static_cast<Variable*>(variable(p, name))->value;
    }
    static std::vector<int32_t> cells(ScriptProcessor& p, const char* name)
    {
        const auto& c = static_cast<VariableArray*>(variable(p, name))->cells;
        return {c.begin(), c.end()};
    }
    // Finds the control record behind a variable through its list and row in the control tables,
    // and gives null when the variable has no control. The name must be declared, since the lookup
    // is dereferenced, and Record must be the type that matches the declaration because the cast
    // is unchecked.
    template <class Record>
    static Record* control(ScriptProcessor& p, const char* name)
    {
        int32_t list = 0;
        int32_t row = 0;
        if (!p.controlTables().locate(*variable(p, name), list, row))
            return nullptr;
        return static_cast<Record*>(p.controlTables().record(list, row));
    }

    // Replaces all pending lines. It has to be called before the init callback runs, because that
    // run consumes them.
    static void setPending(ScriptProcessor& p, const std::vector<std::string>& stored)
    {
        p.pendingPersistentValues.clear();
        for (const std::string& line : stored)
            p.pendingPersistentValues.emplace_back(line.c_str());
    }

    // The output starts with a leftover entry, so an exact comparison of the result also shows
    // that collectPersistentValues replaces the contents and does not append to them.
    static std::vector<std::string> lines(ScriptProcessor& p, bool snapshotOnly = false)
    {
        std::vector<std::string> out{"stale"};
        p.collectPersistentValues(out, snapshotOnly);
        return out;
    }

    std::vector<std::unique_ptr<ScriptProcessor>> processors;
};

// Covers integer arrays, a table, an XY pad, a knob, a text edit, a real and a string. $knob alone
// is marked with make_instr_persistent, and $plain has no mark, so its absence from the lines can
// be checked. %arr ends in equal cells and %zero consists of nothing else, which exercises the
// shortened array form.
const char* const kKeepingScript = "on init\n"
                                   "declare %arr[5] := (1, 2, 3, 3, 3)\n"
                                   "declare %zero[8]\n"
                                   "declare ui_table %tab[4] (2, 2, 100)\n"
                                   "declare ui_xy ?pad[2]\n"
                                   "declare ui_knob $knob (0, 1000, 1)\n"
                                   "declare ui_text_edit @edit\n"
                                   "declare ~real\n"
                                   "declare @text\n"
                                   "declare $plain := 4\n"
                                   "make_persistent(%arr)\n"
                                   "make_persistent(%zero)\n"
                                   "make_persistent(%tab)\n"
                                   "make_persistent(?pad)\n"
                                   "make_instr_persistent($knob)\n"
                                   "make_persistent(@edit)\n"
                                   "make_persistent(~real)\n"
                                   "make_persistent(@text)\n"
                                   "end on\n";

// Round trip: values are written straight into the first processor after its init callback,
// collected as lines, then handed to a second compilation of the same script.
TEST_F(ScriptPersistenceTest, MarkedVariablesWriteTheirLinesAndAFreshCompilationTakesThemBack)
{
    ScriptProcessor& first = fresh();
    ASSERT_EQ(compile(first, kKeepingScript), "");
    runInit(first);
    auto* table = control<UITableControl>(first, "%tab");
    auto* pad = control<UIXYControl>(first, "?pad");
    auto* knob = control<UIKnobControl>(first, "$knob");
    auto* edit = control<UITextEditControl>(first, "@edit");
    // The pointers are checked together before the writes below go through them.
    ASSERT_TRUE(table && pad && knob && edit);
    for (int32_t i = 0; i < 4; ++i)
        table->cells[i] = 10 * (i + 1);
    pad->values[0] = 0.25;
    // One third has no short decimal form. The pad line keeps six decimals, so this value returns
    // as 0.333333 and not as the same double; the round trip is therefore compared as text further
    // down.
    pad->values[1] = 1.0 / 3.0;
    knob->head.value = 700;
    edit->content.set("two words");
    static_cast<VariableReal*>(variable(first, "~real"))->value = 0.1;
    static_cast<VariableString*>(variable(first, "@text"))->text.setText("hello there");

    const std::vector<std::string> written = lines(first);
    // The lines follow the order of the script. The eight zero cells of %zero shrink to a single
    // 0, while the table, whose cells all differ, is written in full. The pad uses six decimals
    // but ~real uses 17 significant digits, and strings are written with their blanks and without
    // quotes.
    EXPECT_EQ(written, (std::vector<std::string>{"%arr 1 2 3", "%zero 0", "%tab 10 20 30 40",
                                                 "?pad 0.250000 0.333333", "$knob 700", "@edit two words",
                                                 "~real 0.10000000000000001", "@text hello there"}))
        << "a final run of equal cells is written once; $plain has no mark";
    EXPECT_EQ(lines(first, true).size(), written.size() - 1) << "only the make_instr_persistent knob is left out";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // result of 0 would mean a knob line.
    for (const std::string& line : lines(first, true))
        EXPECT_NE(line.rfind("$knob", 0), 0u) << line;

    ScriptProcessor& second = fresh();
    ASSERT_EQ(compile(second, kKeepingScript), "");
    // The lines go in after compiling and before the init callback, so the stored values land on
    // top of whatever the callback assigns.
    setPending(second, written);
    runInit(second);
    EXPECT_TRUE(second.pendingPersistentValues.empty());
    EXPECT_EQ(cells(second, "%arr"), (std::vector<int32_t>{1, 2, 3, 3, 3}));
    EXPECT_EQ(cells(second, "%zero"), std::vector<int32_t>(8, 0));
    EXPECT_EQ(lines(second), written) << "the values came back byte for byte";
    // An exact comparison is right here, since 17 significant digits identify a double uniquely.
    EXPECT_EQ(static_cast<VariableReal*>(variable(second, "~real"))->value, 0.1);
}

// Calls applyLine directly, without the pending list, to check how each kind of variable reads its
// text. The steps share one processor, and some depend on the value the step before left behind.
TEST_F(ScriptPersistenceTest, StoredLinesApplyByKind)
{
    ScriptProcessor& p = fresh();
    ASSERT_EQ(compile(p, "on init\n"
                         "declare %vals[8]\n"
                         "declare ?reals[3]\n"
                         "declare ~x\n"
                         "declare ui_knob $k (1000, 0, 1)\n"
                         "declare ui_switch $sw\n"
                         "declare ui_menu $menu\n"
                         "declare @s\n"
                         "end on\n"),
              "");
    runInit(p);
    struct Case {
        const char* line;
        std::vector<int32_t> expected;
    };
    // A short line repeats its last value to the end of the array, and surplus values are dropped:
    // of ten values the 9 and 10 find no cell. An empty list gives zeros, which shows because the
    // previous case left other values. Names match in any letter case. 2147483648 is one above the
    // 32-bit maximum and is held at 2147483647; -7x is read as -7, which then fills the other
    // seven cells.
    const Case arrays[] = {
        {"%vals 1 2 3", {1, 2, 3, 3, 3, 3, 3, 3}},
        {"%vals ", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"%vals 1 2 3 4 5 6 7 8 9 10", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"%VALS 5", {5, 5, 5, 5, 5, 5, 5, 5}},
        {"%vals 2147483648 -7x", {2147483647, -7, -7, -7, -7, -7, -7, -7}},
    };
    for (const Case& c : arrays) {
        ScriptPersistence::applyLine(p, c.line);
        EXPECT_EQ(cells(p, "%vals"), c.expected) << c.line;
    }
    const auto real = [&]() { return static_cast<VariableReal*>(variable(p, "~x"))->value; };
    ScriptPersistence::applyLine(p, "~x -inf");
    EXPECT_TRUE(std::isinf(real()) && real() < 0);
    // NaN compares unequal even to itself, so it can be tested only with isnan.
    ScriptPersistence::applyLine(p, "~x NaN");
    EXPECT_TRUE(std::isnan(real()));
    ScriptPersistence::applyLine(p, "~x 1e5");
    EXPECT_EQ(real(), 100000.0);
    // The exponent has no digits, so the text is refused as a whole and is not read as 1. The
    // 100000 from the step before must survive.
    ScriptPersistence::applyLine(p, "~x 1e");
    EXPECT_EQ(real(), 100000.0) << "a real that does not convert changes nothing";

    // Only 0.5 is taken. The x ends the reading, so the 9 is not reached, and 0.5 is not spread
    // over the next cell as the last value of an integer array would be.
    ScriptPersistence::applyLine(p, "?reals 0.5 x 9");
    const auto& reals = static_cast<VariableRealArray*>(variable(p, "?reals"))->cells;
    EXPECT_EQ(reals[0], 0.5);
    EXPECT_EQ(reals[1], 0.0) << "the line stops at the field that is no real";

    // The knob is declared with 1000 as its first bound and 0 as its second. Limiting must order
    // the two first, so that 1500 becomes 1000, the larger one.
    ScriptPersistence::applyLine(p, "$k 1500");
    EXPECT_EQ(control<UIKnobControl>(p, "$k")->head.value, 1000) << "bounds given high first";
    // A switch holds 0 or 1, so 7 becomes 1. The menu below has no entries and keeps the 7 as it
    // is.
    ScriptPersistence::applyLine(p, "$sw 7");
    EXPECT_EQ(control<UISwitchControl>(p, "$sw")->head.value, 1);
    ScriptPersistence::applyLine(p, "$menu 7");
    EXPECT_EQ(control<UIMenuControl>(p, "$menu")->head.value, 7);
    // The text is everything after the single blank behind the name, so the double blank inside it
    // stays.
    ScriptPersistence::applyLine(p, "@s two  words");
    EXPECT_STREQ(static_cast<VariableString*>(variable(p, "@s"))->text.text(), "two  words");
    // An undeclared name and a built-in one: neither has a user variable to write to, and the
    // calls just have to return.
    ScriptPersistence::applyLine(p, "$gone 3");
    ScriptPersistence::applyLine(p, "$EVENT_NOTE 3");
}

TEST_F(ScriptPersistenceTest, StoredRealFormRoundTrips)
{
    // The values cover a fraction without an exact binary form, a large exponent, the smallest
    // positive double, an exactly representable fraction and negative zero.
    for (double value : {0.1, -2.5, 1e100, 5e-324, 123456789.125, -0.0}) {
        // 42 is not among the tested values, so a parse that reported success without writing its
        // result would be noticed.
        double back = 42.0;
        const std::string text = ScriptPersistence::formatReal(value);
        ASSERT_TRUE(ScriptPersistence::parseReal(text.c_str(), back)) << text;
        EXPECT_EQ(back, value) << text;
        // Negative zero equals positive zero, so the sign has to be compared separately.
        EXPECT_EQ(std::signbit(back), std::signbit(value)) << text;
    }
    EXPECT_EQ(ScriptPersistence::formatReal(0.1), "0.10000000000000001");
    EXPECT_EQ(ScriptPersistence::formatReal(1e100), "1e+100");
    EXPECT_EQ(ScriptPersistence::formatReal(-std::nan("")), "-nan");
    EXPECT_EQ(ScriptPersistence::formatReal(-INFINITY), "-inf");
    double v = 0;
    // The whole text must be a number: blanks on either side, a doubled sign, hexadecimal and an
    // exponent without digits are each refused.
    for (const char* refused : {"", "1e", "2E+", "-", " 1", "1 ", "--1", "0x10", "abc"})
        EXPECT_FALSE(ScriptPersistence::parseReal(refused, v)) << '"' << refused << '"';
    // Accepted besides plain numbers are a NaN with a payload in brackets, infinity spelled out in
    // any letter case, a leading plus and a missing digit before the point.
    EXPECT_TRUE(ScriptPersistence::parseReal("nan(0x1)", v) && std::isnan(v));
    EXPECT_TRUE(ScriptPersistence::parseReal("-Infinity", v) && std::isinf(v) && v < 0);
    EXPECT_TRUE(ScriptPersistence::parseReal("+.5", v) && v == 0.5);
}

// A read inside the init callback consumes its line at once, so $seen gets the 1 from the first $a
// line. The second $a line stays pending and overwrites $a with 2 once the callback is done. $Vol
// does not match the read of $vol, which leaves $volSeen at 0, but the later application still
// sets $vol to 5.
TEST_F(ScriptPersistenceTest, ReadPersistentVarTakesTheFirstExactLineAndLeavesTheRestForTheBulk)
{
    ScriptProcessor& p = fresh();
    ASSERT_EQ(compile(p, "on init\n"
                         "declare $a\n"
                         "declare $seen\n"
                         "declare $vol\n"
                         "declare $volSeen\n"
                         "read_persistent_var($a)\n"
                         "$seen := $a\n"
                         "read_persistent_var($vol)\n"
                         "$volSeen := $vol\n"
                         "end on\n"),
              "");
    const std::vector<std::string> stored{"$a 1", "$Vol 5", "$a 2", "$other 3"};
    setPending(p, stored);
    runInit(p);
    EXPECT_EQ(intValue(p, "$seen"), 1) << "the first of the two lines";
    EXPECT_EQ(intValue(p, "$a"), 2) << "the second one, applied after the init callback";
    EXPECT_EQ(intValue(p, "$volSeen"), 0) << "read_persistent_var compares the name exactly";
    EXPECT_EQ(intValue(p, "$vol"), 5) << "the bulk application ignores the letter case";
}

TEST_F(ScriptPersistenceTest, ReadPersistentVarRemovesByMovingTheLastLine)
{
    ScriptProcessor& p = fresh();
    ASSERT_EQ(compile(p, "on init\ndeclare $a\nend on\n"), "");
    const std::vector<std::string> stored{"$b 1", "$a 7", "$c 2", "$d 3"};
    setPending(p, stored);
    // The command is called outside a running callback, so the callback type it requires is set by
    // hand.
    p.currentCallbackType = ScriptProcessor::kInitCallback;
    p.readPersistentVariable("$a");
    // The line at index 1 is taken, and the last line, $d 3, moves into its place while $c 2 stays
    // where it was. The order of the remaining lines is thus not preserved.
    ASSERT_EQ(p.pendingPersistentValues.size(), 3u);
    EXPECT_STREQ(p.pendingPersistentValues[0].text(), "$b 1");
    EXPECT_STREQ(p.pendingPersistentValues[1].text(), "$d 3");
    EXPECT_STREQ(p.pendingPersistentValues[2].text(), "$c 2");
    EXPECT_EQ(intValue(p, "$a"), 7);
}

TEST_F(ScriptPersistenceTest, MakePersistentRefusesWhatCannotBeKept)
{
    const std::string declarations = "declare const $c := 1\n"
                                     "declare polyphonic $poly\n"
                                     "declare !texts[2]\n"
                                     "declare $fine\n";
    struct Case {
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {"make_persistent($c)", "constant variable \"$c\" cannot be made persistent"},
        {"make_instr_persistent($poly)", "polyphonic variable \"$poly\" cannot be made persistent"},
        {"make_persistent($missing)", "variable \"$missing\" was not declared"},
        {"make_persistent($EVENT_NOTE)", "builtin variable \"$EVENT_NOTE\" cannot be made persistent"},
        {"read_persistent_var($missing)", "variable \"$missing\" was not declared"},
    };
    // Each case gets its own processor, so no message from an earlier case can satisfy it. The
    // message is searched for as a part, because the error text may hold more around it.
    for (const Case& c : cases) {
        ScriptProcessor& p = fresh();
        const std::string error = compile(p, "on init\n" + declarations + c.command + "\nend on\n");
        EXPECT_NE(error.find(c.error), std::string::npos) << c.command << ": " << error;
    }
    ScriptProcessor& p = fresh();
    // The text array's refusal is a message of its own; the grammar takes
    // no text array in make_persistent, so the builder is called directly.
    ASSERT_EQ(compile(p, "on init\n" + declarations + "end on\n"), "");
    p.currentCallbackType = ScriptProcessor::kInitCallback;
    p.makePersistent("!texts", 2);
    EXPECT_NE(std::string(p.errorText.text()).find("string array variable \"!texts\" cannot be made persistent"),
              std::string::npos);
    // A refused variable keeps 0, the unmarked state.
    EXPECT_EQ(variable(p, "!texts")->persistence, 0);
    p.makePersistent("$fine", 1);
    p.makePersistent("$fine", 2);
    EXPECT_EQ(variable(p, "$fine")->persistence, 2) << "a later mark replaces the first";

    ScriptProcessor& outside = fresh();
    const std::string error =
        compile(outside, "on init\ndeclare $x\nend on\non note\nmake_persistent($x)\nread_persistent_var($x)\nend on\n");
    EXPECT_NE(error.find("not allowed in this callback type!"), std::string::npos) << error;
}

// The multi scripts have no instrument: their keys are the multi's, shared
// by its script slots and apart from every instrument's. Setting one asks
// for no pgs_changed callback, which the multi scripts cannot have.
TEST_F(ScriptPersistenceTest, TheMultiScriptsKeepTheirKeysInTheMulti)
{
    initBuiltInConstantTables(); // the scripts read the keys through the built-in library
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    BEngineEventQueue* changes = engine->engineEvents.scriptRequests(8);
    ASSERT_NE(changes, nullptr);
    // The queue belongs to the shared engine, so the test compares with this count and does not
    // assume an empty queue.
    const int32_t queued = changes->inUseCount();
    ScriptProcessor& first = fresh();
    // Owner -1 stands for the multi and the second argument is the script slot. The second
    // processor below uses slot 3 to show that the slots share keys.
    first.setOwner(-1, 0);
    ASSERT_EQ(compile(first,
                      "on init\ndeclare $v\ndeclare @t\n"
                      "pgs_create_key(shared, 3)\npgs_create_str_key(label)\n"
                      "pgs_set_key_val(shared, 1, 7)\npgs_set_str_key_val(label, \"multi\")\n"
                      "$v := pgs_get_key_val(shared, 1)\n@t := pgs_get_str_key_val(label)\nend on\n",
                      true),
              "");
    runInit(first);
    EXPECT_EQ(first.warningText.text() ? std::string(first.warningText.text()) : "", "");
    EXPECT_EQ(intValue(first, "$v"), 7);
    EXPECT_STREQ(static_cast<VariableString*>(variable(first, "@t"))->text.text(), "multi");
    EXPECT_EQ(changes->inUseCount(), queued) << "no pgs_changed callback to run";

    ScriptProcessor& second = fresh();
    second.setOwner(-1, 3);
    // The key already exists with size 3 and holds 7, so asking for 50 neither enlarges nor clears
    // it. That is why index 3, the first past the original size, is still refused further down.
    ASSERT_EQ(compile(second,
                      "on init\ndeclare $seen\npgs_create_key(shared, 50)\n"
                      "if (pgs_key_exists(shared))\n$seen := pgs_get_key_val(shared, 1)\nend if\nend on\n",
                      true),
              "");
    runInit(second);
    EXPECT_EQ(intValue(second, "$seen"), 7) << "one key for every multi script slot, its size kept";
    int32_t value = 0;
    EXPECT_FALSE(engine->pgsGetKeyVal(-1, "shared", 3, value));
    EXPECT_FALSE(engine->pgsKeyExists(0, "shared")) << "the instrument has keys of its own";
    EXPECT_FALSE(engine->pgsStrKeyExists(0, "label"));

    ScriptProcessor& refused = fresh();
    refused.setOwner(-1, 1);
    EXPECT_NE(compile(refused, "on init\npgs_create_key(big, 257)\nend on\n", true)
                  .find("pgs_create_key(): wrong parameter(s) in call"),
              std::string::npos)
        << "the size is checked as for an instrument";
    // The keys live in the rack of the suite's engine and would otherwise remain for later tests.
    engine->rack().pgsKeys.clear();
    engine->rack().removeInstrument(0);
}

TEST_F(ScriptPersistenceTest, KeyNamesUpTo63CharactersMakeKeysInTheInstrument)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    const int32_t address = 0;
    // The names sit on both sides of the limit and use different letters, so a long name cut to 63
    // characters could not be mistaken for the valid key.
    const std::string name63(63, 'k');
    const std::string name64(64, 'q');
    ScriptProcessor& p = fresh();
    p.setOwner(address, 0);
    ASSERT_EQ(compile(p,
                      "on init\npgs_create_key(" + name63 + ", 4)\npgs_create_str_key(txt)\n"
                      "pgs_set_key_val(" + name63 + ", 2, 9)\npgs_set_str_key_val(txt, \"hi\")\nend on\n",
                      true),
              "");
    // Both keys exist before the init callback has run: they are created while compiling. The
    // values are set only when the callback executes.
    EXPECT_TRUE(engine->pgsKeyExists(address, name63.c_str()));
    EXPECT_TRUE(engine->pgsStrKeyExists(address, "txt"));
    runInit(p);
    int32_t value = 0;
    EXPECT_TRUE(engine->pgsGetKeyVal(address, name63.c_str(), 2, value));
    EXPECT_EQ(value, 9);
    char text[321] = {};
    EXPECT_TRUE(engine->pgsGetStrKeyVal(address, "txt", text));
    EXPECT_STREQ(text, "hi");

    struct Case {
        std::string command;
        const char* error;
    };
    const Case cases[] = {
        {"pgs_create_key(" + name64 + ", 4)", "pgs_create_key(): key identifier too long!"},
        {"pgs_create_str_key(" + name64 + ")", "pgs_create_str_key(): key identifier too long!"},
        {"pgs_set_key_val(" + name64 + ", 0, 1)", "pgs_set_key_val(): key identifier too long!"},
        {"pgs_set_str_key_val(" + name64 + ", \"x\")", "pgs_set_str_key_val(): key identifier too long!"},
        {"pgs_create_key(big, 257)", "pgs_create_key(): wrong parameter(s) in call"},
    };
    for (const Case& c : cases) {
        ScriptProcessor& q = fresh();
        q.setOwner(address, 1);
        const std::string error = compile(q, "on init\n" + c.command + "\nend on\n", true);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.command << ": " << error;
    }
    EXPECT_FALSE(engine->pgsKeyExists(address, name64.c_str()));
    // The refusal must also not leave a key under the name cut down to 63 characters.
    EXPECT_FALSE(engine->pgsKeyExists(address, name64.substr(0, 63).c_str())) << "the refused key was not made";

    // 999 is above the permitted size, since 257 is already refused, yet this compilation reports
    // no error because it does not apply to the engine.
    ScriptProcessor& checkOnly = fresh();
    checkOnly.setOwner(address, 2);
    EXPECT_EQ(compile(checkOnly, "on init\npgs_create_key(other, 999)\nend on\n", false), "")
        << "without applyToEngine nothing is checked or made";
    EXPECT_FALSE(engine->pgsKeyExists(address, "other"));
    // The processors are owned by scripts of this instrument, so they are released and destroyed
    // before it is removed.
    for (auto& q : processors)
        q->release();
    processors.clear();
    engine->rack().removeInstrument(address);
}

TEST_F(ScriptPersistenceTest, ReplacingAnArrayKeepsItsIndexAndMarkAndRefusesOtherKinds)
{
    ScriptProcessor& p = fresh();
    ASSERT_EQ(compile(p, "on init\ndeclare $x\ndeclare %Arr[4]\nmake_persistent(%Arr)\ndeclare !t[3]\nend on\n"), "");
    // Looking up %arr finds %Arr, as symbol names ignore letter case. The index is kept to show
    // that replacing the contents does not move the variable.
    const int32_t index = p.findSymbol("%arr");
    // The second argument selects text arrays when true and integer arrays when false. An array of
    // the other kind, or a plain variable, gives -1.
    EXPECT_EQ(p.arraySize("%Arr", false), 4);
    EXPECT_EQ(p.arraySize("!t", true), 3);
    EXPECT_EQ(p.arraySize("!t", false), -1);
    EXPECT_EQ(p.arraySize("$x", false), -1);

    // Five values are offered to four cells: the 9 is dropped and the declared size stays.
    ASSERT_TRUE(p.replaceIntArray("%arr", {5, 6, 7, 8, 9}));
    EXPECT_EQ(p.findSymbol("%ARR"), index);
    EXPECT_EQ(cells(p, "%Arr"), (std::vector<int32_t>{5, 6, 7, 8})) << "no more cells than the array had";
    EXPECT_EQ(variable(p, "%arr")->persistence, 2);
    EXPECT_STREQ(variable(p, "%arr")->name.text(), "%Arr");

    std::vector<int32_t> copy(4);
    EXPECT_TRUE(p.copyIntArray("%arr", copy));
    EXPECT_EQ(copy, (std::vector<int32_t>{5, 6, 7, 8}));
    // A destination of the wrong size fails without a message, whereas an array of the wrong kind
    // also sets one. The pointer starts as null so the difference is visible.
    std::vector<int32_t> wrongSize(3);
    const char* message = nullptr;
    EXPECT_FALSE(p.copyIntArray("%arr", wrongSize, &message));
    EXPECT_EQ(message, nullptr);
    EXPECT_FALSE(p.copyIntArray("!t", copy, &message));
    EXPECT_STREQ(message, "save_array didn't work!");

    message = nullptr;
    EXPECT_FALSE(p.replaceIntArray("!t", {1}, &message));
    EXPECT_STREQ(message, "load_array didn't work!");
    // The message is cleared again because a missing name, unlike a wrong kind, must leave it
    // null.
    message = nullptr;
    EXPECT_FALSE(p.replaceIntArray("%nothing", {1}, &message));
    EXPECT_EQ(message, nullptr);

    // The empty middle text must come back as an element of its own and not be skipped.
    ASSERT_TRUE(p.replaceTextArray("!t", {"a", "", "c"}));
    std::vector<std::string> texts(3);
    ASSERT_TRUE(p.copyTextArray("!t", texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "", "c"}));
}

TEST_F(ScriptPersistenceTest, SettingKeysInANoteCallbackAllocatesNothing)
{
    ASSERT_NE(engine->rack().createInstrument(0), nullptr);
    ScriptProcessor& p = fresh();
    p.setOwner(0, 0);
    ASSERT_EQ(compile(p,
                      "on init\npgs_create_key(counts, 2)\npgs_create_str_key(label)\nend on\n"
                      "on note\npgs_set_key_val(counts, 1, 42)\npgs_set_str_key_val(label, \"abc\")\nend on\n",
                      true),
              "");
    runInit(p);
    EngineEvent note;
    note.midiChannel = 0;
    p.executeCallback(ScriptProcessor::kNoteCallback, &note); // warm-up: the pgs_changed request is queued
    // The start value cannot pass for a result, so the check for zero proves that the count was
    // really taken.
    int64_t allocations = -1;
    {
        // The counter lives only around the second run, and its count is read before the scope
        // closes, so allocations made by the test checks are not included.
        zt::CountAllocations counter;
        p.executeCallback(ScriptProcessor::kNoteCallback, &note);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    int32_t value = 0;
    EXPECT_TRUE(engine->pgsGetKeyVal(0, "counts", 1, value));
    EXPECT_EQ(value, 42);
    char text[321] = {};
    EXPECT_TRUE(engine->pgsGetStrKeyVal(0, "label", text));
    EXPECT_STREQ(text, "abc");
    // As in the key name test, the processors have to go before the instrument that owns their
    // scripts.
    for (auto& q : processors)
        q->release();
    processors.clear();
    engine->rack().removeInstrument(0);
}

} // namespace
