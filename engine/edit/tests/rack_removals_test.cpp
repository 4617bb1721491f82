// Removing instruments, banks, groups, zones and automation assignments.

#include "engine/patchio/tests/patchio_test_support.h"

#include <vector>

namespace {

using patchiotest::TreeTest;

// Runs removals on the engine and programs of the shared fixture and compares what is left with
// what was put in. Assignments sit in three kinds of list, an instrument's, a group's and a rack
// slot's. fill() writes such a list directly, without the engine's add call, and tags() reads the
// ids back in list order, so both a wrong removal and a changed order show up.
class RackRemovalsTest : public TreeTest {
protected:
    struct Assignment {
        int32_t mode;
        uint16_t source;
        int32_t tag;
        // The -1 defaults let tests that do not look at module or sub-index leave them out.
        int32_t objIdx = -1;
        int32_t chain = -1;
    };

    static void fill(BHeapArray<BAutomationObject>& list, const std::vector<Assignment>& assignments)
    {
        // A failed assertion here leaves fill() but not the calling test, which would go on with
        // the list as it is.
        ASSERT_EQ(list.setCount(int32_t(assignments.size())), kHeapOk);
        for (size_t i = 0; i < assignments.size(); ++i) {
            BAutomationObject& a = *list.element(int32_t(i));
            a.adressMode = assignments[i].mode;
            a.adress = assignments[i].source;
            a.parTag = assignments[i].tag;
            a.objIdx = assignments[i].objIdx;
            a.chain = assignments[i].chain;
            a.rangeTo = 0.25f + float(i); // tells the copies apart
        }
    }
    static std::vector<int32_t> tags(const BHeapArray<BAutomationObject>& list)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.elementCount(); ++i)
            out.push_back(list.element(i)->parTag);
        return out;
    }
};

TEST_F(RackRemovalsTest, RemovingTheOnlyInstrumentEmptiesTheSlotAndABankKeepsItsOthers)
{
    makeProgram(3 * 128);
    BProgramContainer& single = *engine->rack().slot(3);
    ASSERT_EQ(single.kind(), BProgramContainer::kSingle);
    // Taking the last program of a single slot also resets the slot's kind; the bank below keeps
    // its kind as long as programs remain.
    engine->rack().removeInstrument(3 * 128);
    EXPECT_EQ(single.kind(), BProgramContainer::kEmpty);
    EXPECT_EQ(single.programCount(), 0);
    EXPECT_EQ(engine->rack().program(3 * 128), nullptr);
    // The removal has to give back each engine lock it took.
    EXPECT_EQ(engine->lockCount(), 0);

    for (int32_t number : {0, 5, 9})
        makeProgram(4 * 128 + number);
    BProgramContainer& bank = *engine->rack().slot(4);
    bank.setKind(BProgramContainer::kBank);
    engine->rack().removeInstrument(4 * 128 + 5);
    EXPECT_EQ(bank.kind(), BProgramContainer::kBank);
    // The list names the occupied places, so 5 must leave it together with the program.
    EXPECT_EQ(bank.programList, (std::vector<int16_t>{0, 9}));
    EXPECT_EQ(bank.program(5), nullptr);
    EXPECT_NE(bank.program(9), nullptr);

    // An address without an instrument changes nothing.
    engine->rack().removeInstrument(4 * 128 + 5);
    EXPECT_EQ(bank.programList, (std::vector<int16_t>{0, 9}));
}

TEST_F(RackRemovalsTest, RemovingABankEmptiesTheSlotAndDestroysEveryProgram)
{
    // Created out of order, with a gap between 2 and 7, so the removal cannot rely on consecutive
    // numbers.
    for (int32_t number : {2, 0, 7})
        makeProgram(10 * 128 + number);
    BProgramContainer& bank = *engine->rack().slot(10);
    bank.setKind(BProgramContainer::kBank);
    engine->rack().removeBank(10);
    EXPECT_EQ(bank.kind(), BProgramContainer::kEmpty);
    EXPECT_TRUE(bank.programList.empty());
    for (int32_t number : {0, 2, 7})
        EXPECT_EQ(bank.program(number), nullptr);
    // Empty slots and indices outside the rack are left alone.
    engine->rack().removeBank(10);
    // 64 is one past the last slot, 63.
    engine->rack().removeBank(64);
    engine->rack().removeBank(-1);
    EXPECT_EQ(engine->rack().slot(11)->kind(), BProgramContainer::kEmpty);
}

