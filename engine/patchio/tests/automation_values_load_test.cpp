// A loaded instrument's controller assignments start from the values its
// parameters were saved with, and those of a loaded snapshot from the
// snapshot's: a soft take-over catches the controller where the loaded
// parameter stands, and the parameter follows from there.

#include "engine/instrument/controller_assignment.h"
#include "engine/model/automation_object.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/patchio/tests/save_load_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

using containertest::pathOf;

constexpr BParTag kGroupVolume = 294;
constexpr int32_t kController = 7;

class AutomationValuesLoadTest : public containertest::SaveLoadTreeTest {
protected:
    void SetUp() override
    {
        SaveLoadTreeTest::SetUp();
        engine->setAutomationApplier(&applier);
    }
    void TearDown() override
    {
        engine->setAutomationApplier(nullptr);
        SaveLoadTreeTest::TearDown();
    }
    float volumeAt(int32_t address)
    {
        return GetEngineParameter(*engine, address, kGroupVolume, BParValueRequest::kNormalised, -1, 0, -1).asFloat();
    }
    void setVolume(int32_t address, float position)
    {
        SetEngineParameter(*engine, address, kGroupVolume, BParValueRequest::kNormalised, &position, -1, 0, -1, false,
                           false, true);
    }
    // The group's volume of the instrument at `address` on controller 7,
    // with a soft take-over over the upper three quarters of its range.
    BAutomationObject& assignVolume(BProgram& program)
    {
        BHeapArray<BAutomationObject>& list = program.group(0)->automation;
        EXPECT_EQ(list.setCount(1), kHeapOk);
        BAutomationObject& a = *list.element(0);
        a.adressMode = BAutomationObject::kModeMidiController;
        a.adress = kController;
        a.parTag = kGroupVolume;
        a.ownerAddress = program.address;
        a.ownerGroup = 0;
        a.softTakeOver = true;
        a.rangeFrom = 0.25f;
        return a;
    }
    // Below the value at half way the controller only closes in; at 1/3 it
    // drives to that half and has caught it; from there the volume follows.
    void expectCaughtAtHalf(int32_t address)
    {
        BProgramContainer& slot = *engine->rack().slot(address / 128);
        slot.dispatchController(address / 128, 0, kController, 0.2f);
        EXPECT_NEAR(volumeAt(address), 0.5f, 1e-4f) << "not caught yet";
        slot.dispatchController(address / 128, 0, kController, 1.0f / 3.0f);
        slot.dispatchController(address / 128, 0, kController, 0.6f);
        EXPECT_NEAR(volumeAt(address), 0.25f + 0.75f * 0.6f, 1e-3f) << "the volume follows once caught";
    }

    BControllerAssignmentApplier applier;
};

TEST_F(AutomationValuesLoadTest, ASoftTakeOverCatchesTheControllerWhereTheLoadedParameterStands)
{
    BProgram& saved = makeProgram(128);
    saved.name = "Pick-up";
    setVolume(128, 0.5f);
    assignVolume(saved);
    const fs::path file = dir / "Pick-up.zqi";
    ASSERT_EQ(save(file, 1), 0);

    ASSERT_EQ(LoadPatchFile(*engine, 3 * 128, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
    BProgram* loaded = engine->rack().program(3 * 128);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->group(0)->automation.elementCount(), 1);
    ASSERT_NEAR(volumeAt(3 * 128), 0.5f, 1e-4f);
    expectCaughtAtHalf(3 * 128);
}

TEST_F(AutomationValuesLoadTest, ASoftTakeOverCatchesTheControllerWhereTheLoadedSnapshotPutTheParameter)
{
    BProgram& p = makeProgram(0);
    p.name = "Snap";
    ASSERT_EQ(save(dir / "Snap.zqi", 0), 0);
    p.path = pathOf(dir / "Snap.zqi");
    setVolume(0, 0.5f);
    BAutomationObject& a = assignVolume(p);
    engine->rebuildAutomationMaps(0);
    const fs::path file = dir / "Half.zqsn";
    ASSERT_EQ(saveSnapshotFile(*engine, pathOf(file), 0), 0);
    // The controller has moved the volume up to 0.9 since.
    setVolume(0, 0.9f);
    a.currentValue = 0.9f;
    a.pickUpState = BAutomationObject::kPickUpCaught;

    ASSERT_EQ(loadSnapshotFile(*engine, pathOf(file), 0), 0);
    ASSERT_NEAR(volumeAt(0), 0.5f, 1e-4f);
    expectCaughtAtHalf(0);
}

// A multi of an instrument in slot 0 and a bank in slot 1 whose pan
// controller 8 drives: loaded back, the assignment is the bank's, and
// controller 8 moves the bank's pan, not the instrument's slot. It used to
// take slot 0's address, read just before it.
TEST_F(AutomationValuesLoadTest, ABanksOwnAssignmentLoadedWithAMultiDrivesTheBank)
{
    constexpr BParTag kBankPan = 306;
    constexpr int32_t kPanController = 8;
    BProgram& first = makeProgram(0);
    first.name = "Piano";
    ASSERT_EQ(engine->newBank(), 1);
    ASSERT_TRUE(engine->addAutomationToGroups(128, -1, -1, -1, kBankPan, BAutomationObject::kModeMidiController,
                                              kPanController, false));
    const fs::path file = dir / "Two.zqm";
    ASSERT_EQ(save(file, -1), 0);

    engine->rack().resetLocked();
    ASSERT_EQ(LoadPatchFile(*engine, -1, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
    ASSERT_NE(engine->rack().program(0), nullptr);
    BProgramContainer& bank = *engine->rack().slot(1);
    ASSERT_EQ(bank.kind(), BProgramContainer::kBank);
    ASSERT_EQ(bank.automation.elementCount(), 1);
    EXPECT_EQ(bank.automation.element(0)->ownerAddress, 128);
    EXPECT_EQ(bank.automation.element(0)->ownerGroup, -1);

    const float slot0Pan = engine->rack().slot(0)->pan;
    // The controller on the bank's own MIDI channel.
    bank.dispatchController(1, std::max(engine->rack().midiChannel[1] - 1, 0), kPanController, 1.0f);
    EXPECT_NEAR(GetEngineParameter(*engine, 128, kBankPan, BParValueRequest::kNormalised, -1, -1, -1).asFloat(), 1.0f,
                1e-4f);
    EXPECT_EQ(engine->rack().slot(0)->pan, slot0Pan) << "the instrument's slot is left alone";
}

} // namespace
