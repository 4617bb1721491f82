// Undo and redo of whole instruments through real edits: the instrument a
// step brings back saves to the same bytes as before the edits, the editor
// state stays, drags leave one step, and the "disableUndo" switch.

#include "engine/edit/undo_history.h"

#include "engine/files/monolith.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/settings/preferences.h"
#include "engine/files/undo_store.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/samples/slice_table.h"
#include "engine/voices/key_zone_table.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_items.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/engine_helpers.h"
#include "testsupport/test_support.h"

#include "sound/qvsound/chunk_items.h"
#include "varave/gp/clock.h"
#include "varave/gp/message_box.h"
#include "engine/edit/tests/parameter_names_scope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using containertest::pathOf;

using containertest::sameBytes;

// Edits an instrument through the engine, steps back and forth in its history, and in most cases
// compares what it then saves with an earlier save, byte for byte. instrument() fills a rack slot,
// startUndoHistory() records the base, and instrumentChanged() after an edit reports what becomes
// a step. A step reads an instrument back into the slot, so tests fetch the program from the rack
// again after it. SetUp() replaces preferences, services and hooks that the whole process shares,
// and TearDown() puts them back. A second fixture builds on this one to run sample edits on real
// files.
class UndoHistoryTest : public containertest::ContainerTreeTest {
    using Base = containertest::ContainerTreeTest;

protected:
    void SetUp() override
    {
        Base::SetUp();
        installMonolithServices();
        installSoundItemHeaderReader();
        // Copied before the first change, so TearDown() restores what the process had. Undo is
        // then switched on whatever that was.
        savedPreferences = gPreferences;
        gPreferences.addFilesToDB = false;
        gPreferences.disableUndo = false;
        // Every id gets the name "own", but the lookup reports success for id 0 alone. The setter
        // hands back the lookup it replaces, which is kept for TearDown().
        previousLookup_ = SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
            name = "own";
            return id == 0;
        });
        // Answers a message box with ok at once, so no test waits for a click, and keeps the text,
        // which save() prints when a save fails. The lambda holds `this`, so it has to be taken
        // out before the fixture goes.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.push_back(std::string(text));
            return QV::GP::MessageBoxResult::ok;
        });
        engine->setFormManager(&forms);
    }
    // The lookup the process had, put back for the tests after this one.
    SER::ContentLibraryLookup previousLookup_;
    void TearDown() override
    {
        // The engine must let go of `forms`, a member that dies with the fixture, while the engine
        // is still there to be told. The base TearDown comes last for the same reason.
        engine->setFormManager(nullptr);
        QV::GP::setMessageBoxReplacement(nullptr);
        SER::setContentLibraryLookup(std::move(previousLookup_));
        gPreferences = savedPreferences;
        mt::removeMonolithServices();
        Base::TearDown();
    }

    // An instrument at `address` with two groups and three zones.
    BProgram& instrument(int32_t address)
    {
        BProgram& p = makeProgram(address, 2);
        // As every instrument read from a file has it (and an undo's read
        // sets it).
        p.loadingFlags |= kPatchFlagLibraryIdHex;
        // The key ranges touch without overlapping: 36..47, 48..59 and 60..71, in groups 0, 1 and
        // 0. Tests count on these numbers, such as 36 for the undone low key of zone 0.
        for (int32_t z = 0; z < 3; ++z) {
            BZone& zone = addZoneWithSample(p, ("/s/z" + std::to_string(z) + ".wav").c_str(), z % 2);
            zone.lowKey = int16_t(36 + 12 * z);
            zone.highKey = int16_t(47 + 12 * z);
        }
        return p;
    }
    // Saves slot 0 as "Piano.zqi" (the same file each time, since a save
    // stores its own path) and answers what the file holds of the
    // instrument.
    std::string save()
    {
        const fs::path target = dir / "Piano.zqi";
        // Removed first, so the bytes read below cannot be those of an earlier save. A save also
        // names the instrument after this file, so a test that cares about the name has to set it
        // after saving.
        fs::remove(target);
        EXPECT_EQ(engine->savePatchFile(0, pathOf(target), BPath(), 0, true, -1, false, false, nullptr),
                  PatchSaveResult::kSaved)
            << ::testing::PrintToString(messages);
        return containertest::savedInstrumentBytes(target);
    }
    BUndoStore& store() { return *engine->undoStore(); }

    zt::TempDir dir;
    BManualClock clock{1'000'000};
    // Declared after `clock`, so it is destroyed before the clock it refers to. No test here moves
    // that clock: for code that reads it, all edits of a test fall at the same time.
    ScopedClock useClock{clock};
    enginetest::CountingFormManager forms;
    Preferences savedPreferences;
    std::vector<std::string> messages;
};

