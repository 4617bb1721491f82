// The control records of a script slot, made by compiling script text on
// the rack's multi-script processor and read back through the engine's own
// property reader, the way the panel and the host read them.

#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/script_control_parameters.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The fixture splits compilation from execution: compile() only builds the records and the
// callback trees, and runInit() then executes the init callback by hand. Tests can therefore look
// at the records between the two steps. The processor belongs to the rack; the fixture borrows it
// and resets it before and after each test.
class ScriptControlRecordsTest : public enginetest::SuiteEngineTest {
protected:
    // Used twice, to pick the processor in SetUp and to address it in read(), so both must go
    // through this constant. It also appears as the 3 in the expected help calls further down.
    static constexpr int32_t kSlot = 3;

    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal assertion inside the base SetUp only leaves that function. Without this check
        // the next line would go on to use an engine that may not have been built.
        if (HasFatalFailure())
            return;
        p = engine->rack().multiScripts[kSlot].get();
        ASSERT_NE(p, nullptr);
        // The program's start-up fills the constant tables once.
        initBuiltInConstantTables();
        // Reset and the emptied message give each test a known start, because the tests compare
        // the whole message text and not just a part of it.
        p->reset();
        engine->scriptMessage.text[0] = '\0';
    }
    void TearDown() override
    {
        // p is still null when SetUp stopped early, and TearDown runs in that case too.
        if (p)
            p->reset();
    }

    // Compiles `body` as the init callback (plus `rest`); returns the
    // compile error, empty when none.
    std::string compile(const std::string& body, const std::string& rest = "")
    {
        // Each compilation starts from a reset processor, so a test may call compile() several
        // times and count only the controls of its latest script.
        p->reset();
        const std::string text = "on init\n" + body + "end on\n" + rest;
        p->CompileScript(text.c_str(), false, false);
        // The error text is a null pointer when there is no error, and a std::string must not be
        // built from null.
        return p->errorText.text() ? p->errorText.text() : "";
    }
    // Plays the part of the engine for one init callback: it finds the callback in the list, sets
    // the processor's run state and executes the statement tree. Control arguments and assignments
    // in the script take effect only through this call.
    void runInit()
    {
        MPrsCallback* init = nullptr;
        for (MPrsCallback* c = p->callbacks; c; c = c->next)
            if (c->kind == ScriptProcessor::kInitCallback)
                init = c;
        // Being in a helper, the assertion ends runInit() only; the calling test carries on and
        // fails at its own checks.
        ASSERT_NE(init, nullptr);
        EngineEvent event{};
        p->currentEvent = &event;
        // Statements and parameters that are allowed in init only look at this type, so it must be
        // set before execute(). Tests of the refusals change it to the note callback afterwards.
        p->currentCallbackType = ScriptProcessor::kInitCallback;
        p->mayWait = 0;
        p->runFlags = 1;
        p->callDepth = 0;
        p->execute(init->body, nullptr);
    }
    // The address -1 stands for the rack's multi script, as opposed to an instrument number. `row`
    // counts the controls of one kind in the order of declaration, so the first menu is row 0
    // however many knobs come before it. `element` matters for tables, menus and pads.
    BParValue read(int32_t kind, int32_t row, int32_t property, int32_t element = 0) const
    {
        return ScriptProcessor::controlProperty(*engine, -1, kSlot, kind, row, property, element);
    }
    // Takes the name with its leading sign, such as "$g". Symbol indexes of user variables start
    // at kFirstUserIndex, while resolveVariable() counts from 0, hence the subtraction. A result
    // of -1 also stands for a variable that could not be resolved.
    int32_t variableValue(const char* name) const
    {
        const int32_t index = p->findSymbol(name);
        auto* v = p->resolveVariable(index - BScriptParser::VariableBase::kFirstUserIndex);
        // The cast assumes an integer variable, so the helper fits only names whose variable is a
        // BScriptParser::Variable.
        return v ? static_cast<BScriptParser::Variable*>(v)->value : -1;
    }

    // Not owned: the rack's smart pointer keeps the processor, and this is a plain pointer to it.
    ScriptProcessor* p = nullptr;
};

// The arguments in a declaration are statements of the init callback. Compiling alone leaves the
// knob at the range 0 to 100; running init brings in the declared 10 to 20.
TEST_F(ScriptControlRecordsTest, KnobsKeepTheirDefaultsUntilTheInitCallbackRunsTheirArguments)
{
    ASSERT_EQ(compile("declare ui_knob $Volume(10, 20, 1)\ndeclare ui_knob $Pan(0, 100, 1)\n"), "");
    EXPECT_STREQ(read(kScriptControlKnob, 0, 0).asText(), "Volume");
    // A control's variable holds the row of its record and not the control's value, which is why
    // the second knob reads 1 before anything has run.
    EXPECT_EQ(variableValue("$Volume"), 0);
    EXPECT_EQ(variableValue("$Pan"), 1);
    EXPECT_EQ(read(kScriptControlKnob, 0, 21).asInt(), 0);
    EXPECT_EQ(read(kScriptControlKnob, 0, 22).asInt(), 100);
    EXPECT_EQ(read(kScriptControlKnob, 0, 23).asInt(), 1);
    EXPECT_EQ(read(kScriptControlKnob, 0, 16).asInt(), 0);
    // The default layout: no grid place, one cell, 87 x 18 pixels.
    EXPECT_EQ(read(kScriptControlKnob, 0, 2).asInt(), -1);
    EXPECT_EQ(p->controlTables().knobs[0].gridWidth(), 1);
    EXPECT_EQ(p->controlTables().knobs[0].width(), 87);
    EXPECT_EQ(p->controlTables().knobs[0].height(), 18);
    // Compilation may already have raised the flag. Clearing it makes the later check prove that
    // the argument statements raise it themselves.
    p->uiLayoutChanged = 0;
    runInit();
    EXPECT_EQ(read(kScriptControlKnob, 0, 21).asInt(), 10);
    EXPECT_EQ(read(kScriptControlKnob, 0, 22).asInt(), 20);
    // The value was 0, which lies below the new lower bound of 10, so it moves up to 10 together
    // with the range.
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 10);
    EXPECT_EQ(read(kScriptControlKnob, 0, 16).asInt(), 10);
    EXPECT_EQ(p->uiLayoutChanged, 1);
}

// Each declaration carries at least one argument that is of interest at its limits. The
// corrections happen while init runs, so compile() must still report no error for this script.
TEST_F(ScriptControlRecordsTest, ArgumentStatementsBringEachKindIntoItsRanges)
{
    ASSERT_EQ(compile("declare ui_value_edit $notes(200, 100, 0)\n"
                      "declare ui_value_edit $neg(-5, 9, -3)\n"
                      "declare ui_table %t[4](1, 0, -50)\n"
                      "declare ui_label $l(0, 40)\n"
                      "declare ui_waveform $w(9, 3)\n"
                      "declare ui_slider $s(-7, 7)\n"),
              "");
    runInit();
    // The declared bounds 200 and 100 are the wrong way round and the ratio is 0. The record ends
    // with the range 0 to 127 and keeps the ratio 0, in contrast to the negative ratio of the next
    // control, which is changed.
    EXPECT_EQ(read(kScriptControlValueEdit, 0, 21).asInt(), 0);
    EXPECT_EQ(read(kScriptControlValueEdit, 0, 22).asInt(), 127);
    EXPECT_EQ(read(kScriptControlValueEdit, 0, 23).asInt(), 0);
    EXPECT_EQ(read(kScriptControlValueEdit, 1, 21).asInt(), -5);
    EXPECT_EQ(read(kScriptControlValueEdit, 1, 23).asInt(), 1) << "a negative ratio becomes 1";
    EXPECT_EQ(read(kScriptControlValueEdit, 1, 1).asInt(), -5);
    EXPECT_EQ(read(kScriptControlTable, 0, 9).asInt(), 2) << "width 1 becomes 2 cells";
    EXPECT_EQ(read(kScriptControlTable, 0, 10).asInt(), 2) << "height 0 becomes 2";
    // A negative table range is kept as it stands and not corrected; it selects a table that runs
    // from -50 to 50, as the next test shows with its cells.
    EXPECT_EQ(read(kScriptControlTable, 0, 25).asInt(), -50);
    // The label asked for 0 by 40 cells and gets 1 by 16, so both the lower and the upper limit
    // are touched by one declaration.
    EXPECT_EQ(read(kScriptControlLabel, 0, 9).asInt(), 1);
    EXPECT_EQ(read(kScriptControlLabel, 0, 10).asInt(), 16);
    EXPECT_EQ(read(kScriptControlWaveform, 0, 9).asInt(), 6);
    // The comparison covers the whole text, and the slider declared after the waveform does not
    // disturb it. Corrections that ran earlier either wrote nothing or were replaced by this
    // message, so the check says nothing about them.
    EXPECT_EQ(std::string(engine->scriptMessage.text),
              "SCRIPT WARNING: waveform declaration: wrong width parameter (must be btw. 1 and 6)");
    // A new slider starts at its lower bound, like the knob and the value edit.
    EXPECT_EQ(read(kScriptControlSlider, 0, 33).asInt(), -7);
    EXPECT_EQ(read(kScriptControlSlider, 0, 1).asInt(), -7);
}

