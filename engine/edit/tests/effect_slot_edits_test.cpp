// Effect types put into the slots of every chain kind, and effect moves
// with the targets and automation that follow them.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using patchiotest::TreeTest;

// Puts effect types into the slots of an instrument's insert, send, bus and group chains and of
// the output strips, moves effects within a chain and writes panel arrays into single blocks. The
// fixture keeps one instrument with two groups at address 0; the tests call the engine and then
// read the chains back from the model. Several setters return true, or nothing at all, when they
// place no effect, so the chain contents are what decides. Moves are also checked through
// modulation targets and automation, which name effects by slot and have to follow them.
constexpr int32_t kFxAddress = 0;

class EffectSlotEditsTest : public TreeTest {
protected:
    // The base set-up has to run first, since the instrument is made in the engine it provides.
    void SetUp() override
    {
        TreeTest::SetUp();
        program = &makeProgram(kFxAddress, 2);
    }
    BGroup& group(int32_t g) { return *program->group(g); }
    // An empty slot reads as 0, so the result has eight entries whatever the chain holds and can
    // be compared with a literal list.
    static std::vector<int32_t> types(const BEffectSlotArray& chain)
    {
        std::vector<int32_t> out;
        for (int32_t s = 0; s < 8; ++s)
            out.push_back(chain.slot(s) ? chain.slot(s)->type : 0);
        return out;
    }
    // Group `g`'s chain holds types 2, 3, 4, 7, 9, 10, 11, 13 in slots 0 .. 7
    // and an LFO whose target k addresses slot k's effect.
    void fillChain(int32_t g)
    {
        // Eight different types, so any slot that moved, was lost or was doubled shows in the
        // list.
        const int32_t fill[8] = {2, 3, 4, 7, 9, 10, 11, 13};
        for (int32_t s = 0; s < 8; ++s)
            group(g).insertEffects.resetSlot(s)->type = fill[s];
        BParInternalMod* lfo = group(g).internalModulators.resetSlot(0);
        lfo->type = BParInternalMod::kLFO;
        lfo->targetCount = 8;
        for (int32_t t = 0; t < 8; ++t) {
            lfo->targets[t].destination = 23 + t;
            lfo->targets[t].objectIndex = uint8_t(t);
        }
    }
    // The result is indexed by target, not by slot: entry k tells where the effect that began in
    // slot k is now. The LFO made by fillChain must be in place.
    std::vector<int32_t> targetSlots(int32_t g)
    {
        std::vector<int32_t> out;
        const BParInternalMod& lfo = *group(g).internalModulators.slot(0);
        for (int32_t t = 0; t < lfo.targetCount; ++t)
            out.push_back(lfo.targets[t].objectIndex);
        return out;
    }

    // Points at the instrument held by the engine; it is set anew for each test.
    BProgram* program = nullptr;
};