TEST_F(UndoHistoryTest, UndoAndRedoBringBackWhatTheInstrumentSavedAs)
{
    BProgram* p = &instrument(0);
    const std::string groupName = p->group(1)->name;
    const std::string a = save();
    // Guards the comparisons below: a save with no more than a header in it could match another
    // one without saying anything about the instrument.
    ASSERT_GT(a.size(), size_t(BPatchHeader::kSize));
    engine->startUndoHistory(0);
    ASSERT_TRUE(store().hasHistory(0));

    p->group(1)->name = "Renamed";
    engine->instrumentChanged(0, UndoStepKind::kUnspecified, 0, 0);
    // The third argument picks the field; 1 is the high key, as the redo below shows with 100 in
    // zone 2. These calls, made with false at the end, record no step themselves: the two notices
    // alone account for the count of 2.
    engine->setZoneMapValue(0, 0, 2, 40, false);
    engine->setZoneMapValue(0, 2, 1, 100, false);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    const std::string edited = save();
    ASSERT_FALSE(sameBytes(edited, a));
    EXPECT_EQ(store().undoStepCount(0), 2);

    // Both steps are taken back in one call, and the busy display goes on and off once for the
    // whole jump, not once per step.
    ASSERT_TRUE(engine->stepUndoHistory(0, -2));
    EXPECT_EQ(forms.busyOn.load(), 1);
    EXPECT_EQ(forms.busyOff.load(), 1) << "the bulk change ends";
    EXPECT_TRUE(sameBytes(save(), a));
    p = engine->rack().program(0);
    EXPECT_EQ(p->group(1)->name, groupName);
    EXPECT_TRUE(p->containerIdentifier.isNil()) << "an instrument without an identity gets none";

    ASSERT_TRUE(engine->stepUndoHistory(0, 2));
    EXPECT_TRUE(sameBytes(save(), edited));
    EXPECT_EQ(engine->rack().program(0)->zone(2)->highKey, 100);

    // From position 2 back to 1, then a new edit: the step that lay ahead is dropped and the new
    // one takes its place. The count is therefore 2 as before, not 3, and the position is 2 again.
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    engine->setZoneMapValue(0, 1, 2, 50, false);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 1, 0);
    EXPECT_FALSE(engine->stepUndoHistory(0, 1)) << "the redo step is gone";
    EXPECT_EQ(store().undoStepCount(0), 2);
    EXPECT_EQ(store().undoPosition(0), 2);
    // Three steps back from position 2 would pass the base, and 0 goes nowhere. Both are refused
    // outright: the position stays at 2 and does not stop at the base.
    EXPECT_FALSE(engine->stepUndoHistory(0, -3));
    EXPECT_FALSE(engine->stepUndoHistory(0, 0));
    EXPECT_EQ(store().undoPosition(0), 2);
    EXPECT_FALSE(store().snapshotFile().exists()) << "no temporary snapshot is left";
}

TEST_F(UndoHistoryTest, AnUndoneInstrumentIsSetUpAsALoadedOneAndPlaysItsZones)
{
    // The hooks the program installs at its start.
    SER::setInstrumentLoadHooks(undoRestoreHooks());
    gPreferences.loadSamplesInBackground = false;
    instrument(0);
    engine->refreshInstrument(0);
    engine->startUndoHistory(0);
    engine->setZoneMapValue(0, 0, 2, 40, false);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    // The hooks hold for the whole process, so they are taken out before the checks below; a
    // failed ASSERT among those leaves the test at once.
    SER::setInstrumentLoadHooks({});

    BProgram* p = engine->rack().program(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->zone(0)->lowKey, 36);
    // The mapping editor's list view: two group rows and three zones.
    EXPECT_EQ(p->zonesByGroupIndex.size(), 5u);
    // The notes find the zones again: key 36 is zone 0's.
    const int32_t* table = p->keyTable.enter();
    ASSERT_NE(table, nullptr) << "a key table to play from";
    EXPECT_EQ(BKeyZoneTable::lowestKey(table), 36);
    // The table is read between enter() and leave(), and the pointer is not used after that. A
    // key's list is found by its start index, which must not be negative, and the first entry
    // there is a zone index.
    const int32_t start = BKeyZoneTable::listStart(table, 36);
    ASSERT_GE(start, 0);
    EXPECT_EQ(BKeyZoneTable::entry(table, start), 0);
    p->keyTable.leave();
    EXPECT_FALSE(engine->patchLoading.load()) << "the loading flag is down again";
}

TEST_F(UndoHistoryTest, EachMappingAndGroupEditIsUndoneToTheSavedBytes)
{
    instrument(0);
    engine->startUndoHistory(0);
    struct Edit {
        const char* what;
        // A plain function pointer is enough, since these edits capture nothing and reach the
        // instrument through the engine they are given.
        void (*apply)(BEngine&);
    };
    const Edit edits[] = {
        {"nudging the selected zone",
         [](BEngine& e) {
             e.selectOnlyZone(0, 1);
             e.moveSelectedZones(0, false, 2, 0);
         }},
        {"crossfading overlapping zones",
         [](BEngine& e) {
             // Zone 0 ended at 47 and zone 1 begins at 48. With 52 they share the keys 48..52,
             // which gives the crossfade an overlap to work on.
             e.setZoneMapValue(0, 0, 1, 52, false); // zone 0 reaches into zone 1
             e.autoCrossfadeZones(0, 0, false, true);
         }},
        {"removing a zone", [](BEngine& e) { e.removeZone(0, 1, true); }},
        {"adding a group", [](BEngine& e) { e.addGroup(0, 2, false); }},
        {"moving a zone", [](BEngine& e) { e.moveZoneToGroup(0, 0, 1); }},
        {"copying group settings", [](BEngine& e) { e.copyGroupSettings(0, 0, 1); }},
        {"removing a group with its zones", [](BEngine& e) { e.removeGroups(0, true, 1); }},
        {"renaming and muting a group",
         [](BEngine& e) {
             e.setGroupName(0, 0, "Renamed");
             e.setGroupMute(0, 0, true);
         }},
        {"adding a zone from a sample file",
         [](BEngine& e) { e.addZoneFromSample(0, -1, BPath("/s/added.wav"), 0, true); }},
        {"adding a sample file as a zone of the active group",
         [](BEngine& e) { e.addSampleFileAsZone(0, BPath("/s/dropped.aif"), -1); }},
        {"resetting a zone for its new sample",
         [](BEngine& e) {
             e.rack().program(0)->zone(0)->sampleStart = 10;
             e.rack().program(0)->zone(0)->tempoScaling = 2.0f;
             e.resetZoneForNewSample(0, 0);
         }},
    };
    // Each round ends with an undo, so every edit meets the zones and groups that instrument()
    // made and none builds on another. The edit and the notice after it must come to one step
    // between them, because a single step back has to reach the bytes of `before`.
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const std::string before = save();
        edit.apply(*engine);
        engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
        const std::string after = save();
        EXPECT_FALSE(sameBytes(after, before)) << "the edit changed nothing";
        ASSERT_TRUE(engine->stepUndoHistory(0, -1));
        EXPECT_TRUE(sameBytes(save(), before));
    }
}

