// The morph map and morph layer dialogs from their form resources, run
// modally and scripted by clicks, menu picks and typing, with the message
// boxes answered by the presenter: the rules that hold the map selector,
// the 64 layer slots, a layer's deletion taking its maps, the state
// without maps, the smoothing range, and the opener's loop over copies
// that only OK writes back, once into a recording target and once into a
// real engine. Kept as screenshots.
#include "ui/mainwindow/morph_dialogs.h"

#include "ui/mainwindow/tests/morph_test_support.h"

#include "ui/mainwindow/tests/resource_dialog_test.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "instrument_builder.h"
#include "offline_instrument.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/dialog_list.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

namespace {

using morphtest::layer;
using morphtest::map;

using qv::platform::BoxButton;
using Action = qv::platform::HeadlessPresenter::Action;



std::vector<std::string> mapNames(const std::vector<BDyxMorphMap>& maps)
{
    std::vector<std::string> names;
    for (const auto& one : maps)
        names.push_back(one.name);
    return names;
}

// The opener's side as a test sees it: the copies it hands out and every
// write-back it gets.
class RecordingTarget : public MorphMapTarget {
public:
    void copy(std::vector<BDyxMorphGroup>& layers, std::vector<BDyxMorphMap>& maps) override
    {
        layers = startLayers;
        maps = startMaps;
    }
    void writeBack(const std::vector<BDyxMorphGroup>& layers, const std::vector<BDyxMorphMap>& maps) override
    {
        ++writes;
        writtenLayers = layers;
        writtenMaps = maps;
    }

    std::vector<BDyxMorphGroup> startLayers{layer(0, "soft"), layer(1, "mid"), layer(2, "hard")};
    std::vector<BDyxMorphMap> startMaps;
    int32_t writes = 0;
    std::vector<BDyxMorphGroup> writtenLayers;
    std::vector<BDyxMorphMap> writtenMaps;
};

class MorphDialogsTest : public apptest::ResourceDialogTest {
protected:
    static MorphMapDialog& mapDialog(ResourceFormDialog& running) { return static_cast<MorphMapDialog&>(running); }
    // Picks entry `index` of the map selector as a click on its row does.
    static void pickMap(MorphMapDialog& dialog, int32_t index)
    {
        ButtonMenuControlWrapper* menu = dialog.mapMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->openMenu());
        EasyPopupMenuControl& drawn = menu->menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const auto& top = *drawn.levels()[0];
        const QV::QGL::MenuPoint at{top.position().x + 20, top.position().y + top.rowTop(index) + 5};
        QV::UIA::MouseEventData moved{at.x, at.y, 0};
        drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
        QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
    }
    // A click on a list's row.
    static void clickRow(ResourceFormDialog& dialog, int32_t listId, int32_t row)
    {
        auto* list = dialog.control<DialogList>(listId, DialogList::className());
        ASSERT_NE(list, nullptr);
        ASSERT_LT(row, list->rowCount());
        const QV::GP::Rect cell = list->cellRect(row, 0);
        int32_t x = list->rect().left + (cell.left + cell.right) / 2;
        int32_t y = list->rect().top + list->headerHeight() + (cell.top + cell.bottom) / 2;
        dialog.form().toWindow(x, y);
        qgl_test::click(dialog.formManager(), x, y);
    }
    static void type(ResourceFormDialog& dialog, int32_t id, const std::string& text)
    {
        auto* edit = dialog.control<QV::QGL::TextEditControl>(id, "TextEdit");
        ASSERT_NE(edit, nullptr);
        if (!edit->isEditing())
            ASSERT_TRUE(edit->beginEdit());
        edit->setSelection(0, edit->editText().size());
        edit->insertText(text);
    }
    static std::vector<std::string> rows(MorphMapDialog&, DialogList* list)
    {
        std::vector<std::string> out;
        for (int32_t row = 0; list && row < list->rowCount(); ++row)
            out.push_back(list->cellText(row, 0));
        return out;
    }
    static bool shown(ResourceFormDialog& dialog, int32_t id)
    {
        const QV::QGL::Control* control = dialog.form().findControl(id);
        return control && control->isVisible() && control->isEnabled();
    }
    static int32_t switchValue(ResourceFormDialog& dialog, int32_t id)
    {
        auto* box = dialog.control<QV::QGL::SwitchControl>(id, "Switch");
        return box ? box->value() : -1;
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }
};

