// Destination base values through the engine, for a voice of a group whose
// insert slots and modulator slots hold live objects: the fixed answers,
// the effect rows that need an object of their class, the modulator rows and
// the envelope time scales; an empty slot lets the later rules answer.
#include "engine/voices/destination_values.h"

#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_poles.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Gives each test a one-group instrument and a voice that points at it. Tests put live objects
// into the group's slots, set fields on the object or its block, and compare what the engine
// answers through base().
class DestinationValues : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        BProgram* program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        group = program->group(0);
        ASSERT_NE(group, nullptr);
        // These must match the instrument created at address 0 and its first group, because the
        // engine finds the group through them.
        voice.address = 0;
        voice.groupIndex = 0;
    }

    // A live effect object of `classId` in insert slot `slot`, with a block
    // of the same type.
    template <class T>
    T& addEffect(int32_t slot, int32_t classId)
    {
        BSoundObjSlot& objectSlot = group->effectObjects[slot];
        objectSlot.create<T>();
        EXPECT_NE(objectSlot.object, nullptr);
        // Overrides the id the object was built with, so one C++ class can stand in for several
        // effect types; the tests below use BFilter2PoleLP for filters, saturation and tape.
        objectSlot.object->classId = classId;
        objectSlot.live = true;
        BParFX* block = group->insertEffects.resetSlot(slot);
        EXPECT_NE(block, nullptr);
        // The block must name the same type as the object: 0x40852 splits into type 8 and filter
        // type 0x52, which is 82.
        block->type = (classId >> 8) & 0xFF;
        block->filter.type = classId & 0xFF;
        return *static_cast<T*>(objectSlot.object);
    }
    BParFX& block(int32_t slot) { return *group->insertEffects.slot(slot); }
    template <class T>
    T& addModulator(int32_t slot, int32_t classId)
    {
        // No block is set up here: the modulator tests set their values on the object itself.
        BSoundObjSlot& objectSlot = group->modulatorObjects[slot];
        objectSlot.create<T>();
        EXPECT_NE(objectSlot.object, nullptr);
        objectSlot.object->classId = classId;
        objectSlot.live = true;
        return *static_cast<T*>(objectSlot.object);
    }
    float base(int32_t destination, int32_t slot) { return engine->destinationBaseValue(&voice, destination, slot); }

    BGroup* group = nullptr;
    BVoice voice;
};

TEST_F(DestinationValues, FixedAnswersAndAnEmptySlot)
{
    struct Case {
        int32_t destination;
        float expected;
    };
    // Slot 2 holds neither an effect nor a modulator. Destinations 24, 25, 19 and 20 get other
    // answers in the tests below once a fitting object is there.
    for (const Case& c : {Case{24, 0.0f}, Case{25, 0.0f}, Case{2, 1.0f}, Case{97, 1.0f}, Case{105, 1.0f},
                          Case{121, 1.0f}, Case{3, 0.0f}, Case{6, 0.0f}, Case{14, 0.0f}, Case{18, 0.0f},
                          Case{19, 0.5f}, Case{20, 0.5f}, Case{130, 0.0f}, Case{400, 0.0f}})
        EXPECT_EQ(base(c.destination, 2), c.expected) << c.destination;

    // Destination 2 answers 1 for a proper voice, so the 0 here can only come from the missing
    // voice. The stray voice below relies on the same contrast, with a group index where no group
    // exists.
    EXPECT_EQ(engine->destinationBaseValue(nullptr, 2, 0), 0.0f) << "no voice";
    BVoice stray;
    stray.address = 0;
    stray.groupIndex = 5;
    EXPECT_EQ(engine->destinationBaseValue(&stray, 2, 0), 0.0f) << "a voice without a group";
}

TEST_F(DestinationValues, EffectRowsNeedALiveObjectOfTheirClass)
{
    addEffect<BFilter2PoleLP>(0, 0x40805);
    block(0).filter.cutoff = 0.6f;
    block(0).filter.resonance = 0.3f;
    EXPECT_FLOAT_EQ(base(24, 0), 0.6f);
    EXPECT_FLOAT_EQ(base(25, 0), 0.3f);
    EXPECT_EQ(base(47, 0), 0.0f) << "cutoff LP is the simple LP/HP filter's";

    // Same C++ class as slot 0, but the class id now selects the rows 47 and 48, and 24 no longer
    // answers.
    addEffect<BFilter2PoleLP>(1, 0x40852); // simple LP/HP (82)
    block(1).filter.lpCutoff = 0.7f;
    block(1).filter.hpCutoff = 0.2f;
    EXPECT_FLOAT_EQ(base(47, 1), 0.7f);
    EXPECT_FLOAT_EQ(base(48, 1), 0.2f);
    EXPECT_EQ(base(24, 1), 0.0f);

    // The EQ rows are read from the object's applied band values, not from the block. Index 1 is
    // the second band.
    BEQ2Band& eq = addEffect<BEQ2Band>(3, 0x40857); // two bands (87)
    eq.bands[1].frequencyApplied = 0.45f;
    eq.bands[1].gainApplied = 0.55f;
    EXPECT_FLOAT_EQ(base(34, 3), 0.45f);
    EXPECT_FLOAT_EQ(base(36, 3), 0.55f);
    EXPECT_EQ(base(37, 3), 0.0f) << "a two-band EQ has no third band";
    EXPECT_EQ(base(24, 3), 0.0f) << "an EQ has no cutoff";

    addEffect<BFilter2PoleLP>(4, 0x40700); // saturation
    // The row answers 0.6 for a stored shape of 0.3, so this value is scaled on the way out,
    // unlike the tape's gain below.
    block(4).shaper.shape = 0.3f;
    EXPECT_FLOAT_EQ(base(83, 4), 0.6f);
    EXPECT_EQ(base(24, 4), 0.0f) << "not a filter";

    // The tape's gain is kept normalised, as the core takes it.
    addEffect<BFilter2PoleLP>(5, 0x41500);
    block(5).tape.gain = 0.5f;
    block(5).tape.warmth = 0.25f;
    EXPECT_FLOAT_EQ(base(75, 5), 0.5f);
    EXPECT_FLOAT_EQ(base(76, 5), 0.25f);

    // The block still holds the cutoff of 0.6, so the 0 comes from the live flag alone.
    group->effectObjects[0].live = false;
    EXPECT_EQ(base(24, 0), 0.0f) << "an object that is not live does not count";
    EXPECT_EQ(base(24, 9), 0.0f) << "a slot past the eight";
}