// Values are limited when they are assigned, with the limits taken from the record at run time.
// The table's range of -50 means both signs are allowed: 80 becomes 50, -60 becomes -50 and 33
// passes unchanged.
TEST_F(ScriptControlRecordsTest, AssignmentsClipToTheControlsRangeWithTheKindsWarning)
{
    ASSERT_EQ(compile("declare ui_table %t[3](2, 2, -50)\ndeclare ui_knob $k(0, 127, 1)\n"
                      "declare ui_switch $sw\n%t[0] := 80\n%t[1] := -60\n%t[2] := 33\n%t[3] := 1\n"
                      "$sw := 5\n$k := 300\n"),
              "");
    runInit();
    // The script also writes %t[3], one past the last of three cells. The three cells keep their
    // own values, and the statements after it still run, as the switch and the knob show.
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 0).asInt(), 50);
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 1).asInt(), -50);
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 2).asInt(), 33);
    EXPECT_EQ(read(kScriptControlSwitch, 0, 1).asInt(), 1);
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 127);
    // "Program: -1" is the address of the multi script. The text is compared complete with its
    // line number, so adding or removing a script line above the knob assignment changes the
    // expected message.
    EXPECT_EQ(std::string(engine->scriptMessage.text),
              "SCRIPT WARNING: invalid knob value (clipped to max value)! Line: 11, Program: -1");
    EXPECT_EQ(p->uiValuesChanged, 1);
}

TEST_F(ScriptControlRecordsTest, ANewMenuHoldsOnlyThePlaceholderEntry)
{
    ASSERT_EQ(compile("declare ui_menu $m\n"), "");
    // The entry count is 1 although the script added nothing, because the placeholder is a real
    // entry with a text and a number.
    EXPECT_EQ(read(kScriptControlMenu, 0, 17).asInt(), 1);
    EXPECT_STREQ(read(kScriptControlMenu, 0, 18, 0).asText(), "<empty>");
    EXPECT_EQ(read(kScriptControlMenu, 0, 19, 0).asInt(), 0);
    // The count alone can't tell a fresh menu from one with a single entry of its own; this mark
    // does.
    EXPECT_EQ(p->controlTables().menus[0].onlyPlaceholder, 1);
}

// The pixel values sit on both sides of the row changes: 56 is the last height with one row and 57
// the first with two, 92 the last with two and 93 the first with three.
TEST_F(ScriptControlRecordsTest, PanelHeightsConvertBetweenPixelsAndRows)
{
    const struct {
        int32_t pixels;
        int32_t rows;
    } cases[] = {{50, 1}, {56, 1}, {57, 2}, {92, 2}, {93, 3}, {134, 3}, {135, 3}, {177, 4}, {750, 17}};
    for (const auto& c : cases) {
        p->setUiHeight(c.pixels);
        EXPECT_EQ(p->uiRows, c.rows) << c.pixels;
        // The height is kept exactly as given and not rounded to whole rows, so 57 stays 57
        // although it counts as two rows.
        EXPECT_EQ(p->uiHeight, c.pixels);
    }
    p->setUiRows(3);
    // The way back is not an inverse: 93, 134 and 135 pixels all count as three rows, but asking
    // for three rows gives 133.
    EXPECT_EQ(p->uiHeight, 133);
}

// The records own their texts, and a table that grows may have to move its records. Forty controls
// of each kind make the tables grow, and reading back from row 0 shows that the texts written
// early came along.
TEST_F(ScriptControlRecordsTest, GrowingTablesKeepsEveryText)
{
    std::string body;
    // The four kinds are declared in turn, so each table grows while the others are in use. It
    // also shows that rows are counted per kind: in round 7 the xy pad is row 7, not row 31.
    for (int i = 0; i < 40; ++i) {
        body += "declare ui_knob $knob" + std::to_string(i) + "(0, 10, 1)\n";
        body += "declare ui_menu $menu" + std::to_string(i) + "\n";
        body += "declare ui_text_edit @edit" + std::to_string(i) + "\n";
        body += "declare ui_xy ?pad" + std::to_string(i) + "[4]\n";
    }
    ASSERT_EQ(compile(body), "");
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        // The control's text starts out as the variable's name without its leading sign, whichever
        // sign the kind uses.
        EXPECT_EQ(std::string(read(kScriptControlKnob, i, 0).asText()), "knob" + n);
        EXPECT_EQ(std::string(read(kScriptControlMenu, i, 0).asText()), "menu" + n);
        EXPECT_STREQ(read(kScriptControlMenu, i, 18, 0).asText(), "<empty>");
        EXPECT_EQ(std::string(read(kScriptControlTextEdit, i, 0).asText()), "edit" + n);
        EXPECT_EQ(std::string(read(kScriptControlXY, i, 0).asText()), "pad" + n);
        EXPECT_EQ(read(kScriptControlXY, i, 66).asInt(), 4);
    }
}

// For every kind listed, the script with exactly `most` controls must compile and the one with a
// single control more must fail. Testing both sides pins the limit itself and not merely that
// there is one.
TEST_F(ScriptControlRecordsTest, EachKindStopsAtItsOwnMostControls)
{
    const struct {
        // A printf format with one %d, which gets the running number and so makes each control
        // name unique.
        const char* declaration;
        int32_t kind;
        int most;
        const char* message;
    } cases[] = {
        {"declare ui_knob $k%d(0, 1, 1)\n", kScriptControlKnob, 256, "too many knob controls!"},
        {"declare ui_text_edit @t%d\n", kScriptControlTextEdit, 257, "too many text-edit controls!"},
        {"declare ui_file_selector $f%d\n", kScriptControlFileSelector, 1, "Only one ui_file_selector control is allowed per script!"},
    };
    for (const auto& c : cases) {
        std::string body;
        char line[80];
        for (int i = 0; i < c.most; ++i) {
            std::snprintf(line, sizeof line, c.declaration, i);
            body += line;
        }
        // This compilation of the full script is needed first: it shows that the error below comes
        // from the one extra line.
        EXPECT_EQ(compile(body), "") << c.message;
        // The numbers 0 to most - 1 are taken, so `most` gives a new name and the failure can't be
        // one for a duplicate name.
        std::snprintf(line, sizeof line, c.declaration, c.most);
        const std::string error = compile(body + line);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Compilation fails, yet the records declared before the fault can still be counted.
        EXPECT_EQ(p->controlTables().count(c.kind), c.most)
            << "nothing is declared past the limit";
    }
}

