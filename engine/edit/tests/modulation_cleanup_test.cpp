// The modulation-assignment clean-up: removal kinds and their index test,
// modulators deleted with their last destination (and what pointed at
// them), the after-read pruning, zone envelopes and morph-map links.

#include "engine/edit/modulation_cleanup.h"

#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <utility>
#include <vector>

namespace {

using patchiotest::TreeTest;

// (destination, index byte) of a target record.
using Row = std::pair<int32_t, int>;

class ModulationCleanupTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        program = &makeProgram(kAddress);
        group = program->group(0);
    }

    static void setRows(BParModBase& block, const std::vector<Row>& rows)
    {
        block.targetCount = int32_t(rows.size());
        for (size_t t = 0; t < rows.size(); ++t) {
            block.targets[t].destination = rows[t].first;
            block.targets[t].objectIndex = uint8_t(rows[t].second);
            block.targetNames[t].setText(("row " + std::to_string(t)).c_str());
        }
    }
    BParInternalMod& lfo(int32_t slot, const std::vector<Row>& rows)
    {
        BParInternalMod* m = group->internalModulators.resetSlot(slot);
        EXPECT_NE(m, nullptr);
        m->type = BParInternalMod::kLFO;
        setRows(*m, rows);
        return *m;
    }
    BParExternalMod& source(int32_t slot, int32_t kind, const std::vector<Row>& rows)
    {
        BParExternalMod* s = group->externalModulators.resetSlot(slot);
        EXPECT_NE(s, nullptr);
        s->sourceType = kind;
        s->source = kind == BParExternalMod::kExternalSource ? BParExternalMod::kMidiController : 0;
        setRows(*s, rows);
        return *s;
    }
    static std::vector<Row> rows(const BParModBase* block)
    {
        std::vector<Row> out;
        if (!block)
            return out;
        for (int32_t t = 0; t < block->targetCount; ++t)
            out.emplace_back(block->targets[t].destination, block->targets[t].objectIndex);
        return out;
    }
    void remove(int32_t index, int32_t kind) { engine->removeModulationTargets(kAddress, 0, index, kind); }

    static constexpr int32_t kAddress = 2 * 128;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
};

TEST_F(ModulationCleanupTest, AnEffectSlotGoingAwayTakesItsRecordsAndTheModulatorsLeftWithout)
{
    // LFO 0 modulates only slot 3's cutoff; LFO 1 also slot 2 and the volume.
    lfo(0, {{30, 3}});
    BParInternalMod& kept = lfo(1, {{30, 3}, {31, 2}, {2, 255}});
    BParExternalMod& wheel = source(5, BParExternalMod::kExternalSource, {{30, 3}, {24, 3}});
    source(6, BParExternalMod::kExternalSource, {{40, 2}});

    remove(3, kRemoveEffectSlotParameters);

    EXPECT_EQ(group->internalModulators.slot(0), nullptr) << "its only target went with slot 3";
    EXPECT_EQ(rows(&kept), (std::vector<Row>{{31, 2}, {2, 255}}));
    // The records moved down with their names; the freed ones are cleared.
    EXPECT_STREQ(kept.targetNames[0].text(), "row 1");
    EXPECT_STREQ(kept.targetNames[1].text(), "row 2");
    EXPECT_STREQ(kept.targetNames[2].text(), "<none>");
    EXPECT_EQ(kept.targets[2].destination, 0);
    EXPECT_EQ(kept.targets[2].objectIndex, 255);
    EXPECT_EQ(kept.targets[0].flags & kTargetRemovalMark, 0);
    EXPECT_EQ(group->externalModulators.slot(5), nullptr);
    EXPECT_EQ(rows(group->externalModulators.slot(6)), (std::vector<Row>{{40, 2}})) << "slot 2 stays";
    (void)wheel;
}

TEST_F(ModulationCleanupTest, ADeletedModulatorTakesTheAssignmentsToItsOwnParameters)
{
    lfo(4, {{50, 1}});                              // only on effect slot 1
    lfo(7, {{19, 4}, {19, 5}, {2, 255}});           // frequency of LFOs 4 and 5
    source(0, BParExternalMod::kExternalSource, {{18, 4}}); // intensity of LFO 4 only

    remove(1, kRemoveEffectSlotParameters);

    EXPECT_EQ(group->internalModulators.slot(4), nullptr);
    EXPECT_EQ(rows(group->internalModulators.slot(7)), (std::vector<Row>{{19, 5}, {2, 255}}));
    EXPECT_EQ(group->externalModulators.slot(0), nullptr) << "left without a destination";
}

