// The mapping editor made from its program form (33, with the zone map
// form 176) by the edit view's host control, on a real engine instrument
// whose zones play a sox tone: the values it shows for the selected zones,
// the edits, keys, keyboard strip and drops that change them, the Edit
// menu, and the MIDI capture on the tick.
#include "panels_test_support.h"

#include "app/panels/map_editor.h"
#include "app/panels/map_operations.h"
#include "app/panels/zone_map_form.h"

#include "engine/edit/morph_maps.h"

#include "ui/mainwindow/editor_popups.h"
#include "ui/mainwindow/auto_mapping_dialog.h"
#include "ui/mainwindow/morph_dialogs.h"
#include "ui/mainwindow/zone_edit_menu.h"
#include "app/tests/dialog_script.h"
#include "app/ui_class_registry.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/dialog_list.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/slice_grid.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/zone_list.h"
#include "ui/controls/zone_map.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include "platform/window/window_styles.h"

#include "engine/files/file_kinds.h"
#include "engine/import/foreign_path.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/model/engine.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/group.h"
#include "engine/model/zone.h"

#include <cmath>
#include <fstream>

namespace {

using zt::BuiltZone;

BuiltZone span(int32_t low, int32_t high, int32_t root = 60, int32_t lowVelocity = 1, int32_t highVelocity = 127)
{
    BuiltZone z;
    z.lowKey = low;
    z.highKey = high;
    z.rootKey = root;
    z.lowVelocity = lowVelocity;
    z.highVelocity = highVelocity;
    return z;
}

class MapEditorTest : public panelstest::PanelsTest {
protected:
    static constexpr int32_t kAddress = 0;

    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!zt::haveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        wav = temp.path() / "Piano_C3_loud.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.02 sine 440").exitCode, 0);
    }

    // The instrument of these zones (none selected, none current) in slot 0,
    // edited, and the panel made for it.
    void build(std::vector<BuiltZone> zones)
    {
        zt::InstrumentRecipe recipe;
        recipe.name = "Map";
        for (BuiltZone& z : zones)
            if (z.sampleFile.empty())
                z.sampleFile = wav;
        recipe.zones = std::move(zones);
        std::string error;
        program = zt::buildInstrument(*engine, recipe, kAddress, error);
        ASSERT_NE(program, nullptr) << error;
        engine->rack().setCurrentInstrument(kAddress);
        select({}, -1);
        host->setSize(700, 400);
        control = addToHost<InstEditSubFormCtrl>(InstEditSubFormCtrl::className(), MapEditorModule::className(),
                                                 MapEditorModule::kFormId, 1, {0, 0, 633, 352});
        ASSERT_NE(control, nullptr);
        control->setVisible(true);
        panel = dynamic_cast<MapEditorModule*>(control->panel());
        ASSERT_NE(panel, nullptr);
        form = panel->zoneMapForm();
        ASSERT_NE(form, nullptr);
        panel->setMapFocused(true);
        panel->refresh();
    }
    void select(std::initializer_list<int32_t> zones, int32_t current)
    {
        program = engine->rack().program(kAddress);
        for (int32_t i = 0; i < program->zoneCount(); ++i)
            program->zone(i)->editorState.selected = false;
        for (int32_t z : zones)
            program->zone(z)->editorState.selected = true;
        program->editor.masterZoneIdx = current;
        if (panel)
            panel->refresh();
    }
    BZone& zone(int32_t i) { return *engine->rack().program(kAddress)->zone(i); }
    ValueEditEx& edit(int32_t id)
    {
        ValueEditEx* e = panel->valueEdit(id);
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }
    QV::QGL::ValueEditControl& field(int32_t id) { return *edit(id).valueField(); }
    // The user sets an edit to a shown value and lets go.
    void enter(int32_t id, double shown)
    {
        edit(id).setValue(shown);
        ValueEditNotice notice;
        notice.final = true;
        notice.sender = &edit(id);
        panel->onControlEvent(id, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    bool key(int32_t code, bool shift, bool ctrl)
    {
        QV::UIA::KeyEventData k;
        k.key = code | (shift ? MapEditorModule::kShiftBit : 0) | (ctrl ? MapEditorModule::kCtrlBit : 0);
        return panel->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k));
    }
    void tick() { panel->handleEvent(QV::UIA::kTimerTickEvent, 0); }
    std::vector<std::array<int32_t, 2>> keyRanges()
    {
        std::vector<std::array<int32_t, 2>> out;
        const BProgram* p = engine->rack().program(kAddress);
        for (int32_t i = 0; i < p->zoneCount(); ++i)
            out.push_back({p->zone(i)->lowKey, p->zone(i)->highKey});
        return out;
    }
    // The note-ons the GUI queued: (key, velocity).
    std::vector<std::array<int32_t, 2>> guiNotes()
    {
        std::vector<std::array<int32_t, 2>> out;
        for (int32_t i = 0; i < BGuiMidiEventTable::kEntries; ++i) {
            const GuiMidiEvent& e = engine->guiMidiEvents.entry(i);
            if (const int32_t k = e.key.load(); k >= 0 && e.value > 0)
                out.push_back({k, e.value});
        }
        return out;
    }

    std::filesystem::path wav;
    BProgram* program = nullptr;
    InstEditSubFormCtrl* control = nullptr;
    MapEditorModule* panel = nullptr;
    ZoneMapForm* form = nullptr;
};

// --- Refresh ----------------------------------------------------------------------------------------

TEST_F(MapEditorTest, TheValueEditsShowTheSelectedZonesAndMarkWhereTheyDiffer)
{
    ASSERT_NO_FATAL_FAILURE(build({span(36, 40), span(48, 50), span(36, 44)}));
    select({0, 1}, 0);
    EXPECT_TRUE(field(MapEditorModule::kLowKeyEdit).isUndefined()) << "36 and 48";
    EXPECT_FALSE(field(MapEditorModule::kLowVelocityEdit).isUndefined()) << "both 1";
    select({0, 2}, 0);
    EXPECT_FALSE(field(MapEditorModule::kLowKeyEdit).isUndefined());
    EXPECT_EQ(edit(MapEditorModule::kLowKeyEdit).value(), 36.0);
    EXPECT_EQ(keyNoteName(int32_t(edit(MapEditorModule::kLowKeyEdit).value())), "C1");
    EXPECT_TRUE(field(MapEditorModule::kHighKeyEdit).isUndefined()) << "40 and 44";
    EXPECT_EQ(panel->sampleNameLabel()->text(), "Piano_C3_loud.wav");

    // Gains and ratios as dB and semitones (6 dB per doubling).
    struct Case {
        float gain, ratio;
        double db, semitones;
    };
    for (const Case& c : {Case{2.0f, 2.0f, 6.0, 12.0}, Case{0.5f, 0.5f, -6.0, -12.0}}) {
        zone(0).zoneVolume = c.gain;
        zone(0).zoneTune = c.ratio;
        select({0}, 0);
        EXPECT_NEAR(edit(MapEditorModule::kVolumeEdit).value(), c.db, 1e-4) << c.gain;
        EXPECT_NEAR(edit(MapEditorModule::kTuneEdit).value(), c.semitones, 1e-4) << c.ratio;
        EXPECT_EQ(field(MapEditorModule::kVolumeEdit).formattedValue(), c.db > 0 ? "6.00" : "-6.00");
    }

    // Zones without samples do not count: with only such zones selected the
    // edits go and the label says so.
    BSamplePoolItem* sample = zone(1).sample;
    zone(1).sample = nullptr;
    select({1}, 1);
    EXPECT_EQ(panel->sampleNameLabel()->text(), "(none selected)");
    EXPECT_FALSE(edit(MapEditorModule::kLowKeyEdit).isVisible());
    select({0, 1}, 0);
    EXPECT_FALSE(field(MapEditorModule::kLowKeyEdit).isUndefined()) << "the sample-less zone is left out";
    EXPECT_TRUE(edit(MapEditorModule::kLowKeyEdit).isVisible());
    zone(1).sample = sample;
}

TEST_F(MapEditorTest, TheListViewRestoresTheScrollOnceAndTheZoomSetsTheOctaveWidth)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    program->storedEditor.mapListMode = true;
    panel->refresh();
    panel->refresh();
    EXPECT_EQ(panel->scrollRestores(), 1) << "only the change restores";
    EXPECT_TRUE(panel->zoneList()->isVisible());
    EXPECT_EQ(form->zoneMap()->rowHeight(), 11);
    program->storedEditor.mapListMode = false;
    panel->refresh();
    EXPECT_EQ(panel->scrollRestores(), 2);
    EXPECT_FALSE(panel->zoneList()->isVisible());

    const int32_t widths[4] = {48, 72, 120, 192};
    while (form->zoomHorizontally(-1)) {
    }
    for (int32_t level = 0; level < 4; ++level) {
        EXPECT_EQ(form->horizontalZoom(), level);
        EXPECT_EQ(form->octaveLabel(0)->rect().width(), widths[level]);
        EXPECT_EQ(form->keyboardWidth(), widths[level] * 128 / 12);
        EXPECT_EQ(form->zoneMap()->keyWidth(), widths[level] / 12) << "the map's keys line up with the strip's";
        form->zoomHorizontally(1);
    }
    EXPECT_FALSE(form->zoomHorizontally(1)) << "3 is the last level";

    // The rubber band: a click (3 x 3) zooms out one step each way; a band
    // a quarter of the view wide zooms in.
    form->zoomVertically(1);
    form->rubberBandZoom({100, 50, 103, 53});
    EXPECT_EQ(form->horizontalZoom(), 2);
    EXPECT_EQ(form->verticalZoom(), 0);
    const QV::GP::Rect view = form->visibleContent();
    const int32_t quarter = view.width() / 4;
    form->rubberBandZoom({view.left, view.top, view.left + quarter, view.top + 100});
    EXPECT_EQ(form->horizontalZoom(), 3) << "at most level 3";
    EXPECT_GT(form->verticalZoom(), 0);
}

// A click in the scrolled zone list selects the zone of its row and leaves
// the list and the map scrolled where they were; the wheel over the list's
// names scrolls both on.
TEST_F(MapEditorTest, AClickInTheScrolledZoneListKeepsListAndMapWhereTheyWere)
{
    std::vector<BuiltZone> zones;
    for (int32_t key = 20; key < 60; ++key)
        zones.push_back(span(key, key, key));
    ASSERT_NO_FATAL_FAILURE(build(zones));
    program->storedEditor.mapListMode = true;
    panel->refresh();
    form->scrollTo({0, -130});
    const QV::QGL::PanePoint scrolled = form->scrollOffset();
    ASSERT_LT(scrolled.y, 0) << "the list is taller than the view";
    ZoneList* list = panel->zoneList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowOffset(), scrolled.y);

    // The first row wholly in view.
    const int32_t pitch = list->rowHeight() + 2;
    const int32_t row = (-scrolled.y + pitch - 1) / pitch;
    const std::vector<int32_t>& order = engine->rack().program(kAddress)->zonesByGroupIndex;
    ASSERT_LT(row, int32_t(order.size()));
    const int32_t shown = order[size_t(row)];
    ASSERT_GE(shown, 0);
    ASSERT_LT(shown, 40) << "a zone row";
    QV::UIA::MouseButtonEventData press{list->rect().left + 30, list->rect().top + row * pitch + scrolled.y + 4, 0,
                                        QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
    ASSERT_TRUE(list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press)));
    EXPECT_TRUE(zone(shown).editorState.selected);
    EXPECT_EQ(form->scrollOffset().y, scrolled.y);
    EXPECT_EQ(list->rowOffset(), scrolled.y);

    // The wheel over the names scrolls the rows on, as it does over the map.
    QV::UIA::WheelEventData turn{list->rect().left + 30, list->rect().top + 20, 0, -120, 1};
    EXPECT_TRUE(panel->handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&turn)));
    EXPECT_LT(form->scrollOffset().y, scrolled.y);
    EXPECT_EQ(list->rowOffset(), form->scrollOffset().y);
}

