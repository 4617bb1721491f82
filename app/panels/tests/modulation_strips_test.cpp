// The modulation assignment strips and the add strips on a real
// instrument: the destination menu by destination class, the source
// controls by source kind, removal of one target or a whole external
// source, and the add menu's refusal for a full modulator.
#include "modulator_panels_support.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"

#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "app/module.h"
#include "app/option_pages.h"
#include "app/tests/file_dialog_script.h"

#include "ui/controls/curve_editor.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "testsupport/path_test_support.h"

namespace {

using modpanelstest::ModulatorPanelsTest;

std::vector<std::string> menuTexts(const QV::QGL::PopupMenu& menu)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        out.push_back(menu.item(i)->text);
    return out;
}

bool stripShows(QV::QGL::Form& form, int32_t id)
{
    QV::QGL::Control* c = form.findControl(id);
    return c && c->isVisible() && c->isEnabled();
}

ButtonMenuControlWrapper* stripMenu(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<ButtonMenuControlWrapper*>(form.findControl(id));
}

// The selected entry's text of a button menu.
std::string selectedEntry(QV::QGL::Form& form, int32_t id)
{
    ButtonMenuControlWrapper* m = stripMenu(form, id);
    if (!m || m->model().selectedIndex() < 0)
        return "<none>";
    return m->model().item(m->model().selectedIndex())->text;
}

// An external source of `kind` with one target: its slot, or -1.
int32_t addExternalSource(BEngine& engine, BGroup& group, int32_t kind, int32_t destination)
{
    if (engine.addExternalSource(0, 0, kind, 1, destination, -1, true) != 0)
        return -1;
    for (int32_t s = 31; s >= 0; --s)
        if (const BParExternalMod* b = group.externalModulators.slot(s); b && b->source == kind)
            return s;
    return -1;
}

TEST_F(ModulatorPanelsTest, TheDestinationMenuListsTheClassOfTheCurrentDestination)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kCompressor, 0, -1));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 3, 7, 0, -1));
    QV::QGL::PopupMenu menu;
    struct Case {
        int32_t destination, slot, mode;
        bool external;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {2, -1, 0, false, {"volume", "pan"}},
        {18, lfo, 0, false, {"frequency", "intensity", "intensity (add)"}},
        {19, lfo, 0, true, {"frequency", "intensity", "intensity (add)", "start phase"}},
        // A compressor has no parameter a modulator may drive.
        {24, 1, 0, false, {}},
        {83, 3, 0, false, {"saturation"}},
        {6, -1, 0, false, {"pitch", "loop start", "loop length"}},
        {6, -1, 0, true, {"pitch", "loop start", "loop length", "sample start"}},
        {6, -1, 4, true, {"pitch", "speed", "sample start [disabled]"}},
    };
    for (const Case& c : cases) {
        group().sourceMode.type = c.mode;
        fillDestinationMenu(menu, *tone, group(), c.destination, c.slot, c.external);
        EXPECT_EQ(menuTexts(menu), c.expected) << "destination " << c.destination << " external " << c.external;
    }
    group().sourceMode.type = 0;
}

