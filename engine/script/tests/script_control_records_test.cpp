// The control records of a script slot, made by compiling script text on
// the rack's multi-script processor and read back through the engine's own
// property reader, the way the panel and the host read them.

#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/parameters/par_value_request.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

class ScriptControlRecordsTest : public enginetest::SuiteEngineTest {
protected:
    static constexpr int32_t kSlot = 3;

    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        p = engine->rack().multiScripts[kSlot].get();
        ASSERT_NE(p, nullptr);
        // The program's start-up fills the constant tables once.
        initBuiltInConstantTables();
        p->reset();
        engine->scriptMessage.text[0] = '\0';
    }
    void TearDown() override
    {
        if (p)
            p->reset();
    }

    // Compiles `body` as the init callback (plus `rest`); returns the
    // compile error, empty when none.
    std::string compile(const std::string& body, const std::string& rest = "")
    {
        p->reset();
        const std::string text = "on init\n" + body + "end on\n" + rest;
        p->CompileScript(text.c_str(), false, false);
        return p->errorText.text() ? p->errorText.text() : "";
    }
    void runInit()
    {
        MPrsCallback* init = nullptr;
        for (MPrsCallback* c = p->callbacks; c; c = c->next)
            if (c->kind == ScriptProcessor::kInitCallback)
                init = c;
        ASSERT_NE(init, nullptr);
        EngineEvent event{};
        p->currentEvent = &event;
        p->currentCallbackType = ScriptProcessor::kInitCallback;
        p->mayWait = 0;
        p->runFlags = 1;
        p->callDepth = 0;
        p->execute(init->body, nullptr);
    }
    BParValue read(int32_t kind, int32_t row, int32_t property, int32_t element = 0) const
    {
        return ScriptProcessor::controlProperty(*engine, -1, kSlot, kind, row, property, element);
    }
    int32_t variableValue(const char* name) const
    {
        const int32_t index = p->findSymbol(name);
        auto* v = p->resolveVariable(index - BScriptParser::VariableBase::kFirstUserIndex);
        return v ? static_cast<BScriptParser::Variable*>(v)->value : -1;
    }

    ScriptProcessor* p = nullptr;
};

TEST_F(ScriptControlRecordsTest, KnobsKeepTheirDefaultsUntilTheInitCallbackRunsTheirArguments)
{
    ASSERT_EQ(compile("declare ui_knob $Volume(10, 20, 1)\ndeclare ui_knob $Pan(0, 100, 1)\n"), "");
    EXPECT_STREQ(read(kScriptControlKnob, 0, 0).asText(), "Volume");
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
    p->uiLayoutChanged = 0;
    runInit();
    EXPECT_EQ(read(kScriptControlKnob, 0, 21).asInt(), 10);
    EXPECT_EQ(read(kScriptControlKnob, 0, 22).asInt(), 20);
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 10);
    EXPECT_EQ(read(kScriptControlKnob, 0, 16).asInt(), 10);
    EXPECT_EQ(p->uiLayoutChanged, 1);
}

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
    EXPECT_EQ(read(kScriptControlValueEdit, 0, 21).asInt(), 0);
    EXPECT_EQ(read(kScriptControlValueEdit, 0, 22).asInt(), 127);
    EXPECT_EQ(read(kScriptControlValueEdit, 0, 23).asInt(), 0);
    EXPECT_EQ(read(kScriptControlValueEdit, 1, 21).asInt(), -5);
    EXPECT_EQ(read(kScriptControlValueEdit, 1, 23).asInt(), 1) << "a negative ratio becomes 1";
    EXPECT_EQ(read(kScriptControlValueEdit, 1, 1).asInt(), -5);
    EXPECT_EQ(read(kScriptControlTable, 0, 9).asInt(), 2) << "width 1 becomes 2 cells";
    EXPECT_EQ(read(kScriptControlTable, 0, 10).asInt(), 2) << "height 0 becomes 2";
    EXPECT_EQ(read(kScriptControlTable, 0, 25).asInt(), -50);
    EXPECT_EQ(read(kScriptControlLabel, 0, 9).asInt(), 1);
    EXPECT_EQ(read(kScriptControlLabel, 0, 10).asInt(), 16);
    EXPECT_EQ(read(kScriptControlWaveform, 0, 9).asInt(), 6);
    EXPECT_EQ(std::string(engine->scriptMessage.text),
              "SCRIPT WARNING: waveform declaration: wrong width parameter (must be btw. 1 and 6)");
    EXPECT_EQ(read(kScriptControlSlider, 0, 33).asInt(), -7);
    EXPECT_EQ(read(kScriptControlSlider, 0, 1).asInt(), -7);
}

