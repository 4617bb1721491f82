// The zone and group edit menus on a real instrument built from sox tones:
// entries picked by value in the program's drawn menu control, the actions
// they run on the engine, their questions and messages, and group files
// exported and imported through the file dialog.
#include "ui/controls/tests/mapping_views_support.h"

#include "ui/mainwindow/group_edit_menu.h"
#include "ui/mainwindow/zone_edit_menu.h"

#include "app/file_dialog.h"
#include "app/tests/file_dialog_script.h"

#include "ui/controls/drawn_popup_menu.h"

#include "engine/edit/morph_maps.h"
#include "engine/model/engine.h"
#include "engine/services/slot_setters.h"

#include "ui/toolkit/popup_menu.h"

#include <gtest/gtest.h>

namespace {

using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;

class EditMenusTest : public mappingtest::MappingViewsTest {
protected:
    void SetUp() override
    {
        MappingViewsTest::SetUp();
        if (HasFatalFailure())
            return;
        setFileDialogBackEndFactory([this] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
        makePanel(-1, 0);
        buildZoneEditMenu(zoneMenu, {});
        buildGroupEditMenu(groupMenu, {});
    }
    void TearDown() override
    {
        setFileDialogBackEndFactory(nullptr);
        MappingViewsTest::TearDown();
    }
    void pickZone(int32_t value, int32_t currentGroup = 0)
    {
        QV::QGL::MenuPath path;
        ASSERT_TRUE(zoneMenu.findEntryPath(value, path)) << value;
        runZoneEditAction(zoneMenu, path, panel.get(), 0, currentGroup);
    }
    void pickGroup(int32_t value)
    {
        QV::QGL::MenuPath path;
        ASSERT_TRUE(groupMenu.findEntryPath(value, path)) << value;
        runGroupEditAction(groupMenu, path, panel.get(), engine.get(), 0);
    }
    std::vector<std::string> groupNames() const
    {
        std::vector<std::string> names;
        for (int32_t g = 0; g < program->groupCount(); ++g)
            names.push_back(program->group(g)->name);
        return names;
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }
    std::size_t pending() const { return manager->editContext().pendingCount(); }

    EasyPopupMenuControl zoneMenu;
    EasyPopupMenuControl groupMenu;
    apptest::ScriptedFileDialogs script;
};

TEST_F(EditMenusTest, TheZoneMenuHoldsItsEntriesByValueWithTheirTrailingBlanks)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    program->group(0)->name = "Pad";
    const struct {
        int32_t value;
        const char* text;
    } entries[] = {{kZoneDelete, "Delete zone(s)   "},
                   {kZoneSplitClone, "Move each zone to its own group (clone)   "},
                   {kZoneRootToCentre, "Move root key(s) to center   "},
                   {kZoneBatchTools, "Batch tools   "}};
    for (const auto& e : entries) {
        QV::QGL::MenuPath path;
        ASSERT_TRUE(zoneMenu.findEntryPath(e.value, path)) << e.value;
        EXPECT_EQ(zoneMenu.entryAt(path)->label, e.text);
    }
    EXPECT_EQ(zoneMenu.childCount({}), 18);
    fillMoveToGroupMenu(zoneMenu, engine.get(), 0);
    QV::QGL::MenuPath groups;
    ASSERT_TRUE(zoneMenu.findEntryPath(kZoneMoveToExistingGroup, groups));
    ASSERT_EQ(zoneMenu.childCount(groups), 1);
    groups.push_back(0);
    EXPECT_EQ(zoneMenu.entryAt(groups)->label, "Pad (2 zones)   ");
    EXPECT_EQ(zoneMenu.entryValueAtPath(groups), kZoneGroupEntryBase);
}

TEST_F(EditMenusTest, SplittingAGroupNamesTheNewGroupsAndLeavesTheLastZone)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}, {50, 60, 1, 127}}), nullptr);
    program->group(0)->name = "Pad";
    engine->selectAllZones(0);
    pickZone(kZoneSplitEmpty);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Pad", "Pad #1", "Pad #2"}));
    EXPECT_EQ(zone(2).groupIndex, 0) << "the third zone stays in Pad";
    EXPECT_TRUE(zone(0).editorState.selected && zone(1).editorState.selected && zone(2).editorState.selected);
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_GT(pending(), 0u);

    // Into an existing group, picked in the refreshed sub-menu.
    fillMoveToGroupMenu(zoneMenu, engine.get(), 0);
    engine->selectOnlyZone(0, 2);
    QV::QGL::MenuPath path;
    ASSERT_TRUE(zoneMenu.findEntryPath(kZoneGroupEntryBase + 1, path));
    runZoneEditAction(zoneMenu, path, panel.get(), 0, 0);
    EXPECT_EQ(zone(2).groupIndex, 1);
}