TEST_F(ModulatorPanelsTest, AStripSelectsItsDestinationAndShowsTheSourceControlsOfItsKind)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    // Intensity with the add flag, on the LFO's own intensity.
    ASSERT_EQ(engine->addModulatorTarget(kAddress, 0, lfo, 18, lfo, true), 0);
    BParInternalMod* block = modulator(lfo);
    block->targets[1].flags |= GroupRouterModule::kAddFlag;
    auto* strip = panel<GroupRouterModule>(GroupRouterModule::className(), GroupRouterModule::kFormId, lfo, 1);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(selectedEntry(*strip, GroupRouterModule::kDestinationMenu), "intensity (add)");
    EXPECT_TRUE(stripShows(*strip, GroupRouterModule::kSourceLabel));
    EXPECT_FALSE(stripShows(*strip, GroupRouterModule::kSourceMenu));
    auto* name = dynamic_cast<QV::QGL::LabelControl*>(static_cast<QV::QGL::Form*>(strip)->findControl(GroupRouterModule::kSourceLabel));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().rfind("LFO", 0), 0u) << name->text();

    // Pitch bend: the source menu, no controller edits; a controller shows them.
    const int32_t bend = addExternalSource(*engine, group(), 1, 2);
    ASSERT_GE(bend, 0);
    auto* external = panel<GroupRouterModule>(GroupRouterModule::className(), GroupRouterModule::kFormId,
                                              GroupRouterModule::kModulatorCount + bend, 0, 60);
    ASSERT_NE(external, nullptr);
    EXPECT_TRUE(stripShows(*external, GroupRouterModule::kSourceMenu));
    EXPECT_FALSE(stripShows(*external, GroupRouterModule::kControllerEdit));
    EXPECT_FALSE(stripShows(*external, GroupRouterModule::kStartValueEdit));
    EXPECT_EQ(selectedEntry(*external, GroupRouterModule::kDestinationMenu), "volume");
    // The source menu names the source (its tags live at the source's own
    // slot), and a collapsed strip still shows its expand switch.
    EXPECT_EQ(selectedEntry(*external, GroupRouterModule::kSourceMenu), "pitch bend");
    QV::QGL::Form& externalForm = *external;
    const auto inStrip = [&](int32_t id) {
        QV::QGL::Control* c = externalForm.findControl(id);
        return c && c->isVisible() && c->rect().bottom <= external->height();
    };
    EXPECT_TRUE(inStrip(GroupRouterModule::kExpandSwitch));
    // Choosing "midi CC" in the menu writes the kind and grows the strip by
    // the controller row.
    ButtonMenuControlWrapper* sourceMenu = stripMenu(*external, GroupRouterModule::kSourceMenu);
    ASSERT_NE(sourceMenu, nullptr);
    sourceMenu->model().selectItemById(BParExternalMod::kMidiController);
    external->onControlEvent(GroupRouterModule::kSourceMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(group().externalModulators.slot(bend)->source, BParExternalMod::kMidiController);
    EXPECT_TRUE(stripShows(*external, GroupRouterModule::kControllerEdit));
    EXPECT_TRUE(stripShows(*external, GroupRouterModule::kStartValueEdit));
    EXPECT_TRUE(inStrip(GroupRouterModule::kControllerEdit)) << "height " << external->height();
    EXPECT_TRUE(inStrip(GroupRouterModule::kExpandSwitch));
    // The controller number shows the source's own value.
    group().externalModulators.slot(bend)->ccNumber = 74;
    external->refresh();
    ValueEditEx* cc = dynamic_cast<ValueEditEx*>(externalForm.findControl(GroupRouterModule::kControllerEdit));
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->value(), 74.0);
    EXPECT_EQ(selectedEntry(*external, GroupRouterModule::kSourceMenu), "midi CC");

    // A strip whose target went meanwhile does nothing.
    auto* stale = panel<GroupRouterModule>(GroupRouterModule::className(), GroupRouterModule::kFormId, lfo, 5, 120);
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->assignment(), nullptr);
    stale->removeModule();
    EXPECT_EQ(modulator(lfo)->targetCount, 2);
}

TEST_F(ModulatorPanelsTest, DeletingAStripRemovesOneTargetOrTheWholeExternalSource)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    ASSERT_EQ(engine->addModulatorTarget(kAddress, 0, lfo, 3, -1, true), 0);
    const int32_t bend = addExternalSource(*engine, group(), 1, 6);
    ASSERT_GE(bend, 0);
    auto* internal = panel<GroupRouterModule>(GroupRouterModule::className(), GroupRouterModule::kFormId, lfo, 0);
    auto* external = panel<GroupRouterModule>(GroupRouterModule::className(), GroupRouterModule::kFormId,
                                              GroupRouterModule::kModulatorCount + bend, 0, 60);
    ASSERT_NE(internal, nullptr);
    ASSERT_NE(external, nullptr);
    internal->removeModule();
    ASSERT_NE(modulator(lfo), nullptr);
    EXPECT_EQ(modulator(lfo)->type, BParInternalMod::kLFO);
    ASSERT_EQ(modulator(lfo)->targetCount, 1);
    EXPECT_EQ(modulator(lfo)->targets[0].destination, 3) << "only the volume target went";
    external->removeModule();
    const BParExternalMod* source = group().externalModulators.slot(bend);
    EXPECT_TRUE(!source || source->source == 0 || source->targets[0].destination == 0);
}