// A wrong size is a compile error, but the record is made all the same, with a usable size. Code
// that reads the tables after a failed compilation therefore finds sizes within the limits.
TEST_F(ScriptControlRecordsTest, SizesOutOfRangeReportAndUseTheCorrectedSize)
{
    std::string error = compile("declare ui_table %t[1](2, 2, 100)\n");
    EXPECT_NE(error.find("UI table size must be >= 2 !!"), std::string::npos) << error;
    // A size of 1 is raised to the lower limit of 2.
    EXPECT_EQ(p->controlTables().elementCount(kScriptControlTable, 0), 2);
    error = compile("declare ui_table %t[200](2, 2, 100)\n");
    EXPECT_NE(error.find("UI table size must be <= 128 !!"), std::string::npos) << error;
    // A size of 200 is lowered to the upper limit of 128.
    EXPECT_EQ(p->controlTables().tables.at(0).size, 128);
    error = compile("declare ui_xy ?p[40]\n");
    EXPECT_NE(error.find("The maximum size of the XY-Pad array is 32 !!"), std::string::npos) << error;
    // Unlike a table, a pad that is too large isn't held to its maximum: 40 gives 2 values and not
    // 32.
    EXPECT_EQ(read(kScriptControlXY, 0, 66).asInt(), 2);
    EXPECT_EQ(compile("declare ui_xy ?p[2]\n"), "");
    EXPECT_EQ(read(kScriptControlXY, 0, 10).asInt(), 2) << "a pad is two cells high";
}

// A control's record points to the body of its ui_control callback, which belongs to the compiled
// tree. The pointer must go when the tree goes, even if the record stays.
TEST_F(ScriptControlRecordsTest, AControlRunsItsCallbackUntilAFailedRecompilation)
{
    ASSERT_EQ(compile("declare ui_button $b\ndeclare ui_label $l(1, 1)\n", "on ui_control($b)\nend on\n"), "");
    // The reference is used again after the second compile(), so it relies on the processor
    // keeping the same tables object and changing only its content.
    const ScriptControlValues& values = p->controlTables();
    EXPECT_NE(values.callback(kScriptControlButton, 0), nullptr);
    // The same script with a fault behind the callback: its tree is
    // deleted, and the button must not keep pointing into it.
    const std::string error = compile("declare ui_button $b\n", "on ui_control($b)\nend on\nnot a callback\n");
    // The null check below has a meaning only if the compilation really failed, and the count
    // check after this shows that the button's record is still there to be asked.
    ASSERT_NE(error, "");
    ASSERT_EQ(values.count(kScriptControlButton), 1);
    EXPECT_EQ(values.callback(kScriptControlButton, 0), nullptr);
}

// Compiled variables hold rows of the control tables. When a row no longer exists, the argument
// and assignment statements must find that out for themselves and do nothing.
TEST_F(ScriptControlRecordsTest, AStaleControlIndexIsAStatementWithoutEffect)
{
    ASSERT_EQ(compile("declare ui_knob $k(0, 10, 1)\ndeclare ui_table %t[4](2, 2, 10)\n$k := 5\n%t[2] := 3\n"), "");
    // The records go while the compiled variables stay.
    p->controlTables().clear();
    // Runs the knob and table arguments as well as both assignments against empty tables. None of
    // them may put a record back, which the count of 0 confirms.
    runInit();
    EXPECT_EQ(p->controlTables().count(kScriptControlKnob), 0);
    // Reading a row that does not exist gives 0 and not an error.
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 0);
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 2).asInt(), 0);
}

// Keeps the starting values in one place for the kinds a script can declare. A changed default
// shows up with its kind and property number in the failure text.
TEST_F(ScriptControlRecordsTest, OneControlOfEachKindReadsBackItsDefaults)
{
    ASSERT_EQ(compile("declare ui_button $b\ndeclare ui_knob $k(0, 10, 1)\ndeclare ui_menu $m\n"
                      "declare ui_value_edit $v(1, 9, 1)\ndeclare ui_label $l(2, 2)\n"
                      "declare ui_table %t[5](3, 3, 20)\ndeclare ui_waveform $w(2, 2)\n"
                      "declare ui_slider $s(0, 50)\ndeclare ui_text_edit @e\ndeclare ui_file_selector $f\n"
                      "declare ui_switch $sw\ndeclare ui_xy ?xy[2]\ndeclare ui_level_meter $lm\n"),
              "");
    runInit();
    const struct {
        int32_t kind;
        int32_t property;
        int32_t element;
        int32_t expected;
    } ints[] = {
        {kScriptControlButton, 2, 0, -1},        {kScriptControlKnob, 46, 0, 1},
        {kScriptControlMenu, 17, 0, 1},          {kScriptControlValueEdit, 47, 0, 1},
        {kScriptControlValueEdit, 1, 0, 1},      {kScriptControlLabel, 9, 0, 2},
        {kScriptControlTable, 26, 0, 5},         {kScriptControlTable, 39, 0, -1},
        {kScriptControlWaveform, 27, 0, -1},     {kScriptControlWaveform, 40, 0, 0x3690FF},
        {kScriptControlWaveform, 35, 0, 60},     {kScriptControlSlider, 34, 0, 1500},
        {kScriptControlSlider, 22, 0, 50},       {kScriptControlSwitch, 22, 0, 1},
        {kScriptControlXY, 64, 0, 1000},         {kScriptControlLevelMeter, 39, 0, int32_t(0xFF5E5E5Eu)},
        {kScriptControlLevelMeter, 61, 0, int32_t(0xFFFF0000u)}, {kScriptControlLevelMeter, 2, 0, -1},
    };
    for (const auto& c : ints)
        EXPECT_EQ(read(c.kind, 0, c.property, c.element).asInt(), c.expected) << c.kind << " " << c.property;
    EXPECT_STREQ(read(kScriptControlTextEdit, 0, 0).asText(), "e");
    EXPECT_STREQ(read(kScriptControlLabel, 0, 0).asText(), "l");
    // The file selector's text is not its name: it starts empty and later gives the chosen file's
    // path.
    EXPECT_STREQ(read(kScriptControlFileSelector, 0, 0).asText(), "");
    EXPECT_STREQ(read(kScriptControlSwitch, 0, 42).asText(), "sw") << "no automation name: the control's name";
    // A pad's values are fractions and are read as floating point, where the other kinds give
    // integers.
    EXPECT_FLOAT_EQ(read(kScriptControlXY, 0, 1, 1).asFloat(), 0.0f);
}

} // namespace

