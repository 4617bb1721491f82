// The group panels in the real main window on a private Xvfb server: the
// program's panels and classes, a real engine with an instrument of nine
// groups in slot 0, opened for editing with the group editor shown. The
// edit view builds the group editor (from its compiled form 55), its group
// list, the amplifier and the source panel; xwd reads the active group's
// highlighted name and a plain name in the list, and the amplifier's
// volume knob writes the group's volume. The window is kept as
// build/artefacts/group_panels.png (and group_start_options.png with the
// start options shown, group_source_cpu.png with CPU profiling on,
// group_source_time_machine.png with a time machine's source form, and
// group_list_database_drop.png after a database group result is dropped
// on the list, group_list_edit_boxes.png after edit boxes are clicked,
// group_list_selected_names.png after names are Ctrl-clicked,
// group_start_key_range.png after a start option's low key is typed,
// group_start_key_range_all.png after it is typed into every group,
// group_source_purged_mode.png after a mode is refused for a purged zone,
// group_list_keys.png after the arrows walked the groups,
// group_voice_limit_undefined.png after a step without a voice group). A
// bank's header shows its program table with the
// current program's cell apart (bank_table.png), its Edit switch opens and
// closes that table (bank_table_opened.png), and the big header's
// snapshot view the snapshot strip (snapshot_strip.png), which says that
// none is loaded once its only snapshot is deleted (snapshot_deleted.png).
// The edit view's header shows the instrument's category icon
// (category_icon.png). The amplifier's Phase Invert and L/R Swap light up
// when clicked (group_amp_phase_swap.png). The info bar follows the volume
// typed for the group it describes (info_bar_followed_volume.png).
#include "x11_program_window_support.h"

#include "app/panels/group_panels.h"
#include "app/panels/group_source.h"
#include "app/panels/inst_edit.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/inst_snapshot.h"
#include "app/panels/inst_table.h"
#include "app/panels/start_criteria.h"
#include "ui/mainwindow/info_bar.h"
#include "app/panels/multi.h"
#include "app/panels/multi_controls.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/mainwindow/group_edit_menu.h"
#include "ui/toolkit/popup_menu.h"
#include "app/panels/rack_container.h"

#include "engine/files/file_kinds.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"

#include "app/module.h"
#include "ui/controls/mapping_edit_ops.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "platform/window/drag_drop.h"

#include "ui/controls/value_edit.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_events.h"
#include "varave/gp/file_type.h"

#include "engine/patchio/preset_files.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/files/undo_store.h"
#include "platform/presenter/message_box_presenter.h"
#include "testsupport/path_test_support.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

InstEditModule* panelOf(InstEdit& view, int32_t id)
{
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(view.findControl(id));
    return host ? host->panel() : nullptr;
}

class X11GroupPanelsTest : public panelstest::X11ProgramWindowTest {
protected:
    // A tone instrument in slot 0 with `groups` groups, whose edit view will
    // show its group editor.
    void makeGroups(BEngine& engine, const std::string& name, int32_t groups, BProgram*& program)
    {
        std::string error;
        program = zt::buildInstrument(engine, toneRecipe(name), 0, error);
        ASSERT_NE(program, nullptr) << error;
        while (program->groupCount() < groups)
            ASSERT_GE(program->addGroup(-1, nullptr, false), 0);
        program->storedEditor.editorsOpen[2] = true;
    }
    // The window's edit view opened with its group editor's start options
    // shown: the editor and the first start option's row.
    void openFirstStartRow(RackWindow& window, GroupEditorModule*& editor, StartCritRouterForm*& row)
    {
        Multi* multi = nullptr;
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        editor = dynamic_cast<GroupEditorModule*>(panelOf(*view, InstEdit::kGroupEditor));
        ASSERT_NE(editor, nullptr);
        auto& editorForm = static_cast<QV::QGL::Form&>(*editor);
        grouppanels::setSwitch(editorForm.findControl(GroupEditorModule::kStartOptionsSwitch), true);
        editor->onControlEvent(GroupEditorModule::kStartOptionsSwitch, QV::QGL::kValueChangedEvent, 0);
        settle(window.manager, window.frame);
        auto* first = dynamic_cast<InstEditSubFormCtrl*>(editorForm.findControl(GroupEditorModule::kStartRows[0]));
        ASSERT_NE(first, nullptr);
        row = dynamic_cast<StartCritRouterForm*>(first->panel());
        ASSERT_NE(row, nullptr);
    }
    // The key range fields of a key start option's row, as the user reaches
    // them: where a field lies in the window, how many of its pixels its
    // text draws over the field's ground (the same note draws as many), and
    // a value typed into it with the keyboard.
    struct KeyRangeFields {
        X11GroupPanelsTest& test;
        RackWindow& window;
        QV::QGL::Form& keys;
        std::string id;
        QV::GP::Rect field(int32_t control) const
        {
            auto* edit = dynamic_cast<ValueEditEx*>(keys.findControl(control));
            EXPECT_NE(edit, nullptr);
            return edit ? edit->editForm()->toWindow(edit->valueField()->rect()) : QV::GP::Rect{};
        }
        int32_t ink(const QV::GP::Rect& r) const
        {
            return r.width() * r.height() - test.pixelsOf(id, 0x1C1E21u, r.left, r.top, r.width(), r.height());
        }
        void type(const QV::GP::Rect& r, const std::string& text) const
        {
            const QV::UIA::Point at =
                window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            test.run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
            test.settle(window.manager, window.frame);
            test.run("xdotool key ctrl+a type " + text);
            test.run("xdotool key Return");
            test.settle(window.manager, window.frame);
        }
        // Away from the edits, whose arrows show while the mouse is over one.
        void moveAway() const
        {
            test.run("xdotool mousemove 0 0");
            window.frame.update();
            test.settle(window.manager, window.frame);
        }
    };
    KeyRangeFields keyRangeFields(RackWindow& window, StartCritRouterForm& row)
    {
        QV::QGL::Form* keys = row.subPanel();
        EXPECT_NE(dynamic_cast<StartCriteriaSubForm_Key*>(keys), nullptr);
        return {*this, window, *keys, std::to_string(backend.nativeWindow(window.frame.getHandle()))};
    }
    // The window's edit view opened, with its group editor and the editor's
    // list of groups.
    void openGroupList(RackWindow& window, Multi*& multi, GroupEditorModule*& editor, GroupListForm*& list)
    {
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        editor = dynamic_cast<GroupEditorModule*>(panelOf(*view, InstEdit::kGroupEditor));
        ASSERT_NE(editor, nullptr);
        list = editor->list();
        ASSERT_NE(list, nullptr);
    }
    // How many pixels of the value field `shown` (window coordinates) are
    // not the field's ground, with the pointer away from every edit.
    int32_t fieldInk(RackWindow& window, const QV::GP::Rect& shown)
    {
        run("xdotool mousemove 0 0");
        window.frame.update();
        settle(window.manager, window.frame);
        const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        return shown.width() * shown.height() -
               pixelsOf(id, 0x1C1E21u, shown.left, shown.top, shown.width(), shown.height());
    }
    // `text` typed into the value field `shown` with the keyboard, ended by Enter.
    void typeIntoField(RackWindow& window, const QV::GP::Rect& shown, const std::string& text)
    {
        const QV::UIA::Point at =
            window.frame.clientToScreen({(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2});
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
        settle(window.manager, window.frame);
        run("xdotool key ctrl+a type " + text);
        run("xdotool key Return");
        settle(window.manager, window.frame);
    }
    // A click on group 2's name ("Legato") describes it in the info bar;
    // then the editing ends, or with `deleted` the group is deleted from the
    // group editor's edit menu: either way the box says nothing is selected
    // and draws no details.
    void describeAGroupThenDropIt(bool deleted)
    {
        if (!zt::haveProgram("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        BEngine engine;
        BProgram* program = nullptr;
        ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Described", 3, program));
        program->group(1)->name = "Legato";

        RackWindow window(engine);
        Multi* multi = nullptr;
        GroupEditorModule* editor = nullptr;
        GroupListForm* list = nullptr;
        ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
        auto* bar = dynamic_cast<InfoBar*>(window.manager.infoBar());
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        InfoBarFileInfo* box = bar->fileInfo();
        ASSERT_NE(box, nullptr);
        const QV::GP::Rect r = list->toWindow(list->nameSwitch(1)->rect());
        const QV::UIA::Point at = window.frame.clientToScreen({r.left + 10, (r.top + r.bottom) / 2});
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1 mousemove 0 0");
        settle(window.manager, window.frame);
        ASSERT_EQ(box->title()->text(), "Legato");
        const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        // The ink of the box's first line ("This Group includes: ") against
        // the box's colour at the line's right end.
        const QV::GP::Rect line = box->toWindow(box->line(0)->rect());
        const auto ink = [&] {
            const uint32_t colour =
                uint32_t(std::stoul(screenPixel(id, {line.right - 2, (line.top + line.bottom) / 2})));
            return line.width() * line.height() -
                   pixelsOf(id, colour, line.left, line.top, line.width(), line.height());
        };
        EXPECT_GT(ink(), 20) << "the group's details drawn";

        if (deleted) {
            auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(
                static_cast<QV::QGL::Form&>(*editor).findControl(GroupEditorModule::kEditMenu));
            ASSERT_NE(menu, nullptr);
            int32_t entry = -1;
            for (int32_t i = 0; i < menu->model().itemCount(); ++i)
                if (menu->model().item(i)->id == kGroupDelete)
                    entry = i;
            ASSERT_GE(entry, 0);
            menu->model().setSelectedIndex(entry);
            editor->onControlEvent(GroupEditorModule::kEditMenu, QV::QGL::kValueChangedEvent, 0);
            settle(window.manager, window.frame);
            settle(window.manager, window.frame);
            ASSERT_EQ(program->groupCount(), 2);
            ASSERT_NE(program->group(1)->name, "Legato");
        } else {
            ASSERT_NO_FATAL_FAILURE(leaveEditView(window, multi));
        }
        EXPECT_EQ(box->title()->text(), "nothing selected");
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(box->line(i)->text(), "") << i;
        EXPECT_EQ(bar->typeIcon()->pictureId(), 147);
        EXPECT_EQ(ink(), 0) << "no details left drawn";
        keepScreenshot(id, deleted ? "info_bar_deleted_group.png" : "info_bar_after_editing.png");
    }
    // `typed` typed into `edit` of `panel`, read back through `value` as
    // `typedValue`, then one undo: `value` is `oldValue` again and the field
    // draws as before the edit. The typed state is kept as `screenshot`.
    void typeThenUndo(RackWindow& window, BEngine& engine, Module& panel, ValueEditEx& edit, const std::string& typed,
                      const std::function<int32_t()>& value, int32_t typedValue, const char* screenshot)
    {
        const int32_t oldValue = value();
        const QV::GP::Rect shown = edit.editForm()->toWindow(edit.valueField()->rect());
        const int32_t before = fieldInk(window, shown);
        EXPECT_GT(before, 10) << "the field draws its " << oldValue;

        typeIntoField(window, shown, typed);
        ASSERT_EQ(value(), typedValue);
        EXPECT_NE(fieldInk(window, shown), before) << "the field draws " << typed;
        keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), screenshot);

        ASSERT_TRUE(engine.stepUndoHistory(0, -1)) << "the typed value is an undo step";
        const ChangeRecord record{0, 0};
        panel.queueChange(&record, true);
        settle(window.manager, window.frame);
        EXPECT_EQ(value(), oldValue);
        EXPECT_EQ(fieldInk(window, shown), before) << "the field draws " << oldValue << " again";
        window.manager.setEngine(nullptr);
        engine.setFormManager(nullptr);
    }
    // Snapshots belong to an instrument with a file of its own: the program
    // gets one, and its user snapshot folder is made.
    void giveOwnFile(BProgram& program, std::filesystem::path& user)
    {
        const std::filesystem::path own = temp.path() / "own.zqi";
        std::ofstream(own) << "zqi";
        program.path = posixPath(own.string());
        BPath folder;
        ASSERT_TRUE(program.snapshot.userSnapshotFolder(folder));
        user = folder.toText(false, BPath::kNativeStyle);
        std::filesystem::create_directories(user);
    }
    // The window's rack opened: the snapshot strip of its first big header.
    void openStrip(RackWindow& window, InstSnapshotForm*& strip)
    {
        Multi* multi = nullptr;
        ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
        InstHeaderBig* big = nullptr;
        ASSERT_NO_FATAL_FAILURE(firstBigHeader(multi, big));
        auto* host = dynamic_cast<QV::QGL::SubFormControl*>(
            static_cast<QV::QGL::Form*>(big)->findControl(InstHeaderBase::kSnapshotSubForm));
        ASSERT_NE(host, nullptr);
        strip = dynamic_cast<InstSnapshotForm*>(host->embeddedForm());
        ASSERT_NE(strip, nullptr);
    }
    // A click of the pointer on one of the strip's switches, and the window
    // settled.
    void clickStripSwitch(RackWindow& window, InstSnapshotForm& strip, int32_t id)
    {
        const QV::GP::Rect button = strip.toWindow(static_cast<QV::QGL::Form&>(strip).findControl(id)->rect());
        const QV::UIA::Point screen =
            window.frame.clientToScreen({(button.left + button.right) / 2, (button.top + button.bottom) / 2});
        run("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1");
        settle(window.manager, window.frame);
        settle(window.manager, window.frame);
    }
    // The strip's name field once the strip is drawn, its window's id, and
    // the ink right of where a four-letter name ends (0: only a longer text
    // reaches there).
    struct StripName {
        QV::QGL::TextEditControl* edit = nullptr;
        std::string id;
        std::function<int32_t()> inkRight;
    };
    void showStripName(RackWindow& window, InstSnapshotForm& strip, StripName& shown)
    {
        auto& form = static_cast<QV::QGL::Form&>(strip);
        shown.edit = dynamic_cast<QV::QGL::TextEditControl*>(form.findControl(InstSnapshotForm::kNameEdit));
        ASSERT_NE(shown.edit, nullptr);
        const QV::GP::Rect frameRect = strip.toWindow(form.findControl(InstSnapshotForm::kFrame)->rect());
        const QV::UIA::Point at{frameRect.right - 4, frameRect.top + 4};
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window.manager, window.frame, [&] { return at; }, 0xFFFBFAF5u));
        shown.id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        const QV::GP::Rect field = strip.toWindow(shown.edit->rect());
        shown.inkRight = [this, field, id = shown.id] {
            const int32_t left = field.left + 40;
            const int32_t width = 50;
            return width * field.height() - pixelsOf(id, 0xFBFAF5u, left, field.top, width, field.height());
        };
    }
};

