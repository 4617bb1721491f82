// The script panels on a real instrument with compiled scripts: the slot
// panel (form 45) made by class name under the edit lock shows the slot's
// declared controls with the engine's values, user input reaches the
// script's records and callbacks, the editor applies, refuses and locks,
// and the performance view keeps its tabs at the bottom.
#include "panels_test_support.h"

#include "app/panels/script_panels.h"
#include "app/tests/dialog_script.h"
#include "app/picture_cache.h"

#include "engine/patchio/preset_files.h"
#include "engine/paths/program_folders.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/model/engine.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_control_values.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/controls/script_controls.h"
#include "ui/controls/smooth_wf_display.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/xy_pad.h"
#include "ui/quickload/ql_folders_form.h"
#include "ui/quickload/quick_load_tree.h"
#include "ui/mainwindow/password_dialog.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/window_events.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include "platform/headless/headless_services.h"

#include <fstream>

namespace {

// One control of every kind the panel builds; the knob declared from 100
// down to 0 at grid cell (1, 2), its callback counting its runs.
constexpr const char* kPanelScript = "on init\n"
                                     "declare $calls\n"
                                     "declare ui_button $b\n"
                                     "declare ui_knob $k(100, 0, 1)\n"
                                     "set_knob_unit($k, 7)\n"
                                     "move_control($k, 2, 3)\n"
                                     "declare ui_menu $m\n"
                                     "add_menu_item($m, \"one\", 0)\n"
                                     "add_menu_item($m, \"two\", 1)\n"
                                     "add_menu_item($m, \"three\", 2)\n"
                                     "declare ui_value_edit $v(0, 127, 0)\n"
                                     "declare ui_label $l(1, 1)\n"
                                     "set_text($l, \"Hello\")\n"
                                     "declare ui_slider $s(50, 20)\n"
                                     "declare ui_text_edit @e\n"
                                     "declare ui_switch $sw\n"
                                     "declare ui_table %t[4](2, 2, 100)\n"
                                     "%t[2] := 50\n"
                                     "declare ui_level_meter $lm\n"
                                     "declare ui_xy ?xy[4]\n"
                                     "set_control_par_str(get_ui_id($b), $CONTROL_PAR_PICTURE, \"nosuch\")\n"
                                     "set_control_par_str(get_ui_id($s), $CONTROL_PAR_PICTURE, \"../../etc/passwd\")\n"
                                     "$k := 40\n"
                                     "end on\n"
                                     "on ui_control($k)\n"
                                     "$calls := $calls + 1\n"
                                     "end on\n";

class ScriptPanelsTest : public panelstest::PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        program = buildToneInstrument(0, "Scripted");
        if (!program)
            GTEST_SKIP() << "sox is not installed";
        silenceMultiView();
    }

    // Applies `text` to slot `slot` of instrument 0 and checks it compiled.
    void applyScript(int32_t slot, const char* text)
    {
        engine->setScriptSource(0, slot, text, true);
        ScriptProcessor* p = program->scriptProcessors[slot];
        ASSERT_NE(p, nullptr);
        ASSERT_STREQ(p->errorText.text() ? p->errorText.text() : "", "");
    }
    // The slot panel for instrument 0 in the host form.
    ScriptModule* slotPanel()
    {
        auto* control = addToHost<ScriptSubFormCtrl>(ScriptSubFormCtrl::className(), ScriptModule::className(),
                                                     ScriptModule::kFormId, 50, {0, 0, 633, 401});
        auto* panel = control ? dynamic_cast<ScriptModule*>(control->embeddedForm()) : nullptr;
        EXPECT_NE(panel, nullptr);
        if (panel) {
            panel->setAddress(0);
            panel->refresh();
        }
        return panel;
    }
    // Slot 0's source editor, open in the slot panel of the edit view.
    void openSourceEditor(ScriptModule*& panel, ScriptEditModule*& editor)
    {
        program->scriptSlots[0].sourceEditorOpen = true;
        program->storedEditor.editorsOpen[3] = true;
        engine->rack().editorAddress.store(0);
        panel = slotPanel();
        ASSERT_NE(panel, nullptr);
        editor = panel->editPanel();
        ASSERT_NE(editor, nullptr);
    }
    int32_t intVariable(int32_t slot, const char* name)
    {
        ScriptProcessor* p = program->scriptProcessors[slot];
        const int32_t index = p ? p->findSymbol(name) : -1;
        auto* v = p ? dynamic_cast<BScriptParser::Variable*>(p->resolveVariable(index - 0x8000)) : nullptr;
        return v ? v->value : -1;
    }
    ScriptControlValues& records(int32_t slot) { return *program->scriptProcessors[slot]->controlValues; }
    void deliver()
    {
        for (int i = 0; i < 10 && manager->editContext().pendingCount() > 0; ++i)
            manager->editContext().deliverPending(true);
    }

    BProgram* program = nullptr;
};