// The zoom steps the map offers its callers: levels 0 .. 3 each way, a
// step past either end refused; the "+" and "-" keys step horizontally.
TEST_F(MapEditorTest, TheZoneMapZoomStepsStopAt0And3AndAResizeKeepsThePartShown)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    PaneZoom& zoom = *form;
    struct Step {
        bool (PaneZoom::*step)();
        bool changed;
        int32_t horizontal, vertical;
    };
    const Step steps[] = {
        {&PaneZoom::zoomOutVertically, false, 1, 0},  {&PaneZoom::zoomOutHorizontally, true, 0, 0},
        {&PaneZoom::zoomOutHorizontally, false, 0, 0}, {&PaneZoom::zoomInVertically, true, 0, 1},
        {&PaneZoom::zoomInVertically, true, 0, 2},     {&PaneZoom::zoomInVertically, true, 0, 3},
        {&PaneZoom::zoomInVertically, false, 0, 3},    {&PaneZoom::zoomInHorizontally, true, 1, 3},
        {&PaneZoom::zoomInHorizontally, true, 2, 3},   {&PaneZoom::zoomInHorizontally, true, 3, 3},
        {&PaneZoom::zoomInHorizontally, false, 3, 3},  {&PaneZoom::zoomOutVertically, true, 3, 2},
    };
    for (const Step& s : steps) {
        EXPECT_EQ((zoom.*s.step)(), s.changed) << s.horizontal << "/" << s.vertical;
        EXPECT_EQ(form->horizontalZoom(), s.horizontal);
        EXPECT_EQ(form->verticalZoom(), s.vertical);
    }
    EXPECT_EQ(form->zoneMap()->rect().height(), ZoneMapForm::kZoomedHeights[1]);

    // The wheel over the map: taken by the map while it is zoomed in
    // vertically, else only with Shift (which scrolls it sideways).
    auto* mapHost = static_cast<QV::QGL::Form*>(panel)->findControl(MapEditorModule::kZoneMapHost);
    ASSERT_NE(mapHost, nullptr);
    const auto wheel = [&](int32_t modifiers) {
        QV::UIA::WheelEventData turn{mapHost->rect().left + 50, mapHost->rect().top + 50, modifiers, -120,
                                     modifiers == 0 ? 1 : 0};
        return panel->handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&turn));
    };
    form->scrollTo({0, 0});
    EXPECT_TRUE(wheel(0));
    EXPECT_LT(form->scrollOffset().y, 0) << "zoomed in vertically: the map scrolls";
    while (form->zoomOutVertically()) {
    }
    form->scrollTo({0, 0});
    EXPECT_FALSE(wheel(0)) << "at level 0 the editor keeps the wheel";
    EXPECT_EQ(form->scrollOffset(), (QV::QGL::PanePoint{0, 0}));
    EXPECT_TRUE(wheel(QV::UIA::KeyCode::ModShift));
    EXPECT_LT(form->scrollOffset().x, 0) << "Shift: sideways";
    EXPECT_TRUE(form->zoomInVertically());
    EXPECT_TRUE(key('-', false, false));
    EXPECT_EQ(form->horizontalZoom(), 2);
    EXPECT_TRUE(key('+', false, false));
    EXPECT_EQ(form->horizontalZoom(), 3);

    // Scrolled into the middle of the map, the panel grows and shrinks: the
    // view starts at the same part of the map, and the strip stays at the
    // bottom of the view.
    // The part: the offset over the scrollable extent (content less view).
    const auto part = [&] {
        const QV::QGL::PanePoint size = form->contentSize();
        const QV::GP::Rect client = form->clientRect();
        return std::pair{double(-form->scrollOffset().x) / (size.x - client.width()),
                         double(-form->scrollOffset().y) / (size.y - client.height())};
    };
    const QV::QGL::PanePoint extent = form->contentSize();
    form->scrollTo({-extent.x / 3, -extent.y / 4});
    const auto [partX, partY] = part();
    ASSERT_GT(partX, 0.1);
    ASSERT_GT(partY, 0.1);
    const QV::GP::Rect at = mapHost->rect();
    for (const auto& [w, h] : {std::pair{900, 420}, std::pair{400, 300}, std::pair{at.width(), at.height()}}) {
        mapHost->setRect({at.left, at.top, at.left + w, at.top + h});
        ASSERT_EQ(form->width(), w);
        const auto [x, y] = part();
        EXPECT_NEAR(x, partX, 0.01) << w;
        EXPECT_NEAR(y, partY, 0.01) << h;
        EXPECT_EQ(form->octaveLabel(0)->rect().bottom, form->visibleContent().bottom);
    }
}

// --- Editing ----------------------------------------------------------------------------------------

TEST_F(MapEditorTest, ValueEditsWriteTheSelectedZonesAndStepBackThroughUndo)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(70, 74)}));
    select({0}, 0);
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    engine->startUndoHistory(kAddress);
    program->unsavedChanges = false;
    enter(MapEditorModule::kLowKeyEdit, 70);
    EXPECT_EQ(zone(0).lowKey, 64) << "never above the high key";
    EXPECT_TRUE(engine->rack().program(kAddress)->unsavedChanges);
    enter(MapEditorModule::kVolumeEdit, 6.0);
    EXPECT_NEAR(zone(0).zoneVolume, 2.0f, 1e-5);
    enter(MapEditorModule::kTuneEdit, -12.0);
    EXPECT_NEAR(zone(0).zoneTune, 0.5f, 1e-5);
    enter(MapEditorModule::kPanEdit, 50.0);
    EXPECT_NEAR(zone(0).zonePan, 0.5f, 1e-5);
    EXPECT_EQ(zone(1).lowKey, 70) << "not selected";

    // A band that ended off every zone selects them with none current: what
    // the edits show is what they write.
    select({1}, -1);
    EXPECT_EQ(edit(MapEditorModule::kLowKeyEdit).value(), 70.0);
    enter(MapEditorModule::kLowKeyEdit, 72);
    EXPECT_EQ(zone(1).lowKey, 72);
    EXPECT_EQ(zone(0).lowKey, 64);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(zone(1).lowKey, 70);
    select({0}, 0);

    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -4));
    EXPECT_EQ(zone(0).lowKey, 60);
    EXPECT_NEAR(zone(0).zoneVolume, 1.0f, 1e-5);
    EXPECT_NEAR(zone(0).zonePan, 0.0f, 1e-5);
    panel->refresh();
    EXPECT_EQ(edit(MapEditorModule::kLowKeyEdit).value(), 60.0) << "the edits show the old values";
    EXPECT_NEAR(edit(MapEditorModule::kVolumeEdit).value(), 0.0, 1e-4);
    gPreferences.disableUndo = undoWasOff;
}

// The zone's volume and tune edits show their units ("dB", "st") beside
// them: a typed value may carry that unit, in any case, with or without a
// space, and is written to the zone; another unit or no number at all is
// not a value, and the edit shows the zone's value again.
TEST_F(MapEditorTest, ATypedValueMayCarryTheUnitShownBesideItsEdit)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    select({0}, 0);
    struct Case {
        int32_t id;
        const char* typed;
        double shown; // what the edit shows afterwards
    };
    const Case cases[] = {
        {MapEditorModule::kVolumeEdit, "-3 dB", -3.0},  {MapEditorModule::kVolumeEdit, "-4db ", -4.0},
        {MapEditorModule::kVolumeEdit, "2 st", -4.0},   {MapEditorModule::kVolumeEdit, "abc", -4.0},
        {MapEditorModule::kTuneEdit, "-12 st", -12.0}, {MapEditorModule::kTuneEdit, "ms", -12.0},
    };
    for (const Case& c : cases) {
        QV::QGL::ValueEditControl& f = field(c.id);
        ASSERT_TRUE(f.beginEdit()) << c.typed;
        f.setSelection(0, f.editText().size());
        f.insertText(c.typed);
        QV::UIA::KeyEventData enterKey{QV::UIA::KeyCode::Enter};
        EXPECT_TRUE(f.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enterKey))) << c.typed;
        EXPECT_FALSE(f.isEditing()) << c.typed;
        EXPECT_NEAR(edit(c.id).value(), c.shown, 1e-4) << c.typed;
    }
    // Both reached the zone: -4 dB of gain (the zone's 6 dB per doubling)
    // and an octave down.
    EXPECT_NEAR(zone(0).zoneVolume, std::pow(2.0f, -4.0f / 6.0f), 1e-5);
    EXPECT_NEAR(zone(0).zoneTune, 0.5f, 1e-5);
}

// Each mapping edit is one undo step: one step back takes back that edit
// and leaves the one before it.
TEST_F(MapEditorTest, OneUndoStepTakesBackEachMappingEditAndNoMore)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64, 60), span(70, 74, 72)}));
    select({0, 1}, 0);
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    engine->startUndoHistory(kAddress);
    enter(MapEditorModule::kVolumeEdit, 6.0);
    ASSERT_NEAR(zone(1).zoneVolume, 2.0f, 1e-5);

    // The current zone's root dragged two keys along the keyboard strip.
    engine->rack().program(kAddress)->unsavedChanges = false;
    QV::GP::Rect upper, lower;
    ASSERT_TRUE(form->keyRects(60, upper, lower));
    ASSERT_TRUE(form->pressKeyboard(lower.left + 2, lower.top + 4));
    ASSERT_TRUE(form->dragRootKey(lower.left + 2 + 2 * (form->octaveWidth() / 12), lower.top + 4));
    form->releaseKeyboard();
    ASSERT_EQ(zone(0).rootKey, 62);
    ASSERT_EQ(zone(1).rootKey, 74);
    EXPECT_TRUE(engine->rack().program(kAddress)->unsavedChanges) << "the instrument has changes to save";
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(zone(0).rootKey, 60);
    EXPECT_EQ(zone(1).rootKey, 72);
    EXPECT_NEAR(zone(1).zoneVolume, 2.0f, 1e-5) << "the volume edit before the drag stays";

    // A menu or a dialog taking the mouse mid-drag: the current zone keeps
    // its dragged root, the others stay, and that is an edit too.
    engine->rack().program(kAddress)->unsavedChanges = false;
    ASSERT_TRUE(form->pressKeyboard(lower.left + 2, lower.top + 4));
    ASSERT_TRUE(form->dragRootKey(lower.left + 2 + 3 * (form->octaveWidth() / 12), lower.top + 4));
    ASSERT_TRUE(form->handleEvent(QV::UIA::kCaptureLostEvent, 0));
    EXPECT_FALSE(form->rootDragActive());
    ASSERT_EQ(zone(0).rootKey, 63);
    EXPECT_EQ(zone(1).rootKey, 72);
    EXPECT_TRUE(engine->rack().program(kAddress)->unsavedChanges) << "the dragged root has to be saved";
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(zone(0).rootKey, 60) << "one undo takes the interrupted drag back";
    EXPECT_NEAR(zone(1).zoneVolume, 2.0f, 1e-5);

    // Ctrl+T maps both zones by the single key of their file name, C3.
    panel->refresh();
    select({0, 1}, 0);
    gPreferences.automapToken = {0, kSingleKeyToken, 0, 0, 0, 0};
    ASSERT_TRUE(key('T', false, true));
    ASSERT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>{{60, 60}, {60, 60}}));
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>{{60, 64}, {70, 74}})) << "the auto-map taken back";
    EXPECT_NEAR(zone(1).zoneVolume, 2.0f, 1e-5);

    // Auto Map without roles asks for them first; the mapping the dialog
    // applied, which the button then finds done, is one step too.
    panel->refresh();
    select({0, 1}, 0);
    gPreferences.automapToken = {};
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        gPreferences.automapToken = {0, kSingleKeyToken, 0, 0, 0, 0};
        for (int32_t id : {int32_t(AutoMappingDialog::kApplyId), int32_t(AutoMappingDialog::kCloseId)}) {
            const QV::GP::Rect at = dialog.form().findControl(id)->rect();
            qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        }
    });
    panel->onControlEvent(MapEditorModule::kAutoMapButton, QV::QGL::kValueChangedEvent, 1);
    EXPECT_TRUE(script.done());
    ASSERT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>{{60, 60}, {60, 60}}));
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>{{60, 64}, {70, 74}})) << "one step back";
    gPreferences.automapToken = {};
    gPreferences.disableUndo = undoWasOff;
}