TEST_F(RackRemovalsTest, RemovingAGroupTakesItsZonesAndRenumbersTheLaterOnes)
{
    BProgram& p = makeProgram(0, 3);
    addZoneWithSample(p, "/s/a.wav", 0);
    addZoneWithSample(p, "/s/b.wav", 1);
    addZoneWithSample(p, "/s/c.wav", 2);
    addZoneWithSample(p, "/s/d.wav", 1);
    // The pointers show that the later groups themselves move down, not copies of them.
    BGroup* second = p.group(1);
    BGroup* third = p.group(2);

    // Zone a goes with group 0. Zones b, c and d held groups 1, 2 and 1 and now hold 0, 1 and 0;
    // without the renumbering they would play in the wrong group or name one that is gone.
    ASSERT_TRUE(p.removeGroup(0));
    ASSERT_EQ(p.groupCount(), 2);
    EXPECT_EQ(p.group(0), second);
    EXPECT_EQ(p.group(1), third);
    ASSERT_EQ(p.zoneCount(), 3);
    std::vector<int32_t> groupsOfZones;
    for (int32_t z = 0; z < p.zoneCount(); ++z)
        groupsOfZones.push_back(p.zone(z)->groupIndex);
    EXPECT_EQ(groupsOfZones, (std::vector<int32_t>{0, 1, 0}));
    // Two groups are left, so index 2 is past the end and the call reports false.
    EXPECT_FALSE(p.removeGroup(2));

    // Takes zones b and d, both in group 0. Zone c keeps index 1: emptying a group renumbers
    // nothing.
    engine->removeGroupZones(0, 0);
    ASSERT_EQ(p.zoneCount(), 1);
    EXPECT_EQ(p.zone(0)->groupIndex, 1);
}

TEST_F(RackRemovalsTest, RemovingAGroupRenumbersTheAssignmentsOfTheLaterGroups)
{
    constexpr int32_t kGroupVolumeTag = 294;
    constexpr int32_t kController = BAutomationObject::kModeMidiController;
    BProgram& p = makeProgram(0, 4);
    // One equal assignment per group, so afterwards they differ just by the list they are in and
    // the owner group they name.
    for (int32_t g = 0; g < 4; ++g)
        ASSERT_TRUE(engine->addAutomationAssignment(0, g, -1, -1, kGroupVolumeTag, kController, 7));
    BGroup* third = p.group(2);
    BGroup* fourth = p.group(3);

    // The editor's removal of one group, then of a group before it.
    engine->removeGroups(0, true, 1);
    // The first removal turned groups 0, 2, 3 into 0, 1, 2; this one leaves the old 2 and 3 as 0
    // and 1. Their assignments' owner group has to come down twice, from 2 to 0 and from 3 to 1.
    engine->removeGroups(0, true, 0);
    ASSERT_EQ(p.groupCount(), 2);
    ASSERT_EQ(p.group(0), third);
    ASSERT_EQ(p.group(1), fourth);
    for (int32_t g = 0; g < 2; ++g) {
        ASSERT_EQ(p.group(g)->automation.elementCount(), 1) << g;
        EXPECT_EQ(p.group(g)->automation.element(0)->ownerGroup, g) << "the assignment follows its group";
    }

    // The automation tab removes an assignment by the fields of its copy:
    // the one of the group now first goes, the other stays.
    const BAutomationObject copy = *p.group(0)->automation.element(0);
    // The owner group stored in the copy picks the list to search. Had it kept its old number 2,
    // the call would look for a group that no longer exists.
    engine->removeAutomation(copy.ownerAddress, copy.ownerGroup, copy.adress, copy.adressMode, copy.parTag,
                             copy.objIdx, copy.chain);
    EXPECT_EQ(p.group(0)->automation.elementCount(), 0);
    EXPECT_EQ(p.group(1)->automation.elementCount(), 1);
}