TEST_F(ScriptPanelsTest, TheDeclaredControlsShowTheEnginesValuesAndSendInputBack)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, kPanelScript));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->currentSlot(), 0);

    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(knob, nullptr);
    EXPECT_TRUE(knob->isVisible());
    // Declared 100 down to 0: shown as 0 .. 100, at the engine's 40.
    EXPECT_FLOAT_EQ(knob->minimum(), 0.0f);
    EXPECT_FLOAT_EQ(knob->maximum(), 100.0f);
    EXPECT_EQ(std::lround(knob->scaledValue()), 40);
    ASSERT_NE(knob->subForm(), nullptr);
    ASSERT_NE(knob->subForm()->unitButton(), nullptr);
    EXPECT_EQ(knob->subForm()->unitButton()->text(), "") << "unit code 7 shows no mark";
    // Grid cell (1, 2): column 1, half-row 2 from the panel's origin.
    EXPECT_EQ(knob->rect().left, ui->gridOriginX() + 92);
    EXPECT_EQ(knob->rect().top, ui->gridOriginY() + 2 * 21);

    // A drag of the knob: the value reaches the record and the callback
    // runs once, at once.
    knob->setScaledValue(73.0f);
    ControlNotice notice;
    notice.sender = knob;
    notice.final = true;
    EXPECT_TRUE(ui->onControlEvent(knob->id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice)));
    EXPECT_EQ(records(0).value(kScriptControlKnob, 0), 73);
    EXPECT_EQ(intVariable(0, "$calls"), 1);
    EXPECT_EQ(ScriptProcessor::controlProperty(*engine, 0, 0, kScriptControlKnob, 0, 1, 0).asInt(), 73);

    // Buttons: caption font 56 on, 69 off; an unknown picture falls back
    // to 1085 and stays cached as -1; the slider's name leaving the
    // resources is refused the same way (fallback 50).
    auto* button = dynamic_cast<QV::QGL::SwitchControl*>(ui->scriptControl(kScriptControlButton, 0));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->pictureId(), ScriptUIModuleBase::kButtonFallback);
    EXPECT_EQ(ui->pictureId("nosuch"), -1);
    const size_t cached = ui->cachedPictureCount();
    EXPECT_EQ(ui->pictureId("nosuch"), -1);
    EXPECT_EQ(ui->cachedPictureCount(), cached);
    auto* slider = dynamic_cast<ScriptSlider*>(ui->scriptControl(kScriptControlSlider, 0));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->pictureId(), ScriptUIModuleBase::kSliderFallback);
    EXPECT_EQ(button->fontId(), 69);
    button->setValue(1);
    EXPECT_TRUE(ui->onControlEvent(button->id(), QV::QGL::kValueChangedEvent, 0));
    EXPECT_EQ(records(0).value(kScriptControlButton, 0), 1);
    EXPECT_EQ(button->fontId(), 56);

    // The value edit with ratio 0 shows note names; the label takes font
    // 69 for code 0.
    auto* edit = dynamic_cast<ValueEditEx*>(ui->scriptControl(kScriptControlValueEdit, 0));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->valueField(), nullptr);
    EXPECT_TRUE(edit->valueField()->showsNoteNames());
    auto* label = dynamic_cast<QV::QGL::TextEditControl*>(ui->scriptControl(kScriptControlLabel, 0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Hello");
    EXPECT_EQ(label->fontId(), 69);

    // Text edits pass 7-bit text only.
    auto* text = dynamic_cast<QV::QGL::TextEditControl*>(ui->scriptControl(kScriptControlTextEdit, 0));
    ASSERT_NE(text, nullptr);
    for (const auto& [typed, stored] : {std::pair<std::string, std::string>{"plain", "plain"}, {"gr\xC3\xBC\xC3\x9F", ""}}) {
        text->setTextString(typed);
        ui->onControlEvent(text->id(), QV::QGL::kValueChangedEvent, 0);
        EXPECT_EQ(ScriptProcessor::controlProperty(*engine, 0, 0, kScriptControlTextEdit, 0, 0, 0).asText(), stored);
    }
    // A table shows its cells over its range and writes them back.
    auto* table = dynamic_cast<StepEditor*>(ui->scriptControl(kScriptControlTable, 0));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->stepCount, 4);
    EXPECT_FLOAT_EQ(table->steps[2], 0.5f);
    table->steps[1] = 0.25f;
    EXPECT_TRUE(ui->onControlEvent(table->id(), QV::QGL::kValueChangedEvent, 0));
    EXPECT_EQ(records(0).element(kScriptControlTable, 0, 1), 25);
    EXPECT_EQ(records(0).element(kScriptControlTable, 0, 2), 50);
    EXPECT_NE(ui->scriptControl(kScriptControlLevelMeter, 0), nullptr);

    // The XY pad: a cursor per two coordinates, the engine's values shown,
    // the selected cursor's two written back.
    auto* pad = dynamic_cast<XY_Pad*>(ui->scriptControl(kScriptControlXY, 0));
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->isVisible());
    ASSERT_EQ(pad->valueCount(), 4);
    ASSERT_NE(pad->padForm(), nullptr);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 1, 0.75, 0, false);
    ui->updateScriptUI(false);
    EXPECT_DOUBLE_EQ(pad->value(2), 0.75);
    pad->padForm()->setValue(0.25, 3);
    pad->padForm()->select(2);
    EXPECT_TRUE(ui->onControlEvent(pad->id(), QV::QGL::kValueChangedEvent, 0));
    EXPECT_FLOAT_EQ(ScriptProcessor::controlProperty(*engine, 0, 0, kScriptControlXY, 0, 1, 3).asFloat(), 0.25f);

    // An id no control has is left alone.
    EXPECT_FALSE(ui->onControlEvent(999999, QV::QGL::kValueChangedEvent, 0));
}

// Applying one slot leaves the others as they are: their controls, the
// values the user set, their variables and their callbacks, in the engine
// and in their panel.
TEST_F(ScriptPanelsTest, ApplyingOneSlotKeepsTheOtherSlotsControlsAndValues)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, kPanelScript));
    engine->setScriptControlValue(0, 0, kScriptControlKnob, 0, 65, 0, false);
    engine->postScriptUiEvent(0, 0, kScriptControlKnob, 0, false, true);
    ASSERT_EQ(intVariable(0, "$calls"), 1);
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);

    ASSERT_NO_FATAL_FAILURE(applyScript(1, "on init\ndeclare ui_button $other\nend on\n"));
    EXPECT_EQ(engine->scriptControlCount(0, 0, kScriptControlKnob), 1);
    EXPECT_EQ(engine->scriptControlCount(0, 0, kScriptControlXY), 1);
    EXPECT_EQ(records(0).value(kScriptControlKnob, 0), 65);
    EXPECT_EQ(intVariable(0, "$calls"), 1) << "slot 0 was not initialised again";
    engine->postScriptUiEvent(0, 0, kScriptControlKnob, 0, false, true);
    EXPECT_EQ(intVariable(0, "$calls"), 2) << "its callback still runs";
    EXPECT_EQ(engine->scriptControlCount(0, 1, kScriptControlButton), 1);

    panel->refresh();
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->currentSlot(), 0);
    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(knob, nullptr);
    EXPECT_TRUE(knob->isVisible());
    EXPECT_EQ(std::lround(knob->scaledValue()), 65);
}

TEST_F(ScriptPanelsTest, MenusClampTheSelectionAndKeepUnchangedEntries)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, kPanelScript));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(ui->scriptControl(kScriptControlMenu, 0));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->model().itemCount(), 3);
    const int32_t rebuilds = ui->menuRebuildCount();
    ui->updateScriptUI(false);
    EXPECT_EQ(ui->menuRebuildCount(), rebuilds) << "unchanged entries are not rebuilt";
    for (const auto& [stored, shown] : {std::pair{7, 2}, {-3, 0}, {1, 1}}) {
        records(0).value(kScriptControlMenu, 0) = stored;
        ui->updateScriptUI(false);
        EXPECT_EQ(menu->selectedIndex(), shown) << stored;
    }
    // A pick writes the entry's id.
    menu->model().selectItem(2);
    EXPECT_TRUE(ui->onControlEvent(menu->id(), QV::QGL::kValueChangedEvent, 0));
    EXPECT_EQ(records(0).value(kScriptControlMenu, 0), 2);
    EXPECT_EQ(ScriptUIModuleBase::automationId(kScriptControlKnob, 6, 3), 3);
    EXPECT_EQ(ScriptUIModuleBase::automationId(kScriptControlKnob, 1, 3), 551 + 256 + 3);
}

TEST_F(ScriptPanelsTest, TabsNameTheSlotsAndTheHeightFollowsTheScript)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\ndeclare ui_button $b\nend on\n"));
    engine->setScriptSource(0, 1, "x", false);
    engine->setScriptTitle(0, 2, "Arp");
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->tabText(0), "<edited>");
    EXPECT_EQ(panel->tabText(1), "<empty>") << "a one-character source";
    EXPECT_EQ(panel->tabText(2), "Arp");
    EXPECT_EQ(panel->tabText(3), "<empty>");
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    // No declared rows or pixels: the grid's own rows.
    EXPECT_EQ(panel->uiHost()->height(), ui->rowCount() * 42 + 11);
    program->scriptProcessors[0]->uiHeight = 4;
    panel->refresh();
    EXPECT_EQ(panel->uiHost()->height(), ui->rowCount() * 42 + 11) << "4 pixels are ignored";
    program->scriptProcessors[0]->setUiHeight(120);
    panel->refresh();
    EXPECT_EQ(panel->uiHost()->height(), 120);

    // Dragging over the third tab picks slot 2, scriptless as it is.
    QV::QGL::Control* tab = static_cast<QV::QGL::Form*>(panel)->findControl(ScriptModule::kTabIds[2]);
    ASSERT_NE(tab, nullptr);
    QV::UIA::MouseEventData over{tab->rect().left + 3, tab->rect().top + 3, 0};
    panel->handleEvent(1300, reinterpret_cast<intptr_t>(&over));
    EXPECT_EQ(program->editor.scriptIdxEdited, 2);
}