TEST_F(X11GroupPanelsTest, TheEditViewShowsTheGroupEditorListAmplifierAndSource)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Nine groups");
    std::string error;
    BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    while (program->groupCount() < 9)
        ASSERT_GE(program->addGroup(-1, nullptr, false), 0);
    for (int32_t i = 0; i < 9; ++i)
        program->group(i)->name = "group " + std::to_string(i + 1);
    program->setActiveGroup(4);
    program->storedEditor.editorsOpen[2] = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    auto* editor = dynamic_cast<GroupEditorModule*>(panelOf(*view, InstEdit::kGroupEditor));
    ASSERT_NE(editor, nullptr) << "the group editor is built";
    EXPECT_EQ(editor->resourceId(), GroupEditorModule::kFormId);
    GroupListForm* list = editor->list();
    ASSERT_NE(list, nullptr) << "the group list is built";
    auto* amp = dynamic_cast<GroupAmpModule*>(panelOf(*view, InstEdit::kAmplifier));
    ASSERT_NE(amp, nullptr);
    auto* source = dynamic_cast<GroupSourceModule*>(panelOf(*view, InstEdit::kSource));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->resourceId(), GroupSourceModule::kCompactForm);

    // Nine groups: three rows, the ninth name at the left of the third.
    ASSERT_EQ(list->rowCount(), 9);
    EXPECT_EQ(list->nameSwitch(8)->rect().left, GroupListForm::nameRect(0).left);
    EXPECT_EQ(list->nameSwitch(8)->rect().top, GroupListForm::nameRect(0).top + 2 * GroupListForm::kRowHeight);
    EXPECT_EQ(list->nameSwitch(8)->text(), "group 9");

    // The active group's name (group 5) is drawn highlighted, a plain name
    // (group 6) on the list's background, at the right end of each.
    const QV::GP::Rect active = list->toWindow(list->nameSwitch(4)->rect());
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(
        manager, frame, [&] { return QV::UIA::Point{active.right - 4, active.top + 2}; },
        GroupListForm::kActiveColour));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, {active.right - 4, active.top + 2}), rgb(GroupListForm::kActiveColour));
    const QV::GP::Rect plain = list->toWindow(list->nameSwitch(5)->rect());
    EXPECT_EQ(screenPixel(id, {plain.right - 4, plain.top + 2}), rgb(GroupListForm::kListColour));
    keepScreenshot(id, "group_panels.png");

    // Edit All Groups off leaves the active group alone flagged.
    editor->setEditAllGroups(false);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(program->group(i)->selectedForEdit, i == 4) << i;
    // A Shift-click on group 2 from the active group 5 selects 2 to 5.
    QV::UIA::MouseButtonEventData shiftClick{0, 0, 1 << 28, 1, QV::UIA::kMouseRelease};
    list->onControlEvent(1, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&shiftClick));
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(program->group(i)->selectedInGroupEditor, i >= 1 && i <= 4) << i;
    // Arrows at the grid's ends keep the active group.
    editor->setSelected(true);
    program->setActiveGroup(8);
    EXPECT_TRUE(editor->handleKey(GroupEditorModule::kKeyRight, false, false));
    EXPECT_TRUE(editor->handleKey(GroupEditorModule::kKeyDown, false, false));
    EXPECT_EQ(program->editor.activeGroupIdx, 8);
    EXPECT_TRUE(editor->handleKey(GroupEditorModule::kKeyUp, false, false));
    EXPECT_EQ(program->editor.activeGroupIdx, 4);
    settle(manager, frame);
    // No voice group: the limit menus read "-" and are disabled.
    auto* kill = dynamic_cast<QV::QGL::SwitchControl*>(static_cast<QV::QGL::Form*>(editor)->findControl(GroupEditorModule::kKillModeMenu));
    ASSERT_NE(kill, nullptr);
    EXPECT_FALSE(kill->isEnabled());
    EXPECT_EQ(kill->text(), "-");

    // The start options: one used criterion shows two rows, the first with
    // the key range.
    program->group(4)->startCriteria[0].mode = 1;
    grouppanels::setSwitch(static_cast<QV::QGL::Form*>(editor)->findControl(GroupEditorModule::kStartOptionsSwitch),
                           true);
    editor->onControlEvent(GroupEditorModule::kStartOptionsSwitch, QV::QGL::kValueChangedEvent, 0);
    settle(manager, frame);
    auto* first = dynamic_cast<InstEditSubFormCtrl*>(
        static_cast<QV::QGL::Form*>(editor)->findControl(GroupEditorModule::kStartRows[0]));
    auto* third = dynamic_cast<InstEditSubFormCtrl*>(
        static_cast<QV::QGL::Form*>(editor)->findControl(GroupEditorModule::kStartRows[2]));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(third->isVisible());
    auto* row = dynamic_cast<StartCritRouterForm*>(first->panel());
    ASSERT_NE(row, nullptr);
    EXPECT_NE(dynamic_cast<StartCriteriaSubForm_Key*>(row->subPanel()), nullptr);
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    keepScreenshot(id, "group_start_options.png");

    // CPU profiling on: the source panel's load switch appears with the
    // edited group's measured load.
    BGroup& edited = *program->group(program->editor.activeGroupIdx);
    edited.sourceMode.cpuLoad = 0.125f;
    edited.voiceCount = 1;
    engine.setCpuProfiling(true);
    source->refresh();
    source->handleEvent(QV::QGL::kTimerTickEvent, 0);
    auto* cpu = dynamic_cast<QV::QGL::SwitchControl*>(
        static_cast<QV::QGL::Form*>(source)->findControl(GroupSourceModule::kCpuSwitch));
    ASSERT_NE(cpu, nullptr);
    EXPECT_TRUE(cpu->isVisible());
    EXPECT_EQ(cpu->text(), source->displayText(GroupSourceModule::kCpuTag) + "%");
    settle(manager, frame);
    keepScreenshot(id, "group_source_cpu.png");
    edited.voiceCount = 0;
    engine.setCpuProfiling(false);

    // "time machine 2" picked from the source's mode menu swaps in the
    // larger source form: its speed knob spells its unit, though its unit
    // menu also offers note values and the zone's tempo.
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(
        static_cast<QV::QGL::Form*>(source)->findControl(GroupSourceModule::kModeMenu));
    ASSERT_NE(modes, nullptr);
    ASSERT_TRUE(modes->model().selectItemById(5));
    source->onControlEvent(GroupSourceModule::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    settle(manager, frame);
    ASSERT_EQ(edited.sourceMode.type, 5);
    auto* machine = dynamic_cast<GroupSourceModule*>(panelOf(*view, InstEdit::kSource));
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->resourceId(), GroupSourceModule::kExtendedForm);
    expectKnobUnits(id, *machine, {{GroupSourceModule::kSpeedKnob, "%"}});
    auto* speed = dynamic_cast<ComboKnob*>(
        static_cast<QV::QGL::Form*>(machine)->findControl(GroupSourceModule::kSpeedKnob));
    ASSERT_NE(speed, nullptr);
    ASSERT_NE(speed->subForm(), nullptr);
    EXPECT_TRUE(speed->subForm()->unitMenu().selectItemById(ComboKnob::kZoneUnit)) << "the unit menu offers \"zone\"";
    keepScreenshot(id, "group_source_time_machine.png");
    edited.sourceMode.type = 0;
    view->rebuildPanels();
    settle(manager, frame);

    // A group result of the database tab dropped on the list, through the
    // window: a tenth group, its unticked edit box drawn in the third row
    // where the list was empty, as group 2's is.
    const BPath saved = BPath::fromFileName(QV::GP::FileName((temp.path() / "Dragged.zqg").string()));
    ASSERT_EQ(engineMappingEditOps().saveGroup(engine, 0, 1, saved, BPath(), 0, false, false), 0);
    QV::GP::Rect box = list->toWindow(list->editToggle(1)->rect());
    box.top += 2 * GroupListForm::kRowHeight;
    box.bottom += 2 * GroupListForm::kRowHeight;
    const QV::UIA::Point boxCentre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    EXPECT_EQ(screenPixel(id, boxCentre), rgb(GroupListForm::kListColour)) << "no tenth group yet";
    GroupDropData results({saved});
    platform::window::ComPtr<platform::window::DataObject> object(
        new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&results, nullptr)));
    QV::UIA::DragDropData drag;
    drag.dataObject = object.get();
    drag.offeredEffects = platform::window::DROPEFFECT_COPY;
    drag.x = boxCentre.x;
    drag.y = boxCentre.y;
    EXPECT_TRUE(manager.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag)));
    EXPECT_EQ(drag.effect, platform::window::DROPEFFECT_COPY) << "the list takes the group results";
    EXPECT_TRUE(manager.handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag)));
    ASSERT_EQ(program->groupCount(), 10);
    EXPECT_EQ(program->group(9)->name, program->group(1)->name);
    editor->refresh();
    settle(manager, frame);
    ASSERT_EQ(list->rowCount(), 10);
    EXPECT_EQ(list->toWindow(list->editToggle(9)->rect()).top, box.top);
    const QV::GP::Rect second = list->toWindow(list->editToggle(1)->rect());
    EXPECT_EQ(screenPixel(id, boxCentre),
              screenPixel(id, {(second.left + second.right) / 2, (second.top + second.bottom) / 2}));
    keepScreenshot(id, "group_list_database_drop.png");
}