namespace {

using BScriptParser::UIButtonControl;

// Works on the control parameters directly through the tables, without a script statement in
// between. The fixture's script has already run, and the processor is left in a note callback, so
// parameters that need init are refused unless a test changes the type.
class ScriptControlParTest : public ScriptControlRecordsTest {
protected:
    void SetUp() override
    {
        ScriptControlRecordsTest::SetUp();
        if (HasFatalFailure())
            return;
        // $plain is declared but is no control; it serves the tests of refused ids. The knob range
        // of 100 and the table range of 10 are the limits the tests below count on.
        ASSERT_EQ(compile("declare ui_knob $k(0, 100, 1)\ndeclare ui_switch $s\ndeclare ui_menu $m\n"
                          "declare ui_table %t[4](2, 2, 10)\ndeclare ui_xy ?xy[2]\ndeclare ui_file_selector $f\n"
                          "declare ui_button $b\ndeclare $plain\n"),
                  "");
        runInit();
        // Must come after runInit(), which sets the init type.
        p->currentCallbackType = ScriptProcessor::kNoteCallback;
        engine->scriptMessage.text[0] = '\0';
    }
    // The id is the variable's symbol index and not the row in a control table. The tables work
    // out the kind and the row from it, which is why one call serves controls of different kinds.
    int32_t id(const char* name) const { return p->findSymbol(name); }
    void set(const char* name, int32_t parameter, int32_t value)
    {
        p->controlTables().setControlPar(id(name), parameter, value, 0);
    }
    int32_t get(const char* name, int32_t parameter) { return p->controlTables().getControlPar(id(name), parameter, 0); }
    std::string status() const { return engine->scriptMessage.text; }
};

// The cases run in order on the same records, so a row may depend on those before it. `stored` and
// `read` are separate because writing and reading don't always mirror each other.
TEST_F(ScriptControlParTest, WritesStoreClampedFieldsAndReadBackTheirOwnWay)
{
    ScriptControlTables& t = p->controlTables();
    // Grid places are written from 1 and stored from 0: 3 is stored as 2 and reads back as 2,
    // while 0 is stored as 0 and reads back as 1. The hide mask keeps the low byte and turns
    // anything above 32 into 16: 261 becomes 5, 32 stays, 33 becomes 16, and -1, whose low byte is
    // 255, becomes 16. A default value outside the range is dropped rather than limited, so 400
    // leaves the earlier 40.
    const struct {
        const char* control;
        int32_t parameter;
        int32_t value;
        int32_t stored; // the field the write leaves
        int32_t read;   // what get_control_par gives
        // A function and not a value, because the field must be read after the write. Where the
        // control has no such field, the row returns a constant and only `read` says something.
        std::function<int32_t()> field;
    } cases[] = {
        {"$b", 5, 0, 0, 1, [&] { return t.buttons[0].gridX(); }},
        {"$b", 6, 3, 2, 2, [&] { return t.buttons[0].gridY(); }},
        {"$b", 6, 3, 42, 2, [&] { return t.buttons[0].y(); }},
        {"$b", 1, 2000, 1000, 1000, [&] { return t.buttons[0].x(); }},
        {"$b", 9, 40, 16, 16, [&] { return t.buttons[0].hideMask(); }},
        {"$b", 9, 255, 16, 16, [&] { return t.buttons[0].hideMask(); }},
        {"$b", 9, 33, 16, 16, [&] { return t.buttons[0].hideMask(); }},
        {"$b", 9, -1, 16, 16, [&] { return t.buttons[0].hideMask(); }},
        {"$b", 9, 32, 32, 32, [&] { return t.buttons[0].hideMask(); }},
        {"$b", 9, 261, 5, 5, [&] { return t.buttons[0].hideMask(); }},
        {"$s", 12, 5, 1, 1, [&] { return t.switches[0].head.value; }},
        {"$k", 12, 500, 100, 100, [&] { return t.knobs[0].head.value; }},
        {"$m", 12, 99, 99, 99, [&] { return t.menus[0].head.value; }},
        {"$k", 13, 40, 40, 40, [&] { return t.knobs[0].defaultValue; }},
        {"$k", 13, 400, 40, 40, [&] { return t.knobs[0].defaultValue; }},
        {"%t", 25, -5, -1, -1, [&] { return t.tables[0].backgroundColour; }},
        {"$k", 25, 7, 0, -1, [&] { return 0; }},
        {"$k", 18, 7, 0, 0, [&] { return t.knobs[0].unit; }},
        {"?xy", 5, 3, 2, 2, [&] { return t.xyPads[0].gridX(); }},
    };
    for (const auto& c : cases) {
        const std::string control = c.control;
        set(control.c_str(), c.parameter, c.value);
        EXPECT_EQ(c.field(), c.stored) << c.control << " " << c.parameter << " := " << c.value;
        EXPECT_EQ(get(control.c_str(), c.parameter), c.read) << c.control << " " << c.parameter;
    }
    // Parameter writes limit silently, in contrast to assignments in the script, which give a
    // warning.
    EXPECT_EQ(status(), "") << "clamps warn nothing";
}

// A control is placed either by pixels or by grid, and the last write decides. Pixel x sets the
// flag; grid x clears it and computes the pixel place anew.
TEST_F(ScriptControlParTest, PixelAndGridPlacementSwitchTheFlag)
{
    // The reference points into the table's storage, which is fine as long as no control is
    // declared while it is in use.
    UIButtonControl& b = p->controlTables().buttons[0];
    set("$b", 1, 2000);
    EXPECT_EQ(b.pixelPlaced(), 1);
    set("$b", 5, 2);
    EXPECT_EQ(b.pixelPlaced(), 0);
    // Grid column 2 is stored as 1, and one column is 92 pixels wide, so x is 92. The pixel place
    // written before is gone.
    EXPECT_EQ(b.x(), 92);
}

// Each refusal has its own words, and the message is emptied between the steps so that an old text
// can't satisfy the next comparison.
TEST_F(ScriptControlParTest, RefusalsWarnAndChangeNothing)
{
    set("$k", 55, 1);
    EXPECT_EQ(status(), "SCRIPT WARNING: control parameter type is not valid!");
    engine->scriptMessage.text[0] = '\0';
    // $plain is a declared variable but no control, so the read gives 0 along with the warning.
    EXPECT_EQ(get("$plain", 5), 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: control ID was not declared!");
    engine->scriptMessage.text[0] = '\0';
    p->controlTables().setControlPar(5, 5, 1, 0);
    // The id 5 belongs to no declared variable. This message differs from the one for $plain only
    // by the missing exclamation mark, and both are compared exactly.
    EXPECT_EQ(status(), "SCRIPT WARNING: control ID was not declared");
    engine->scriptMessage.text[0] = '\0';
    // A file selector parameter on a knob outside init: ignored, silently.
    set("$k", 37, 2);
    EXPECT_EQ(status(), "");
    set("$f", 37, 2);
    // The kind is looked at before the callback type: the same parameter on a knob passed without
    // a word, and only the file selector is told about init.
    EXPECT_EQ(status(), "SCRIPT WARNING: $CONTROL_PAR_FILE_TYPE may only be called in the init-callback!");
    EXPECT_EQ(p->controlTables().fileSelectors[0].fileType, 0);
    engine->scriptMessage.text[0] = '\0';
    // The knob has a single value, so an array write of its value is refused instead of being
    // treated as a plain write.
    p->controlTables().setControlParArray(id("$k"), 12, 5, 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: set_control_par_arr() is not allowed here!");
}

// An element outside the table is dropped, while a value outside the range is limited. The order
// matters because limiting the element instead would overwrite the first or last cell.
TEST_F(ScriptControlParTest, ArrayWritesCheckTheElementFirst)
{
    ScriptControlTables& t = p->controlTables();
    const struct {
        // Element 4 is the first one past the table's four cells, and -1 the last one before them.
        int32_t element;
        int32_t value;
    } writes[] = {{1, 80}, {-1, 7}, {4, 7}, {200, 7}};
    for (const auto& w : writes)
        t.setControlParArray(id("%t"), 12, w.value, w.element);
    EXPECT_EQ(t.tables[0].cells[1], 10) << "clamped to the range";
    // The refused writes all carry 7, so the sum could not be 0 if one of them had reached another
    // cell.
    EXPECT_EQ(t.tables[0].cells[0] + t.tables[0].cells[2] + t.tables[0].cells[3], 0);
    t.setControlParArray(id("?xy"), 9, 32, 1);
    t.setControlParArray(id("?xy"), 9, 32, 2); // past the pad's two values
    EXPECT_EQ(t.xyPads[0].valueHideMask[1], 32);
    // The record has room for more values than this pad declared, so the check must use the pad's
    // own count of two and not the size of the array.
    EXPECT_EQ(t.xyPads[0].valueHideMask[2], 0);
}

// Whether a write asks for a redraw depends on the parameter and on the kind of control. The flag
// stays up until it is taken, so it is cleared before each check that expects 0.
TEST_F(ScriptControlParTest, RedrawIsSetOnlyForTheKindsARowLists)
{
    p->uiChanged = 0;
    set("$k", 24, 1); // show arrows: no redraw
    EXPECT_EQ(p->uiChanged, 0);
    set("$k", 49, 1); // mouse mode: redraw for every kind
    EXPECT_EQ(p->uiChanged, 1);
    p->uiChanged = 0;
    set("$k", 19, 1); // mouse behaviour: sliders only
    EXPECT_EQ(p->uiChanged, 0);
    set("$b", 5, 1);
    EXPECT_EQ(p->uiChanged, 1);
    // Taking the flag also clears it: the first call gives 1 and the second gives 0. A caller must
    // act on the first answer.
    EXPECT_EQ(engine->takeScriptUiChanged(-1, kSlot), 1);
    EXPECT_EQ(engine->takeScriptUiChanged(-1, kSlot), 0);
    EXPECT_EQ(engine->takeScriptUiChanged(-1, 99), 0) << "no such slot";
}

// Goes the whole way from script text to the record, including get_ui_id() and the named parameter
// constants, which are found only because the fixture has filled the constant tables.
TEST_F(ScriptControlParTest, TheStatementsRunFromScriptText)
{
    ASSERT_EQ(compile("declare ui_knob $k(0, 100, 1)\ndeclare $g\n"
                      "set_control_par(get_ui_id($k), $CONTROL_PAR_GRID_Y, 3)\n"
                      "$g := get_control_par(get_ui_id($k), $CONTROL_PAR_GRID_Y)\n"
                      "set_control_par(get_ui_id($k), $CONTROL_PAR_VALUE, 77)\n"),
              "");
    runInit();
    // Grid row 3 is stored as 2, and each row is 21 pixels high, so y is 42. The script's own read
    // of the same parameter gives 2 and not the 3 it wrote.
    EXPECT_EQ(p->controlTables().knobs[0].y(), 42);
    EXPECT_EQ(variableValue("$g"), 2);
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 77);
}

} // namespace

namespace {

// What the tables ask of the instrument and the engine's help list, in
// the order asked.
class RecordingInstrumentProperties final : public ScriptInstrumentProperties {
public:
    // Each override turns its call into one line of text, so a test can compare the order, the
    // arguments and the number of calls in a single vector comparison.
    void setInstrumentIcon(int32_t address, const char* name) override { add("icon", address, name); }
    void setInstrumentIconVisible(int32_t address, bool visible) override
    {
        add(visible ? "icon shown" : "icon hidden", address, "");
    }
    void setInstrumentWallpaper(int32_t address, const char* text) override { add("wallpaper", address, text); }
    void setLibraryText(int32_t address, const char* text, int32_t code, bool append) override
    {
        // Replacing and appending arrive through the same function, so the line starts with "set"
        // or "append" to keep them apart.
        add((append ? "append " : "set ") + std::to_string(code), address, text);
    }
    void registerControlHelp(int32_t address, int32_t scriptSlot, int32_t helpKind, int32_t record,
                             const char* text) override
    {
        // The three numbers are the script slot, the help kind and the record, in that order.
        add("help " + std::to_string(scriptSlot) + " " + std::to_string(helpKind) + " " + std::to_string(record),
            address, text);
    }
    std::vector<std::string> calls;

private:
    void add(const std::string& what, int32_t address, const char* text)
    {
        // A null text is written as "(null)" so that it stays distinct from an empty one, and so
        // that no string is built from a null pointer.
        calls.push_back(what + " @" + std::to_string(address) + " " + (text ? text : "(null)"));
    }
};

// Like the parameter fixture, but with the recorder in place of the real instrument. Calls that
// the script makes while init runs and calls that a test makes itself end up in the same list.
class ScriptControlTextTest : public ScriptControlRecordsTest {
protected:
    void SetUp() override
    {
        ScriptControlRecordsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Installed before compile() so that nothing reaches the engine's real instrument
        // properties. The setting outlasts the processor's reset, as tests that compile another
        // script still find their calls in the recorder.
        p->controlTables().setInstrumentPropertiesForTesting(&fake);
        ASSERT_EQ(compile("declare ui_knob $k(0, 100, 1)\ndeclare ui_label $l(1, 3)\ndeclare ui_button $b\n"
                          "declare ui_xy ?xy[2]\ndeclare ui_file_selector $f\ndeclare ui_text_edit @e\n"
                          "declare ui_slider $s(0, 10)\ndeclare ui_waveform $w(1, 1)\ndeclare $plain\n"),
                  "");
        runInit();
        p->currentCallbackType = ScriptProcessor::kNoteCallback;
        engine->scriptMessage.text[0] = '\0';
    }
    void TearDown() override
    {
        // The recorder is a member of this fixture and is destroyed with it, so the tables must
        // give up their pointer before that.
        if (p)
            p->controlTables().setInstrumentPropertiesForTesting(nullptr);
        ScriptControlRecordsTest::TearDown();
    }
    void set(const char* name, int32_t parameter, const char* text, int32_t element = 0)
    {
        p->controlTables().setControlParStr(p->findSymbol(name), parameter, text, element);
    }
    std::string status() const { return engine->scriptMessage.text; }
    void clearStatus() { engine->scriptMessage.text[0] = '\0'; }