TEST_F(RackRemovalsTest, RemoveAutomationTakesTheFirstMatchFromTheRightList)
{
    BProgram& p = makeProgram(2 * 128 + 0, 2);
    // The fields are mode, source, tag, module and sub-index. Entries 0 and 3 agree in all five
    // and differ in rangeTo alone, 0.25 against 3.25. 0xFFFF is -1 when read as a signed 16-bit
    // number.
    fill(p.automation, {{1, 7, 20, 3, 1}, {1, 0xFFFF, 21, 3, 1}, {0, 7, 22, 3, 1}, {1, 7, 20, 3, 1}});
    fill(p.group(1)->automation, {{1, 7, 20, 3, 1}});
    fill(engine->rack().slot(2)->automation, {{2, 4, 306, -1, -1}});
    // Removing an entry rebuilds the list, so an unchanged block address shows that a failed
    // search touched nothing.
    const void* block = p.automation.data();

    // No match: a wrong kind, module or sub-index. Nothing is rebuilt.
    engine->removeAutomation(256, -1, 7, 2, 20, 3, 1);
    engine->removeAutomation(256, -1, 7, 1, 20, 4, 1);
    engine->removeAutomation(256, -1, 7, 1, 20, 3, 2);
    EXPECT_EQ(p.automation.data(), block);
    EXPECT_EQ(tags(p.automation), (std::vector<int32_t>{20, 21, 22, 20}));
    // A search without a match must not mark the instrument as changed either.
    EXPECT_FALSE(p.unsavedChanges);

    // The first of two equal ones goes; the copies keep their other fields.
    // The instrument now differs from its file, as after an assignment.
    engine->removeAutomation(256, -1, 7, 1, 20, 3, 1);
    EXPECT_EQ(tags(p.automation), (std::vector<int32_t>{21, 22, 20}));
    EXPECT_TRUE(p.unsavedChanges);
    // This was entry 3, so 0.25 + 3. Finding it here proves that the first of the two equal
    // entries went.
    EXPECT_FLOAT_EQ(p.automation.element(2)->rangeTo, 3.25f);
    // A stored negative source matches any source given; a kind marked
    // irrelevant (0) matches any kind.
    engine->removeAutomation(256, -1, 99, 1, 21, 3, 1);
    engine->removeAutomation(256, -1, 7, 2, 22, 3, 1);
    EXPECT_EQ(tags(p.automation), (std::vector<int32_t>{20}));

    // The group number selects the list: the equal assignment in the instrument's own list stays,
    // as the last check on the tags shows.
    engine->removeAutomation(256, 1, 7, 1, 20, 3, 1);
    EXPECT_EQ(p.group(1)->automation.elementCount(), 0);
    // No group is named and the instrument's list has no such entry; the assignment is found in
    // the slot's list.
    engine->removeAutomation(256, -1, 4, 2, 306, -1, -1);
    EXPECT_EQ(engine->rack().slot(2)->automation.elementCount(), 0);
    EXPECT_EQ(tags(p.automation), (std::vector<int32_t>{20}));

    // An empty slot: nothing happens.
    engine->removeAutomation(5 * 128, -1, 7, 1, 20, 3, 1);
}

TEST_F(RackRemovalsTest, RemoveSourceAutomationKeepsAssignmentsWithoutAMode)
{
    BProgram& p = makeProgram(0);
    // Source 7 appears three times. Tags 30 and 33 have a mode and go, 31 has mode 0 and stays,
    // and 32 belongs to source 8.
    fill(p.automation, {{1, 7, 30}, {0, 7, 31}, {2, 8, 32}, {2, 7, 33}});
    engine->removeSourceAutomation(0, 7);
    EXPECT_EQ(tags(p.automation), (std::vector<int32_t>{31, 32}));
    const void* block = p.automation.data();
    engine->removeSourceAutomation(0, 9);
    // Nothing matched source 9, so the list was not rebuilt.
    EXPECT_EQ(p.automation.data(), block);
}

TEST_F(RackRemovalsTest, ScriptAutomationRangesOfOneScriptSlot)
{
    BProgram& p = makeProgram(0);
    // Slot 1 owns 807 .. 1062, 2089 .. 2344 and 3371 .. 3626; the ids just
    // outside stay, as do XY pads (4397 + 256).
    const std::vector<int32_t> stay = {806, 1063, 2088, 2345, 3370, 3627, 4653, 0};
    // Both ends of each range and one id inside the first. A range covers 256 ids: 1062 - 807 + 1.
    const std::vector<int32_t> go = {807, 900, 1062, 2089, 2344, 3371, 3626};
    // The ids that stay come first, so the expected result is that list unchanged and in order.
    std::vector<Assignment> all;
    for (int32_t tag : stay)
        all.push_back({1, 1, tag});
    for (int32_t tag : go)
        all.push_back({1, 1, tag});
    fill(p.automation, all);
    // The instrument has no script: keepValid keeps none of its controls.
    engine->removeScriptAutomation(0, 1, true);
    // With a valid script slot the id 0 is kept.
    EXPECT_EQ(tags(p.automation), stay);

    // A slot outside 0 .. 4 only drops the id 0.
    engine->removeScriptAutomation(0, 7, false);
    EXPECT_EQ(tags(p.automation), (std::vector<int32_t>{806, 1063, 2088, 2345, 3370, 3627, 4653}));
}

} // namespace