TEST_F(UndoHistoryTest, AStepKeepsTheOpenEditorsTheHeaderViewTheNameAndTheSlotsMidiChannel)
{
    instrument(0);
    const QV::SOUND::Uuid identity = QV::SOUND::Uuid::generate();
    // Set before the history starts, so the base already belongs to an instrument with an
    // identity. An instrument without one is covered by the first test, where the step must not
    // invent one.
    engine->rack().program(0)->containerIdentifier = identity;
    engine->startUndoHistory(0);
    BProgram* p = engine->rack().program(0);
    p->zone(0)->lowKey = 20;
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);

    // Changed after the last recorded step, so no snapshot holds these values. The step has to
    // carry them over from the instrument it replaces, while the low key still goes back to 36.
    p->storedEditor.editorsOpen[0] = true;
    p->storedEditor.editorsOpen[3] = true;
    p->editor.flagByte = 1; // the header shows the snapshot view
    p->name = "Now called";
    engine->rack().midiChannel[0] = 5;
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    p = engine->rack().program(0);
    EXPECT_EQ(p->zone(0)->lowKey, 36) << "the zones come back";
    EXPECT_TRUE(p->storedEditor.editorsOpen[0]);
    // Editor 1 was not opened above; a step that opened every editor would fail here.
    EXPECT_FALSE(p->storedEditor.editorsOpen[1]);
    EXPECT_TRUE(p->storedEditor.editorsOpen[3]);
    EXPECT_EQ(p->editor.flagByte, 1) << "the header stays on its snapshot view";
    EXPECT_STREQ(p->name.text(), "Now called");
    // The test set just the name, and the file name has to follow it.
    EXPECT_STREQ(p->fileName.text(), "Now called");
    // The channel is held by the rack for each slot, not by the instrument that the step replaces.
    EXPECT_EQ(engine->rack().midiChannel[0], 5);
    EXPECT_TRUE(p->containerIdentifier == identity) << "the instrument keeps its identity";
    EXPECT_EQ(store().undoStepCount(0), 1) << "reading the snapshot back records nothing";
    // Recording is held back while a snapshot is read. It must be on again afterwards, or later
    // edits would leave no steps.
    EXPECT_FALSE(store().recordingSuppressed());
}

TEST_F(UndoHistoryTest, AStepLeavesTheEditViewsSectionsAndTheBusSectionAsTheUserLeftThem)
{
    instrument(0);
    engine->startUndoHistory(0);
    BProgram* p = engine->rack().program(0);
    p->zone(0)->lowKey = 20;
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);

    // Folding and unfolding records no step: the snapshots hold the old view.
    BProgramEditorRecord& view = p->editor;
    // Written through references into the present instrument. They are not used once a step has
    // been taken, as they may then point into an instrument that is gone.
    view.busesVisible = true;
    view.ifxVisible = false;
    view.sfxVisible = false;
    view.modVisible = true;
    view.busEffectIdx = 3;
    view.busEffectEdited = true;
    p->storedEditor.selectedBus = 4;
    p->editAllBuses = true;
    p->busSolo = true;
    // Opening an effect's or a router's panel records no step either.
    BProgramStoredEditorState& stored = p->storedEditor;
    stored.insertEffectIdx = 2;
    stored.insertEffectEdited = true;
    stored.sendEffectIdx = 1;
    stored.sendEffectEdited = true;
    stored.sourceRouterOpen = true;
    stored.ampRouterOpen = true;
    stored.upDownMixOpen = true;
    ASSERT_NE(p->group(0), nullptr);
    p->group(0)->idxFXBeingEdited = 3;
    p->group(0)->fxBeingEdited = true;
    // -1 goes to the base and 1 returns to the edit, and both snapshots were taken before the view
    // was changed. The low key, 36 and then 20, proves that the step did its work while the view
    // stayed.
    for (const int32_t steps : {-1, 1}) {
        ASSERT_TRUE(engine->stepUndoHistory(0, steps));
        const BProgram& after = *engine->rack().program(0);
        EXPECT_EQ(after.storedEditor.selectedBus, 4) << "the bus section shows the bus it showed";
        EXPECT_TRUE(after.editAllBuses) << "the next bus edit still reaches every bus";
        EXPECT_TRUE(after.busSolo) << "what was soloed stays soloed";
        const BProgramEditorRecord& now = after.editor;
        EXPECT_EQ(engine->rack().program(0)->zone(0)->lowKey, steps < 0 ? 36 : 20);
        EXPECT_TRUE(now.busesVisible) << "the bus section the undo was made in stays open";
        EXPECT_FALSE(now.ifxVisible);
        EXPECT_FALSE(now.sfxVisible);
        EXPECT_TRUE(now.modVisible);
        EXPECT_EQ(now.busEffectIdx, 3) << "the bus chain keeps its selected effect";
        EXPECT_TRUE(now.busEffectEdited);
        const BProgramStoredEditorState& kept = after.storedEditor;
        EXPECT_EQ(kept.insertEffectIdx, 2) << "the insert effect's panel stays open";
        EXPECT_TRUE(kept.insertEffectEdited);
        EXPECT_EQ(kept.sendEffectIdx, 1);
        EXPECT_TRUE(kept.sendEffectEdited);
        EXPECT_TRUE(kept.sourceRouterOpen && kept.ampRouterOpen && kept.upDownMixOpen);
        ASSERT_NE(after.group(0), nullptr);
        EXPECT_EQ(after.group(0)->idxFXBeingEdited, 3) << "the group's effect panel stays open";
        EXPECT_TRUE(after.group(0)->fxBeingEdited);
    }
}