// A group playing on release shows its release time in full: the source's
// "t(ms)" edit, in the sampler's form and in a time machine's, holds the
// widest time, 25000 ms, beside its caption inside its frame, its digits
// drawn. Kept as build/artefacts/group_source_release_time.png.
TEST_F(X11GroupPanelsTest, TheSourcesReleaseTimeShowsItsWholeValueInBothForms)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Release time"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    BGroup& group = *program->group(0);
    group.releaseTrigger = true;
    group.rlsTrigCounter = 25000;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto expectWholeTime = [&](int32_t form) {
        auto* source = dynamic_cast<GroupSourceModule*>(panelOf(*view, InstEdit::kSource));
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->resourceId(), form);
        auto* edit = dynamic_cast<ValueEditEx*>(source->Form::findControl(GroupSourceModule::kReleaseTimeEdit));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible()) << "release trigger on shows the time";
        ValueEditField* field = edit->valueField();
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->font(), nullptr);
        ASSERT_NE(edit->editForm(), nullptr);
        const QV::GP::Rect shown = edit->editForm()->toWindow(field->rect());
        EXPECT_GE(shown.width(), field->font()->textWidth(std::string_view("25000")) + 4)
            << "form " << form << ": the field holds the widest time";
        const QV::GP::Rect whole = source->toWindow(edit->rect());
        EXPECT_LE(shown.right, whole.right) << "the field stays inside the edit";
        QV::QGL::Control* frame = source->Form::findControl(GroupSourceModule::kReleaseTimeLabel);
        ASSERT_NE(frame, nullptr);
        const QV::GP::Rect framed = source->toWindow(frame->rect());
        EXPECT_LE(framed.left, whole.left);
        EXPECT_GE(framed.right, whole.right) << "the frame encloses the edit";
        const QV::GP::Rect note = source->toWindow(source->Form::findControl(GroupSourceModule::kNoteMonoLabel)->rect());
        EXPECT_GT(note.left, framed.right) << "note mono follows the frame";
        const int32_t plain = pixelsOf(id, 0x1C1E21u, shown.left, shown.top, shown.width(), shown.height());
        EXPECT_GT(shown.width() * shown.height() - plain, 40) << "form " << form << ": the digits are drawn";
    };
    ASSERT_NO_FATAL_FAILURE(expectWholeTime(GroupSourceModule::kCompactForm));
    keepScreenshot(id, "group_source_release_time.png");

    group.sourceMode.type = 5;
    view->rebuildPanels();
    settle(window.manager, window.frame);
    ASSERT_NO_FATAL_FAILURE(expectWholeTime(GroupSourceModule::kExtendedForm));
}

// The source panel's preset button keeps its caption "Preset" after a
// choice, as every other panel's preset button does: the button is clicked
// open with the pointer (xdotool), a user preset of the source is picked
// from the menu it drew, and the button still reads "Preset" with the same
// pixels (group_source_preset.png).
TEST_F(X11GroupPanelsTest, TheSourcesPresetButtonKeepsItsCaptionAfterAChoice)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, toneRecipe("Source preset"), 0, error), nullptr) << error;
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* source = dynamic_cast<GroupSourceModule*>(panelOf(*view, InstEdit::kSource));
    ASSERT_NE(source, nullptr);
    const std::filesystem::path folder = source->presetFolder(true).toText(false, BPath::kNativeStyle);
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    BPath saved;
    saved.setText((folder / "Bright.zqp").string(), BPath::kNativeStyle);
    ASSERT_EQ(savePresetFile(engine, saved, source->instrumentAddress(), source->groupIndex(),
                             source->chainPosition(), source->chainId(), source->presetKind(), BPath(), 0, true,
                             false, nullptr),
              0);
    auto* presets = dynamic_cast<ButtonMenuControlWrapper*>(source->Form::findControl(GroupSourceModule::kPresetMenu));
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->text(), "Preset");
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect r = source->toWindow(presets->rect());
    const auto buttonPixels = [&] {
        std::string all;
        for (int32_t y = r.top + 2; y < r.bottom - 2; y += 3)
            for (int32_t x = r.left + 2; x < r.right - 2; x += 3)
                all += screenPixel(id, {x, y});
        return all;
    };
    const std::string before = buttonPixels();

    const QV::UIA::Point at = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    settle(window.manager, window.frame);
    QV::QGL::PopupMenu* users = presets->model().subMenu(1);
    ASSERT_NE(users, nullptr) << "the click filled the menu";
    ASSERT_EQ(users->itemCount(), 1);
    ASSERT_EQ(users->item(0)->text, "Bright  ");
    // The drawn menu's pick of "User", "Bright", as its rows report it.
    const QV::QGL::MenuPath picked{1, 0};
    ASSERT_NE(presets->menuControl().entryAt(picked), nullptr);
    EXPECT_TRUE(presets->onMenuEvent(presets->id(), QV::QGL::kValueChangedEvent,
                                     reinterpret_cast<intptr_t>(&picked)));
    settle(window.manager, window.frame);
    EXPECT_EQ(presets->text(), "Preset");
    EXPECT_TRUE(buttonPixels() == before) << "the button reads as before";
    keepScreenshot(id, "group_source_preset.png");
    std::filesystem::remove_all(folder);
}