TEST_F(ScriptControlRecordsTest, AssignmentsClipToTheControlsRangeWithTheKindsWarning)
{
    ASSERT_EQ(compile("declare ui_table %t[3](2, 2, -50)\ndeclare ui_knob $k(0, 127, 1)\n"
                      "declare ui_switch $sw\n%t[0] := 80\n%t[1] := -60\n%t[2] := 33\n%t[3] := 1\n"
                      "$sw := 5\n$k := 300\n"),
              "");
    runInit();
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 0).asInt(), 50);
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 1).asInt(), -50);
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 2).asInt(), 33);
    EXPECT_EQ(read(kScriptControlSwitch, 0, 1).asInt(), 1);
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 127);
    EXPECT_EQ(std::string(engine->scriptMessage.text),
              "SCRIPT WARNING: invalid knob value (clipped to max value)! Line: 11, Program: -1");
    EXPECT_EQ(p->uiValuesChanged, 1);
}

TEST_F(ScriptControlRecordsTest, ANewMenuHoldsOnlyThePlaceholderEntry)
{
    ASSERT_EQ(compile("declare ui_menu $m\n"), "");
    EXPECT_EQ(read(kScriptControlMenu, 0, 17).asInt(), 1);
    EXPECT_STREQ(read(kScriptControlMenu, 0, 18, 0).asText(), "<empty>");
    EXPECT_EQ(read(kScriptControlMenu, 0, 19, 0).asInt(), 0);
    EXPECT_EQ(p->controlTables().menus[0].onlyPlaceholder, 1);
}

TEST_F(ScriptControlRecordsTest, PanelHeightsConvertBetweenPixelsAndRows)
{
    const struct {
        int32_t pixels;
        int32_t rows;
    } cases[] = {{50, 1}, {56, 1}, {57, 2}, {92, 2}, {93, 3}, {134, 3}, {135, 3}, {177, 4}, {750, 17}};
    for (const auto& c : cases) {
        p->setUiHeight(c.pixels);
        EXPECT_EQ(p->uiRows, c.rows) << c.pixels;
        EXPECT_EQ(p->uiHeight, c.pixels);
    }
    p->setUiRows(3);
    EXPECT_EQ(p->uiHeight, 133);
}

TEST_F(ScriptControlRecordsTest, GrowingTablesKeepsEveryText)
{
    std::string body;
    for (int i = 0; i < 40; ++i) {
        body += "declare ui_knob $knob" + std::to_string(i) + "(0, 10, 1)\n";
        body += "declare ui_menu $menu" + std::to_string(i) + "\n";
        body += "declare ui_text_edit @edit" + std::to_string(i) + "\n";
        body += "declare ui_xy ?pad" + std::to_string(i) + "[4]\n";
    }
    ASSERT_EQ(compile(body), "");
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(std::string(read(kScriptControlKnob, i, 0).asText()), "knob" + n);
        EXPECT_EQ(std::string(read(kScriptControlMenu, i, 0).asText()), "menu" + n);
        EXPECT_STREQ(read(kScriptControlMenu, i, 18, 0).asText(), "<empty>");
        EXPECT_EQ(std::string(read(kScriptControlTextEdit, i, 0).asText()), "edit" + n);
        EXPECT_EQ(std::string(read(kScriptControlXY, i, 0).asText()), "pad" + n);
        EXPECT_EQ(read(kScriptControlXY, i, 66).asInt(), 4);
    }
}

TEST_F(ScriptControlRecordsTest, EachKindStopsAtItsOwnMostControls)
{
    const struct {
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
        EXPECT_EQ(compile(body), "") << c.message;
        std::snprintf(line, sizeof line, c.declaration, c.most);
        const std::string error = compile(body + line);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(p->controlTables().count(c.kind), c.most)
            << "nothing is declared past the limit";
    }
}

