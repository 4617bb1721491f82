// The script panels in the real main window on a private Xvfb server: the
// program's panels and classes, a real engine with an instrument in slot 0
// whose script declares a knob at grid cell (1, 2) and a button. Editing
// the instrument with its script editor open shows the slot panel of the
// edit view's form (45), made by class name, with the script's user
// interface (158); the knob's form is read back with xwd at its corner.
// The window is kept as build/artefacts/script_panel.png.
#include "x11_program_window_support.h"

#include "app/panels/inst_edit.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"
#include "app/panels/script_panels.h"

#include "platform/presenter/message_box_presenter.h"

#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/patchio/preset_files.h"
#include "engine/paths/program_folders.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"

#include "testsupport/instrument_builder/offline_instrument.h"
#include "testsupport/path_test_support.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/control_pictures.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/controls/script_controls.h"
#include "ui/controls/smooth_wf_display.h"
#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/ql_folders_form.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/clipboard_format.h"

#include <cctype>

namespace {

constexpr uint32_t kKnobFormColour = 0xFF2A2D31u; // form 115's background
constexpr uint32_t kScriptUiColour = 0xFF3C4046u; // form 158's background
constexpr uint32_t kValueFieldColour = 0xFF1C1E21u; // the knob's value field
constexpr uint32_t kButtonColour = 0xFF3A3A3Au;     // form 158's own buttons
constexpr uint32_t kTextColour = 0xFFD8D4C8u;       // and their captions
constexpr uint32_t kMultiEditorColour = 0xFF2E3236u; // form 240's background

// The slot's source editor that shows, or null.
MultiLineTextEdit* shownEditor(const ScriptEditModule& panel)
{
    for (int32_t i = 0; i < ScriptEditModule::kShownSlots; ++i)
        if (MultiLineTextEdit* e = panel.editor(i); e && e->isVisible())
            return e;
    return nullptr;
}

class X11ScriptPanelsTest : public panelstest::X11ProgramWindowTest {
protected:
    // A tone instrument in slot 0 with `source` in its first script slot.
    void buildScripted(BEngine& engine, const char* name, BProgram*& program, const char* source)
    {
        std::string error;
        program = zt::buildInstrument(engine, toneRecipe(name), 0, error);
        ASSERT_NE(program, nullptr) << error;
        engine.setScriptSource(0, 0, source, true);
    }
    // The window shown with the rack, and the performance view of the first
    // row's instrument.
    void openPerformanceView(RackWindow& window, PerfViewModule*& perf)
    {
        Multi* multi = nullptr;
        ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
        InstList* list = multi->list(0);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->header(0), nullptr);
        auto* frame = dynamic_cast<InstHeaderForm*>(list->header(0)->embeddedForm());
        ASSERT_NE(frame, nullptr);
        auto* host = dynamic_cast<PerfViewSubFormCtrl*>(frame->findControl(InstHeaderForm::kPerformanceControl));
        perf = host ? dynamic_cast<PerfViewModule*>(host->embeddedForm()) : nullptr;
        ASSERT_NE(perf, nullptr);
        window.frame.impl()->show(true);
        settle(window.manager, window.frame);
    }
    // The window shown with the rack and its multi script panel: the slot
    // panel the multi made.
    void openMultiScripts(RackWindow& window, Multi*& multi, ScriptModule*& slots)
    {
        ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
        multi->setMultiScriptVisible(true);
        settle(window.manager, window.frame);
        auto* host =
            dynamic_cast<ScriptSubFormCtrl*>(static_cast<QV::QGL::Form*>(multi)->findControl(Multi::kScriptEditorId));
        ASSERT_NE(host, nullptr);
        slots = dynamic_cast<ScriptModule*>(host->embeddedForm());
        ASSERT_NE(slots, nullptr);
    }
    // The edit view of instrument 0 with its script editor open: the slot
    // panel the view made and the slot's user interface.
    void openScriptPanel(RackWindow& window, ScriptModule*& slots, ScriptUIModuleBase*& ui)
    {
        Multi* multi = nullptr;
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        auto* host =
            dynamic_cast<ScriptSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kScriptEditor));
        ASSERT_NE(host, nullptr) << "the edit view's script panel is made by class name";
        ASSERT_TRUE(host->isVisible());
        slots = dynamic_cast<ScriptModule*>(host->embeddedForm());
        ASSERT_NE(slots, nullptr);
        ui = slots->uiPanel();
        ASSERT_NE(ui, nullptr);
    }
    // The script panel opened as openScriptPanel opens it, shown, with its
    // first slot's edit panel and the source editor that panel shows (null
    // when it shows none).
    void openSourceEditor(RackWindow& window, ScriptEditModule*& panel, MultiLineTextEdit*& source)
    {
        ScriptModule* slots = nullptr;
        ScriptUIModuleBase* ui = nullptr;
        ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
        panel = slots->editPanel();
        ASSERT_NE(panel, nullptr);
        panel->refresh();
        window.frame.impl()->show(true);
        settle(window.manager, window.frame);
        source = shownEditor(*panel);
    }
    // A tone instrument whose edit view opens on the script panel with the
    // first slot's source editor open.
    void buildWithSourceEditorOpen(BEngine& engine, const char* name, BProgram*& program)
    {
        std::string error;
        program = zt::buildInstrument(engine, toneRecipe(name), 0, error);
        ASSERT_NE(program, nullptr) << error;
        program->storedEditor.editorsOpen[3] = true;
        program->scriptSlots[0].sourceEditorOpen = true;
    }
    // Clicks into the shown source editor, which then takes the keys; `r`
    // is its place in the window.
    void clickIntoSourceEditor(RackWindow& window, const ScriptEditModule& panel, const MultiLineTextEdit& source,
                               QV::GP::Rect& r)
    {
        r = panel.toWindow(source.rect());
        ASSERT_LT(r.top + 20, 640) << "the editor shows in the window";
        qgl_test::click(window.manager, r.left + 40, r.top + 20);
    }
    // The typed text drawn at the editor's top left, and the screenshot.
    void expectTypingDrawn(RackWindow& window, const QV::GP::Rect& r, const char* screenshot)
    {
        settle(window.manager, window.frame);
        const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        EXPECT_GT(pixelsOf(id, 0xE6E6E6u, r.left, r.top, 80, 20), 10) << "the typed text is drawn";
        keepScreenshot(id, screenshot);
    }
    // Shows the window until the knob's form is drawn inside its corner.
    void waitUntilKnobShown(RackWindow& window, const ScriptUIModuleBase& ui, const QV::QGL::Control& knob)
    {
        waitUntilShown(
            window.manager, window.frame,
            [&] {
                const QV::GP::Rect r = ui.toWindow(knob.rect());
                return QV::UIA::Point{r.left + 80, r.top + 35};
            },
            kKnobFormColour);
    }
};

TEST_F(X11ScriptPanelsTest, TheEditViewShowsTheScriptsKnobWhereTheGridPutsIt)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Scripted");
    std::string error;
    BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    engine.setScriptSource(0, 0,
                           "on init\ndeclare ui_knob $k(0, 100, 1)\nmove_control($k, 2, 3)\n"
                           "declare ui_button $b\nmove_control($b, 4, 1)\n$k := 60\nend on\n",
                           true);
    ASSERT_NE(program->scriptProcessors[0], nullptr);
    ASSERT_STREQ(program->scriptProcessors[0]->errorText.text() ? program->scriptProcessors[0]->errorText.text() : "",
                 "");
    program->storedEditor.editorsOpen[3] = true;

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = window.frame;
    EXPECT_EQ(slots->instrumentAddress(), 0);
    EXPECT_EQ(ui->formResourceId(), ScriptUIModule::kFormId);
    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(knob, nullptr);
    ASSERT_TRUE(knob->isVisible());
    EXPECT_EQ(std::lround(knob->scaledValue()), 60);
    EXPECT_EQ(knob->rect().left, ui->gridOriginX() + 92);
    EXPECT_EQ(knob->rect().top, ui->gridOriginY() + 2 * 21);

    ASSERT_NO_FATAL_FAILURE(waitUntilKnobShown(window, *ui, *knob));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const QV::GP::Rect k = ui->toWindow(knob->rect());
    EXPECT_EQ(screenPixel(id, {k.left + 80, k.top + 35}), rgb(kKnobFormColour)) << "the knob's form at grid cell (1, 2)";
    // The knob fits its two half-rows, its value field beside the knob.
    EXPECT_EQ(k.bottom - k.top, 2 * 21 - 3);
    EXPECT_EQ(k.right - k.left, 92 - 5);
    EXPECT_EQ(screenPixel(id, {k.left + 30, k.top + 29}), rgb(kValueFieldColour)) << "the value field";
    EXPECT_EQ(screenPixel(id, {k.left + 30, k.top + 40}), rgb(kScriptUiColour)) << "the next half-row is free";
    // Left of the knob, the script panel's own background.
    EXPECT_EQ(screenPixel(id, {k.left - 4, k.top + 20}), rgb(kScriptUiColour));
    keepScreenshot(id, "script_panel.png");
}

// MIDI learn on a script's knob, as a player sets it up: a right press on
// the knob opens its menu, "Learn MIDI CC# Automation" and controller 20
// through the engine's MIDI input assign the knob's script-control tag, and
// the next value of controller 20 turns the knob on screen to its maximum
// (its number field shows "100"). The script's slider offers the same menu;
// the knob whose script turned its automation off opens none. The script
// controls had no panel behind them: a right press opened nothing at all.
// Kept as build/artefacts/script_knob_learnt.png.
TEST_F(X11ScriptPanelsTest, AScriptsKnobLearnsAControllerAndTurnsWithIt)
{
    zt::OfflineInstrument offline(48000, 480);
    BEngine& engine = offline.instrument();
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Learning", program,
                      "on init\ndeclare ui_knob $drive(0, 100, 1)\nmove_control($drive, 2, 1)\n"
                      "declare ui_knob $fixed(0, 100, 1)\nmove_control($fixed, 4, 1)\n"
                      "set_control_par(get_ui_id($fixed), $CONTROL_PAR_ALLOW_AUTOMATION, 0)\n"
                      "declare ui_slider $level(0, 100)\nmove_control($level, 3, 1)\nend on\n"));
    program->storedEditor.editorsOpen[3] = true;

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    ZantrelFormManager& manager = window.manager;
    auto* drive = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    auto* fixed = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 1));
    auto* level = dynamic_cast<ScriptSlider*>(ui->scriptControl(kScriptControlSlider, 0));
    ASSERT_NE(drive, nullptr);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(level, nullptr);
    ASSERT_NO_FATAL_FAILURE(waitUntilKnobShown(window, *ui, *drive));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));

    // A right press and release at the control's middle; whether its menu
    // opened, with the learn entry in it.
    const auto rightClick = [&](SmartControl& control) {
        const QV::GP::Rect r = ui->toWindow(control.rect());
        qgl_test::click(manager, (r.left + r.right) / 2, r.top + 12, QV::UIA::MouseButton::Right);
        EasyPopupMenuControl& drawn = control.contextMenu().menuControl();
        const bool open = drawn.isOpen();
        drawn.close();
        return open;
    };
    const auto learnEntry = [](SmartControl& control) {
        QV::QGL::PopupMenu& menu = control.contextMenu();
        for (int32_t i = 0; i < menu.itemCount(); ++i)
            if (menu.item(i)->id == SmartControl::kLearnAutomationValue)
                return i;
        return -1;
    };
    ASSERT_TRUE(rightClick(*level)) << "the slider's menu";
    EXPECT_GE(learnEntry(*level), 0);
    EXPECT_FALSE(rightClick(*fixed)) << "automation is off for this knob";
    ASSERT_TRUE(rightClick(*drive)) << "the knob's menu";
    const int32_t learn = learnEntry(*drive);
    ASSERT_GE(learn, 0);
    ASSERT_TRUE(drive->contextMenu().selectItem(learn));
    ASSERT_TRUE(drive->isLearning());

    // The player moves controller 20. The end of learning refreshes the
    // panel, which makes its controls again.
    offline.queueMidi(0, 0xB0, 20, 0);
    offline.process(480);
    const auto learnt20 = [&] {
        return engine.nextAutomationAssignment(nullptr, 20, BAutomationObject::kModeMidiController);
    };
    uia_test::pumpUntil(*session.application, backend, [&] { return learnt20() != nullptr; });
    const BAutomationObject* learnt = learnt20();
    ASSERT_NE(learnt, nullptr);
    EXPECT_EQ(learnt->parTag, ScriptUIModuleBase::kKnobAutomation) << "the first knob of script slot 0";
    EXPECT_EQ(learnt->ownerAddress, 0);
    EXPECT_EQ(engine.nextAutomationAssignment(learnt, 20, BAutomationObject::kModeMidiController), nullptr);

    // It goes up all the way: the knob follows, its number drawn wider.
    settle(manager, window.frame);
    drive = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(drive, nullptr);
    EXPECT_FALSE(drive->isLearning());
    const QV::GP::Rect k = ui->toWindow(drive->rect());
    const auto fieldPlate = [&] {
        return pixelsOf(id, kValueFieldColour & 0xFFFFFFu, k.left, k.top, k.width(), k.height());
    };
    const int32_t atZero = fieldPlate();
    offline.queueMidi(0, 0xB0, 20, 127);
    offline.process(480);
    uia_test::pumpUntil(*session.application, backend, [&] { return std::lround(drive->scaledValue()) == 100; });
    EXPECT_EQ(std::lround(drive->scaledValue()), 100);
    settle(manager, window.frame);
    EXPECT_LT(fieldPlate(), atZero - 10) << "\"100\" is drawn in the knob's number field";
    keepScreenshot(id, "script_knob_learnt.png");
}