TEST_F(MapEditorTest, TheKeyboardStripPlaysByHeightAndDragsTheRootKeysOfTheSelection)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64, 60), span(70, 74, 100), span(80, 90, 126)}));
    select({0, 1, 2}, 0);
    QV::GP::Rect upper, lower;
    ASSERT_TRUE(form->keyRects(48, upper, lower)); // C2, a white key
    ASSERT_FALSE(lower.isEmpty());
    EXPECT_EQ(form->velocityAt(48, lower.bottom), 127);
    EXPECT_EQ(form->velocityAt(48, upper.top), 1);
    // Pressed at the key's bottom row and at its top row: the notes the
    // engine's GUI MIDI table holds.
    ASSERT_TRUE(form->pressKeyboard(lower.left + 2, lower.bottom - 1));
    ASSERT_TRUE(form->pressKeyboard(upper.left + 1, upper.top));
    form->releaseKeyboard();
    EXPECT_EQ(guiNotes(), (std::vector<std::array<int32_t, 2>>{{48, 127}, {48, 1}}));

    // The current zone's root key dragged two keys right: the others follow
    // on the release, at most to 127.
    ASSERT_TRUE(form->keyRects(60, upper, lower));
    const int32_t x = lower.left + 2, y = lower.top + 4;
    ASSERT_TRUE(form->pressKeyboard(x, y));
    ASSERT_TRUE(form->rootDragActive());
    const int32_t keyWidth = form->octaveWidth() / 12;
    ASSERT_TRUE(form->dragRootKey(x + 2 * keyWidth, y));
    EXPECT_EQ(zone(0).rootKey, 62);
    EXPECT_EQ(zone(1).rootKey, 100) << "the others move on the release";
    form->releaseKeyboard();
    EXPECT_EQ(zone(1).rootKey, 102);
    EXPECT_EQ(zone(2).rootKey, 127);

    // Locked zones play but do not drag.
    program->storedEditor.mapLocked = true;
    ASSERT_TRUE(form->keyRects(62, upper, lower));
    ASSERT_TRUE(form->pressKeyboard(lower.left + 2, lower.top + 4));
    EXPECT_FALSE(form->rootDragActive());
    form->releaseKeyboard();
}

TEST_F(MapEditorTest, CtrlArrowsNudgeAndWidenTheSelectedZones)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(120, 127), span(10, 12)}));
    select({0, 1}, 0);
    EXPECT_TRUE(key(MapEditorModule::kKeyRight, false, true));
    EXPECT_EQ(keyRanges()[0], (std::array<int32_t, 2>{61, 65}));
    EXPECT_EQ(keyRanges()[1], (std::array<int32_t, 2>{120, 127})) << "already at 127";
    EXPECT_EQ(keyRanges()[2], (std::array<int32_t, 2>{10, 12}));
    EXPECT_TRUE(key(MapEditorModule::kKeyRight, true, true));
    EXPECT_EQ(keyRanges()[0], (std::array<int32_t, 2>{61, 66}));
    // A step that moves nothing, the only selected zone at 127 already, or
    // none selected, leaves the instrument with nothing to save or undo.
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    engine->startUndoHistory(kAddress);
    for (std::initializer_list<int32_t> selection : {std::initializer_list<int32_t>{1}, {}}) {
        select(selection, selection.size() ? 1 : -1);
        program->unsavedChanges = false;
        EXPECT_TRUE(key(MapEditorModule::kKeyRight, false, true));
        EXPECT_EQ(keyRanges()[1], (std::array<int32_t, 2>{120, 127}));
        EXPECT_FALSE(program->unsavedChanges) << selection.size() << " selected";
        EXPECT_FALSE(engine->stepUndoHistory(kAddress, -1)) << "no step that undoes nothing";
    }
    select({1}, 1);
    EXPECT_TRUE(key(MapEditorModule::kKeyLeft, false, true));
    EXPECT_TRUE(program->unsavedChanges) << "a step that moves is an edit";
    EXPECT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(keyRanges()[1], (std::array<int32_t, 2>{120, 127}));
    gPreferences.disableUndo = undoWasOff;
    select({0, 1}, 0);
    // Without Ctrl the selection moves; without the map's focus nothing.
    EXPECT_TRUE(key(MapEditorModule::kKeyLeft, false, false));
    EXPECT_TRUE(zone(2).editorState.selected);
    panel->setMapFocused(false);
    EXPECT_FALSE(key(MapEditorModule::kKeyRight, false, true));
}

TEST_F(MapEditorTest, DroppedSamplesBecomeAtMost127ZonesAndTheListViewRefuses)
{
    // The file groups by which drops are sorted, as the program's start
    // registers them.
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    registerFileKinds();
    ASSERT_NO_FATAL_FAILURE(build({span(0, 0)}));
    select({}, -1);
    QV::UIA::FileListClipBoardFormat files;
    for (int32_t i = 0; i < 200; ++i) {
        const std::filesystem::path copy = temp.path() / ("drop" + std::to_string(i) + ".wav");
        std::filesystem::copy_file(wav, copy);
        files.files().push_back(QV::GP::FileName(copy.string()));
    }
    files.files().push_back(QV::GP::FileName((temp.path() / "notes.txt").string()));
    platform::window::ComPtr<platform::window::DataObject> object(new QV::UIA::DETAIL::DirectDataObject(files));
    QV::UIA::DragDropData drag;
    drag.dataObject = object.get();
    const QV::GP::Rect view = form->visibleContent();
    const int32_t x = form->octaveLabel(0)->rect().left, y = view.top + 5;

    program->storedEditor.mapListMode = true;
    EXPECT_FALSE(form->dropOnMap(x, y, drag, true));
    program->storedEditor.mapListMode = false;
    ASSERT_TRUE(form->dropOnMap(x, y, drag, true));
    EXPECT_EQ(form->zoneMap()->dropPreview().size(), 127u);
    // The drag or the pointer leaving the form takes the preview away.
    for (const int32_t leave : {QV::UIA::kDragLeaveEvent, QV::UIA::kMouseLeaveEvent}) {
        ASSERT_TRUE(form->dropOnMap(x, y, drag, true));
        QV::UIA::MouseEventData out{-5, -5, 0};
        form->handleEvent(leave, reinterpret_cast<intptr_t>(&out));
        EXPECT_TRUE(form->zoneMap()->dropPreview().empty()) << leave;
    }
    ASSERT_TRUE(form->dropOnMap(x, y, drag, true));
    EXPECT_TRUE(boxTexts().empty()) << "hovering tells nothing";
    ASSERT_TRUE(form->dropOnMap(x, y, drag, false));
    EXPECT_EQ(engine->rack().program(kAddress)->zoneCount(), 1 + 127);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "Only the first 127 of 200 samples were mapped: one drop maps at most 127."}))
        << "the samples left out are told";

    // The browser's items: samples (kind 2) only, an instrument (17) left out.
    std::vector<BrowserDragPath> records = {
        {BPath::fromFileName(QV::GP::FileName((temp.path() / "drop0.wav").string())), 2},
        {BPath::fromFileName(QV::GP::FileName((temp.path() / "Other.zqi").string())), 17},
        {BPath::fromFileName(QV::GP::FileName((temp.path() / "drop1.wav").string())), 2}};
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths({&records[0], &records[1], &records[2]});
    platform::window::ComPtr<platform::window::DataObject> items(
        new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
    QV::UIA::DragDropData browserDrag;
    browserDrag.dataObject = items.get();
    ASSERT_TRUE(form->dropOnMap(x, y, browserDrag, false));
    EXPECT_EQ(engine->rack().program(kAddress)->zoneCount(), 1 + 127 + 2);
    // Other data: refused.
    QV::UIA::TextClipBoardFormat text;
    platform::window::ComPtr<platform::window::DataObject> other(new QV::UIA::DETAIL::DirectDataObject(text));
    QV::UIA::DragDropData textDrag;
    textDrag.dataObject = other.get();
    EXPECT_FALSE(form->dropOnMap(x, y, textDrag, true));
}

