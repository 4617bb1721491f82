/*
 * Drives the steps that run around the reading and writing of a record by filling racks, programs
 * and groups in memory and calling prepareRead, finishRead, prepareWrite and finishWrite directly,
 * with no stored bytes involved. The version argument tells finishRead which layout the data came
 * from, so one changed number switches a conversion of old data on or off. Fields are often preset
 * to wrong values first, so that a step that does nothing fails the test.
 */
#include "engine/settings/preferences.h"
#include "engine/serialisation/serializable.h"

#include "engine/patchio/tests/patchio_test_support.h"

namespace {

using patchiotest::TreeTest;

class TreeFixupsTest : public TreeTest {
protected:
    // Builds a new read context on every call and destroys the one before it, so a returned
    // reference holds only until the next call. The tests therefore pass it straight into a single
    // call.
    SER::ReadContext& context()
    {
        rc_ = std::make_unique<SER::ReadContext>(engine.get(), BPath(), 0, 0, 0);
        return *rc_;
    }

private:
    std::unique_ptr<SER::ReadContext> rc_;
};

TEST_F(TreeFixupsTest, AReadMultiTakesTheApplicationsTuneAndVolumeAndRepairsItsSlotOrder)
{
    // gPreferences is global and outlives the test, so its values are kept here and put back at
    // the end. The checks in between are EXPECT, not ASSERT, so a failed one still reaches the
    // restore.
    const float tune = gPreferences.masterTune, volume = gPreferences.masterVolume;
    gPreferences.masterTune = 1.0594631f;
    gPreferences.masterVolume = 0.5f;
    BBank& rack = engine->rack();
    rack.masterTune = 3.0f;
    rack.masterVolume = rack.currentMasterVolume = 2.0f;
    // The second page of 16 has a duplicate 3 and an out-of-range 20. The first use of a valid
    // number keeps its place; the numbers left over, 1 and 2, fill positions 1 and 2 in rising
    // order.
    const int32_t page1[16] = {3, 3, 20, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::copy(std::begin(page1), std::end(page1), rack.reorderIdx + 16);
    rack.finishRead(115, context());
    EXPECT_FLOAT_EQ(rack.masterTune, 1.0594631f);
    EXPECT_FLOAT_EQ(rack.masterVolume, 0.5f);
    EXPECT_FLOAT_EQ(rack.currentMasterVolume, 0.5f);
    const int32_t want[16] = {3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rack.reorderIdx[16 + i], want[i]) << i;
        // reorderPos must be the inverse of the repaired order: slot 3 stands at position 0, so
        // reorderPos[16 + 3] is 0.
        EXPECT_EQ(rack.reorderPos[16 + want[i]], i) << i;
        EXPECT_EQ(rack.reorderIdx[i], i) << i; // an all-zero page becomes 0..15
    }
    gPreferences.masterTune = tune;
    gPreferences.masterVolume = volume;
}

TEST_F(TreeFixupsTest, AnInstrumentLosesItsSampleLessZonesAndKeepsACurrentGroup)
{
    BProgram& p = makeProgram(0, 3);
    for (int32_t g = 0; g < 3; ++g)
        p.group(g)->selectedForEdit = false;
    // No group is selected and the active index points at group 2, so the read has to fall back to
    // group 0 and select it.
    p.editor.activeGroupIdx = 2;
    p.addZone(1, nullptr);
    p.addZone(2, nullptr);
    ASSERT_EQ(p.zoneCount(), 2);
    p.zone(0)->editorState.selected = true;
    p.finishRead(171, context());
    EXPECT_EQ(p.zoneCount(), 0);
    EXPECT_EQ(p.group(1)->zoneCount, 0);
    EXPECT_EQ(p.editor.masterZoneIdx, -1);
    EXPECT_TRUE(p.group(0)->selectedForEdit);
    EXPECT_EQ(p.editor.activeGroupIdx, 0);
    EXPECT_EQ(p.editor.activeGroupAux, 0);
    for (int32_t g = 0; g < 3; ++g)
        EXPECT_FALSE(p.group(g)->holdOutputRouting);
}

TEST_F(TreeFixupsTest, ZonesWithSamplesStayAndTheFirstSelectedGroupBecomesCurrent)
{
    BProgram& p = makeProgram(0, 3);
    p.group(0)->selectedForEdit = false;
    p.group(1)->selectedForEdit = true;
    p.group(2)->selectedForEdit = true;
    p.group(1)->groupPurged = true;
    p.editor.activeGroupIdx = 0;
    addZoneWithSample(p, "/s/a.wav", 1);
    // This zone sits between two with samples, so its removal moves b.wav from index 2 to 1 and
    // takes group 1 from two zones to one.
    p.addZone(1, nullptr);
    addZoneWithSample(p, "/s/b.wav", 2);
    p.finishRead(171, context());
    ASSERT_EQ(p.zoneCount(), 2);
    EXPECT_EQ(p.zone(1)->sample->path.toText(false, BPath::kNativeStyle), "/s/b.wav");
    EXPECT_EQ(p.group(1)->zoneCount, 1);
    EXPECT_FALSE(p.group(1)->groupPurged); // a loaded zone un-purges its group
    EXPECT_EQ(p.editor.activeGroupIdx, 1);
    EXPECT_FALSE(p.zone(0)->editorState.selected); // a zone was removed: all deselected
}

TEST_F(TreeFixupsTest, AReadInstrumentsNameBecomesItsFileNameAndAnEmptyLibraryName)
{
    struct Case {
        bool libraryFlag;
        const char* libraryName; // null: none
        const char* wantLibraryName;
    };
    // With the flag set, a null or empty library name is filled from the program's name, while
    // "Pianos" stays. Without the flag a null name stays null.
    const Case cases[] = {
        {true, nullptr, "Grand"}, {true, "", "Grand"}, {true, "Pianos", "Pianos"}, {false, nullptr, nullptr}};
    for (const Case& c : cases) {
        BProgram& p = makeProgram(0);
        p.name = "Grand";
        p.fileName = "old file";
        p.libraryFlag = c.libraryFlag;
        p.libraryName = c.libraryName;
        p.finishRead(171, context());
        EXPECT_EQ(p.fileName, BString("Grand"));
        EXPECT_EQ(p.libraryName, BString(c.wantLibraryName)) << c.libraryFlag << " " << (c.libraryName ? c.libraryName : "-");
        p.reset();
        EXPECT_TRUE(p.fileName.isNull());
        EXPECT_FALSE(p.libraryFlag);
    }
}

TEST_F(TreeFixupsTest, OldSendLevelsTakeTheInstrumentsFactor)
{
    struct Case {
        uint16_t version;
        int32_t output;
        float want;
    };
    // Below version 160 a slot with output -1 has its level multiplied by the factor: 0.5 * 0.5 =
    // 0.25. A slot with an output of its own, or a record from 160 on, keeps 0.5.
    const Case cases[] = {{159, -1, 0.25f}, {159, 2, 0.5f}, {160, -1, 0.5f}, {171, -1, 0.5f}};
    for (const Case& c : cases) {
        BProgram& p = makeProgram(0);
        p.sendLevelFactor = 0.5f;
        BParFX* fx = p.sendBlocks.resetSlot(1);
        ASSERT_NE(fx, nullptr);
        fx->type = BParFX::kReverb;
        fx->outLevel = 0.5f;
        fx->outPartition = c.output;
        p.finishRead(c.version, context());
        EXPECT_FLOAT_EQ(p.sendBlocks.slot(1)->outLevel, c.want) << c.version << " " << c.output;
    }
}

TEST_F(TreeFixupsTest, HeldBackAutomationIsNotWritten)
{
    BProgram& p = makeProgram(0);
    ASSERT_EQ(p.automation.setCount(3), kHeapOk);
    for (int32_t i = 0; i < 3; ++i)
        p.automation.at(i)->parTag = 10 + i;
    p.automation.at(1)->runtimeFlags[0] = 1;
    SER::WriteContext wc(engine.get(), BPath(), 0, 0, 0);
    p.prepareWrite(wc);
    ASSERT_EQ(p.automationCopies.size(), 2u);
    EXPECT_EQ(p.automationCopies[0].parTag, 10);
    EXPECT_EQ(p.automationCopies[1].parTag, 12);
    p.finishWrite();
    EXPECT_TRUE(p.automationCopies.empty());

    // A read of a version that stores the vector moves it into the array.
    p.automationCopies.resize(1);
    p.automationCopies[0].parTag = 303;
    // The array still holds the three entries from above, so a count of 1 shows that the move
    // replaces them and does not append.
    p.finishRead(169, context());
    ASSERT_EQ(p.automation.elementCount(), 1);
    EXPECT_EQ(p.automation.at(0)->parTag, 303);
    EXPECT_TRUE(p.automationCopies.empty());
}

TEST_F(TreeFixupsTest, AMultiWriteNormalisesItsSlotOrder)
{
    BBank& rack = engine->rack();
    // Here 1 and 2 occur later in the row, so the gaps at positions 1 and 2 can be filled only
    // once the whole page is known. The numbers used nowhere are 14 and 15.
    const int32_t page[16] = {3, 3, 20, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::copy(std::begin(page), std::end(page), rack.reorderIdx + 48);
    SER::WriteContext wc(engine.get(), BPath(), 0, 0, 0);
    rack.prepareWrite(wc);
    const int32_t want[16] = {3, 14, 15, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(rack.reorderIdx[48 + i], want[i]) << i;
}

TEST_F(TreeFixupsTest, AReadGroupHoldsItsRoutingUntilTheInstrumentIsDone)
{
    BProgram& p = makeProgram(0);
    BGroup& g = *p.group(0);
    // The hold is set by this call, outlasts the group's own finishRead and ends with the
    // program's finishRead, so the calls must run in this order.
    g.prepareRead(context());
    EXPECT_TRUE(g.holdOutputRouting);
    g.name = "Strings";
    g.finishRead(149, context());
    EXPECT_STREQ(g.text.text(), "Strings");
    EXPECT_TRUE(g.holdOutputRouting);
    p.finishRead(171, context());
    EXPECT_FALSE(g.holdOutputRouting);
}

} // namespace