    RecordingInstrumentProperties fake;
};

// A text parameter reaches only the kinds that have a place for it. Other kinds and elements past
// a pad's count are passed over without a warning, so a script can set the same parameter on any
// control.
TEST_F(ScriptControlTextTest, TextParametersReachTheKindsTheyApplyTo)
{
    ScriptControlTables& t = p->controlTables();
    set("$b", 14, "button.png");
    set("$k", 14, "ignored.png");
    set("$k", 15, "Cutoff");
    set("$l", 15, "first");
    set("$l", 16, "second");
    set("$b", 16, "a line on a button is its text");
    set("@e", 15, "typed");
    set("$k", 17, "Hz");
    set("?xy", 17, "Y axis", 1);
    set("?xy", 17, "no such value", 2);
    set("?xy", 17, "refused", -1);
    set("?xy", 50, "cursor.png", 1);
    EXPECT_EQ(status(), "") << "nothing here is refused";
    EXPECT_STREQ(t.buttons[0].picture.text(), "button.png");
    EXPECT_STREQ(t.knobs[0].picture.text(), nullptr) << "a knob has no picture";
    EXPECT_STREQ(read(kScriptControlKnob, 0, 0).asText(), "Cutoff");
    // Parameter 15 replaces the text, and parameter 16 adds a line to a label. A label's text is
    // read as property 1, since property 0 gives its name.
    EXPECT_STREQ(read(kScriptControlLabel, 0, 1).asText(), "first\nsecond");
    EXPECT_STREQ(read(kScriptControlButton, 0, 0).asText(), "a line on a button is its text");
    EXPECT_STREQ(read(kScriptControlTextEdit, 0, 0).asText(), "typed");
    // Parameters and reader properties are numbered separately: the label written as parameter 17
    // is read as property 14.
    EXPECT_STREQ(read(kScriptControlKnob, 0, 14).asText(), "Hz");
    EXPECT_STREQ(read(kScriptControlXY, 0, 14, 1).asText(), "Y axis");
    EXPECT_STREQ(t.xyPads[0].label[0].text(), nullptr);
    EXPECT_STREQ(t.xyPads[0].label[2].text(), nullptr) << "past the pad's values";
    EXPECT_STREQ(t.xyPads[0].cursorPicture[1].text(), "cursor.png");

    // The longest text a statement evaluates is stored whole.
    const std::string longest(320, 'x');
    set("$l", 15, longest.c_str());
    // Also shows that parameter 15 replaces everything, as the two earlier lines are gone.
    EXPECT_EQ(std::string(read(kScriptControlLabel, 0, 1).asText()), longest);
}

// Outside init these writes must leave neither a stored text nor a call to the instrument. The
// last two rows are refused for other reasons, an unknown parameter and a variable that is no
// control.
TEST_F(ScriptControlTextTest, InitOnlyParametersWarnOutsideInitAndChangeNothing)
{
    ScriptControlTables& t = p->controlTables();
    const struct {
        const char* control;
        int32_t parameter;
        const char* message;
    } refusals[] = {
        {"$k", 30, "SCRIPT WARNING: CONTROL_PAR_AUTOMATION_NAME: only allowed in the init callback!"},
        {"$f", 36, "SCRIPT WARNING: $CONTROL_PAR_BASEPATH may only be called in the init-callback!"},
        {"$f", 53, "SCRIPT WARNING: $CONTROL_PAR_FILEPATH may only be used in the init-callback!"},
        {"$k", 28, "SCRIPT WARNING: set_control_help(): only allowed in the init callback!"},
        {"$k", 55, "SCRIPT WARNING: control parameter type is not valid!"},
        {"$plain", 15, "SCRIPT WARNING: control ID was not declared!"},
    };
    for (const auto& r : refusals) {
        // Cleared in each round so that every row has to produce its own message.
        clearStatus();
        set(r.control, r.parameter, "refused");
        EXPECT_EQ(status(), r.message) << r.control << " " << r.parameter;
    }
    clearStatus();
    p->controlTables().setControlParStr(5, 15, "refused", 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: control ID was not declared");
    // The mark is checked rather than the name, because reading a missing automation name gives
    // the control's own name.
    EXPECT_FALSE(t.knobs[0].automationNameSet);
    EXPECT_STREQ(t.fileSelectors[0].basePath.text(), nullptr);
    EXPECT_TRUE(fake.calls.empty());
    // The base path of a knob: not its kind, so no warning either.
    clearStatus();
    set("$k", 36, "ignored");
    EXPECT_EQ(status(), "");
}

TEST_F(ScriptControlTextTest, AutomationNamesAndFilePathsInTheInitCallback)
{
    // The fixture leaves the note type behind, so it is set back to init for the parameters that
    // need it.
    p->currentCallbackType = ScriptProcessor::kInitCallback;
    ScriptControlTables& t = p->controlTables();
    set("$s", 30, "Drive");
    set("?xy", 30, "Pan", 1);
    set("?xy", 30, "not there", 3);
    EXPECT_STREQ(read(kScriptControlSlider, 0, 42).asText(), "Drive");
    EXPECT_TRUE(t.sliders[0].automationNameSet);
    EXPECT_STREQ(read(kScriptControlXY, 0, 42, 1).asText(), "Pan");
    EXPECT_TRUE(t.xyPads[0].automationNameSet[1]);
    EXPECT_FALSE(t.xyPads[0].automationNameSet[0]);
    // The record has a place for element 3, but the pad declares two values, so the write must be
    // dropped.
    EXPECT_FALSE(t.xyPads[0].automationNameSet[3]);

    set("$f", 36, "/content/base");
    EXPECT_STREQ(read(kScriptControlFileSelector, 0, 48).asText(), "/content/base");
    set("$f", 53, "/no/such/folder/take.wav");
    // The path is checked against the disk. A missing file gives a warning and leaves the stored
    // path as it was, still null.
    EXPECT_EQ(status(), "SCRIPT WARNING: $CONTROL_PAR_FILEPATH: file does not exist!");
    EXPECT_STREQ(t.fileSelectors[0].filePath.text(), nullptr);

    // A real file is needed because its existence is checked; it may be empty.
    const std::string folder = ::testing::TempDir() + "script_file_path";
    // The folder is quoted for the shell, and -p accepts a folder left over from an earlier run.
    std::string command = "mkdir -p '" + folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string file = folder + "/take one.wav";
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    set("$f", 53, file.c_str());
    EXPECT_STREQ(read(kScriptControlFileSelector, 0, 0).asText(), file.c_str());
    // The name is split at the last slash and at the dot before the extension. The space in "take
    // one.wav" must stay part of both names.
    EXPECT_STREQ(t.fileSelectors[0].fileName.text(), "take one.wav");
    EXPECT_STREQ(t.fileSelectors[0].fileNameWithoutExtension.text(), "take one");
    std::remove(file.c_str());
}

// The redraw depends on the row's rule and not on whether a text was stored: a picture on a knob
// asks for a redraw although a knob keeps no picture.
TEST_F(ScriptControlTextTest, RedrawIsAskedForByTheRowsThatSayRedraw)
{
    const struct {
        const char* control;
        int32_t parameter;
        int32_t element;
        uint8_t redraw;
    } cases[] = {
        {"$k", 14, 0, 1}, // picture: every kind, a knob too
        {"$w", 15, 0, 1}, // text: every kind
        {"$s", 17, 0, 1}, // label of a slider
        {"$b", 17, 0, 0}, // a button has no label
        {"?xy", 17, 4, 0}, // past the pad's values
        {"?xy", 50, 1, 1},
        {"$k", 36, 0, 0},
    };
    for (const auto& c : cases) {
        // The flag is never lowered by a write, so an earlier row's 1 would hide a wrong result
        // without this.
        p->uiChanged = 0;
        set(c.control, c.parameter, "x", c.element);
        EXPECT_EQ(p->uiChanged, c.redraw) << c.control << " " << c.parameter;
    }
}

// Certain ids do not name a control but a property of the instrument itself. They use the same
// text call, and each combines with one parameter only.
TEST_F(ScriptControlTextTest, InstrumentPropertiesGoToTheInstrumentInTheInitCallbackOnly)
{
    ScriptControlTables& t = p->controlTables();
    // Outside init: every one refused with its own words.
    const struct {
        int32_t property;
        int32_t parameter;
        const char* message;
    } refusals[] = {
        {16385, 14, "SCRIPT WARNING: set instrument icon picture is only allowed in the init callback!"},
        {16386, 14, "SCRIPT WARNING: set instrument wallpaper is only allowed in a instrument init callback!"},
        {16387, 15, "SCRIPT WARNING: set instrument library copyright is only allowed in the init callback!"},
        {16388, 16, "SCRIPT WARNING: set instrument library description is only allowed in the init callback!"},
        {16390, 14, "SCRIPT WARNING: set instrument library picture is only allowed in the init callback!"},
    };
    for (const auto& r : refusals) {
        clearStatus();
        // The id is passed as a plain number and needs no lookup among the script's variables.
        t.setControlParStr(r.property, r.parameter, "refused", 0);
        EXPECT_EQ(status(), r.message) << r.property;
    }
    EXPECT_TRUE(fake.calls.empty());

    p->currentCallbackType = ScriptProcessor::kInitCallback;
    clearStatus();
    t.setControlParStr(16385, 14, "drums", 0);
    // The icon takes the picture parameter only, so this call leaves no trace in the expected
    // list.
    t.setControlParStr(16385, 15, "not a picture parameter", 0);
    t.setControlParStr(16387, 15, "(c) Zantrel", 0);
    t.setControlParStr(16388, 16, "one", 0);
    t.setControlParStr(16388, 16, "two", 0);
    t.setControlParStr(16389, 14, "first.png", 0);
    t.setControlParStr(16386, 14, "wall.png", 0); // a multi script has no wallpaper
    EXPECT_EQ(status(), "SCRIPT WARNING: set instrument wallpaper is only allowed in a instrument init callback!");
    // The last argument is a hide value and not a visible one: 1 gives "icon hidden" and 0 gives
    // "icon shown". The two calls after these have the wrong parameter or the wrong property and
    // produce nothing.
    t.setInstrumentIconVisible(16385, 9, 1);
    t.setInstrumentIconVisible(16385, 9, 0);
    t.setInstrumentIconVisible(16385, 12, 0);
    t.setInstrumentIconVisible(16386, 9, 0);
    // The order is part of the check, and so is the absence of the dropped calls.
    const std::vector<std::string> expected = {
        "icon @-1 drums",      "set 16387 @-1 (c) Zantrel", "append 16388 @-1 one", "append 16388 @-1 two",
        "set 16389 @-1 first.png", "icon hidden @-1 ",       "icon shown @-1 ",
    };
    EXPECT_EQ(fake.calls, expected);
}

TEST_F(ScriptControlTextTest, HelpTextsAreFiledByKindAndRecordAndTheLaterOneWins)
{
    // Two knobs make the record number visible: $k1 is record 1 of its kind. Help can be set by
    // its own statement or by the text parameter, and both ways must end in the same call.
    ASSERT_EQ(compile("declare ui_button $b\ndeclare ui_knob $k0(0, 1, 1)\ndeclare ui_knob $k1(0, 1, 1)\n"
                      "declare ui_waveform $w(1, 1)\ndeclare ui_level_meter $lm\ndeclare ui_label $l(1, 1)\n"
                      "set_control_help($k1, \"first\")\nset_control_help($k1, \"second\")\n"
                      "set_control_help($b, \"button\")\nset_control_help($w, \"wave\")\n"
                      "set_control_help($lm, \"meter\")\nset_control_help($l, \"label\")\n"
                      "set_control_par_str(get_ui_id($k0), $CONTROL_PAR_HELP, \"by parameter\")\n"),
              "");
    runInit();
    // The recorder keeps both texts for $k1, since it only lists calls. The help kind is a
    // numbering of its own, in which the waveform and the label both count as 4.
    const std::vector<std::string> expected = {
        "help 3 1 1 @-1 first", "help 3 1 1 @-1 second", "help 3 0 0 @-1 button", "help 3 4 0 @-1 wave",
        "help 3 12 0 @-1 meter", "help 3 4 0 @-1 label",  "help 3 1 0 @-1 by parameter",
    };
    EXPECT_EQ(fake.calls, expected);

    // The engine's own list keeps one text per control.
    p->controlTables().setInstrumentPropertiesForTesting(nullptr);
    // Entries of this slot are removed first so that the count below starts from nothing.
    engine->removeScriptControlHelp(-1, kSlot);
    // The compiled script runs a second time without being compiled again, and now fills the
    // engine's list.
    runInit();
    int32_t found = 0;
    for (const BEngine::ScriptControlHelp& help : engine->scriptControlHelp)
        if (help.address == -1 && help.scriptSlot == kSlot && help.kindCode == 1 && help.controlId == 1) {
            ++found;
            EXPECT_STREQ(help.text.text(), "second");
        }
    // One entry and the text "second" together show that the later text replaces the earlier one
    // instead of being added next to it.
    EXPECT_EQ(found, 1);
    // The list belongs to the engine and not to the tables, so the test removes its own entries.
    engine->removeScriptControlHelp(-1, kSlot);
}

// The ids come from named constants in the script, without get_ui_id(). The compiled statement for
// the hide parameter must find its way to the icon, and the value 0 must show it again.
TEST_F(ScriptControlTextTest, InstrumentPropertiesFromScriptText)
{
    ASSERT_EQ(compile("set_control_par($INST_ICON_ID, $CONTROL_PAR_HIDE, $HIDE_WHOLE_CONTROL)\n"
                      "set_control_par($INST_ICON_ID, $CONTROL_PAR_HIDE, 0)\n"
                      "set_control_par_str($INST_ICON_ID, $CONTROL_PAR_PICTURE, \"keys\")\n"
                      "set_control_par_str($INST_LIB_DESCRIPTION_ID, $CONTROL_PAR_TEXTLINE, \"one\")\n"
                      "set_control_par_str($INST_LIB_DESCRIPTION_ID, $CONTROL_PAR_TEXTLINE, \"two\")\n"),
              "");
    runInit();
    const std::vector<std::string> expected = {"icon hidden @-1 ", "icon shown @-1 ", "icon @-1 keys",
                                               "append 16388 @-1 one", "append 16388 @-1 two"};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(status(), "") << "property ids need no declared variable";
}

// Two faults are found while compiling and not while running: set_control_help() outside init, and
// its use on a variable that is no control.
TEST_F(ScriptControlTextTest, HelpStatementsFollowTheirCompileRules)
{
    std::string error = compile("declare ui_knob $k(0, 1, 1)\n", "on note\nset_control_help($k, \"x\")\nend on\n");
    EXPECT_NE(error.find("set_control_help() may only be called inside an init callback!"), std::string::npos)
        << error;
    error = compile("declare $plain\nset_control_help($plain, \"x\")\n");
    EXPECT_NE(error.find("control \"$plain\" was not declared or variable is no control"), std::string::npos)
        << error;
    // Covers an evaluated text, where "a" & "b" is joined before it is stored, and the array form
    // used on a control with a single label, which is accepted for element 0.
    EXPECT_EQ(compile("declare ui_knob $k(0, 1, 1)\nset_control_par_str(get_ui_id($k), $CONTROL_PAR_TEXT, \"a\" & \"b\")\n"
                      "set_control_par_str_arr(get_ui_id($k), $CONTROL_PAR_LABEL, \"c\", 0)\n"),
              "");
    runInit();
    EXPECT_STREQ(read(kScriptControlKnob, 0, 0).asText(), "ab");
    EXPECT_STREQ(read(kScriptControlKnob, 0, 14).asText(), "c");
}

// Host automation of the controls of an instrument script: the engine's
// automation map takes the assignment.
TEST_F(ScriptControlRecordsTest, AutomationIdsAssignTheControlsHostNumberInInstrumentInitCallbacks)
{
    // Automation ids work only in scripts of an instrument, so the rack's multi-script processor
    // can't be used and an instrument is made for the test.
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    {
        // A processor of the test's own, bound to instrument 0 and slot 2. The inner block makes
        // sure it is gone before the instrument is removed.
        ScriptProcessor slot2(engine);
        slot2.setOwner(0, 2);
        slot2.reset();
        const char* text = "on init\n"
                           "declare ui_knob $k0(0, 1, 1)\ndeclare ui_knob $k1(0, 1, 1)\n"
                           "declare ui_knob $k2(0, 1, 1)\ndeclare ui_knob $k3(0, 1, 1)\n"
                           "declare ui_xy ?pad[4]\ndeclare ui_button $b\n"
                           "set_control_par(get_ui_id($k3), $CONTROL_PAR_AUTOMATION_ID, 7)\n"
                           "set_control_par(get_ui_id($k2), $CONTROL_PAR_AUTOMATION_ID, 1024)\n"
                           "set_control_par(get_ui_id($k2), $CONTROL_PAR_AUTOMATION_ID, -1)\n"
                           "set_control_par(get_ui_id($b), $CONTROL_PAR_AUTOMATION_ID, 9)\n"
                           "set_control_par_arr(get_ui_id(?pad), $CONTROL_PAR_AUTOMATION_ID, 8, 1)\n"
                           "set_control_par_arr(get_ui_id(?pad), $CONTROL_PAR_AUTOMATION_ID, 9, 4)\n"
                           "set_control_par_arr(get_ui_id(?pad), $CONTROL_PAR_AUTOMATION_ID, 9, -1)\n"
                           "end on\n";
        slot2.CompileScript(text, false, false);
        ASSERT_EQ(slot2.errorText.text() ? std::string(slot2.errorText.text()) : "", "");
        // The script has a single callback, so the head of the list is the init callback.
        MPrsCallback* init = slot2.callbacks;
        ASSERT_NE(init, nullptr);
        EngineEvent event{};
        slot2.currentEvent = &event;
        slot2.currentCallbackType = ScriptProcessor::kInitCallback;
        slot2.runFlags = 1;
        slot2.execute(init->body, nullptr);

        // Of eight attempts two count: $k3 and pad element 1. The ids 1024 and -1, the button, and
        // the pad elements 4 and -1 leave no assignment.
        ASSERT_EQ(program->automation.elementCount(), 2);
        const BAutomationObject& knob = *program->automation.element(0);
        // The tag is the first knob's tag plus the row, so $k3 gives 1063 + 3.
        EXPECT_EQ(knob.parTag, 1063 + 3);
        EXPECT_EQ(knob.adress, 7);
        EXPECT_EQ(knob.chain, -1);
        const BAutomationObject& pad = *program->automation.element(1);
        EXPECT_EQ(pad.parTag, 4909);
        EXPECT_EQ(pad.adress, 8);
        // For a pad the chain holds the element, whereas the knob above has -1.
        EXPECT_EQ(pad.chain, 1);
        EXPECT_EQ(slot2.controlTables().getControlPar(slot2.findSymbol("?pad"), 29, 1), 8);
        EXPECT_EQ(slot2.controlTables().getControlPar(slot2.findSymbol("?pad"), 29, 7), 0) << "past the values";

        // Outside init the id is refused.
        slot2.currentCallbackType = ScriptProcessor::kNoteCallback;
        engine->scriptMessage.text[0] = '\0';
        slot2.controlTables().setControlPar(slot2.findSymbol("$k0"), 29, 3, 0);
        EXPECT_STREQ(engine->scriptMessage.text,
                     "SCRIPT WARNING: CONTROL_PAR_AUTOMATION_ID: is only allowed in an init-callback in an "
                     "instrument-script!");
        // The refused write must not have added a third assignment.
        EXPECT_EQ(program->automation.elementCount(), 2);
        // Released while the instrument still exists, before the block ends and the instrument is
        // removed.
        slot2.release();
    }
    engine->rack().removeInstrument(0);
}

} // namespace

namespace {

// The host and the editor write script controls through their tags: the
// values land in the records, and a control with a ui_control callback has
// its event requested for the engine's next block.
TEST_F(ScriptControlRecordsTest, ControlTagsWriteTheRecordsAndRequestTheCallback)
{
    // A slot other than 0, so that the offset for the slot in the tags is tested as well.
    constexpr int32_t kInstrumentSlot = 1;
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ScriptProcessor processor(engine);
    processor.setOwner(0, kInstrumentSlot);
    processor.reset();
    const char* text = "on init\n"
                       "declare ui_knob $k(0, 200, 1)\ndeclare ui_switch $sw\n"
                       "declare ui_xy ?first[2]\ndeclare ui_xy ?second[4]\ndeclare ui_slider $s(-10, 10)\n"
                       "set_control_par_str(get_ui_id($k), $CONTROL_PAR_LABEL, \"fifty\")\n"
                       "end on\n"
                       "on ui_control($k)\nend on\n";
    processor.CompileScript(text, false, false);
    ASSERT_EQ(processor.errorText.text() ? std::string(processor.errorText.text()) : "", "");
    EngineEvent event{};
    processor.currentEvent = &event;
    processor.currentCallbackType = ScriptProcessor::kInitCallback;
    processor.runFlags = 1;
    ASSERT_NE(processor.callbacks, nullptr);
    processor.execute(processor.callbacks->body, nullptr);
    // The writes below come from the host, outside any callback. Type and event are therefore
    // cleared, which also drops the pointer to the local event.
    processor.currentCallbackType = 0;
    processor.currentEvent = nullptr;
    // The parameter functions find the processor through the instrument, so it must be hooked in
    // before the first write.
    program->scriptProcessors[kInstrumentSlot] = &processor;

    // Tags of neighbouring slots lie 256 apart. Values are given as a fraction of the control's
    // range, and `selector` names the element of a pad.
    const auto write = [&](int32_t tag, float value, int32_t selector = -1) {
        return SetEngineParameter(*engine, 0, BParTag(tag + 256 * kInstrumentSlot), 2, &value, kInstrumentSlot, -1,
                                  selector, true, false, true);
    };
    // A quarter of the range 0 to 200 gives the 50 checked below.
    EXPECT_EQ(write(551, 0.25f), 0);
    EXPECT_EQ(write(3115, 0.7f), 0);
    // The tag picks the pad by its row, so + 1 is the second pad, and the selector 3 picks its
    // last value.
    EXPECT_EQ(write(4397 + 1, 0.3f, 3), 0);
    EXPECT_EQ(write(4397 + 1, 0.9f, 4), 0); // the second pad has four values
    EXPECT_EQ(write(4397, 2.0f, 0), 0);
    ScriptControlTables& t = processor.controlTables();
    EXPECT_EQ(t.knobs[0].head.value, 50);
    EXPECT_EQ(t.switches[0].head.value, 1);
    // The value arrives as a float and is stored as a double, so the expected number takes the
    // same way; a plain 0.3 would differ.
    EXPECT_DOUBLE_EQ(t.xyPads[1].values[3], double(0.3f));
    // Neither the write to element 4 nor the one to the other pad may reach these values.
    EXPECT_DOUBLE_EQ(t.xyPads[1].values[0] + t.xyPads[1].values[1] + t.xyPads[1].values[2], 0.0);
    EXPECT_DOUBLE_EQ(t.xyPads[0].values[0], 1.0) << "held to 0 .. 1";
    EXPECT_EQ(processor.uiValuesChanged, 1);
    EXPECT_EQ(write(1833, 0.75f), 0);
    // Three quarters of the range from -10 to 10 is -10 + 15, so 5.
    EXPECT_EQ(t.sliders[0].head.value, 5);

    // Read back through the parameter getter, as the host reads them.
    const auto readBack = [&](int32_t tag, int32_t valueKind, int32_t selector = -1) {
        BParValue answer;
        EXPECT_TRUE(readScriptControlParameter(*engine, 0, tag + 256 * kInstrumentSlot, valueKind, kInstrumentSlot,
                                               selector, answer));
        return answer;
    };
    EXPECT_FLOAT_EQ(readBack(551, 1).asFloat(), 50.0f);
    EXPECT_FLOAT_EQ(readBack(551, 2).asFloat(), 0.25f);
    // The text form is the knob's label, which the init callback set to "fifty", and not its
    // number.
    EXPECT_STREQ(readBack(551, 3).asText(), "fifty");
    EXPECT_FLOAT_EQ(readBack(1833, 1).asFloat(), 5.0f);
    EXPECT_FLOAT_EQ(readBack(1833, 2).asFloat(), 0.75f);
    EXPECT_FLOAT_EQ(readBack(3115, 1).asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(readBack(4397 + 1, 2, 3).asFloat(), 0.3f);

    // Only the knob has a callback: one request, for its slot.
    int32_t requests = 0;
    for (int32_t r = 0; r < 16; ++r) {
        if (!engine->requestTable.isPublished(r))
            continue;
        ++requests;
        // A request names the instrument, the slot and the callback to run, which is what the
        // engine needs in its next block.
        EXPECT_EQ(engine->requestTable.record(r).address, 0);
        EXPECT_EQ(engine->requestTable.record(r).value, kInstrumentSlot);
        EXPECT_EQ(engine->requestTable.record(r).control, t.knobs[0].uiCallback);
        // Each request found is given back, so none is left over that refers to the processor
        // after it is gone.
        engine->requestTable.release(r);
    }
    EXPECT_EQ(requests, 1);

    // The instrument holds a plain pointer to a local object. It must be unhooked before the
    // processor is released and the instrument removed.
    program->scriptProcessors[kInstrumentSlot] = nullptr;
    processor.release();
    engine->rack().removeInstrument(0);
}

} // namespace

namespace {

// The engine's own instrument properties reach the instrument's fields.
TEST_F(ScriptControlRecordsTest, TheEnginesInstrumentPropertiesReachTheInstrument)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    // The real receiver behind the interface that the text tests replace with a recorder; the
    // address 0 is the instrument made above.
    EngineScriptInstrumentProperties properties(engine);
    properties.setInstrumentIcon(0, "drums");
    EXPECT_STREQ(program->iconPictureName.text(), "drums");
    properties.setLibraryText(0, "Strings", BEngine::kLibraryDescriptionText, false);
    properties.setLibraryText(0, "and more", BEngine::kLibraryDescriptionText, true);
    // Appending puts a line break between the old text and the new one. This is where description
    // lines passed on one by one are joined.
    EXPECT_STREQ(program->strings[1].text(), "Strings\nand more");
    properties.setInstrumentIconVisible(0, true);
    EXPECT_EQ(program->scriptByteFlag, 1);
    properties.setInstrumentIconVisible(0, false);
    EXPECT_EQ(program->scriptByteFlag, 0);