// The pointer over the script's knob, as the window sends it: the help
// text the script gave the knob shows in the info bar, and the pointer
// over a control without one leaves it there.
TEST_F(X11ScriptPanelsTest, TheHoveredScriptControlsHelpTextShowsInTheInfoBar)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Helpful", program,
                      "on init\ndeclare ui_knob $k(0, 100, 1)\nmove_control($k, 2, 3)\n"
                      "set_control_par_str(get_ui_id($k), $CONTROL_PAR_HELP, \"Turns the cutoff\")\n"
                      "declare ui_button $b\nmove_control($b, 4, 1)\nend on\n"));
    ASSERT_EQ(engine.scriptControlHelp.size(), 1u) << "the script registered the knob's help";
    program->storedEditor.editorsOpen[3] = true;

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    ZantrelFormManager& manager = window.manager;
    QV::QGL::Control* knob = ui->scriptControl(kScriptControlKnob, 0);
    QV::QGL::Control* button = ui->scriptControl(kScriptControlButton, 0);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(button, nullptr);
    auto* bar = dynamic_cast<InfoBar*>(manager.infoBar());
    ASSERT_NE(bar, nullptr) << "the program's info bar";
    ASSERT_TRUE(bar->isVisible());
    ASSERT_NE(bar->helpField(), nullptr);
    ASSERT_TRUE(manager.hintsOn());
    ASSERT_NO_FATAL_FAILURE(waitUntilKnobShown(window, *ui, *knob));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect field = bar->toWindow(bar->helpField()->rect());
    const uint32_t ink = bar->helpField()->textColour() & 0xFFFFFFu;
    const auto inkInField = [&] {
        return pixelsOf(id, ink, field.left, field.top, field.right - field.left, field.bottom - field.top);
    };
    const auto pointAt = [&](const QV::QGL::Control& c) {
        const QV::GP::Rect r = ui->toWindow(c.rect());
        qgl_test::moveTo(manager, r.left + 6, r.top + 6);
        settle(manager, window.frame);
    };

    pointAt(*button);
    const int32_t before = inkInField();
    EXPECT_NE(bar->helpField()->text(), "Turns the cutoff");
    pointAt(*knob);
    EXPECT_EQ(engine.hoveredScriptHelp, 0);
    EXPECT_EQ(bar->helpText(), "Turns the cutoff");
    EXPECT_EQ(bar->helpField()->text(), "Turns the cutoff");
    EXPECT_GT(inkInField(), before + 20) << "the text is drawn in the info bar";
    keepScreenshot(id, "script_control_help.png");
    // The button has no help of its own: the knob's stays.
    pointAt(*button);
    EXPECT_EQ(bar->helpText(), "Turns the cutoff");
}

// A script's file selector in the edit view: its folder list is styled by
// the panel (the icon column as wide as the item picture plus the indent,
// the names in the panel's text colour over the rest of the width), and
// the files of the script's base folder read on the screen.
TEST_F(X11ScriptPanelsTest, AScriptsFileSelectorListsItsFolderInThePanelsLook)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Selecting"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    const std::filesystem::path file = temp.path() / "Selecting.zqi";
    zt::writeFile(file, std::string("instrument"));
    const std::filesystem::path samples = temp.path() / "Resources" / "samples";
    std::filesystem::create_directories(samples);
    for (const char* name : {"Kick.wav", "Snare.wav", "Hat.wav"})
        zt::writeFile(samples / name, std::string("RIFF"));
    program->path = posixPath(file.string());
    engine.setScriptSource(0, 0,
                           "on init\nset_ui_height(4)\ndeclare ui_file_selector $f\n"
                           "set_control_par_str(get_ui_id($f), $CONTROL_PAR_BASEPATH, \"samples\")\n"
                           "set_control_par(get_ui_id($f), $CONTROL_PAR_FILE_TYPE, 4)\n"
                           "set_control_par(get_ui_id($f), $CONTROL_PAR_WIDTH, 180)\n"
                           "set_control_par(get_ui_id($f), $CONTROL_PAR_HEIGHT, 120)\n"
                           "move_control_px($f, 100, 10)\nend on\n",
                           true);
    ASSERT_EQ(engine.scriptControlCount(0, 0, kScriptControlFileSelector), 1);
    program->storedEditor.editorsOpen[3] = true;

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    ZantrelFormManager& manager = window.manager;
    QLFoldersSubFormControl* selector = ui->fileSelector(0);
    ASSERT_NE(selector, nullptr) << "the selector over the resources' folder";
    ASSERT_TRUE(selector->isVisible());
    QL::QLFoldersForm* folders = selector->foldersForm();
    ASSERT_NE(folders, nullptr);
    QL::QLFolderListControl* list = folders->column(0);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    const QV::UIA::Picture* icons = heldPicture(list->form(), list->iconPictureId());
    const int32_t iconColumn = (icons ? int32_t(icons->getFrameWidth()) : 0) + 2;
    EXPECT_EQ(list->columnWidth(QL::QLFolderListControl::kIconColumn), iconColumn);
    // The names take the rest of the list's width (no bar for three).
    EXPECT_FALSE(list->verticalBarShown());
    EXPECT_EQ(list->columnWidth(QL::QLFolderListControl::kNameColumn),
              list->clientRect().width() - iconColumn - list->columnGap());
    EXPECT_EQ(list->textColour(), kScriptListTextColour);

    const QV::GP::Rect r = list->form()->toWindow(list->rect());
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        manager, window.frame, [&] { return QV::UIA::Point{r.left + 1, r.top + 1}; },
        window.frame.backBuffer().at(r.left + 1, r.top + 1)));
    settle(manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "script_file_selector.png");
    // Three names in the panel's text colour, right of the icon column.
    const int32_t names = pixelsOf(id, kScriptListTextColour & 0xFFFFFFu, r.left + iconColumn, r.top,
                                   r.right - r.left - iconColumn, 3 * list->rowHeight() + list->headerHeight());
    EXPECT_GT(names, 30) << "the file names are drawn";
    EXPECT_EQ(pixelsOf(id, kScriptListTextColour & 0xFFFFFFu, r.left, r.top, iconColumn - 2, r.bottom - r.top), 0)
        << "no text in the icon column";
}

// An instrument whose slots hold no script: the slot panel's user interface
// is one row high (42 + 11), and its own controls (Edit, the lock mark,
// Bypass and Preset) show whole inside it.
TEST_F(X11ScriptPanelsTest, AnEmptySlotShowsItsOwnButtonsWhole)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Plain"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->storedEditor.editorsOpen[3] = true;

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    ZantrelFormManager& manager = window.manager;
    ASSERT_NE(slots->uiHost(), nullptr);
    EXPECT_EQ(slots->uiHost()->height(), ScriptModule::kRowHeight + ScriptModule::kRowExtra);
    const QV::QGL::Form* form = ui;
    const QV::QGL::Control* bypass = form->findControl(ScriptUIModule::kBypassSwitch);
    const QV::QGL::Control* preset = form->findControl(ScriptUIModule::kPresetMenu);
    ASSERT_NE(bypass, nullptr);
    ASSERT_NE(preset, nullptr);
    const QV::QGL::Control* edit = form->findControl(ScriptUIModule::kEditSwitch);
    for (const QV::QGL::Control* own : {edit, bypass, preset}) {
        ASSERT_NE(own, nullptr);
        EXPECT_LE(own->rect().bottom, slots->uiHost()->height()) << own->id();
        EXPECT_LE(own->rect().right, ui->gridOriginX()) << own->id();
    }

    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        manager, window.frame,
        [&] {
            const QV::GP::Rect r = ui->toWindow(preset->rect());
            return QV::UIA::Point{r.left + 1, r.bottom - 2};
        },
        kButtonColour));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "script_empty_slot.png");
    // The lowest row of each button is drawn, below it the panel's colour.
    for (const QV::QGL::Control* own : {bypass, preset}) {
        const QV::GP::Rect r = ui->toWindow(own->rect());
        EXPECT_EQ(screenPixel(id, {r.left + 1, r.bottom - 2}), rgb(kButtonColour)) << own->id();
        EXPECT_GT(pixelsOf(id, kTextColour & 0xFFFFFFu, r.left, r.top, r.right - r.left, r.bottom - r.top), 10)
            << "the caption of " << own->id();
    }
}

// A script's button placed in pixels at the slot's left edge, over the
// slot's own Edit, Bypass and Preset: those stay drawn above it and take
// their clicks, so Edit still opens the source editor instead of pressing
// the script's button (build/artefacts/script_own_buttons_on_top.png).
TEST_F(X11ScriptPanelsTest, AScriptsControlAtTheLeftEdgeLeavesTheSlotsOwnButtonsInReach)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildScripted(engine, "Covered", program,
                                          "on init\ndeclare ui_button $cover\n"
                                          "set_control_par(get_ui_id($cover), $CONTROL_PAR_WIDTH, 200)\n"
                                          "set_control_par(get_ui_id($cover), $CONTROL_PAR_HEIGHT, 50)\n"
                                          "move_control_px($cover, 0, 0)\nend on\n"));
    program->storedEditor.editorsOpen[3] = true;
    ASSERT_FALSE(program->scriptSlots[0].sourceEditorOpen);

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    ZantrelFormManager& manager = window.manager;
    QV::QGL::Control* cover = ui->scriptControl(kScriptControlButton, 0);
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(cover->isVisible());
    const QV::QGL::Form* form = ui;
    const QV::QGL::Control* edit = form->findControl(ScriptUIModule::kEditSwitch);
    const QV::QGL::Control* bypass = form->findControl(ScriptUIModule::kBypassSwitch);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(bypass, nullptr);
    QV::GP::Rect under = cover->rect();
    under.intersect(edit->rect());
    ASSERT_FALSE(under.isEmpty()) << "the script's button lies over Edit";

    const QV::GP::Rect b = ui->toWindow(bypass->rect());
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        manager, window.frame, [&] { return QV::UIA::Point{b.left + 1, b.bottom - 2}; }, kButtonColour));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    EXPECT_EQ(screenPixel(id, {b.left + 1, b.bottom - 2}), rgb(kButtonColour)) << "Bypass is drawn above it";
    keepScreenshot(id, "script_own_buttons_on_top.png");

    const QV::GP::Rect e = ui->toWindow(edit->rect());
    qgl_test::click(manager, (e.left + e.right) / 2, (e.top + e.bottom) / 2);
    settle(manager, window.frame);
    EXPECT_TRUE(program->scriptSlots[0].sourceEditorOpen) << "Edit opened the source editor";
    EXPECT_EQ(ScriptProcessor::controlProperty(engine, 0, 0, kScriptControlButton, 0, 1, 0).asInt(), 0)
        << "the script's button stayed up";
}