// A mode picked from the source's drawn menu while every group takes part
// in edits and another group holds a purged zone: the program says why it
// refuses, and the panel keeps the sampler's form and its mode button's
// caption (group_source_purged_mode.png).
TEST_F(X11GroupPanelsTest, APurgedZoneInAnotherEditedGroupKeepsTheSourcesMode)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Purged"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    program->editor.activeGroupIdx = 0;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        program->zone(z)->groupIndex = 1;
        program->zone(z)->purged = true;
    }
    for (int32_t g = 0; g < 2; ++g)
        program->group(g)->selectedForEdit = true;
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* source = dynamic_cast<GroupSourceModule*>(panelOf(*view, InstEdit::kSource));
    ASSERT_NE(source, nullptr);
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(source->Form::findControl(GroupSourceModule::kModeMenu));
    ASSERT_NE(modes, nullptr);
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect r = source->toWindow(modes->rect());
    const auto buttonPixels = [&] {
        std::string all;
        for (int32_t y = r.top + 2; y < r.bottom - 2; y += 3)
            for (int32_t x = r.left + 2; x < r.right - 2; x += 3)
                all += screenPixel(id, {x, y});
        return all;
    };
    const std::string before = buttonPixels();

    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    const QV::UIA::Point at = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    settle(window.manager, window.frame);
    int32_t timeMachine = -1;
    for (int32_t i = 0; i < modes->model().itemCount(); ++i)
        if (modes->model().item(i)->text == "time machine   ")
            timeMachine = i;
    ASSERT_GE(timeMachine, 0);
    const QV::QGL::MenuPath picked{timeMachine};
    ASSERT_NE(modes->menuControl().entryAt(picked), nullptr);
    modes->onMenuEvent(modes->id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&picked));
    settle(window.manager, window.frame);
    settle(window.manager, window.frame);
    ASSERT_EQ(presenter->shown().size(), 1u) << "the refusal is said";
    EXPECT_EQ(presenter->shown()[0].text, GroupSourceModule::kPurgedMessage);
    for (int32_t g = 0; g < 2; ++g)
        EXPECT_EQ(program->group(g)->sourceMode.type, 0) << "group " << g;
    run("xdotool mousemove 0 0");
    window.frame.update();
    settle(window.manager, window.frame);
    auto* host = dynamic_cast<InstEditSubFormCtrl*>(view->findControl(InstEdit::kSource));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), GroupSourceModule::kCompactForm) << "the sampler's form stays";
    EXPECT_TRUE(buttonPixels() == before) << "the mode button reads as before";
    keepScreenshot(id, "group_source_purged_mode.png");
}

// The group list's edit boxes clicked with the pointer (xdotool): with
// Edit All Groups off, a click on group 2's box and one on group 7's each
// tick that group for editing and the box draws its tick; a second click
// on group 2's box unticks it. The active group's box stays ticked. Kept
// as build/artefacts/group_list_edit_boxes.png.
TEST_F(X11GroupPanelsTest, ClickingAGroupsEditBoxTicksItForEditing)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Edit boxes", 9, program));
    program->setActiveGroup(4);
    for (int32_t i = 0; i < 9; ++i)
        program->group(i)->selectedForEdit = i == 4;

    RackWindow window(engine);
    Multi* multi = nullptr;
    GroupEditorModule* editor = nullptr;
    GroupListForm* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
    ASSERT_EQ(list->rowCount(), 9);
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto box = [&](int32_t group) { return list->toWindow(list->editToggle(group)->rect()); };
    // The pixels of a box that its tick draws over the box's grey.
    const auto ticks = [&](int32_t group) {
        const QV::GP::Rect r = box(group);
        return r.width() * r.height() - pixelsOf(id, 0x5A5A5Au, r.left, r.top, r.width(), r.height());
    };
    const auto clickBox = [&](int32_t group) {
        const QV::GP::Rect r = box(group);
        const QV::UIA::Point at = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
        settle(window.manager, window.frame);
    };
    ASSERT_GT(ticks(4), 0) << "the active group's box shows its tick";
    EXPECT_EQ(ticks(1), 0);

    clickBox(1);
    clickBox(6);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(program->group(i)->selectedForEdit, i == 1 || i == 4 || i == 6) << i;
    EXPECT_GT(ticks(1), 0) << "group 2's box draws its tick";
    EXPECT_GT(ticks(6), 0) << "group 7's box draws its tick";
    // The edit bar says several groups are edited, the word whole inside
    // its label: the label's last columns are left clear.
    MultiControlsEditForm* bar = multi->editBar();
    ASSERT_NE(bar, nullptr);
    QV::QGL::LabelControl* several = bar->groupsLabel();
    ASSERT_NE(several, nullptr);
    EXPECT_EQ(several->text(), "Multiple");
    const QV::QGL::DETAIL::TextItem& item = several->textItem();
    EXPECT_LE(item.width(several->font()), several->width() - item.insets[0] - item.insets[1]);
    const QV::GP::Rect label = bar->toWindow(several->rect());
    const uint32_t barColour = 0x23272Bu;
    EXPECT_GT(label.width() * label.height() - pixelsOf(id, barColour, label.left, label.top, label.width(),
                                                         label.height()),
              20)
        << "the word is drawn";
    EXPECT_EQ(pixelsOf(id, barColour, label.right - 2, label.top, 2, label.height()), 2 * label.height())
        << "the word ends inside its label";
    keepScreenshot(id, "group_list_edit_boxes.png");

    clickBox(1);
    clickBox(4);
    EXPECT_FALSE(program->group(1)->selectedForEdit) << "a second click unticks group 2";
    EXPECT_TRUE(program->group(4)->selectedForEdit) << "the active group stays ticked";
    EXPECT_EQ(ticks(1), 0);
    // The box under the pointer shows the skin's hover frame, lighter than
    // the others, at the size of one frame of that picture.
    EXPECT_EQ(screenPixel(id, {box(4).left + 1, box(4).top + 1}), rgb(0x6C6C6Cu));
    EXPECT_EQ(box(4).width(), 10);
}