TEST_F(ModulationCleanupTest, TheIndexTestAndTheRangesOfEachKind)
{
    struct Case {
        int32_t index;
        int32_t kind;
        std::vector<Row> before;
        std::vector<Row> after;
    };
    const std::vector<Case> cases = {
        // Kind 0: 18..20, 125..156, 164, 167..198 of the named modulator.
        {3, kRemoveModulatorParameters, {{18, 3}, {20, 3}, {21, 3}, {125, 3}, {156, 2}, {164, 3}, {166, 3}, {198, 3}, {2, 3}},
         {{21, 3}, {156, 2}, {166, 3}, {2, 3}}},
        // The "any" index takes the records of every modulator.
        {kAnyModulationIndex, kRemoveModulatorParameters, {{19, 1}, {19, 7}, {170, 12}, {2, 255}}, {{2, 255}}},
        // Kind 1: 23..122 of the named slot, or of every slot.
        {6, kRemoveEffectSlotParameters, {{22, 6}, {23, 6}, {122, 6}, {123, 6}, {60, 5}}, {{22, 6}, {123, 6}, {60, 5}}},
        {0xFF, kRemoveEffectSlotParameters, {{23, 0}, {122, 7}, {2, 255}}, {{2, 255}}},
        // Kinds 2 and 3 do not look at the index byte.
        {-1, kRemoveSourceModeParameters, {{9, 0}, {10, 4}, {14, 255}, {15, 0}}, {{9, 0}, {15, 0}}},
        {-1, kRemoveSourceModeSpeedParameters, {{10, 0}, {11, 9}, {12, 255}, {13, 0}}, {{10, 0}, {13, 0}}},
    };
    for (const Case& c : cases) {
        lfo(9, c.before);
        remove(c.index, c.kind);
        EXPECT_EQ(rows(group->internalModulators.slot(9)), c.after) << "kind " << c.kind << " index " << c.index;
    }
    // A modulator of type 0, or an external source without a source, is not
    // looked at.
    BParInternalMod& idle = lfo(2, {{30, 1}});
    idle.type = BParInternalMod::kNone;
    BParExternalMod& unset = source(3, BParExternalMod::kExternalSource, {{30, 1}});
    unset.source = 0;
    remove(1, kRemoveEffectSlotParameters);
    EXPECT_EQ(rows(group->internalModulators.slot(2)), (std::vector<Row>{{30, 1}}));
    EXPECT_EQ(rows(group->externalModulators.slot(3)), (std::vector<Row>{{30, 1}}));
}

TEST_F(ModulationCleanupTest, AfterAReadAssignmentsToWhatIsMissingGo)
{
    group->insertEffects.resetSlot(2)->type = BParFX::kLoFi;
    group->insertEffects.resetSlot(4); // a block of type 0: empty
    group->sourceMode.type = BParSrcMode::kStreaming;
    BParInternalMod& idle = lfo(1, {{2, 255}});
    idle.type = BParInternalMod::kNone;
    lfo(0, {{40, 2}, {40, 4}, {50, 6}, {19, 1}, {19, 0}, {12, 255}, {2, 255}});

    pruneGroupModulation(*engine, kAddress, 0);

    // Slot 2 is there; 4 and 6 are not; modulator 1 has no type, modulator
    // 0 is itself; direct-from-disk playback has no source-mode targets.
    EXPECT_EQ(rows(group->internalModulators.slot(0)), (std::vector<Row>{{40, 2}, {19, 0}, {2, 255}}));

    // A time-stretch mode keeps its destinations.
    group->sourceMode.type = BParSrcMode::kTimeMachine2;
    lfo(0, {{12, 255}, {2, 255}});
    pruneGroupModulation(*engine, kAddress, 0);
    EXPECT_EQ(rows(group->internalModulators.slot(0)), (std::vector<Row>{{12, 255}, {2, 255}}));

    // Missing instruments and groups are ignored.
    pruneGroupModulation(*engine, kAddress + 1, 0);
    pruneGroupModulation(*engine, kAddress, 5);
}