TEST_F(EditMenusTest, SplittingTwentyFiveZonesIntoClonesAsksAndCancelChangesNothing)
{
    std::vector<std::array<int32_t, 4>> ranges;
    for (int32_t i = 0; i < 25; ++i)
        ranges.push_back({i * 4, i * 4 + 3, 1, 127});
    ASSERT_NE(build(ranges), nullptr);
    engine->selectAllZones(0);
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    pickZone(kZoneSplitClone);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "This process might take some time. Please do not force quit the application."}));
    EXPECT_EQ(program->groupCount(), 1);
    EXPECT_EQ(engine->lockCount(), 0) << "the engine is unlocked again";
    EXPECT_EQ(pending(), 0u);
}

TEST_F(EditMenusTest, BatchToolsSetRootKeysAndClearFadesOfTheSelectedZones)
{
    ASSERT_NE(build({{60, 65, 1, 127}, {70, 80, 1, 127}}), nullptr);
    engine->setZoneMapValue(0, 0, kMapLowKeyFade, 2, false);
    engine->setZoneMapValue(0, 0, kMapHighKeyFade, 3, false);
    engine->setZoneMapValue(0, 1, kMapLowKeyFade, 4, false);
    engine->selectOnlyZone(0, 0);
    pickZone(kZoneRootToCentre);
    EXPECT_EQ(engine->zoneMapValue(0, 0, kMapRootKey), 62);
    EXPECT_EQ(engine->zoneMapValue(0, 1, kMapRootKey), 70) << "unselected";
    pickZone(kZoneRemoveFadeKey);
    EXPECT_EQ(engine->zoneMapValue(0, 0, kMapLowKeyFade), 0);
    EXPECT_EQ(engine->zoneMapValue(0, 0, kMapHighKeyFade), 0);
    EXPECT_EQ(engine->zoneMapValue(0, 1, kMapLowKeyFade), 4);
}

TEST_F(EditMenusTest, PastedZonesJoinTheSelectionAndDeletingNothingSendsNoNotice)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    engine->selectOnlyZone(0, 0);
    pickZone(kZoneCopy);
    pickZone(kZonePaste);
    ASSERT_EQ(program->zoneCount(), 3);
    EXPECT_TRUE(zone(0).editorState.selected);
    EXPECT_FALSE(zone(1).editorState.selected);
    EXPECT_TRUE(zone(2).editorState.selected) << "the pasted zone";
    EXPECT_TRUE(boxTexts().empty());

    manager->editContext().deliverPending(true);
    engine->deselectAllZones(0);
    pickZone(kZoneDelete);
    EXPECT_EQ(program->zoneCount(), 3);
    EXPECT_EQ(pending(), 0u);
}