TEST_F(ScriptPanelsTest, TheEditorAppliesWarningsRefusesErrorsAndStoresAFinalNewline)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\ndeclare $a\nend on\n"));
    ScriptModule* panel = nullptr;
    ScriptEditModule* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(panel, editor));
    ASSERT_TRUE(panel->editorHost()->isVisible());
    MultiLineTextEdit* source = editor->editor(0);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->isVisible());

    source->setText("on init\ndeclare $b\nend on");
    editor->storeEditorText(0);
    EXPECT_STREQ(program->scriptSlots[0].sourceText.text(), "on init\ndeclare $b\nend on\n");
    EXPECT_TRUE(program->scriptSlots[0].touchedButNotApplied);

    struct Case {
        const char* what;
        const char* text;
        bool applies;
        const char* status; // the start of the status line
    };
    const Case cases[] = {
        {"clean", "on init\ndeclare $c\nend on\n", true, "script updated (no errors)"},
        {"an error", "on init\ndeclare $c\n$nosuch := 1\nend on\n", false, "ERROR"},
    };
    for (const Case& c : cases) {
        // Typing in the editor stores the text as the unapplied source.
        source->setText(c.text);
        editor->onControlEvent(1, QV::QGL::kValueChangedEvent, 0);
        EXPECT_EQ(editor->apply(0), c.applies) << c.what;
        EXPECT_EQ(editor->statusText(0).rfind(c.status, 0), 0u) << c.what << ": " << editor->statusText(0);
        if (c.applies) {
            EXPECT_STREQ(program->scriptSlots[0].sourceText.text(), c.text) << c.what;
            EXPECT_EQ(source->markedLine(), -1);
        } else {
            EXPECT_TRUE(program->scriptSlots[0].touchedButNotApplied) << c.what;
            EXPECT_NE(intVariable(0, "$c"), -1) << c.what << ": the applied script stays in force";
            // The editor marks the line the message names (counted from 1).
            const std::string& status = editor->statusText(0);
            const size_t at = status.find("(line ");
            ASSERT_NE(at, std::string::npos) << status;
            EXPECT_EQ(source->markedLine(), std::stoi(status.substr(at + 6)) - 1) << c.what;
            EXPECT_GE(source->markedLine(), 2) << c.what;
        }
    }

    // "... Clipboard": Apply takes the clipboard's text first, with its
    // final newline.
    editor->chooseSource(1, {});
    EXPECT_TRUE(program->scriptSlots[0].editorFlag);
    QV::UIA::TextClipBoardFormat clip;
    clip.setText("on init\ndeclare $clip\nend on");
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(clip));
    EXPECT_TRUE(editor->apply(0));
    EXPECT_EQ(source->text(), "on init\ndeclare $clip\nend on");
    EXPECT_STREQ(program->scriptSlots[0].sourceText.text(), "on init\ndeclare $clip\nend on\n");
    EXPECT_NE(intVariable(0, "$clip"), -1) << "the clipboard's script runs";
    editor->chooseSource(0, {});
    EXPECT_FALSE(program->scriptSlots[0].editorFlag);

    // Ctrl+Enter only while the editor is the selected panel. Opening the
    // editor selected it; the key applies what was typed since.
    panel->refresh();
    EXPECT_TRUE(editor->isSelected()) << "the open editor is the selected panel";
    source->setText("on init\ndeclare $keyed\nend on");
    editor->storeEditorText(0);
    QV::UIA::KeyEventData key{5 | (1 << 29), -1, true};
    EXPECT_TRUE(editor->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key)));
    EXPECT_FALSE(program->scriptSlots[0].touchedButNotApplied);
    EXPECT_NE(intVariable(0, "$keyed"), -1) << "the keyed script runs";
    editor->setSelected(false);
    EXPECT_FALSE(editor->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key)));
    QV::UIA::WheelEventData wheel{};
    EXPECT_FALSE(editor->handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel)));
}

// An edit saved unapplied that does not compile comes back in the editor
// with its error on the status line and its line marked.
TEST_F(ScriptPanelsTest, ALoadedEditThatDoesNotCompileShowsItsErrorInTheEditor)
{
    BParScript& slot = program->scriptSlots[0];
    slot.sourceText = "on init\ndeclare $c\n$nosuch := 1\nend on\n";
    slot.touchedButNotApplied = true;
    slot.initPending() = true; // as a loaded slot
    engine->refreshScriptSlots(0, false);
    ScriptProcessor* p = program->scriptProcessors[0];
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->errorText.length(), 0u);
    ScriptModule* panel = nullptr;
    ScriptEditModule* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(panel, editor));
    EXPECT_EQ(editor->editor(0)->text(), slot.sourceText.text());
    EXPECT_EQ(editor->statusText(0).rfind("ERROR", 0), 0u) << editor->statusText(0);
    EXPECT_EQ(editor->editor(0)->markedLine(), 2);
}

// "Apply from..." lists the scripts of the "Resources" folder beside an
// instrument file that has no resource container: the one picked there is
// read, shown as the link and applied, where it showed "WRONG LINK".
TEST_F(ScriptPanelsTest, AScriptPickedFromTheResourcesFolderBesideTheInstrumentIsLinked)
{
    const std::filesystem::path scripts = temp.path() / "Resources" / "scripts";
    std::filesystem::create_directories(scripts);
    const std::string linked = "on init\ndeclare ui_knob $linked(0, 10, 1)\nend on\n";
    std::ofstream(scripts / "Arp.TxT") << linked;
    const std::filesystem::path file = temp.path() / "Beside.zqi";
    std::ofstream(file) << "instrument";
    program->path = posixPath(file.string());
    program->libraryID = 0;
    ASSERT_TRUE(program->resourceContainerPath.isEmpty());
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\ndeclare $a\nend on\n"));
    ScriptModule* panel = nullptr;
    ScriptEditModule* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(panel, editor));
    MultiLineTextEdit* source = editor->editor(0);
    ASSERT_NE(source, nullptr);
    auto* button = dynamic_cast<ButtonMenuControlWrapper*>(
        static_cast<QV::QGL::Form*>(editor)->findControl(ScriptEditModule::kApplyFromMenu));
    ASSERT_NE(button, nullptr);

    // The menu opening fills it; the pick comes from the sub-menu.
    editor->onControlEvent(ScriptEditModule::kApplyFromMenu, 100101, 0);
    QV::QGL::PopupMenu& menu = button->model();
    QV::QGL::PopupMenu* resources = nullptr;
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (const QV::QGL::PopupMenuItem* item = menu.item(i); item && item->text == "... Resources folder")
            resources = menu.subMenu(i);
    ASSERT_NE(resources, nullptr) << "the folder beside the instrument is offered";
    ASSERT_EQ(resources->itemCount(), 1);
    ASSERT_EQ(resources->item(0)->text, "Arp");
    // The pick as the button hands it on: the model menu holding it.
    resources->setSelectedIndex(0);
    ButtonMenuPick pick;
    pick.menu = resources;
    ButtonMenuNotice notice{QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&pick), 0};
    editor->onControlEvent(ScriptEditModule::kApplyFromMenu, QV::QGL::kValueChangedEvent,
                           reinterpret_cast<intptr_t>(&notice));
    EXPECT_STREQ(program->scriptSlots[0].textFileName.text(), "Arp");
    deliver();
    editor->refresh();

    auto* label = dynamic_cast<QV::QGL::LabelControl*>(
        static_cast<QV::QGL::Form*>(editor)->findControl(ScriptEditModule::kSourceLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "LINK: Arp.txt");
    EXPECT_EQ(source->text(), linked) << "the linked file's text shows";
    EXPECT_FALSE(source->isEditable());
    EXPECT_TRUE(editor->apply(0));
    EXPECT_NE(intVariable(0, "$linked"), -1) << "the linked script runs";
}