// A modulator's routers, shown or hidden with its Mod switch, record no step
// either: an undo or a redo of another edit leaves each as the user left it.
TEST_F(UndoHistoryTest, AStepLeavesEachModulatorsRoutersAsTheUserLeftThem)
{
    // The snapshots store modulation destinations by name, so the names have to be there for as
    // long as steps are taken.
    const ParameterNamesScope names;
    instrument(0);
    engine->startUndoHistory(0);
    // Both calls answer 0, although the second modulator lands in slot 1: the result tells of
    // success and is not a slot number.
    ASSERT_EQ(engine->addInternalModulator(0, 0, 1, 0, 2, -1), 0);
    ASSERT_EQ(engine->addInternalModulator(0, 0, 1, 0, 3, -1), 0);
    BProgram* p = engine->rack().program(0);
    // Goes through the rack on every call, so it can be used after a step as well. It gives null
    // where the slot is empty.
    const auto modulator = [&](int32_t slot) {
        return engine->rack().program(0)->group(0)->internalModulators.slot(slot);
    };
    ASSERT_NE(modulator(0), nullptr);
    ASSERT_NE(modulator(1), nullptr);
    // The first step records modulator 0 shown and modulator 1 as it was added. The second records
    // 0 hidden and 1 shown, so an undo that took the recorded state would show the routers of
    // modulator 0 again.
    modulator(0)->routersOpen = true;
    engine->instrumentChanged(0, UndoStepKind::kModulatorsAdded, 0, 0);
    // The first one's routers hidden, the second's shown, then a zone edit.
    modulator(0)->routersOpen = false;
    modulator(1)->routersOpen = true;
    p->zone(0)->lowKey = 20;
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    for (const int32_t steps : {-1, 1}) {
        ASSERT_TRUE(engine->stepUndoHistory(0, steps));
        EXPECT_EQ(engine->rack().program(0)->zone(0)->lowKey, steps < 0 ? 36 : 20);
        ASSERT_NE(modulator(0), nullptr);
        ASSERT_NE(modulator(1), nullptr);
        EXPECT_FALSE(modulator(0)->routersOpen) << "hidden, it stays hidden";
        EXPECT_TRUE(modulator(1)->routersOpen) << "shown, it stays shown";
    }
    // A step that takes the modulators away and one that brings them back.
    ASSERT_TRUE(engine->stepUndoHistory(0, -2));
    // The base has no modulators, so there is nothing left to hold what the user chose. The redo
    // that brings them back goes to the first step, where modulator 0 was recorded as shown,
    // although it was hidden last.
    EXPECT_EQ(modulator(0), nullptr);
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    ASSERT_NE(modulator(0), nullptr);
    EXPECT_TRUE(modulator(0)->routersOpen) << "a modulator brought back shows its routers as it was recorded";
}

TEST_F(UndoHistoryTest, AStepKeepsWhichGroupsAreEditedUnlessItChangesTheGroups)
{
    instrument(0);
    engine->startUndoHistory(0); // the base: both groups edited, the first shown
    BProgram* p = engine->rack().program(0);
    ASSERT_EQ(p->editor.activeGroupIdx, 0);
    // The second group picked alone from the edit header's group menu.
    p->setActiveGroup(1);
    // From here on group 1 alone is edited. The step recorded next holds this choice, while the
    // base still holds both groups.
    p->group(0)->selectedForEdit = false;
    p->zone(0)->lowKey = 20;
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);

    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    p = engine->rack().program(0);
    EXPECT_EQ(p->zone(0)->lowKey, 36) << "the zones come back";
    // The base and the step have the same two groups, so the present choice can be kept across the
    // undo, although the base was recorded with both selected.
    EXPECT_FALSE(p->group(0)->selectedForEdit) << "the undo must not widen the next edit to group 1";
    EXPECT_TRUE(p->group(1)->selectedForEdit);
    EXPECT_EQ(p->editor.activeGroupIdx, 1) << "the group shown is the one the edits go to, not group 1";
    EXPECT_EQ(p->editor.activeGroupAux, 1);

    // With a group more, the kept selection no longer fits: the step's own
    // comes back with the groups.
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    ASSERT_GE(engine->addGroup(0, 2, false), 0);
    engine->instrumentChanged(0, UndoStepKind::kGroupsAdded, 0, 0);
    p = engine->rack().program(0);
    ASSERT_EQ(p->groupCount(), 3);
    // All three are selected so that a kept choice would show. The undo goes from three groups to
    // two and must bring the choice recorded with those: group 1 without group 0.
    for (int32_t g = 0; g < 3; ++g)
        p->group(g)->selectedForEdit = true;
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    p = engine->rack().program(0);
    ASSERT_EQ(p->groupCount(), 2);
    EXPECT_FALSE(p->group(0)->selectedForEdit) << "as the step before the group was added had it";
    EXPECT_TRUE(p->group(1)->selectedForEdit);
}