// A SoundFont's preset listed in the browser is an item of another sampler's
// file: dropped on the map it becomes no zone, and the user learns where it
// goes instead of reading about the group's direct-from-disk mode.
TEST_F(MapEditorTest, AnInstrumentOfAnotherSamplersFileDroppedOnTheMapIsToldWhereItGoes)
{
    ASSERT_NO_FATAL_FAILURE(build({span(0, 0)}));
    program->group(0)->sourceMode.type = BParSrcMode::kStreaming;
    select({}, -1);
    MorvexWrapperData preset;
    preset.typeCode = 41;
    preset.sourcePath = (temp.path() / "Bank.sf2").string();
    preset.displayName = "Bank.sf2/Flute TB";
    std::vector<BrowserDragPath> records = {{BPath(), 7},
                                            {BPath::fromFileName(QV::GP::FileName(wav.string())), 2}};
    records[0].path.setForeignPath(preset);
    const auto dropOf = [&](std::vector<const BrowserDragPath*> items, bool hoverOnly) {
        BrowserListDropData payload(BrowserListDropData::kFromFiles);
        payload.setPaths(items);
        platform::window::ComPtr<platform::window::DataObject> data(
            new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
        QV::UIA::DragDropData drag;
        drag.dataObject = data.get();
        const QV::GP::Rect view = form->visibleContent();
        return form->dropOnMap(form->octaveLabel(0)->rect().left, view.top + 5, drag, hoverOnly);
    };
    const std::size_t shownBefore = boxTexts().size();
    EXPECT_TRUE(dropOf({&records[0]}, true));
    EXPECT_TRUE(form->zoneMap()->dropPreview().empty()) << "no zone would come of it";
    EXPECT_EQ(boxTexts().size(), shownBefore) << "hovering tells nothing";
    ASSERT_TRUE(dropOf({&records[0]}, false));
    EXPECT_EQ(program->zoneCount(), 1);
    ASSERT_EQ(boxTexts().size(), shownBefore + 1);
    EXPECT_EQ(boxTexts().back(), "\"Flute TB\" is an instrument of another sampler's file, not a sample: drop it "
                                 "on the rack to load it.");
    // With a sample beside it, the sample is mapped.
    ASSERT_TRUE(dropOf({&records[0], &records[1]}, false));
    EXPECT_EQ(program->zoneCount(), 2);
    ASSERT_EQ(boxTexts().size(), shownBefore + 2);
    EXPECT_EQ(boxTexts().back().find("direct from disc"), std::string::npos);
}

// The samples an SFZ file names are listed in the browser as the file's
// items; each is a sample file of its own on disk, so dropped on the map it
// becomes a zone playing that file, where it was refused as an instrument.
// The items come from the import library's own listing of a real SFZ file.
TEST_F(MapEditorTest, ASampleAnSfzFileNamesDroppedOnTheMapBecomesAZoneOfThatFile)
{
    // The file groups by which drops are sorted, as the program's start
    // registers them.
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    registerFileKinds();
    ASSERT_NO_FATAL_FAILURE(build({span(0, 0)}));
    select({}, -1);
    const std::filesystem::path sfz = temp.path() / "kit.sfz";
    zt::writeFile(sfz, "<region> sample=" + wav.filename().string() + " lokey=40 hikey=70\n");
    BPath file = BPath::fromFileName(QV::GP::FileName(sfz.string()));
    MorvexWrapperData details;
    ASSERT_TRUE(file.isForeignSamplerFile(details)) << "the import library reads the SFZ file";
    BPath source;
    source.setForeignPath(details);
    std::vector<ForeignListEntry> entries(4);
    ASSERT_EQ(listForeignFolderContents(*engine, source, entries.data(), int32_t(entries.size())), 1);
    std::vector<BrowserDragPath> records = {{entries[0].path, 7}};
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths({&records[0]});
    platform::window::ComPtr<platform::window::DataObject> data(
        new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
    QV::UIA::DragDropData drag;
    drag.dataObject = data.get();
    const std::size_t shownBefore = boxTexts().size();
    const QV::GP::Rect view = form->visibleContent();
    ASSERT_TRUE(form->dropOnMap(form->octaveLabel(0)->rect().left, view.top + 5, drag, false));
    ASSERT_EQ(program->zoneCount(), 2);
    const BSamplePoolItem* sample = zone(1).sample;
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->path, BPath::fromFileName(QV::GP::FileName(wav.string()))) << "the file the SFZ names";
    EXPECT_EQ(boxTexts().size(), shownBefore) << "nothing to tell";
}

// The slices dragged from the wave editor's grid are the ones selected
// there: hovering over the map shows one zone for each, and the drop maps
// each into the new group. A fixed grid's slices were never placed by hand;
// counting only those refused the drag of any of them.
TEST_F(MapEditorTest, TheSelectedSlicesDraggedFromTheWaveEditorBecomeOneZoneEach)
{
    registerDropFormats();
    ASSERT_NE(SampleEditorDropData::type(), 0);
    ASSERT_NO_FATAL_FAILURE(build({span(0, 0)}));
    select({0}, 0);
    BZone& sliced = zone(0);
    sliced.gridMode = BZone::kGridModeFixed;
    ASSERT_EQ(sliced.resizeSliceList(5, 400), 0);
    const int32_t positions[5] = {0, 100, 200, 300, 400};
    for (int32_t i = 0; i < 5; ++i) {
        sliced.sliceList()->entries()[i].position = positions[i];
        sliced.sliceList()->entries()[i].value = float(positions[i]);
        sliced.sliceList()->entries()[i].flags = i == 1 || i == 2 ? SliceGrid::kSelectedFlag : 0;
    }
    SampleEditorDropData payload;
    platform::window::ComPtr<platform::window::DataObject> object(
        new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
    QV::UIA::DragDropData drag;
    drag.dataObject = object.get();
    const QV::GP::Rect view = form->visibleContent();
    const int32_t x = form->octaveLabel(0)->rect().left + 20 * form->zoneMap()->keyWidth(), y = view.top + 5;

    ASSERT_TRUE(form->dropOnMap(x, y, drag, true)) << "the two selected slices are offered";
    EXPECT_EQ(form->zoneMap()->dropPreview().size(), 2u);
    engine->rack().program(kAddress)->unsavedChanges = false;
    ASSERT_TRUE(form->dropOnMap(x, y, drag, false));
    const BProgram* p = engine->rack().program(kAddress);
    ASSERT_EQ(p->groupCount(), 2);
    EXPECT_EQ(p->group(1)->name, "slices mapped");
    EXPECT_EQ(p->zoneCount(), 1 + 2) << "one zone for each selected slice";
    EXPECT_TRUE(p->unsavedChanges) << "the new zones are an edit to save";

    // No slice selected: nothing to map, and the drag is refused.
    for (int32_t i = 0; i < 5; ++i)
        sliced.sliceList()->entries()[i].flags = SliceGrid::kEditedFlag;
    EXPECT_FALSE(form->dropOnMap(x, y, drag, true));
}

// --- Operations -------------------------------------------------------------------------------------

TEST_F(MapEditorTest, RangeOperationsSpreadAndResolveTheSelectedZones)
{
    using Ranges = std::vector<std::array<int32_t, 2>>;
    ASSERT_NO_FATAL_FAILURE(build({span(0, 10), span(20, 30)}));
    select({0, 1}, 0);
    panel->runRangeOperation(MapEditorModule::kSpreadKeysEntry);
    EXPECT_EQ(keyRanges(), (Ranges{{0, 14}, {15, 127}})) << "met in the middle, outer edges 0 and 127";
    EXPECT_TRUE(engine->rack().program(kAddress)->unsavedChanges);

    // The buttons and keys again where they find nothing to do: spread
    // already, no overlap, no zone selected. No edit, no step to undo.
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    engine->startUndoHistory(kAddress);
    for (const bool anySelected : {true, false}) {
        select(anySelected ? std::initializer_list<int32_t>{0, 1} : std::initializer_list<int32_t>{}, anySelected - 1);
        for (int32_t entry : {MapEditorModule::kSpreadKeysEntry, MapEditorModule::kResolveKeysEntry,
                              MapEditorModule::kResolveVelocitiesEntry}) {
            engine->rack().program(kAddress)->unsavedChanges = false;
            panel->runRangeOperation(entry);
            EXPECT_EQ(keyRanges(), (Ranges{{0, 14}, {15, 127}}));
            EXPECT_FALSE(engine->rack().program(kAddress)->unsavedChanges) << entry << " " << anySelected;
            EXPECT_FALSE(engine->stepUndoHistory(kAddress, -1)) << entry << " " << anySelected;
        }
    }
    gPreferences.disableUndo = undoWasOff;
}

struct RangeCase {
    const char* what;
    std::vector<BuiltZone> zones;
    std::vector<int32_t> selected;
    int32_t entry;
    std::vector<std::array<int32_t, 2>> keys;
};

class MapOperationTest : public MapEditorTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MapOperationTest, GivesTheRanges)
{
    const RangeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(build(c.zones));
    for (int32_t z : c.selected)
        zone(z).editorState.selected = true;
    panel->runRangeOperation(c.entry);
    EXPECT_EQ(keyRanges(), c.keys) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MapOperationTest,
    ::testing::Values(
        RangeCase{"unselected 40-60 and selected 50-90", {span(40, 60), span(50, 90)}, {1},
                  MapEditorModule::kResolveKeysEntry, {{40, 60}, {61, 90}}},
        RangeCase{"both selected: the overlap is split", {span(40, 60), span(50, 90)}, {0, 1},
                  MapEditorModule::kResolveKeysEntry, {{40, 54}, {55, 90}}},
        RangeCase{"one zone: resolve changes nothing", {span(40, 60)}, {0}, MapEditorModule::kResolveKeysEntry,
                  {{40, 60}}},
        RangeCase{"one selected zone spreads over the free range", {span(40, 60), span(100, 110)}, {0},
                  MapEditorModule::kSpreadKeysEntry, {{0, 99}, {100, 110}}},
        RangeCase{"root keys first", {span(0, 127, 30), span(0, 127, 90)}, {0, 1},
                  MapEditorModule::kSpreadRootKeysEntry, {{0, 59}, {60, 127}}}));

TEST_F(MapEditorTest, TheFirstCycleOfASpreadGrowsEachZoneByOneKeyAndVelocitiesNeverReach0)
{
    using Ranges = std::vector<std::array<int32_t, 2>>;
    ASSERT_NO_FATAL_FAILURE(build({span(0, 10), span(20, 30), span(100, 110, 60, 1, 60)}));
    select({0, 1}, 0);
    mapops::autoSpreadKeyRanges(*engine, kAddress, 1);
    EXPECT_EQ(keyRanges(), (Ranges{{0, 11}, {19, 31}, {100, 110}}));
    mapops::autoSpreadKeyRanges(*engine, kAddress);
    EXPECT_EQ(keyRanges(), (Ranges{{0, 14}, {15, 99}, {100, 110}})) << "up to the unselected zone";

    select({2}, 2);
    panel->runRangeOperation(MapEditorModule::kSpreadVelocitiesEntry);
    EXPECT_EQ(zone(2).lowVelocity, 1);
    EXPECT_EQ(zone(2).highVelocity, 127);
}

// --- Templates --------------------------------------------------------------------------------------

TEST(MapTemplate, SplitsNamesIntoBoundedTokensAndReadsKeys)
{
    using Tokens = std::vector<std::string>;
    EXPECT_EQ(mapops::splitTemplateName("Piano_C3_loud"), (Tokens{"loud", "C3", "Piano"}));
    EXPECT_EQ(mapops::splitTemplateName("Piano"), (Tokens{"Piano"}));
    EXPECT_EQ(mapops::splitTemplateName("a b c d e f g"), (Tokens{"g", "f", "e", "d", "c", "b"})) << "six at most";
    EXPECT_EQ(mapops::splitTemplateName("Str (C#2) [soft];"), (Tokens{"soft", "C#2", "Str"}));
    EXPECT_EQ(mapops::splitTemplateName(std::string(300, 'x')).front().size(), mapops::kMaxTokenBytes);
    EXPECT_TRUE(mapops::splitTemplateName("__--").empty());

    struct Key {
        const char* token;
        int32_t key;
    };
    for (const Key& k : {Key{"G8", 127}, Key{"Cis3", 61}, Key{"Db-1", 13}, Key{"c-2", 0}, Key{"C3", 60},
                         Key{"a#4", 82}, Key{"100", 100}, Key{"128", 0}, Key{"Loud", 0}, Key{"-5", 0}})
        EXPECT_EQ(mapops::tokenToKey(k.token), k.key) << k.token;
    EXPECT_EQ(mapops::tokenToNumber("C3"), 0);
    EXPECT_EQ(mapops::tokenToNumber("64"), 64);

    for (const char* end : {" ", "_", ",", ";", "-", "(", ")", "{", "}", "[", "]", "_ -[)"})
        EXPECT_EQ(mapops::trimTemplateEnd(std::string("Name") + end), "Name") << end;
    EXPECT_EQ(mapops::trimTemplateEnd("Na me"), "Na me");
}

TEST_F(MapEditorTest, AutoMapReadsTheSelectedZonesFileNames)
{
    // A name of separators only gives no template.
    const std::filesystem::path unsuitable = temp.path() / "__.wav";
    std::filesystem::copy_file(wav, unsuitable);
    BuiltZone plain = span(0, 127);
    plain.sampleFile = unsuitable;
    ASSERT_NO_FATAL_FAILURE(build({span(0, 127), plain}));
    select({}, -1);
    panel->openAutoMappingDialog();
    select({1}, 1);
    panel->openAutoMappingDialog();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Please select a zone first.",
                                                    "This Zone's filename is not suitable as a mapping template."}));
    select({0}, 0);
    // The dialog names the template's file above the tokens it found.
    std::string named, lastToken;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        if (auto* label = dialog.control<QV::QGL::LabelControl>(AutoMappingDialog::kTemplateNameId, "Label"))
            named = label->text();
        if (auto* label = dialog.control<QV::QGL::LabelControl>(AutoMappingDialog::kTokenLabelIds[2], "Label"))
            lastToken = label->text();
        const QV::GP::Rect at = dialog.form().findControl(AutoMappingDialog::kCloseId)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    });
    panel->openAutoMappingDialog();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(named, "Piano_C3_loud.wav");
    EXPECT_EQ(lastToken, "Piano");
    EXPECT_EQ(panel->splitTemplateName(0), 3);
    EXPECT_EQ(panel->tokens()[1], "C3");
    // Token 1 the single key, token 0 a group name.
    gPreferences.automapToken = {kGroupNameToken, kSingleKeyToken, 0, 0, 0, 0};
    ASSERT_TRUE(panel->autoMapSelected());
    EXPECT_EQ(zone(0).lowKey, 60);
    EXPECT_EQ(zone(0).highKey, 60);
    EXPECT_EQ(zone(0).rootKey, 60);
    const BProgram* p = engine->rack().program(kAddress);
    EXPECT_EQ(engine->groupIndexByName(kAddress, "loud"), zone(0).groupIndex) << "moved into a new group";
    EXPECT_EQ(panel->findOrCreateGroup("loud"), zone(0).groupIndex);
    EXPECT_EQ(panel->findOrCreateGroup(p->group(p->editor.activeGroupIdx)->name), -1) << "the edited group";

    // Selected by a band that ended off every zone, none current: Ctrl+T
    // maps them all the same; with none selected it says why it does not.
    gPreferences.automapToken = {0, kSingleKeyToken, 0, 0, 0, 0};
    zone(0).lowKey = 0;
    zone(0).highKey = 127;
    select({0}, -1);
    EXPECT_TRUE(key('T', false, true));
    EXPECT_EQ(keyRanges()[0], (std::array<int32_t, 2>{60, 60}));
    select({}, -1);
    EXPECT_TRUE(key('T', false, true));
    EXPECT_EQ(boxTexts().back(), "Please select a zone first.");
    gPreferences.automapToken = {};
}