// The rack's large header shows the instrument's performance view; a new
// script asking for more rows rebuilds the view on its tick, and the
// header, the rack's row and the window follow: the view's lowest row is
// drawn inside the grown row. The script's skin offset reaches the header.
TEST_F(X11ScriptPanelsTest, TheRacksPerformanceViewFollowsItsScriptsHeight)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Performing", program,
                      "on init\nmake_perfview\nset_ui_height(2)\ndeclare ui_button $b\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->header(0), nullptr);
    auto* frame = dynamic_cast<InstHeaderForm*>(list->header(0)->embeddedForm());
    ASSERT_NE(frame, nullptr);
    auto* host = dynamic_cast<PerfViewSubFormCtrl*>(frame->findControl(InstHeaderForm::kPerformanceControl));
    ASSERT_NE(host, nullptr);
    auto* perf = dynamic_cast<PerfViewModule*>(host->embeddedForm());
    ASSERT_NE(perf, nullptr);
    ASSERT_TRUE(host->isVisible());
    const int32_t headerHeight = host->rect().top;
    // The heights the script language gives two and four rows.
    EXPECT_EQ(host->height(), 92);
    window.frame.impl()->show(true);
    settle(manager, window.frame);

    engine.setScriptSource(0, 0,
                           "on init\nmake_perfview\nset_ui_height(4)\nset_skin_offset(20)\n"
                           "declare ui_button $b\nmove_control($b, 1, 7)\nend on\n",
                           true);
    uia_test::pumpUntil(*session.application, backend, [&] {
        for (int i = 0; i < 5 && manager.editContext().pendingCount() > 0; ++i)
            manager.editContext().deliverPending(true);
        return host->height() == 4 * 42 + 9 && frame->skinOffset() == 20;
    });
    ASSERT_EQ(host->height(), 4 * 42 + 9) << "the header follows the script's rebuild";
    EXPECT_EQ(perf->height(), host->height()) << "the view's own form too";
    EXPECT_EQ(frame->skinOffset(), 20);
    EXPECT_EQ(list->rowRect(0).height(), headerHeight + host->height()) << "the rack's row";
    QV::QGL::Control* button = perf->scriptControl(kScriptControlButton, 0);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->rect().top, perf->gridOriginY() + 6 * 21 + 1);

    settle(manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect b = perf->toWindow(button->rect());
    const QV::UIA::Point inside{b.left + 4, b.top + 4};
    const uint32_t drawn = window.frame.backBuffer().at(inside.x, inside.y);
    EXPECT_EQ(screenPixel(id, inside), rgb(drawn)) << "the lowest row's button is on the screen";
    EXPECT_NE(drawn & 0xFFFFFFu, InstList::kBackgroundColour & 0xFFFFFFu) << "inside the grown row";
    keepScreenshot(id, "script_performance_view.png");
}

// A script that asks for a performance view 900 pixels wide gets it in the
// rack: the view, the header's row and the window widen, the button it put
// at x = 780 is drawn on the view's ground instead of outside a row of the
// panel's width, and the tab bar of the two slots with a view runs under
// the whole view. Editing the instrument or hiding the view gives the
// panel width back (build/artefacts/script_performance_wide.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewTakesTheWidthItsScriptAsksFor)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildScripted(engine, "Wide", program,
                                          "on init\nmake_perfview\nset_ui_width_px(900)\ndeclare ui_button $far\n"
                                          "move_control_px($far, 780, 10)\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);
    ASSERT_EQ(program->scriptUiWidths[0], 900);
    engine.setScriptSource(0, 1, "on init\nmake_perfview\nend on\n", true);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    Multi* multi = dynamic_cast<Multi*>(dynamic_cast<RackContainerForm*>(window.manager.rack())->multi());
    ASSERT_NE(multi, nullptr);
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(perf->width(), 900);
    EXPECT_EQ(list->rowRect(0).width(), 900) << "the header's row";
    EXPECT_GE(window.manager.windowClientSize().x, perf->toWindow({0, 0, 900, 1}).right) << "the window holds the view";
    QV::QGL::Control* far = perf->scriptControl(kScriptControlButton, 0);
    ASSERT_NE(far, nullptr);
    ASSERT_TRUE(far->isVisible());
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect b = perf->toWindow(far->rect());
    const QV::UIA::Point inside{b.left + 4, (b.top + b.bottom) / 2};
    const uint32_t drawn = window.frame.backBuffer().at(inside.x, inside.y);
    EXPECT_EQ(screenPixel(id, inside), rgb(drawn)) << "the button is on the screen";
    EXPECT_NE(drawn & 0xFFFFFFu, InstList::kBackgroundColour & 0xFFFFFFu) << "inside the row";
    const QV::QGL::Control* bar = static_cast<QV::QGL::Form*>(perf)->findControl(PerfViewModule::kTabBar);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible()) << "two slots show a view";
    EXPECT_EQ(bar->rect().right, 900) << "the tab bar";
    keepScreenshot(id, "script_performance_wide.png");

    // The edit view takes the rack's place: the window gives the width back.
    const int32_t wide = window.manager.windowClientSize().x;
    InstEdit* edit = nullptr;
    ASSERT_NO_FATAL_FAILURE(enterEditView(window, multi, edit));
    window.manager.requestRelayout(true); // as the header's Edit button does
    settle(window.manager, window.frame);
    EXPECT_EQ(window.manager.windowClientSize().x, wide - (900 - ZantrelFormManager::kPanelWidth)) << "editing";
    window.engine.setCurrentInstrument(-1);
    program->editor.viewFlag = false;
    EXPECT_EQ(ZantrelFormManager::instrumentViewWidth(engine, 0), ZantrelFormManager::kPanelWidth);
}

// A script's button placed in pixels below the height its script asked
// for, over the tabs of the slots with a view at the rack's performance
// view's foot: the tabs
// stay above it and take their clicks, so the second tab shows its slot
// instead of pressing the script's button.
TEST_F(X11ScriptPanelsTest, APerformanceViewsTabsStayInReachOverTheScriptsControls)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildScripted(engine, "Tabbed", program,
                                          "on init\nmake_perfview\nset_ui_height_px(100)\ndeclare ui_button $foot\n"
                                          "set_control_par(get_ui_id($foot), $CONTROL_PAR_WIDTH, 400)\n"
                                          "set_control_par(get_ui_id($foot), $CONTROL_PAR_HEIGHT, 30)\n"
                                          "move_control_px($foot, 0, 95)\nend on\n"));
    engine.setScriptSource(0, 1, "on init\nmake_perfview\nend on\n", true);
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    QV::QGL::Control* foot = perf->scriptControl(kScriptControlButton, 0);
    const QV::QGL::Control* second = static_cast<QV::QGL::Form*>(perf)->findControl(PerfViewModule::kTabIds[1]);
    ASSERT_NE(foot, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(foot->isVisible() && second->isVisible());
    QV::GP::Rect under = foot->rect();
    under.intersect(second->rect());
    ASSERT_FALSE(under.isEmpty()) << "the script's button lies over the second tab";

    const QV::GP::Rect t = perf->toWindow(second->rect());
    qgl_test::click(window.manager, (t.left + t.right) / 2, (t.top + t.bottom) / 2);
    settle(window.manager, window.frame);
    EXPECT_EQ(program->editor.perfViewScriptIdx, 1) << "the tab showed its slot";
    EXPECT_EQ(ScriptProcessor::controlProperty(engine, 0, 0, kScriptControlButton, 0, 1, 0).asInt(), 0)
        << "the script's button stayed up";
}

// A script's title too long for its tab ends in "..." on the edit view's
// slot tab and on the rack's performance-view tab, instead of being cut
// through a letter at the tab's edge.
TEST_F(X11ScriptPanelsTest, ALongScriptTitleEndsInAnEllipsisOnItsTabs)
{
    const std::string title = "Arpeggiator and Chord Memory";
    const auto expectShortened = [&](const QV::QGL::Form& form, int32_t id) {
        const auto* tab = dynamic_cast<const QV::QGL::SwitchControl*>(form.findControl(id));
        ASSERT_NE(tab, nullptr);
        ASSERT_TRUE(tab->isVisible());
        ASSERT_EQ(tab->text(), title);
        const auto& item = tab->textItem();
        const int32_t room = tab->width() - item.insets[0] - item.insets[1];
        const std::string drawn = item.elided(tab->text(), tab->font(), room);
        ASSERT_NE(tab->font(), nullptr);
        EXPECT_GT(tab->font()->textWidth(title), room) << "the title is too long for the tab";
        EXPECT_TRUE(drawn.size() > 3 && drawn.compare(drawn.size() - 3, 3, "...") == 0) << drawn;
        EXPECT_LE(tab->font()->textWidth(drawn), room) << drawn;
    };
    const std::string source = "on init\nmake_perfview\nset_script_title(\"" + title + "\")\nend on\n";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildScripted(engine, "Titled", program, source.c_str()));
    engine.setScriptSource(0, 1, "on init\nmake_perfview\nend on\n", true);
    program->storedEditor.editorsOpen[3] = true;
    {
        RackWindow window(engine);
        PerfViewModule* perf = nullptr;
        ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
        SCOPED_TRACE("the performance view's tab");
        expectShortened(*perf, PerfViewModule::kTabIds[0]);
    }
    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    SCOPED_TRACE("the edit view's slot tab");
    expectShortened(*slots, ScriptModule::kTabIds[0]);
}

// A script's slider at its maximum in the rack's performance view, with a
// switch in the next column: without a picture of its own it takes the
// skin's slider, 87 × 18, the slider inside spans it, and its handle is
// drawn at its right end inside its cell instead of under the switch, the
// groove blue up to it (build/artefacts/script_performance_slider.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewSliderAtItsMaximumShowsItsKnobInsideItsCell)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Sliding", program,
                      "on init\nmake_perfview\ndeclare ui_slider $level(0, 100)\n$level := 100\n"
                      "declare ui_switch $mute\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    auto* slider = dynamic_cast<ScriptSlider*>(perf->scriptControl(kScriptControlSlider, 0));
    QV::QGL::Control* mute = perf->scriptControl(kScriptControlSwitch, 0);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(slider->isVisible());
    EXPECT_EQ(slider->width(), 87);
    EXPECT_EQ(slider->height(), 18);
    ASSERT_NE(slider->subForm(), nullptr);
    ASSERT_NE(slider->subForm()->slider(), nullptr);
    EXPECT_EQ(slider->subForm()->slider()->width(), 87) << "the slider inside spans the control";
    EXPECT_LT(slider->rect().right, mute->rect().left);
    ASSERT_FLOAT_EQ(slider->value(), 1.0f);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect s = perf->toWindow(slider->rect());
    // The handle's light grip at the maximum lies 5 pixels inside the right
    // end; the groove's fill runs along its middle rows.
    const QV::UIA::Point grip{s.right - 5, (s.top + s.bottom) / 2};
    EXPECT_EQ(screenPixel(id, grip), rgb(0xFFD8D8D8u)) << "the handle at the slider's right end";
    EXPECT_EQ(screenPixel(id, {s.left + 10, s.top + 8}), rgb(0xFF3874D8u)) << "the groove filled up to it";
    keepScreenshot(id, "script_performance_slider.png");
}