TEST_F(ScriptControlRecordsTest, SizesOutOfRangeReportAndUseTheCorrectedSize)
{
    std::string error = compile("declare ui_table %t[1](2, 2, 100)\n");
    EXPECT_NE(error.find("UI table size must be >= 2 !!"), std::string::npos) << error;
    EXPECT_EQ(p->controlTables().elementCount(kScriptControlTable, 0), 2);
    error = compile("declare ui_table %t[200](2, 2, 100)\n");
    EXPECT_NE(error.find("UI table size must be <= 128 !!"), std::string::npos) << error;
    EXPECT_EQ(p->controlTables().tables.at(0).size, 128);
    error = compile("declare ui_xy ?p[40]\n");
    EXPECT_NE(error.find("The maximum size of the XY-Pad array is 32 !!"), std::string::npos) << error;
    EXPECT_EQ(read(kScriptControlXY, 0, 66).asInt(), 2);
    EXPECT_EQ(compile("declare ui_xy ?p[2]\n"), "");
    EXPECT_EQ(read(kScriptControlXY, 0, 10).asInt(), 2) << "a pad is two cells high";
}

TEST_F(ScriptControlRecordsTest, AControlRunsItsCallbackUntilAFailedRecompilation)
{
    ASSERT_EQ(compile("declare ui_button $b\ndeclare ui_label $l(1, 1)\n", "on ui_control($b)\nend on\n"), "");
    const ScriptControlValues& values = p->controlTables();
    EXPECT_NE(values.callback(kScriptControlButton, 0), nullptr);
    // The same script with a fault behind the callback: its tree is
    // deleted, and the button must not keep pointing into it.
    const std::string error = compile("declare ui_button $b\n", "on ui_control($b)\nend on\nnot a callback\n");
    ASSERT_NE(error, "");
    ASSERT_EQ(values.count(kScriptControlButton), 1);
    EXPECT_EQ(values.callback(kScriptControlButton, 0), nullptr);
}

TEST_F(ScriptControlRecordsTest, AStaleControlIndexIsAStatementWithoutEffect)
{
    ASSERT_EQ(compile("declare ui_knob $k(0, 10, 1)\ndeclare ui_table %t[4](2, 2, 10)\n$k := 5\n%t[2] := 3\n"), "");
    // The records go while the compiled variables stay.
    p->controlTables().clear();
    runInit();
    EXPECT_EQ(p->controlTables().count(kScriptControlKnob), 0);
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 0);
    EXPECT_EQ(read(kScriptControlTable, 0, 1, 2).asInt(), 0);
}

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
    EXPECT_STREQ(read(kScriptControlFileSelector, 0, 0).asText(), "");
    EXPECT_STREQ(read(kScriptControlSwitch, 0, 42).asText(), "sw") << "no automation name: the control's name";
    EXPECT_FLOAT_EQ(read(kScriptControlXY, 0, 1, 1).asFloat(), 0.0f);
}

} // namespace

