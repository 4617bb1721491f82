// The conversions of groups and instruments read from older text patches
// (Lo-Fi rates, intensities, signs, extra targets, send levels) and the link
// ids of alike modulators across groups.
#include "engine/patchio/loaded_group_conversions.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds groups, modulators and effect blocks in memory and runs the load conversions on them
// directly, so no patch file is involved. The helpers reset a slot, fill it and hand back a
// reference, and the tests keep that reference to see what a conversion changed in place. Block
// versions are set by hand after a helper returns, because they decide whether a modulator counts
// as old. Cases that must change sit beside neighbours that must stay, and several conversions are
// run a second time to show what they leave alone.
class LoadedGroupConversions : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
    }
    BGroup& addGroup()
    {
        // The index that addGroup answers is the one used to look the group up again. The check is
        // an EXPECT because a fatal gtest assertion cannot stand in a function that returns a
        // value.
        const int32_t index = program->addGroup(-1, nullptr, false);
        EXPECT_GE(index, 0);
        return *program->group(index);
    }
    static BParFX& effect(BEffectSlotArray& chain, int32_t slot, int32_t type)
    {
        // The slot is reset first, so a block that was there before is replaced. Returning the new
        // block by reference lets a test set a parameter in the same statement.
        BParFX* block = chain.resetSlot(slot);
        EXPECT_NE(block, nullptr);
        block->type = type;
        return *block;
    }
    // An internal modulator of `type` with targets (tag, slot).
    static BParInternalMod& internal(BGroup& group, int32_t slot, int32_t type,
                                     const std::vector<std::pair<int32_t, int32_t>>& targets)
    {
        BParInternalMod* block = group.internalModulators.resetSlot(slot);
        EXPECT_NE(block, nullptr);
        block->type = type;
        setTargets(*block, targets);
        return *block;
    }
    static BParExternalMod& external(BGroup& group, int32_t slot,
                                     const std::vector<std::pair<int32_t, int32_t>>& targets)
    {
        BParExternalMod* block = group.externalModulators.resetSlot(slot);
        EXPECT_NE(block, nullptr);
        block->sourceType = BParExternalMod::kExternalSource;
        block->source = 7; // velocity
        setTargets(*block, targets);
        return *block;
    }
    static void setTargets(BParModBase& block, const std::vector<std::pair<int32_t, int32_t>>& targets)
    {
        // The count and the first entries are written together, and they must agree because the
        // conversions are expected to go by targetCount. Fields not set here, such as a curve,
        // stay as the reset slot left them.
        block.targetCount = int32_t(targets.size());
        for (size_t t = 0; t < targets.size(); ++t) {
            block.targets[t].destination = targets[t].first;
            // The index is an unsigned byte, so slot -1 is stored as 255 while slot 4 stays 4. The
            // intensity test casts its own targets the same way.
            block.targets[t].objectIndex = uint8_t(int8_t(targets[t].second));
            block.targets[t].intensity = 0.8f;
        }
    }

    BProgram* program = nullptr;
};