TEST_F(DestinationValues, ModulatorRowsAndEnvelopeTimes)
{
    using Ahdsr = BEnvelopeAHDSRWithTargets<2>;
    Ahdsr& env = addModulator<Ahdsr>(1, 0x10200);
    // Stage lengths are in samples, so the rate is needed to turn them into time: 15 * 48000 is 15
    // seconds, the full scale of the attack row.
    env.setSampleRate(48000.0f);
    env.target(1)->intensity = 0.8f;

    env.stageLength[BEnvelopeAHDSR::kAttack] = 15 * 48000;
    EXPECT_EQ(base(168, 1), 1.0f);
    env.stageLength[BEnvelopeAHDSR::kAttack] = 40 * 48000;
    EXPECT_EQ(base(168, 1), 1.0f) << "beyond the full scale";
    env.stageLength[BEnvelopeAHDSR::kAttack] = 0;
    EXPECT_EQ(base(168, 1), 0.0f);
    env.stageLength[BEnvelopeAHDSR::kDecay] = 96; // 2 ms
    // ln 2 is about 0.6931, and times 0.10600447 that is about 0.0735. The next line checks the
    // same answer against a plain number.
    EXPECT_NEAR(base(170, 1), std::log(2.0) * 0.10600447, 1e-6);
    EXPECT_NEAR(base(170, 1), 0.0735f, 1e-4);

    // The row takes the cube root of the level above a floor of 0.075: 0.2 - 0.075 = 0.125, whose
    // root is 0.5. The loop below covers a level on the floor and two beneath it.
    env.stageStartLevel[BEnvelopeAHDSR::kSustain] = 0.075f + 0.125f;
    EXPECT_NEAR(base(173, 1), 0.5f, 1e-6);
    for (float level : {0.075f, 0.05f, 0.0f}) {
        env.stageStartLevel[BEnvelopeAHDSR::kSustain] = level;
        EXPECT_EQ(base(173, 1), 0.0f) << "no cube root below the floor: " << level;
    }

    EXPECT_FLOAT_EQ(base(202, 1), 0.8f) << "intensity of target 1";
    // Targets count from 0, so an envelope with two of them ends at target 1.
    EXPECT_EQ(base(203, 1), 0.0f) << "a target the modulator does not have";
    // The envelope leaves this row at the same 0.5 that an empty slot gives.
    EXPECT_EQ(base(19, 1), 0.5f) << "an envelope has no frequency";
    EXPECT_EQ(base(175, 1), 0.0f) << "decay 1 is the DBD's";
    EXPECT_EQ(base(168, 2), 0.0f) << "empty modulator slot";

    using Square = BContModWithTargets<BLfoRectangle, 1>;
    Square& lfo = addModulator<Square>(4, 0x10101);
    lfo.pulseWidthNormalised = 0.3f;
    lfo.startPhase = 0.25f;
    lfo.normalisedSpeed = 0.65f;
    EXPECT_FLOAT_EQ(base(20, 4), 0.3f);
    EXPECT_FLOAT_EQ(base(164, 4), 0.25f);
    EXPECT_FLOAT_EQ(base(19, 4), 0.65f);
}

TEST_F(DestinationValues, TheRenderThreadQuestionAllocatesNothing)
{
    addEffect<BFilter2PoleLP>(0, 0x40805);
    using Ahdsr = BEnvelopeAHDSRWithTargets<1>;
    addModulator<Ahdsr>(1, 0x10200).setSampleRate(48000.0f);
    float sum = 0.0f;
    int64_t allocations = 0;
    {
        // The count is taken inside this block, so the expectations after it cannot add
        // allocations of their own.
        zt::CountAllocations counter;
        // Even destinations ask slot 0, which holds the filter, and odd ones slot 1, which holds
        // the envelope, so both filled and empty slots are met.
        for (int32_t destination = 0; destination < 240; ++destination)
            sum += base(destination, destination % 2);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
