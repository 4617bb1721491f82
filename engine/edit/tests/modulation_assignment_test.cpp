// Modulation dropped on one group reaching the edit-selected groups: link
// ids, compatibility of the addressed effect or modulator, full slots and
// full target lists, the source index, curve points (inserted, removed, set)
// and name lookups.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/external_source_index.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using patchiotest::TreeTest;

// The first place of slot 1, as addresses count 128 to a slot.
constexpr int32_t kAssignAddress = 128;
constexpr int32_t kAssignVolume = 2;
constexpr int32_t kFilterCutoff = 30; // an effect-parameter destination
constexpr int32_t kModFrequency = 19; // a modulator-parameter destination

class ModulationAssignmentTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // Three groups, which count as selected for editing unless a test clears the flag; that is
        // why an assignment made on group 0 can reach groups 1 and 2.
        program = &makeProgram(kAssignAddress, 3);
    }
    BGroup& group(int32_t g) { return *program->group(g); }
    // An LFO in use in slot `slot` of group `g` with link id `link`.
    BParInternalMod& lfo(int32_t g, int32_t slot, int32_t link, int32_t destination = kAssignVolume)
    {
        // The slot gets a fresh block, so nothing an earlier call put there remains. The null
        // check is an EXPECT because gtest's ASSERT macros return without a value, which a
        // function returning a reference cannot do.
        BParInternalMod* m = group(g).internalModulators.resetSlot(slot);
        EXPECT_NE(m, nullptr);
        m->type = BParInternalMod::kLFO;
        // Modulators in different groups count as copies of each other by this id, not by their
        // slot, so tests can place linked copies in different slots.
        m->classId = link;
        m->targetCount = 1;
        m->targets[0].destination = destination;
        return *m;
    }
    void effect(int32_t g, int32_t slot, int32_t type)
    {
        BParFX* fx = group(g).insertEffects.resetSlot(slot);
        ASSERT_NE(fx, nullptr);
        fx->type = type;
    }
    // Slots of group `g` holding internal modulators of type `type`.
    std::vector<int32_t> slotsOfType(int32_t g, int32_t type)
    {
        std::vector<int32_t> out;
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            if (const BParInternalMod* block = group(g).internalModulators.slot(m); block && block->type == type)
                out.push_back(m);
        return out;
    }
    // Copies the program's index into a plain vector for comparison; a program that has no index
    // yet gives an empty one.
    std::vector<BExternalSourceEntry> sourceIndex() const
    {
        std::vector<BExternalSourceEntry> out;
        if (program->externalSourceIndex)
            out.assign(program->externalSourceIndex->begin(), program->externalSourceIndex->end());
        return out;
    }

    BProgram* program = nullptr;
};