TEST_F(ModulationCleanupTest, ModulatorsWithAnEmptyRecordAndTheDestinationQuery)
{
    lfo(0, {{2, 255}, {0, 255}});
    lfo(1, {{2, 255}});
    source(0, BParExternalMod::kExternalSource, {{0, 255}, {3, 255}});
    source(1, BParExternalMod::kExternalSource, {{0, 255}}); // nothing real: kept
    EXPECT_FALSE(groupModulatesDestinations97To121(*group));
    lfo(2, {{121, 1}});
    EXPECT_TRUE(groupModulatesDestinations97To121(*group));
    group->internalModulators.slot(2)->type = BParInternalMod::kNone;
    EXPECT_FALSE(groupModulatesDestinations97To121(*group)) << "a modulator without type does not count";

    dropModulatorsWithEmptyTargets(*engine, kAddress, 0);
    EXPECT_EQ(group->internalModulators.slot(0), nullptr);
    EXPECT_NE(group->internalModulators.slot(1), nullptr);
    EXPECT_EQ(group->externalModulators.slot(0), nullptr);
    EXPECT_NE(group->externalModulators.slot(1), nullptr);
}

TEST_F(ModulationCleanupTest, ZoneEnvelopesFollowTheSourcesThatDriveThem)
{
    const BZoneEnvPoint points[2] = {{0, 0.0f, 0.0f}, {400, 1.0f, 0.0f}};
    auto envelope = [&](BZone& zone, int32_t slot, int16_t source, int32_t target, int8_t index) {
        ASSERT_TRUE(zone.envelopes[slot].setPoints(points, 2));
        zone.envelopes[slot].extModIdx = source;
        zone.envelopes[slot].target = target;
        zone.envelopes[slot].targetIdx = index;
    };
    BZone& zone = addZoneWithSample(*program, "/s/a.wav");
    source(0, BParExternalMod::kZoneEnvelope, {{2, 255}});  // still the volume
    source(1, BParExternalMod::kZoneEnvelope, {{3, 255}});  // retargeted from volume to pan
    source(2, BParExternalMod::kZoneEnvelope, {{6, 255}});  // no envelope uses it
    source(3, BParExternalMod::kZoneEnvelope, {{2, 255}, {3, 255}}); // two targets: no envelope fits
    envelope(zone, 0, 0, 2, -1);
    envelope(zone, 1, 1, 2, -1);
    envelope(zone, 2, 3, 2, -1);
    envelope(zone, 5, 0, 0, 0); // not yet tied to a destination: takes its source's
    zone.editorState.zleIdxDisplayed = 1;

    pruneZoneEnvelopes(*engine, kAddress, 0);

    EXPECT_EQ(zone.envelopes[0].pointCount(), 2);
    EXPECT_EQ(zone.envelopes[5].pointCount(), 2);
    EXPECT_EQ(zone.envelopes[5].target, 2);
    EXPECT_EQ(uint8_t(zone.envelopes[5].targetIdx), 255);
    for (int32_t freed : {1, 2}) {
        EXPECT_EQ(zone.envelopes[freed].pointCount(), 0) << freed;
        EXPECT_EQ(zone.envelopes[freed].extModIdx, -1) << freed;
    }
    EXPECT_EQ(zone.editorState.zleIdxDisplayed, -1) << "the shown envelope was freed";
    EXPECT_NE(group->externalModulators.slot(0), nullptr);
    for (int32_t gone : {1, 2, 3})
        EXPECT_EQ(group->externalModulators.slot(gone), nullptr) << gone;
}

TEST_F(ModulationCleanupTest, MorphFiltersLoseLinksToMapsThatAreGone)
{
    program->morphMaps.resize(1);
    program->morphMaps[0].id = 7;
    BParFX& known = *group->insertEffects.resetSlot(0);
    known.type = BParFX::kMorphFilter;
    known.dyx.morphMapIdx = 7;
    BParFX& lost = *group->insertEffects.resetSlot(1);
    lost.type = BParFX::kMorphFilter;
    lost.dyx.morphMapIdx = 8;
    BParFX& other = *group->insertEffects.resetSlot(2);
    other.type = BParFX::kLoFi;
    other.dyx.morphMapIdx = 8; // not a morphing filter: left alone

    resetLostEffectLinks(*program);

    EXPECT_EQ(known.dyx.morphMapIdx, 7);
    EXPECT_EQ(lost.dyx.morphMapIdx, -1);
    EXPECT_EQ(other.dyx.morphMapIdx, 8);
}

} // namespace