TEST_F(MorphDialogsTest, ANewMapIsAVelocityMapThatCannotBeLeftUntilItHoldsOneLayer)
{
    RecordingTarget target;
    target.startMaps = {map(4, BDyxMorphMap::kVelocity, {0}, "vel")};
    std::string title, menuText;
    std::vector<std::string> available, inMap;
    int32_t velocity = -1, articulation = -1, selectedAfterPick = -1;
    bool stillOpen = false;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        title = titleOf(dialog);
        type(dialog, MorphMapDialog::kNameId, "art");
        press(dialog, MorphMapDialog::kAddId);
        velocity = switchValue(dialog, MorphMapDialog::kVelocityId);
        articulation = switchValue(dialog, MorphMapDialog::kArticulationId);
        menuText = dialog.mapMenu()->text();
        inMap = rows(dialog, dialog.mapList());
        available = rows(dialog, dialog.availableList());
        pickMap(dialog, 0);
        selectedAfterPick = dialog.selectedMap();
        type(dialog, MorphMapDialog::kNameId, "more");
        press(dialog, MorphMapDialog::kAddId);
        press(dialog, MorphMapDialog::kOkId);
    });
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        stillOpen = true;
        clickRow(dialog, MorphMapDialog::kAvailableListId, 1);
        press(dialog, MorphMapDialog::kPutLayerId);
        screenshot("morph_map_dialog.png");
        press(dialog, MorphMapDialog::kOkId);
    });
    int32_t mapId = 4;
    EXPECT_EQ(editMorphMaps(&resources, nullptr, target, mapId), MorphMapDialog::kOk);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(stillOpen) << "OK was refused";
    EXPECT_EQ(title, "Create morph map");
    EXPECT_EQ(velocity, 1);
    EXPECT_EQ(articulation, 0);
    EXPECT_EQ(menuText, "art");
    EXPECT_TRUE(inMap.empty());
    EXPECT_EQ(available, (std::vector<std::string>{"soft", "mid", "hard"}));
    EXPECT_EQ(selectedAfterPick, 1) << "the selector snapped back";
    EXPECT_EQ(boxTexts(), std::vector<std::string>(3, MorphMapEditor::kVelocityRule));
    ASSERT_EQ(target.writes, 1);
    EXPECT_EQ(mapNames(target.writtenMaps), (std::vector<std::string>{"vel", "art"}));
    EXPECT_EQ(target.writtenMaps[1].id, 0) << "the smallest free id";
    EXPECT_EQ(target.writtenMaps[1].type, BDyxMorphMap::kVelocity);
    EXPECT_EQ(target.writtenMaps[1].groupIds[0], 1);
    EXPECT_EQ(target.writtenMaps[1].groupIds[1], -1);
    EXPECT_EQ(mapId, 0);
}