// Every command on the selected zones, run with none selected: nothing
// changes, so there is nothing to save, no notice and no undo step.
TEST_F(EditMenusTest, ZoneCommandsWithNoSelectedZoneChangeNothing)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    ASSERT_EQ(engine->addGroup(0, -1, false), 1);
    engine->deselectAllZones(0);
    manager->editContext().deliverPending(true);
    for (const int32_t value : {kZoneCut, kZoneDelete, kZoneMoveToNewEmptyGroup, kZoneSplitEmpty, kZoneSplitClone,
                                kZoneAutoFadeKey, kZoneRemoveFadeVelocity, kZoneRootToCentre}) {
        program->unsavedChanges = false;
        manager->editContext().deliverPending(true);
        pickZone(value);
        EXPECT_FALSE(program->unsavedChanges) << value;
        EXPECT_EQ(pending(), 0u) << value;
        EXPECT_EQ(program->zoneCount(), 2) << value;
        EXPECT_EQ(program->groupCount(), 2) << value;
    }
    fillMoveToGroupMenu(zoneMenu, engine.get(), 0);
    QV::QGL::MenuPath path;
    ASSERT_TRUE(zoneMenu.findEntryPath(kZoneGroupEntryBase + 1, path));
    program->unsavedChanges = false;
    manager->editContext().deliverPending(true);
    runZoneEditAction(zoneMenu, path, panel.get(), 0, 0);
    EXPECT_FALSE(program->unsavedChanges) << "moved to an existing group";
    EXPECT_EQ(pending(), 0u);
}

// Moves that find nothing to move: splitting zones each alone in their
// group, and a clone group with no zone selected or current. No group is
// made, so there is nothing to save.
TEST_F(EditMenusTest, MovesThatMoveNoZoneLeaveTheInstrumentUnchanged)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    engine->selectAllZones(0);
    pickZone(kZoneSplitEmpty);
    ASSERT_EQ(program->groupCount(), 2);
    for (const int32_t value : {kZoneSplitEmpty, kZoneSplitClone, kZoneMoveToNewCloneGroup}) {
        if (value == kZoneMoveToNewCloneGroup) {
            engine->deselectAllZones(0);
            program->editor.masterZoneIdx = -1;
        }
        program->unsavedChanges = false;
        pickZone(value);
        EXPECT_EQ(program->groupCount(), 2) << value;
        EXPECT_FALSE(program->unsavedChanges) << value;
        EXPECT_EQ(engine->lockCount(), 0) << value;
    }
}

// Copy and Duplicate with no zone selected leave the clipboard as it was:
// the zone copied before still pastes, and a Duplicate pastes nothing.
TEST_F(EditMenusTest, CopyAndDuplicateOfNoZoneKeepTheZonesCopiedBefore)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    engine->selectOnlyZone(0, 0);
    pickZone(kZoneCopy);
    engine->deselectAllZones(0);
    program->unsavedChanges = false;
    manager->editContext().deliverPending(true);
    pickZone(kZoneDuplicate);
    EXPECT_EQ(program->zoneCount(), 2) << "no older copy pasted";
    EXPECT_FALSE(program->unsavedChanges) << "nothing to save or undo";
    EXPECT_EQ(pending(), 0u);
    pickZone(kZoneCopy);
    pickZone(kZonePaste);
    ASSERT_EQ(program->zoneCount(), 3) << "the first copy is still on the clipboard";
    EXPECT_EQ(zone(2).lowKey, 10);
    EXPECT_EQ(zone(2).highKey, 20);
}

// "New instrument" makes an instrument with no group: zones pasted into it
// get one, as samples dropped on its map do, where the paste failed.
TEST_F(EditMenusTest, ZonesPastedIntoANewInstrumentGetAGroupOfTheirOwn)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    engine->selectAllZones(0);
    pickZone(kZoneCopy);
    ASSERT_TRUE(engine->createDefaultInstrument(0));
    program = engine->rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->groupCount(), 0);
    manager->editContext().deliverPending(true);
    ASSERT_EQ(pending(), 0u);
    pickZone(kZonePaste, program->editor.activeGroupIdx);
    EXPECT_TRUE(boxTexts().empty()) << "no \"Pasting failed\"";
    EXPECT_GT(pending(), 0u) << "the edit header is told of the new group it names";
    ASSERT_EQ(program->groupCount(), 1);
    EXPECT_EQ(program->group(0)->name, "default group") << "a group holding zones is not named empty";
    ASSERT_EQ(program->zoneCount(), 2);
    for (int32_t z = 0; z < 2; ++z) {
        EXPECT_EQ(zone(z).groupIndex, 0) << z;
        EXPECT_NE(zone(z).sample, nullptr) << z;
        EXPECT_TRUE(zone(z).editorState.selected) << z;
    }
    EXPECT_EQ(zone(1).lowKey, 30);
    EXPECT_EQ(program->editor.activeGroupIdx, 0) << "the new group is the one edited";
}