// A script's slider in the rack's performance view dragged 10 pixels to
// the right with the real pointer, at the default mouse behaviour: the
// handle follows at three quarters of the pointer's way, so the value
// lands near a tenth of the range instead of at the far end, and the
// handle's grip is drawn near the start (build/artefacts/script_slider_drag.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewSliderDraggedTenPixelsMovesATenthOfItsRange)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Dragging", program,
                      "on init\nmake_perfview\ndeclare ui_slider $level(0, 100)\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    auto* slider = dynamic_cast<ScriptSlider*>(perf->scriptControl(kScriptControlSlider, 0));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    ASSERT_FLOAT_EQ(slider->value(), 0.0f);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect s = perf->toWindow(slider->rect());
    const int32_t y = (s.top + s.bottom) / 2;
    const auto at = [&](int32_t x) { return std::to_string(x) + " " + std::to_string(y); };
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + at(s.left + 20) + " mousedown 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    for (int32_t dx = 2; dx <= 10; dx += 2)
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + at(s.left + 20 + dx)).exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return slider->value() > 0.0f; });
    ASSERT_EQ(run("xdotool mouseup 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    settle(window.manager, window.frame);

    // 10 pixels at 0.75 of the pointer's way over the slider's 87.
    EXPECT_NEAR(slider->scaledValue(), 100.0 * 0.75 * 10.0 / 87.0, 1.5);
    EXPECT_NE(screenPixel(id, {s.right - 5, y}), rgb(0xFFD8D8D8u)) << "the handle is not at the right end";
    EXPECT_NE(screenPixel(id, {s.left + 40, s.top + 8}), rgb(0xFF3874D8u)) << "the groove is not filled past it";
    keepScreenshot(id, "script_slider_drag.png");
}

// A click on a script's button in the rack's performance view whose
// callback moves the script's slider to its maximum: on the view's next
// ticks the slider's handle is drawn at its right end, without the view
// being rebuilt (build/artefacts/script_performance_callback.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewShowsWhatAScriptsCallbackChanged)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Called back", program,
                      "on init\nmake_perfview\ndeclare ui_slider $level(0, 100)\ndeclare ui_button $full\nend on\n"
                      "on ui_control($full)\n$level := 100\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    auto* slider = dynamic_cast<ScriptSlider*>(perf->scriptControl(kScriptControlSlider, 0));
    QV::QGL::Control* full = perf->scriptControl(kScriptControlButton, 0);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(slider->isVisible() && full->isVisible());
    ASSERT_FLOAT_EQ(slider->value(), 0.0f);

    const QV::GP::Rect b = perf->toWindow(full->rect());
    qgl_test::click(window.manager, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    uia_test::pumpUntil(*session.application, backend, [&] { return slider->value() == 1.0f; });
    EXPECT_FLOAT_EQ(slider->value(), 1.0f) << "the callback's value reached the view";
    settle(window.manager, window.frame);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect s = perf->toWindow(slider->rect());
    EXPECT_EQ(screenPixel(id, {s.right - 5, (s.top + s.bottom) / 2}), rgb(0xFFD8D8D8u))
        << "the handle at the slider's right end";
    EXPECT_EQ(screenPixel(id, {s.left + 10, s.top + 8}), rgb(0xFF3874D8u)) << "the groove filled up to it";
    keepScreenshot(id, "script_performance_callback.png");
}

// A script's button and menu without pictures of their own in the rack's
// performance view stand on the skin's dark plates, so their light
// captions read on the view's light ground; the button's plate turns on
// with it and the menu's arrow sits at its right end
// (build/artefacts/script_performance_plates.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewsButtonAndMenuStandOnDarkPlates)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Plated", program,
                      "on init\nmake_perfview\ndeclare ui_button $hold\ndeclare ui_button $lock\n$lock := 1\n"
                      "declare ui_menu $mode\nadd_menu_item($mode, \"Soft\", 0)\n"
                      "add_menu_item($mode, \"Hard\", 1)\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    QV::QGL::Control* hold = perf->scriptControl(kScriptControlButton, 0);
    QV::QGL::Control* lock = perf->scriptControl(kScriptControlButton, 1);
    QV::QGL::Control* mode = perf->scriptControl(kScriptControlMenu, 0);
    ASSERT_NE(hold, nullptr);
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(hold->isVisible() && lock->isVisible() && mode->isVisible());

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    struct Point {
        const char* what;
        QV::QGL::Control* control;
        int32_t fromRight; // 0: the plate's left end
        uint32_t colour;
    };
    const Point points[] = {
        {"the button's plate", hold, 0, 0xFF3A3A3Au},
        {"the plate's edge", hold, -1, 0xFF1E1E1Eu},
        {"the button that is on", lock, 0, 0xFF2E5C96u},
        {"the menu's plate", mode, 0, 0xFF3A3A3Au},
        {"the menu's arrow", mode, 8, kTextColour},
    };
    for (const Point& p : points) {
        const QV::GP::Rect r = perf->toWindow(p.control->rect());
        const int32_t midY = (r.top + r.bottom) / 2;
        const QV::UIA::Point at = p.fromRight < 0   ? QV::UIA::Point{r.left, midY}
                                  : p.fromRight > 0 ? QV::UIA::Point{r.right - p.fromRight, midY - 1}
                                                    : QV::UIA::Point{r.left + 3, r.top + 3};
        EXPECT_EQ(screenPixel(id, at), rgb(p.colour)) << p.what;
    }
    keepScreenshot(id, "script_performance_plates.png");
}

// A script's button and menu whose captions are too long for them, in the
// rack's performance view: the captions end in "...", the menu's before the
// arrow at its plate's right end instead of running under it, and the
// arrow's pixels stay the arrow's (build/artefacts/script_long_captions.png).
TEST_F(X11ScriptPanelsTest, ALongCaptionOnAScriptsButtonOrMenuEndsInAnEllipsis)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildScripted(engine, "Captions", program,
                                          "on init\nmake_perfview\ndeclare ui_button $hold\n"
                                          "set_text($hold, \"Hold the sustain pedal\")\ndeclare ui_menu $mode\n"
                                          "add_menu_item($mode, \"Entry number 0\", 0)\nend on\n"));
    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    struct Case {
        const char* what;
        int32_t kind;
        const char* caption;
        int32_t arrow; // the room the plate's arrow takes at the right
    };
    for (const Case& c : {Case{"the button", kScriptControlButton, "Hold the sustain pedal", 0},
                          Case{"the menu", kScriptControlMenu, "Entry number 0", ScriptUIModuleBase::kMenuArrowRoom}}) {
        SCOPED_TRACE(c.what);
        auto* control = dynamic_cast<QV::QGL::SwitchControl*>(perf->scriptControl(c.kind, 0));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible());
        ASSERT_EQ(control->text(), c.caption);
        ASSERT_NE(control->font(), nullptr);
        const auto& item = control->textItem();
        EXPECT_GE(item.insets[1], c.arrow) << "the text keeps off the arrow";
        const int32_t room = control->width() - item.insets[0] - item.insets[1];
        EXPECT_GT(control->font()->textWidth(c.caption), room) << "the caption is too long";
        const std::string drawn = item.elided(control->text(), control->font(), room);
        EXPECT_TRUE(drawn.size() > 3 && drawn.compare(drawn.size() - 3, 3, "...") == 0) << drawn;
        EXPECT_LE(control->font()->textWidth(drawn), room) << drawn;
    }
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect m = perf->toWindow(perf->scriptControl(kScriptControlMenu, 0)->rect());
    EXPECT_EQ(screenPixel(id, {m.right - 8, (m.top + m.bottom) / 2 - 1}), rgb(kTextColour)) << "the menu's arrow";
    keepScreenshot(id, "script_long_captions.png");
}

// A script's label without a picture of its own in the rack's performance
// view stands on the skin's dark plate, so its light text reads on the
// view's light ground; its text keeps the scripts' light ink
// (build/artefacts/script_performance_label.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewsLabelStandsOnADarkPlate)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Labelled", program,
                      "on init\nmake_perfview\ndeclare ui_label $title(2, 1)\nset_text($title, \"WWWWWWWW\")\n"
                      "end on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    QV::QGL::Control* title = perf->scriptControl(kScriptControlLabel, 0);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->isVisible());

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The text area starts 7 pixels inside the plate; the plate spans the
    // label's whole cell.
    const QV::GP::Rect t = perf->toWindow(title->rect());
    const QV::GP::Rect cell{t.left - 7, t.top, t.right - 5, t.bottom + 2};
    const int32_t midY = (cell.top + cell.bottom) / 2;
    EXPECT_EQ(screenPixel(id, {cell.left + 3, cell.top + 3}), rgb(0xFF3A3A3Au)) << "the plate";
    EXPECT_EQ(screenPixel(id, {cell.left, midY}), rgb(0xFF1E1E1Eu)) << "the plate's edge";
    EXPECT_EQ(screenPixel(id, {cell.right - 4, midY}), rgb(0xFF3A3A3Au)) << "the plate's right end";
    EXPECT_GT(pixelsOf(id, kTextColour & 0xFFFFFFu, t.left, t.top, 60, t.bottom - t.top), 0)
        << "the label's text in the scripts' light ink";
    keepScreenshot(id, "script_performance_label.png");
}

// A script's text edit without a picture of its own in the rack's
// performance view stands on the labels' dark plate, so the light text it
// shows and takes reads on the view's light ground, where it had no
// background at all (build/artefacts/script_performance_text_edit.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewsTextEditStandsOnADarkPlate)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildScripted(engine, "Named", program,
                                          "on init\nmake_perfview\ndeclare ui_text_edit @name\n@name := \"WWW\"\n"
                                          "end on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    QV::QGL::Control* name = perf->scriptControl(kScriptControlTextEdit, 0);
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(name->isVisible());

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect r = perf->toWindow(name->rect());
    const int32_t midY = (r.top + r.bottom) / 2;
    EXPECT_EQ(screenPixel(id, {r.right - 4, midY}), rgb(0xFF3A3A3Au)) << "the plate";
    EXPECT_EQ(screenPixel(id, {r.left, midY}), rgb(0xFF1E1E1Eu)) << "the plate's edge";
    keepScreenshot(id, "script_performance_text_edit.png");
}

// A script's value edit without a picture of its own in the rack's
// performance view stands on the skin's dark plate, so its light name
// reads on the view's light ground
// (build/artefacts/script_performance_value_edit.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewsValueEditStandsOnADarkPlate)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Valued", program,
                      "on init\nmake_perfview\ndeclare ui_value_edit $v(0, 127, 1)\n$v := 64\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    auto* edit = dynamic_cast<ValueEditEx*>(perf->scriptControl(kScriptControlValueEdit, 0));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    ASSERT_NE(edit->subForm(), nullptr);
    QV::QGL::LabelControl* name = edit->subForm()->labelField();
    ASSERT_NE(name, nullptr);

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // The plate spans the cell, 3 pixels round the edit.
    const QV::GP::Rect e = perf->toWindow(edit->rect());
    const QV::GP::Rect cell{e.left - 3, e.top - 3, e.right + 3, e.bottom + 3};
    const int32_t midY = (cell.top + cell.bottom) / 2;
    EXPECT_EQ(screenPixel(id, {cell.left, midY}), rgb(0xFF1E1E1Eu)) << "the plate's edge";
    EXPECT_EQ(screenPixel(id, {cell.left + 2, cell.top + 2}), rgb(0xFF3A3A3Au)) << "the plate";
    const QV::GP::Rect n = edit->subForm()->toWindow(name->rect());
    EXPECT_EQ(pixelsOf(id, 0xF0EFE4u, n.left, n.top, n.width(), n.height()), 0)
        << "no light ground behind the name";
    keepScreenshot(id, "script_performance_value_edit.png");
}