// Covers what a slot accepts in each kind of chain. A refused type must leave the slot empty, not
// hold a block without an effect.
TEST_F(EffectSlotEditsTest, TheTypeSettersFillSlotsAndRefuseWhatNoSlotTakes)
{
    ASSERT_TRUE(engine->setInstrumentEffectType(kFxAddress, 2, BParFX::kSurroundPanner, 0));
    // The call reports success although the chain already has its panner in slot 2 and slot 5
    // stays empty.
    ASSERT_TRUE(engine->setInstrumentEffectType(kFxAddress, 5, BParFX::kSurroundPanner, 0));
    EXPECT_EQ(types(program->insertBus.effectBlocks), (std::vector<int32_t>{0, 0, 6, 0, 0, 0, 0, 0}))
        << "one surround panner per chain";
    ASSERT_TRUE(engine->setInstrumentEffectType(kFxAddress, 1, BParFX::kFilter, 12));
    EXPECT_EQ(program->insertBus.effectBlocks.slot(1)->filter.type, 12);

    // With bus argument -1 this flag sends the edit to all buses. It is cleared again further down
    // so that selectedBus decides.
    program->editAllBuses = true;
    ASSERT_TRUE(engine->setBusEffectType(kFxAddress, 0, BParFX::kDelay, 0, -1));
    for (int32_t b = 0; b < BProgram::kBuses; ++b)
        EXPECT_EQ(program->buses[b].effectBlocks.slot(0)->type, BParFX::kDelay) << "bus " << b;
    program->editAllBuses = false;
    program->storedEditor.selectedBus = 4;
    ASSERT_TRUE(engine->setBusEffectType(kFxAddress, 1, BParFX::kChorus, 0, -1));
    EXPECT_NE(program->buses[4].effectBlocks.slot(1), nullptr);
    EXPECT_EQ(program->buses[3].effectBlocks.slot(1), nullptr);

    engine->setFxSlotEffectType(kFxAddress, 3, BParFX::kReverb);
    // The send slots do not take a filter. The setter returns nothing, so the refusal shows only
    // as a 0 in slot 4 beside the reverb, type 31, in slot 3.
    engine->setFxSlotEffectType(kFxAddress, 4, BParFX::kFilter);
    EXPECT_EQ(types(program->sendBlocks), (std::vector<int32_t>{0, 0, 0, 31, 0, 0, 0, 0}));

    // Every setter is tried with the same three types, each on a slot that is empty beforehand, so
    // the checks after the loop cover all rounds at once.
    for (int32_t refused : {17, 18, 19}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(engine->setInstrumentEffectType(kFxAddress, 3, refused, 0));
        EXPECT_FALSE(engine->setBusEffectType(kFxAddress, 3, refused, 0, 0));
        EXPECT_FALSE(engine->setGroupEffectType(kFxAddress, 3, refused, 0, -1));
        engine->setFxSlotEffectType(kFxAddress, 5, refused);
        engine->setOutputEffectType(0, 1, refused, 0);
    }
    EXPECT_EQ(program->insertBus.effectBlocks.slot(3), nullptr);
    EXPECT_EQ(program->buses[0].effectBlocks.slot(3), nullptr);
    EXPECT_EQ(group(0).insertEffects.slot(3), nullptr);
    EXPECT_EQ(program->sendBlocks.slot(5), nullptr);
    EXPECT_EQ(engine->rack().outputs.strips[0].effects[1].type, 0);
}

// The last argument chooses the groups: 1 names group 1, while -1 and -2 are used here where both
// groups are considered. A group whose slot is taken, or whose chain cannot take the type, is
// passed over and the call still returns true.
TEST_F(EffectSlotEditsTest, TheGroupSetterFillsOnlyEmptySlotsOfTheChosenGroups)
{
    group(1).insertEffects.resetSlot(2)->type = BParFX::kCompressor;
    ASSERT_TRUE(engine->setGroupEffectType(kFxAddress, 2, BParFX::kFilter, 7, -1));
    EXPECT_EQ(group(0).insertEffects.slot(2)->type, BParFX::kFilter);
    EXPECT_EQ(group(0).insertEffects.slot(2)->filter.type, 7);
    EXPECT_EQ(group(1).insertEffects.slot(2)->type, BParFX::kCompressor) << "taken";

    group(1).insertEffects.resetSlot(6)->type = BParFX::kSurroundPanner;
    // Slot 0 of group 1 is free; it is the panner in slot 6 that keeps a second one out of that
    // chain.
    ASSERT_TRUE(engine->setGroupEffectType(kFxAddress, 0, BParFX::kSurroundPanner, 0, -2));
    EXPECT_EQ(group(0).insertEffects.slot(0)->type, BParFX::kSurroundPanner);
    EXPECT_EQ(group(1).insertEffects.slot(0), nullptr) << "its chain has a surround panner";

    ASSERT_TRUE(engine->setGroupEffectType(kFxAddress, 5, BParFX::kLimiter, 0, 1));
    EXPECT_EQ(group(0).insertEffects.slot(5), nullptr) << "another group named";
    EXPECT_EQ(group(1).insertEffects.slot(5)->type, BParFX::kLimiter);
}

// The setter returns nothing, so refusals are read from the strip. Slot 0 is left unused by the
// valid calls so that a stray write to it would be seen.
TEST_F(EffectSlotEditsTest, OutputStripsTakeTheirTypesOnlyWithinRange)
{
    OutputPartition& strip = engine->rack().outputs.strips[0];
    ASSERT_GT(strip.numChannels, 0);
    engine->setOutputEffectType(0, 2, BParFX::kFilter, 5);
    EXPECT_EQ(strip.effects[2].type, BParFX::kFilter);
    EXPECT_EQ(strip.effects[2].filter.type, 5);
    engine->setOutputEffectType(0, 3, BParFX::kConvolution, 0);
    EXPECT_EQ(strip.effects[3].type, BParFX::kConvolution);
    // Both accepted edits must have given the engine lock back.
    EXPECT_EQ(engine->lockCount(), 0);

    // Strip 128 and effect slot 4 are out of range; the types in the loop that follows are refused
    // although strip and slot are valid.
    engine->setOutputEffectType(128, 0, BParFX::kDelay, 0);
    engine->setOutputEffectType(0, 4, BParFX::kDelay, 0);
    for (int32_t refused : {5, 6, 12, 34})
        engine->setOutputEffectType(0, 0, refused, 0);
    EXPECT_EQ(strip.effects[0].type, 0);
}