// An instrument whose linked script file has gone keeps running the
// source it last read from it: the editor shows that source under the
// broken link, and Apply there keeps it in force instead of applying the
// empty editor and losing the script.
TEST_F(ScriptPanelsTest, ABrokenLinkShowsTheSourceThatRunsAndApplyKeepsIt)
{
    const std::filesystem::path file = temp.path() / "Beside.zqi";
    std::ofstream(file) << "instrument";
    program->path = posixPath(file.string());
    program->libraryID = 0;
    const std::string kept = "on init\ndeclare $kept\nend on\n";
    program->scriptSlots[0].textFileName = "Gone";
    ASSERT_NO_FATAL_FAILURE(applyScript(0, kept.c_str()));
    ASSERT_NE(intVariable(0, "$kept"), -1);
    ScriptModule* panel = nullptr;
    ScriptEditModule* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(panel, editor));
    MultiLineTextEdit* source = editor->editor(0);
    ASSERT_NE(source, nullptr);
    auto* label = dynamic_cast<QV::QGL::LabelControl*>(
        static_cast<QV::QGL::Form*>(editor)->findControl(ScriptEditModule::kSourceLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "WRONG LINK: Gone.txt");
    EXPECT_EQ(source->text(), kept) << "the source that runs shows";
    EXPECT_FALSE(source->isEditable());

    editor->apply(0);
    EXPECT_STREQ(program->scriptSlots[0].sourceText.text(), kept.c_str());
    EXPECT_NE(intVariable(0, "$kept"), -1) << "the script still runs";
}

TEST_F(ScriptPanelsTest, AWrongPasswordKeepsEditOffAndTheRightOneUnlocks)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\ndeclare ui_button $b\nend on\n"));
    engine->setScriptPassword(0, 0, "secret");
    ASSERT_EQ(program->scriptSlots[0].passwordDigest.size(), 16u) << "only the digest is kept";
    program->scriptSlots[0].unlocked = false;
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    auto* ui = dynamic_cast<ScriptUIModule*>(panel->uiPanel());
    ASSERT_NE(ui, nullptr);
    auto* edit = dynamic_cast<QV::QGL::SwitchControl*>(static_cast<QV::QGL::Form*>(ui)->findControl(ScriptUIModule::kEditSwitch));
    ASSERT_NE(edit, nullptr);
    auto* lock = dynamic_cast<QV::QGL::SwitchControl*>(static_cast<QV::QGL::Form*>(ui)->findControl(ScriptUIModule::kLockMark));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->value(), 1);

    for (const auto& [typed, opens] : {std::pair<std::string, bool>{"wrong", false}, {"secret", true}}) {
        const size_t shownBefore = presenter->shown().size();
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([&, typed = typed](ResourceFormDialog& dialog) {
            auto* field = dialog.control<QV::QGL::TextEditControl>(PasswordDialog::kPasswordId, "TextEdit");
            ASSERT_NE(field, nullptr);
            field->setTextString(typed);
            const QV::GP::Rect at = dialog.form().findControl(PasswordDialog::kOkId)->rect();
            qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        });
        edit->setValue(1);
        ui->onControlEvent(ScriptUIModule::kEditSwitch, QV::QGL::kValueChangedEvent, 0);
        EXPECT_TRUE(script.done()) << typed;
        EXPECT_EQ(edit->value(), opens ? 1 : 0) << typed;
        EXPECT_EQ(program->scriptSlots[0].sourceEditorOpen, opens) << typed;
        const std::vector<std::string> boxes = boxTexts();
        const std::vector<std::string> added(boxes.begin() + long(shownBefore), boxes.end());
        EXPECT_EQ(added, opens ? std::vector<std::string>{} : std::vector<std::string>{"invalid password"}) << typed;
    }
    EXPECT_TRUE(program->scriptSlots[0].unlocked);
}

TEST(ScriptPanelFiles, ScriptFilesAreListedByTheirTxtExtensionInAnyCase)
{
    zt::TempDir temp;
    for (const char* name : {"Abc.TxT", "x.txtold", "plain.txt", "y.TXT.bak"})
        std::ofstream(temp.path() / name) << "x";
    std::filesystem::create_directory(temp.path() / "folder.txt");
    std::vector<std::string> names;
    listScriptFiles(temp.path(), names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Abc", "plain"}));
    names.clear();
    listScriptFiles(temp.path() / "missing", names);
    EXPECT_TRUE(names.empty());

    for (const auto& [code, font] : {std::pair{12, 38}, {26, 69}, {0, 69}, {1, 95}, {25, 123}, {-4, 69}})
        EXPECT_EQ(scriptFontId(code), font) << code;
    for (const auto& [name, safe] : {std::pair<std::string, bool>{"knob", true},
                                     {"skins/knob", true},
                                     {"../knob", false},
                                     {"a/../../b", false},
                                     {"/etc/passwd", false},
                                     {"c:knob", false},
                                     {"", false}})
        EXPECT_EQ(isSafeResourceName(name), safe) << name;
}

} // namespace

namespace {

// The performance view: one declared view shows no tabs, six reach five,
// and growing the view keeps the tabs and their bar on the bottom edge.
TEST_F(ScriptPanelsTest, ThePerformanceViewsTabsFollowTheDeclaredViews)
{
    const char* view = "on init\nmake_perfview\ndeclare ui_button $b\nend on\n";
    ASSERT_NO_FATAL_FAILURE(applyScript(0, view));
    auto* control = addToHost<PerfViewSubFormCtrl>(PerfViewSubFormCtrl::className(), PerfViewModule::className(),
                                                   PerfViewModule::kFormId, 60, {0, 0, 633, 50});
    ASSERT_NE(control, nullptr);
    auto* perf = dynamic_cast<PerfViewModule*>(control->embeddedForm());
    ASSERT_NE(perf, nullptr);
    perf->setAddress(0);
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);
    perf->updateScriptUI(true);
    const auto shownTabs = [&] {
        int32_t shown = 0;
        for (int32_t id : PerfViewModule::kTabIds)
            shown += static_cast<QV::QGL::Form*>(perf)->findControl(id)->isVisible() ? 1 : 0;
        return shown;
    };
    QV::QGL::Control* bar = static_cast<QV::QGL::Form*>(perf)->findControl(PerfViewModule::kTabBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(shownTabs(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_NE(perf->scriptControl(kScriptControlButton, 0), nullptr);

    // Every one of the eight slots with a view: five tabs, the bar.
    for (int32_t slot = 1; slot < 5; ++slot)
        ASSERT_NO_FATAL_FAILURE(applyScript(slot, view));
    program->activeScriptSlots = 0x3F;
    perf->updateScriptUI(false);
    EXPECT_EQ(shownTabs(), 5);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(perf->slotList()[5], 5) << "the sixth view is listed but has no tab";

    // Picking the third tab makes slot 2 the view and rebuilds it.
    perf->onControlEvent(PerfViewModule::kTabIds[2], QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->editor.perfViewScriptIdx, 2);
    EXPECT_TRUE(program->editor.perfViewChanged);
    perf->updateScriptUI(false);
    EXPECT_EQ(perf->currentSlot(), 2);
    EXPECT_FALSE(program->editor.perfViewChanged);

    const int32_t tabTop = static_cast<QV::QGL::Form*>(perf)->findControl(PerfViewModule::kTabIds[0])->rect().top;
    perf->setSize(perf->width(), perf->height() + 30);
    for (int32_t id : PerfViewModule::kTabIds)
        EXPECT_EQ(static_cast<QV::QGL::Form*>(perf)->findControl(id)->rect().top, tabTop + 30) << id;
    EXPECT_EQ(bar->rect().bottom, perf->height());
}

// A script that changes its own controls from a callback, as a note or a
// button press does while the panels show them: the slot panel and the
// performance view show the new knob value and label text on their next
// tick, without the slot being chosen again.
TEST_F(ScriptPanelsTest, ControlsAScriptChangesShowOnTheNextTick)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\n"
                                           "make_perfview\n"
                                           "declare ui_button $b\n"
                                           "declare ui_knob $k(0, 100, 1)\n"
                                           "declare ui_label $l(1, 1)\n"
                                           "$k := 5\n"
                                           "end on\n"
                                           "on ui_control($b)\n"
                                           "$k := 57\n"
                                           "set_text($l, \"note 57\")\n"
                                           "end on\n"));
    ScriptModule* slots = slotPanel();
    ASSERT_NE(slots, nullptr);
    ScriptUIModuleBase* ui = slots->uiPanel();
    ASSERT_NE(ui, nullptr);
    auto* control = addToHost<PerfViewSubFormCtrl>(PerfViewSubFormCtrl::className(), PerfViewModule::className(),
                                                   PerfViewModule::kFormId, 60, {0, 0, 633, 50});
    auto* perf = control ? dynamic_cast<PerfViewModule*>(control->embeddedForm()) : nullptr;
    ASSERT_NE(perf, nullptr);
    perf->setAddress(0);
    perf->updateScriptUI(true);
    const auto knobOf = [](ScriptUIModuleBase& panel) {
        auto* knob = dynamic_cast<ComboKnob*>(panel.scriptControl(kScriptControlKnob, 0));
        return knob ? std::lround(knob->scaledValue()) : -1L;
    };
    const auto labelOf = [](ScriptUIModuleBase& panel) {
        auto* label = dynamic_cast<QV::QGL::TextEditControl*>(panel.scriptControl(kScriptControlLabel, 0));
        return label ? label->text() : std::string("<none>");
    };
    ASSERT_EQ(knobOf(*ui), 5);
    ASSERT_EQ(knobOf(*perf), 5);