// A script's wave form attached to the instrument's zone with its slices
// and MIDI drag button shown draws the skin's button at its top right end
// (build/artefacts/script_wave_midi_button.png).
TEST_F(X11ScriptPanelsTest, APerformanceViewsWaveFormShowsItsMidiDragButton)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Sliced"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_GT(program->zoneCount(), 0);
    const std::string source = "on init\nmake_perfview\ndeclare ui_waveform $w(6, 3)\nattach_zone($w, " +
                               std::to_string(program->zone(0)->uniqueID) + ", 9)\nend on\n";
    engine.setScriptSource(0, 0, source.c_str(), true);
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    auto* wave = dynamic_cast<SmoothWFDisplay*>(perf->scriptControl(kScriptControlWaveform, 0));
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(wave->isVisible());
    ASSERT_EQ(wave->flags, SmoothWFDisplay::kShowSlices | SmoothWFDisplay::kMidiButton);
    ASSERT_GE(engine.zoneIndexById(0, wave->zoneId), 0) << wave->address << ' ' << wave->zoneId;

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect b = perf->toWindow(wave->buttonRect());
    EXPECT_EQ(b.width(), SmoothWFDisplay::kButtonSize);
    EXPECT_EQ(b.right, perf->toWindow(wave->rect()).right) << "at the wave form's right end";
    EXPECT_EQ(screenPixel(id, {b.left, b.top}), rgb(0xFF1E1E1Eu)) << "the button's edge";
    EXPECT_EQ(screenPixel(id, {b.left + 2, b.top + 2}), rgb(0xFF3A3A3Au)) << "its plate";
    EXPECT_EQ(screenPixel(id, {b.left + 7, b.top + 5}), rgb(kTextColour)) << "the note's stem";
    keepScreenshot(id, "script_wave_midi_button.png");
}

// The slot's source editor lies five forms deep in the main window (rack
// container, multi, edit view, slot panel, editor): a click in it gives it
// the keys the window receives, and the typed text is drawn in it.
TEST_F(X11ScriptPanelsTest, AClickInTheSourceEditorTakesTheTypedText)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Typed"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->storedEditor.editorsOpen[3] = true;
    program->scriptSlots[0].sourceEditorOpen = true;

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    ZantrelFormManager& manager = window.manager;
    ScriptEditModule* panel = slots->editPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(slots->editorHost() && slots->editorHost()->isVisible()) << "the slot's editor is open";
    panel->refresh();
    window.frame.impl()->show(true);
    settle(manager, window.frame);
    MultiLineTextEdit* source = shownEditor(*panel);
    ASSERT_NE(source, nullptr) << "the slot's source editor shows";

    QV::GP::Rect r;
    ASSERT_NO_FATAL_FAILURE(clickIntoSourceEditor(window, *panel, *source, r));
    for (const char* c : {"o", "n", " ", "i", "n", "i", "t"})
        manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(c));
    EXPECT_EQ(source->text(), "on init") << "the keys reached the editor";

    settle(manager, window.frame);
    const uint32_t ink = 0xE6E6E6u; // the editor's text font (4)
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    EXPECT_GT(pixelsOf(id, ink, r.left, r.top, 80, 20), 10) << "the typed line is drawn";
    keepScreenshot(id, "script_source_typed.png");
}

// Ctrl+Enter applies the source typed into the editor the user clicked
// into, also after a click on another panel of the edit view (which takes
// the selection away from the script editor) before it.
TEST_F(X11ScriptPanelsTest, CtrlEnterAppliesTheSourceAfterAClickIntoTheEditor)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildWithSourceEditorOpen(engine, "Ctrl Enter", program));
    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    ZantrelFormManager& manager = window.manager;
    ScriptEditModule* panel = slots->editPanel();
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    window.frame.impl()->show(true);
    settle(manager, window.frame);
    MultiLineTextEdit* source = shownEditor(*panel);
    ASSERT_NE(source, nullptr);

    // A click on the slot's empty user interface deselects the editor.
    const QV::GP::Rect u = ui->toWindow({0, 0, ui->width(), ui->height()});
    qgl_test::click(manager, u.right - 20, u.bottom - 5);
    settle(manager, window.frame);
    ASSERT_FALSE(panel->isSelected());

    QV::GP::Rect r;
    ASSERT_NO_FATAL_FAILURE(clickIntoSourceEditor(window, *panel, *source, r));
    source->setText("");
    for (const char* text : {"on init\n", "declare ui_knob $Gain (0, 100, 1)\n", "end on\n"})
        for (const char* c = text; *c; ++c) {
            const char one[2] = {*c, 0};
            if (*c == '\n') {
                QV::UIA::KeyEventData enter{QV::UIA::KeyCode::Enter, -1, true};
                manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));
            } else {
                manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(one));
            }
        }
    ASSERT_EQ(source->text(), "on init\ndeclare ui_knob $Gain (0, 100, 1)\nend on\n");
    ASSERT_TRUE(program->scriptSlots[0].touchedButNotApplied);
    QV::UIA::KeyEventData apply{QV::UIA::KeyCode::Enter | QV::UIA::KeyCode::ModCtrl, -1, true};
    manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&apply));
    settle(manager, window.frame);
    EXPECT_FALSE(program->scriptSlots[0].touchedButNotApplied) << "Ctrl+Enter applied the source";
    EXPECT_STREQ(program->scriptSlots[0].sourceText.text(), "on init\ndeclare ui_knob $Gain (0, 100, 1)\nend on\n");
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "script_ctrl_enter.png");
}

// With the on-screen keyboard shown, the edit view ends above the script
// panel's status line; Apply on a script with an error scrolls the view so
// that the message saying why shows. Kept as
// build/artefacts/script_error_shown.png.
TEST_F(X11ScriptPanelsTest, ARefusedScriptsMessageShowsWithTheKeyboardShown)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildWithSourceEditorOpen(engine, "Refused", program));
    RackWindow window(engine);
    ZantrelFormManager& manager = window.manager;
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    manager.keyboardVisible = true;
    manager.relayout(true);
    settle(manager, window.frame);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(enterEditView(window, multi, view));
    auto* host =
        dynamic_cast<ScriptSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kScriptEditor));
    auto* slots = host ? dynamic_cast<ScriptModule*>(host->embeddedForm()) : nullptr;
    ScriptEditModule* panel = slots ? slots->editPanel() : nullptr;
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(manager, window.frame);
    MultiLineTextEdit* source = shownEditor(*panel);
    ASSERT_NE(source, nullptr);
    const QV::QGL::Control* status = static_cast<QV::QGL::Form*>(panel)->findControl(ScriptEditModule::kStatusLabel);
    ASSERT_NE(status, nullptr);
    const QV::GP::Rect shown = view->toWindow(view->clientRect());
    ASSERT_GT(panel->toWindow(status->rect()).bottom, shown.bottom) << "the keyboard leaves the status line hidden";

    source->setText("on init\n  foo bar\nend on\n");
    panel->storeEditorText(0);
    const QV::GP::Rect a = panel->toWindow(static_cast<QV::QGL::Form*>(panel)->findControl(
        ScriptEditModule::kApplySwitch)->rect());
    qgl_test::click(manager, (a.left + a.right) / 2, (a.top + a.bottom) / 2);
    settle(manager, window.frame);
    ASSERT_NE(panel->statusText(0).find("ERROR"), std::string::npos) << panel->statusText(0);
    const QV::GP::Rect s = panel->toWindow(status->rect());
    EXPECT_GE(s.top, shown.top);
    EXPECT_LE(s.bottom, shown.bottom) << "the message shows inside the edit view";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const int32_t rows = std::min(s.bottom, shown.bottom) - s.top; // what the view shows of the line
    EXPECT_GT(pixelsOf(id, 0xD8D4C8u, s.left, s.top, 200, std::max(rows, 0)), 10) << "the message's letters show";
    keepScreenshot(id, "script_error_shown.png");
}

// With undo on, the open source editor of a password-protected script
// stays open as the edit view starts the undo history and when the script
// is applied: the undo steps store the instrument as a protected file would
// (editor closed) without closing the editor the user is writing in. Kept
// as build/artefacts/script_protected_apply.png.
TEST_F(X11ScriptPanelsTest, ApplyingAProtectedScriptWithUndoOnKeepsItsEditorOpen)
{
    BEngine engine;
    panelstest::TestUndoStore undo(engine, temp.path());
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildWithSourceEditorOpen(engine, "Protected", program));
    engine.setScriptSource(0, 0, "on init\nend on\n", true);
    engine.setScriptPassword(0, 0, "secret");
    gPreferences.disableUndo = false;
    engine.startUndoHistory(0);

    RackWindow window(engine);
    ScriptEditModule* panel = nullptr;
    MultiLineTextEdit* source = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(window, panel, source));
    ZantrelFormManager& manager = window.manager;
    ASSERT_NE(source, nullptr) << "the author's own protected script opens";
    source->setText("on init\ndeclare ui_knob $Gain (0, 100, 1)\nend on\n");
    panel->storeEditorText(0);
    auto* apply = static_cast<QV::QGL::Form*>(panel)->findControl(ScriptEditModule::kApplySwitch);
    ASSERT_NE(apply, nullptr);
    const QV::GP::Rect a = panel->toWindow(apply->rect());
    qgl_test::click(manager, (a.left + a.right) / 2, (a.top + a.bottom) / 2);
    settle(manager, window.frame);
    ASSERT_STREQ(program->scriptSlots[0].sourceText.text(), "on init\ndeclare ui_knob $Gain (0, 100, 1)\nend on\n")
        << "the click applied the source";
    EXPECT_TRUE(program->scriptSlots[0].sourceEditorOpen);
    EXPECT_NE(shownEditor(*panel), nullptr) << "the source editor still shows";
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "script_protected_apply.png");
}

// The source editor keeps both scroll bars while a short script fits, so
// the text does not move when the script grows past the editor. Kept as
// build/artefacts/script_source_bars.png.
TEST_F(X11ScriptPanelsTest, TheSourceEditorShowsBothScrollBarsForAShortScript)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildWithSourceEditorOpen(engine, "Short", program));
    engine.setScriptSource(0, 0, "on init\nend on\n", true);
    RackWindow window(engine);
    ScriptEditModule* panel = nullptr;
    MultiLineTextEdit* source = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(window, panel, source));
    ASSERT_NE(source, nullptr) << "the slot's source editor shows";
    ASSERT_EQ(source->text(), "on init\nend on\n");
    EXPECT_TRUE(source->verticalBarShown());
    EXPECT_TRUE(source->horizontalBarShown());

    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect e = panel->toWindow(source->rect());
    const QV::GP::Rect c = panel->toWindow(source->clientRect());
    ASSERT_LT(c.right, e.right - 6) << "the vertical bar takes its room";
    ASSERT_LT(c.bottom, e.bottom - 6) << "the horizontal bar takes its room";
    ASSERT_LT(e.bottom, 640) << "the editor shows whole in the window";
    const std::string empty = screenPixel(id, {c.right - 10, c.bottom - 10}); // below the text
    EXPECT_NE(screenPixel(id, {(c.right + e.right) / 2, (c.top + c.bottom) / 2}), empty) << "the vertical bar";
    EXPECT_NE(screenPixel(id, {(c.left + c.right) / 2, (c.bottom + e.bottom) / 2}), empty) << "the horizontal bar";
    keepScreenshot(id, "script_source_bars.png");
}