TEST_F(UndoHistoryTest, DraggingOneControlLeavesOneStepThatRedoesTheLastValue)
{
    instrument(0);
    engine->startUndoHistory(0);
    // The volume runs from 1 / 200 = 0.005 to 50 / 200 = 0.25. The same kind with the same two
    // numbers, 7 and 2, marks the notices as one control's, so they end in one step with the last
    // value and not in 50 steps.
    for (int32_t i = 1; i <= 50; ++i) {
        engine->rack().program(0)->volume = float(i) / 200.0f;
        engine->instrumentChanged(0, UndoStepKind::kValueChanged, 7, 2);
    }
    EXPECT_EQ(store().undoStepCount(0), 1);
    // One step back reaches the base's 0.5 and not the value before the last, 49 / 200 = 0.245.
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    EXPECT_FLOAT_EQ(engine->rack().program(0)->volume, 0.5f) << "the base";
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    EXPECT_FLOAT_EQ(engine->rack().program(0)->volume, 0.25f) << "the drag's last value";
    engine->rack().program(0)->volume = 0.1f;
    // A 3 in place of the 2 means another control, so this is a step of its own, although the kind
    // is the same as in the drag.
    engine->instrumentChanged(0, UndoStepKind::kValueChanged, 7, 3);
    EXPECT_EQ(store().undoStepCount(0), 2) << "another control";
}

TEST_F(UndoHistoryTest, StartingWithMinusOneRebuildsEveryInstrumentsHistory)
{
    instrument(0);
    instrument(130);
    engine->startUndoHistory(0);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    // Slot 130 has an instrument but no history yet, so this notice is dropped, while the same
    // notice for slot 0 is recorded.
    engine->instrumentChanged(130, UndoStepKind::kZonesModified, 0, 0);
    EXPECT_FALSE(store().hasHistory(130)) << "nothing is recorded before a history starts";
    EXPECT_EQ(store().undoStepCount(0), 1);

    // Slot 0 loses its step together with its old base, and slot 130 gets its first history. Both
    // then have a new base of some size and no steps.
    engine->startUndoHistory(-1);
    for (int32_t address : {0, 130}) {
        EXPECT_TRUE(store().hasHistory(address)) << address;
        EXPECT_EQ(store().undoStepCount(address), 0) << address;
        EXPECT_GT(store().baseSize(address), 0) << address;
    }
    // The same notice that was dropped before is recorded now that there is a base to go back to.
    engine->instrumentChanged(130, UndoStepKind::kZonesModified, 0, 0);
    EXPECT_EQ(store().undoStepCount(130), 1);
}

TEST_F(UndoHistoryTest, WithUndoDisabledNothingIsRecordedAndStepsAreRefused)
{
    instrument(0);
    engine->startUndoHistory(0);
    // Switched off once a history exists, so the test can see that the notice, the start and the
    // step leave that history as it was.
    gPreferences.disableUndo = true;
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    EXPECT_EQ(store().undoStepCount(0), 0);
    engine->startUndoHistory(-1);
    EXPECT_TRUE(store().hasHistory(0)) << "a start does nothing either";
    EXPECT_FALSE(engine->stepUndoHistory(0, -1));
    gPreferences.disableUndo = false;
    // With undo on again it is the address that is refused: one below 0, one past the instruments,
    // and slot 3, which is empty.
    EXPECT_FALSE(engine->stepUndoHistory(-1, -1));
    EXPECT_FALSE(engine->stepUndoHistory(8192, -1));
    EXPECT_FALSE(engine->stepUndoHistory(3, -1)) << "no instrument there";
    // Refused steps turn back before the busy display goes on, so the count stays at 0.
    EXPECT_EQ(forms.busyOn.load(), 0);
}