TEST_F(ModulatorPanelsTest, AddingToAFullModulatorRefusesWithTheMessageAndChangesNothing)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    for (int32_t t = 1; t < 16; ++t)
        ASSERT_EQ(engine->addModulatorTarget(kAddress, 0, lfo, t % 2 ? 3 : 2, -1, true), 0) << t;
    ASSERT_EQ(modulator(lfo)->targetCount, 16);
    auto* add = panel<GroupRouterAddModuleAmp>(GroupRouterAddModuleAmp::className(), GroupRouterAddModule::kFormId,
                                               -1, -1);
    ASSERT_NE(add, nullptr);
    ButtonMenuControlWrapper* menu = stripMenu(*add, GroupRouterAddModule::kAddMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_GT(menu->model().itemCount(), 0) << "refresh filled the add menu";
    tone->unsavedChanges = false;
    add->addFromMenuId(kExistingModulatorMenuId + lfo * 256);
    EXPECT_EQ(modulator(lfo)->targetCount, 16);
    EXPECT_FALSE(tone->unsavedChanges);
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().back(), GroupRouterAddModule::kNoTargetsLeft);

    // A new envelope on the amplifier's default destination, volume.
    const int32_t envelopeId = 1 << 16 | BParInternalMod::kEnvelope << 8 | 0;
    add->addFromMenuId(envelopeId);
    bool found = false;
    for (int32_t i = 0; i < 16; ++i)
        if (const BParInternalMod* m = modulator(i); m && m->type == BParInternalMod::kEnvelope)
            found = m->targets[0].destination == 2;
    EXPECT_TRUE(found);
    EXPECT_TRUE(tone->unsavedChanges);
}