    auto* button = dynamic_cast<QV::QGL::SwitchControl*>(ui->scriptControl(kScriptControlButton, 0));
    ASSERT_NE(button, nullptr);
    button->setValue(1);
    ASSERT_TRUE(ui->onControlEvent(button->id(), QV::QGL::kValueChangedEvent, 0));
    ASSERT_EQ(records(0).value(kScriptControlKnob, 0), 57) << "the callback ran";

    // Each panel on its own tick: the first reader takes the flag, so the
    // second is told again.
    slots->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(knobOf(*ui), 57) << "the slot panel";
    EXPECT_EQ(labelOf(*ui), "note 57");
    engine->setScriptControlValue(0, 0, kScriptControlKnob, 0, 64, 0, true);
    perf->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(knobOf(*perf), 64) << "the performance view";
    EXPECT_EQ(labelOf(*perf), "note 57");
}

} // namespace

namespace {

// A finished knob drag is one undo step, and undoing it gives the
// instrument back with the knob's value from before.
TEST_F(ScriptPanelsTest, AKnobDragIsOneUndoStep)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    ASSERT_NO_FATAL_FAILURE(applyScript(0, kPanelScript));
    engine->startUndoHistory(0);
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(knob, nullptr);
    QV::UIA::MouseButtonEventData mouse;
    for (const auto& [value, action] : {std::pair{20.0f, QV::UIA::kMousePress}, std::pair{25.0f, 0},
                                        std::pair{30.0f, QV::UIA::kMouseRelease}}) {
        knob->setScaledValue(value);
        mouse.action = action;
        ControlNotice notice;
        notice.sender = knob;
        notice.code = QV::UIA::kMouseButtonEvent;
        notice.data = reinterpret_cast<intptr_t>(&mouse);
        notice.final = action == QV::UIA::kMouseRelease;
        ui->onControlEvent(knob->id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    EXPECT_EQ(records(0).value(kScriptControlKnob, 0), 30);
    EXPECT_EQ(intVariable(0, "$calls"), 3);
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    program = engine->rack().program(0);
    ASSERT_NE(program, nullptr);
    EXPECT_STREQ(program->scriptSlots[0].sourceText.text(), kPanelScript);
    engine->refreshInstruments(0, false, true);
    ASSERT_NE(program->scriptProcessors[0], nullptr);
    EXPECT_EQ(records(0).value(kScriptControlKnob, 0), 40);
    EXPECT_FALSE(engine->stepUndoHistory(0, -1)) << "the drag made one step";
}

} // namespace

namespace {

// A picture in the instrument's resources resolves once and stays cached;
// saving the instrument file again (a new write time) makes the next
// update resolve every name again.
TEST_F(ScriptPanelsTest, ReSavingTheInstrumentRenewsItsPictures)
{
    const std::filesystem::path file = temp.path() / "Pictured.zqi";
    std::ofstream(file) << "instrument";
    std::filesystem::create_directories(temp.path() / "Resources" / "pictures");
    std::filesystem::copy_file(zt::sourceDir() / "ui/resources/pictures/browser_tick.png",
                               temp.path() / "Resources" / "pictures" / "tick.png");
    program->path = posixPath(file.string());
    // The program's start makes the picture cache.
    const bool ownCache = pictureCache() == nullptr;
    if (ownCache)
        createPictureCache();
    struct CacheBack {
        bool own;
        ~CacheBack()
        {
            if (own)
                deletePictureCache();
        }
    } cacheBack{ownCache};
    ASSERT_NO_FATAL_FAILURE(
        applyScript(0, "on init\ndeclare ui_button $b\n"
                       "set_control_par_str(get_ui_id($b), $CONTROL_PAR_PICTURE, \"tick\")\n"
                       "declare ui_xy ?pad[4]\n"
                       "set_control_par_str_arr(get_ui_id(?pad), $CONTROL_PAR_CURSOR_PICTURE, \"tick\", 3)\n"
                       "set_control_par_str_arr(get_ui_id(?pad), $CONTROL_PAR_CURSOR_PICTURE, \"nosuch\", 0)\n"
                       "end on\n"));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    auto* button = dynamic_cast<QV::QGL::SwitchControl*>(ui->scriptControl(kScriptControlButton, 0));
    ASSERT_NE(button, nullptr);
    const int32_t id = button->pictureId();
    EXPECT_GE(id, 0);
    EXPECT_NE(id, ScriptUIModuleBase::kButtonFallback);
    // A cursor's picture is named on its y coordinate; an unknown name
    // keeps the cursor's own.
    auto* pad = dynamic_cast<XY_Pad*>(ui->scriptControl(kScriptControlXY, 0));
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(pad->padForm(), nullptr);
    ASSERT_NE(pad->padForm()->cursorOfValue(2), nullptr);
    EXPECT_EQ(pad->padForm()->cursorOfValue(2)->pictureId(), id) << "the second cursor";
    EXPECT_EQ(pad->padForm()->cursorOfValue(0)->pictureId(), XYCursor::kPicture);
    EXPECT_EQ(ui->cachedPictureCount(), 2u) << "the unknown name is cached too";
    ui->updateScriptUI(false);
    EXPECT_EQ(ui->cachedPictureCount(), 2u);
    ui->checkInstrumentFile();
    EXPECT_EQ(ui->cachedPictureCount(), 2u) << "the same file, the same time";
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    ui->checkInstrumentFile();
    EXPECT_EQ(ui->cachedPictureCount(), 0u) << "a re-saved file empties the cache";
    ui->updateScriptUI(false);
    EXPECT_EQ(button->pictureId(), id);
}

} // namespace

namespace {

std::string selectorScript(const char* base, int32_t type)
{
    return std::string("on init\ndeclare ui_file_selector $f\n") +
           "set_control_par_str(get_ui_id($f), $CONTROL_PAR_BASEPATH, \"" + base + "\")\n" +
           "set_control_par(get_ui_id($f), $CONTROL_PAR_FILE_TYPE, " + std::to_string(type) + ")\nend on\n";
}

// File selectors: one per slot over its base folder inside the
// instrument's resources; an empty base folder stops the slots after it,
// a folder outside the resources is refused, extensions pass in any case,
// and a pick hands the script the path and the names.
TEST_F(ScriptPanelsTest, FileSelectorsListTheirFolderAndHandThePickToTheScript)
{
    const std::filesystem::path file = temp.path() / "Selecting.zqi";
    std::ofstream(file) << "instrument";
    const std::filesystem::path samples = temp.path() / "Resources" / "samples";
    std::filesystem::create_directories(samples / "more");
    for (const char* name : {"a.wav", "B.WaV", "notes.txt", "gr\xC3\xBC\xC3\x9F.wav"})
        std::ofstream(samples / name) << "RIFF";
    program->path = posixPath(file.string());
    for (const auto& [slot, base] : {std::pair{0, "samples"}, {1, ""}, {2, "samples"}})
        ASSERT_NO_FATAL_FAILURE(applyScript(slot, selectorScript(base, 4).c_str()));
    for (int32_t slot : {0, 1, 2})
        ASSERT_EQ(engine->scriptControlCount(0, slot, kScriptControlFileSelector), 1) << slot;
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    QLFoldersSubFormControl* selector = ui->fileSelector(0);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->id(), 995);
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(ui->fileSelector(1), nullptr) << "an empty base folder";
    EXPECT_EQ(ui->fileSelector(2), nullptr) << "not looked at after an empty base folder";
    ScriptFileBrowser* browser = ui->fileBrowser(0);
    ASSERT_NE(browser, nullptr);
    std::vector<std::string> names;
    for (const auto& item : browser->tree().root()->list())
        names.push_back(item->name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.WaV", "a.wav", "gr\xC3\xBC\xC3\x9F.wav", "more"}));

    // A rebuild keeps the selector of an unchanged slot.
    ui->updateScriptUI(true);
    EXPECT_EQ(ui->fileSelector(0), selector);
    EXPECT_EQ(ui->fileBrowser(0), browser);

    // A pick: the path reaches the script (its names with 7-bit text only).
    for (const char* picked : {"a.wav", "gr\xC3\xBC\xC3\x9F.wav"}) {
        QV::GP::FileNameColl files;
        files.emplace_back((samples / picked).string());
        ASSERT_NE(selector->foldersForm(), nullptr);
        selector->foldersForm()->loadHandler(files, 0);
        EXPECT_STREQ(ScriptProcessor::controlProperty(*engine, 0, 0, kScriptControlFileSelector, 0, 49, 0).asText(),
                     (samples / picked).string().c_str())
            << picked;
    }

    // Base folders outside the resources are refused.
    for (const char* outside : {"../elsewhere", "/tmp", "samples/../../x"})
        EXPECT_EQ(ui->resolveBaseFolder(outside), "") << outside;
    EXPECT_NE(ui->resolveBaseFolder("samples"), "");
    // The script's file is opened only inside the selector's folder.
    for (const auto& [path, inside] : {std::pair{"/r/samples/more/a.wav", "more/a.wav"}, {"/r/samples/../x.wav", ""},
                                       {"/r/other/a.wav", ""}, {"/r/samples", ""}, {"more/a.wav", ""}})
        EXPECT_EQ(pathInsideFolder("/r/samples", path), inside) << path;
}

// A script steps its selector's folder list from a button's callback: the
// next file is loaded and handed to the script like a pick.
TEST_F(ScriptPanelsTest, AScriptStepsItsFileSelector)
{
    const std::filesystem::path file = temp.path() / "Stepping.zqi";
    std::ofstream(file) << "instrument";
    const std::filesystem::path samples = temp.path() / "Resources" / "samples";
    std::filesystem::create_directories(samples);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        std::ofstream(samples / name) << "RIFF";
    program->path = posixPath(file.string());
    ASSERT_NO_FATAL_FAILURE(applyScript(
        0, (std::string("on init\ndeclare ui_file_selector $f\n") +
            "set_control_par_str(get_ui_id($f), $CONTROL_PAR_BASEPATH, \"samples\")\n"
            "set_control_par(get_ui_id($f), $CONTROL_PAR_FILE_TYPE, 4)\n"
            "set_control_par_str(get_ui_id($f), $CONTROL_PAR_FILEPATH, \"" + (samples / "a.wav").string() + "\")\n"
            "declare ui_button $next\nend on\n"
            "on ui_control($next)\nfs_navigate(get_ui_id($f), 1)\nend on\n")
               .c_str()));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->fileSelector(0), nullptr);
    auto* next = dynamic_cast<QV::QGL::SwitchControl*>(ui->scriptControl(kScriptControlButton, 0));
    ASSERT_NE(next, nullptr);
    next->setValue(1);
    ui->onControlEvent(next->id(), QV::QGL::kValueChangedEvent, 0);
    ui->updateScriptUI(false);
    EXPECT_STREQ(ScriptProcessor::controlProperty(*engine, 0, 0, kScriptControlFileSelector, 0, 49, 0).asText(),
                 (samples / "b.wav").string().c_str());
    EXPECT_EQ(engine->takeScriptFileSelectorNavigation(0, 0, 0), 0) << "the step was taken";