// A group plays samples of one channel count: zones of another stay in
// their group, and the user is told instead of the move seeming to have run.
TEST_F(EditMenusTest, ZonesTheGroupRefusesForTheirChannelsStayAndTheUserIsTold)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    ASSERT_EQ(engine->addGroup(0, -1, false), 1);
    // Group 1 plays samples of another channel count than the zones' group.
    const int32_t other = program->group(0)->channelCount == 1 ? 2 : 1;
    ASSERT_EQ(engine->setGroupChannelCount(0, 1, other, false), 0);
    fillMoveToGroupMenu(zoneMenu, engine.get(), 0);
    QV::QGL::MenuPath path;
    ASSERT_TRUE(zoneMenu.findEntryPath(kZoneGroupEntryBase + 1, path));
    const std::string reason = " the group plays samples with another number of channels.";
    const std::vector<std::pair<std::vector<int32_t>, std::string>> cases = {
        {{0}, "1 zone was not moved:"}, {{0, 1}, "2 zones were not moved:"}};
    for (const auto& [zones, told] : cases) {
        engine->deselectAllZones(0);
        for (int32_t z : zones)
            engine->toggleZoneSelection(0, z);
        program->unsavedChanges = false;
        const std::size_t before = presenter->shown().size();
        presenter->script(HeadlessPresenter::Action::enter());
        runZoneEditAction(zoneMenu, path, panel.get(), 0, 0);
        EXPECT_EQ(program->zone(0)->groupIndex, 0) << "the mono zones stay";
        EXPECT_EQ(program->zone(1)->groupIndex, 0);
        ASSERT_EQ(presenter->shown().size(), before + 1) << told;
        EXPECT_EQ(presenter->shown().back().text, told + reason);
        EXPECT_FALSE(program->unsavedChanges) << "nothing moved, nothing to save";
    }
    // Into a new empty group, whose channels the first zone gives it: a
    // zone from a group of the other count stays there.
    ASSERT_EQ(engine->moveZoneToGroup(0, 1, 1), -1);
    ASSERT_EQ(engine->setGroupChannelCount(0, 1, 0, false), 0);
    ASSERT_EQ(engine->moveZoneToGroup(0, 1, 1), 0);
    program->group(1)->channelCount = other; // as if zone 1 played such samples
    engine->selectOnlyZone(0, 0);
    engine->toggleZoneSelection(0, 1);
    const std::size_t before = presenter->shown().size();
    presenter->script(HeadlessPresenter::Action::enter());
    pickZone(kZoneMoveToNewEmptyGroup);
    ASSERT_EQ(program->groupCount(), 3);
    EXPECT_EQ(program->zone(0)->groupIndex, 2);
    EXPECT_EQ(program->zone(1)->groupIndex, 1);
    ASSERT_EQ(presenter->shown().size(), before + 1);
    EXPECT_EQ(presenter->shown().back().text, "1 zone was not moved:" + reason);
}

// Zones a band selected have no current zone among them: the clone group
// is made of the first one's group, and they all move into it.
TEST_F(EditMenusTest, ZonesSelectedWithNoneCurrentMoveIntoACloneOfTheFirstOnesGroup)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    engine->setGroupName(0, 0, "Soft");
    engine->deselectAllZones(0);
    for (int32_t z : {0, 1})
        engine->toggleZoneSelection(0, z);
    program->editor.masterZoneIdx = -1;
    pickZone(kZoneMoveToNewCloneGroup);
    ASSERT_EQ(groupNames(), (std::vector<std::string>{"Soft", "Soft (Clone)"}));
    EXPECT_EQ(program->zone(0)->groupIndex, 1);
    EXPECT_EQ(program->zone(1)->groupIndex, 1);
    EXPECT_TRUE(program->zone(0)->editorState.selected);
}

TEST_F(EditMenusTest, APasteThatFailsSaysSo)
{
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    // Copied groups are no zones to paste.
    engine->copyGroupsToClipboard(0);
    presenter->script(HeadlessPresenter::Action::enter());
    pickZone(kZonePaste);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Pasting failed"}));
    EXPECT_EQ(program->zoneCount(), 1);
}