// With all 16 modulator slots (or all 32 source slots) of the group taken,
// a new modulator or source picked from the add menu says so, and the
// instrument keeps its modulators and stays saved.
TEST_F(ModulatorPanelsTest, AddingToAGroupWithoutAFreeSlotShowsWhyNothingWasAdded)
{
    auto* add = panel<GroupRouterAddModuleAmp>(GroupRouterAddModuleAmp::className(), GroupRouterAddModule::kFormId,
                                               -1, -1);
    ASSERT_NE(add, nullptr);
    struct Case {
        const char* what;
        int32_t slots;
        int32_t menuId;
        const char* message;
    } cases[] = {
        {"modulator", 16, 1 << 16 | BParInternalMod::kLFO << 8 | 0, GroupRouterAddModule::kNoModulatorSlotsLeft},
        {"source", 32, 2 << 16 | 7, GroupRouterAddModule::kNoSourceSlotsLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto used = [&] {
            int32_t n = 0;
            for (int32_t m = 0; m < c.slots; ++m) {
                const BParExternalMod* source = group().externalModulators.slot(m);
                n += c.slots == 16 ? (modulator(m) && modulator(m)->type != 0) : (source && source->source != 0);
            }
            return n;
        };
        while (used() < c.slots)
            add->addFromMenuId(c.menuId);
        ASSERT_EQ(used(), c.slots);
        tone->unsavedChanges = false;
        const std::size_t shown = boxTexts().size();
        add->addFromMenuId(c.menuId);
        EXPECT_EQ(used(), c.slots);
        EXPECT_FALSE(tone->unsavedChanges) << "nothing was added";
        ASSERT_EQ(boxTexts().size(), shown + 1);
        EXPECT_EQ(boxTexts().back(), c.message);
    }
}

// A strip with its target's table selected and active, expanded.
class ShapingStripTest : public ModulatorPanelsTest {
protected:
    void SetUp() override
    {
        ModulatorPanelsTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        setFileDialogBackEndFactory([this] { return std::make_unique<apptest::ScriptedBackEnd>(dialogs); });
        lfo = addModulator(BParInternalMod::kLFO, 0, 2);
        ASSERT_GE(lfo, 0);
        target = &modulator(lfo)->targets[0];
        strip = panel<GroupRouterModule>(GroupRouterModule::className(), GroupRouterModule::kFormId, lfo, 0);
        ASSERT_NE(strip, nullptr);
        // Shaping on makes a curve; the table switch turns it into a table.
        strip->writeParameter(GroupRouterModule::kShapingActiveTag, BParValue::ofBool(true), -1, true);
        strip->writeParameter(GroupRouterModule::kTableTag, BParValue::ofBool(true), -1, true);
        ASSERT_NE(target->table, nullptr);
        target->tableEditorOpen = true;
        strip->refresh();
    }
    void TearDown() override
    {
        setFileDialogBackEndFactory(nullptr);
        ModulatorPanelsTest::TearDown();
    }
    float value(int32_t i) { return strip->readPlainParameter(GroupRouterModule::kTableValueTag, strip->tableChain(i)).asFloat(); }
    void clickActive(int32_t modifiers)
    {
        auto* active = dynamic_cast<QV::QGL::SwitchControl*>(
            static_cast<QV::QGL::Form*>(strip)->findControl(GroupRouterModule::kActiveSwitch));
        ASSERT_NE(active, nullptr);
        // The switch toggles on the click before it tells the strip.
        active->setValue(active->value() != 0 ? 0 : 1);
        QV::UIA::MouseButtonEventData mouse{0, 0, modifiers, 1, QV::UIA::kMouseRelease};
        strip->onControlEvent(GroupRouterModule::kActiveSwitch, QV::QGL::kValueChangedEvent,
                              reinterpret_cast<intptr_t>(&mouse));
    }
    bool activeShown()
    {
        auto* active = dynamic_cast<QV::QGL::SwitchControl*>(
            static_cast<QV::QGL::Form*>(strip)->findControl(GroupRouterModule::kActiveSwitch));
        return active && active->value() != 0;
    }

    apptest::ScriptedFileDialogs dialogs;
    int32_t lfo = -1;
    BModTarget* target = nullptr;
    GroupRouterModule* strip = nullptr;
};

TEST_F(ShapingStripTest, TheExpandedStripShowsTheTableAndALineRederivesOnlyThePointsBetweenItsEnds)
{
    EXPECT_TRUE(stripShows(*strip, GroupRouterModule::kTable));
    EXPECT_GT(strip->height(), 100) << "the shaping area below the fader";
    auto* table = dynamic_cast<StepEditor*>(static_cast<QV::QGL::Form*>(strip)->findControl(GroupRouterModule::kTable));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->stepCount, GroupRouterModule::kTableSize);
    const auto marked = [&](int32_t i) { return (target->table->marked[i / 32] >> (i % 32) & 1u) != 0; };
    for (int32_t i = 9; i <= 15; ++i)
        strip->onTableReport(0, i, i == 10 ? 0.2f : i == 14 ? 0.6f : 0.9f, i);
    ASSERT_FLOAT_EQ(value(12), 0.9f);
    for (int32_t i = 9; i <= 15; ++i)
        ASSERT_TRUE(marked(i)) << "a set point " << i;
    // A line from 10 to 14: the points between become derived ones; its
    // ends and the points outside stay set.
    strip->onTableReport(1, 10, 0.2f, 14);
    strip->onTableReport(2, 10, 0.2f, 14);
    for (int32_t i = 9; i <= 15; ++i)
        EXPECT_EQ(marked(i), i < 11 || i > 13) << "point " << i;
    EXPECT_FLOAT_EQ(value(10), 0.2f);
    EXPECT_FLOAT_EQ(value(14), 0.6f);
    // Collapsed, the strip ends below the fader.
    target->tableEditorOpen = false;
    strip->refresh();
    EXPECT_LT(strip->height(), 60);
    EXPECT_FALSE(stripShows(*strip, GroupRouterModule::kTable));
}

