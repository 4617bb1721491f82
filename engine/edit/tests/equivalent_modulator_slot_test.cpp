// The counterpart of a group's modulation slot in another group.

#include "engine/edit/equivalent_modulator_slot.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks equivalentModulatorSlot, which takes a modulation slot of one group and finds the slot
// that plays the same part in another, or -1. Group 0 is the source and group 1 the target, and
// the tests fill slots step by step to see the answer change. Internal modulators are numbered
// from 0 and external sources from 16 in one common range.
class EquivalentModulatorSlotTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    }
    // A modulator of `type` with one target in `slot` of group `g`.
    void internal(int32_t g, int32_t slot, int32_t type, bool withTarget = true)
    {
        BParInternalMod* m = program->group(g)->internalModulators.resetSlot(slot);
        ASSERT_NE(m, nullptr);
        m->type = type;
        m->targetCount = 1;
        // A slot counts as in use through its target's destination: 0 drives nothing, although the
        // count is 1 either way.
        m->targets[0].destination = withTarget ? 1 : 0;
    }
    // An external source (type 1) of `source` in source slot `slot`.
    void external(int32_t g, int32_t slot, int32_t source, int32_t controller = 0)
    {
        BParExternalMod* m = program->group(g)->externalModulators.resetSlot(slot);
        ASSERT_NE(m, nullptr);
        m->sourceType = BParExternalMod::kExternalSource;
        m->source = source;
        m->ccNumber = uint8_t(controller);
        m->targetCount = 1;
        m->targets[0].destination = 1;
    }
    int32_t equivalent(int32_t slot) { return equivalentModulatorSlot(*engine, 0, 0, 1, slot); }

    BProgram* program = nullptr;
};

// The match goes by type and takes the lowest slot in use. With LFOs in 9 and 2 the answer is 9,
// as slot 2 drives nothing; adding one in slot 3 changes it to 3.
TEST_F(EquivalentModulatorSlotTest, InternalModulatorsMatchByTypeInSlotOrder)
{
    internal(0, 5, BParInternalMod::kLFO);
    EXPECT_EQ(equivalent(5), -1) << "nothing in the target";
    internal(1, 5, BParInternalMod::kEnvelope);
    EXPECT_EQ(equivalent(5), 5) << "no modulator of that type: the same slot while it is in use";
    internal(1, 9, BParInternalMod::kLFO);
    internal(1, 2, BParInternalMod::kLFO, false);
    EXPECT_EQ(equivalent(5), 9) << "the first LFO in use; slot 2 drives nothing";
    internal(1, 3, BParInternalMod::kLFO);
    EXPECT_EQ(equivalent(5), 3);

    internal(0, 6, BParInternalMod::kLFO, false);
    EXPECT_EQ(equivalent(6), -1) << "the source slot drives nothing";
    EXPECT_EQ(equivalentModulatorSlot(*engine, 0, 1, 1, 6), 6) << "the same group";
    EXPECT_EQ(equivalentModulatorSlot(*engine, 0, 0, 2, 5), -1) << "no such group";
    EXPECT_EQ(equivalent(48), -1);
}

// Two conditions hold together: the target's slot of the same number must be in use, and some
// source there must have the same input. The match itself may sit in another slot, as 12 does for
// 4.
TEST_F(EquivalentModulatorSlotTest, ExternalSourcesMatchByTheirInput)
{
    external(0, 4, BParExternalMod::kMidiController, 7);
    EXPECT_EQ(equivalent(16 + 4), -1) << "the target's slot 4 is not in use";
    external(1, 4, 7); // velocity
    EXPECT_EQ(equivalent(16 + 4), -1) << "no source of controller 7 in the target";
    external(1, 10, BParExternalMod::kMidiController, 1);
    external(1, 12, BParExternalMod::kMidiController, 7);
    EXPECT_EQ(equivalent(16 + 4), 16 + 12) << "the controller number counts";
    external(0, 0, 7);
    EXPECT_EQ(equivalent(16), -1) << "the target's slot 0 is not in use";
    // Any source will do to bring slot 0 into use; the answer is still slot 4, where the input
    // matches.
    external(1, 0, 1);
    EXPECT_EQ(equivalent(16), 16 + 4) << "the velocity source";
}

} // namespace