// --- Morph commands -----------------------------------------------------------------------------------

void typeInto(ResourceFormDialog& dialog, int32_t id, const std::string& text)
{
    auto* edit = dialog.control<QV::QGL::TextEditControl>(id, "TextEdit");
    ASSERT_NE(edit, nullptr) << id;
    if (!edit->isEditing())
        ASSERT_TRUE(edit->beginEdit());
    edit->setSelection(0, edit->editText().size());
    edit->insertText(text);
}

void pressIn(ResourceFormDialog& dialog, int32_t id)
{
    const QV::GP::Rect at = dialog.form().findControl(id)->rect();
    qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
}

// "Create XMT morph layer" makes the layer of the selected zones with every
// setting its dialog was given, as an edit: the instrument is marked
// modified and Undo takes the layer away again.
TEST_F(MapEditorTest, ANewMorphLayerTakesEverySettingOfItsDialogAsAnEditThatUndoTakesBack)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(70, 74), span(80, 84)}));
    select({0, 2}, 0);
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    program->unsavedChanges = false;
    std::string title, count;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        title = backend.windows().getWindowText(dialog.getHandle());
        if (auto* zones = dialog.control<QV::QGL::TextEditControl>(MorphGroupDialog::kZoneCountId, "TextEdit"))
            count = zones->text();
        typeInto(dialog, MorphGroupDialog::kNameId, "soft");
        typeInto(dialog, MorphGroupDialog::kSmoothingId, "1.5");
        auto* shift = dialog.control<BasicValueEdit>(MorphGroupDialog::kShiftId, BasicValueEdit::className());
        ASSERT_NE(shift, nullptr);
        shift->setValue(7);
        pressIn(dialog, MorphGroupDialog::kOkId);
    });
    panel->createMorphLayer();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(title, "Create morph layer");
    EXPECT_EQ(count, "2");
    const BProgram* p = engine->rack().program(kAddress);
    ASSERT_EQ(p->morphGroups.size(), 1u);
    const BDyxMorphGroup& layer = p->morphGroups[0];
    EXPECT_EQ(layer.name, "soft");
    EXPECT_TRUE(layer.tonal);
    EXPECT_FLOAT_EQ(layer.smoothing, 1.5f);
    EXPECT_EQ(layer.rootKeyShift, 7);
    EXPECT_EQ(zone(0).morphGroupIdx, layer.id);
    EXPECT_EQ(zone(1).morphGroupIdx, -1);
    EXPECT_EQ(zone(2).morphGroupIdx, layer.id);
    EXPECT_TRUE(p->unsavedChanges);

    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_TRUE(engine->rack().program(kAddress)->morphGroups.empty());
    EXPECT_EQ(zone(0).morphGroupIdx, -1);
}

// "Create XMT morph layer" over zones that cannot make a layer says why
// before its dialog asks for anything; a name another layer has is refused
// in the dialog, which stays open with what was entered.
TEST_F(MapEditorTest, ANewMorphLayerIsRefusedBeforeItsDialogLosesWhatWasEntered)
{
    using qv::platform::BoxIcon;
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(70, 74), span(80, 84)}));
    select({0}, 0);
    std::string message;
    ASSERT_EQ(engine->createMorphLayer(kAddress, "soft", MorphLayerSettings{}, message), 0) << message;

    select({0, 1}, 1);
    bool opened = false;
    {
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([&](ResourceFormDialog& dialog) {
            opened = true;
            dialog.finish(MorphGroupDialog::kCancel);
        });
        panel->createMorphLayer();
    }
    EXPECT_FALSE(opened) << "zone 0 is in \"soft\" already";
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "one or more zones already belong to another morph layer");
    EXPECT_EQ(presenter->shown()[0].icon, BoxIcon::error);

    select({1, 2}, 1);
    std::string nameKept, smoothingKept, nameSelected;
    bool nameTyped = false;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        typeInto(dialog, MorphGroupDialog::kNameId, "soft");
        typeInto(dialog, MorphGroupDialog::kSmoothingId, "1.5");
        pressIn(dialog, MorphGroupDialog::kOkId);
    });
    script.then([&](ResourceFormDialog& dialog) {
        auto* name = dialog.control<QV::QGL::TextEditControl>(MorphGroupDialog::kNameId, "TextEdit");
        nameTyped = name->isEditing();
        nameSelected = name->selectedText();
        nameKept = name->editText();
        smoothingKept = dialog.control<QV::QGL::TextEditControl>(MorphGroupDialog::kSmoothingId, "TextEdit")->text();
        typeInto(dialog, MorphGroupDialog::kNameId, "hard");
        pressIn(dialog, MorphGroupDialog::kOkId);
    });
    panel->createMorphLayer();
    EXPECT_TRUE(script.done()) << "the dialog stayed after the taken name";
    EXPECT_EQ(nameKept, "soft");
    EXPECT_TRUE(nameTyped) << "after the box the new name is typed without a click";
    EXPECT_EQ(nameSelected, "soft") << "the first key typed replaces the taken name";
    EXPECT_EQ(smoothingKept, "1.5");
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[1].text, MorphGroupDialog::kNameTaken);
    EXPECT_EQ(presenter->shown()[1].icon, BoxIcon::error);
    const BProgram* p = engine->rack().program(kAddress);
    ASSERT_EQ(p->morphGroups.size(), 2u);
    EXPECT_EQ(p->morphGroups[1].name, "hard");
    EXPECT_FLOAT_EQ(p->morphGroups[1].smoothing, 1.5f);
    EXPECT_EQ(zone(1).morphGroupIdx, p->morphGroups[1].id);
    EXPECT_EQ(zone(2).morphGroupIdx, p->morphGroups[1].id);
}

// "Auto add XMT velocity morph", once asked, is an edit too.
TEST_F(MapEditorTest, AnAddedVelocityMorphMarksTheInstrumentModified)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    select({0}, 0);
    program->unsavedChanges = false;
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::cancel));
    panel->addVelocityMorph();
    EXPECT_TRUE(engine->rack().program(kAddress)->morphMaps.empty());
    EXPECT_FALSE(engine->rack().program(kAddress)->unsavedChanges);
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    panel->addVelocityMorph();
    EXPECT_EQ(engine->rack().program(kAddress)->morphMaps.size(), 1u);
    EXPECT_TRUE(engine->rack().program(kAddress)->unsavedChanges);
}

// A layer or velocity morph made over zones whose sample files are gone
// (their audio let go) is made without the analysis: it is an edit all the
// same, to save and to undo, and the user is told why the analysis is
// missing. Before, the instrument was left unmarked with the layer in it
// ("unknown error"), and the velocity morph stopped without its map.
TEST_F(MapEditorTest, AMorphMadeOverMissingSamplesIsAnEditThatSaysWhy)
{
    std::vector<BuiltZone> zones;
    for (const int32_t low : {60, 70}) {
        const std::filesystem::path gone = temp.path() / ("gone" + std::to_string(low) + ".wav");
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + gone.string() + "' synth 0.02 sine 220").exitCode,
                  0);
        zones.push_back(span(low, low + 4));
        zones.back().sampleFile = gone;
    }
    ASSERT_NO_FATAL_FAILURE(build(zones));
    for (int32_t z = 0; z < 2; ++z) {
        std::filesystem::remove(zones[size_t(z)].sampleFile);
        zone(z).purged = true;
        zone(z).purgedShared = true;
        zone(z).sample->updateLoadStateLocked();
        ASSERT_FALSE(zone(z).sample->audioInMemory()) << z;
    }
    const auto toldWhy = [&] {
        const auto shown = presenter->shown();
        return std::count_if(shown.begin(), shown.end(), [](const auto& box) {
            return box.text == kMorphLayerNotAnalysedText && box.icon == qv::platform::BoxIcon::warning;
        });
    };

    select({0}, 0);
    program->unsavedChanges = false;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        typeInto(dialog, MorphGroupDialog::kNameId, "soft");
        pressIn(dialog, MorphGroupDialog::kOkId);
    });
    panel->createMorphLayer();
    EXPECT_TRUE(script.done());
    const BProgram* p = engine->rack().program(kAddress);
    ASSERT_EQ(p->morphGroups.size(), 1u);
    EXPECT_EQ(zone(0).morphGroupIdx, p->morphGroups[0].id);
    EXPECT_TRUE(p->unsavedChanges) << "the layer is an edit to save";
    EXPECT_EQ(toldWhy(), 1);

    select({1}, 1);
    program->unsavedChanges = false;
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    panel->addVelocityMorph();
    ASSERT_EQ(p->morphGroups.size(), 2u);
    ASSERT_EQ(p->morphMaps.size(), 1u) << "the morph gets its map";
    EXPECT_EQ(p->morphMaps[0].groupIds[0], p->morphGroups[1].id);
    EXPECT_TRUE(p->unsavedChanges);
    EXPECT_EQ(toldWhy(), 2);
}