TEST_F(UndoHistoryTest, AnEditMarksTheInstrumentAndOutputAddressesOnlyAskForARefresh)
{
    instrument(0);
    engine->startUndoHistory(0);
    // Both marks are cleared by hand, so what is set later comes from instrumentChanged() and not
    // from building the instrument.
    engine->rack().program(0)->unsavedChanges = false;
    engine->instrumentChangeNotice.store(false);

    // 8192 is an output address. There is no instrument to mark or to snapshot, so what is left is
    // the request for a refresh, which carries the address.
    engine->instrumentChanged(8192, UndoStepKind::kZonesModified, 0, 0);
    EXPECT_FALSE(engine->isAnyInstrumentModified(-1));
    EXPECT_FALSE(engine->instrumentChangeNotice.load());
    EXPECT_EQ(store().undoStepCount(0), 0);
    EXPECT_FALSE(store().snapshotFile().exists()) << "no snapshot is written";
    ASSERT_TRUE(engine->requestTable.isPublished(BEditorRequestTable::kRefreshSlot));
    EXPECT_EQ(engine->requestTable.record(BEditorRequestTable::kRefreshSlot).address, 8192);
    // The slot is given back here, so the record read at the end is that of the second notice,
    // with address 0 and not 8192.
    engine->requestTable.release(BEditorRequestTable::kRefreshSlot);

    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    // -1 asks about all instruments, 0 about the edited one, and 1 about a slot that had no edit.
    EXPECT_TRUE(engine->isAnyInstrumentModified(0));
    EXPECT_TRUE(engine->isAnyInstrumentModified(-1));
    EXPECT_FALSE(engine->isAnyInstrumentModified(1));
    EXPECT_TRUE(engine->instrumentChangeNotice.load());
    EXPECT_EQ(store().undoStepCount(0), 1);
    EXPECT_EQ(engine->requestTable.record(BEditorRequestTable::kRefreshSlot).address, 0);
}

TEST(UndoStepLabels, EveryKindHasItsRowText)
{
    // Kind 10 lies between kinds with a text and still has none. 35 and -1 lie just past the ends,
    // where the answer has to be an empty string as well.
    const struct {
        int32_t kind;
        const char* text;
    } cases[] = {
        {0, "value changed (Volume)"}, {1, "loop start modified"}, {9, "sample end modified"}, {10, ""},
        {18, "zone(s) moved to new group"}, {33, "zone(s) auto-spread"}, {34, "unspecified action"}, {35, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(undoStepText(c.kind, "Volume"), c.text) << c.kind;
    // The label is the pattern with its %s still in place, and undoStepText() puts the name in. A
    // null name counts as an empty one and leaves the parentheses standing.
    EXPECT_STREQ(undoStepLabel(0), "value changed (%s)");
    EXPECT_EQ(undoStepText(0, nullptr), "value changed ()");
}

TEST_F(UndoHistoryTest, AnInstrumentBuiltFromSamplesStartsItsOwnHistory)
{
    instrument(0);
    engine->startUndoHistory(0);
    engine->setZoneMapValue(0, 0, 2, 40, false);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    ASSERT_EQ(store().undoStepCount(0), 1);

    // Building into slot 0 replaces the instrument there, and its recorded step would bring back
    // the old one. The build starts a new history by itself; the test does not call
    // startUndoHistory() again.
    ASSERT_EQ(engine->buildInstrumentFromSamples(0, {BPath("/s/Strings.wav"), BPath("/s/Brass.wav")}), 0);
    ASSERT_EQ(engine->rack().program(0)->zoneCount(), 2);
    EXPECT_TRUE(store().hasHistory(0));
    EXPECT_EQ(store().undoStepCount(0), 0) << "the old instrument's steps are gone";
    engine->rack().program(0)->loadingFlags |= kPatchFlagLibraryIdHex; // as instrument() says
    const std::string built = save();
    engine->setZoneMapValue(0, 1, 1, 100, false);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 1, 0);
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    EXPECT_TRUE(sameBytes(save(), built)) << "undo goes back to the built instrument";
    // The one step is used up. The built instrument is the base now, and the one it replaced
    // cannot be reached.
    EXPECT_FALSE(engine->stepUndoHistory(0, -1));
}

} // namespace

TEST_F(UndoHistoryTest, AnInstrumentOpenedForEditingWithoutAHistoryStartsOne)
{
    // As a loaded instrument: no history until the editor opens it.
    instrument(0);
    engine->setZoneMapValue(0, 0, 2, 40, false);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 0, 0);
    EXPECT_FALSE(store().hasHistory(0));
    // Saved after the first edit, which no history has seen. Opening the instrument records it as
    // it is now, so an undo must end at these bytes and not at the state before that edit.
    const std::string opened = save();

    engine->setCurrentInstrument(0);
    ASSERT_TRUE(store().hasHistory(0));
    engine->setZoneMapValue(0, 1, 1, 100, false);
    engine->instrumentChanged(0, UndoStepKind::kZonesModified, 1, 0);
    ASSERT_EQ(store().undoStepCount(0), 1);
    // Opening it again keeps the steps it has.
    engine->setCurrentInstrument(-1);
    engine->setCurrentInstrument(0);
    // Had the second opening started the history anew, the count would be 0 and the undo below
    // would be refused.
    EXPECT_EQ(store().undoStepCount(0), 1);
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    EXPECT_TRUE(sameBytes(save(), opened)) << "undo goes back to the instrument as it was opened";

    // With undo off, opening another instrument starts nothing.
    gPreferences.disableUndo = true;
    instrument(128);
    engine->setCurrentInstrument(128);
    EXPECT_FALSE(store().hasHistory(128));
}

