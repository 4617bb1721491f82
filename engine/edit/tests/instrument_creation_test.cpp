// New instruments and banks in the rack: the slot search from the current
// page, the default instrument file the user saved, and the new bank's
// settings.
#include "engine/paths/program_folders.h"
#include "engine/patchio/tests/save_load_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Creates instruments and banks in a rack filled to order and checks the slot they land in, the
// page shown afterwards and the settings they start with. The default instrument is a real file,
// written by the one test that needs it. TearDown deletes it, because any later new instrument
// would otherwise load it instead of starting empty.
class InstrumentCreationTest : public containertest::SaveLoadTreeTest {
protected:
    void TearDown() override
    {
        fs::remove(defaultInstrumentFile());
        SaveLoadTreeTest::TearDown();
    }
    // Fills the slots from "from" up to but not including "to".
    void occupy(int32_t from, int32_t to)
    {
        for (int32_t slot = from; slot < to; ++slot)
            ASSERT_NE(engine->rack().createInstrument(slot * 128), nullptr) << slot;
    }
    static fs::path defaultInstrumentFile()
    {
        return fs::path(defaultDataFolder().toText(false, BPath::kPosix)) / "zantrel_def.zqi";
    }
};

TEST_F(InstrumentCreationTest, ANewInstrumentTakesTheFirstFreeSlotFromTheCurrentPage)
{
    // A page spans 16 slots, so page 2 begins at slot 32. With 32 to 63 taken, the search wraps
    // round to slot 0.
    occupy(32, 64);
    engine->guiState.currentPage = 2;
    // A mute left on the slot must not silence the new instrument, whereas a solo elsewhere still
    // does.
    engine->rack().mute[0] = true;
    engine->rack().solo[40] = true;
    EXPECT_EQ(engine->newInstrument(), 0) << "from page 2 to the end, then from slot 0";
    EXPECT_EQ(engine->guiState.currentPage, 0);
    BProgram* program = engine->rack().program(0);
    ASSERT_NE(program, nullptr);
    EXPECT_STREQ(program->name.text(), "New (default)");
    EXPECT_STREQ(program->fileName.text(), "New (default)");
    EXPECT_EQ(program->groupCount(), 0) << "no default file: an empty instrument";
    EXPECT_GT(program->channelCount, 0) << "it plays into the channels of the slot's output";
    EXPECT_FALSE(engine->rack().mute[0]);
    EXPECT_TRUE(engine->rack().effectiveMute[0]) << "slot 40 is soloed";

    engine->guiState.currentPage = 1;
    EXPECT_EQ(engine->newInstrument(), 16 * 128);
    EXPECT_EQ(engine->guiState.currentPage, 1);

    // Slots 0 and 16 hold the two new instruments, so these ranges fill the remaining gaps.
    occupy(1, 16);
    occupy(17, 32);
    EXPECT_EQ(engine->newInstrument(), -1);
    EXPECT_EQ(engine->newBank(), -1);
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(InstrumentCreationTest, TheUsersDefaultInstrumentIsTheNewOne)
{
    BProgram& saved = makeProgram(7 * 128, 2);
    saved.group(0)->name = "Keys";
    saved.group(1)->name = "Pads";
    fs::create_directories(defaultInstrumentFile().parent_path());
    ASSERT_EQ(save(defaultInstrumentFile(), 7), 0);
    // With the saved instrument gone from the rack, the two groups can only come from the file.
    engine->rack().removeInstrument(7 * 128);

    ASSERT_EQ(engine->newInstrument(), 0);
    BProgram* program = engine->rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->groupCount(), 2);
    EXPECT_EQ(program->group(1)->name, "Pads");
    EXPECT_STREQ(program->name.text(), "New (default)");
}

TEST_F(InstrumentCreationTest, ANewBankIsAnEmptyBankAtTheDefaultVolume)
{
    occupy(0, 3);
    gPreferences.defaultVolume = 1200; // 12 dB down
    engine->setStatusMessage("loading");
    // Looked at from page 2, the bank lands on page 0, which the rack then
    // shows: the user sees the bank the menu made.
    engine->guiState.currentPage = 2;
    // newBank returns the plain slot, unlike newInstrument, which returns the slot times 128.
    EXPECT_EQ(engine->newBank(), 3);
    EXPECT_EQ(engine->guiState.currentPage, 0);
    const BProgramContainer& slot = *engine->rack().slot(3);
    EXPECT_EQ(slot.kind(), BProgramContainer::kBank);
    EXPECT_EQ(slot.programCount(), 0);
    // The volume scale halves at every 600: 1200 gives two halvings, 0.25. The exact decibel
    // formula would give about 0.2512, outside the tolerance.
    EXPECT_NEAR(slot.volume, 0.25f, 1e-6f);
    // The preset text proves that an empty message was really written, in place of "loading".
    char status[256] = "unread";
    EXPECT_TRUE(engine->takeStatusMessage(status, sizeof status));
    EXPECT_STREQ(status, "");
    EXPECT_EQ(engine->newBank(), 4);
}

} // namespace