// "Open XMT morph map editor" on a layer as a loaded instrument has it: its
// zones name it, its member list is empty. Rebuild shows the layer's zones
// over their sample, and the analysis stays, the instrument marked
// modified, when the map dialog is then closed without OK.
TEST_F(MapEditorTest, TheMorphMapEditorReanalysesALoadedLayerOverItsZonesAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(70, 74), span(80, 84)}));
    BProgram* p = engine->rack().program(kAddress);
    p->unsavedChanges = false;
    BDyxMorphGroup soft;
    soft.id = 3;
    soft.name = "soft";
    p->morphGroups = {soft};
    zone(0).morphGroupIdx = 3;
    zone(2).morphGroupIdx = 3;
    std::string title, count;
    bool nameFixed = false;
    float overviewPeak = 0.0f;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& running) {
        auto& dialog = static_cast<MorphMapDialog&>(running);
        ASSERT_NE(dialog.availableList(), nullptr);
        ASSERT_EQ(dialog.availableList()->rowCount(), 1);
        dialog.availableList()->selectRow(0);
        pressIn(dialog, MorphMapDialog::kRebuildId);
    });
    script.then([&](ResourceFormDialog& dialog) {
        title = backend.windows().getWindowText(dialog.getHandle());
        nameFixed = !dialog.form().findControl(MorphGroupDialog::kNameId)->isEnabled();
        if (auto* zones = dialog.control<QV::QGL::TextEditControl>(MorphGroupDialog::kZoneCountId, "TextEdit"))
            count = zones->text();
        auto* wave = dialog.control<SimpleWaveFormDisplay>(MorphGroupDialog::kWaveId, SimpleWaveFormDisplay::className());
        ASSERT_NE(wave, nullptr);
        ASSERT_NE(wave->envelope(), nullptr);
        for (int32_t column = 0; column < wave->width(); ++column)
            overviewPeak = std::max(overviewPeak, wave->envelope()[2 * column + 1]);
        typeInto(dialog, MorphGroupDialog::kSmoothingId, "2.5");
        pressIn(dialog, MorphGroupDialog::kOkId);
    });
    script.then([&](ResourceFormDialog& dialog) {
        backend.windows().sendMessage(dialog.getHandle(), platform::window::WM_CLOSE, 0, 0);
    });
    panel->editMorphMap();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(title, "Re-Analyze morph layer");
    EXPECT_TRUE(nameFixed);
    EXPECT_EQ(count, "2");
    EXPECT_GT(overviewPeak, 0.5f) << "the overview shows the layer's sample";
    ASSERT_EQ(p->morphGroups.size(), 1u);
    EXPECT_FLOAT_EQ(p->morphGroups[0].smoothing, 2.5f);
    EXPECT_EQ(zone(0).morphGroupIdx, 3);
    EXPECT_TRUE(p->unsavedChanges);
    EXPECT_TRUE(presenter->shown().empty()) << "an analysis that ran says nothing";
}

// Ctrl+D on a zone of a morph layer makes a copy over the same keys: the
// copy joins no layer (a layer holds no overlapping zones), so a layer of
// its own can be made from it.
TEST_F(MapEditorTest, ADuplicatedZoneOfAMorphLayerJoinsNoLayer)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(70, 74)}));
    select({0, 1}, 0);
    std::string message;
    ASSERT_EQ(engine->createMorphLayer(kAddress, "soft", MorphLayerSettings{}, message), 0) << message;
    select({0}, 0);
    ASSERT_TRUE(key('D', false, true));
    const BProgram* p = engine->rack().program(kAddress);
    ASSERT_EQ(p->zoneCount(), 3);
    EXPECT_EQ(zone(2).lowKey, 60);
    EXPECT_EQ(zone(2).morphGroupIdx, -1);
    EXPECT_EQ(zone(0).morphGroupIdx, 0);
    select({2}, 2);
    EXPECT_EQ(engine->createMorphLayer(kAddress, "loud", MorphLayerSettings{}, message), 0) << message;
}

// Rebuild over a layer whose sample file is gone (its audio let go) cannot
// analyse it: the user is told, instead of the dialog coming back as if it
// had worked.
TEST_F(MapEditorTest, RebuildingALayerWhoseSampleIsMissingSaysSo)
{
    const std::filesystem::path gone = temp.path() / "gone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + gone.string() + "' synth 0.02 sine 220").exitCode, 0);
    BuiltZone missing = span(60, 64);
    missing.sampleFile = gone;
    ASSERT_NO_FATAL_FAILURE(build({missing, span(70, 74)}));
    BProgram* p = engine->rack().program(kAddress);
    BDyxMorphGroup soft;
    soft.id = 0;
    soft.name = "soft";
    p->morphGroups = {soft};
    zone(0).morphGroupIdx = 0;
    zone(1).morphGroupIdx = 0;
    std::filesystem::remove(gone);
    zone(0).purged = true;
    zone(0).purgedShared = true;
    zone(0).sample->updateLoadStateLocked();
    ASSERT_FALSE(zone(0).sample->audioInMemory());

    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& running) {
        auto& dialog = static_cast<MorphMapDialog&>(running);
        ASSERT_NE(dialog.availableList(), nullptr);
        dialog.availableList()->selectRow(0);
        pressIn(dialog, MorphMapDialog::kRebuildId);
    });
    script.then([&](ResourceFormDialog& dialog) { pressIn(dialog, MorphGroupDialog::kOkId); });
    script.then([&](ResourceFormDialog& dialog) {
        backend.windows().sendMessage(dialog.getHandle(), platform::window::WM_CLOSE, 0, 0);
    });
    panel->editMorphMap();
    EXPECT_TRUE(script.done());
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_NE(presenter->shown()[0].text.find("could not be analyzed"), std::string::npos)
        << presenter->shown()[0].text;
    EXPECT_EQ(presenter->shown()[0].icon, qv::platform::BoxIcon::warning);
}

// --- MIDI capture -------------------------------------------------------------------------------------

TEST_F(MapEditorTest, PlayedNotesSelectZonesAndLearnRanges)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(62, 70), span(80, 90)}));
    select({}, -1);
    QV::QGL::SwitchControl* via = panel->switchAt(MapEditorModule::kSelectViaMidiSwitch);
    ASSERT_NE(via, nullptr);
    via->setValue(1);
    panel->onControlEvent(MapEditorModule::kSelectViaMidiSwitch, QV::QGL::kValueChangedEvent, 0);
    BProgram* p = engine->rack().program(kAddress);
    // Key 63 held: two zones lie under it, the later one is taken.
    p->setHeldNote(0, 63, 100);
    tick();
    EXPECT_TRUE(zone(1).editorState.selected);
    EXPECT_FALSE(zone(0).editorState.selected);
    // Held on: the user picks another zone; the held key does not take it back.
    engine->selectOnlyZone(kAddress, 2);
    tick();
    EXPECT_TRUE(zone(2).editorState.selected);
    // Released and pressed again on the only selected zone: nothing changes.
    p->setHeldNote(0, 85, 0);
    tick();
    p->setHeldNote(0, 85, 90);
    const int32_t current = p->editor.masterZoneIdx;
    tick();
    EXPECT_EQ(p->editor.masterZoneIdx, current);
    p->setHeldNote(0, 0, 0);
    tick();

    // Key ranges from two notes, in either order; the switch goes off.
    for (const std::array<int32_t, 2>& notes : {std::array<int32_t, 2>{40, 52}, std::array<int32_t, 2>{52, 40}}) {
        select({0}, 0);
        QV::QGL::SwitchControl* keys = panel->switchAt(MapEditorModule::kKeyRangesViaMidiSwitch);
        keys->setValue(1);
        panel->onControlEvent(MapEditorModule::kKeyRangesViaMidiSwitch, QV::QGL::kValueChangedEvent, 0);
        EXPECT_FALSE(p->editor.mapEditorSwitches[MapEditorModule::kSelectViaMidiFlag]) << "the modes exclude";
        p->midiRecords.previousKey = notes[0];
        p->midiRecords.lastKey = notes[1];
        p->midiRecords.previousVelocity = p->midiRecords.lastVelocity = 100;
        p->midiRecords.count = 2;
        tick();
        EXPECT_EQ(keyRanges()[0], (std::array<int32_t, 2>{40, 52}));
        EXPECT_EQ(keys->value(), 0);
        EXPECT_EQ(p->midiRecords.count, 0) << "learning again";
    }
    // Without a current zone only the flag clears.
    select({}, -1);
    p->editor.mapEditorSwitches[MapEditorModule::kVelocityRangesViaMidiFlag] = true;
    p->midiRecords.previousVelocity = 10;
    p->midiRecords.lastVelocity = 20;
    p->midiRecords.count = 2;
    const auto before = keyRanges();
    tick();
    EXPECT_FALSE(p->editor.mapEditorSwitches[MapEditorModule::kVelocityRangesViaMidiFlag]);
    EXPECT_EQ(keyRanges(), before);
    EXPECT_EQ(zone(0).lowVelocity, 1);
}

// --- Edit menu ----------------------------------------------------------------------------------------