// With the computer keyboard playing notes, a letter typed into the slot's
// source editor goes into the source alone: the same key played a note
// before the editor was clicked, and plays none while the editor takes it
// (build/artefacts/script_source_no_notes.png).
TEST_F(X11ScriptPanelsTest, KeysTypedIntoTheSourceEditorPlayNoNotes)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildWithSourceEditorOpen(engine, "Quiet", program));
    gPreferences.useKBForMIDI = true;

    RackWindow window(engine);
    ScriptEditModule* panel = nullptr;
    MultiLineTextEdit* source = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(window, panel, source));
    ZantrelFormManager& manager = window.manager;
    ASSERT_NE(source, nullptr) << "the slot's source editor shows";
    // The note-ons sent; a key's release still sends the note-off of what it
    // played last, wherever the keys are.
    const auto notes = [&] {
        int32_t sent = 0;
        engine.guiMidiEvents.drain([&](const GuiMidiEvent& e) { sent += e.value > 0 ? 1 : 0; });
        return sent;
    };
    // Each letter of the word is a note key.
    const auto press = [&](const std::string& word, bool typed) {
        for (const char c : word) {
            QV::UIA::KeyEventData k{int32_t(std::toupper(uint8_t(c))), -1, true};
            manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k));
            const char text[2] = {c, 0};
            if (typed)
                manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(text));
            k.firstPress = false;
            manager.handleEvent(QV::UIA::kKeyUpEvent, reinterpret_cast<intptr_t>(&k));
        }
    };

    notes();
    press("q", false);
    ASSERT_EQ(notes(), 1) << "Q is a note while no editor takes the keys";
    QV::GP::Rect r;
    ASSERT_NO_FATAL_FAILURE(clickIntoSourceEditor(window, *panel, *source, r));
    const std::string before = source->text();
    press("quiet", true);
    EXPECT_EQ(source->text().size(), before.size() + 5) << "the letters went into the source";
    EXPECT_EQ(notes(), 0) << "and played no note";
    expectTypingDrawn(window, r, "script_source_no_notes.png");
}

// A double click on a script knob's number (a field that takes no typing)
// or a press on its dial, with the caret in the source editor, takes the
// keys from the editor: the digits typed next, meant for the knob, used to
// land unseen in the source, which then failed to compile when the saved
// instrument was opened again. Kept as build/artefacts/script_knob_press_keys.png.
TEST_F(X11ScriptPanelsTest, APressOnAScriptKnobTakesTheKeysFromTheSourceEditor)
{
    const char* script = "on init\ndeclare ui_knob $k(0, 100, 1)\nmove_control($k, 2, 3)\n$k := 60\nend on\n";
    struct Case {
        const char* what;
        int32_t dx, dy; // the press, from the knob's top left
        bool twice;
    };
    for (const Case& c : {Case{"the knob's number", 30, 29, true}, Case{"the knob's dial", 12, 22, false}}) {
        SCOPED_TRACE(c.what);
        BEngine engine;
        BProgram* program = nullptr;
        ASSERT_NO_FATAL_FAILURE(buildScripted(engine, "Knob Keys", program, script));
        program->storedEditor.editorsOpen[3] = true;
        program->scriptSlots[0].sourceEditorOpen = true;
        RackWindow window(engine);
        ScriptModule* slots = nullptr;
        ScriptUIModuleBase* ui = nullptr;
        ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
        ZantrelFormManager& manager = window.manager;
        ScriptEditModule* panel = slots->editPanel();
        ASSERT_NE(panel, nullptr);
        panel->refresh();
        window.frame.impl()->show(true);
        settle(manager, window.frame);
        MultiLineTextEdit* source = shownEditor(*panel);
        ASSERT_NE(source, nullptr);
        QV::GP::Rect r;
        ASSERT_NO_FATAL_FAILURE(clickIntoSourceEditor(window, *panel, *source, r));
        ASSERT_TRUE(source->isFocused());
        const std::string before = source->text();
        ASSERT_EQ(before, script);

        auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
        ASSERT_NE(knob, nullptr);
        ASSERT_NE(knob->subForm(), nullptr);
        QV::QGL::TextEditControl* number = knob->subForm()->valueField();
        ASSERT_FALSE(number && number->isEnabled()) << "the number takes no typing";
        const QV::GP::Rect k = ui->toWindow(knob->rect());
        qgl_test::click(manager, k.left + c.dx, k.top + c.dy);
        if (c.twice) {
            auto again = qgl_test::button(k.left + c.dx, k.top + c.dy, QV::UIA::kMouseDoubleClick);
            manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&again));
            auto up = qgl_test::button(k.left + c.dx, k.top + c.dy, QV::UIA::kMouseRelease);
            manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&up));
        }
        for (const char* digit : {"7", "5"})
            manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(digit));
        QV::UIA::KeyEventData enter{QV::UIA::KeyCode::Enter, -1, true};
        manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));

        EXPECT_EQ(source->text(), before) << "nothing typed reached the source";
        EXPECT_FALSE(source->isFocused()) << "the editor shows no caret";
        EXPECT_FALSE(program->scriptSlots[0].touchedButNotApplied);
        EXPECT_EQ(std::lround(knob->scaledValue()), 60);
        settle(manager, window.frame);
        keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "script_knob_press_keys.png");
    }
}

// Ctrl+Z and Ctrl+Y typed while writing a script stay with the source
// editor: the edit view's undo behind it would put the instrument back to a
// state without the script being written, closing the editor with the
// typing in it. With the editor not clicked the same keys still undo and
// redo the instrument (build/artefacts/script_source_undo_keys.png).
TEST_F(X11ScriptPanelsTest, UndoKeysTypedIntoTheSourceEditorLeaveTheInstrumentAlone)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(buildWithSourceEditorOpen(engine, "Undo", program));
    gPreferences.disableUndo = false;

    RackWindow window(engine);
    ScriptEditModule* panel = nullptr;
    MultiLineTextEdit* source = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(window, panel, source));
    ZantrelFormManager& manager = window.manager;
    ASSERT_NE(source, nullptr) << "the slot's source editor shows";
    engine.startUndoHistory(0);
    const std::string before = engine.rack().program(0)->group(0)->name;
    engine.rack().program(0)->group(0)->name = "Renamed";
    engine.instrumentChanged(0, 0, 0, 0);
    const auto groupName = [&] { return std::string(engine.rack().program(0)->group(0)->name); };
    const auto ctrlKey = [&](int32_t letter) {
        QV::UIA::KeyEventData k{letter | QV::UIA::KeyCode::ModCtrl, -1, true};
        manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k));
        settle(manager, window.frame);
    };

    ctrlKey('Z');
    ASSERT_EQ(groupName(), before) << "Ctrl+Z outside the editor undoes the rename";
    ctrlKey('Y');
    ASSERT_EQ(groupName(), "Renamed") << "and Ctrl+Y redoes it";

    source = shownEditor(*panel);
    ASSERT_NE(source, nullptr) << "the source editor still shows";
    const QV::GP::Rect r = panel->toWindow(source->rect());
    ASSERT_LT(r.top + 20, 640) << "the editor shows in the window";
    qgl_test::click(manager, r.left + 40, r.top + 20);
    for (const char* c : {"o", "n", " ", "i", "n", "i", "t"})
        manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(c));
    ASSERT_EQ(source->text().substr(0, 7), "on init");
    for (const int32_t letter : {'Z', 'Y', 'Z'}) {
        ctrlKey(letter);
        SCOPED_TRACE(char(letter));
        EXPECT_EQ(groupName(), "Renamed") << "the instrument keeps its last edit";
        EXPECT_EQ(shownEditor(*panel), source) << "the editor stays open";
        EXPECT_EQ(source->text().substr(0, 7), "on init") << "with the typing";
    }

    expectTypingDrawn(window, r, "script_source_undo_keys.png");
}

// A script that asks for five rows shows its controls in all of them: the
// slot's user interface grows with its place in the edit view, and a button
// in the last row stands on its plate there
// (build/artefacts/script_panel_tall.png).
TEST_F(X11ScriptPanelsTest, ATallScriptShowsTheControlsOfItsLastRow)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Tall", program,
                      "on init\nset_ui_height(5)\ndeclare ui_button $low\nmove_control($low, 1, 10)\nend on\n"));
    program->storedEditor.editorsOpen[3] = true;

    RackWindow window(engine);
    ScriptModule* slots = nullptr;
    ScriptUIModuleBase* ui = nullptr;
    ASSERT_NO_FATAL_FAILURE(openScriptPanel(window, slots, ui));
    settle(window.manager, window.frame);
    QV::QGL::Control* low = ui->scriptControl(kScriptControlButton, 0);
    ASSERT_NE(low, nullptr);
    ASSERT_TRUE(low->isVisible());
    EXPECT_EQ(low->rect().top, ui->gridOriginY() + 9 * 21 + 1) << "in the tenth half-row";
    ASSERT_NE(slots->uiHost(), nullptr);
    EXPECT_GT(slots->uiHost()->rect().height(), 10 * 21) << "room for the ten half-rows";
    EXPECT_EQ(ui->height(), slots->uiHost()->rect().height()) << "the slot's form fills its place";

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect r = ui->toWindow(low->rect());
    ASSERT_LT(r.bottom, 640) << "the button lies in the window";
    EXPECT_EQ(screenPixel(id, {r.left + 3, r.top + 3}), rgb(0xFF3A3A3Au)) << "the button's plate";
    keepScreenshot(id, "script_panel_tall.png");
}

// A source typed in the slot's editor, and a title typed for the slot, are
// kept by the instrument only until it is removed: each marks it unsaved,
// so that removing it or quitting asks first. A click that changes nothing
// leaves it saved (build/artefacts/script_source_unsaved.png).
TEST_F(X11ScriptPanelsTest, TypingASourceOrATitleMarksTheInstrumentUnsaved)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Unsaved"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    // Stored without the final newline the editor's text ends with.
    engine.setScriptSource(0, 0, "on init\nend on", true);
    program->storedEditor.editorsOpen[3] = true;
    program->scriptSlots[0].sourceEditorOpen = true;

    RackWindow window(engine);
    ScriptEditModule* panel = nullptr;
    MultiLineTextEdit* source = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSourceEditor(window, panel, source));
    ZantrelFormManager& manager = window.manager;
    ASSERT_NE(source, nullptr);
    auto* title = dynamic_cast<QV::QGL::TextEditControl*>(static_cast<QV::QGL::Form*>(panel)->findControl(ScriptEditModule::kTitleEdit));
    ASSERT_NE(title, nullptr);
    const QV::GP::Rect s = panel->toWindow(source->rect());
    const QV::GP::Rect t = panel->toWindow(title->rect());
    ASSERT_LT(s.top + 20, 640) << "the editor shows in the window";
    const auto type = [&](std::initializer_list<const char*> keys) {
        for (const char* c : keys)
            manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(c));
    };

    engine.setInstrumentChanged(0, true, false);
    qgl_test::click(manager, s.left + 40, s.top + 20);
    settle(manager, window.frame);
    EXPECT_FALSE(program->unsavedChanges) << "a click alone";
    const std::size_t before = source->text().size();
    type({"o", "n", " ", "i", "n", "i", "t"});
    ASSERT_EQ(source->text().size(), before + 7) << "typed into the source";
    EXPECT_TRUE(program->unsavedChanges) << "the typed source";

    engine.setInstrumentChanged(0, true, false);
    qgl_test::click(manager, t.left + 10, (t.top + t.bottom) / 2);
    type({"L", "e", "a", "d"});
    QV::UIA::KeyEventData enter;
    enter.key = QV::UIA::KeyCode::Enter;
    enter.firstPress = true;
    manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));
    settle(manager, window.frame);
    EXPECT_STREQ(program->scriptSlots[0].description.text(), "Lead");
    EXPECT_TRUE(program->unsavedChanges) << "the typed title";

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "script_source_unsaved.png");
}