namespace {

using BScriptParser::UIButtonControl;

class ScriptControlParTest : public ScriptControlRecordsTest {
protected:
    void SetUp() override
    {
        ScriptControlRecordsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(compile("declare ui_knob $k(0, 100, 1)\ndeclare ui_switch $s\ndeclare ui_menu $m\n"
                          "declare ui_table %t[4](2, 2, 10)\ndeclare ui_xy ?xy[2]\ndeclare ui_file_selector $f\n"
                          "declare ui_button $b\ndeclare $plain\n"),
                  "");
        runInit();
        p->currentCallbackType = ScriptProcessor::kNoteCallback;
        engine->scriptMessage.text[0] = '\0';
    }
    int32_t id(const char* name) const { return p->findSymbol(name); }
    void set(const char* name, int32_t parameter, int32_t value)
    {
        p->controlTables().setControlPar(id(name), parameter, value, 0);
    }
    int32_t get(const char* name, int32_t parameter) { return p->controlTables().getControlPar(id(name), parameter, 0); }
    std::string status() const { return engine->scriptMessage.text; }
};

TEST_F(ScriptControlParTest, WritesStoreClampedFieldsAndReadBackTheirOwnWay)
{
    ScriptControlTables& t = p->controlTables();
    const struct {
        const char* control;
        int32_t parameter;
        int32_t value;
        int32_t stored; // the field the write leaves
        int32_t read;   // what get_control_par gives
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
    EXPECT_EQ(status(), "") << "clamps warn nothing";
}

TEST_F(ScriptControlParTest, PixelAndGridPlacementSwitchTheFlag)
{
    UIButtonControl& b = p->controlTables().buttons[0];
    set("$b", 1, 2000);
    EXPECT_EQ(b.pixelPlaced(), 1);
    set("$b", 5, 2);
    EXPECT_EQ(b.pixelPlaced(), 0);
    EXPECT_EQ(b.x(), 92);
}

TEST_F(ScriptControlParTest, RefusalsWarnAndChangeNothing)
{
    set("$k", 55, 1);
    EXPECT_EQ(status(), "SCRIPT WARNING: control parameter type is not valid!");
    engine->scriptMessage.text[0] = '\0';
    EXPECT_EQ(get("$plain", 5), 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: control ID was not declared!");
    engine->scriptMessage.text[0] = '\0';
    p->controlTables().setControlPar(5, 5, 1, 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: control ID was not declared");
    engine->scriptMessage.text[0] = '\0';
    // A file selector parameter on a knob outside init: ignored, silently.
    set("$k", 37, 2);
    EXPECT_EQ(status(), "");
    set("$f", 37, 2);
    EXPECT_EQ(status(), "SCRIPT WARNING: $CONTROL_PAR_FILE_TYPE may only be called in the init-callback!");
    EXPECT_EQ(p->controlTables().fileSelectors[0].fileType, 0);
    engine->scriptMessage.text[0] = '\0';
    p->controlTables().setControlParArray(id("$k"), 12, 5, 0);
    EXPECT_EQ(status(), "SCRIPT WARNING: set_control_par_arr() is not allowed here!");
}

TEST_F(ScriptControlParTest, ArrayWritesCheckTheElementFirst)
{
    ScriptControlTables& t = p->controlTables();
    const struct {
        int32_t element;
        int32_t value;
    } writes[] = {{1, 80}, {-1, 7}, {4, 7}, {200, 7}};
    for (const auto& w : writes)
        t.setControlParArray(id("%t"), 12, w.value, w.element);
    EXPECT_EQ(t.tables[0].cells[1], 10) << "clamped to the range";
    EXPECT_EQ(t.tables[0].cells[0] + t.tables[0].cells[2] + t.tables[0].cells[3], 0);
    t.setControlParArray(id("?xy"), 9, 32, 1);
    t.setControlParArray(id("?xy"), 9, 32, 2); // past the pad's two values
    EXPECT_EQ(t.xyPads[0].valueHideMask[1], 32);
    EXPECT_EQ(t.xyPads[0].valueHideMask[2], 0);
}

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
    EXPECT_EQ(engine->takeScriptUiChanged(-1, kSlot), 1);
    EXPECT_EQ(engine->takeScriptUiChanged(-1, kSlot), 0);
    EXPECT_EQ(engine->takeScriptUiChanged(-1, 99), 0) << "no such slot";
}

TEST_F(ScriptControlParTest, TheStatementsRunFromScriptText)
{
    ASSERT_EQ(compile("declare ui_knob $k(0, 100, 1)\ndeclare $g\n"
                      "set_control_par(get_ui_id($k), $CONTROL_PAR_GRID_Y, 3)\n"
                      "$g := get_control_par(get_ui_id($k), $CONTROL_PAR_GRID_Y)\n"
                      "set_control_par(get_ui_id($k), $CONTROL_PAR_VALUE, 77)\n"),
              "");
    runInit();
    EXPECT_EQ(p->controlTables().knobs[0].y(), 42);
    EXPECT_EQ(variableValue("$g"), 2);
    EXPECT_EQ(read(kScriptControlKnob, 0, 1).asInt(), 77);
}

} // namespace