TEST_F(UndoHistoryTest, UndoingASettingGivesBackTheSavedInstrumentButKeepsTheName)
{
    instrument(0);
    const std::string before = save();
    const BString* stored = &engine->rack().program(0)->name;
    // Copied into a std::string, since the BString belongs to an instrument that the step may
    // replace. A null text becomes an empty name.
    const std::string name = stored->text() ? stored->text() : "";
    engine->startUndoHistory(0);
    // Five setters and a single notice after them: one step back has to undo all five together.
    engine->setInstrumentOptions(0, 40, 12, 96, 10, 120, 3, true);
    engine->setInstrumentInfo(0, "Played with soft mallets", 2, 4, 6);
    engine->setInstrumentInfoTexts(0, "Credits", "Author");
    engine->setVoiceHandling(0, BVoiceLimit::kKillNewest, 40);
    engine->setDfdPreloadSize(0, 32768);
    engine->instrumentChanged(0, UndoStepKind::kUnspecified, 0, 0);
    ASSERT_FALSE(sameBytes(save(), before));
    // (A save names the instrument after its file: renamed after it.)
    engine->setInstrumentName(0, "Mallets");

    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    EXPECT_STREQ(engine->rack().program(0)->name.text(), "Mallets") << "an undo keeps the instrument's name";
    // The undo left the name "Mallets" in place, so the old one is put back by hand before the
    // bytes are compared.
    engine->setInstrumentName(0, name.c_str());
    EXPECT_TRUE(sameBytes(save(), before));
}

namespace {

// Destructive sample edits and the wave editor's setters undone through the
// instrument's history, with the engine's own sample services on a sox file.
class SampleEditUndoTest : public UndoHistoryTest {
protected:
    void SetUp() override
    {
        UndoHistoryTest::SetUp();
        // Installed after the base SetUp, so the engine's own services are the ones in force and
        // the tests work on real files.
        installSampleServices();
        SER::setTreeServices(nullptr);
    }
    void TearDown() override
    {
        // The order counts. The instrument is emptied while the services that handled its samples
        // are still in; then the services go, and the caches drop their frames and the open file
        // before the test's directory goes with the fixture. `loader` is set again for the pool
        // and the tree before the base TearDown runs.
        if (BProgram* p = engine->rack().program(0))
            p->reset();
        installSampleServices(false);
        clearSampleFrameCache();
        closeCachedSampleFile();
        samplePool().setServices(&loader);
        SER::setTreeServices(&loader);
        UndoHistoryTest::TearDown();
    }
    // The frames of a WAV file as python3's wave module reads them.
    static std::string framesOf(const fs::path& file)
    {
        // Read by a separate program, so the comparison does not rest on the engine's own reader.
        // The output is the frame count and the frames in hex, without the file's header. python3
        // has to be installed for this.
        const zt::CommandResult r = zt::runCommand(
            "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); print(w.getnframes(), w.readframes(w.getnframes()).hex())\" '" +
            file.string() + "'");
        EXPECT_EQ(r.exitCode, 0);
        return r.output;
    }
};

TEST_F(SampleEditUndoTest, CropGroupPasteAndLoopMoveAreUndoneToTheSavedInstrument)
{
    const fs::path voice = dir / "voice.wav";
    // 1000 frames of a 441 Hz sine in 16-bit mono, 100 frames to a cycle. That leaves room for the
    // crop of 500 frames from frame 100 and for the loop start at 321.
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + voice.string() + "' synth 1000s sine 441").exitCode, 0);
    const std::string original = framesOf(voice);
    BProgram& p = makeProgram(0, 1);
    p.loadingFlags |= kPatchFlagLibraryIdHex;
    ASSERT_EQ(p.addZone(0, nullptr), 0);
    ASSERT_EQ(engine->exchangeZoneSample(0, 0, pathOf(voice), 0, false), 0);
    // Both this save and the base recorded after it hold the zone with its sample, so an undo
    // cannot go back to the empty zone.
    const std::string saved = save();
    engine->startUndoHistory(0);

    struct Case {
        const char* name;
        int32_t kind;
        // These edits capture the test's variables, so a function pointer would not do. An ASSERT
        // inside one leaves the lambda alone, and the case goes on after it.
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"crop", 13,
         [&] {
             BZone& z = *engine->rack().program(0)->zone(0);
             z.editorState.selectionStart = 100;
             z.editorState.selectionLength = 500;
             ASSERT_EQ(engine->cropSampleRange(0, 0), 0);
             // The cropped frames go to another file, and the zone now points there. The first
             // file keeps its frames, which lets the undo return to it; the loop below compares
             // them.
             ASSERT_NE(nativeText(z.sample->path), voice.string());
             EXPECT_EQ(z.sample->playback.frameCount, 500);
         }},
        {"group paste", 17,
         [&] {
             engine->copyGroupsToClipboard(0);
             // The instrument's one group is pasted beside itself: 1 + 1 = 2.
             ASSERT_EQ(engine->pasteGroups(0, true), 0);
             EXPECT_EQ(engine->rack().program(0)->groupCount(), 2);
         }},
        {"loop move", 12,
         [&] {
             ASSERT_EQ(engine->setLoopMode(0, 0, 0, BLoop::kModeUntilEnd), 0);
             ASSERT_EQ(engine->setLoopStart(0, 0, 0, 321, true, false, false), 0);
             EXPECT_EQ(engine->rack().program(0)->zone(0)->loops[0].loopStart, 321);
         }},
    };
    for (const Case& c : cases) {
        c.edit();
        engine->instrumentChanged(0, c.kind, 0, 0);
        ASSERT_FALSE(sameBytes(save(), saved)) << c.name;
        ASSERT_TRUE(engine->stepUndoHistory(0, -1)) << c.name;
        EXPECT_TRUE(sameBytes(save(), saved)) << c.name;
        // Looked up after the step, so the path and the frames checked are those of the instrument
        // the undo brought back.
        const BZone& z = *engine->rack().program(0)->zone(0);
        ASSERT_NE(z.sample, nullptr) << c.name;
        EXPECT_EQ(nativeText(z.sample->path), voice.string()) << c.name;
        EXPECT_EQ(framesOf(nativeText(z.sample->path)), original) << c.name;
    }
}

} // namespace