    // The command is an instrument script's, in a control callback.
    engine->setScriptSource(0, 1, "on init\ndeclare ui_file_selector $f\nfs_navigate(get_ui_id($f), 1)\nend on\n",
                            true);
    ASSERT_NE(program->scriptProcessors[1], nullptr);
    EXPECT_STREQ(program->scriptProcessors[1]->errorText.text(), 
                 "ERROR (line 3): fs_navigate() is only allowed in an UI control callback!");
}

} // namespace

namespace {

// Level meters show the instrument's output or bus channel they are
// attached to on every tick (any other source 0); a wave-form view takes
// its zone and segment values from the script and hands edited values back.
TEST_F(ScriptPanelsTest, LevelMetersAndWaveFormsFollowTheScript)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\n"
                                           "declare ui_level_meter $out\n"
                                           "attach_level_meter(get_ui_id($out), -1, -1, 1, -1)\n"
                                           "declare ui_level_meter $bus\n"
                                           "attach_level_meter(get_ui_id($bus), -1, -1, 0, 2)\n"
                                           "declare ui_level_meter $group\n"
                                           "attach_level_meter(get_ui_id($group), 0, 0, 0, -1)\n"
                                           "set_control_par(get_ui_id($bus), $CONTROL_PAR_BG_COLOR, 0112233h)\n"
                                           "declare ui_waveform $w(6, 2)\n"
                                           "set_ui_wf_property($w, $UI_WF_PROP_TABLE_VAL, 3, 500000)\n"
                                           "set_ui_wf_property($w, $UI_WF_PROP_PLAY_CURSOR, 0, 1200)\n"
                                           "end on\n"));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    LevelMeter2* meters[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        meters[i] = dynamic_cast<LevelMeter2*>(ui->scriptControl(kScriptControlLevelMeter, i));
        ASSERT_NE(meters[i], nullptr) << i;
        meters[i]->setTarget(0.5f);
    }
    EXPECT_EQ(meters[1]->backgroundColour(), 0xFF112233u) << "made opaque";
    program->outputMeterValues[1] = 0.25f;
    program->busMeterValues[2][0] = 1.0f;
    panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_FLOAT_EQ(meters[0]->target(), 0.25f) << "the instrument's output channel 1";
    EXPECT_FLOAT_EQ(meters[1]->target(), 1.0f) << "bus 2, channel 0";
    EXPECT_GT(meters[1]->clipCounter(), 0) << "a full level lights the clip";
    EXPECT_FLOAT_EQ(meters[2]->target(), 0.0f) << "a group's meter is not read";

    auto* wave = dynamic_cast<SmoothWFDisplay*>(ui->scriptControl(kScriptControlWaveform, 0));
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->address, 0);
    EXPECT_EQ(wave->engine, engine.get());
    EXPECT_FLOAT_EQ(wave->values[3], 0.5f);
    EXPECT_EQ(wave->playPosition, 1200);
    ASSERT_NE(ui->backdrop(kScriptControlWaveform, 0), nullptr);
    EXPECT_EQ(wave->rect().left, ui->backdrop(kScriptControlWaveform, 0)->rect().left + 3) << "inside its backdrop";
    wave->values[5] = 0.75f;
    SliceValueNotice notice;
    notice.segment = 5;
    ui->onControlEvent(wave->id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    EXPECT_EQ(ScriptProcessor::controlProperty(*engine, 0, 0, kScriptControlWaveform, 0, 31, 5).asInt(), 750000);
    EXPECT_EQ(ScriptProcessor::controlProperty(*engine, 0, 0, kScriptControlWaveform, 0, 31, 3).asInt(), 500000);
}

} // namespace