// The destination is a gap counted before the effect is taken out. 0 to 8 therefore ends in slot
// 7, and 3 to 4 leaves everything in place, just like 3 to 3. For 5 to 2, type 10 lands in slot 2
// and the effects of slots 2, 3 and 4 move up to 3, 4 and 5.
TEST_F(EffectSlotEditsTest, AMoveShiftsTheSlotsBetweenWithTheirTargetsAndAutomation)
{
    struct Case {
        int32_t from, to;
        std::vector<int32_t> types;
        std::vector<int32_t> targets; // target k's slot after the move
        // Entry n is the slot that the effect now in slot n came from, so this is the inverse of
        // targets: for 5 to 2, order[2] is 5 and targets[5] is 2.
        std::vector<int16_t> order;
    };
    const Case cases[] = {
        {0, 8, {3, 4, 7, 9, 10, 11, 13, 2}, {7, 0, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 7, 0}},
        {5, 2, {2, 3, 10, 4, 7, 9, 11, 13}, {0, 1, 3, 4, 5, 2, 6, 7}, {0, 1, 5, 2, 3, 4, 6, 7}},
        {3, 3, {2, 3, 4, 7, 9, 10, 11, 13}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {3, 4, {2, 3, 4, 7, 9, 10, 11, 13}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        // Group 1 has an empty chain here; deselecting it keeps the move a matter of group 0
        // alone.
        program->group(1)->selectedForEdit = false;
        fillChain(0);
        // The order starts as the identity in each case, or the move of the case before would be
        // carried into this one.
        for (int16_t s = 0; s < 8; ++s)
            group(0).effectReorder[s] = s;
        ASSERT_EQ(group(0).automation.setCount(1), kHeapOk);
        BAutomationObject& automation = *group(0).automation.element(0);
        automation.parTag = 30;
        // The automation addresses the effect being moved, so afterwards it must name the slot
        // that effect landed in: 7 for the first case, 2 for the second.
        automation.objIdx = c.from;

        engine->moveGroupEffect(kFxAddress, 0, c.from, c.to);

        EXPECT_EQ(types(group(0).insertEffects), c.types);
        EXPECT_EQ(targetSlots(0), c.targets);
        EXPECT_EQ(std::vector<int16_t>(std::begin(group(0).effectReorder), std::end(group(0).effectReorder)),
                  c.order);
        EXPECT_EQ(group(0).automation.element(0)->objIdx, c.targets[size_t(c.from)]);
        EXPECT_FALSE(group(0).pendingRebuild) << "the reorder was carried out";
    }
}

// Both chains are alike at first, so one call on group 0 moves both. A single differing type then
// keeps group 1 out of the next move.
TEST_F(EffectSlotEditsTest, SelectedGroupsMoveTogetherOnlyWithTheSameChain)
{
    fillChain(0);
    fillChain(1);
    engine->moveGroupEffect(kFxAddress, 0, 0, 8);
    EXPECT_EQ(types(group(1).insertEffects), types(group(0).insertEffects));
    EXPECT_EQ(group(1).insertEffects.slot(7)->type, 2);

    // Slot 4 is not part of the effect being moved, which shows that the whole chain is compared
    // and not just the slot moved.
    group(1).insertEffects.slot(4)->type = BParFX::kShaper;
    engine->moveGroupEffect(kFxAddress, 0, 7, 0);
    EXPECT_EQ(group(0).insertEffects.slot(0)->type, 2);
    EXPECT_EQ(group(1).insertEffects.slot(7)->type, 2) << "its chain differs in one slot";
}

// The second argument is the chain: 1 is the insert chain, and 3 plus the bus number a bus.
TEST_F(EffectSlotEditsTest, InstrumentChainsMoveTheirBlocksAndAutomation)
{
    engine->setInstrumentEffectType(kFxAddress, 0, BParFX::kCompressor, 0);
    engine->setInstrumentEffectType(kFxAddress, 1, BParFX::kLimiter, 0);
    ASSERT_EQ(program->automation.setCount(1), kHeapOk);
    program->automation.element(0)->chain = 1;
    program->automation.element(0)->parTag = 30;
    program->automation.element(0)->objIdx = 0;
    // Gap 2 lies behind the limiter, so the compressor goes from slot 0 to slot 1, and the
    // automation with it.
    engine->moveInstrumentEffect(kFxAddress, 1, 0, 2);
    EXPECT_EQ(types(program->insertBus.effectBlocks), (std::vector<int32_t>{3, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(program->automation.element(0)->objIdx, 1);

    program->storedEditor.selectedBus = 2;
    engine->setBusEffectType(kFxAddress, 6, BParFX::kDelay, 0, -1);
    // Chain 5 is bus 2, the one selected above. The delay passes six empty slots on its way from 6
    // to 0, and these stay empty.
    engine->moveInstrumentEffect(kFxAddress, 5, 6, 0);
    EXPECT_EQ(types(program->buses[2].effectBlocks), (std::vector<int32_t>{32, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace

// Slot 2 is filled in four places with different effects, so the address and chain alone decide
// which block receives the arrays.
TEST_F(EffectSlotEditsTest, ThePanelArraysGoIntoTheBlockTheChainSelectorNames)
{
    ASSERT_TRUE(engine->setInstrumentEffectType(kFxAddress, 2, BParFX::kDelay, 0));
    engine->setFxSlotEffectType(kFxAddress, 2, BParFX::kReverb);
    ASSERT_TRUE(engine->setBusEffectType(kFxAddress, 2, BParFX::kChorus, 0, 5));
    engine->setOutputEffectType(0, 2, BParFX::kFilter, 5);
    const int32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t levels[8];
    // Levels run from 0 to 672 in steps of 96, so they cannot be mistaken for the values 1 to 8 if
    // the two arrays were swapped.
    for (int32_t i = 0; i < 8; ++i)
        levels[i] = (values[i] - 1) * 96;

    struct Case {
        const char* name;
        int32_t address, chain;
        // The pointers are taken when the table is built, so the effects have to be in their slots
        // by then.
        BParFX* block;
    };
    const Case cases[] = {
        {"insert chain", kFxAddress, 1, program->insertBus.effectBlocks.slot(2)},
        {"FX slots", kFxAddress, 0, program->sendBlocks.slot(2)},
        {"bus 5", kFxAddress, 3 + 5, program->buses[5].effectBlocks.slot(2)},
        {"output strip 0, chain ignored", 8192, 7, &engine->rack().outputs.strips[0].effects[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.block, nullptr);
        EXPECT_EQ(engine->setEffectSlotArrays(c.address, 2, c.chain, values, levels), 0);
        EXPECT_EQ(std::vector<int32_t>(c.block->panelValues, c.block->panelValues + 8),
                  std::vector<int32_t>(values, values + 8));
        EXPECT_EQ(std::vector<int32_t>(c.block->panelLevels, c.block->panelLevels + 8),
                  std::vector<int32_t>(levels, levels + 8));
        EXPECT_EQ(c.block->type == BParFX::kNone, false) << "the effect itself stays";
        std::fill(c.block->panelValues, c.block->panelValues + 8, 0);
    }

    // Nothing else is written: another bus, an empty slot, slots and strips
    // out of range.
    EXPECT_EQ(program->buses[4].effectBlocks.slot(2), nullptr);
    // Calls that find no block return 0 as well, so the result does not tell whether anything was
    // written; the model has to be looked at.
    EXPECT_EQ(engine->setEffectSlotArrays(kFxAddress, 3, 1, values, levels), 0);
    EXPECT_EQ(program->insertBus.effectBlocks.slot(3), nullptr) << "no block is made for the arrays";
    EXPECT_EQ(engine->setEffectSlotArrays(kFxAddress, 8, 1, values, levels), 0);
    EXPECT_EQ(engine->setEffectSlotArrays(8192 + 128, 0, 0, values, levels), 0);
    EXPECT_EQ(engine->setEffectSlotArrays(8192, 4, 0, values, levels), 0);
    EXPECT_EQ(engine->rack().outputs.strips[0].effects[3].panelValues[0], 0);
}