TEST_F(UndoHistoryTest, EachModulationAndEffectEditIsUndoneToTheSavedBytes)
{
    // Modulation destinations are stored by name.
    const ParameterNamesScope names;
    BProgram& p = instrument(0);
    // Put in before the history starts, so both effects belong to the base and the later move of
    // an insert effect finds something to move.
    p.insertBus.effectBlocks.resetSlot(0)->type = BParFX::kCompressor;
    p.insertBus.effectBlocks.resetSlot(1)->type = BParFX::kLimiter;
    engine->startUndoHistory(0);
    struct Edit {
        const char* what;
        int32_t kind;
        void (*apply)(BEngine&);
    };
    // The order matters, because the loop keeps each edit. The further target and the curve point
    // need the LFO of the first entry, and the move of a group effect needs the effects set just
    // before it.
    const Edit edits[] = {
        {"an LFO on every selected group", UndoStepKind::kModulatorsAdded,
         [](BEngine& e) { e.addInternalModulator(0, 0, 1, 0, 2, -1); }},
        {"a further target of the linked LFOs", UndoStepKind::kModulatorTargetsAdded,
         [](BEngine& e) { e.addModulatorTarget(0, 0, 0, 3, -1, false); }},
        {"a velocity source", UndoStepKind::kModulatorsAdded,
         [](BEngine& e) { e.addExternalSource(0, 1, 7, 0, 2, -1, false); }},
        {"a curve point", UndoStepKind::kModulatorTargetsAdded,
         [](BEngine& e) {
             // The target is switched to a curve first, so the point inserted next has a curve to
             // go into.
             e.rack().program(0)->group(0)->internalModulators.slot(0)->targets[0].useCurve();
             e.insertCurvePoint(0, 0, 0, 0, 0.5f, 0.75f);
         }},
        {"group effects", UndoStepKind::kGroupEffectsAdded,
         [](BEngine& e) {
             e.setGroupEffectType(0, 0, BParFX::kFilter, 3, -1);
             e.setGroupEffectType(0, 1, BParFX::kDistortion, 0, -1);
         }},
        {"moving a group effect", UndoStepKind::kGroupEffectsAdded, [](BEngine& e) { e.moveGroupEffect(0, 0, 0, 2); }},
        {"an instrument insert effect", UndoStepKind::kInsertEffectsAdded,
         [](BEngine& e) { e.setInstrumentEffectType(0, 4, BParFX::kShaper, 0); }},
        {"moving an instrument insert effect", UndoStepKind::kInsertEffectsAdded,
         [](BEngine& e) { e.moveInstrumentEffect(0, 1, 0, 3); }},
        {"a bus and an FX slot effect", UndoStepKind::kSendEffectsAdded,
         [](BEngine& e) {
             e.setBusEffectType(0, 2, BParFX::kChorus, 0, 3);
             e.setFxSlotEffectType(0, 1, BParFX::kReverb);
         }},
        {"a velocity morph of the zones", UndoStepKind::kZonesModified,
         [](BEngine& e) {
             e.selectAllZones(0);
             e.createVelocityMorph(0);
         }},
        {"a point of a zone envelope", UndoStepKind::kZonesModified,
         [](BEngine& e) {
             BProgram& p = *e.rack().program(0);
             BParExternalMod* source = p.group(0)->externalModulators.resetSlot(0);
             source->sourceType = BParExternalMod::kZoneEnvelope;
             source->targetCount = 1;
             source->targets[0].destination = 2;
             BZoneLevelEnv& envelope = p.zone(0)->envelopes[0];
             const BZoneEnvPoint points[] = {{0, 0.0f, 0.0f}, {500, 1.0f, 0.0f}};
             envelope.setPoints(points, 2);
             envelope.extModIdx = 0;
             envelope.target = 2;
             // The new point at 250 falls between those at 0 and 500 and becomes point 1, which
             // the next call moves on to 300.
             e.insertZoneEnvelopePoint(0, 0, 0, 250, 0.5f, false);
             e.moveZoneEnvelopePoint(0, 0, 0, 1, 300, false, false, false);
         }},
        {"slices mapped to keys", UndoStepKind::kSlicesModified,
         [](BEngine& e) {
             BZone& zone = *e.rack().program(0)->zone(0);
             // Markers at 0, 200, 400 and 600 bound three slices, one for each of the keys 60, 61
             // and 62. The fourth marker just ends the third slice.
             zone.resizeSliceList(4, 1000);
             for (int32_t s = 0; s < 4; ++s)
                 zone.sliceList()->entries()[s].position = 200 * s;
             e.mapSlicesToKeys(0, 0, 1.0f, 0, {60, 61, 62});
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        const std::string before = save();
        edit.apply(*engine);
        engine->instrumentChanged(0, edit.kind, 0, 0);
        EXPECT_FALSE(sameBytes(save(), before)) << "the edit changed nothing";
        ASSERT_TRUE(engine->stepUndoHistory(0, -1));
        EXPECT_TRUE(sameBytes(save(), before));
        // The redo puts the edit back, so the next round takes its `before` with it in place.
        ASSERT_TRUE(engine->stepUndoHistory(0, 1)) << "the next edit builds on this one";
    }
}
