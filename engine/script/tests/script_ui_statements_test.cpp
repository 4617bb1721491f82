// The user-interface and instrument-view statements compiled from script
// text and run through the processor of an instrument's script slot: what
// each leaves in the control records, the panel's size and colour and the
// instrument's keyboard display, the warnings of refused arguments, and the
// compile-time rules of place and of the controls they name.

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/system_scripts.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The address and the slot are both non-zero, so a statement that wrote to slot 0 instead would
// show up; the title test checks just that. The multi is addressed with -1 further down.
constexpr int32_t kUiAddress = 6;
constexpr int32_t kUiSlot = 1;
// Equals what runInit returns when the message buffer stays empty, so the case tables can hold it
// beside real warning texts.
const char* const kNoWarning = "";

// Gives each test an instrument and a processor that is told it belongs to that instrument's slot.
// Tests drive this processor by hand through compileOn and runInit. Tests that go through the
// engine instead read the processor found in program->scriptProcessors, not this one.
class ScriptUiStatementTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for here before the engine is used.
        if (HasFatalFailure())
            return;
        // Hooks and constant tables are set up before the first compile. Neither call takes the
        // engine or the processor.
        setScriptLanguageHooks(nullptr, nullptr);
        initBuiltInConstantTables();
        program = engine->rack().createInstrument(kUiAddress);
        // A failure here leaves SetUp with the processor still null, which is why TearDown tests
        // the pointer.
        ASSERT_NE(program, nullptr);
        processor = std::make_unique<ScriptProcessor>(engine);
        processor->setOwner(kUiAddress, kUiSlot);
    }
    void TearDown() override
    {
        if (processor)
            processor->release();
        // The processor is released and destroyed before the instrument named as its owner is
        // removed.
        processor.reset();
        engine->rack().removeInstrument(kUiAddress);
    }

    // The error text of compiling `text` on `p` ("" when it compiles).
    static std::string compileOn(ScriptProcessor& p, const std::string& text)
    {
        // Tests compile many scripts on one processor, so the previous script and its error are
        // dropped first.
        p.reset();
        // The first flag stays false to build a runnable script; the last test passes true there
        // for a syntax check that builds no nodes.
        p.CompileScript(text.c_str(), false, false);
        // The error text can be a null pointer, from which a std::string must not be constructed.
        return p.errorText.text() ? p.errorText.text() : "";
    }

    // Compiles `body` as the init callback and runs it; the latest run-time
    // warning without its prefix ("" when none).
    std::string runInit(const std::string& body)
    {
        // The body must end with a newline, because "end on" is appended directly:
        // "set_ui_height(9)\n" becomes the three lines "on init", "set_ui_height(9)" and "end on".
        // A compile error is reported with the body, but the run is still attempted.
        const std::string error = compileOn(*processor, "on init\n" + body + "end on\n");
        EXPECT_EQ(error, "") << body;
        // Cleared after compiling, so the returned text comes from the run alone. Warnings given
        // while compiling are read from the processor's warningText instead.
        engine->scriptMessage.text[0] = '\0';
        // With both flags zeroed here, a 1 seen by a test was set during this run and not by an
        // earlier one.
        processor->uiLayoutChanged = 0;
        processor->uiValuesChanged = 0;
        MPrsCallback* init = nullptr;
        // Walks the whole callback list without stopping, so the last init callback would win if
        // there were several.
        for (MPrsCallback* c = processor->callbacks; c; c = c->next)
            if (c->kind == ScriptProcessor::kInitCallback)
                init = c;
        // ASSERT_NE cannot be used in a function that returns a value, hence the expectation
        // followed by an explicit return. The returned text matches no expected warning, so the
        // caller fails too.
        EXPECT_NE(init, nullptr);
        if (!init)
            return "no init callback";
        // The run state is filled in by hand before execute: the event, the callback kind, no
        // permission to wait, the run flag and a call depth of zero. The allocation test does the
        // same for a note callback, with waiting allowed.
        EngineEvent event{};
        processor->currentEvent = &event;
        processor->currentCallbackType = ScriptProcessor::kInitCallback;
        processor->mayWait = 0;
        processor->runFlags = 1;
        processor->callDepth = 0;
        processor->execute(init->body, nullptr);
        // The buffer holds one message, so when a script causes several warnings only the latest
        // is returned.
        const std::string warning = engine->scriptMessage.text;
        const std::string prefix = "SCRIPT WARNING: ";
        // "SCRIPT WARNING: the key type is not correct!" comes back as "the key type is not
        // correct!". A message without the prefix is returned whole, so it cannot pass for the
        // expected warning, and an empty buffer gives "".
        return warning.compare(0, prefix.size(), prefix) == 0 ? warning.substr(prefix.size()) : warning;
    }

    int32_t intValue(const char* name) const
    {
        using BScriptParser::VariableBase;
        // The name includes its type sign, as in "$v". Indices below kFirstUserIndex, which
        // include a failed lookup, are not user variables and give a number that no test expects.
        const int32_t index = processor->findSymbol(name);
        if (index < VariableBase::kFirstUserIndex)
            return -999999;
        // resolveVariable counts from the first user variable, so the base is subtracted. The cast
        // is unchecked: callers must name an integer variable.
        return static_cast<BScriptParser::Variable*>(
                   processor->resolveVariable(index - VariableBase::kFirstUserIndex))
            ->value;
    }
    // Records are kept by kind and numbered in order of declaration within that kind. With two
    // labels declared before a knob, the labels are labels[0] and labels[1] and the knob is
    // knobs[0].
    ScriptControlTables& tables() { return processor->controlTables(); }

    BProgram* program = nullptr;
    std::unique_ptr<ScriptProcessor> processor;
};