TEST_F(LoadedGroupConversions, LoFiRatesFollowTheEngineRateOnce)
{
    BGroup& group = addGroup();
    // At 48000 the expected factor is a third, so 0.6 becomes 0.2. The value 1.0 is put both in
    // the group and in the instrument's chain because the two treat it differently: the group
    // keeps 1.0, the instrument gets 1/3.
    effect(group.insertEffects, 0, BParFX::kLoFi).lofi.downSample = 0.6f;
    effect(group.insertEffects, 1, BParFX::kLoFi).lofi.downSample = 1.0f;
    effect(group.insertEffects, 2, BParFX::kDistortion);
    effect(program->insertBus.effectBlocks, 0, BParFX::kLoFi).lofi.downSample = 0.6f;
    effect(program->insertBus.effectBlocks, 3, BParFX::kLoFi).lofi.downSample = 1.0f;

    convertTextFormGroup(group, 48000.0f);
    convertTextFormInstrument(*program, 48000.0f);
    EXPECT_FLOAT_EQ(group.insertEffects.slot(0)->lofi.downSample, 0.2f);
    EXPECT_EQ(group.insertEffects.slot(1)->lofi.downSample, 1.0f) << "a group keeps full rate";
    EXPECT_FLOAT_EQ(program->insertBus.effectBlocks.slot(0)->lofi.downSample, 0.2f);
    EXPECT_FLOAT_EQ(program->insertBus.effectBlocks.slot(3)->lofi.downSample, 1.0f / 3.0f);

    // A merge or reload over the same objects converts nothing again.
    scaleGroupLoFiRates(group, 48000.0f);
    // The scaling steps are called here on their own, after the full conversions have already run.
    // If the first pass left no trace, 0.2 would shrink again to about 0.067 and 1/3 to 1/9.
    scaleInstrumentLoFiRates(*program, 48000.0f);
    EXPECT_FLOAT_EQ(group.insertEffects.slot(0)->lofi.downSample, 0.2f);
    EXPECT_FLOAT_EQ(program->insertBus.effectBlocks.slot(3)->lofi.downSample, 1.0f / 3.0f);

    // Without a rate nothing is divided by it.
    BGroup& other = addGroup();
    // A fresh group is needed: the first one is already converted and would keep its values
    // whatever rate was passed.
    effect(other.insertEffects, 0, BParFX::kLoFi).lofi.downSample = 0.6f;
    scaleGroupLoFiRates(other, 0.0f);
    EXPECT_EQ(other.insertEffects.slot(0)->lofi.downSample, 0.6f);
}

TEST_F(LoadedGroupConversions, IntensitiesOfEffectDestinationsByTagVersionAndSide)
{
    BGroup& group = addGroup();
    // The three Lo-Fi values and the drive are all different from their neighbours' or from zero,
    // since the expected intensities below depend on the effect parameter a target is aimed at.
    BParFX& lofi = effect(group.insertEffects, 2, BParFX::kLoFi);
    lofi.lofi.bits = 0.25f;
    lofi.lofi.downSample = 0.5f;
    lofi.lofi.noiseLevel = 0.75f;
    effect(group.insertEffects, 4, BParFX::kDistortion).distortion.drive = 0.5f;

    struct Case {
        int32_t tag, slot;
        float intensity;
    };
    const float rate = 32000.0f;
    // From 0.8, the results fit a scaling by what the parameter leaves free: tag 52 with drive 0.5
    // gives 0.4, tag 86 with bits 0.25 gives 0.6, tag 88 with noise 0.75 gives 0.2. Tag 87 gives
    // 0.4 for the 0.5 down-sampling and is halved again to 0.2. Tag 80 is halved whatever the
    // slot. A wrong effect type (52 on the Lo-Fi), an empty slot 5, slot 9 and the unrelated tag
    // 18 leave 0.8.
    for (const Case c : {Case{80, -1, 0.4f}, Case{80, 6, 0.4f}, Case{52, 4, 0.4f}, Case{52, 2, 0.8f},
                         Case{86, 2, 0.6f}, Case{87, 2, 0.2f}, Case{88, 2, 0.2f}, Case{86, 9, 0.8f},
                         Case{86, 5, 0.8f}, Case{18, 2, 0.8f}}) {
        BModTarget target;
        target.destination = c.tag;
        target.objectIndex = uint8_t(int8_t(c.slot));
        target.intensity = 0.8f;
        EXPECT_FLOAT_EQ(convertedIntensity(group, target, rate), c.intensity) << c.tag << " on slot " << c.slot;
    }

    // An external source below version 144 converts its first target only;
    // an internal modulator below 96 all of them; newer blocks none.
    BParExternalMod& old = external(group, 0, {{80, -1}, {80, -1}, {80, -1}});
    // The versions 143 and 144 here, and 95 and 96 for the LFOs, lie directly on either side of
    // each limit, so a comparison that is off by one fails.
    old.blockVersion = 143;
    BParExternalMod& current = external(group, 1, {{80, -1}});
    current.blockVersion = 144;
    // Both targets end at 0.4 for different reasons: tag 80 is halved at this rate, and tag 52
    // meets the distortion in slot 4 with its drive of 0.5.
    BParInternalMod& lfo = internal(group, 0, BParInternalMod::kLFO, {{80, -1}, {52, 4}});
    lfo.blockVersion = 95;
    BParInternalMod& newer = internal(group, 1, BParInternalMod::kLFO, {{80, -1}});
    newer.blockVersion = 96;
    convertGroupIntensities(group, rate);
    EXPECT_FLOAT_EQ(old.targets[0].intensity, 0.4f);
    EXPECT_FLOAT_EQ(old.targets[1].intensity, 0.8f);
    EXPECT_FLOAT_EQ(old.targets[2].intensity, 0.8f);
    EXPECT_FLOAT_EQ(current.targets[0].intensity, 0.8f);
    EXPECT_FLOAT_EQ(lfo.targets[0].intensity, 0.4f);
    EXPECT_FLOAT_EQ(lfo.targets[1].intensity, 0.4f);
    EXPECT_FLOAT_EQ(newer.targets[0].intensity, 0.8f);
}