// The current group counts as selected, as for a copy: it always takes
// part in edits, and its box cannot be cleared by hand either.
TEST_F(EditMenusTest, TheEditFlagFollowsTheSelectionOfEveryGroup)
{
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    ASSERT_EQ(engine->addGroup(0, -1, false), 1);
    ASSERT_EQ(engine->addGroup(0, -1, false), 2);
    program->editor.activeGroupIdx = 1;
    const bool selected[] = {false, false, true};
    const bool flagged[] = {true, false, false};
    for (int32_t g = 0; g < 3; ++g) {
        program->group(g)->selectedInGroupEditor = selected[g];
        program->group(g)->selectedForEdit = flagged[g];
    }
    pickGroup(kGroupSetEditFlag);
    EXPECT_FALSE(program->group(0)->selectedForEdit) << "an unselected group is cleared";
    EXPECT_TRUE(program->group(1)->selectedForEdit) << "the current group";
    EXPECT_TRUE(program->group(2)->selectedForEdit);
}

// The edit flags (all on, as in a new instrument) are not the selection:
// deleting and cutting take the groups the user selected, the same ones a
// copy takes, and leave the other groups with their zones.
TEST_F(EditMenusTest, DeletingAndCuttingTakeOnlyTheSelectedGroups)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}, {50, 60, 1, 127}, {70, 80, 1, 127}}), nullptr);
    pickZone(kZoneSelectAll);
    pickZone(kZoneSplitEmpty);
    ASSERT_EQ(program->groupCount(), 4);
    for (int32_t g = 0; g < 4; ++g) {
        program->group(g)->name = "g" + std::to_string(g);
        program->group(g)->selectedForEdit = true;
    }
    program->editor.activeGroupIdx = 1;
    program->group(2)->selectedInGroupEditor = true;

    // Called off at the question: nothing went, nothing to save.
    program->unsavedChanges = false;
    presenter->script(HeadlessPresenter::Action::escape());
    pickGroup(kGroupDelete);
    EXPECT_EQ(program->groupCount(), 4);
    EXPECT_FALSE(program->unsavedChanges) << "a delete called off is no edit";

    presenter->script(HeadlessPresenter::Action::enter());
    pickGroup(kGroupCut);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"g0", "g3"}));
    EXPECT_EQ(program->zoneCount(), 2);
    pickGroup(kGroupPasteWithSamples);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"g0", "g3", "g1", "g2"})) << "the cut groups come back";
    EXPECT_EQ(program->zoneCount(), 4);

    for (int32_t g = 0; g < program->groupCount(); ++g)
        program->group(g)->selectedInGroupEditor = false;
    program->editor.activeGroupIdx = 0;
    presenter->script(HeadlessPresenter::Action::enter());
    pickGroup(kGroupDelete);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"g3", "g1", "g2"})) << "only the current group";
    EXPECT_TRUE(program->unsavedChanges);
    EXPECT_EQ(program->zoneCount(), 3);
}

// Purging an instrument with no empty group changes nothing: nothing to
// save and no undo step. With one, only that group goes.
TEST_F(EditMenusTest, PurgingEmptyGroupsIsAnEditOnlyWhenOneGoes)
{
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    program->unsavedChanges = false;
    pickGroup(kGroupPurgeEmpty);
    EXPECT_EQ(program->groupCount(), 1);
    EXPECT_FALSE(program->unsavedChanges) << "no empty group";

    ASSERT_EQ(engine->addGroup(0, -1, false), 1);
    program->unsavedChanges = false;
    pickGroup(kGroupPurgeEmpty);
    EXPECT_EQ(program->groupCount(), 1);
    EXPECT_EQ(program->zoneCount(), 1);
    EXPECT_TRUE(program->unsavedChanges) << "the empty group went";
}

