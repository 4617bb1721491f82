// Effect moves inside one chain with the automation and modulation that
// follow them, a group's channel count, response curves copied to linked
// groups, the slot-order pages, the active group and the beat-machine grid.

#include "engine/edit/effect_chain.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

namespace {

using patchiotest::TreeTest;

// Moves effects within a chain and checks that slot contents, order table, automation entries and
// modulation targets still agree afterwards. The fixture sets up a two-group program at this
// address; a test fills a chain, makes a move and reads the chain back through helpers that turn
// it into plain lists. Further tests cover rules next to this: channel counts, curves shared
// between groups, slot order, the active group and slice grids. Moves build on each other within a
// test, so later expectations include the effect of earlier calls.
constexpr int32_t kMoveAddress = 0;
// An effect parameter tag the automation of each slot's effect uses.
constexpr int32_t kEffectTag = 30;

class EffectChainMovesTest : public TreeTest {
protected:
    // The base class goes first, because makeProgram and the engine come from it.
    void SetUp() override
    {
        TreeTest::SetUp();
        program = &makeProgram(kMoveAddress, 2);
    }
    // There is no null check, so g must name an existing group, 0 or 1 in the program made above.
    BGroup& group(int32_t g) { return *program->group(g); }
    // Slots 0 .. 7 hold types 2, 3, 4, 7, 9, 10, 11, 13; the group's
    // automation entry k and LFO target k address slot k.
    void fillGroupChain(int32_t g)
    {
        // The eight types all differ, so the type found in a slot tells which effect moved there.
        const int32_t fill[8] = {2, 3, 4, 7, 9, 10, 11, 13};
        for (int32_t s = 0; s < 8; ++s)
            group(g).insertEffects.resetSlot(s)->type = fill[s];
        BParInternalMod* lfo = group(g).internalModulators.resetSlot(0);
        lfo->type = BParInternalMod::kLFO;
        lfo->targetCount = 8;
        // A failed ASSERT leaves only this helper, not the test that called it. The count has to
        // be set before the entries are written below.
        ASSERT_EQ(group(g).automation.setCount(8), kHeapOk);
        for (int32_t t = 0; t < 8; ++t) {
            lfo->targets[t].destination = 23 + t;
            lfo->targets[t].objectIndex = uint8_t(t);
            group(g).automation.element(t)->parTag = kEffectTag;
            group(g).automation.element(t)->objIdx = t;
        }
    }
    // An empty slot is listed as 0, so the list has eight places whatever the chain holds.
    std::vector<int32_t> types(const BEffectSlotArray& chain)
    {
        std::vector<int32_t> out;
        for (int32_t s = 0; s < 8; ++s)
            out.push_back(chain.slot(s) ? chain.slot(s)->type : 0);
        return out;
    }
    // The order is that of the entries, not of the slots: place k tells where entry k now points.
    std::vector<int32_t> automationSlots(const BHeapArray<BAutomationObject>& list)
    {
        std::vector<int32_t> out;
        for (int32_t a = 0; a < list.elementCount(); ++a)
            out.push_back(list.element(a)->objIdx);
        return out;
    }
    // Reads modulator slot 0 without a check, so fillGroupChain must have run for this group.
    std::vector<int32_t> targetSlots(int32_t g)
    {
        std::vector<int32_t> out;
        const BParInternalMod& lfo = *group(g).internalModulators.slot(0);
        for (int32_t t = 0; t < lfo.targetCount; ++t)
            out.push_back(lfo.targets[t].objectIndex);
        return out;
    }