// The group editor's keys from the X server, as the user presses them: a
// click on a name, or beside the names, selects the editor, and the arrows
// then walk the four-column grid of groups and Ctrl+D duplicates the active
// one (group_list_keys.png); while a name is typed its arrows stay in it.
TEST_F(X11GroupPanelsTest, TheGroupEditorsArrowsAndShortcutsFollowTheKeyboard)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Keys", 9, program));
    program->setActiveGroup(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    GroupEditorModule* editor = nullptr;
    GroupListForm* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto click = [&](QV::UIA::Point at) {
        const QV::UIA::Point screen = window.frame.clientToScreen(at);
        run("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1");
        settle(window.manager, window.frame);
    };
    const auto press = [&](const std::string& keys) {
        run("xdotool key " + keys);
        settle(window.manager, window.frame);
    };
    const QV::GP::Rect second = list->toWindow(list->nameSwitch(1)->rect());
    click({(second.left + second.right) / 2, (second.top + second.bottom) / 2});
    ASSERT_EQ(program->editor.activeGroupIdx, 1) << "the click chose group 2";
    press("Right");
    EXPECT_EQ(program->editor.activeGroupIdx, 2) << "Right: the next group";
    press("Down");
    EXPECT_EQ(program->editor.activeGroupIdx, 6) << "Down: the group a row below";

    // Beside the names: below the last row, at the list's right.
    const QV::GP::Rect ninth = list->toWindow(list->nameSwitch(8)->rect());
    const QV::GP::Rect fourth = list->toWindow(list->nameSwitch(3)->rect());
    click({fourth.right - 10, ninth.bottom + 8});
    press("Left");
    EXPECT_EQ(program->editor.activeGroupIdx, 5) << "Left after a click beside the names";
    press("ctrl+d");
    EXPECT_EQ(program->groupCount(), 10) << "Ctrl+D duplicates the active group";

    window.frame.update();
    settle(window.manager, window.frame);
    const QV::GP::Rect sixth = list->toWindow(list->nameSwitch(5)->rect());
    EXPECT_EQ(screenPixel(id, {sixth.right - 4, sixth.top + 2}), rgb(GroupListForm::kActiveColour))
        << "group 6 is drawn as the active group";
    keepScreenshot(id, "group_list_keys.png");

    // While a name is typed the arrows move in the name, not through the
    // groups.
    const QV::GP::Rect third = list->toWindow(list->nameSwitch(2)->rect());
    const QV::UIA::Point at = window.frame.clientToScreen({(third.left + third.right) / 2, (third.top + third.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click --repeat 2 1");
    settle(window.manager, window.frame);
    ASSERT_EQ(list->renamedGroup(), 2) << "the double-click renames group 3";
    press("ctrl+a");
    run("xdotool type Pads");
    press("Left Left");
    run("xdotool type x");
    press("Return");
    EXPECT_EQ(program->group(2)->name, "Paxds");
    EXPECT_EQ(program->editor.activeGroupIdx, 2) << "the arrows stayed in the name";
}

// A name typed into the group list and left by a click elsewhere in the edit
// view (the amplifier's panel, then the group editor's own ground) is the
// group's name: saved with it, where it stayed typed on screen only and the
// instrument was saved with the old name.
TEST_F(X11GroupPanelsTest, ANameTypedIntoTheGroupListIsKeptByAClickElsewhere)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Renamed", 3, program));
    const std::string first = program->group(0)->name;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* editor = dynamic_cast<GroupEditorModule*>(panelOf(*view, InstEdit::kGroupEditor));
    ASSERT_NE(editor, nullptr);
    GroupListForm* list = editor->list();
    ASSERT_NE(list, nullptr);
    auto* amp = dynamic_cast<GroupAmpModule*>(panelOf(*view, InstEdit::kAmplifier));
    ASSERT_NE(amp, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto click = [&](QV::UIA::Point at, const char* how) {
        const QV::UIA::Point screen = window.frame.clientToScreen(at);
        run("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " " + how);
        settle(window.manager, window.frame);
    };
    const auto typeName = [&](int32_t group, const std::string& name) {
        const QV::GP::Rect r = list->toWindow(list->nameSwitch(group)->rect());
        click({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, "click --repeat 2 1");
        ASSERT_EQ(list->renamedGroup(), group) << "the double-click renames group " << group + 1;
        run("xdotool key ctrl+a type " + name);
        settle(window.manager, window.frame);
    };

    // The amplifier panel's ground, right of its controls. While the name
    // is typed its box is drawn white over the name's place; once it is kept
    // the name is drawn as the active group's.
    ASSERT_NO_FATAL_FAILURE(typeName(1, "Keys"));
    const QV::GP::Rect second = list->toWindow(list->nameSwitch(1)->rect());
    const QV::UIA::Point boxEnd{second.right - 4, second.top + 2};
    window.frame.update();
    settle(window.manager, window.frame);
    ASSERT_EQ(screenPixel(id, boxEnd), rgb(0xFFFFFFu)) << "the name's box is open";
    const QV::GP::Rect ground = amp->toWindow(QV::GP::Rect{amp->width() - 12, 4, amp->width() - 4, 12});
    click({ground.left + 4, ground.top + 4}, "click 1");
    EXPECT_EQ(list->renamedGroup(), -1) << "the click ended the typing";
    EXPECT_EQ(program->group(1)->name, "Keys");
    window.frame.update();
    settle(window.manager, window.frame);
    EXPECT_EQ(screenPixel(id, boxEnd), rgb(GroupListForm::kActiveColour)) << "the box is closed";
    keepScreenshot(id, "group_list_name_kept.png");

    // The group editor's ground beside its title, outside the list.
    ASSERT_NO_FATAL_FAILURE(typeName(2, "Pads"));
    const QV::GP::Rect title = editor->toWindow(QV::GP::Rect{2, 2, 6, 6});
    click({title.left + 2, title.top + 2}, "click 1");
    EXPECT_EQ(list->renamedGroup(), -1);
    EXPECT_EQ(program->group(2)->name, "Pads");
    EXPECT_EQ(program->group(0)->name, first) << "the other names stay";
}

// With more groups than the list shows, choosing the last one in the
// visible-group menu scrolls the list to it: its name is drawn as the
// active group's inside the list (group_list_last_in_view.png), and a
// double-click there renames that group.
TEST_F(X11GroupPanelsTest, ChoosingAGroupBelowTheListsViewScrollsItIntoView)
{
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Many groups", 30, program));
    program->setActiveGroup(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    GroupEditorModule* editor = nullptr;
    GroupListForm* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
    settle(window.manager, window.frame);
    auto* visible = dynamic_cast<ButtonMenuControlWrapper*>(
        static_cast<QV::QGL::Form*>(editor)->findControl(GroupEditorModule::kVisibleGroupMenu));
    ASSERT_NE(visible, nullptr);
    ASSERT_TRUE(visible->model().selectItemById(29));
    editor->onControlEvent(GroupEditorModule::kVisibleGroupMenu, QV::QGL::kValueChangedEvent, 0);
    settle(window.manager, window.frame);
    window.frame.update();
    settle(window.manager, window.frame);
    ASSERT_EQ(program->editor.activeGroupIdx, 29);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect pane = editor->toWindow(
        static_cast<QV::QGL::Form*>(editor)->findControl(GroupEditorModule::kGroupList)->rect());
    // Where the name is drawn: its place in the list moved by the list's
    // scrolling (an offset of 0 or below).
    QV::GP::Rect last = list->toWindow(list->nameSwitch(29)->rect());
    last.top += list->scrollOffset().y;
    last.bottom += list->scrollOffset().y;
    EXPECT_GE(last.top, pane.top) << "the last group's name lies inside the list";
    EXPECT_LE(last.bottom, pane.bottom) << "the last group's name lies inside the list";
    EXPECT_EQ(screenPixel(id, {last.right - 4, (last.top + last.bottom) / 2}), rgb(GroupListForm::kActiveColour))
        << "group 30 is drawn as the active group";
    keepScreenshot(id, "group_list_last_in_view.png");

    // A double-click on the scrolled name renames that group.
    if (!zt::haveProgram("xdotool"))
        return;
    const QV::UIA::Point at =
        window.frame.clientToScreen({(last.left + last.right) / 2, (last.top + last.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click --repeat 2 1");
    settle(window.manager, window.frame);
    EXPECT_EQ(list->renamedGroup(), 29) << "the double-click renames group 30";
}

// A start option's key range as the user types it: a low key typed above
// the high key stops at the high key, and the two fields then read alike
// (group_start_key_range.png).
TEST_F(X11GroupPanelsTest, AStartOptionsLowKeyTypedAboveItsHighKeyStopsThere)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Key range"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    BParStartCriteria& criterion = program->group(0)->startCriteria[0];
    criterion.mode = BParStartCriteria::kOnKey;
    criterion.key_min = 36;
    criterion.key_max = 48;
    program->storedEditor.editorsOpen[2] = true;

    RackWindow window(engine);
    GroupEditorModule* editor = nullptr;
    StartCritRouterForm* row = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstStartRow(window, editor, row));
    const KeyRangeFields keys = keyRangeFields(window, *row);
    const QV::GP::Rect low = keys.field(61), high = keys.field(60);
    ASSERT_GT(low.width(), 0);
    ASSERT_NE(keys.ink(low), keys.ink(high)) << "C1 and C2 read apart";
    keys.type(low, "C4");
    EXPECT_EQ(criterion.key_min, 48) << "the low key stops at the high key";
    EXPECT_EQ(criterion.key_max, 48);
    keys.moveAway();
    EXPECT_GT(keys.ink(high), 10) << "the note is drawn";
    EXPECT_EQ(keys.ink(low), keys.ink(high)) << "the low field shows C2, as the high field";
    keepScreenshot(keys.id, "group_start_key_range.png");
}

// The same typed into every group at once: with both groups taking part in
// edits, the low key stops at the lower of the two high keys, so the second
// group keeps a range a note can match; the high key typed down to that
// note then reads as the low one (group_start_key_range_all.png).
TEST_F(X11GroupPanelsTest, AStartOptionsLowKeyTypedInAllGroupsStopsAtEachGroupsHighKey)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Key ranges"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    for (int32_t g = 0; g < 2; ++g) {
        BParStartCriteria& criterion = program->group(g)->startCriteria[0];
        criterion.mode = BParStartCriteria::kOnKey;
        criterion.key_min = 36;
        criterion.key_max = int16_t(g == 0 ? 48 : 40);
        program->group(g)->selectedForEdit = true;
    }
    program->editor.activeGroupIdx = 0;
    program->storedEditor.editorsOpen[2] = true;

    RackWindow window(engine);
    GroupEditorModule* editor = nullptr;
    StartCritRouterForm* row = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstStartRow(window, editor, row));
    const KeyRangeFields keys = keyRangeFields(window, *row);
    const QV::GP::Rect low = keys.field(61), high = keys.field(60);
    ASSERT_GT(low.width(), 0);
    keys.type(low, "C4");
    for (int32_t g = 0; g < 2; ++g) {
        const BParStartCriteria& criterion = program->group(g)->startCriteria[0];
        EXPECT_EQ(criterion.key_min, 40) << "group " << g << ": the low key stops at the second group's high key";
        EXPECT_LE(criterion.key_min, criterion.key_max) << "group " << g;
    }
    keys.type(high, "E1");
    EXPECT_EQ(program->group(0)->startCriteria[0].key_max, 40);
    keys.moveAway();
    EXPECT_GT(keys.ink(low), 10) << "the note is drawn";
    EXPECT_EQ(keys.ink(low), keys.ink(high)) << "both fields show E1";
    keepScreenshot(keys.id, "group_start_key_range_all.png");
}

// The three-digit values of the group editor's voice limit and of a
// controller start option's controller number are drawn whole in their
// fields: each field holds the text it shows and draws as much of it as a
// wider field beside it showing the same number (the fade time and the
// controller range's high end). Kept as build/artefacts/group_widest_values.png.
TEST_F(X11GroupPanelsTest, TheVoiceLimitAndControllerNumberShowThreeDigitsWhole)
{
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Widest values"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    BGroup& group = *program->group(0);
    group.voiceGroup = 1;
    program->voiceLimits[1].maxNumVoices = 128;
    program->voiceLimits[1].msFadeTime = 128;
    BParStartCriteria& criterion = group.startCriteria[0];
    criterion.mode = BParStartCriteria::kOnController;
    criterion.controller = 127;
    criterion.cc_min = 0;
    criterion.cc_max = 127;
    program->storedEditor.editorsOpen[2] = true;

    RackWindow window(engine);
    GroupEditorModule* editor = nullptr;
    StartCritRouterForm* row = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstStartRow(window, editor, row));
    auto& editorForm = static_cast<QV::QGL::Form&>(*editor);
    QV::QGL::Form* controller = row->subPanel();
    ASSERT_NE(dynamic_cast<StartCriteriaSubForm_CC*>(controller), nullptr);
    run("xdotool mousemove 0 0");
    window.frame.update();
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto shownField = [&](QV::QGL::Form& form, int32_t control, const char* text, QV::GP::Rect& shown) {
        auto* edit = dynamic_cast<ValueEditEx*>(form.findControl(control));
        ASSERT_NE(edit, nullptr);
        ValueEditField* field = edit->valueField();
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->font(), nullptr);
        ASSERT_NE(field->displayedText().find(text), std::string::npos) << field->displayedText();
        shown = edit->editForm()->toWindow(field->rect());
        EXPECT_GE(shown.width(), field->font()->textWidth(field->displayedText()) + 4)
            << "control " << control << " holds \"" << field->displayedText() << "\"";
    };
    const auto ink = [&](const QV::GP::Rect& r) {
        return r.width() * r.height() - pixelsOf(id, 0x1C1E21u, r.left, r.top, r.width(), r.height());
    };
    QV::GP::Rect voices, fade, number, high;
    ASSERT_NO_FATAL_FAILURE(shownField(editorForm, GroupEditorModule::kMaxVoicesEdit, "128", voices));
    ASSERT_NO_FATAL_FAILURE(shownField(editorForm, GroupEditorModule::kFadeTimeEdit, "128", fade));
    ASSERT_NO_FATAL_FAILURE(shownField(*controller, 62, "127", number));
    ASSERT_NO_FATAL_FAILURE(shownField(*controller, 60, "127", high));
    EXPECT_GT(ink(fade), 20) << "the fade time's digits are drawn";
    EXPECT_EQ(ink(voices), ink(fade)) << "the voice limit draws all of 128";
    EXPECT_GT(ink(high), 20) << "the range's digits are drawn";
    EXPECT_EQ(ink(number), ink(high)) << "the controller number draws all of 127";
    keepScreenshot(id, "group_widest_values.png");
}

// Without a voice group the voice limit shows "???": a click on its up
// arrow (xdotool) has no limit to raise, and the edit goes on showing "???"
// rather than a number the instrument does not hold
// (group_voice_limit_undefined.png).
TEST_F(X11GroupPanelsTest, AClickOnTheVoiceLimitsArrowWithoutAVoiceGroupStillShowsNoLimit)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "No voice group", 1, program));
    program->group(0)->voiceGroup = -1;

    RackWindow window(engine);
    Multi* multi = nullptr;
    GroupEditorModule* editor = nullptr;
    GroupListForm* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
    auto* voices =
        dynamic_cast<ValueEditEx*>(static_cast<QV::QGL::Form&>(*editor).findControl(GroupEditorModule::kMaxVoicesEdit));
    ASSERT_NE(voices, nullptr);
    ValueEditField* field = voices->valueField();
    auto* form = dynamic_cast<ValueEditSubForm*>(voices->editForm());
    ASSERT_NE(field, nullptr);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->upArrow(), nullptr);
    ASSERT_TRUE(field->isUndefined());
    run("xdotool mousemove 0 0");
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const QV::GP::Rect shown = form->toWindow(field->rect());
    const auto ink = [&] {
        return shown.width() * shown.height() - pixelsOf(id, 0x1C1E21u, shown.left, shown.top, shown.width(), shown.height());
    };
    const int32_t undefinedInk = ink();
    EXPECT_GT(undefinedInk, 10) << "the field draws its \"???\"";

    // The arrows show while the pointer is over the edit.
    const QV::UIA::Point over = window.frame.clientToScreen({shown.left + 4, (shown.top + shown.bottom) / 2});
    run("xdotool mousemove " + std::to_string(over.x) + " " + std::to_string(over.y));
    settle(window.manager, window.frame);
    ASSERT_TRUE(form->upArrow()->isVisible());
    const QV::GP::Rect up = form->toWindow(form->upArrow()->rect());
    const QV::UIA::Point arrow = window.frame.clientToScreen({(up.left + up.right) / 2, (up.top + up.bottom) / 2});
    run("xdotool mousemove " + std::to_string(arrow.x) + " " + std::to_string(arrow.y) + " click 1");
    settle(window.manager, window.frame);
    run("xdotool mousemove 0 0");
    settle(window.manager, window.frame);
    settle(window.manager, window.frame);
    EXPECT_EQ(program->group(0)->voiceGroup, -1);
    EXPECT_TRUE(field->isUndefined()) << "shows " << field->displayedText();
    EXPECT_EQ(ink(), undefinedInk) << "the field still draws \"???\"";
    keepScreenshot(id, "group_voice_limit_undefined.png");
}