TEST_F(ModulationAssignmentTest, ANewLfoLandsInEverySelectedGroupWithRoomUnderOneNewLinkId)
{
    for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
        lfo(1, m, 40 + m).type = BParInternalMod::kEnvelope;
    // Leaves slot 0 of group 2 taken, so the new LFO has to go to slot 1 there while it takes slot
    // 0 in group 0.
    lfo(2, 0, 7);
    // Group 1 uses the ids 40 to 55 and group 2 the id 7. The next id is one above the highest in
    // the program, not the lowest free one.
    ASSERT_EQ(program->nextModulationLinkId(), 56);

    // The arguments after the group are the modulator type, its waveform, the destination, and the
    // slot of the addressed module, -1 for a destination such as volume that has none. The result
    // is the slot used in the addressed group.
    ASSERT_EQ(engine->addInternalModulator(kAssignAddress, 0, BParInternalMod::kLFO, 2, kAssignVolume, -1), 0);

    const BParInternalMod* a = group(0).internalModulators.slot(0);
    const BParInternalMod* c = group(2).internalModulators.slot(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(slotsOfType(1, BParInternalMod::kLFO), std::vector<int32_t>{}) << "all 16 slots were in use";
    EXPECT_EQ(a->classId, 56);
    EXPECT_EQ(c->classId, 56);
    EXPECT_EQ(a->lfo.waveform, 2);
    EXPECT_EQ(a->targetCount, 1);
    EXPECT_EQ(a->targets[0].destination, kAssignVolume);
    EXPECT_FLOAT_EQ(a->targets[0].intensity, 1.0f);
    EXPECT_STREQ(a->name.text(), "LFO_TRI") << "the default name";
    EXPECT_EQ(group(0).findInternalByLinkId(56), 0);
    EXPECT_EQ(group(2).findEqualInternal(*a, -1), 1);
    // The second argument limits the search to one slot, and -1 searches them all. Slot 0 of group
    // 2 holds the older LFO with another link id, so it is no match.
    EXPECT_EQ(group(2).findEqualInternal(*a, 0), -1);
}

TEST_F(ModulationAssignmentTest, AnotherGroupTakesATargetOnlyWhereTheAddressedModuleIsAlike)
{
    effect(0, 3, BParFX::kFilter);
    effect(1, 3, BParFX::kFilter);
    effect(2, 3, BParFX::kCompressor);
    // For an effect destination the last argument is the effect slot. Another group takes the
    // assignment only if the same slot holds the same effect type, as in group 1.
    ASSERT_EQ(engine->addInternalModulator(kAssignAddress, 0, BParInternalMod::kLFO, 0, kFilterCutoff, 3), 0);
    EXPECT_EQ(slotsOfType(0, BParInternalMod::kLFO).size(), 1u);
    EXPECT_EQ(slotsOfType(1, BParInternalMod::kLFO).size(), 1u);
    EXPECT_EQ(slotsOfType(2, BParInternalMod::kLFO).size(), 0u) << "slot 3 holds another effect type";

    // A modulator destination: the linked copy of the addressed modulator
    // sits in another slot in group 1, and group 2 has none.
    lfo(0, 9, 20);
    lfo(1, 4, 20);
    // The same slot as in group 0 but another link id: for a modulator destination the slot alone
    // does not make it the counterpart.
    lfo(2, 9, 21);
    ASSERT_EQ(engine->addInternalModulator(kAssignAddress, 0, BParInternalMod::kEnvelope, 1, kModFrequency, 9), 0);
    const std::vector<int32_t> envelopes = slotsOfType(1, BParInternalMod::kEnvelope);
    ASSERT_EQ(envelopes.size(), 1u);
    // The index is translated for each group. The call named slot 9, but group 1 keeps its linked
    // copy in slot 4, and an unchanged 9 would point at an empty slot.
    EXPECT_EQ(group(1).internalModulators.slot(envelopes[0])->targets[0].objectIndex, 4);
    EXPECT_EQ(slotsOfType(2, BParInternalMod::kEnvelope).size(), 0u);
}

TEST_F(ModulationAssignmentTest, ATargetFindsTheLinkedCopiesAndAFullCopyRefusesWithNothingChanged)
{
    lfo(0, 2, 5);
    lfo(1, 6, 5);
    lfo(2, 0, 5);
    // Group 2 holds a linked copy too, so only the selection can keep it from getting the target.
    group(2).selectedForEdit = false;

    // Adds destination 3 to the modulator in slot 2. -1 again means that no module is addressed,
    // and the final false lets the edit reach the other selected groups.
    ASSERT_EQ(engine->addModulatorTarget(kAssignAddress, 0, 2, 3, -1, false), 0);
    const BParInternalMod& a = *group(0).internalModulators.slot(2);
    const BParInternalMod& b = *group(1).internalModulators.slot(6);
    EXPECT_EQ(a.targetCount, 2);
    EXPECT_EQ(b.targetCount, 2) << "found by link id in another slot";
    EXPECT_EQ(b.targets[1].destination, 3);
    // The highest id was 5, so the edited copies move on to 6 together. They stay linked to each
    // other, while the unselected copy, which lacks the new target, is no longer equal to them.
    EXPECT_EQ(a.classId, 6);
    EXPECT_EQ(b.classId, 6);
    EXPECT_EQ(group(2).internalModulators.slot(0)->targetCount, 1) << "not selected";

    // Group 0's copy is full: group 1, visited first, must not change.
    BParInternalMod& full = *group(0).internalModulators.slot(2);
    full.targetCount = BParModBase::kMaxTargets;
    // Rows 0 and 1 are in use from the steps above, so filling starts at 2.
    for (int32_t t = 2; t < BParModBase::kMaxTargets; ++t)
        full.targets[t].destination = 3;
    EXPECT_EQ(engine->addModulatorTarget(kAssignAddress, 0, 2, 4, -1, false), -1);
    // Every linked copy has to be checked for room before the first one is written. Otherwise the
    // copies would end up with different targets under the same link id.
    EXPECT_EQ(b.targetCount, 2);
    EXPECT_EQ(b.classId, 6);

    EXPECT_EQ(engine->addModulatorTarget(kAssignAddress, 0, 3, 4, -1, false), -1) << "an empty slot";
}

TEST_F(ModulationAssignmentTest, ControllerSourcesEnterTheIndexOncePerGroupAndSlotVelocityNever)
{
    // 7 is the controller number here, and the final false spreads the source over the selected
    // groups. In the next call 7 is the source itself, velocity, and true keeps it in group 1.
    ASSERT_EQ(engine->addExternalSource(kAssignAddress, 0, BParExternalMod::kMidiController, 7, kAssignVolume, -1, false), 0);
    ASSERT_EQ(engine->addExternalSource(kAssignAddress, 1, 7, 0, kAssignVolume, -1, true), 0);

    const std::vector<BExternalSourceEntry> expected = {
        externalSourceKey(4, 7, 0, 0), externalSourceKey(4, 7, 1, 0), externalSourceKey(4, 7, 2, 0)};
    // There is one entry for each of the three groups and none for the velocity source, although
    // it was added successfully.
    EXPECT_EQ(sourceIndex(), expected);
    const BParExternalMod& cc = *group(1).externalModulators.slot(0);
    EXPECT_EQ(cc.sourceType, BParExternalMod::kExternalSource);
    EXPECT_EQ(cc.ccNumber, 7);
    // External sources get link ids of their own: the first one in this program gets 0, and the
    // velocity source after it gets 1.
    EXPECT_EQ(cc.classId, 0);
    EXPECT_STREQ(cc.name.text(), "CC_VOLUME");
    const BParExternalMod& velocity = *group(1).externalModulators.slot(1);
    EXPECT_EQ(velocity.source, 7);
    EXPECT_EQ(velocity.classId, 1);
    EXPECT_EQ(group(0).externalModulators.slot(1), nullptr) << "this group only";
    EXPECT_EQ(group(1).findExternalByLinkId(1), 1);
    EXPECT_EQ(group(2).findEqualExternal(cc, -1), 0);
    // Velocity was added to group 1 alone, so group 2 has nothing equal to it.
    EXPECT_EQ(group(2).findEqualExternal(velocity, -1), -1);

    EXPECT_EQ(engine->addExternalSource(kAssignAddress, 0, 5, 0, kAssignVolume, -1, false), -1) << "no source 5";
}

TEST_F(ModulationAssignmentTest, CurvePointsGoBetweenExistingOnesOfAnActiveCurve)
{
    BParInternalMod& m = lfo(0, 0, 1);
    ASSERT_NE(m.targets[0].useCurve(), nullptr); // (0, 0) and (1, 1)
    // The point is put in order by its x, and the result is its index: 0.5 lies between the end
    // points at 0 and 1, so it becomes point 1 and the old last point moves up to 2.
    EXPECT_EQ(engine->insertCurvePoint(kAssignAddress, 0, 0, 0, 0.5f, 0.25f), 1);
    const BModCurve& curve = *m.targets[0].curve;
    ASSERT_EQ(curve.count, 3);
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.5f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.25f);
    EXPECT_FLOAT_EQ(curve.points[2].x, 1.0f);

    struct Case {
        int32_t slot, target;
        float x;
        const char* why;
    };
    // Slot numbers run on from the 16 internal modulators to the external ones, so slot 16 means
    // external source 0, which is empty here. A new point must lie before the last one, so x = 1.0
    // is refused as well as 1.5.
    for (const Case& c : {Case{0, 0, 1.5f, "beyond the last point"}, Case{0, 0, 1.0f, "at the last point"},
                          Case{0, 1, 0.5f, "no such target"}, Case{1, 0, 0.5f, "no modulator"},
                          Case{16, 0, 0.5f, "no external source"}})
        EXPECT_EQ(engine->insertCurvePoint(kAssignAddress, 0, c.slot, c.target, c.x, 0.0f), -1) << c.why;

    m.targets[0].curve->count = BModCurve::kMaxPoints;
    // Spreads the 32 points evenly from 0 to 1. The x of 0.01 tried next falls between the first
    // two, at 0 and about 0.032, so its position is valid and only the full curve can refuse it.
    for (int32_t p = 0; p < BModCurve::kMaxPoints; ++p)
        m.targets[0].curve->points[p].x = float(p) / 31.0f;
    EXPECT_EQ(engine->insertCurvePoint(kAssignAddress, 0, 0, 0, 0.01f, 0.0f), -1) << "32 points";
    m.targets[0].activateTable();
    EXPECT_EQ(engine->insertCurvePoint(kAssignAddress, 0, 0, 0, 0.01f, 0.0f), -1) << "the table shapes the target";
}