TEST_F(MapEditorTest, TheEditMenuHoldsTheZoneCommandsTheOptionsAndTheMapMode)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    gPreferences.mapEditMapMode = 3;
    gPreferences.showSampleNames = true;
    gPreferences.autoMoveRootKey = false;
    panel->prepareEditMenu();
    QV::QGL::PopupMenuControlBase& menu = panel->editMenuButton()->menuControl();
    const auto entry = [&](int32_t id) {
        QV::QGL::MenuPath path;
        EXPECT_TRUE(menu.findEntryPath(id, path)) << id;
        return path.empty() ? nullptr : menu.entryAt(path);
    };
    struct Expected {
        int32_t id;
        const char* text;
    };
    for (const Expected& e : {Expected{0, "Cut zone(s)   "}, Expected{3, "Delete zone(s)   "},
                              Expected{37, "Create XMT morph layer   "}, Expected{38, "Open XMT morph map editor   "},
                              Expected{39, "Auto add XMT velocity morph   "}, Expected{22, "Auto move root key   "},
                              Expected{21, "Show sample names   "}, Expected{23, "Map mode: Snap to white keys"},
                              Expected{24, "Chromatic   "}, Expected{28, "Snap to black keys   "},
                              Expected{31, "Auto map - Setup   "}, Expected{29, "Auto map functions"},
                              Expected{30, "Auto map selected   "}, Expected{35, "Resolve Overlapping key ranges  "},
                              Expected{36, "Resolve Overlapping velocity ranges   "}}) {
        const auto* found = dynamic_cast<const QV::QGL::DETAIL::CommonMenuEntry*>(entry(e.id));
        ASSERT_NE(found, nullptr) << e.id;
        EXPECT_EQ(found->label, e.text) << e.id;
    }
    const auto checked = [&](int32_t id) {
        const auto* c = dynamic_cast<const QV::QGL::DETAIL::CheckboxMenuEntry*>(entry(id));
        return c && c->checked;
    };
    EXPECT_TRUE(checked(21));
    EXPECT_FALSE(checked(22));
    EXPECT_TRUE(checked(27));
    EXPECT_FALSE(checked(24));

    // Choosing a mode changes the option and the sub-menu's title.
    QV::QGL::MenuPath path;
    ASSERT_TRUE(menu.findEntryPath(25, path));
    panel->onEditMenuChoice(25, path);
    EXPECT_EQ(gPreferences.mapEditMapMode, 1);
    EXPECT_EQ(dynamic_cast<const QV::QGL::DETAIL::CommonMenuEntry*>(entry(23))->label, "Map mode: White keys only");
    EXPECT_TRUE(checked(25));
    EXPECT_EQ(form->zoneMap()->placementMode(), 1);
    gPreferences.mapEditMapMode = 0;

    // The right button: the press is consumed without a menu, the release
    // opens it.
    QV::UIA::MouseButtonEventData mouse;
    mouse.x = 300;
    mouse.y = 200;
    mouse.button = 2;
    mouse.action = QV::UIA::kMousePress;
    EXPECT_TRUE(panel->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse)));
    EXPECT_EQ(panel->contextMenus(), 0);
    mouse.action = QV::UIA::kMouseRelease;
    EXPECT_TRUE(panel->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse)));
    EXPECT_EQ(panel->contextMenus(), 1);
    menu.close();
}

TEST_F(MapEditorTest, CtrlVSelectsThePastedZonesAndACountThatWentStaleIsClamped)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(70, 74)}));
    select({0}, 0);
    EXPECT_TRUE(key('C', false, true));
    EXPECT_TRUE(key('V', false, true));
    const BProgram* p = engine->rack().program(kAddress);
    ASSERT_EQ(p->zoneCount(), 3);
    EXPECT_EQ(panel->rememberedZoneCount(), 2);
    EXPECT_TRUE(zone(2).editorState.selected);
    // Zones went after the count was taken: nothing outside the list.
    panel->rememberZoneCount();
    engine->removeZone(kAddress, 2, true);
    engine->removeZone(kAddress, 1, true);
    panel->selectPastedZones();
    EXPECT_EQ(engine->rack().program(kAddress)->zoneCount(), 1);
}

} // namespace

namespace {

TEST_F(MapEditorTest, ThePreviousAndNextButtonsStepThroughTheSampleFolder)
{
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    registerFileKinds();
    for (const char* name : {"a.wav", "z.wav"})
        std::filesystem::copy_file(wav, temp.path() / name);
    std::ofstream(temp.path() / "notes.txt") << "not audio";
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    select({0}, 0);
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    engine->startUndoHistory(kAddress);
    engine->rack().program(kAddress)->unsavedChanges = false;
    // In name order: "Piano_C3_loud.wav", "a.wav", "z.wav", around.
    for (const auto& [id, expected] : {std::pair{MapEditorModule::kNextSampleButton, "a.wav"},
                                       std::pair{MapEditorModule::kNextSampleButton, "z.wav"},
                                       std::pair{MapEditorModule::kNextSampleButton, "Piano_C3_loud.wav"},
                                       std::pair{MapEditorModule::kPreviousSampleButton, "z.wav"}}) {
        panel->onControlEvent(id, QV::QGL::kValueChangedEvent, 0);
        EXPECT_EQ(panel->sampleNameLabel()->text(), expected);
    }
    // Each step is an edit of the instrument: it has them to save, and
    // undo takes them back one at a time.
    EXPECT_TRUE(engine->rack().program(kAddress)->unsavedChanges);
    for (const char* expected : {"Piano_C3_loud.wav", "z.wav"}) {
        EXPECT_TRUE(engine->stepUndoHistory(kAddress, -1));
        panel->refresh();
        EXPECT_EQ(panel->sampleNameLabel()->text(), expected);
    }
    gPreferences.disableUndo = undoWasOff;
}

// Auto Map without roles asks for them first; closed with none chosen,
// it leaves the zones where they were.
TEST_F(MapEditorTest, AutoMapLeavesTheZonesAloneWhenItsDialogClosesWithNoRoleChosen)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64, 62), span(70, 74, 72)}));
    select({0}, 0);
    gPreferences.automapToken = {};
    engine->rack().program(kAddress)->unsavedChanges = false;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        const QV::GP::Rect at = dialog.form().findControl(AutoMappingDialog::kCloseId)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    });
    panel->onControlEvent(MapEditorModule::kAutoMapButton, QV::QGL::kValueChangedEvent, 1);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>{{60, 64}, {70, 74}}));
    EXPECT_FALSE(engine->rack().program(kAddress)->unsavedChanges);
}

// Dropped samples all have the default root key. Mapped by the root key in
// their names, each zone reaches halfway to the next zone's new root key,
// whatever the order of the zones: the ranges are right as soon as the
// dialog applies them, and the whole mapping is one undo step.
TEST_F(MapEditorTest, AutoMapByRootKeysSpreadsTheRangesFromTheNewRootKeysInOneStep)
{
    std::vector<BuiltZone> zones;
    for (const char* note : {"C3", "C4", "E3", "G3"}) {
        const std::filesystem::path file = temp.path() / (std::string("Flute_") + note + "_ff.wav");
        std::filesystem::copy_file(wav, file);
        BuiltZone z = span(0, 127, 60);
        z.sampleFile = file;
        zones.push_back(z);
    }
    ASSERT_NO_FATAL_FAILURE(build(zones));
    select({0, 1, 2, 3}, 0);
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    engine->startUndoHistory(kAddress);
    gPreferences.automapToken = {};
    const std::vector<std::array<int32_t, 2>> mapped{{0, 62}, {70, 127}, {63, 65}, {66, 69}};
    std::vector<std::array<int32_t, 2>> applied;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([&](ResourceFormDialog& dialog) {
        gPreferences.automapToken = {0, kRootKeyToken, 0, 0, 0, 0};
        pressIn(dialog, AutoMappingDialog::kApplyId);
        applied = keyRanges();
        pressIn(dialog, AutoMappingDialog::kCloseId);
    });
    panel->onControlEvent(MapEditorModule::kAutoMapButton, QV::QGL::kValueChangedEvent, 1);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(applied, mapped) << "the ranges Apply made";
    EXPECT_EQ(keyRanges(), mapped);
    EXPECT_EQ(zone(1).rootKey, 72);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>(4, {0, 127}))) << "one step back";
    EXPECT_EQ(zone(1).rootKey, 60);
    gPreferences.automapToken = {};
    gPreferences.disableUndo = undoWasOff;
}

// Spread by root keys per group, the zones out of key order: two zones on
// one root key share its range, a gap is split at its middle, the lowest
// and highest zones reach the keyboard's ends, neighbouring keys keep a key
// each, and a zone left unselected no longer bounds its group's others.
TEST_F(MapEditorTest, AutoMapSpreadsEachGroupsZonesHalfwayToTheirNeighboursRootKeys)
{
    // The name's last token the root key, the one before it the group.
    const std::vector<std::string> names{"N1_a_127", "N2_b_61", "N3_a_40", "N4_a_0",
                                         "N5_a_47",  "N6_b_60", "N7_a_40"};
    std::vector<BuiltZone> zones;
    for (const std::string& name : names) {
        BuiltZone z = span(10, 20);
        z.sampleFile = temp.path() / (name + ".wav");
        std::filesystem::copy_file(wav, z.sampleFile);
        zones.push_back(z);
    }
    ASSERT_NO_FATAL_FAILURE(build(zones));
    select({0, 1, 2, 3, 4, 5, 6}, 0);
    gPreferences.automapToken = {kRootKeyToken, kGroupNameToken, 0, 0, 0, 0};
    ASSERT_TRUE(panel->autoMapSelected());
    const int32_t a = engine->groupIndexByName(kAddress, "a");
    const int32_t b = engine->groupIndexByName(kAddress, "b");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const std::vector<int32_t> groups{a, b, a, a, a, b, a};
    for (int32_t i = 0; i < int32_t(groups.size()); ++i)
        EXPECT_EQ(zone(i).groupIndex, groups[size_t(i)]) << names[size_t(i)];
    EXPECT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>{
                               {88, 127}, {61, 127}, {21, 43}, {0, 20}, {44, 87}, {0, 60}, {21, 43}}));

    // Without the zone on 47 the two on 40 reach halfway to 127.
    select({0, 1, 2, 3, 5, 6}, 0);
    ASSERT_TRUE(panel->autoMapSelected());
    gPreferences.automapToken = {};
    EXPECT_EQ(keyRanges(), (std::vector<std::array<int32_t, 2>>{
                               {84, 127}, {61, 127}, {21, 83}, {0, 20}, {44, 87}, {0, 60}, {21, 83}}));
}

// Velocity layers dropped in the other order than their names say: each
// zone gets the velocities of its name, whatever range it had before.
TEST_F(MapEditorTest, AutoMapGivesEachZoneTheVelocitiesOfItsNameWhereverItsRangeWas)
{
    std::vector<BuiltZone> zones;
    const char* names[] = {"Pad_C3_65_127.wav", "Pad_C3_1_64.wav"};
    for (int32_t i = 0; i < 2; ++i) {
        BuiltZone z = span(60, 60, 60, i == 0 ? 1 : 65, i == 0 ? 64 : 127);
        z.sampleFile = temp.path() / names[i];
        std::filesystem::copy_file(wav, z.sampleFile);
        zones.push_back(z);
    }
    ASSERT_NO_FATAL_FAILURE(build(zones));
    select({0, 1}, 0);
    gPreferences.automapToken = {kMaxVelocityToken, kMinVelocityToken, kSingleKeyToken, 0, 0, 0};
    ASSERT_TRUE(panel->autoMapSelected());
    EXPECT_EQ(zone(0).lowVelocity, 65);
    EXPECT_EQ(zone(0).highVelocity, 127);
    EXPECT_EQ(zone(1).lowVelocity, 1);
    EXPECT_EQ(zone(1).highVelocity, 64);
    gPreferences.automapToken = {};
}

// The engine's voices, counting each time the whole engine is locked from
// unlocked: without a device every such lock frees all voices at once.
class LockCountingVoices final : public BVoiceControl {
public:
    explicit LockCountingVoices(BEngine& engine) : engine_(engine), own_(engine.voiceControl())
    {
        engine.setVoiceControl(this);
    }
    ~LockCountingVoices() override { engine_.setVoiceControl(own_); }
    void startFastRelease(int32_t slot) noexcept override { own_->startFastRelease(slot); }
    void freeVoices(int32_t slot) noexcept override
    {
        locks += slot < 0 ? 1 : 0;
        own_->freeVoices(slot);
    }
    void killAllVoices(int32_t slot) noexcept override { own_->killAllVoices(slot); }
    void dropPendingEvents(int32_t slot) noexcept override { own_->dropPendingEvents(slot); }
    int32_t locks = 0;

private:
    BEngine& engine_;
    BVoiceControl* own_;
};