    BProgram* program = nullptr;
};

TEST_F(EffectChainMovesTest, AMovedEffectTakesItsAutomationAndTargetsAlongOnce)
{
    fillGroupChain(0);
    BEffectChain chain = BEffectChain::ofGroup(*program, 0);
    // The second number is a gap between slots, not a slot. Moving slot 2 to the gap before slot 5
    // takes it out first, so it ends in slot 4 while 3 and 4 each move down by one.
    ASSERT_EQ(chain.moveEffect(*engine, kMoveAddress, 2, 5), 0);
    // Slots 2 .. 4 hold what was in 3, 4, 2; the order table says so too.
    EXPECT_EQ(types(group(0).insertEffects), (std::vector<int32_t>{2, 3, 7, 9, 4, 10, 11, 13}));
    // The table is read as new slot to old slot: slot 2 now holds what was in 3, and slot 4 what
    // was in 2.
    EXPECT_EQ(std::vector<int16_t>(group(0).effectReorder + 2, group(0).effectReorder + 5),
              (std::vector<int16_t>{3, 4, 2}));
    // Entry and target k addressed old slot k: each names where that effect
    // went, moved once (no target shifts twice through the cascade).
    const std::vector<int32_t> afterFirst{0, 1, 4, 2, 3, 5, 6, 7};
    EXPECT_EQ(automationSlots(group(0).automation), afterFirst);
    EXPECT_EQ(targetSlots(0), afterFirst);

    // The same effect (now in 4) to the front: 4, 0, 1, 2, 3 shift.
    ASSERT_EQ(chain.moveEffect(*engine, kMoveAddress, 4, 0), 0);
    EXPECT_EQ(types(group(0).insertEffects), (std::vector<int32_t>{4, 2, 3, 7, 9, 10, 11, 13}));
    // The table describes this move alone, counted from the slots as they were just before it.
    // Added up over both moves it would read 2, 0, 1, 3, 4.
    EXPECT_EQ(std::vector<int16_t>(group(0).effectReorder, group(0).effectReorder + 5),
              (std::vector<int16_t>{4, 0, 1, 2, 3}));
    // Entries 3 and 4 are back at their own numbers: the first move took them down by one and this
    // one brings them up again.
    const std::vector<int32_t> afterSecond{1, 2, 0, 3, 4, 5, 6, 7};
    EXPECT_EQ(automationSlots(group(0).automation), afterSecond);
    EXPECT_EQ(targetSlots(0), afterSecond);
}

TEST_F(EffectChainMovesTest, MovingToTheFrontShiftsTheSlotsBefore)
{
    fillGroupChain(0);
    // Going straight from 2 to the front ends in the same chain as the two moves of the test
    // before.
    ASSERT_EQ(BEffectChain::ofGroup(*program, 0).moveEffect(*engine, kMoveAddress, 2, 0), 0);
    EXPECT_EQ(std::vector<int16_t>(group(0).effectReorder, group(0).effectReorder + 3),
              (std::vector<int16_t>{2, 0, 1}));
    EXPECT_EQ(types(group(0).insertEffects), (std::vector<int32_t>{4, 2, 3, 7, 9, 10, 11, 13}));
    EXPECT_EQ(targetSlots(0), (std::vector<int32_t>{1, 2, 0, 3, 4, 5, 6, 7}));
}

TEST_F(EffectChainMovesTest, SlotsAndPointsOutsideTheChainOrAnEmptySlotMoveNothing)
{
    fillGroupChain(0);
    // Makes slot 6 empty, so that the last pair below tries to move an effect that is not there.
    group(0).insertEffects.releaseSlot(6);
    BEffectChain chain = BEffectChain::ofGroup(*program, 0);
    const std::vector<int32_t> before = types(group(0).insertEffects);
    // Slots 8 and -1 are outside the chain, and so are the gaps 9 and -1.
    for (auto [from, to] : {std::pair{8, 0}, std::pair{-1, 3}, std::pair{2, 9}, std::pair{2, -1}, std::pair{6, 0}})
        EXPECT_EQ(chain.moveEffect(*engine, kMoveAddress, from, to), -1) << from << " -> " << to;
    // Gap 4 lies right behind slot 3, so the effect would land where it is. That counts as a
    // success, unlike the refusals above.
    EXPECT_EQ(chain.moveEffect(*engine, kMoveAddress, 3, 4), 0) << "a point next to the slot moves nothing";
    EXPECT_EQ(types(group(0).insertEffects), before);
    EXPECT_EQ(automationSlots(group(0).automation), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(BEffectChain::ofGroup(*program, 5).valid());
    EXPECT_FALSE(BEffectChain::ofBus(*program, 16).valid());
    // An invalid chain may still be asked to move; it refuses with -1.
    EXPECT_EQ(BEffectChain::ofBus(*program, 16).moveEffect(*engine, kMoveAddress, 0, 2), -1);
}

TEST_F(EffectChainMovesTest, BusAutomationFollowsOnlyItsOwnChainAtInstrumentLevel)
{
    // Both chains get the same types in the same slots, so the automation can be told apart only
    // by its chain number.
    for (int32_t s = 0; s < 3; ++s) {
        program->buses[4].effectBlocks.resetSlot(s)->type = BParFX::kCompressor + s;
        program->insertBus.effectBlocks.resetSlot(s)->type = BParFX::kCompressor + s;
    }
    struct Entry {
        int32_t chain, slot, group, tag;
    };
    // The first two entries belong to the moved chain at instrument level. Each of the others
    // differs from the first in one field, so each tests one condition on its own.
    const std::vector<Entry> entries{
        {7, 0, -1, kEffectTag},  // bus 4's moved effect
        {7, 2, -1, kEffectTag},  // bus 4, shifts down
        {1, 0, -1, kEffectTag},  // the insert chain: another chain
        {7, 0, 0, kEffectTag},   // group level: not an instrument entry
        {7, 0, -1, 300},         // no effect tag
    };
    ASSERT_EQ(program->automation.setCount(int32_t(entries.size())), kHeapOk);
    for (size_t i = 0; i < entries.size(); ++i) {
        BAutomationObject& a = *program->automation.element(int32_t(i));
        a.chain = entries[i].chain;
        a.objIdx = entries[i].slot;
        a.ownerGroup = entries[i].group;
        a.parTag = entries[i].tag;
    }
    BEffectChain bus = BEffectChain::ofBus(*program, 4);
    // The number must match the 7 in the entries above, or none of them would follow the move.
    EXPECT_EQ(bus.chainId(), 7);
    ASSERT_EQ(bus.moveEffect(*engine, kMoveAddress, 0, 3), 0);
    EXPECT_EQ(types(program->buses[4].effectBlocks), (std::vector<int32_t>{3, 4, 2, 0, 0, 0, 0, 0}));
    // Slot 0 moved to the gap before 3 lands in 2, and slot 2 goes down to 1. The last three
    // entries keep their 0.
    EXPECT_EQ(automationSlots(program->automation), (std::vector<int32_t>{2, 1, 0, 0, 0}));
}

TEST_F(EffectChainMovesTest, GroupAutomationIsRenumberedWhateverItsChain)
{
    ASSERT_EQ(group(1).automation.setCount(2), kHeapOk);
    group(1).automation.element(0)->parTag = kEffectTag;
    group(1).automation.element(0)->objIdx = 3;
    group(1).automation.element(0)->chain = 12;
    // Tag 430 is renumbered like an effect parameter, whereas tag 300 in the test before was left
    // alone. This entry is given no chain, yet it has to follow as well.
    group(1).automation.element(1)->parTag = 430; // a raw effect field tag
    group(1).automation.element(1)->objIdx = 3;
    ASSERT_EQ(program->automation.setCount(1), kHeapOk);
    // Same tag, slot and chain as the group's first entry; only the list it is in and the owner
    // group -1 set it apart.
    program->automation.element(0)->parTag = kEffectTag;
    program->automation.element(0)->objIdx = 3;
    program->automation.element(0)->chain = 12;
    program->automation.element(0)->ownerGroup = -1;
    // The new slot, 6, comes before the old one, 3, in the arguments.
    engine->renumberEffectAutomation(kMoveAddress, 1, 12, 6, 3);
    EXPECT_EQ(automationSlots(group(1).automation), (std::vector<int32_t>{6, 6}));
    EXPECT_EQ(program->automation.element(0)->objIdx, 3) << "an instrument-level entry is not the group's";
}

TEST_F(EffectChainMovesTest, AGroupWithZonesKeepsItsChannelCount)
{
    addZoneWithSample(*program, "/s/stereo.wav", 0);
    // With the last argument true the count changes even though the group has a zone. The calls
    // below pass false, and there such a change is refused.
    ASSERT_EQ(engine->setGroupChannelCount(kMoveAddress, 0, 2, true), 0);
    struct Case {
        int32_t group, channels, result, after;
    };
    // The cases run in order and build on each other. Group 1 has no zones and goes to 1 and then
    // 6; 17 and -1 are refused and leave the 6. Group 0 may be given the 2 it already has, but not
    // 1.
    for (const Case& c : {Case{0, 1, -1, 2}, Case{0, 2, 0, 2}, Case{1, 1, 0, 1}, Case{1, 6, 0, 6}, Case{1, 17, -1, 6},
                          Case{1, -1, -1, 6}}) {
        EXPECT_EQ(engine->setGroupChannelCount(kMoveAddress, c.group, c.channels, false), c.result)
            << c.group << " " << c.channels;
        EXPECT_EQ(group(c.group).channelCount, c.after);
    }
    EXPECT_EQ(engine->setGroupChannelCount(kMoveAddress, 9, 1, false), -1);
    EXPECT_EQ(engine->setGroupChannelCount(5 * 128, 0, 1, false), -1);
}

TEST_F(EffectChainMovesTest, ACurveReachesTheLinkedCopiesInSelectedGroupsWithACurveOfTheirOwn)
{
    BProgram& p = makeProgram(128, 3);
    for (int32_t g = 0; g < 3; ++g) {
        // Group 2 keeps its copy in slot 4 and the others in slot 1, so the copies must be found
        // by the class ID they share and not by position.
        BParInternalMod* lfo = p.group(g)->internalModulators.resetSlot(g == 2 ? 4 : 1);
        lfo->type = BParInternalMod::kLFO;
        lfo->classId = 77;
        lfo->targetCount = 2;
        lfo->targets[1].destination = 1;
        // Gives the target a curve of its own, which the references below rely on.
        lfo->targets[1].useCurve();
    }
    BModCurve& source = *p.group(0)->internalModulators.slot(1)->targets[1].curve;
    source.count = 3;
    source.points[2] = {0.5f, 0.75f, 0.25f};
    p.group(1)->selectedForEdit = false;
    // Remembers the count that useCurve left, since the check needs to show no change and not a
    // certain number.
    const int8_t unselectedCount = p.group(1)->internalModulators.slot(1)->targets[1].curve->count;
    engine->propagateTargetCurve(128, 0, 1, 1);
    // Stays bound to group 2's curve, so the last check of the test reads the same object after
    // the second call.
    const BModCurve& copied = *p.group(2)->internalModulators.slot(4)->targets[1].curve;
    EXPECT_EQ(copied.count, 3);
    EXPECT_FLOAT_EQ(copied.points[2].y, 0.75f);
    EXPECT_EQ(p.group(1)->internalModulators.slot(1)->targets[1].curve->count, unselectedCount)
        << "not selected for editing";

    // A copy in table mode has no curve of its own to take it.
    source.count = 5;
    p.group(2)->internalModulators.slot(4)->targets[1].tableMode = true;
    engine->propagateTargetCurve(128, 0, 1, 1);
    EXPECT_EQ(copied.count, 3);
}

TEST_F(EffectChainMovesTest, ChannelOrderMovesCloseUpTheRowAndNormaliseIt)
{
    BBank& rack = engine->rack();
    std::iota(rack.reorderIdx, rack.reorderIdx + 16, 0);
    // The array is indexed by entry and holds positions. Entry 2 goes to the gap before 6 and gets
    // position 5, because taking it out closes the row; entries 3, 4 and 5 each move down by one.
    rack.moveChannelOrderEntry(0, 2, 6); // position 2 to before 6
    EXPECT_EQ(std::vector<int32_t>(rack.reorderIdx, rack.reorderIdx + 7), (std::vector<int32_t>{0, 1, 5, 2, 3, 4, 6}));
    // Entry 2 goes from 5 to 0, so the entries at positions 0 to 4 move up by one and entry 6
    // stays.
    rack.moveChannelOrderEntry(0, 2, 0);
    EXPECT_EQ(std::vector<int32_t>(rack.reorderIdx, rack.reorderIdx + 7), (std::vector<int32_t>{1, 2, 0, 3, 4, 5, 6}));

    // Its own place (p = c or c + 1) changes nothing but still repairs the
    // row: a doubled position becomes the missing one.
    std::iota(rack.reorderIdx + 16, rack.reorderIdx + 32, 0);
    // Entries 4 and 9 now both claim position 4, and position 9 is missing.
    rack.reorderIdx[16 + 9] = 4;
    for (int32_t p : {4, 5}) {
        rack.moveChannelOrderEntry(1, 4, p);
        std::vector<int32_t> row(rack.reorderIdx + 16, rack.reorderIdx + 32);
        std::vector<int32_t> sorted = row;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int32_t> all(16);
        std::iota(all.begin(), all.end(), 0);
        // A sorted row equal to 0 to 15 means that each position occurs exactly once.
        EXPECT_EQ(sorted, all) << p;
        EXPECT_EQ(row[4], 4);
    }
    // The first has no such row, the second an entry past 15 and the third a gap past 16.
    for (auto [row, entry, position] : {std::tuple{4, 0, 0}, std::tuple{0, 16, 0}, std::tuple{0, 0, 17}})
        rack.moveChannelOrderEntry(row, entry, position);
    // Entry 0 still has the 1 from the second move, so the calls above did not touch it.
    EXPECT_EQ(rack.reorderIdx[0], 1);
}

TEST_F(EffectChainMovesTest, NoGroupSelectedMakesGroupZeroSelectedActiveAndAnchor)
{
    BProgram& p = makeProgram(256, 3);
    for (int32_t g = 0; g < 3; ++g)
        p.group(g)->selectedForEdit = false;
    // Both indices start at 2 to show that both are reset, although group 2 does exist.
    p.editor.activeGroupIdx = 2;
    p.editor.activeGroupAux = 2;
    p.ensureActiveGroupSelected();
    EXPECT_TRUE(p.group(0)->selectedForEdit);
    EXPECT_EQ(p.editor.activeGroupIdx, 0);
    EXPECT_EQ(p.editor.activeGroupAux, 0);

    p.group(0)->selectedForEdit = false;
    p.group(2)->selectedForEdit = true;
    // The active group 0 is no longer selected while group 2 is, so the active index goes to 2 and
    // group 0 is not selected again.
    p.ensureActiveGroupSelected();
    EXPECT_EQ(p.editor.activeGroupIdx, 2);
    EXPECT_FALSE(p.group(0)->selectedForEdit);

    p.editor.activeGroupIdx = 7;
    p.ensureActiveGroupSelected();
    EXPECT_EQ(p.editor.activeGroupIdx, 2) << "an index outside the groups";
}

TEST_F(EffectChainMovesTest, BeatMachineGroupsGiveTheirGridlessZonesTheFixedGrid)
{
    BZone& sliced = addZoneWithSample(*program, "/s/loop.wav", 0);
    BZone& other = addZoneWithSample(*program, "/s/other.wav", 1);
    // Only group 0 plays sliced, so applying the grid to both groups below may change just the
    // first zone.
    group(0).sourceMode.type = BParSrcMode::kSliceMachine;
    engine->applySliceGridToGroup(kMoveAddress, 0);
    engine->applySliceGridToGroup(kMoveAddress, 1);
    EXPECT_EQ(sliced.gridMode, BZone::kGridModeFixed);
    EXPECT_EQ(other.gridMode, BZone::kGridModeNone) << "not a beat-machine group";

    // The editor's path: switching group 1 to the beat machine.
    const int32_t beatMachine = BParSrcMode::kSliceMachine;
    // Setting the mode through the parameter call has to give the zone its grid as well, with no
    // separate call to applySliceGridToGroup.
    EXPECT_EQ(SetEngineParameter(*engine, kMoveAddress, 403, 1, &beatMachine, -1, 1, -1, true, false, true), 0);
    EXPECT_EQ(group(1).sourceMode.type, BParSrcMode::kSliceMachine);
    EXPECT_EQ(other.gridMode, BZone::kGridModeFixed);
}

} // namespace