TEST_F(ModulationAssignmentTest, CurvePointsAreRemovedAndTheirFieldsSetOnAnActiveCurveOnly)
{
    BParInternalMod& m = lfo(0, 0, 1);
    ASSERT_NE(m.targets[0].useCurve(), nullptr);
    ASSERT_EQ(engine->insertCurvePoint(kAssignAddress, 0, 0, 0, 0.5f, 0.25f), 1);
    BModTarget& row = m.targets[0];
    // This reference is read again after each edit below, so the edits have to change the curve in
    // place and not put a new one in the row.
    const BModCurve& curve = *row.curve;
    // The running LFO's target program, which each edit of the curve makes
    // anew.
    const auto running = [&]() -> const void* {
        // The lookup gives null when no modulator of this kind runs in the slot or its first
        // target is missing, so a failed lookup shows up in the ASSERT below and does not crash.
        auto* mod = dynamic_cast<BContMod*>(group(0).modulatorObjects[0].object);
        return mod && mod->target(0) ? mod->target(0)->program() : nullptr;
    };
    const void* before = running();
    // Without this check the later comparison would prove nothing, since a program appearing where
    // there was none would also count as a change.
    ASSERT_NE(before, nullptr);
    // The arguments after the group are modulator slot, target row, point, field and value. The
    // result is 0 on success and -1 on refusal.
    EXPECT_EQ(engine->setCurvePoint(kAssignAddress, 0, 0, 0, 1, BEngine::kCurveX, 0.4f), 0);
    EXPECT_EQ(engine->setCurvePoint(kAssignAddress, 0, 0, 0, 1, BEngine::kCurveY, 0.75f), 0);
    EXPECT_EQ(engine->setCurvePoint(kAssignAddress, 0, 0, 0, 0, BEngine::kCurveCurvature, -0.5f), 0);
    EXPECT_NE(running(), before) << "the edited curve reached the running LFO";
    // An edit marks the row as changed, and handing the new shape to the running modulator clears
    // the mark again. A mark still set would mean the change had not been picked up.
    EXPECT_FALSE(row.shapingChanged) << "and the mark was taken";
    EXPECT_FLOAT_EQ(curve.points[1].x, 0.4f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.75f);
    EXPECT_FLOAT_EQ(curve.points[0].curvature, -0.5f);

    struct Case {
        int32_t slot, target, point, field;
        const char* why;
    };
    for (const Case& c : {Case{0, 0, 3, 0, "no point 3"}, Case{0, 0, -1, 0, "no point -1"},
                          Case{0, 0, 1, 3, "no field 3"}, Case{0, 1, 1, 0, "no such target"},
                          Case{1, 0, 1, 0, "no modulator"}}) {
        EXPECT_EQ(engine->setCurvePoint(kAssignAddress, 0, c.slot, c.target, c.point, c.field, 0.9f), -1) << c.why;
        // Removal has no field argument. The case with field 3 names the existing point 1, which
        // removal would really take away, so it is left out here.
        if (c.field <= BEngine::kCurveCurvature)
            EXPECT_EQ(engine->removeCurvePoint(kAssignAddress, 0, c.slot, c.target, c.point), -1) << c.why;
    }
    // None of the refused calls may have written its 0.9 into point 1.
    EXPECT_FLOAT_EQ(curve.points[1].y, 0.75f);

    // The point goes and the last one moves down into its place.
    EXPECT_EQ(engine->removeCurvePoint(kAssignAddress, 0, 0, 0, 1), 0);
    // Three points become two, and the old end point at (1, 1) is now point 1.
    ASSERT_EQ(curve.count, 2);
    EXPECT_FLOAT_EQ(curve.points[1].x, 1.0f);
    EXPECT_FLOAT_EQ(curve.points[1].y, 1.0f);
    row.activateTable();
    EXPECT_EQ(engine->removeCurvePoint(kAssignAddress, 0, 0, 0, 1), -1) << "the table shapes the target";
    EXPECT_EQ(curve.count, 2);
}