// An articulation map left with one layer snaps the selector back; a map
// with its 64 slots used takes no layer; closing the window writes
// nothing back.
TEST_F(MorphDialogsTest, AnArticulationMapWithOneLayerHoldsTheSelectorAndAFullMapTakesNoLayer)
{
    std::vector<int32_t> full(BDyxMorphMap::kGroupIds);
    for (int32_t i = 0; i < BDyxMorphMap::kGroupIds; ++i)
        full[size_t(i)] = i % 2;
    RecordingTarget target;
    target.startMaps = {map(0, BDyxMorphMap::kArticulation, {0, 1}, "art"), map(1, BDyxMorphMap::kVelocity, {2}, "vel"),
                        map(2, BDyxMorphMap::kArticulation, full, "full")};
    std::vector<std::string> afterTake, fullRows;
    std::string menuText;
    int32_t selected = -1, articulation = -1;
    int32_t fullUsed = 0;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        clickRow(dialog, MorphMapDialog::kMapListId, 0);
        press(dialog, MorphMapDialog::kTakeLayerId);
        afterTake = rows(dialog, dialog.mapList());
        pickMap(dialog, 1);
        selected = dialog.selectedMap();
        menuText = dialog.mapMenu()->text();
        articulation = switchValue(dialog, MorphMapDialog::kArticulationId);
        clickRow(dialog, MorphMapDialog::kAvailableListId, 0);
        press(dialog, MorphMapDialog::kPutLayerId);
        pickMap(dialog, 2);
        fullRows = rows(dialog, dialog.mapList());
        clickRow(dialog, MorphMapDialog::kAvailableListId, 0);
        press(dialog, MorphMapDialog::kPutLayerId);
        for (int32_t id : dialog.editor().maps()[2].groupIds)
            fullUsed += id >= 0 ? 1 : 0;
        closeByWindow(dialog);
    });
    int32_t mapId = -1;
    EXPECT_EQ(editMorphMaps(&resources, nullptr, target, mapId), MorphMapDialog::kClosed);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(afterTake, std::vector<std::string>{"mid"});
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(menuText, "art");
    EXPECT_EQ(articulation, 1);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{MorphMapEditor::kArticulationRule});
    EXPECT_EQ(fullRows.size(), 64u);
    EXPECT_EQ(fullUsed, 64) << "no slot was free";
    EXPECT_EQ(target.writes, 0) << "closing the window keeps nothing";
}

TEST_F(MorphDialogsTest, DeletingALayerUsedByTwoMapsRemovesBothAfterTheQuestion)
{
    presenter->script(Action::press(BoxButton::cancel));
    presenter->script(Action::press(BoxButton::ok));
    RecordingTarget target;
    target.startMaps = {map(0, BDyxMorphMap::kArticulation, {0, 1}, "art"), map(1, BDyxMorphMap::kVelocity, {1}, "vel"),
                        map(2, BDyxMorphMap::kVelocity, {2}, "hard")};
    std::vector<std::string> afterCancel, afterOk, available;
    bool deleteEnabled = true, deleteAfterClick = false;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        deleteEnabled = dialog.form().findControl(MorphMapDialog::kDeleteLayerId)->isEnabled();
        clickRow(dialog, MorphMapDialog::kMapListId, 1);
        deleteAfterClick = dialog.form().findControl(MorphMapDialog::kDeleteLayerId)->isEnabled();
        press(dialog, MorphMapDialog::kDeleteLayerId);
        afterCancel = mapNames(dialog.editor().maps());
        press(dialog, MorphMapDialog::kDeleteLayerId);
        afterOk = mapNames(dialog.editor().maps());
        available = rows(dialog, dialog.availableList());
        press(dialog, MorphMapDialog::kOkId);
    });
    int32_t mapId = 0;
    EXPECT_EQ(editMorphMaps(&resources, nullptr, target, mapId), MorphMapDialog::kOk);
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(deleteEnabled) << "no layer chosen yet";
    EXPECT_TRUE(deleteAfterClick);
    EXPECT_EQ(afterCancel, (std::vector<std::string>{"art", "vel", "hard"})) << "Cancel deletes nothing";
    EXPECT_EQ(afterOk, std::vector<std::string>{"hard"});
    EXPECT_EQ(available, std::vector<std::string>{"soft"});
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[0].text.rfind("the selected morph layer is referenced by one or more morph maps.", 0),
              0u);
    ASSERT_EQ(target.writes, 1);
    EXPECT_EQ(mapNames(target.writtenMaps), std::vector<std::string>{"hard"});
    ASSERT_EQ(target.writtenLayers.size(), 2u);
    EXPECT_EQ(target.writtenLayers[1].name, "hard");
}