TEST_F(LoadedGroupConversions, OldStepModulatorsOnPitchInvertTheirIntensityModulation)
{
    BGroup& group = addGroup();
    // The step modulator sits in slot 3 with a single target, and the tag 18 targets that carry
    // index 3 are the ones whose sign must turn. The LFO's second target has index 2, so it shows
    // that the index is compared and not just the tag.
    BParInternalMod& step = internal(group, 3, BParInternalMod::kStepModulator, {{6, -1}});
    step.blockVersion = 111;
    BParInternalMod& lfo = internal(group, 0, BParInternalMod::kLFO, {{18, 3}, {18, 2}});
    BParExternalMod& velocity = external(group, 0, {{18, 3}});
    EXPECT_TRUE(convertGroupSigns(group));
    EXPECT_FLOAT_EQ(lfo.targets[0].intensity, -0.8f);
    EXPECT_FLOAT_EQ(lfo.targets[1].intensity, 0.8f) << "aimed at another modulator";
    EXPECT_FLOAT_EQ(velocity.targets[0].intensity, -0.8f);

    // A step modulator with two targets is left, and the step says so.
    BGroup& other = addGroup();
    BParInternalMod& wide = internal(other, 1, BParInternalMod::kStepModulator, {{6, -1}, {19, -1}});
    // Version 100 is older than the 111 converted above, so the age is not what holds this one
    // back: the second target is. The LFO aimed at it therefore keeps +0.8.
    wide.blockVersion = 100;
    BParInternalMod& aimed = internal(other, 0, BParInternalMod::kLFO, {{18, 1}});
    EXPECT_FALSE(convertGroupSigns(other));
    EXPECT_FLOAT_EQ(aimed.targets[0].intensity, 0.8f);
}

TEST_F(LoadedGroupConversions, AnExtraTargetModulatorJoinsTheModulatorItNames)
{
    BGroup& group = addGroup();
    BParInternalMod& lfo = internal(group, 0, BParInternalMod::kLFO, {{19, -1}});
    lfo.targets[0].useCurve();
    BParInternalMod& extra = internal(group, 5, BParInternalMod::kXSync, {{52, 4}});
    // The index names the LFO in slot 0, which must receive this modulator's target as its second
    // one. The intensity is set to 0.3 because the helper gives 0.8 to both, and a copy of the
    // LFO's own value would go unnoticed.
    extra.xSyncModIdx = 0;
    extra.targets[0].intensity = 0.3f;
    BParInternalMod& lost = internal(group, 6, BParInternalMod::kXSync, {{52, 4}});
    lost.xSyncModIdx = 9; // an empty slot

    EXPECT_TRUE(mergeExtraTargets(group));
    ASSERT_EQ(lfo.targetCount, 2);
    EXPECT_EQ(lfo.targets[1].destination, 52);
    EXPECT_EQ(lfo.targets[1].objectIndex, 4);
    EXPECT_FLOAT_EQ(lfo.targets[1].intensity, 0.3f);
    EXPECT_NE(lfo.targets[0].curve, nullptr) << "the destination keeps its shaping";
    EXPECT_EQ(group.internalModulators.slot(5), nullptr);
    EXPECT_NE(group.internalModulators.slot(6), nullptr) << "nowhere to go: kept";
    // The answer tells whether anything was moved. Slot 5 is already merged and the modulator in
    // slot 6 still finds no partner, so a second run has nothing to do.
    EXPECT_FALSE(mergeExtraTargets(group));
}