// A fade time typed into the group editor's voice limit (xdotool) is one
// undo step: the undo shows the old fade time again, drawn as before the
// edit (group_fade_time_undo.png, the typed time).
TEST_F(X11GroupPanelsTest, AFadeTimeTypedIntoTheVoiceLimitIsTakenBackByOneUndo)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    panelstest::TestUndoStore undo(engine, temp.path());
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Fade undo", 1, program));
    program->group(0)->voiceGroup = 1;
    program->voiceLimits[1].msFadeTime = 10;
    engine.startUndoHistory(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    GroupEditorModule* editor = nullptr;
    GroupListForm* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
    auto* fade =
        dynamic_cast<ValueEditEx*>(static_cast<QV::QGL::Form&>(*editor).findControl(GroupEditorModule::kFadeTimeEdit));
    ASSERT_NE(fade, nullptr);
    typeThenUndo(window, engine, *editor, *fade, "250",
                 [&] { return engine.rack().program(0)->voiceLimits[1].msFadeTime; }, 250, "group_fade_time_undo.png");
}

// The Max typed into the edit view's header (xdotool) is one undo step as
// well: the undo shows the old voice limit again (header_max_undo.png, the
// typed limit).
TEST_F(X11GroupPanelsTest, AMaxTypedIntoTheHeaderIsTakenBackByOneUndo)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    panelstest::TestUndoStore undo(engine, temp.path());
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Max undo", 1, program));
    program->voiceLimits[0].maxNumVoices = 32;
    engine.startUndoHistory(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* host = dynamic_cast<InstHeaderBigSFC*>(view->findControl(InstEdit::kBigHeader));
    ASSERT_NE(host, nullptr);
    InstHeaderBig* big = host->panel();
    ASSERT_NE(big, nullptr);
    auto* voices =
        dynamic_cast<ValueEditEx*>(static_cast<QV::QGL::Form*>(big)->findControl(InstHeaderBase::kMaxVoicesEdit));
    ASSERT_NE(voices, nullptr);
    typeThenUndo(window, engine, *big, *voices, "5",
                 [&] { return engine.rack().program(0)->voiceLimits[0].maxNumVoices; }, 5, "header_max_undo.png");
}

// Ctrl-clicked names mark their groups selected: the name stands on the
// selected groups' picture, apart from the list's own colour, and a
// second Ctrl-click takes it off (group_list_selected_names.png).
TEST_F(X11GroupPanelsTest, CtrlClickedGroupNamesShowThemSelected)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Selected names", 4, program));
    program->setActiveGroup(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    GroupEditorModule* editor = nullptr;
    GroupListForm* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
    ASSERT_EQ(list->rowCount(), 4);
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto name = [&](int32_t group) { return list->toWindow(list->nameSwitch(group)->rect()); };
    // The pixels of a name's right end, clear of its text, that are not
    // the list's colour.
    const auto marked = [&](int32_t group) {
        const QV::GP::Rect r = name(group);
        return 20 * r.height() - pixelsOf(id, GroupListForm::kListColour & 0xFFFFFFu, r.right - 20, r.top, 20, r.height());
    };
    const auto ctrlClick = [&](int32_t group) {
        const QV::GP::Rect r = name(group);
        const QV::UIA::Point at = window.frame.clientToScreen({r.right - 10, (r.top + r.bottom) / 2});
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
            " keydown ctrl click 1 keyup ctrl mousemove 0 0");
        settle(window.manager, window.frame);
    };
    EXPECT_EQ(marked(2), 0) << "a plain name on the list's colour";

    ctrlClick(2);
    EXPECT_TRUE(program->group(2)->selectedInGroupEditor);
    EXPECT_EQ(marked(2), 20 * name(2).height()) << "the selected name stands on its picture";
    EXPECT_EQ(marked(1), 0);
    keepScreenshot(id, "group_list_selected_names.png");

    // Past the server's double-click time: a second press sooner is a
    // double click, which renames the group instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ctrlClick(2);
    EXPECT_FALSE(program->group(2)->selectedInGroupEditor);
    EXPECT_EQ(marked(2), 0) << "unselected again";
}

// "Set Edit flag for selected group(s)" from the group editor's menu after
// a Ctrl+click on group 3 (xdotool): the boxes of groups 1 (the current
// one) and 3 keep their ticks, the others lose theirs
// (group_list_set_edit_flag.png).
TEST_F(X11GroupPanelsTest, SetEditFlagTicksTheSelectedAndTheCurrentGroup)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Edit flags", 4, program));
    program->setActiveGroup(0);
    for (int32_t i = 0; i < 4; ++i)
        program->group(i)->selectedForEdit = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    GroupEditorModule* editor = nullptr;
    GroupListForm* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openGroupList(window, multi, editor, list));
    ASSERT_EQ(list->rowCount(), 4);
    settle(window.manager, window.frame);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const auto ticks = [&](int32_t group) {
        const QV::GP::Rect r = list->toWindow(list->editToggle(group)->rect());
        return r.width() * r.height() - pixelsOf(id, 0x5A5A5Au, r.left, r.top, r.width(), r.height());
    };
    const QV::GP::Rect name = list->toWindow(list->nameSwitch(2)->rect());
    const QV::UIA::Point at = window.frame.clientToScreen({name.right - 10, (name.top + name.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
        " keydown ctrl click 1 keyup ctrl mousemove 0 0");
    settle(window.manager, window.frame);
    ASSERT_TRUE(program->group(2)->selectedInGroupEditor);

    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(
        static_cast<QV::QGL::Form&>(*editor).findControl(GroupEditorModule::kEditMenu));
    ASSERT_NE(menu, nullptr);
    int32_t entry = -1;
    for (int32_t i = 0; i < menu->model().itemCount(); ++i)
        if (menu->model().item(i)->id == kGroupSetEditFlag)
            entry = i;
    ASSERT_GE(entry, 0);
    menu->model().setSelectedIndex(entry);
    editor->onControlEvent(GroupEditorModule::kEditMenu, QV::QGL::kValueChangedEvent, 0);
    settle(window.manager, window.frame);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(program->group(i)->selectedForEdit, i == 0 || i == 2) << i;
        if (i == 0 || i == 2)
            EXPECT_GT(ticks(i), 0) << "group " << i + 1 << " keeps its tick";
        else
            EXPECT_EQ(ticks(i), 0) << "group " << i + 1 << " loses its tick";
    }
    keepScreenshot(id, "group_list_set_edit_flag.png");
}

// A click on a group's name describes the group in the info bar; when the
// editing ends the description goes with the edit view, and the box says
// nothing is selected, where it had kept the last group's details.
// Kept as build/artefacts/info_bar_after_editing.png.
TEST_F(X11GroupPanelsTest, TheInfoBarDropsTheGroupsDescriptionWhenEditingEnds)
{
    describeAGroupThenDropIt(false);
}

// The group the info bar describes is deleted from the group editor's edit
// menu: the box says nothing is selected, where it had gone on naming the
// group that was no more. Kept as build/artefacts/info_bar_deleted_group.png.
TEST_F(X11GroupPanelsTest, TheInfoBarDropsADeletedGroupsDescription)
{
    describeAGroupThenDropIt(true);
}