    // A wallpaper that names no file leaves the one there.
    properties.setInstrumentWallpaper(0, "/no/such/wall.png");
    // The path is checked for an existing file first, and a failed check leaves the field
    // untouched, here still empty.
    EXPECT_TRUE(program->editor.wallpaperFile.isEmpty());
    const std::string file = ::testing::TempDir() + "script_wallpaper.png";
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The file stays empty: setting the wallpaper needs it to exist, not to hold a picture.
    std::fclose(out);
    properties.setInstrumentWallpaper(0, file.c_str());
    EXPECT_EQ(program->editor.wallpaperFile.toText(false, BPath::kPosix), file);
    std::remove(file.c_str());

    properties.registerControlHelp(0, 4, 1, 2, "Cutoff");
    // The same address, slot, kind and record as the line above, so it must replace that entry;
    // the count of 1 confirms it.
    properties.registerControlHelp(0, 4, 1, 2, "Cutoff frequency");
    int32_t found = 0;
    for (const BEngine::ScriptControlHelp& help : engine->scriptControlHelp)
        if (help.address == 0 && help.scriptSlot == 4) {
            ++found;
            EXPECT_STREQ(help.text.text(), "Cutoff frequency");
        }
    EXPECT_EQ(found, 1);
    engine->removeScriptControlHelp(0, -1);
    engine->rack().removeInstrument(0);
}

} // namespace

namespace {

// A table is a control, but num_elements() treats it like an array and gives its cells, not its
// width of 2 grid places. The second table has the largest size allowed.
TEST_F(ScriptControlRecordsTest, NumElementsOfATableIsItsCellCount)
{
    ASSERT_EQ(compile("declare ui_table %t[5](2, 2, 10)\ndeclare ui_table %u[128](2, 2, 10)\n"
                      "declare $n\ndeclare $m\n$n := num_elements(%t)\n$m := num_elements(%u)\n"),
              "");
    runInit();
    EXPECT_EQ(variableValue("$n"), 5);
    EXPECT_EQ(variableValue("$m"), 128);
}

} // namespace