// Each lock with the audio running waits for the device to fade its
// voices: a lock for every zone moved to its group held the program up
// for minutes on an instrument of thousands of zones.
TEST_F(MapEditorTest, AutoMapLocksTheEngineOnceHoweverManyZonesChangeGroup)
{
    std::vector<BuiltZone> zones;
    for (int32_t key = 0; key < 24; ++key) {
        BuiltZone z = span(0, 127);
        z.sampleFile = temp.path() / ("Pad_" + std::string(key % 2 ? "odd" : "even") + "_" +
                                      std::to_string(40 + key) + ".wav");
        std::filesystem::copy_file(wav, z.sampleFile);
        zones.push_back(z);
    }
    ASSERT_NO_FATAL_FAILURE(build(zones));
    select({0}, 0);
    for (std::size_t i = 0; i < zones.size(); ++i)
        zone(int32_t(i)).editorState.selected = true;
    gPreferences.automapToken = {kSingleKeyToken, kGroupNameToken, 0, 0, 0, 0};
    int32_t locks = 0;
    {
        LockCountingVoices counting(*engine);
        ASSERT_TRUE(panel->autoMapSelected());
        locks = counting.locks;
    }
    gPreferences.automapToken = {};
    const int32_t even = engine->groupIndexByName(kAddress, "even");
    const int32_t odd = engine->groupIndexByName(kAddress, "odd");
    ASSERT_GE(even, 0);
    ASSERT_GE(odd, 0);
    const BProgram* p = engine->rack().program(kAddress);
    ASSERT_EQ(p->zoneCount(), 24);
    int32_t inEven = 0, inOdd = 0;
    for (int32_t i = 0; i < p->zoneCount(); ++i) {
        const BZone* z = p->zone(i);
        ASSERT_EQ(z->lowKey, z->highKey);
        const bool isOdd = (z->lowKey - 40) % 2 == 1;
        EXPECT_EQ(z->groupIndex, isOdd ? odd : even) << z->lowKey;
        (isOdd ? inOdd : inEven) += 1;
    }
    EXPECT_EQ(inEven, 12);
    EXPECT_EQ(inOdd, 12);
    EXPECT_LE(locks, 1) << "one lock for the whole pass, not one per zone";
    EXPECT_EQ(engine->lockCount(), 0);
}

// A group plays samples of one channel count: a zone whose group token
// names a group of the other count stays where it was, and the user is told.
TEST_F(MapEditorTest, AutoMapTellsOfTheZonesItsGroupsRefused)
{
    std::vector<BuiltZone> zones;
    for (const char* name : {"Pad_odd_41.wav", "Pad_odd_43.wav", "Pad_even_40.wav"}) {
        BuiltZone z = span(0, 127);
        z.sampleFile = temp.path() / name;
        std::filesystem::copy_file(wav, z.sampleFile);
        zones.push_back(z);
    }
    ASSERT_NO_FATAL_FAILURE(build(zones));
    // Mono and stereo samples both play in two channels: a four-channel one does not.
    const std::filesystem::path quad = temp.path() / "Pad_odd_45.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 4 -b 16 '" + quad.string() + "' synth 0.02 sine 440").exitCode, 0);
    BGroup* second = program->group(engine->addGroup(kAddress, -1, false));
    ASSERT_NE(second, nullptr);
    ASSERT_GE(engine->addZoneFromSample(kAddress, -1, BPath::fromFileName(QV::GP::FileName(quad.string())),
                                        program->groupCount() - 1, true),
              0);
    select({0}, 0);
    for (int32_t i = 0; i < program->zoneCount(); ++i)
        zone(i).editorState.selected = true;
    gPreferences.automapToken = {kSingleKeyToken, kGroupNameToken, 0, 0, 0, 0};
    const std::size_t shownBefore = boxTexts().size();
    ASSERT_TRUE(panel->autoMapSelected());
    gPreferences.automapToken = {};
    const int32_t odd = engine->groupIndexByName(kAddress, "odd");
    ASSERT_GE(odd, 0);
    EXPECT_EQ(zone(0).groupIndex, odd);
    EXPECT_EQ(zone(1).groupIndex, odd);
    EXPECT_NE(zone(3).groupIndex, odd) << "the four-channel zone stays in its group";
    ASSERT_EQ(boxTexts().size(), shownBefore + 1);
    EXPECT_EQ(boxTexts().back(),
              "1 zone was not moved to its group: the group plays samples with another number of channels.");
}

// A 16-bit mono WAV whose "smpl" chunk stores the root key `unity`.
void writeWavWithRoot(const std::filesystem::path& path, uint32_t unity)
{
    auto put32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xff));
    };
    std::string fmt = "fmt ", data = "data", smpl = "smpl";
    put32(fmt, 16);
    for (uint32_t v : {0x00010001u, 22050u, 44100u, 0x00100002u})
        put32(fmt, v);
    put32(data, 400);
    for (int i = 0; i < 200; ++i) {
        const auto s = int16_t(8000.0 * std::sin(i * 0.1));
        data.push_back(char(s & 0xff));
        data.push_back(char((s >> 8) & 0xff));
    }
    // The header's nine words and one loop record's room, no loop.
    put32(smpl, 60);
    for (uint32_t v : {0u, 0u, 45351u, unity, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
        put32(smpl, v);
    std::string riff = "RIFF";
    put32(riff, uint32_t(4 + fmt.size() + data.size() + smpl.size()));
    std::ofstream(path, std::ios::binary) << riff << "WAVE" << fmt << data << smpl;
}

// With "Read root key from sample metadata if possible" ticked, the root
// key comes from the sample file, not from the name's root-key token; a
// file that states none (sox writes no "smpl" chunk) keeps the name's.
TEST_F(MapEditorTest, AutoMapTakesTheRootKeyFromTheSampleFileWhenTheOptionIsOn)
{
    const std::filesystem::path stored = temp.path() / "Flute_C3_ff.wav";
    writeWavWithRoot(stored, 65);
    const std::filesystem::path plain = temp.path() / "Flute_E3_ff.wav";
    std::filesystem::copy_file(wav, plain);
    BuiltZone z = span(0, 63, 60);
    z.sampleFile = stored;
    BuiltZone other = span(64, 127, 60);
    other.sampleFile = plain;
    ASSERT_NO_FATAL_FAILURE(build({z, other}));
    select({0, 1}, 0);
    const bool metaWasOn = gPreferences.useMetaRootKey;
    gPreferences.automapToken = {0, kRootKeyToken, 0, 0, 0, 0};
    for (const bool meta : {false, true}) {
        gPreferences.useMetaRootKey = meta;
        ASSERT_TRUE(panel->autoMapSelected());
        EXPECT_EQ(zone(0).rootKey, meta ? 65 : 60) << "the file's root key with the option " << meta;
        EXPECT_EQ(zone(1).rootKey, 64) << "the name's root key, the file stating none, with the option " << meta;
    }
    gPreferences.automapToken = {};
    gPreferences.useMetaRootKey = metaWasOn;
}

// "Exchange sample" in the Edit menu gives the current zone the chosen
// file as an edit of the instrument: it has it to save and one undo takes
// it back.
TEST_F(MapEditorTest, TheEditMenusSampleExchangeIsAnEditToSaveAndUndo)
{
    struct ChosenSample : BEngineDialogs {
        BPath answer;
        BPath chooseSampleFile(const BPath&) override { return answer; }
    };
    const std::filesystem::path other = temp.path() / "other.wav";
    std::filesystem::copy_file(wav, other);
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    select({0}, 0);
    auto dialogs = std::make_unique<ChosenSample>();
    dialogs->answer = diskPath(other);
    engine->setEngineDialogs(std::move(dialogs));
    const bool undoWasOff = gPreferences.disableUndo;
    gPreferences.disableUndo = false;
    engine->startUndoHistory(kAddress);
    engine->rack().program(kAddress)->unsavedChanges = false;

    panel->prepareEditMenu();
    QV::QGL::MenuPath path;
    ASSERT_TRUE(panel->editMenuButton()->menuControl().findEntryPath(kZoneExchangeSample, path));
    panel->onEditMenuChoice(kZoneExchangeSample, path);
    EXPECT_EQ(panel->sampleNameLabel()->text(), "other.wav");
    EXPECT_TRUE(engine->rack().program(kAddress)->unsavedChanges) << "the instrument has the new file to save";
    EXPECT_TRUE(engine->stepUndoHistory(kAddress, -1));
    panel->refresh();
    EXPECT_EQ(panel->sampleNameLabel()->text(), "Piano_C3_loud.wav") << "one undo gives the zone its file back";
    gPreferences.disableUndo = undoWasOff;
    engine->setEngineDialogs(nullptr);
}

} // namespace

namespace {

// The mapping popup makes the real panel from its form: prepared for the
// popup (no close button, no title) and following the popup's size.
// The mapping editor in its own window works on the window's ticks as it
// does in the rack: with "Select Zone via Midi" on, a held key selects its
// zone; a hidden window leaves it alone.
TEST_F(MapEditorTest, TheMappingPopupsPanelSelectsZonesByPlayingOnTheWindowsTicks)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64), span(80, 90)}));
    select({}, -1);
    MapPopup popup(manager->resourceManager(), nullptr, manager->editContext());
    auto* hosted = dynamic_cast<MapEditorModule*>(popup.panel());
    ASSERT_NE(hosted, nullptr);
    QV::QGL::SwitchControl* via = hosted->switchAt(MapEditorModule::kSelectViaMidiSwitch);
    ASSERT_NE(via, nullptr);
    via->setValue(1);
    hosted->onControlEvent(MapEditorModule::kSelectViaMidiSwitch, QV::QGL::kValueChangedEvent, 0);
    BProgram* p = engine->rack().program(kAddress);
    ASSERT_TRUE(p->editor.mapEditorSwitches[MapEditorModule::kSelectViaMidiFlag]);
    const auto windowTick = [&] {
        QV::UIA::TimerTick timer{nullptr, 40};
        popup.handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&timer));
    };
    p->setHeldNote(0, 85, 100);
    windowTick();
    EXPECT_FALSE(zone(1).editorState.selected) << "the window is hidden";
    popup.showPopup(true);
    windowTick();
    EXPECT_TRUE(zone(1).editorState.selected);
    EXPECT_FALSE(zone(0).editorState.selected);
    p->setHeldNote(0, 0, 0);
    popup.showPopup(false);
}

TEST_F(MapEditorTest, TheMappingPopupHostsThePanelAtItsSize)
{
    ASSERT_NO_FATAL_FAILURE(build({span(60, 64)}));
    select({0}, 0);
    MapPopup popup(manager->resourceManager(), nullptr, manager->editContext());
    auto* hosted = dynamic_cast<MapEditorModule*>(popup.panel());
    ASSERT_NE(hosted, nullptr);
    EXPECT_TRUE(hosted->inPopup());
    EXPECT_FALSE(hosted->switchAt(MapEditorModule::kCloseButton)->isVisible());
    popup.showPopup(true);
    popup.chooseSize(2);
    EXPECT_EQ(hosted->width(), 1024);
    EXPECT_EQ(hosted->height(), popup.panelHost()->height());
    ZoneMapForm* map = hosted->zoneMapForm();
    ASSERT_NE(map, nullptr);
    EXPECT_GT(map->width(), 1024 - 633 + 600) << "the map takes the new width";
    popup.showPopup(false);
}

} // namespace