TEST_F(ModulationAssignmentTest, ModulatorsAndTargetsAreFoundByTheirNames)
{
    BParInternalMod& m = lfo(0, 3, 1);
    m.name = "Wobble";
    // Two target rows are in use, so that the name given to row 1 belongs to a live target.
    m.targetCount = 2;
    m.targets[1].destination = 3;
    m.targetNames[1] = "Pan";
    BParExternalMod* s = group(0).externalModulators.resetSlot(4);
    s->sourceType = BParExternalMod::kExternalSource;
    s->source = 7;
    s->targetCount = 1;
    s->targets[0].destination = kAssignVolume;
    s->name = "Touch";

    EXPECT_EQ(engine->findModulatorByName(kAssignAddress, 0, -1, "Wobble"), 3);
    // The result uses the common numbering: external slot 4 comes after the 16 internal ones, so
    // 16 + 4 = 20.
    EXPECT_EQ(engine->findModulatorByName(kAssignAddress, 0, -1, "Touch"), 20);
    // With a modulator slot in place of -1 the search goes through that modulator's target names,
    // and the result is the row, here 1.
    EXPECT_EQ(engine->findModulatorByName(kAssignAddress, 0, 3, "Pan"), 1);
    EXPECT_EQ(engine->findModulatorByName(kAssignAddress, 0, -1, "wobble"), -1) << "byte for byte";
    // Slot 2 holds no modulator, and a "Pan" in slot 3 must not be found from there.
    EXPECT_EQ(engine->findModulatorByName(kAssignAddress, 0, 2, "Pan"), -1);
    // The instrument has only three groups, so group 9 gives -1 like a name that is not there.
    EXPECT_EQ(engine->findModulatorByName(kAssignAddress, 9, -1, "Wobble"), -1);
}

} // namespace
