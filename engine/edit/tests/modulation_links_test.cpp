// Modulation targets and automation tied to the effect slots an instrument
// holds after it was read, stale targets pruned, and the modulator path
// counts the render orders modulators by.

#include "engine/edit/modulation_cleanup.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

using containertest::pathOf;

// Loads in these tests run with linkModulationAfterRead installed, so saveAndLoad shows what a
// user's patch looks like after relinking and pruning. Tests that call the link or prune methods
// of a group directly do not go through that hook and check the methods alone.
class ModulationLinksTest : public containertest::SaveLoadTreeTest {
protected:
    void SetUp() override
    {
        SaveLoadTreeTest::SetUp();
        // The loader's after-read step as the program installs it.
        PatchLoadHooks hooks;
        hooks.afterRead = linkModulationAfterRead;
        setPatchLoadHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks are set through a free function and so outlive the fixture object. An empty
        // set replaces them before the base fixture is torn down, so a later test's load does not
        // relink by accident.
        setPatchLoadHooks({});
        SaveLoadTreeTest::TearDown();
    }
    // Each pair is a destination and an object index. The slot is reset first, so nothing from an
    // earlier modulator there survives, and the list has to fit the block's target array because
    // no bound is checked here.
    static BParInternalMod& lfo(BGroup& group, int32_t slot, std::vector<std::pair<int32_t, int32_t>> targets)
    {
        BParInternalMod& block = *group.internalModulators.resetSlot(slot);
        block.type = BParInternalMod::kLFO;
        block.targetCount = int32_t(targets.size());
        for (size_t t = 0; t < targets.size(); ++t) {
            block.targets[t].destination = targets[t].first;
            // The index is narrowed to eight bits, so 255 is the largest value a test can pass;
            // the volume targets below use it.
            block.targets[t].objectIndex = uint8_t(targets[t].second);
        }
        return block;
    }
    // Both arguments count programs, not addresses: 1 stands for address 128, and into = 2 loads
    // at 256. The checks are EXPECT because ASSERT needs a void function, so after a failed load
    // the code still runs on and callers must test the returned pointer for null.
    BProgram* saveAndLoad(int32_t slot, int32_t into)
    {
        const fs::path file = dir / "links.zqi";
        EXPECT_EQ(save(file, slot), 0);
        EXPECT_EQ(LoadPatchFile(*engine, into * 128, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
        return engine->rack().program(into * 128);
    }
};

TEST_F(ModulationLinksTest, AReadInstrumentsTargetsAndAutomationFindTheirEffectsSlot)
{
    BProgram& p = makeProgram(128);
    BGroup& g = *p.group(0);
    g.insertEffects.resetSlot(3)->type = BParFX::kSSLGEQ;
    // Two distortions tell a first match from a last one: a correct link gives 5, a backward
    // search would give 6.
    g.insertEffects.resetSlot(5)->type = BParFX::kDistortion;
    g.insertEffects.resetSlot(6)->type = BParFX::kDistortion;
    // The EQ gain and a volume target; the volume keeps its index.
    lfo(g, 0, {{63, 0}, {2, 7}});
    ASSERT_EQ(g.automation.setCount(1), kHeapOk);
    g.automation.element(0)->parTag = 65;
    // The stored index already names a slot with a distortion, yet 5 is expected after the load.
    // The link goes to the first matching slot even when the old index would also fit.
    g.automation.element(0)->objIdx = 6;
    p.insertBus.effectBlocks.resetSlot(4)->type = BParFX::kSSLGBusComp;
    ASSERT_EQ(p.automation.setCount(1), kHeapOk);
    p.automation.element(0)->parTag = 184;
    // This entry already points at slot 4 of the insert bus, where the matching effect sits, so
    // the load has to leave it as it is.
    p.automation.element(0)->objIdx = 4;
    p.automation.element(0)->chain = 1;

    BProgram* loaded = saveAndLoad(1, 2);
    ASSERT_NE(loaded, nullptr);
    const BParInternalMod* linked = loaded->group(0)->internalModulators.slot(0);
    ASSERT_NE(linked, nullptr);
    ASSERT_EQ(linked->targetCount, 2);
    // Saved as 0 and read back as 3, so the change can come only from the load.
    EXPECT_EQ(linked->targets[0].objectIndex, 3) << "the first slot holding the EQ";
    EXPECT_EQ(linked->targets[1].destination, 2);
    ASSERT_EQ(loaded->group(0)->automation.elementCount(), 1);
    EXPECT_EQ(loaded->group(0)->automation.element(0)->objIdx, 5) << "the first slot holding type 11";
    ASSERT_EQ(loaded->automation.elementCount(), 1);
    EXPECT_EQ(loaded->automation.element(0)->objIdx, 4);
}

TEST_F(ModulationLinksTest, LinkingTakesTheFirstMatchingSlotAndKeepsTheIndexWithoutOne)
{
    BProgram& p = makeProgram(0, 1);
    BGroup& g = *p.group(0);
    g.insertEffects.resetSlot(2)->type = BParFX::kFilter;
    g.insertEffects.resetSlot(6)->type = BParFX::kFilter;
    // Filters sit in slots 2 and 6, so index 5 of the first target becomes 2. The other two
    // targets find nothing to link to and keep 4 and 1.
    lfo(g, 1, {{24, 5}, {52, 4}, {91, 1}});
    // The result tells whether an index was changed, which is why the same call further down, on
    // indices already linked, returns false.
    EXPECT_TRUE(g.linkModulationTargetsToSlots());
    const BParInternalMod& block = *g.internalModulators.slot(1);
    EXPECT_EQ(block.targets[0].objectIndex, 2);
    EXPECT_EQ(block.targets[1].objectIndex, 4) << "no distortion: the index stays";
    EXPECT_EQ(block.targets[2].objectIndex, 1);
    EXPECT_FALSE(g.linkModulationTargetsToSlots()) << "nothing left to change";

    // A tag that exists only at instrument level is left to the instrument.
    g.insertEffects.resetSlot(0)->type = BParFX::kSSLGBusComp;
    ASSERT_EQ(g.automation.setCount(1), kHeapOk);
    g.automation.element(0)->parTag = 183;
    g.automation.element(0)->objIdx = 7;
    // Slot 0 now holds the bus compressor, so matching by effect type alone would turn 7 into 0.
    // The group pass has to pass over the tag, report no change and keep 7.
    EXPECT_FALSE(g.linkAutomationToSlots());
    EXPECT_EQ(g.automation.element(0)->objIdx, 7);
}

TEST_F(ModulationLinksTest, TargetsOfGoneEffectsAndModulatorsArePrunedWithTheModulatorsLeftEmpty)
{
    BProgram& p = makeProgram(128);
    BGroup& g = *p.group(0);
    g.insertEffects.resetSlot(1)->type = BParFX::kCompressor;
    lfo(g, 0, {{24, 4}});               // a filter cutoff in an empty slot
    lfo(g, 2, {{2, 255}, {25, 5}, {19, 12}}); // volume stays; the others go
    lfo(g, 9, {{19, 2}});                // speed of LFO 2: taken
    // A second program with nearly the same modulators is pruned by a direct call, while the first
    // one is pruned by being saved and loaded. Both ways must end in the same state.
    BProgram& copy = makeProgram(5 * 128);
    BGroup& direct = *copy.group(0);
    direct.insertEffects.resetSlot(1)->type = BParFX::kCompressor;
    lfo(direct, 0, {{24, 4}});
    // Modulator 12 does not exist, so {19, 12} goes. Modulator 2 does exist, but {125, 2} goes as
    // well, because its type has no such parameter: a target needs both the object and a parameter
    // that fits it.
    lfo(direct, 2, {{23, 5}, {2, 255}, {19, 12}, {125, 2}});
    lfo(direct, 9, {{19, 2}});
    EXPECT_TRUE(direct.pruneModulationTargets());
    // Its one target pointed at slot 4, which holds no effect. With no target left, the modulator
    // is removed and its slot becomes null.
    EXPECT_EQ(direct.internalModulators.slot(0), nullptr);
    ASSERT_NE(direct.internalModulators.slot(2), nullptr);
    EXPECT_EQ(direct.internalModulators.slot(2)->targetCount, 1) << "a step of an LFO is no LFO parameter";
    EXPECT_EQ(direct.internalModulators.slot(2)->targets[0].destination, 2);
    EXPECT_STREQ(direct.internalModulators.slot(2)->targetNames[1].text(), "<none>");
    EXPECT_FALSE(direct.pruneModulationTargets());

    BProgram* loaded = saveAndLoad(1, 3);
    ASSERT_NE(loaded, nullptr);
    const BGroup& read = *loaded->group(0);
    EXPECT_EQ(read.internalModulators.slot(0), nullptr) << "left without targets: deleted";
    const BParInternalMod* kept = read.internalModulators.slot(2);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->targetCount, 1);
    EXPECT_EQ(kept->targets[0].destination, 2);
    ASSERT_NE(read.internalModulators.slot(9), nullptr);
    // Deleting modulator 0 does not shift the others. Modulator 2 stays in its slot, so the index
    // 2 held by modulator 9 is still right.
    EXPECT_EQ(read.internalModulators.slot(9)->targets[0].objectIndex, 2);
}

// A formant filter's talk, size and sharp and a state-variable pair's
// bandwidth are parameters of their filters: their modulation is read back
// as it was saved, where the read dropped it and the modulators with it.
TEST_F(ModulationLinksTest, TheFormantAndBandwidthTargetsOfAFilterAreReadBack)
{
    const struct {
        int32_t filterType;
        std::vector<std::pair<int32_t, int32_t>> targets;
    } cases[] = {
        {66, {{27, 0}, {28, 0}, {29, 0}}}, // Formant I: talk, size, sharp
        {58, {{26, 0}, {24, 0}}},          // SV Par. BP/BP: bandwidth, cutoff
    };
    // Each case saves from one program and loads into the next: 1 into 2, then 3 into 4. Stepping
    // by two keeps the cases from loading over each other.
    int32_t slot = 1;
    for (const auto& c : cases) {
        BProgram& p = makeProgram(slot * 128);
        BGroup& g = *p.group(0);
        BParFX& filter = *g.insertEffects.resetSlot(0);
        filter.type = BParFX::kFilter;
        // The filter type has to be set before the save, since the targets of a case belong to
        // that type of filter.
        filter.filter.type = c.filterType;
        lfo(g, 0, c.targets);

        BProgram* loaded = saveAndLoad(slot, slot + 1);
        ASSERT_NE(loaded, nullptr);
        const BParInternalMod* read = loaded->group(0)->internalModulators.slot(0);
        ASSERT_NE(read, nullptr) << "filter type " << c.filterType;
        ASSERT_EQ(read->targetCount, int32_t(c.targets.size())) << "filter type " << c.filterType;
        for (size_t t = 0; t < c.targets.size(); ++t)
            EXPECT_EQ(read->targets[t].destination, c.targets[t].first) << "filter type " << c.filterType;
        slot += 2;
    }
}

TEST_F(ModulationLinksTest, PathCountsFollowModulatorParametersAndEndOnCycles)
{
    BProgram& p = makeProgram(0, 1);
    BGroup& g = *p.group(0);
    // LFO 0 -> LFO 1 -> LFO 2 -> volume.
    lfo(g, 0, {{18, 1}});
    lfo(g, 1, {{18, 2}});
    lfo(g, 2, {{2, 255}});
    // The modulator objects are made from the blocks here. Until then the activity checks below
    // have no objects to look at.
    g.syncModulatorObjects(true, false, false, true);
    for (int32_t m : {0, 1, 2})
        ASSERT_NE(g.modulatorObjects[m].object, nullptr) << m;
    EXPECT_TRUE(g.isModulatorActive(0));
    EXPECT_FALSE(g.isModulatorActive(3));
    EXPECT_FALSE(g.isModulatorActive(48));

    int16_t counts[BGroup::kModulators] = {};
    g.countModulatorPaths(counts, -1, 0);
    // One path runs 0 to 1 to 2, so each of the three is reached once and unused modulator 3 stays
    // at zero.
    EXPECT_EQ(std::vector<int16_t>(counts, counts + 4), (std::vector<int16_t>{1, 1, 1, 0}));
    int16_t none[BGroup::kModulators] = {};
    g.countModulatorPaths(none, 0, 0);
    EXPECT_EQ(none[0], 0) << "the start itself is not counted again";

    // LFO 2 now drives LFO 1 back: 1 and 2 form a cycle away from the start.
    g.internalModulators.slot(2)->targets[0].destination = 19;
    g.internalModulators.slot(2)->targets[0].objectIndex = 1;
    // And LFO 1 also drives the start: that path ends there.
    BParInternalMod& second = *g.internalModulators.slot(1);
    second.targetCount = 2;
    second.targets[1].destination = 18;
    second.targets[1].objectIndex = 0;
    int16_t cyclic[BGroup::kModulators] = {};
    // The links are now 0 to 1, 1 to 2, 1 to 0 and 2 to 1. From 0 the walk counts 1 and then 2,
    // stops where 2 leads back to 1, and stops where 1 leads back to 0. Each count stays 1, and
    // the walk ends instead of recursing without limit.
    g.countModulatorPaths(cyclic, -1, 0);
    EXPECT_EQ(std::vector<int16_t>(cyclic, cyclic + 3), (std::vector<int16_t>{1, 1, 1}));
}

} // namespace