// The info bar describes the group clicked in the list; a volume typed into
// the amplifier's knob, and then an undo, show in its Volume line, where it
// kept the value the group had when it was clicked
// (info_bar_followed_volume.png, the typed volume).
TEST_F(X11GroupPanelsTest, TheInfoBarFollowsTheDescribedGroupsVolume)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    panelstest::TestUndoStore undo(engine, temp.path());
    BProgram* program = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeGroups(engine, "Followed", 2, program));
    program->group(1)->name = "Legato";
    engine.startUndoHistory(0);

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* editor = dynamic_cast<GroupEditorModule*>(panelOf(*view, InstEdit::kGroupEditor));
    ASSERT_NE(editor, nullptr);
    GroupListForm* list = editor->list();
    ASSERT_NE(list, nullptr);
    auto* amp = dynamic_cast<GroupAmpModule*>(panelOf(*view, InstEdit::kAmplifier));
    ASSERT_NE(amp, nullptr);
    auto* volume = dynamic_cast<ComboKnob*>(static_cast<QV::QGL::Form*>(amp)->findControl(GroupAmpModule::kVolumeKnob));
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->subForm(), nullptr);
    auto* bar = dynamic_cast<InfoBar*>(window.manager.infoBar());
    ASSERT_NE(bar, nullptr);
    InfoBarFileInfo* box = bar->fileInfo();
    ASSERT_NE(box, nullptr);
    // Line c, the upper line of the second column.
    const auto volumeLine = [&] { return box->line(27 - InfoBarFileInfo::kFirstUpperLine)->text(); };

    const QV::GP::Rect name = list->toWindow(list->nameSwitch(1)->rect());
    const QV::UIA::Point at = window.frame.clientToScreen({name.left + 10, (name.top + name.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1 mousemove 0 0");
    settle(window.manager, window.frame);
    ASSERT_EQ(box->title()->text(), "Legato");
    ASSERT_EQ(program->editor.activeGroupIdx, 1);
    const std::string before = volumeLine();
    ASSERT_EQ(before.rfind("Volume: ", 0), 0u) << before;
    ASSERT_EQ(before.find(" 3.0 "), std::string::npos) << before;

    // The amplifier lies under the group editor: closing the editor brings
    // it up into the view.
    const QV::GP::Rect toggle = view->toWindow(view->findControl(InstEdit::kGroupSwitch)->rect());
    const QV::UIA::Point press =
        window.frame.clientToScreen({(toggle.left + toggle.right) / 2, (toggle.top + toggle.bottom) / 2});
    run("xdotool mousemove " + std::to_string(press.x) + " " + std::to_string(press.y) + " click 1 mousemove 0 0");
    settle(window.manager, window.frame);
    settle(window.manager, window.frame);
    ASSERT_EQ(box->title()->text(), "Legato");
    ComboKnobSubForm& knob = *volume->subForm();
    const QV::GP::Rect field = knob.toWindow(knob.valueField()->rect());
    typeIntoField(window, field, "3");
    ASSERT_NEAR(program->group(1)->volume, std::pow(10.0f, 3.0f / 20.0f), 5e-3f) << "the typed volume";
    settle(window.manager, window.frame);
    EXPECT_EQ(box->title()->text(), "Legato");
    EXPECT_EQ(volumeLine().rfind("Volume: 3.0 ", 0), 0u) << volumeLine();
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "info_bar_followed_volume.png");

    // An undo reads the instrument back: the bar goes on describing the
    // group, with its old volume.
    ASSERT_TRUE(engine.stepUndoHistory(0, -1));
    const ChangeRecord record{0, 0};
    amp->queueChange(&record, true);
    settle(window.manager, window.frame);
    EXPECT_EQ(box->title()->text(), "Legato");
    EXPECT_EQ(volumeLine(), before);
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

TEST_F(X11GroupPanelsTest, TheBankHeadersTableShowsTheCurrentProgramsCellApart)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("");
    std::string error;
    for (int32_t p : {0, 2}) {
        recipe.name = "Program " + std::to_string(p + 1);
        ASSERT_NE(zt::buildInstrument(engine, recipe, p, error), nullptr) << error;
    }
    engine.rack().slot(0)->setKind(BProgramContainer::kBank);
    engine.rack().slot(0)->curProgramChangeNum = 0;
    // The bank's table switch is on: the header shows its program table.
    engine.rack().slot(0)->tableOpen = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 1);
    auto* bank = dynamic_cast<InstContainer*>(list->header(0)->embeddedForm());
    ASSERT_NE(bank, nullptr) << "the bank's large header";
    auto* host = dynamic_cast<InstTableSubFormControl*>(
        static_cast<QV::QGL::Form*>(bank)->findControl(InstHeaderBase::kProgramTable));
    ASSERT_NE(host, nullptr);
    InstTableSubForm* table = host->table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cell(0)->text(), "001 - Program 1");
    EXPECT_EQ(table->cell(1)->text(), "002 - ");
    const QV::GP::Rect current = table->toWindow(table->cell(0)->rect());
    const QV::GP::Rect plain = table->toWindow(table->cell(1)->rect());
    // Right of the texts, inside the cells' borders.
    const QV::UIA::Point currentAt{current.right - 6, current.top + 7};
    const QV::UIA::Point plainAt{plain.right - 6, plain.top + 7};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return currentAt; }, 0xFFE8B64Au));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, currentAt), rgb(0xFFE8B64Au)) << "the current program's cell";
    EXPECT_EQ(screenPixel(id, plainAt), rgb(0xFF2B2F34u)) << "a plain cell";
    keepScreenshot(id, "bank_table.png");

    // An instrument file dropped from the Files tab on the empty cell 002,
    // through the window: it becomes program 2 of the bank, which stays a
    // bank with its other programs.
    // The file groups by which drops are sorted, as the program's start
    // registers them.
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    registerFileKinds();
    const std::filesystem::path file = temp.path() / "Dropped.zqi";
    ASSERT_EQ(engine.savePatchFile(0, BPath::fromFileName(QV::GP::FileName(file.string())), BPath(), 0, false, 2,
                                   false, false, nullptr),
              0);
    QV::UIA::FileListClipBoardFormat files;
    files.files().push_back(QV::GP::FileName(file.string()));
    platform::window::ComPtr<platform::window::DataObject> object(new QV::UIA::DETAIL::DirectDataObject(files));
    QV::UIA::DragDropData drag;
    drag.dataObject = object.get();
    drag.offeredEffects = platform::window::DROPEFFECT_COPY;
    drag.x = plainAt.x - 30;
    drag.y = plainAt.y;
    EXPECT_TRUE(manager.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag)));
    EXPECT_EQ(drag.effect, platform::window::DROPEFFECT_COPY) << "the table takes the file";
    EXPECT_TRUE(manager.handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag)));
    EXPECT_EQ(engine.rack().slot(0)->kind(), BProgramContainer::kBank) << "the bank is not replaced";
    const BProgram* dropped = engine.rack().program(1);
    ASSERT_NE(dropped, nullptr) << "the file is the bank's second program";
    EXPECT_STREQ(dropped->name.text(), "Dropped");
    EXPECT_EQ(dropped->zoneCount(), 1);
    ASSERT_NE(engine.rack().program(0), nullptr);
    EXPECT_STREQ(engine.rack().program(0)->name.text(), "Program 1");
    ASSERT_NE(engine.rack().program(2), nullptr) << "the saved program stays";
    settle(manager, frame);
    EXPECT_EQ(table->cell(1)->text(), "002 - Dropped");
    keepScreenshot(id, "bank_table_drop.png");
}

TEST_F(X11GroupPanelsTest, TheBankHeadersEditSwitchOpensAndClosesItsProgramTable)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Program 1");
    std::string error;
    ASSERT_NE(zt::buildInstrument(engine, recipe, 0, error), nullptr) << error;
    engine.rack().slot(0)->setKind(BProgramContainer::kBank);
    engine.rack().slot(0)->curProgramChangeNum = 0;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    auto* bank = dynamic_cast<InstContainer*>(list->header(0)->embeddedForm());
    ASSERT_NE(bank, nullptr);
    auto* form = static_cast<QV::QGL::Form*>(bank);
    QV::QGL::Control* table = form->findControl(InstHeaderBase::kProgramTable);
    QV::QGL::Control* edit = form->findControl(InstHeaderBase::kEditSwitch);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(edit, nullptr);
    settle(manager, frame);
    const int32_t closedHeight = list->header(0)->rect().height();
    EXPECT_LE(closedHeight, table->rect().top) << "a bank not opened ends above its table";
    const QV::GP::Rect button = form->toWindow(edit->rect());
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    // The user's click on the bank's Edit switch opens the table under the header.
    qgl_test::click(manager, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    settle(manager, frame);
    EXPECT_TRUE(engine.rack().slot(0)->tableOpen);
    EXPECT_TRUE(table->isVisible());
    EXPECT_GE(list->header(0)->rect().height(), table->rect().bottom) << "the rack row grows by the table";
    auto* host = dynamic_cast<InstTableSubFormControl*>(table);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->table(), nullptr);
    const QV::GP::Rect current = host->table()->toWindow(host->table()->cell(0)->rect());
    const QV::UIA::Point cellAt{current.right - 6, current.top + 7};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return cellAt; }, 0xFFE8B64Au));
    keepScreenshot(id, "bank_table_opened.png");

    // A second click closes it again and the row shrinks back.
    qgl_test::click(manager, (button.left + button.right) / 2, (button.top + button.bottom) / 2);
    settle(manager, frame);
    EXPECT_FALSE(engine.rack().slot(0)->tableOpen);
    EXPECT_EQ(list->header(0)->rect().height(), closedHeight);
}