// Script positions count from 1, the stored grid from 0, and the pixel position follows from the
// grid at 92 per column and 21 per row. move_control($k, 3, 2) is therefore stored as grid 2, 1
// and pixel 184, 21.
TEST_F(ScriptUiStatementTest, MoveControlPlacesOnTheGridHidesAtZeroAndBoundsItsCoordinates)
{
    struct Case {
        const char* script;
        const char* warning;
        int32_t gridX, gridY, x, y;
        bool hidden;
        uint8_t pixelPlaced;
    };
    // A zero coordinate is stored as -1 and hides the control, but the other coordinate is still
    // converted: (0, 3) gives -1, 2 and pixel -92, 42. Values out of range are bounded first, so
    // column 9 becomes 6 and is stored as 5 (pixel 460), and row -4 becomes 0, which also hides.
    // Placing by pixel sets both grid values to -1, bounds x to 0..1000 and y to 0..750, and shows
    // a control hidden before.
    const Case cases[] = {
        {"move_control($k, 0, 3)\n", kNoWarning, -1, 2, -92, 42, true, 0},
        {"move_control($k, 0, 3)\nmove_control($k, 1, 1)\n", kNoWarning, 0, 0, 0, 0, false, 0},
        {"move_control($k, 3, 2)\n", kNoWarning, 2, 1, 184, 21, false, 0},
        // Without a declared height the row limit is 6; with 8 rows it is 16.
        {"move_control($k, 1, 7)\n", "move_control(): wrong y-position", 0, 5, 0, 105, false, 0},
        {"set_ui_height(8)\nmove_control($k, 1, 20)\n", "move_control(): wrong y-position", 0, 15, 0, 315, false, 0},
        {"move_control($k, 9, 1)\n", "move_control(): wrong x-position (must be btw. 0 and 6)", 5, 0, 460, 0, false, 0},
        {"move_control($k, 2, -4)\n", "move_control(): wrong y-position", 1, -1, 92, -21, true, 0},
        {"move_control_px($k, 10, 20)\n", kNoWarning, -1, -1, 10, 20, false, 1},
        {"move_control($k, 0, 0)\nmove_control_px($k, -5, 20)\n", "move_control_px(): too low x-position", -1, -1, 0, 20, false, 1},
        {"move_control_px($k, 1200, 20)\n", "move_control_px(): too high x-position", -1, -1, 1000, 20, false, 1},
        {"move_control_px($k, 5, -1)\n", "move_control_px(): too low y-position", -1, -1, 5, 0, false, 1},
        {"move_control_px($k, 5, 751)\n", "move_control_px(): too high y-position", -1, -1, 5, 750, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The knob is declared afresh in front of each case, so no position carries over from the
        // case before.
        EXPECT_EQ(runInit(std::string("declare ui_knob $k(0, 100, 1)\n") + c.script), c.warning);
        auto& knob = tables().knobs[0];
        EXPECT_EQ(knob.gridX(), c.gridX);
        EXPECT_EQ(knob.gridY(), c.gridY);
        EXPECT_EQ(knob.x(), c.x);
        EXPECT_EQ(knob.y(), c.y);
        // Only bit 0x10 of the mask tells whether the control is hidden; the other bits, which
        // hide_part can set, are ignored here.
        EXPECT_EQ((knob.hideMask() & 0x10) != 0, c.hidden);
        EXPECT_EQ(knob.pixelPlaced(), c.pixelPlaced);
        // Holds for the refused coordinates as well: the bounded position is still a change to be
        // shown.
        EXPECT_EQ(processor->uiValuesChanged, 1);
    }
}

// Each refused value is followed by a look at the stored field, since a warning does not mean that
// nothing was stored.
TEST_F(ScriptUiStatementTest, PanelSizeColourAndSkinTakeTheNearerBoundOfTheirRange)
{
    EXPECT_EQ(runInit("set_ui_height(9)\n"), "the number of rows in the script UI must be between 1 and 8");
    EXPECT_EQ(processor->uiRows, 8);
    // The height is 42 per row plus 9, so 8 rows give 8 * 42 + 9 = 345.
    EXPECT_EQ(processor->uiHeight, 345);
    EXPECT_EQ(processor->uiLayoutChanged, 1);
    EXPECT_EQ(runInit("set_ui_height(0)\n"), "the number of rows in the script UI must be between 1 and 8");
    EXPECT_EQ(processor->uiRows, 1);

    EXPECT_EQ(runInit("set_ui_height_px(100)\n"), kNoWarning);
    // Two rows make 93 pixels and three make 135, so a height of 100 counts as three rows while
    // uiHeight keeps the exact 100.
    EXPECT_EQ(processor->uiRows, 3);
    EXPECT_EQ(processor->uiHeight, 100);
    EXPECT_EQ(runInit("set_ui_height_px(20)\n"), "the height of the script UI must be between 50 and 750");
    EXPECT_EQ(processor->uiHeight, 50);
    EXPECT_EQ(processor->uiLayoutChanged, 1);

    EXPECT_EQ(runInit("set_ui_width_px(2000)\n"), "the width of the script UI must be between 633 and 1000");
    // The width is kept in the instrument, one entry per slot, whereas rows and height are kept in
    // the processor.
    EXPECT_EQ(program->scriptUiWidths[kUiSlot], 1000);
    EXPECT_EQ(runInit("set_ui_width_px(700)\n"), kNoWarning);
    EXPECT_EQ(program->scriptUiWidths[kUiSlot], 700);

    // A constant colour is refused while compiling, one computed at run time
    // where it runs; both keep the lowest 24 bits, opaque.
    EXPECT_EQ(runInit("set_ui_color(01000000h)\n"), kNoWarning);
    // Must be fatal, because the next line builds a string from this pointer. The run itself gave
    // no warning: the constant was reported while compiling.
    ASSERT_NE(processor->warningText.text(), nullptr);
    EXPECT_NE(std::string(processor->warningText.text()).find("set_ui_color() invalid color value"), std::string::npos);
    // The lowest 24 bits of 01000000h are all zero, which leaves opaque black.
    EXPECT_EQ(program->scriptUiColour, 0xFF000000u);
    // Going through $c makes the value known only at run time. 0123456h * 256 + 7 is 12345607h;
    // its top byte is dropped and replaced by FF, giving FF345607h.
    EXPECT_EQ(runInit("declare $c := 0123456h\nset_ui_color($c * 256 + 7)\n"), "set_ui_color() invalid color value");
    EXPECT_EQ(program->scriptUiColour, 0xFF345607u);
    EXPECT_EQ(runInit("set_ui_color(0336699h)\n"), kNoWarning);
    EXPECT_EQ(program->scriptUiColour, 0xFF336699u);

    EXPECT_EQ(runInit("set_skin_offset(-3)\n"), "set_skin_offset(): wrong parameter");
    EXPECT_EQ(processor->skinOffset, 0);
    EXPECT_EQ(runInit("set_skin_offset(12)\n"), kNoWarning);
    EXPECT_EQ(processor->skinOffset, 12);
}

// The same set of controls precedes each script, so the indices labels[0], labels[1], knobs[0],
// sliders[0] and buttons[0] stay valid throughout.
TEST_F(ScriptUiStatementTest, TextsLabelsUnitsAndDefaultsOfTheControls)
{
    const std::string controls = "declare ui_label $one(1, 1)\ndeclare ui_label $two(2, 2)\n"
                                 "declare ui_knob $k(0, 100, 1)\ndeclare ui_slider $s(-10, 10)\n"
                                 "declare ui_button $b\n";
    EXPECT_EQ(runInit(controls + "set_text($one, \"first\")\nadd_text_line($one, \"second\")\n"
                                 "add_text_line($two, \"a\")\nadd_text_line($two, \"b\")\n"
                                 "set_text($b, \"Press\")\nset_knob_label($k, \"dB\")\n"),
              kNoWarning);
    // The label declared (1, 1) keeps just the latest line, so "second" replaces "first". The one
    // declared (2, 2) has room for both lines and joins them with a newline.
    EXPECT_STREQ(tables().labels[0].content.text(), "second");
    EXPECT_STREQ(tables().labels[1].content.text(), "a\nb");
    EXPECT_STREQ(tables().buttons[0].text.text(), "Press");
    EXPECT_STREQ(tables().knobs[0].label.text(), "dB");
    EXPECT_EQ(processor->uiValuesChanged, 1);

    struct Case {
        const char* script;
        const char* warning;
        int32_t knobDefault, sliderDefault, unit;
    };
    // An untouched default is the control's minimum, 0 for the knob and -10 for the slider. A
    // refused default takes the nearer end of the range: 150 becomes 100 on the knob and -11
    // becomes -10 on the slider. A refused unit becomes 0, even for 7, which lies above the range.
    const Case cases[] = {
        {"set_knob_defval($k, 150)\n", "wrong parameter value in set_knob_defval()!", 100, -10, 0},
        {"set_knob_defval($k, -1)\n", "wrong parameter value in set_knob_defval()!", 0, -10, 0},
        {"set_knob_defval($k, 40)\nset_knob_defval($s, 5)\n", kNoWarning, 40, 5, 0},
        {"set_knob_defval($s, -11)\n", "wrong parameter value in set_knob_defval()!", 0, -10, 0},
        {"set_knob_unit($k, 4)\n", kNoWarning, 0, -10, 4},
        {"set_knob_unit($k, 7)\n", "wrong parameter value in set_knob_unit()!", 0, -10, 0},
        {"set_knob_unit($k, -1)\n", "wrong parameter value in set_knob_unit()!", 0, -10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(runInit(controls + c.script), c.warning);
        // Knob and slider are both read in each case, so a statement that reached the wrong
        // control would be noticed.
        EXPECT_EQ(tables().knobs[0].defaultValue, c.knobDefault);
        EXPECT_EQ(tables().sliders[0].defaultValue, c.sliderDefault);
        EXPECT_EQ(tables().knobs[0].unit, c.unit);
    }
}

// Key state lives in the engine and not in the processor, so it outlasts the recompiling done by
// each runInit. Later steps rely on what the first script set on key 5.
TEST_F(ScriptUiStatementTest, KeyStatementsCheckKeyAndValueBeforeTheKeyboardChanges)
{
    EXPECT_EQ(runInit("set_key_color(5, 3)\nset_key_type(5, 2)\nset_key_pressed_support(1)\n"
                      "set_key_pressed(5, 1)\nset_key_name(5, \"Kick\")\n"),
              kNoWarning);
    // The last argument of keyInfo selects what is read: 1 the colour, 2 the type, 0 the pressed
    // state.
    EXPECT_EQ(engine->keyInfo(kUiAddress, 5, 1), 3);
    EXPECT_EQ(engine->keyInfo(kUiAddress, 5, 2), 2);
    EXPECT_EQ(engine->keyInfo(kUiAddress, 5, 0), 1);
    char name[200] = {};
    engine->keyName(kUiAddress, 5, name, int32_t(sizeof name));
    EXPECT_STREQ(name, "Kick");

    struct Case {
        const char* script;
        const char* warning;
    };
    // Many values lie just past a limit: key 128, colour 21, type 3, pressed state 2. Unlike the
    // panel's size, a refused key value is not moved to the nearer bound: after set_key_color(5,
    // 21) the colour is still 3.
    const Case refusals[] = {
        {"set_key_color(5, 21)\n", "the key color is not correct!"},
        {"set_key_color(5, -1)\n", "the key color is not correct!"},
        {"set_key_color(128, 4)\n", "key number out of range (must be between 0 and 127!)"},
        {"set_key_type(-1, 1)\n", "key number out of range (must be between 0 and 127!)"},
        {"set_key_type(5, 3)\n", "the key type is not correct!"},
        {"set_key_pressed(200, 0)\n", "set_key_pressed() -> key number out of range (must be between 0 and 127!)"},
        {"set_key_pressed(5, 2)\n", "set_key_pressed() -> the key pressed state is not correct!"},
        {"set_key_name(128, \"x\")\n", "set_key_name() -> key number out of range (must be between 0 and 127!)"},
        {"set_keyrange(0, 128, \"x\")\n", "set_keyrange() -> noteNr must be between 0 or 127)"},
        {"remove_keyrange(-1)\n", "remove_keyrange() -> noteNr must be between 0 or 127)"},
        {"set_key_pressed_support(2)\n", "set_key_pressed_support() -> 0 or 1)"},
        {"set_touchstrip_par(2, 0, 1)\n", "set_touchstrip_par() -> invalid touchstrip number)"},
        {"set_touchstrip_par(0, 7, 1)\n", "set_touchstrip_par() -> invalid touchstrip constant)"},
        {"set_snapshot_type(2)\n", "set_snapshot_type() -> 0 or 1)"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(runInit(c.script), c.warning);
        // Key 5 keeps what the accepted statements gave it.
        EXPECT_EQ(engine->keyInfo(kUiAddress, 5, 1), 3);
        EXPECT_EQ(engine->keyInfo(kUiAddress, 5, 2), 2);
        EXPECT_EQ(program->snapshotType, 0);
    }

    // Value forms: the key's state; 0 for a key outside the keyboard.
    EXPECT_EQ(runInit("declare $t\ndeclare $c\ndeclare $p\ndeclare $far\n$t := get_key_type(5)\n"
                      "$c := get_key_color(5)\n$p := get_key_triggerstate(5)\n$far := get_key_color(300)\n"),
              kNoWarning);
    EXPECT_EQ(intValue("$t"), 2);
    EXPECT_EQ(intValue("$c"), 3);
    // The pressed state was set by the first script of this test and has survived the refusals
    // since then.
    EXPECT_EQ(intValue("$p"), 1);
    // Reading key 300 gives 0 without a warning, while setting a key out of range does warn.
    EXPECT_EQ(intValue("$far"), 0);

    EXPECT_EQ(runInit("set_keyrange(36, 47, \"Drums\")\nset_snapshot_type(1)\n"), kNoWarning);
    // Any key inside the range finds it: key 40 reports the bounds 36 and 47.
    EXPECT_EQ(engine->keyRangeBound(kUiAddress, 40, 0), 36);
    EXPECT_EQ(engine->keyRangeBound(kUiAddress, 40, 1), 47);
    EXPECT_EQ(program->snapshotType, 1);
    // One key within the range is enough to remove all of it; the bounds then read -1.
    EXPECT_EQ(runInit("remove_keyrange(40)\n"), kNoWarning);
    EXPECT_EQ(engine->keyRangeBound(kUiAddress, 40, 0), -1);
}

TEST_F(ScriptUiStatementTest, MenuItemsAreCheckedByControlAndIndexBeforeAnyAccess)
{
    const std::string menu = "declare ui_menu $m\ndeclare ui_knob $k(0, 10, 1)\n"
                             "add_menu_item($m, \"One\", 10)\nadd_menu_item($m, \"Two\", 20)\n";
    EXPECT_EQ(runInit(menu), kNoWarning);
    // This reference is used again after the next runInit has rebuilt the menu, so it relies on
    // menus[0] keeping its place in the table.
    auto& entries = tables().menus[0].entries;
    ASSERT_EQ(entries.size(), 2u); // the placeholder went with the first item
    EXPECT_STREQ(entries[0].text.text(), "One");
    EXPECT_EQ(entries[1].value, 20);
    EXPECT_EQ(processor->uiLayoutChanged, 1);

    // Indices 2 and -1 lie outside the two items. The set form passes over them without a warning,
    // and the value 10 checked below shows that neither 99 landed in the first item.
    EXPECT_EQ(runInit(menu + "set_menu_item_value(get_ui_id($m), 1, 25)\n"
                             "set_menu_item_visibility(get_ui_id($m), 0, 0)\n"
                             "set_menu_item_str(get_ui_id($m), 1, \"Deux\")\n"
                             "set_menu_item_value(get_ui_id($m), 2, 99)\n"
                             "set_menu_item_value(get_ui_id($m), -1, 99)\n"),
              kNoWarning);
    EXPECT_EQ(entries[1].value, 25);
    EXPECT_EQ(entries[0].visible, 0);
    EXPECT_STREQ(entries[1].text.text(), "Deux");
    EXPECT_EQ(entries[0].value, 10);

    struct Case {
        const char* script;
        const char* warning;
        int32_t value;
    };
    // A refused read gives 0; a refused change leaves $v alone.
    const Case reads[] = {
        {"$v := get_menu_item_value(get_ui_id($m), 1)\n", kNoWarning, 20},
        {"$v := get_menu_item_visibility(get_ui_id($m), 0)\n", kNoWarning, 1},
        {"$v := get_menu_item_value(get_ui_id($m), 2)\n", "get_menu_item_value() had no valid parameters!", 0},
        {"$v := get_menu_item_visibility(get_ui_id($k), 0)\n", "get_menu_item_visibility() had no valid parameters!", 0},
        {"$v := get_menu_item_value(99999, 0)\n", "get_menu_item_value(): control ID was not declared", 0},
        {"set_menu_item_value(get_ui_id($k), 0, 1)\n", "set_menu_item_visibility() control is not a menu!", -7},
        {"set_menu_item_str(99999, 0, \"x\")\n", "control ID was not declared", -7},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.script);
        // None of the reads yields -7, so a 0 afterwards proves that the refused read really
        // assigned it, and a -7 that the refused change did not touch the variable.
        EXPECT_EQ(runInit(menu + "declare $v := -7\n" + c.script), c.warning);
        EXPECT_EQ(intValue("$v"), c.value);
    }
}

TEST_F(ScriptUiStatementTest, TablesHiddenPartsWaveformsAndMetersRefuseIndicesOutsideTheirRecords)
{
    // The table has 8 elements, which is the upper bound of the steps shown.
    const std::string controls = "declare ui_table %t[8](2, 2, 100)\ndeclare ui_waveform $w(3, 3)\n"
                                 "declare ui_level_meter $lm\ndeclare ui_knob $k(0, 10, 1)\ndeclare $v := -7\n";
    struct Case {
        const char* script;
        const char* warning;
    };
    // Several indices are the first ones refused: 256 for a waveform property whose last index is
    // 255, and 16 for both the channel and the generic index of a level meter.
    const Case cases[] = {
        {"set_table_steps_shown(%t, 0)\n", "wrong parameter value in set_table_steps_shown()!"},
        {"set_table_steps_shown(%t, 200)\n", "wrong parameter value in set_table_steps_shown()!"},
        {"hide_part($k, 33)\n", "wrong parameter value in hide_part()!"},
        {"set_ui_wf_property($w, 3, 256, 5)\n", "set_wf_ui_property(): index iout of bounds!"},
        {"set_ui_wf_property($w, 3, -1, 5)\n", "set_wf_ui_property(): index iout of bounds!"},
        {"set_ui_wf_property($w, 9, 0, 5)\n", "set_wf_ui_property(): property not valid!"},
        {"$v := get_ui_wf_property($w, 3, 300)\n", "get_wf_ui_property(): index iout of bounds!"},
        {"attach_zone($w, 12345, 3)\n", "attach_zone(): zone not found!"},
        {"attach_level_meter(get_ui_id($k), 1, 2, 0, 0)\n", "attach_level_meter(): control ID is not valid!"},
        {"attach_level_meter(get_ui_id($lm), 1, 2, 16, 0)\n", "attach_level_meter(): channel index is not valid"},
        {"attach_level_meter(get_ui_id($lm), 1, 2, 3, 16)\n", "attach_level_meter(): generic index is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(runInit(controls + c.script), c.warning);
    }
    // What the refusals left: the bound's replacement or nothing.
    EXPECT_EQ(runInit(controls + "set_table_steps_shown(%t, 200)\n"), "wrong parameter value in set_table_steps_shown()!");
    // The refused 200 is replaced by the table's size of 8.
    EXPECT_EQ(tables().tables[0].stepsShown, 8);
    // The first statement sets the mask to 6 and the refused one then puts it back to 0, so the
    // earlier mask is not kept.
    EXPECT_EQ(runInit(controls + "hide_part($k, 6)\nhide_part($k, 40)\n"), "wrong parameter value in hide_part()!");
    EXPECT_EQ(tables().knobs[0].hideMask(), 0);
    // Cleared by hand so that the check below shows that attaching marks the overview for
    // redrawing even when the zone is not found. The zone is then -1, yet the flags argument 3 is
    // still stored.
    program->overviewDirty = false;
    EXPECT_EQ(runInit(controls + "attach_zone($w, 12345, 3)\n"), "attach_zone(): zone not found!");
    EXPECT_EQ(tables().waveforms[0].zone, -1);
    EXPECT_EQ(tables().waveforms[0].flags, 3);
    EXPECT_TRUE(program->overviewDirty);
    EXPECT_EQ(runInit(controls + "attach_level_meter(get_ui_id($lm), 1, 2, 16, 0)\n"),
              "attach_level_meter(): channel index is not valid");
    // Entry 3 holds the channel; the refused 16 was not stored there.
    EXPECT_EQ(tables().levelMeters[0].attachment[3], 0);

    // Accepted values land in their fields.
    EXPECT_EQ(runInit(controls + "set_table_steps_shown(%t, 4)\nhide_part($k, 5)\n"
                                 "set_ui_wf_property($w, 3, 255, 42)\nset_ui_wf_property($w, 1, 0, 17)\n"
                                 "set_ui_wf_property($w, 5, 0, 48)\n$v := get_ui_wf_property($w, 3, 255)\n"
                                 "attach_level_meter(get_ui_id($lm), 1, 2, 3, -1)\n"),
              kNoWarning);
    EXPECT_EQ(tables().tables[0].stepsShown, 4);
    EXPECT_EQ(tables().knobs[0].hideMask(), 5);
    // The property number picks the field: 3 is the table of values and uses the index, 1 the play
    // cursor, 5 the note at which a drag starts.
    EXPECT_EQ(tables().waveforms[0].tableValues[255], 42);
    EXPECT_EQ(tables().waveforms[0].playCursor, 17);
    EXPECT_EQ(tables().waveforms[0].dragStartNote, 48);
    EXPECT_EQ(intValue("$v"), 42);
    // The record's order differs from the statement's: the arguments 1, 2, 3, -1 are stored as 1,
    // 2, -1, 3, with the generic index ahead of the channel.
    const int32_t attachment[4] = {1, 2, -1, 3};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(tables().levelMeters[0].attachment[i], attachment[i]) << i;

    // A zone of the instrument is found by its unique id.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    const int32_t zoneIndex = program->addZone(0, nullptr);
    ASSERT_GE(zoneIndex, 0);
    // Scripts name a zone by this id and not by its index in the instrument.
    const int32_t zoneId = program->zone(zoneIndex)->uniqueID;
    EXPECT_EQ(runInit(controls + "attach_zone($w, " + std::to_string(zoneId) + ", 1)\n"), kNoWarning);
    EXPECT_EQ(tables().waveforms[0].zone, zoneId);
    EXPECT_EQ(tables().waveforms[0].flags, 1);

    EXPECT_EQ(runInit("set_group_dyn_par_name(1, \"Bright\")\nset_group_dyn_par_name(64, \"No\")\n"
                      "set_group_dyn_par_name(-1, \"No\")\n"),
              kNoWarning);
    // Naming entry 1 grows the list to two names. Numbers 64 and -1 are passed over without a
    // warning, and the size shows that 64 did not extend the list.
    ASSERT_EQ(program->dynamicParameterNames.size(), 2u);
    EXPECT_EQ(program->dynamicParameterNames[1], "Bright");
}

// The note callback mixes accepted statements with refused ones, such as a default of 500 for a
// knob that ends at 100, so the path that issues warnings is counted as well.
TEST_F(ScriptUiStatementTest, StatementsOutsideTheInitCallbackAllocateNothing)
{
    const std::string text =
        "on init\ndeclare ui_knob $k(0, 100, 1)\ndeclare ui_menu $m\ndeclare ui_waveform $w(2, 2)\n"
        "declare ui_table %t[8](2, 2, 10)\ndeclare $v\nadd_menu_item($m, \"One\", 1)\nend on\n"
        "on note\nmove_control($k, 2, 2)\nmove_control_px($k, 2000, -3)\nhide_part($k, 5)\n"
        "set_knob_defval($k, 500)\nset_knob_unit($k, 3)\nset_table_steps_shown(%t, 3)\n"
        "set_menu_item_value(get_ui_id($m), 0, 7)\nset_menu_item_visibility(get_ui_id($m), 5, 0)\n"
        "$v := get_menu_item_value(get_ui_id($m), 0)\nset_ui_wf_property($w, 3, 300, 1)\n"
        "set_ui_wf_property($w, 1, 0, 9)\n$v := get_ui_wf_property($w, 1, 0)\n"
        "set_key_color(62, 4)\nset_key_type(300, 1)\nset_key_pressed(62, 1)\n"
        "set_key_name(62, \"Snare\")\n$v := get_key_color(62)\n"
        "set_keyrange(10, 20, \"Low\")\nremove_keyrange(15)\nset_touchstrip_par(0, 1, 500000)\n"
        "set_ui_color($v)\nend on\n";
    ASSERT_EQ(compileOn(*processor, text), "");
    MPrsCallback* note = nullptr;
    for (MPrsCallback* c = processor->callbacks; c; c = c->next)
        if (c->kind == ScriptProcessor::kNoteCallback)
            note = c;
    ASSERT_NE(note, nullptr);
    // Declared outside the counted block because both runs use the same event.
    EngineEvent event{};
    processor->currentEvent = &event;
    processor->currentCallbackType = ScriptProcessor::kNoteCallback;
    processor->mayWait = 1;
    processor->callDepth = 0;
    // Once to warm up, then counted.
    processor->runFlags = 1;
    processor->execute(note->body, nullptr);
    // Set again before the second run, as before the first, so both start from the same state.
    processor->runFlags = 1;
    // Starts at -1, so the test cannot pass without a count having been taken.
    int64_t allocations = -1;
    {
        zt::CountAllocations counter;
        processor->execute(note->body, nullptr);
        // The count is copied out while the counter is alive, and the expectations come after the
        // block so that their own work is not counted.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(engine->keyInfo(kUiAddress, 62, 1), 4);
    // The pixel position 2000 was bounded to 1000, so the refused statements did their work during
    // the runs too.
    EXPECT_EQ(tables().knobs[0].x(), 1000);
    EXPECT_EQ(tables().knobs[0].defaultValue, 100);
    EXPECT_EQ(tables().menus[0].entries[0].value, 7);
    EXPECT_EQ(tables().waveforms[0].playCursor, 9);
}

// Here the engine compiles and runs the slot's source itself, without compileOn or runInit, so
// this covers the way from the stored text to what the displays read.
TEST_F(ScriptUiStatementTest, AnInstrumentsScriptSetsItsPanelAndKeysWhenTheInstrumentRefreshesItsScripts)
{
    program->scriptSlots[kUiSlot].sourceText = "on init\n"
                                               "declare ui_knob $k(0, 10, 1)\n"
                                               "set_ui_height(4)\n"
                                               "set_ui_width_px(800)\n"
                                               "set_ui_color(0112233h)\n"
                                               "move_control($k, 2, 3)\n"
                                               "set_key_color(60, 5)\n"
                                               "set_key_name(60, \"Kick\")\n"
                                               "end on\n";
    engine->refreshScriptSlots(kUiAddress, false);
    ScriptProcessor* running = program->scriptProcessors[kUiSlot];
    ASSERT_NE(running, nullptr);
    // The error may be a null pointer or an empty string; both count as success.
    ASSERT_TRUE(!running->errorText.text() || !*running->errorText.text()) << running->errorText.text();
    // What the panel and the keyboard display read.
    EXPECT_EQ(ScriptProcessor::declaredUiHeight(*engine, kUiAddress, kUiSlot, true), 4);
    EXPECT_EQ(ScriptProcessor::declaredUiHeight(*engine, kUiAddress, kUiSlot, false), 4 * 42 + 9);
    EXPECT_EQ(program->scriptUiWidths[kUiSlot], 800);
    EXPECT_EQ(program->scriptUiColour, 0xFF112233u);
    // The 1 is the zero-based column of move_control($k, 2, 3). Its row 3 is stored as 2, which
    // gives the y of 42 checked next.
    EXPECT_EQ(ScriptProcessor::controlProperty(*engine, kUiAddress, kUiSlot, kScriptControlKnob, 0, 2, 0).asInt(), 1);
    EXPECT_EQ(running->controlTables().knobs[0].y(), 2 * 21);
    EXPECT_EQ(engine->keyInfo(kUiAddress, 60, 1), 5);
    char name[200] = {};
    engine->keyName(kUiAddress, 60, name, int32_t(sizeof name));
    EXPECT_STREQ(name, "Kick");
}

// set_script_title names the slot the script runs in, the title the slot's
// tab and the editor's title field show, of an instrument and of the multi.
TEST_F(ScriptUiStatementTest, SetScriptTitleTitlesTheSlotOfTheInstrumentOrTheMulti)
{
    // The & joins text and number, so the title is built at run time as "Pad 7".
    engine->setScriptSource(kUiAddress, kUiSlot, "on init\nset_script_title(\"Pad \" & 7)\nend on\n", true);
    ASSERT_NE(program->scriptProcessors[kUiSlot], nullptr);
    EXPECT_STREQ(program->scriptSlots[kUiSlot].description.text(), "Pad 7");
    // The neighbouring slot must have no title, whether as a null text or as an empty one.
    EXPECT_TRUE(program->scriptSlots[0].description.isNull() || !*program->scriptSlots[0].description.text());
    // Address -1 means the multi, whose slots are kept in the rack and not in an instrument.
    engine->setScriptSource(-1, 2, "on init\nset_script_title(\"Transposer\")\nend on\n", true);
    EXPECT_STREQ(engine->rack().multiScriptSlots[2].description.text(), "Transposer");
}

TEST_F(ScriptUiStatementTest, CompileTimeRulesOfPlaceAndOfTheNamedControls)
{
    // A second processor owned by the multi, needed because several statements are judged by the
    // kind of owner. It is local to this test, so the fixture does not release it.
    ScriptProcessor multi(engine);
    multi.setOwner(-1, 0);
    struct Case {
        bool instrument;
        const char* script;
        const char* message;
    };
    // Each script breaks one rule: a statement in the wrong callback or function, one used in the
    // wrong kind of script, or one naming a control that is undeclared or of the wrong kind. An
    // undeclared name and a plain variable can give different messages, as the two set_knob_defval
    // cases show.
    const Case cases[] = {
        {true, "on init\nend on\nfunction f\nset_ui_height(4)\nend function\n",
         "set_ui_height() is only allowed in the init callback!"},
        {true, "on note\nset_ui_height_px(100)\nend on\n", "set_ui_height_px() is only allowed in the init callback!"},
        {true, "on note\nset_ui_width_px(700)\nend on\n", "set_ui_width_px() is only allowed in the instrument init callback!"},
        {false, "on init\nset_ui_width_px(700)\nend on\n", "set_ui_width_px() is not allowed in the Multiscript!"},
        {false, "on init\nset_ui_color(0)\nend on\n", "set_ui_color() is only allowed in an instrument script!"},
        {false, "on init\nset_key_color(1, 1)\nend on\n", "set_key_color() is not allowed in the Multiscript!"},
        {false, "on init\nset_key_type(1, 1)\nend on\n", "set_key_type() is not allowed in the Multiscript!"},
        {false, "on init\nset_keyrange(1, 2, \"x\")\nend on\n", "set_keyrange() is not allowed in the Multiscript!"},
        {false, "on init\ndeclare $x\n$x := get_key_type(1)\nend on\n", "get_key_type() is not allowed in the Multiscript!"},
        {false, "on init\nset_snapshot_type(1)\nend on\n", "set_snapshot_type() is not allowed here!"},
        {true, "on note\nset_snapshot_type(1)\nend on\n", "set_snapshot_type() is not allowed here!"},
        {false, "on init\nset_skin_offset(1)\nend on\n", "set_skin_offset() is only allowed in an instrument script!"},
        {true, "on init\ndeclare ui_menu $menu\nset_text($menu, \"x\")\nend on\n",
         "control \"$menu\" was not declared or variable is no apropriate control"},
        {true, "on init\ndeclare ui_knob $knob(0, 1, 1)\nadd_text_line($knob, \"x\")\nend on\n",
         "control \"$knob\" was not declared or variable is no apropriate control"},
        {true, "on init\ndeclare $plain\nset_knob_defval($plain, 1)\nend on\n",
         "control \"$plain\" was not declared or variable is no knob or slider control"},
        {true, "on init\nset_knob_defval($none, 1)\nend on\n",
         "control \"$none\" was not declared or variable is no knob control"},
        {true, "on init\ndeclare $plain\nmove_control($plain, 1, 1)\nend on\n",
         "control \"$plain\" was not declared or variable is no control"},
        {true, "on init\ndeclare ui_knob $knob(0, 1, 1)\nattach_zone($knob, 1, 0)\nend on\n",
         "control \"$knob\" was not declared or variable is no waveform control"},
        {true, "on note\ndeclare ui_menu $menu\nend on\n", "UI controls may only be declared inside an init callback!"},
        {true, "on init\ndeclare ui_menu $menu\nend on\non note\nadd_menu_item($menu, \"x\", 1)\nend on\n",
         "add_menu_item() may only be called inside an init callback!"},
        {true, "on note\nset_group_dyn_par_name(1, \"x\")\nend on\n",
         "set_group_dyn_par_name() may only be called inside an init callback!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string error = compileOn(c.instrument ? *processor : multi, c.script);
        // The message is searched for within the error, so other text around it does not matter.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The forms accepted where they belong.
    EXPECT_EQ(compileOn(*processor, "on init\ndeclare ui_knob $k(0, 9, 1)\nset_ui_height(3)\nset_ui_width_px(700)\n"
                                    "set_ui_color(0102030h)\nset_snapshot_type(0)\nend on\non note\n"
                                    "move_control($k, 1, 1)\nset_key_color($EVENT_NOTE, 4)\nend on\n"),
              "");
    // The multi may set its panel's height and place controls; setting the width is among the
    // statements refused to it above.
    EXPECT_EQ(compileOn(multi, "on init\ndeclare ui_knob $k(0, 9, 1)\nset_ui_height(3)\nmove_control_px($k, 4, 4)\nend on\n"),
              "");
    // The editor's syntax check knows every form and builds nothing.
    processor->reset();
    // Taken after the reset, so the nodes of the previous script are already gone. Those still
    // held by the other processor are in both counts and cancel out.
    const int64_t nodesBefore = MPrsObject::liveNodes();
    // The menu id 1 belongs to no menu here and still passes, because ids are checked when the
    // statement runs, not while compiling.
    processor->CompileScript("on init\ndeclare ui_knob $k(0, 9, 1)\ndeclare ui_waveform $w(2, 2)\n"
                             "set_ui_height_px(90)\nset_knob_defval($k, 3)\nhide_part($k, 1)\n"
                             "set_ui_wf_property($w, 1, 0, 2)\nend on\non note\ndeclare $v\n"
                             "$v := get_ui_wf_property($w, 1, 0) + get_key_type(3) + get_menu_item_value(1, 2)\n"
                             "set_touchstrip_par(0, 0, 1)\nend on\n",
                             true, false);
    EXPECT_TRUE(!processor->errorText.text() || !*processor->errorText.text()) << processor->errorText.text();
    EXPECT_EQ(MPrsObject::liveNodes(), nodesBefore);
    multi.release();
}

} // namespace