TEST_F(LoadedGroupConversions, SendLevelsGoIntoOneEffectWhenTheGroupsAgree)
{
    BGroup& a = addGroup();
    BGroup& b = addGroup();
    // Both groups hold the same levels, so a single effect on the instrument's chain can stand for
    // them. Slot 7 is filled with a distortion beforehand to show that it does not block this.
    a.sendLevels.levels[2] = b.sendLevels.levels[2] = 0.5f;
    effect(program->insertBus.effectBlocks, 7, BParFX::kDistortion);
    ASSERT_TRUE(gatherSendLevels(*program));
    const BParFX* shared = program->insertBus.effectBlocks.slot(7);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->type, BParFX::kSendLevels) << "another effect there has its type replaced";
    EXPECT_EQ(shared->sendLevels.levels[2], 0.5f);
    EXPECT_EQ(a.insertEffects.slot(7), nullptr);

    // The shared effect is removed so that the second run starts from an empty slot. The levels
    // are still in the groups, so they can be gathered again.
    program->insertBus.effectBlocks.releaseSlot(7);
    // This one side chain level, a hair above 1, is set in group b alone. It is enough to give
    // each group its own effect, and the exact comparison below shows that the value is not
    // rounded to 1.
    b.sendLevels.sideChainLevels[16] = 1.0f + 1e-5f;
    ASSERT_TRUE(gatherSendLevels(*program));
    EXPECT_EQ(program->insertBus.effectBlocks.slot(7), nullptr);
    ASSERT_NE(a.insertEffects.slot(7), nullptr);
    ASSERT_NE(b.insertEffects.slot(7), nullptr);
    EXPECT_EQ(b.insertEffects.slot(7)->type, BParFX::kSendLevels);
    EXPECT_EQ(b.insertEffects.slot(7)->sendLevels.sideChainLevels[16], 1.0f + 1e-5f);

    // Equal levels but a group modulating one: each group again.
    BProgram* second = engine->rack().createInstrument(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(second->addGroup(-1, nullptr, false), 1);
    // The levels of these two new groups are untouched and equal, so the modulator in group 1 is
    // what prevents the shared effect. Group 0 gets its own as well, although nothing modulates
    // it.
    external(*second->group(1), 0, {{100, -1}});
    ASSERT_TRUE(gatherSendLevels(*second));
    EXPECT_EQ(second->insertBus.effectBlocks.slot(7), nullptr);
    EXPECT_NE(second->group(0)->insertEffects.slot(7), nullptr);
}

TEST_F(LoadedGroupConversions, AlikeModulatorsShareALinkId)
{
    std::vector<BParInternalMod*> lfos;
    for (int32_t g = 0; g < 4; ++g) {
        BGroup& group = addGroup();
        std::vector<std::pair<int32_t, int32_t>> targets = {{19, -1}, {52, 2}};
        if (g == 3)
            targets.push_back({86, 1});
        // Pointers to the blocks are kept while further groups are added, and are read after the
        // ids are given out. Group 1 has its LFO in slot 4 rather than 0, so matching by slot
        // number would miss it.
        lfos.push_back(&internal(group, g == 1 ? 4 : 0, BParInternalMod::kLFO, targets));
    }
    BParExternalMod& linked = external(*program->group(0), 2, {{18, 0}});
    // The one id set in advance is 6, so new sets start at 7. Ids go out group by group: group 0's
    // LFO opens 7, group 2's velocity source takes 8, and group 3's LFO takes 9.
    linked.classId = 6;
    BParExternalMod& velocity = external(*program->group(2), 0, {{18, 0}});

    assignModulatorLinkIds(*program);
    EXPECT_EQ(lfos[0]->classId, 7) << "one above the highest in use";
    EXPECT_EQ(lfos[1]->classId, 7) << "found in another slot";
    EXPECT_EQ(lfos[2]->classId, 7);
    EXPECT_EQ(lfos[3]->classId, 9) << "one target more: a set of its own";
    EXPECT_EQ(linked.classId, 6);
    EXPECT_EQ(velocity.classId, 8) << "group 2's velocity source, after group 0's modulators";
}

} // namespace