// Removing a map asks twice; Yes to the second deletes the layers that no
// other map uses.
TEST_F(MorphDialogsTest, RemovingAMapDeletesItsOrphanedLayersOnYes)
{
    presenter->script(Action::press(BoxButton::ok));
    presenter->script(Action::press(BoxButton::yes));
    RecordingTarget target;
    target.startMaps = {map(0, BDyxMorphMap::kArticulation, {0, 1}, "art"), map(1, BDyxMorphMap::kVelocity, {1}, "vel")};
    std::string menuText;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        press(dialog, MorphMapDialog::kRemoveId);
        menuText = dialog.mapMenu()->text();
        press(dialog, MorphMapDialog::kOkId);
    });
    int32_t mapId = 0;
    EXPECT_EQ(editMorphMaps(&resources, nullptr, target, mapId), MorphMapDialog::kOk);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(menuText, "vel");
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[0].text, "really remove morph map?\nreferencing filter modules will be bypassed");
    const auto orphans = presenter->shown()[1];
    EXPECT_EQ(orphans.text, "Should orphaned morph-layers be deleted?");
    ASSERT_EQ(orphans.buttons.size(), 2u);
    EXPECT_EQ(orphans.buttons[orphans.defaultButton], BoxButton::yes);
    ASSERT_EQ(target.writes, 1);
    EXPECT_EQ(mapNames(target.writtenMaps), std::vector<std::string>{"vel"});
    ASSERT_EQ(target.writtenLayers.size(), 2u) << "soft went, mid stays with vel";
    EXPECT_EQ(target.writtenLayers[0].name, "mid");
    EXPECT_EQ(target.writtenLayers[1].name, "hard") << "a layer of no map is no orphan of this one";
}

TEST_F(MorphDialogsTest, WithoutMapsOnlyAddAndDeleteWork)
{
    presenter->script(Action::press(BoxButton::ok));
    RecordingTarget target;
    std::string menuText;
    bool labelShown = false, arrowsHidden = false;
    std::vector<std::string> before, afterIgnored, afterDelete;
    int32_t velocityAfterClick = -1;
    std::vector<std::string> mapsAfterAdd;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        menuText = dialog.mapMenu()->text();
        labelShown = shown(dialog, MorphMapDialog::kNoMapsLabelId);
        arrowsHidden = !shown(dialog, MorphMapDialog::kPutLayerId) && !shown(dialog, MorphMapDialog::kTakeLayerId) &&
                       !shown(dialog, MorphMapDialog::kArticulationCaptionId);
        screenshot("morph_map_dialog_empty.png");
        before = rows(dialog, dialog.availableList());
        press(dialog, MorphMapDialog::kArticulationId);
        velocityAfterClick = switchValue(dialog, MorphMapDialog::kVelocityId);
        press(dialog, MorphMapDialog::kRemoveId);
        pickMap(dialog, 0);
        afterIgnored = rows(dialog, dialog.availableList());
        clickRow(dialog, MorphMapDialog::kAvailableListId, 0);
        press(dialog, MorphMapDialog::kDeleteLayerId);
        afterDelete = rows(dialog, dialog.availableList());
        press(dialog, MorphMapDialog::kAddId);
        type(dialog, MorphMapDialog::kNameId, "first");
        press(dialog, MorphMapDialog::kAddId);
        mapsAfterAdd = mapNames(dialog.editor().maps());
        dialog.finish(MorphMapDialog::kClosed);
    });
    int32_t mapId = -1;
    editMorphMaps(&resources, nullptr, target, mapId);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(menuText, MorphMapDialog::kNoMaps);
    EXPECT_TRUE(labelShown);
    EXPECT_TRUE(arrowsHidden);
    EXPECT_EQ(before, (std::vector<std::string>{"soft", "mid", "hard"}));
    EXPECT_EQ(velocityAfterClick, 1) << "the kind switches are ignored";
    EXPECT_EQ(afterIgnored, before);
    EXPECT_EQ(afterDelete, (std::vector<std::string>{"mid", "hard"}));
    EXPECT_EQ(mapsAfterAdd, std::vector<std::string>{"first"});
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"really remove morph layer?", MorphMapEditor::kNameMissing}));
}