// Keys typed into a multi script's editor, and its knob turned, are work
// that only the multi's file keeps: quitting, or loading another multi in
// the rack's place, asks first, until the multi is saved.
TEST_F(X11ScriptPanelsTest, QuittingAfterTypingAMultiScriptAsksUntilTheMultiIsSaved)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the multi"), 0, error), nullptr) << error;
    const zt::TempDir temp;
    const BPath other = diskPath(temp.path() / "Other.zqm");
    ASSERT_EQ(engine.savePatchFile(-1, other, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine.setScriptSource(-1, 0, "on init\ndeclare ui_knob $depth(0, 100, 1)\nend on\n", true);
    engine.rack().multiScriptSlots[0].sourceEditorOpen = true;
    engine.setInstrumentChanged(-1, false, false);

    RackWindow window(engine);
    Multi* multi = nullptr;
    ScriptModule* slots = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMultiScripts(window, multi, slots));
    ZantrelFormManager& manager = window.manager;
    ScriptEditModule* panel = slots->editPanel();
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    window.frame.impl()->show(true);
    settle(manager, window.frame);
    MultiLineTextEdit* source = shownEditor(*panel);
    ASSERT_NE(source, nullptr);
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::setMessageBoxPresenter(presenter);
    EXPECT_TRUE(manager.confirmQuit()) << "nothing typed yet";

    QV::GP::Rect r;
    ASSERT_NO_FATAL_FAILURE(clickIntoSourceEditor(window, *panel, *source, r));
    const std::size_t before = source->text().size();
    for (const char* c : {"i", "g", "n"})
        manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(c));
    ASSERT_EQ(source->text().size(), before + 3) << "typed into the source";
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    EXPECT_FALSE(manager.confirmQuit());
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "Really quit? (changes will be lost)");
    gPreferences.showReplaceMultiDialog = false;
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    EXPECT_FALSE(slots->loadMulti(other));
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[1].text, "Really replace? (changes will be lost)");
    EXPECT_EQ(source->text().size(), before + 3) << "the typed script stays";

    ASSERT_EQ(engine.savePatchFile(-1, diskPath(temp.path() / "Kept.zqm"), BPath(), 0, false, -1, false, false,
                                   nullptr),
              0);
    EXPECT_TRUE(manager.confirmQuit()) << "the multi's file has the script";
    EXPECT_EQ(presenter->shown().size(), 2u);

    ScriptUIModuleBase* ui = slots->uiPanel();
    ASSERT_NE(ui, nullptr);
    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(knob, nullptr);
    knob->setScaledValue(60.0f);
    ControlNotice notice;
    notice.sender = knob;
    notice.final = true;
    ASSERT_TRUE(ui->onControlEvent(knob->id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice)));
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    EXPECT_FALSE(manager.confirmQuit()) << "the knob turned";
    EXPECT_EQ(presenter->shown().size(), 3u);
    qv::platform::setMessageBoxPresenter(nullptr);
}

// A script preset picked from a multi slot's Preset menu replaces the
// slot's script, which only the multi's file keeps: quitting asks first.
TEST_F(X11ScriptPanelsTest, AMultiScriptPresetLoadedFromThePresetMenuAsksBeforeQuitting)
{
    installModulePresetFiles();
    struct LoaderBack {
        ~LoaderBack()
        {
            setModulePresetLoader({});
            setModulePresetSaver({});
        }
    } loaderBack;
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the multi"), 0, error), nullptr) << error;
    const char* const presetSource = "on init\ndeclare ui_knob $spread(0, 100, 1)\nend on\n";
    engine.setScriptSource(-1, 0, presetSource, true);
    BPath folder = userPresetsFolder();
    ASSERT_FALSE(folder.isEmpty());
    folder.append(BPath("Multiscripts", true));
    const std::filesystem::path presets = folder.toText(false, BPath::kNativeStyle);
    // The user's presets folder outlives the test: the preset goes with it,
    // and the folder too when the test made it.
    const UserFolderFile presetGone(presets, "Spread.zqp");
    ASSERT_EQ(savePresetFile(engine, posixPath((presets / "Spread.zqp").string()), -1, -1, 0, -1, 8, BPath(), 0,
                             false, false, nullptr),
              0);
    engine.setScriptSource(-1, 0, "on init\nend on\n", true);
    engine.setInstrumentChanged(-1, false, false);

    RackWindow window(engine);
    Multi* multi = nullptr;
    ScriptModule* slots = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMultiScripts(window, multi, slots));
    ZantrelFormManager& manager = window.manager;
    auto* ui = dynamic_cast<ScriptUIModule*>(slots->uiPanel());
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->currentSlot(), 0);
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::setMessageBoxPresenter(presenter);
    EXPECT_TRUE(manager.confirmQuit()) << "nothing changed yet";

    QV::QGL::Control* presetMenu = static_cast<QV::QGL::Form*>(ui)->findControl(ScriptUIModule::kPresetMenu);
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(presetMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(ui->onControlEvent(ScriptUIModule::kPresetMenu, 100101, 0));
    QV::QGL::PopupMenu* users = menu->model().subMenu(1);
    ASSERT_NE(users, nullptr);
    int32_t found = -1;
    for (int32_t i = 0; i < users->itemCount(); ++i)
        if (users->item(i)->text == "Spread  ")
            found = i;
    ASSERT_GE(found, 0) << "listed under User";
    ASSERT_TRUE(users->selectItem(found));
    ui->onControlEvent(ScriptUIModule::kPresetMenu, QV::QGL::kValueChangedEvent, 0);
    ASSERT_STREQ(engine.rack().multiScriptSlots[0].sourceText.text(), presetSource) << "the preset loaded";

    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    EXPECT_FALSE(manager.confirmQuit()) << "the loaded preset is unsaved";
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "Really quit? (changes will be lost)");
    qv::platform::setMessageBoxPresenter(nullptr);
}

// A script file of the user's scripts folder linked to a multi slot with
// "Apply from..." and applied is typed nowhere, yet the multi changed:
// quitting asks first, until the multi is saved.
TEST_F(X11ScriptPanelsTest, AMultiSlotsLinkedScriptAppliedAsksBeforeQuitting)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the multi"), 0, error), nullptr) << error;
    const std::filesystem::path scripts =
        std::filesystem::path(documentsFolder().toText(false, BPath::kNativeStyle)) / "scripts";
    const UserFolderFile scriptGone(scripts, "Linked chords.txt");
    const char* const linked = "on init\ndeclare ui_knob $chord(0, 12, 1)\nend on\n";
    zt::writeFile(scripts / "Linked chords.txt", linked);
    engine.rack().multiScriptSlots[0].sourceEditorOpen = true;
    engine.setInstrumentChanged(-1, false, false);

    RackWindow window(engine);
    Multi* multi = nullptr;
    ScriptModule* slots = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMultiScripts(window, multi, slots));
    ZantrelFormManager& manager = window.manager;
    ScriptEditModule* panel = slots->editPanel();
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(manager, window.frame);
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::setMessageBoxPresenter(presenter);
    EXPECT_TRUE(manager.confirmQuit()) << "nothing changed yet";

    // The "Apply from..." menu's pick under "... User", then Apply.
    panel->chooseSource(-1, "Linked chords");
    ASSERT_TRUE(panel->apply(0));
    ASSERT_STREQ(engine.rack().multiScriptSlots[0].sourceText.text(), linked) << "the linked file's script";
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    EXPECT_FALSE(manager.confirmQuit()) << "the applied link is unsaved";
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "Really quit? (changes will be lost)");
    qv::platform::setMessageBoxPresenter(nullptr);
}

// The slot's source shows in its open editor as soon as the edit view
// opens, the first time and again after leaving it, without a further
// refresh. Kept as build/artefacts/script_source_reentered.png.
TEST_F(X11ScriptPanelsTest, TheOpenSourceEditorShowsTheSourceOnEveryEntryToTheEditView)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Reentered"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    const std::string text = "on init\nmake_perfview\ndeclare ui_button $b\nend on\n";
    engine.setScriptSource(0, 0, text.c_str(), true);
    program->storedEditor.editorsOpen[3] = true;
    program->scriptSlots[0].sourceEditorOpen = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    ScriptEditModule* panel = nullptr;
    const auto shownSource = [&]() -> MultiLineTextEdit* {
        auto* host =
            dynamic_cast<ScriptSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(InstEdit::kScriptEditor));
        auto* slots = host ? dynamic_cast<ScriptModule*>(host->embeddedForm()) : nullptr;
        panel = slots ? slots->editPanel() : nullptr;
        return panel ? shownEditor(*panel) : nullptr;
    };
    const auto expectSource = [&](const char* when) {
        MultiLineTextEdit* source = shownSource();
        ASSERT_NE(source, nullptr) << when;
        EXPECT_EQ(source->text(), text) << when;
    };
    ASSERT_NO_FATAL_FAILURE(expectSource("first entry"));

    const ChangeRecord whole{-1, 0};
    engine.setCurrentInstrument(-1);
    manager.editContext().queueChange(whole, nullptr);
    settle(manager, window.frame);
    ASSERT_FALSE(multi->editMode());
    engine.setCurrentInstrument(0);
    manager.editContext().queueChange(whole, nullptr);
    settle(manager, window.frame);
    ASSERT_TRUE(multi->editMode());
    ASSERT_NO_FATAL_FAILURE(expectSource("entered again"));

    MultiLineTextEdit* source = shownSource();
    ASSERT_NE(panel, nullptr);
    const QV::GP::Rect r = panel->toWindow(source->rect());
    ASSERT_LT(r.top + 20, 640) << "the editor shows in the window";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "script_source_reentered.png");
    const uint32_t ink = 0xE6E6E6u; // the editor's text font (4)
    EXPECT_GT(pixelsOf(id, ink, r.left, r.top, 80, 20), 10) << "the source's first line is drawn";
}

// The multi's script panel in the rack view: its slot panel (129), the
// slot's user interface (161) with a knob at grid cell (1, 2) and, with the
// slot's editor open, the multi's source editor (240), as the multi bar's
// script switch shows them.
TEST_F(X11ScriptPanelsTest, TheMultisScriptPanelShowsItsSlotItsKnobAndItsEditor)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the multi"), 0, error), nullptr) << error;
    engine.setScriptSource(-1, 0, "on init\ndeclare ui_knob $k(0, 100, 1)\nmove_control($k, 2, 3)\n$k := 30\nend on\n",
                           true);
    ASSERT_NE(engine.rack().multiScripts[0], nullptr);
    engine.rack().multiScriptSlots[0].sourceEditorOpen = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    multi->setMultiScriptVisible(true);
    settle(manager, window.frame);
    auto* host = dynamic_cast<ScriptSubFormCtrl*>(static_cast<QV::QGL::Form*>(multi)->findControl(Multi::kScriptEditorId));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->isVisible());
    auto* slots = dynamic_cast<ScriptModule*>(host->embeddedForm());
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->formResourceId(), ScriptModule::kMultiFormId);
    EXPECT_TRUE(slots->isMulti());
    ScriptUIModuleBase* ui = slots->uiPanel();
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(dynamic_cast<MultiScriptUIModule*>(ui), nullptr);
    EXPECT_EQ(ui->formResourceId(), MultiScriptUIModule::kFormId);
    ScriptEditModule* editor = slots->editPanel();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->formResourceId(), ScriptEditModule::kMultiFormId);
    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(knob, nullptr);
    ASSERT_TRUE(knob->isVisible());
    EXPECT_EQ(std::lround(knob->scaledValue()), 30);
    EXPECT_EQ(knob->rect().left, ui->gridOriginX() + 92);
    EXPECT_EQ(knob->rect().top, ui->gridOriginY() + 2 * 21);

    ASSERT_NO_FATAL_FAILURE(waitUntilKnobShown(window, *ui, *knob));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect k = ui->toWindow(knob->rect());
    EXPECT_EQ(screenPixel(id, {k.left + 80, k.top + 35}), rgb(kKnobFormColour)) << "the knob's form";
    EXPECT_EQ(screenPixel(id, {k.left - 4, k.top + 20}), rgb(kScriptUiColour)) << "form 161 around it";
    const QV::GP::Rect bypass = ui->toWindow(static_cast<QV::QGL::Form*>(ui)->findControl(ScriptUIModule::kBypassSwitch)->rect());
    EXPECT_EQ(screenPixel(id, {bypass.left + 1, bypass.bottom - 2}), rgb(kButtonColour)) << "Bypass whole";
    if (slots->editorHost()->isVisible()) {
        const QV::GP::Rect e = editor->toWindow(QV::GP::Rect{0, 0, editor->width(), editor->height()});
        EXPECT_EQ(screenPixel(id, {e.right - 3, e.top + 2}), rgb(kMultiEditorColour)) << "form 240";
    } else {
        ADD_FAILURE() << "the multi slot's editor is open";
    }
    keepScreenshot(id, "script_multi_panel.png");
}