TEST_F(X11GroupPanelsTest, TheBigHeadersSnapshotViewShowsTheSnapshotStrip)
{
    BEngine engine;
    zt::InstrumentRecipe recipe = toneRecipe("Snapshot strip");
    std::string error;
    BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    // The header's snapshot view.
    program->editor.flagByte = 1;

    RackWindow window(engine);
    Multi* multi = nullptr;
    ASSERT_NO_FATAL_FAILURE(openRack(window, multi));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    InstHeaderBig* big = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstBigHeader(multi, big));
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(
        static_cast<QV::QGL::Form*>(big)->findControl(InstHeaderBase::kSnapshotSubForm));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->isVisible());
    auto* strip = dynamic_cast<InstSnapshotForm*>(host->embeddedForm());
    ASSERT_NE(strip, nullptr) << "the snapshot strip is built";
    EXPECT_EQ(strip->instrumentAddress(), 0);
    auto* name = dynamic_cast<QV::QGL::TextEditControl*>(
        static_cast<QV::QGL::Form*>(strip)->findControl(InstSnapshotForm::kNameEdit));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), InstSnapshotForm::kNoSnapshotText);
    // The name's frame, right of its text.
    const QV::GP::Rect frameRect =
        strip->toWindow(static_cast<QV::QGL::Form*>(strip)->findControl(InstSnapshotForm::kFrame)->rect());
    const QV::UIA::Point at{frameRect.right - 4, frameRect.top + 4};
    ASSERT_NO_FATAL_FAILURE(waitUntilShown(manager, frame, [&] { return at; }, 0xFFFBFAF5u));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, at), rgb(0xFFFBFAF5u));
    keepScreenshot(id, "snapshot_strip.png");
}

// The strip's only snapshot deleted from its Delete button, as the user
// answers Yes: the strip says that no snapshot is loaded instead of naming
// the file that went (snapshot_deleted.png).
TEST_F(X11GroupPanelsTest, DeletingTheStripsOnlySnapshotShowsNoneLoaded)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Snapshot gone"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->editor.flagByte = 1;
    std::filesystem::path user;
    ASSERT_NO_FATAL_FAILURE(giveOwnFile(*program, user));
    saveSnapshotFile(engine, posixPath((user / "Gone.zqsn").string()), 0);
    ASSERT_TRUE(std::filesystem::exists(user / "Gone.zqsn"));

    RackWindow window(engine);
    InstSnapshotForm* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(openStrip(window, strip));
    // The file was written after the strip read its folder.
    strip->reloadSnapshotList(true);
    ASSERT_EQ(strip->snapshots().size(), 1u);
    ASSERT_TRUE(strip->loadEntry(0));
    settle(window.manager, window.frame);
    StripName name;
    ASSERT_NO_FATAL_FAILURE(showStripName(window, *strip, name));
    ASSERT_EQ(name.edit->text(), "Gone");
    EXPECT_EQ(name.inkRight(), 0) << "\"Gone\" is short";

    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    clickStripSwitch(window, *strip, InstSnapshotForm::kDeleteSwitch);
    ASSERT_EQ(presenter->shown().size(), 1u) << "the question";
    EXPECT_FALSE(std::filesystem::exists(user / "Gone.zqsn"));
    EXPECT_EQ(name.edit->text(), InstSnapshotForm::kNoSnapshotText);
    EXPECT_GT(name.inkRight(), 10) << "the field's longer text";
    keepScreenshot(name.id, "snapshot_deleted.png");
}

// An instrument that comes into the rack with a snapshot loaded, as a
// snapshot file opened from the Files tab brings it: the strip lists the
// instrument's snapshots from the start, so its Delete button is usable and
// the first click on its next button loads the following snapshot, one
// step of the instrument's undo history (snapshot_stepped.png).
TEST_F(X11GroupPanelsTest, TheStripListsTheSnapshotsOfAnInstrumentThatCameWithOne)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Snapshot steps"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    program->editor.flagByte = 1;
    std::filesystem::path user;
    ASSERT_NO_FATAL_FAILURE(giveOwnFile(*program, user));
    for (const auto& [leaf, volume] : {std::pair{"Airy.zqsn", 0.5f}, std::pair{"Warmer and longer.zqsn", 0.25f}}) {
        program->group(0)->volume = volume;
        saveSnapshotFile(engine, posixPath((user / leaf).string()), 0);
        ASSERT_TRUE(std::filesystem::exists(user / leaf)) << leaf;
    }
    ASSERT_EQ(loadSnapshotFile(engine, posixPath((user / "Airy.zqsn").string()), 0), 0);

    RackWindow window(engine);
    InstSnapshotForm* strip = nullptr;
    ASSERT_NO_FATAL_FAILURE(openStrip(window, strip));
    settle(window.manager, window.frame);
    EXPECT_EQ(strip->snapshots().size(), 2u);
    EXPECT_EQ(strip->currentIndex(), 0);
    EXPECT_TRUE(static_cast<QV::QGL::Form*>(strip)->findControl(InstSnapshotForm::kDeleteSwitch)->isEnabled());
    StripName name;
    ASSERT_NO_FATAL_FAILURE(showStripName(window, *strip, name));
    ASSERT_EQ(name.edit->text(), "Airy");
    EXPECT_EQ(name.inkRight(), 0) << "\"Airy\" is short";

    // The step is one edit of the instrument's undo history.
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    BUndoStore undo(posixPath((temp.path() / "undo").string() + "/"));
    engine.setUndoStore(&undo);
    engine.startUndoHistory(0);

    clickStripSwitch(window, *strip, InstSnapshotForm::kNextSwitch);
    EXPECT_STREQ(program->snapshot.currentName(), "Warmer and longer") << "the first click steps";
    EXPECT_FLOAT_EQ(program->group(0)->volume, 0.25f);
    EXPECT_EQ(name.edit->text(), "Warmer and longer");
    EXPECT_GT(name.inkRight(), 10) << "the longer name drawn";
    keepScreenshot(name.id, "snapshot_stepped.png");
    EXPECT_EQ(undo.undoStepCount(0), 1) << "the snapshot stepped to";
    EXPECT_TRUE(engine.stepUndoHistory(0, -1));
    ASSERT_NE(engine.rack().program(0), nullptr);
    EXPECT_FLOAT_EQ(engine.rack().program(0)->group(0)->volume, 0.5f) << "Undo brings back the first snapshot's";
    settle(window.manager, window.frame);
    engine.setUndoStore(nullptr);
    gPreferences.disableUndo = undoWasOff;
}

} // namespace

namespace {

// The large header of the edit view shows the instrument's category icon
// in its frame: category 28 (every new instrument's), one of the first set
// and one of the second, each in its own colour at the tile's left edge
// (category_icon.png).
// The amplifier's Phase Invert and L/R Swap, clicked with the pointer in
// the edit view: each lights up and sets the group byte the voice render
// negates or swaps the group's voices by.
TEST_F(X11GroupPanelsTest, ClickingPhaseInvertAndLeftRightSwapLightsThemAndReachesTheRender)
{
    BEngine engine;
    BProgram* program = buildTone(engine, "Phase");
    ASSERT_NE(program, nullptr);
    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    auto* amp = dynamic_cast<GroupAmpModule*>(panelOf(*view, InstEdit::kAmplifier));
    ASSERT_NE(amp, nullptr);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const BGroup& group = *program->group(0);
    for (int32_t switchId : {GroupAmpModule::kPhaseSwitch, GroupAmpModule::kSwapSwitch}) {
        QV::QGL::Control* button = static_cast<QV::QGL::Form*>(amp)->findControl(switchId);
        ASSERT_NE(button, nullptr);
        const QV::GP::Rect r = amp->toWindow(button->rect());
        const QV::UIA::Point plate{r.left + 3, r.top + 3};
        settle(window.manager, window.frame);
        const std::string off = screenPixel(id, plate);
        const QV::UIA::Point screen = window.frame.clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        run("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1");
        settle(window.manager, window.frame);
        settle(window.manager, window.frame);
        EXPECT_NE(screenPixel(id, plate), off) << switchId << " is drawn lit";
        EXPECT_TRUE(switchId == GroupAmpModule::kPhaseSwitch ? group.invertPhase : group.swapChannels) << switchId;
    }
    keepScreenshot(id, "group_amp_phase_swap.png");
}

TEST_F(X11GroupPanelsTest, TheEditViewsHeaderShowsTheInstrumentsCategoryIcon)
{
    const struct {
        int32_t category;
        uint32_t tile;
    } cases[] = {{28, 0xFFBF566Cu}, {5, 0xFFBCBF56u}, {40, 0xFF56BF73u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        BEngine engine;
        std::string error;
        BProgram* program = zt::buildInstrument(engine, toneRecipe("Category icon"), 0, error);
        ASSERT_NE(program, nullptr) << error;
        program->catIconIdx = c.category;

        RackWindow window(engine);
        Multi* multi = nullptr;
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
        auto* host = dynamic_cast<InstHeaderBigSFC*>(view->findControl(InstEdit::kBigHeader));
        ASSERT_NE(host, nullptr);
        InstHeaderBig* big = host->panel();
        ASSERT_NE(big, nullptr);
        QV::QGL::Control* icon = static_cast<QV::QGL::Form*>(big)->findControl(InstHeaderBase::kIconLabel);
        ASSERT_NE(icon, nullptr);
        ASSERT_TRUE(icon->isVisible());
        const QV::GP::Rect r = big->toWindow(icon->rect());
        const QV::UIA::Point at{r.left + 3, (r.top + r.bottom) / 2};
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window.manager, window.frame, [&] { return at; }, c.tile));
        const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
        EXPECT_EQ(screenPixel(id, at), rgb(c.tile));
        // The icon fills its place: the tile's colour reaches its right edge.
        EXPECT_EQ(screenPixel(id, {r.right - 3, r.top + 3}), rgb(c.tile));
        if (c.category != 40)
            continue;
        // Beside it the output and MIDI menus stand on the skin's plate,
        // as wide as their places.
        for (int32_t menuId : {InstHeaderBase::kOutputMenu, InstHeaderBase::kMidiMenu}) {
            QV::QGL::Control* menu = static_cast<QV::QGL::Form*>(big)->findControl(menuId);
            ASSERT_NE(menu, nullptr);
            const QV::GP::Rect m = big->toWindow(menu->rect());
            EXPECT_GT(m.width(), 60) << menuId;
            EXPECT_EQ(screenPixel(id, {m.right - 16, m.top + 3}), rgb(0xFFE4E1D6u)) << menuId;
        }
        keepScreenshot(id, "category_icon.png");
    }
}

} // namespace