// The expand switch is on while the shaping acts and highlighted while
// the strip is expanded.
TEST_F(ShapingStripTest, WithTheShapingOffTheExpandedStripShowsItsTableGreyedAndDeaf)
{
    auto* table = dynamic_cast<StepEditor*>(static_cast<QV::QGL::Form*>(strip)->findControl(GroupRouterModule::kTable));
    auto* expand = dynamic_cast<QV::QGL::SwitchControl*>(
        static_cast<QV::QGL::Form*>(strip)->findControl(GroupRouterModule::kExpandSwitch));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(expand, nullptr);
    ASSERT_TRUE(table->isEnabled());
    EXPECT_EQ(expand->value(), 1);
    EXPECT_TRUE(expand->isHighlighted());
    const uint32_t normal = table->barColour;
    strip->writeParameter(GroupRouterModule::kShapingActiveTag, BParValue::ofBool(false), -1, true);
    strip->refresh();
    EXPECT_EQ(expand->value(), 0) << "the shaping is off";
    EXPECT_TRUE(expand->isHighlighted()) << "the strip is still expanded";
    EXPECT_TRUE(table->isVisible());
    EXPECT_FALSE(table->readOnly) << "a read-only table draws nothing";
    EXPECT_FALSE(table->isEnabled()) << "clicks pass it by";
    EXPECT_EQ(table->barColour, 0xFF808080u);
    EXPECT_NE(table->barColour, normal);
    strip->writeParameter(GroupRouterModule::kShapingActiveTag, BParValue::ofBool(true), -1, true);
    strip->refresh();
    EXPECT_TRUE(stripShows(*strip, GroupRouterModule::kTable));
    EXPECT_EQ(table->barColour, normal);
    target->tableEditorOpen = false;
    strip->refresh();
    strip->refresh(); // the highlight is counted: a second refresh keeps it off
    EXPECT_FALSE(expand->isHighlighted());
    EXPECT_EQ(expand->value(), 1);
}

// Each edit of a strip's shaping is an undo step of its own, named in the
// undo list: a drawn table (taken at the drawing's end), the table switch
// and a point the curve gains by a right click. Each undo takes back that
// edit alone, and the redo brings them all back.
TEST_F(ShapingStripTest, EachShapingEditIsAnUndoStepOfItsOwn)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    auto& form = *static_cast<QV::QGL::Form*>(strip);
    const float before = value(20);
    for (int32_t kind : {0, 0, 2})
        strip->onTableReport(kind, 20, 0.9f, 20);
    ASSERT_FLOAT_EQ(value(20), 0.9f);
    auto* tableSwitch =
        dynamic_cast<QV::QGL::SwitchControl*>(form.findControl(GroupRouterModule::kTableSwitch));
    ASSERT_NE(tableSwitch, nullptr);
    tableSwitch->setValue(0);
    strip->onControlEvent(GroupRouterModule::kTableSwitch, QV::QGL::kValueChangedEvent, 0);
    strip->refresh();
    auto* curve = dynamic_cast<CurveEditor*>(form.findControl(GroupRouterModule::kCurve));
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(curve->isVisible()) << "the table switch off shows the curve";
    const auto points = [&] {
        const BModTarget& t = modulator(lfo)->targets[0];
        return t.curveActive() && t.curve ? t.curve->count : -1;
    };
    const int32_t straight = points();
    ASSERT_GE(straight, 2);
    const QV::QGL::Rect& plot = curve->plotRect();
    QV::UIA::MouseButtonEventData mouse{(plot.left + plot.right) / 2, plot.bottom - 8, 0, 2,
                                        QV::UIA::kMousePress};
    curve->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    mouse.action = QV::UIA::kMouseRelease;
    curve->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    ASSERT_EQ(points(), straight + 1);
    EXPECT_EQ(UndoRedoPage(engine.get(), kAddress, false).rows(),
              (std::vector<std::string>{"value changed (unknown)", "value changed (unknown)",
                                        "unspecified action"}));

    // An undo or redo loads the instrument anew.
    const auto history = [&](int32_t steps) {
        const bool stepped = engine->stepUndoHistory(kAddress, steps);
        tone = engine->rack().program(kAddress);
        return stepped;
    };
    ASSERT_TRUE(history(-1)) << "the curve's point";
    EXPECT_EQ(points(), straight);
    ASSERT_TRUE(history(-1)) << "the table switch";
    EXPECT_EQ(points(), -1) << "the table shapes again";
    EXPECT_FLOAT_EQ(value(20), 0.9f) << "the drawing stays";
    ASSERT_TRUE(history(-1)) << "the drawing";
    EXPECT_FLOAT_EQ(value(20), before);
    EXPECT_FALSE(history(-1)) << "three edits, three steps";
    ASSERT_TRUE(history(3));
    EXPECT_EQ(points(), straight + 1) << "the curve shapes with its new point";
}