// The multi's editor, opened over a quick-load pane the user left tall,
// shows whole: the pane gives way to it and lies below its last pixel.
// Kept as build/artefacts/script_multi_over_quickload.png.
TEST_F(X11ScriptPanelsTest, TheMultisEditorShowsWholeAboveATallQuickLoadPane)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the multi"), 0, error), nullptr) << error;
    engine.setScriptSource(-1, 0, "on init\ndeclare ui_knob $k(0, 100, 1)\nend on\n", true);
    engine.rack().multiScriptSlots[0].sourceEditorOpen = true;
    const int32_t remembered = gPreferences.quickloadHeight;
    gPreferences.quickloadHeight = 2000;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    manager.quickloadVisible = true;
    manager.requestRelayout(true);
    settle(manager, window.frame);
    auto* rack = dynamic_cast<RackContainerForm*>(manager.rack());
    ASSERT_NE(rack, nullptr);
    multi->setMultiScriptVisible(true);
    settle(manager, window.frame);
    gPreferences.quickloadHeight = remembered;

    QV::QGL::Control* editorControl = static_cast<QV::QGL::Form*>(multi)->findControl(Multi::kScriptEditorId);
    auto* host = dynamic_cast<ScriptSubFormCtrl*>(editorControl);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->isVisible());
    auto* slots = dynamic_cast<ScriptModule*>(host->embeddedForm());
    ASSERT_NE(slots, nullptr);
    ScriptEditModule* editor = slots->editPanel();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(slots->editorHost()->isVisible());
    const QV::QGL::Control* pane = rack->section(RackContainerForm::kQuickLoadId);
    ASSERT_TRUE(pane->isVisible());
    const QV::GP::Rect e = editor->toWindow(QV::GP::Rect{0, 0, editor->width(), editor->height()});
    const QV::GP::Rect q = rack->toWindow(pane->rect());
    EXPECT_LT(e.bottom, q.top) << "the editor ends above the pane";
    EXPECT_EQ(q.height(), rack->height() - host->rect().height() - 80) << "as high as leaves the rows room";

    window.frame.impl()->show(true);
    settle(manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    EXPECT_EQ(screenPixel(id, {e.right - 3, e.top + 2}), rgb(kMultiEditorColour)) << "form 240's top";
    EXPECT_EQ(screenPixel(id, {e.right - 3, e.bottom - 3}), rgb(kMultiEditorColour)) << "form 240's bottom";
    keepScreenshot(id, "script_multi_over_quickload.png");
}

// "Apply from..." "... Clipboard" in the multi's editor: Apply takes the
// clipboard's script, which runs and shows its knob where it put it. Kept
// as build/artefacts/script_multi_clipboard.png.
TEST_F(X11ScriptPanelsTest, TheMultisEditorAppliesTheClipboardsScript)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the clipboard"), 0, error), nullptr) << error;
    engine.setScriptSource(-1, 0, "on init\nend on\n", true);
    engine.rack().multiScriptSlots[0].sourceEditorOpen = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ScriptModule* slots = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMultiScripts(window, multi, slots));
    ZantrelFormManager& manager = window.manager;
    ScriptEditModule* editor = slots->editPanel();
    ASSERT_NE(editor, nullptr);
    editor->refresh();
    MultiLineTextEdit* source = shownEditor(*editor);
    ASSERT_NE(source, nullptr) << "the multi slot's source editor shows";

    editor->chooseSource(1, {});
    EXPECT_TRUE(engine.rack().multiScriptSlots[0].editorFlag);
    const std::string script = "on init\ndeclare ui_knob $clip(0, 100, 1)\nmove_control($clip, 2, 3)\n$clip := 70\nend on\n";
    QV::UIA::TextClipBoardFormat clip;
    clip.setText(script);
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(clip));
    ASSERT_TRUE(editor->apply(0));
    EXPECT_EQ(source->text(), script);
    EXPECT_STREQ(engine.rack().multiScriptSlots[0].sourceText.text(), script.c_str());

    slots->refresh();
    settle(manager, window.frame);
    ScriptUIModuleBase* ui = slots->uiPanel();
    ASSERT_NE(ui, nullptr);
    auto* knob = dynamic_cast<ComboKnob*>(ui->scriptControl(kScriptControlKnob, 0));
    ASSERT_NE(knob, nullptr) << "the clipboard's script runs";
    EXPECT_EQ(std::lround(knob->scaledValue()), 70);
    ASSERT_NO_FATAL_FAILURE(waitUntilKnobShown(window, *ui, *knob));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect k = ui->toWindow(knob->rect());
    EXPECT_EQ(screenPixel(id, {k.left + 80, k.top + 35}), rgb(kKnobFormColour)) << "the knob's form";
    EXPECT_EQ(screenPixel(id, {k.left - 4, k.top + 20}), rgb(kScriptUiColour)) << "form 161 around it";
    keepScreenshot(id, "script_multi_clipboard.png");
}

// A multi reopened over the one the editor showed, its second slot holding
// an edit that does not compile: the slot's editor says why and marks the
// line, where it still said what it had said of the script before. Kept as
// build/artefacts/script_multi_reopened_error.png.
TEST_F(X11ScriptPanelsTest, AReopenedMultisScriptThatDoesNotCompileSaysWhy)
{
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the multi"), 0, error), nullptr) << error;
    const zt::TempDir temp;
    const BPath file = diskPath(temp.path() / "Broken.zqm");
    engine.setScriptSource(-1, 1, "on midi_in\ndeclare $x\n$y := 5\nend on\n", false);
    engine.rack().multiScriptSlots[1].sourceEditorOpen = true;
    engine.rack().showMultiScript = true;
    ASSERT_EQ(engine.savePatchFile(-1, file, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine.setScriptSource(-1, 1, "on midi_in\nend on\n", true);

    RackWindow window(engine);
    Multi* multi = nullptr;
    ScriptModule* slots = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMultiScripts(window, multi, slots));
    ZantrelFormManager& manager = window.manager;
    slots->selectSlot(1);
    ScriptEditModule* editor = slots->editPanel();
    ASSERT_NE(editor, nullptr);
    editor->refresh();
    ASSERT_NE(shownEditor(*editor), nullptr);
    ASSERT_TRUE(editor->apply(1));
    ASSERT_EQ(editor->statusText(1), "script updated (no errors)");
    // The applied script is an edit of the multi; as if it were saved, the
    // file replaces the multi without asking.
    engine.setInstrumentChanged(-1, false, false);

    gPreferences.showReplaceMultiDialog = false;
    ASSERT_TRUE(slots->loadMulti(file));
    settle(manager, window.frame);
    ASSERT_TRUE(engine.rack().multiScriptSlots[1].touchedButNotApplied);
    auto* host =
        dynamic_cast<ScriptSubFormCtrl*>(static_cast<QV::QGL::Form*>(multi)->findControl(Multi::kScriptEditorId));
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->embeddedForm(), slots);
    ASSERT_EQ(slots->editPanel(), editor);
    slots->selectSlot(1);
    slots->refresh();
    settle(manager, window.frame);
    MultiLineTextEdit* source = shownEditor(*editor);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), "on midi_in\ndeclare $x\n$y := 5\nend on\n");
    EXPECT_NE(editor->statusText(1).find("was not declared"), std::string::npos) << editor->statusText(1);
    auto* status = dynamic_cast<QV::QGL::LabelControl*>(static_cast<QV::QGL::Form*>(editor)->findControl(
        ScriptEditModule::kStatusLabel));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), editor->statusText(1));
    EXPECT_EQ(source->markedLine(), 2) << "the line that uses $y";
    window.frame.impl()->show(true);
    settle(manager, window.frame);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "script_multi_reopened_error.png");
}

// The Delete key in the multi's source editor, as the server sends it: the
// key removes the character after the caret, and the DEL character the key
// also carries as text is not typed in its place. Kept as
// build/artefacts/script_multi_delete_key.png.
TEST_F(X11ScriptPanelsTest, TheDeleteKeyInTheMultisSourceEditorTypesNoCharacter)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Under the editor"), 0, error), nullptr) << error;
    engine.setScriptSource(-1, 0, "on init\nend on\n", true);
    engine.rack().multiScriptSlots[0].sourceEditorOpen = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    multi->setMultiScriptVisible(true);
    window.frame.impl()->show(true);
    settle(manager, window.frame);
    auto* host = dynamic_cast<ScriptSubFormCtrl*>(static_cast<QV::QGL::Form*>(multi)->findControl(Multi::kScriptEditorId));
    ASSERT_NE(host, nullptr);
    auto* slots = dynamic_cast<ScriptModule*>(host->embeddedForm());
    ASSERT_NE(slots, nullptr);
    ScriptEditModule* panel = slots->editPanel();
    ASSERT_NE(panel, nullptr);
    panel->refresh();
    settle(manager, window.frame);
    MultiLineTextEdit* source = shownEditor(*panel);
    ASSERT_NE(source, nullptr) << "the multi slot's source editor shows";
    ASSERT_EQ(source->text(), "on init\nend on\n");

    const QV::GP::Rect r = panel->toWindow(source->rect());
    ASSERT_LT(r.top + 20, 640) << "the editor shows in the window";
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(r.left + 60) + " " +
                  std::to_string(r.top + 10) + " click 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    ASSERT_EQ(run("xdotool windowfocus --sync " + id + " key ctrl+Home Delete").exitCode, 0);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return source->text() != "on init\nend on\n";
    })) << "the key press changes the script";
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    EXPECT_EQ(source->text(), "n init\nend on\n") << "one character gone, none typed";
    settle(manager, window.frame);
    keepScreenshot(id, "script_multi_delete_key.png");
}

} // namespace

// A script's value edit whose name is too long for its 87 pixels shows its
// number whole, the name cut where the number's room begins; a short name
// keeps its whole width (build/artefacts/script_value_edit_long_name.png).
TEST_F(X11ScriptPanelsTest, AValueEditWithALongNameShowsItsNumberWhole)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        buildScripted(engine, "Valued", program,
                      "on init\nmake_perfview\ndeclare ui_value_edit $Amount(0, 127, 1)\n$Amount := 100\n"
                      "declare ui_value_edit $v(0, 127, 1)\n$v := 100\nend on\n"));
    ASSERT_EQ(program->editor.perfViewScriptIdx, 0);

    RackWindow window(engine);
    PerfViewModule* perf = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPerformanceView(window, perf));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index == 0 ? "Amount" : "v");
        auto* edit = dynamic_cast<ValueEditEx*>(perf->scriptControl(kScriptControlValueEdit, index));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible());
        ValueEditSubForm* form = edit->subForm();
        ASSERT_NE(form, nullptr);
        ValueEditField* field = form->valueField();
        QV::QGL::LabelControl* name = form->labelField();
        ASSERT_NE(field, nullptr);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(field->font(), nullptr);
        ASSERT_EQ(field->displayedText(), "  100");
        EXPECT_GE(field->width(), field->font()->textWidth(field->displayedText()) + 4) << "room for the number";
        EXPECT_GT(name->width(), 0) << "the name keeps a place";
        if (index == 1)
            EXPECT_EQ(name->width(), name->textWidth(name->text())) << "a short name stays whole";
        const QV::GP::Rect f = form->toWindow(field->rect());
        EXPECT_GT(pixelsOf(id, 0xE6E6E6u, f.left, f.top, f.width(), f.height()), 2) << "the digits drawn";
    }
    keepScreenshot(id, "script_value_edit_long_name.png");
}