TEST_F(MorphDialogsTest, TheLayerDialogTakesASmoothingStrictlyBetweenZeroAndTwenty)
{
    const struct {
        const char* name;
        const char* smoothing;
        const char* message; // null: accepted
    } cases[] = {
        {"layer", "0", MorphGroupDialog::kSmoothingRange},   {"layer", "20", MorphGroupDialog::kSmoothingRange},
        {"layer", "19.99", nullptr},                          {"layer", "abc", MorphGroupDialog::kSmoothingRange},
        {"", "0.5", MorphGroupDialog::kNameMissing},          {"layer", "0.01", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smoothing);
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.reset();
        scopedPresenter.emplace(presenter);
        MorphLayerParameters start;
        start.tonal = false;
        start.rootKeyShift = 5;
        MorphGroupDialog dialog(&resources, 3, start, nullptr, -1, -1);
        bool shiftHidden = false, shiftShownAfterTonal = false;
        std::string smoothingText, countText;
        Script script;
        script.then([&](ResourceFormDialog& running) {
            shiftHidden = !shown(running, MorphGroupDialog::kShiftId) && !shown(running, MorphGroupDialog::kShiftCaptionId);
            smoothingText = running.control<QV::QGL::TextEditControl>(MorphGroupDialog::kSmoothingId, "TextEdit")->text();
            countText = running.control<QV::QGL::TextEditControl>(MorphGroupDialog::kZoneCountId, "TextEdit")->text();
            press(running, MorphGroupDialog::kTonalId);
            shiftShownAfterTonal = shown(running, MorphGroupDialog::kShiftId) &&
                                   shown(running, MorphGroupDialog::kShiftFrameId);
            type(running, MorphGroupDialog::kNameId, c.name);
            type(running, MorphGroupDialog::kSmoothingId, c.smoothing);
            press(running, MorphGroupDialog::kOkId);
        });
        script.then([&](ResourceFormDialog& running) { running.finish(MorphGroupDialog::kCancel); });
        ASSERT_TRUE(dialog.runModal(nullptr, "Create morph layer", true));
        EXPECT_TRUE(shiftHidden);
        EXPECT_TRUE(shiftShownAfterTonal);
        EXPECT_EQ(smoothingText, "0.50");
        EXPECT_EQ(countText, "3");
        if (c.message) {
            EXPECT_EQ(dialog.result(), MorphGroupDialog::kCancel);
            EXPECT_EQ(boxTexts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_EQ(dialog.result(), MorphGroupDialog::kOk);
            EXPECT_TRUE(boxTexts().empty());
            EXPECT_EQ(dialog.parameters().name, c.name);
            EXPECT_FLOAT_EQ(dialog.parameters().smoothing, float(std::strtod(c.smoothing, nullptr)));
            EXPECT_TRUE(dialog.parameters().tonal);
            EXPECT_EQ(dialog.parameters().rootKeyShift, 5);
        }
    }
}

// The opener's loop on a real engine: Rebuild asks for the layer's
// parameters under "Re-Analyze morph layer" (its name fixed), the map
// dialog comes back on the same map, and OK writes the edited copies into
// the instrument, where a deleted layer frees its zone and the filter of
// a removed map is left without one. The instrument plays a sox tone, which
// the layer dialog's overview shows.
TEST_F(MorphDialogsTest, TheOpenersWriteBackReachesTheEngine)
{
    presenter->script(Action::press(BoxButton::ok));
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    gPreferences.addFilesToDB = false;
    zt::TempDir temp;
    const std::filesystem::path tone = temp.path() / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + tone.string() + "' synth 0.05 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    for (int32_t z = 0; z < 2; ++z) {
        zt::BuiltZone zone{tone};
        zone.lowKey = zone.highKey = zone.rootKey = 60 + z;
        recipe.zones.push_back(zone);
    }
    const int32_t address = 0;
    std::string error;
    BProgram* program = zt::buildInstrument(*engine, recipe, address, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_EQ(program->zoneCount(), 2);
    for (int32_t z = 0; z < 2; ++z)
        program->zone(z)->morphGroupIdx = z;
    program->morphGroups = {layer(0, "soft"), layer(1, "hard")};
    program->morphGroups[0].members.push_back({0, 60, 60, 1, 127});
    program->morphMaps = {map(0, BDyxMorphMap::kVelocity, {0}, "keep"), map(3, BDyxMorphMap::kVelocity, {1}, "gone")};
    BParFX* filter = program->group(0)->insertEffects.resetSlot(0);
    ASSERT_NE(filter, nullptr);
    filter->type = BParFX::kMorphFilter;
    filter->dyx.morphMapIdx = 3;

    EngineMorphMaps target(*engine, address);
    std::string analysisTitle;
    bool nameFixed = false;
    float overviewPeak = 0.0f;
    int32_t reopenedOn = -1;
    std::vector<std::string> mapsBeforeOk;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        clickRow(dialog, MorphMapDialog::kMapListId, 0);
        press(dialog, MorphMapDialog::kRebuildId);
    });
    script.then([&](ResourceFormDialog& running) {
        analysisTitle = titleOf(running);
        nameFixed = !running.form().findControl(MorphGroupDialog::kNameId)->isEnabled();
        // The overview of the layer's zone: the sine's peaks near full scale.
        auto* wave = running.control<SimpleWaveFormDisplay>(MorphGroupDialog::kWaveId,
                                                            SimpleWaveFormDisplay::className());
        ASSERT_NE(wave, nullptr);
        ASSERT_NE(wave->envelope(), nullptr);
        for (int32_t column = 0; column < wave->width(); ++column)
            overviewPeak = std::max(overviewPeak, wave->envelope()[2 * column + 1]);
        screenshot("morph_layer_dialog.png");
        type(running, MorphGroupDialog::kSmoothingId, "2.5");
        press(running, MorphGroupDialog::kOkId);
    });
    script.then([&](ResourceFormDialog& running) {
        MorphMapDialog& dialog = mapDialog(running);
        reopenedOn = dialog.selectedMap();
        pickMap(dialog, 1);
        clickRow(dialog, MorphMapDialog::kMapListId, 0);
        press(dialog, MorphMapDialog::kDeleteLayerId);
        mapsBeforeOk = mapNames(dialog.editor().maps());
        ASSERT_EQ(program->morphMaps.size(), 2u) << "nothing reaches the engine before OK";
        press(dialog, MorphMapDialog::kOkId);
    });
    int32_t mapId = 0;
    EXPECT_EQ(editMorphMaps(&resources, nullptr, target, mapId), MorphMapDialog::kOk);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(analysisTitle, "Re-Analyze morph layer");
    EXPECT_TRUE(nameFixed);
    EXPECT_GT(overviewPeak, 0.5f);
    EXPECT_LE(overviewPeak, 1.0f);
    EXPECT_EQ(reopenedOn, 0);
    EXPECT_EQ(mapsBeforeOk, std::vector<std::string>{"keep"});

    std::vector<BDyxMorphGroup> layers;
    std::vector<BDyxMorphMap> maps;
    engine->copyMorphGroups(address, layers);
    engine->copyMorphMaps(address, maps);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, "soft");
    EXPECT_FLOAT_EQ(layers[0].smoothing, 2.5f);
    EXPECT_EQ(mapNames(maps), std::vector<std::string>{"keep"});
    EXPECT_EQ(program->zone(1)->morphGroupIdx, -1) << "its layer was deleted";
    EXPECT_EQ(program->zone(0)->morphGroupIdx, 0);
    EXPECT_EQ(program->group(0)->insertEffects.slot(0)->dyx.morphMapIdx, -1) << "its map went with the layer";
}

} // namespace