namespace {

// The script's MIDI data dragged out of a label goes to a fresh file in a
// folder of its own under the temporary folder, listed for deletion; the
// control under the pointer is reported to the engine.
TEST_F(ScriptPanelsTest, TheMidiDragFileIsFreshAndTheHoveredControlIsReported)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\ndeclare ui_label $drag(1, 1)\n"
                                           "set_control_par(get_ui_id($drag), $CONTROL_PAR_DND_BEHAVIOUR, 1)\n"
                                           "declare ui_knob $k(0, 10, 1)\nmove_control($k, 3, 1)\nend on\n"));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(engine->scriptMidiBuffer(0), nullptr);
    const std::string first = ui->writeMidiDragFile();
    const std::string second = ui->writeMidiDragFile();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second) << "every drag writes a new file";
    for (const std::string& written : {first, second}) {
        const std::filesystem::path path(written);
        EXPECT_TRUE(std::filesystem::exists(path)) << written;
        EXPECT_EQ(path.filename(), "Untitled.mid");
        EXPECT_EQ(zt::readTextFile(path).substr(0, 4), "MThd") << "a standard MIDI file";
        BPath list = BDeferredDeletionList::standard().file();
        std::string text;
        ASSERT_TRUE(list.toString(text, BPath::kNativeStyle));
        EXPECT_NE(zt::readTextFile(text).find(path.parent_path().filename().string() + "\\"), std::string::npos)
            << "its folder is listed";
    }

    // The knob at grid cell (2, 0) is under the pointer; its help record is
    // the second one.
    engine->setScriptControlHelp(0, 0, kScriptControlLabel, 0, "Drag me");
    engine->setScriptControlHelp(0, 0, kScriptControlKnob, 0, "Turn me");
    QV::QGL::Control* knob = ui->scriptControl(kScriptControlKnob, 0);
    ASSERT_NE(knob, nullptr);
    QV::UIA::MouseEventData move{knob->rect().left + 2, knob->rect().top + 2, 0};
    ui->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    EXPECT_EQ(engine->hoveredScriptHelp, 1);

    // A wave form's help, as a script gives it, is filed with the labels':
    // the pointer over it finds it there.
    ASSERT_NO_FATAL_FAILURE(applyScript(1, "on init\ndeclare ui_waveform $w(3, 2)\n"
                                           "set_control_par_str(get_ui_id($w), $CONTROL_PAR_HELP, \"Wave\")\nend on\n"));
    panel->selectSlot(1);
    ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    QV::QGL::Control* wave = ui->scriptControl(kScriptControlWaveform, 0);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(wave->isVisible());
    engine->hoveredScriptHelp = -1;
    QV::UIA::MouseEventData over{wave->rect().left + 4, wave->rect().top + 4, 0};
    ui->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&over));
    ASSERT_GE(engine->hoveredScriptHelp, 0);
    EXPECT_STREQ(engine->scriptControlHelp[size_t(engine->hoveredScriptHelp)].text.text(), "Wave");
}

// The user's path of a MIDI drag: a press on a label the script made a
// MIDI drag source arms it, the next move inside it drags the instrument's
// MIDI file to whatever takes files. A move without the press, or a press
// elsewhere, drags nothing; one press drags once.
TEST_F(ScriptPanelsTest, APressedMidiLabelDragsItsFileOutOnTheNextMoveInsideIt)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\ndeclare ui_label $drag(1, 1)\n"
                                           "set_control_par(get_ui_id($drag), $CONTROL_PAR_DND_BEHAVIOUR, 1)\n"
                                           "declare ui_label $plain(1, 1)\nmove_control($plain, 3, 1)\nend on\n"));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    ASSERT_NE(ui, nullptr);
    QV::QGL::Control* drag = ui->scriptControl(kScriptControlLabel, 0);
    QV::QGL::Control* plain = ui->scriptControl(kScriptControlLabel, 1);
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(plain, nullptr);

    // Where the drag goes: a window of its own taking file drops.
    QV::QGL::Form dropForm;
    dropForm.setSize(300, 100);
    auto* target = static_cast<qgl_test::FileDropTarget*>(
        dropForm.addControl(std::make_unique<qgl_test::FileDropTarget>()));
    target->setRect({0, 0, 300, 100});
    QV::QGL::FormManager dropManager;
    dropManager.setResourceManager(manager->resourceManager());
    dropManager.addForm(dropForm, -1, true);
    QV::QGL::Window<QV::UIA::PopupWindow> frame(nullptr, &dropManager);
    ASSERT_TRUE(qgl_test::openDropFrame(frame, backend, 300, 100));
    backend.headlessDragDrop().script({{platform::headless::DragInput::Kind::Move, {40, 40}, platform::window::MK_LBUTTON},
                                       {platform::headless::DragInput::Kind::Release, {}, 0}});
    const auto press = [&](const QV::QGL::Control& c) {
        QV::UIA::MouseButtonEventData down;
        down.x = c.rect().left + 3;
        down.y = c.rect().top + 3;
        down.button = 1;
        down.action = QV::UIA::kMousePress;
        return ui->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&down));
    };
    const auto moveInside = [&](const QV::QGL::Control& c) {
        QV::UIA::MouseEventData at{c.rect().left + 5, c.rect().top + 4, 0};
        ui->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&at));
    };

    moveInside(*drag);
    press(*plain);
    moveInside(*plain);
    moveInside(*drag);
    EXPECT_EQ(backend.headlessDragDrop().inputsLeft(), 2u) << "no drag without a press on the source";
    EXPECT_TRUE(press(*drag)) << "the press arms the label";
    EXPECT_EQ(backend.headlessDragDrop().inputsLeft(), 2u) << "the press alone does not drag";
    moveInside(*drag);
    EXPECT_EQ(backend.headlessDragDrop().inputsLeft(), 0u);
    ASSERT_EQ(target->dropped.size(), 1u);
    const std::filesystem::path dropped = target->dropped[0];
    EXPECT_EQ(dropped.extension(), ".mid");
    ASSERT_TRUE(std::filesystem::exists(dropped));
    EXPECT_EQ(zt::readTextFile(dropped).substr(0, 4), "MThd");
    // Disarmed: a second move drags nothing more.
    backend.headlessDragDrop().script({{platform::headless::DragInput::Kind::Release, {}, 0}});
    moveInside(*drag);
    EXPECT_EQ(backend.headlessDragDrop().inputsLeft(), 1u);
    EXPECT_EQ(target->dropped.size(), 1u);
    backend.headlessDragDrop().script({});
    dropManager.removeForm(dropForm, false);
}

} // namespace