// A new instrument has no group to copy: Copy, Cut and
// Duplicate there keep the group copied before, which still pastes.
TEST_F(EditMenusTest, GroupCommandsOnAnInstrumentWithoutGroupsKeepTheGroupsCopiedBefore)
{
    ASSERT_NE(build({{10, 20, 1, 127}}), nullptr);
    program->group(0)->name = "Keys";
    pickGroup(kGroupCopy);
    ASSERT_TRUE(engine->createDefaultInstrument(0));
    program = engine->rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->groupCount(), 0);
    for (const int32_t value : {kGroupCopy, kGroupCut, kGroupDuplicate}) {
        pickGroup(value);
        EXPECT_EQ(program->groupCount(), 0) << value;
    }
    EXPECT_TRUE(boxTexts().empty()) << "no \"Pasting failed\"";
    pickGroup(kGroupPasteWithSamples);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Keys"}));
    EXPECT_EQ(program->zoneCount(), 1);
}

TEST_F(EditMenusTest, AnExportedGroupImportsTwiceAsTwoGroupsWithItsZones)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    program->group(0)->name = "A/B";
    const BPath file = diskPath(temp.path() / "exported.zqg");
    script.answer = {file};
    pickGroup(kGroupExport);
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, 7);
    EXPECT_EQ(script.runs[0].startPath.element(script.runs[0].startPath.elementCount() - 1), "A_B.zqg");
    ASSERT_TRUE(std::filesystem::exists(temp.path() / "exported.zqg")) << testing::PrintToString(boxTexts());

    for (int32_t round = 0; round < 2; ++round) {
        program->unsavedChanges = false;
        importGroupFile(file, panel.get(), engine.get(), 0);
        EXPECT_TRUE(program->unsavedChanges) << "closing now must ask to save the imported group";
        ASSERT_EQ(program->groupCount(), 2 + round);
        EXPECT_EQ(program->group(1 + round)->zoneCount, 2) << round;
    }
    EXPECT_EQ(program->zoneCount(), 6);

    // A file that does not load leaves no group behind.
    zt::writeFile(temp.path() / "broken.zqg", std::string("not a group"));
    presenter->script(HeadlessPresenter::Action::enter());
    importGroupFile(diskPath(temp.path() / "broken.zqg"), panel.get(), engine.get(), 0);
    EXPECT_EQ(program->groupCount(), 3);
    const std::vector<std::string> texts = boxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "\"broken.zqg\" could not be loaded.\n\nThe file format is not supported or corrupt.");
}

// A group file holds no morph layers: imported back into the instrument it
// was exported from, its zones join no layer, which would then hold two
// zones over the same keys (their layer id names the original's layer).
TEST_F(EditMenusTest, AnImportedGroupsZonesJoinNoMorphLayer)
{
    ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}}), nullptr);
    for (int32_t z = 0; z < 2; ++z)
        program->zone(z)->editorState.selected = true;
    std::string message;
    ASSERT_EQ(engine->createMorphLayer(0, "soft", MorphLayerSettings{}, message), 0) << message;
    ASSERT_EQ(program->zone(0)->morphGroupIdx, 0);
    const BPath file = diskPath(temp.path() / "layered.zqg");
    script.answer = {file};
    pickGroup(kGroupExport);
    ASSERT_TRUE(std::filesystem::exists(temp.path() / "layered.zqg")) << testing::PrintToString(boxTexts());

    importGroupFile(file, panel.get(), engine.get(), 0);
    ASSERT_EQ(program->zoneCount(), 4);
    for (int32_t z = 0; z < 4; ++z)
        EXPECT_EQ(program->zone(z)->morphGroupIdx, z < 2 ? 0 : -1) << z;
}

TEST(GroupExportFileNameTest, SeparatorsAndParentStepsAreReplaced)
{
    const std::pair<const char*, const char*> cases[] = {
        {"A/B", "A_B.zqg"}, {"..", "__.zqg"}, {"../../etc/x", "______etc_x.zqg"}, {"Pad", "Pad.zqg"}, {"a\\b", "a_b.zqg"}};
    for (const auto& [name, expected] : cases) {
        const std::string made = groupExportFileName(name);
        EXPECT_EQ(made, expected) << name;
        EXPECT_EQ(made.find('/'), std::string::npos);
        EXPECT_EQ(made.find(".."), std::string::npos);
    }
}

} // namespace