// A table read from a file is an edit of the instrument as a drawn one is:
// without the modified mark the program quit without asking and the import
// was lost, and without its own step an undo took it back together with
// the edit before it while the redo never brought it back.
TEST_F(ShapingStripTest, AnImportedTableMarksTheInstrumentModifiedAndIsAnUndoStepOfItsOwn)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(kAddress);
    strip->onTableReport(0, 5, 0.3f, 5);
    strip->onTableReport(2, 5, 0.3f, 5);
    const std::filesystem::path file = temp.path() / "table.txt";
    std::string text;
    for (int32_t i = 0; i < GroupRouterModule::kTableSize; ++i)
        text += std::to_string(i) + " -> 0.75\n";
    zt::writeFile(file, text);
    tone->unsavedChanges = false;
    dialogs.answer = {BPath(file.string().c_str())};
    clickActive(QV::UIA::KeyCode::ModShift | QV::UIA::KeyCode::ModCtrl);
    ASSERT_FLOAT_EQ(value(5), 0.75f) << "the file's table";
    EXPECT_TRUE(tone->unsavedChanges) << "leaving asks to save the imported table";
    EXPECT_EQ(UndoRedoPage(engine.get(), kAddress, false).rows(),
              (std::vector<std::string>{"value changed (unknown)", "unspecified action"}))
        << "the drawing and the import";

    // An undo or redo loads the instrument anew.
    const auto history = [&](int32_t steps) {
        const bool stepped = engine->stepUndoHistory(kAddress, steps);
        tone = engine->rack().program(kAddress);
        return stepped;
    };
    ASSERT_TRUE(history(-1));
    EXPECT_FLOAT_EQ(value(5), 0.3f) << "the undo takes back the import alone";
    ASSERT_TRUE(history(1));
    EXPECT_FLOAT_EQ(value(5), 0.75f) << "the redo brings it back";
}

TEST_F(ShapingStripTest, ShiftCtrlImportsAndShiftExportsKeepingTheSwitchAndAFailedImportOrExportSaysSo)
{
    ASSERT_TRUE(activeShown());
    // Shift and Ctrl: the import dialog; cancelled, nothing changes.
    strip->onTableReport(0, 5, 0.3f, 5);
    clickActive(QV::UIA::KeyCode::ModShift | QV::UIA::KeyCode::ModCtrl);
    ASSERT_EQ(dialogs.runs.size(), 1u);
    EXPECT_EQ(dialogs.runs[0].kind, GroupRouterModule::kImportDialogKind);
    EXPECT_TRUE(activeShown()) << "the switch keeps its state";
    EXPECT_FLOAT_EQ(value(5), 0.3f);
    // A file that is no table: the import fails and the table stays.
    const std::filesystem::path junk = temp.path() / "junk.txt";
    zt::writeFile(junk, "not a table\n");
    dialogs.answer = {BPath(junk.string().c_str())};
    clickActive(QV::UIA::KeyCode::ModShift | QV::UIA::KeyCode::ModCtrl);
    EXPECT_FLOAT_EQ(value(5), 0.3f);
    // A file that cannot be read (empty, too large, or gone since it was
    // chosen) leaves the table and says so.
    const std::filesystem::path empty = temp.path() / "empty.txt";
    zt::writeFile(empty, "");
    const std::filesystem::path large = temp.path() / "large.txt";
    zt::writeFile(large, std::string(600000, '7'));
    for (const std::filesystem::path& refused : {empty, large, temp.path() / "gone.txt"}) {
        const std::size_t shown = boxTexts().size();
        dialogs.answer = {BPath(refused.string().c_str())};
        clickActive(QV::UIA::KeyCode::ModShift | QV::UIA::KeyCode::ModCtrl);
        EXPECT_FLOAT_EQ(value(5), 0.3f) << refused;
        ASSERT_EQ(boxTexts().size(), shown + 1) << refused;
        EXPECT_EQ(boxTexts().back(), GroupRouterModule::kImportFailed) << refused;
    }
    // Shift alone: the export; a folder that does not exist fails with the
    // error text.
    dialogs.answer = {BPath((temp.path() / "missing" / "t.txt").string().c_str())};
    clickActive(QV::UIA::KeyCode::ModShift);
    ASSERT_EQ(dialogs.runs.size(), 6u);
    EXPECT_EQ(dialogs.runs[5].kind, GroupRouterModule::kExportDialogKind);
    EXPECT_TRUE(activeShown());
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().back(), GroupRouterModule::kExportFailed);
    // A plain click switches the shaping off.
    clickActive(0);
    EXPECT_EQ(strip->readPlainParameter(GroupRouterModule::kShapingActiveTag).asInt(), 0);
}

} // namespace