namespace {

// The Preset menu fills when it opens with the script presets of the
// user's "Scripts" folder; a pick loads the preset into the shown slot.
TEST_F(ScriptPanelsTest, ThePresetMenuLoadsAUserScriptPresetIntoTheShownSlot)
{
    installModulePresetFiles();
    struct LoaderBack {
        ~LoaderBack()
        {
            setModulePresetLoader({});
            setModulePresetSaver({});
        }
    } loaderBack;
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\ndeclare ui_button $saved\nend on\n"));
    BPath folder = userPresetsFolder();
    ASSERT_FALSE(folder.isEmpty());
    folder.append(BPath("Scripts", true));
    const std::filesystem::path scripts = folder.toText(false, BPath::kNativeStyle);
    // The preset is saved where the user's presets are, which a later test's
    // database scan searches: it goes with the test, and the folder too when
    // the test made it.
    const UserFolderFile presetGone(scripts, "Saved.zqp");
    const BPath preset = posixPath((scripts / "Saved.zqp").string());
    ASSERT_EQ(savePresetFile(*engine, preset, 0, -1, 0, -1, 7, BPath(), 0, false, false, nullptr), 0);
    ASSERT_TRUE(std::filesystem::exists(scripts / "Saved.zqp"));

    program->editor.scriptIdxEdited = 1;
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    auto* ui = dynamic_cast<ScriptUIModule*>(panel->uiPanel());
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->currentSlot(), 1);
    auto* menu =
        dynamic_cast<ButtonMenuControlWrapper*>(static_cast<QV::QGL::Form*>(ui)->findControl(ScriptUIModule::kPresetMenu));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(ui->onControlEvent(ScriptUIModule::kPresetMenu, 100101, 0));
    QV::QGL::PopupMenu* users = menu->model().subMenu(1);
    ASSERT_NE(users, nullptr);
    int32_t found = -1;
    for (int32_t i = 0; i < users->itemCount(); ++i)
        if (users->item(i)->text == "Saved  ")
            found = i;
    ASSERT_GE(found, 0) << "listed under User";
    ASSERT_TRUE(users->selectItem(found));
    ui->onControlEvent(ScriptUIModule::kPresetMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_STREQ(program->scriptSlots[1].sourceText.text(), "on init\ndeclare ui_button $saved\nend on\n");
    ASSERT_NE(program->scriptProcessors[1], nullptr);
    EXPECT_EQ(engine->scriptControlCount(0, 1, kScriptControlButton), 1) << "the preset's script runs in slot 1";
}

// A drag moves a script's slider in the performance view at the speed of
// its mouse behaviour (thousandths; 1500 unless the script sets one, the
// sign choosing a vertical drag): the handle follows the pointer at half
// that many thousandths of its way, a tenth of that with Shift, whatever
// the slider's range, so that a short drag sets a value instead of
// throwing the slider to an end.
TEST_F(ScriptPanelsTest, ADraggedSliderFollowsThePointerAtItsMouseBehaviour)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\nmake_perfview\n"
                                           "declare ui_slider $plain(0, 100)\n"
                                           "declare ui_slider $wide(0, 1000000)\n"
                                           "set_control_par(get_ui_id($wide), $CONTROL_PAR_MOUSE_BEHAVIOUR, -1000)\n"
                                           "declare ui_slider $fast(0, 127)\n"
                                           "set_control_par(get_ui_id($fast), $CONTROL_PAR_MOUSE_BEHAVIOUR, 5000)\n"
                                           "end on\n"));
    auto* control = addToHost<PerfViewSubFormCtrl>(PerfViewSubFormCtrl::className(), PerfViewModule::className(),
                                                   PerfViewModule::kFormId, 60, {0, 0, 633, 200});
    ASSERT_NE(control, nullptr);
    auto* perf = dynamic_cast<PerfViewModule*>(control->embeddedForm());
    ASSERT_NE(perf, nullptr);
    perf->setAddress(0);
    perf->updateScriptUI(true);

    struct Case {
        int32_t index;
        double behaviour;
        double range;
        int32_t pixels;
        int32_t modifiers;
    };
    const Case cases[] = {
        {0, 1500, 100, 10, 0},
        {0, 1500, 100, 40, QV::UIA::KeyCode::ModShift},
        {1, 1000, 1000000, 6, 0},
        {2, 5000, 127, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        auto* slider = dynamic_cast<ScriptSlider*>(perf->scriptControl(kScriptControlSlider, c.index));
        ASSERT_NE(slider, nullptr);
        QV::QGL::SelectorControl* inner = slider->subForm()->slider();
        ASSERT_NE(inner, nullptr);
        slider->setScaledValue(0.0f);
        const bool vertical = inner->dragsVertically();
        EXPECT_EQ(vertical, c.behaviour == 1000) << "a negative behaviour drags up and down";
        const int32_t travel = vertical ? inner->height() : inner->width();
        ASSERT_GT(travel, 10);

        const int32_t x = inner->width() / 2, y = inner->height() / 2;
        QV::UIA::MouseButtonEventData down{x, y, c.modifiers, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
        ASSERT_TRUE(inner->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&down)));
        QV::UIA::MouseEventData move{vertical ? x : x + c.pixels, vertical ? y - c.pixels : y, c.modifiers};
        inner->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
        QV::UIA::MouseButtonEventData up{move.x, move.y, c.modifiers, QV::UIA::MouseButton::Left,
                                         QV::UIA::kMouseRelease};
        inner->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&up));

        const double fine = c.modifiers ? 0.1 : 1.0;
        const double expected = c.behaviour * 0.0005 * fine * c.pixels / travel * c.range;
        ASSERT_LT(expected, c.range / 2) << "the case must stay clear of the slider's end";
        EXPECT_NEAR(records(0).value(kScriptControlSlider, c.index), expected, c.range * 0.005 + 1);
    }
}

// A double click puts a script's slider or knob back on the default the
// script gave it, counted from the control's minimum.
TEST_F(ScriptPanelsTest, ADoubleClickedSliderOrKnobGoesBackToItsDefault)
{
    ASSERT_NO_FATAL_FAILURE(applyScript(0, "on init\n"
                                           "declare ui_slider $s(100, 300)\n"
                                           "set_control_par(get_ui_id($s), $CONTROL_PAR_DEFAULT_VALUE, 150)\n"
                                           "$s := 280\n"
                                           "declare ui_knob $k(-100, 100, 1)\n"
                                           "set_control_par(get_ui_id($k), $CONTROL_PAR_DEFAULT_VALUE, 20)\n"
                                           "$k := 90\n"
                                           "end on\n"));
    ScriptModule* panel = slotPanel();
    ASSERT_NE(panel, nullptr);
    ScriptUIModuleBase* ui = panel->uiPanel();
    auto* slider = dynamic_cast<ScriptSlider*>(ui->scriptControl(kScriptControlSlider, 0));
    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(knob, nullptr);
    const struct {
        int32_t kind;
        QV::QGL::SelectorControl* inner;
        int32_t before, defaultValue;
    } cases[] = {{kScriptControlSlider, slider->subForm()->slider(), 280, 150},
                 {kScriptControlKnob, knob->subForm() ? knob->subForm()->knob() : nullptr, 90, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(c.inner, nullptr);
        EXPECT_EQ(records(0).value(c.kind, 0), c.before);
        QV::UIA::MouseButtonEventData twice{c.inner->rect().left + c.inner->width() / 2,
                                            c.inner->rect().top + c.inner->height() / 2, 0,
                                            QV::UIA::MouseButton::Left, QV::UIA::kMouseDoubleClick};
        ASSERT_TRUE(c.inner->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&twice)));
        EXPECT_EQ(records(0).value(c.kind, 0), c.defaultValue);
    }
}

} // namespace
