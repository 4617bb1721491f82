// The pushes of internal modulator blocks into their objects, as the group's
// synchronisation makes them: envelopes of each kind and the LFOs, free and
// tempo-synced values.
#include "engine/modulation/modulator_parameters.h"

#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/lfo.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Modulators are given a rate in ticks, one for 32 audio frames, so a millisecond is 1.5 ticks in
// the tests that use this rate.
constexpr float kTickRate = 1500.0f; // 48 kHz / 32

// Sets just the two tags that say which parameters count; the other fields keep their defaults,
// which some checks below read back from the block.
BParInternalMod envelopeBlock(int32_t kind)
{
    BParInternalMod block;
    block.type = BParInternalMod::kEnvelope;
    block.envelope.type = kind;
    return block;
}

TEST(ModulatorParameters, TheAhdsrTakesItsTimesSustainCurveAndSwitch)
{
    BParInternalMod block = envelopeBlock(BParEnv::kAHDSR);
    BParEnv_AHDSR& p = block.envelope.ahdsr;
    p.attack = 100.0f;
    p.hold = 50.0f;
    p.decay = 200.0f;
    p.sustain = 0.5f;
    p.release = 300.0f;
    p.noteOffLessMode = true;
    BEnvelopeAHDSRWithTargets<1> envelope;
    // The rate goes in before the parameters, because the stage lengths come out in ticks: 100 ms
    // × 1.5 gives 150, and 50 ms gives 75.
    envelope.setSampleRate(kTickRate);
    applyModulatorParameters(envelope, block, 120.0f);
    EXPECT_EQ(envelope.stageLength[BEnvelopeAHDSR::kAttack], 150);
    EXPECT_EQ(envelope.stageLength[BEnvelopeAHDSR::kHold], 75);
    EXPECT_EQ(envelope.stageLength[BEnvelopeAHDSR::kDecay], 300);
    EXPECT_EQ(envelope.stageLength[BEnvelopeAHDSR::kRelease], 450);
    // The sustain stage's level (constantValue() answers the stage the
    // envelope stands in: here the end, as it has not started).
    EXPECT_FLOAT_EQ(envelope.stageStartLevel[BEnvelopeAHDSR::kSustain] - BEnvelopeAHDSR::kFloor, 0.5f);
    // The attack curve was not set above, so the expected value is the block's own default and not
    // a number written here.
    EXPECT_FLOAT_EQ(envelope.curve, p.attackCurve);
    EXPECT_TRUE(envelope.noteOffLessMode);

    // A release that follows the tempo: two quarter notes at 120 bpm is
    // one second.
    p.noteValueRelease.synced = true;
    p.noteValueRelease.length = 1.0f;
    p.release = 2.0f;
    applyModulatorParameters(envelope, block, 120.0f);
    EXPECT_EQ(envelope.stageLength[BEnvelopeAHDSR::kRelease], 1500);
    // The tempo takes effect through a new push. At 60 bpm a quarter note lasts one second, so two
    // of them make 2 s, or 3000 ticks.
    applyModulatorParameters(envelope, block, 60.0f);
    EXPECT_EQ(envelope.stageLength[BEnvelopeAHDSR::kRelease], 3000);

    // A block of another kind leaves the envelope as it was.
    BParInternalMod dbd = envelopeBlock(BParEnv::kDBD);
    // The object's class and the block's envelope kind must match for a push to count. The tempo
    // is 120 again, at which the earlier block would have given 1500, so the 3000 left standing
    // shows that nothing was written.
    applyModulatorParameters(envelope, dbd, 120.0f);
    EXPECT_EQ(envelope.stageLength[BEnvelopeAHDSR::kRelease], 3000);
}

TEST(ModulatorParameters, TheDbdAndTheFlexibleEnvelopeTakeTheirStages)
{
    BParInternalMod dbdBlock = envelopeBlock(BParEnv::kDBD);
    dbdBlock.envelope.dbd.decay1 = 100.0f;
    dbdBlock.envelope.dbd.breakLevel = 0.25f;
    dbdBlock.envelope.dbd.decay2 = 200.0f;
    dbdBlock.envelope.dbd.switchFlag = false;
    BEnvelopeDBDWithTargets<1> dbd;
    dbd.setSampleRate(kTickRate);
    applyModulatorParameters(dbd, dbdBlock, 120.0f);
    EXPECT_EQ(dbd.stageLength[BEnvelopeDBD::kDecay1], 150);
    EXPECT_EQ(dbd.stageLength[BEnvelopeDBD::kDecay2], 300);
    EXPECT_FLOAT_EQ(dbd.breakLevel, 0.25f);
    EXPECT_FALSE(dbd.easyMode);

    BParInternalMod flexBlock = envelopeBlock(BParEnv::kFlexible);
    BParEnv_Ostrel& f = flexBlock.envelope.flexible;
    // This is the index of the last stage and not a count: 3 means the four stages 0 to 3, and it
    // arrives as lastStage.
    f.releaseEnd = 3;
    const float levels[] = { 1.0f, 0.5f, 0.25f, 0.0f };
    const float times[] = { 10.0f, 20.0f, 30.0f, 40.0f };
    for (int i = 0; i < 4; ++i) {
        f.levels[i] = levels[i];
        f.times[i] = times[i];
        f.slopes[i] = 0.5f;
    }
    // The loop's two ends go to differently named fields: the start becomes loopStartStage, and
    // the end becomes sustainStage.
    f.loopStart = 0;
    f.loopEnd = 2;
    BEnvelopeOstrelWithTargets<1> flexible;
    flexible.setSampleRate(kTickRate);
    applyModulatorParameters(flexible, flexBlock, 120.0f);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // (A level of 0 is kept just off 0.)
        EXPECT_NEAR(flexible.stages[i].level, levels[i], 1e-6f);
        // This envelope keeps its stage times in seconds, where the other two keep lengths in
        // ticks: 20 ms is held as 0.02.
        EXPECT_NEAR(flexible.stages[i].time, times[i] * 0.001f, 1e-6f);
    }
    EXPECT_EQ(flexible.loopStartStage, 0);
    EXPECT_EQ(flexible.sustainStage, 2);
    EXPECT_EQ(flexible.lastStage, 3);
}

TEST(ModulatorParameters, LfosTakeSpeedFadePhaseAndShape)
{
    BParInternalMod block;
    block.type = BParInternalMod::kLFO;
    block.lfo.waveform = BParLFO::kRectangleWaveform;
    block.lfo.frequency = 3.0f;
    block.lfo.delay = 100.0f;
    block.lfo.startPhase = 0.25f;
    block.lfo.pulseWidth = 0.02f;
    BLfoRectangleWithTargets<1> rectangle;
    rectangle.setSampleRate(kTickRate);
    applyModulatorParameters(rectangle, block, 120.0f);
    // The increment is the part of a period covered in one tick: 3 Hz / 1500 = 0.002.
    EXPECT_NEAR(rectangle.increment, 3.0 / kTickRate, 1e-9);
    EXPECT_EQ(rectangle.fadeLength, 150);
    EXPECT_FLOAT_EQ(rectangle.startPhase, 0.25f);
    // The stored width of 0.02 lies below the lowest width allowed and is raised to 0.05, which is
    // also the -1 end of the normalised scale.
    EXPECT_FLOAT_EQ(rectangle.pulseWidth, 0.05f);
    EXPECT_FLOAT_EQ(rectangle.pulseWidthNormalised, -1.0f);

    // One period per two quarter notes at 120 bpm: 1 Hz.
    block.lfo.noteValueFrequency.synced = true;
    block.lfo.noteValueFrequency.length = 1.0f;
    // Once synced, this field no longer means Hz but the length of a period in note units, so a
    // larger number makes a slower LFO.
    block.lfo.frequency = 2.0f;
    BLfoSineWithTargets<1> sine;
    sine.setSampleRate(kTickRate);
    applyModulatorParameters(sine, block, 120.0f);
    EXPECT_NEAR(sine.increment, 1.0 / kTickRate, 1e-9);

    block.lfo.waveform = BParLFO::kMultiWaveform;
    const float mix[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    for (int i = 0; i < 5; ++i)
        block.lfo.levels[i] = mix[i];
    block.lfo.normalizeMultiLFO = true;
    BLfoMultiWithTargets<1> multi;
    multi.setSampleRate(kTickRate);
    applyModulatorParameters(multi, block, 120.0f);
    // These checks fix the order of the block's level array: sine, rectangle, triangle, saw,
    // random. Five different values make a swapped pair show up.
    EXPECT_FLOAT_EQ(multi.sineLevel, 0.1f);
    EXPECT_FLOAT_EQ(multi.rectangleLevel, 0.2f);
    EXPECT_FLOAT_EQ(multi.triangleLevel, 0.3f);
    EXPECT_FLOAT_EQ(multi.sawLevel, 0.4f);
    EXPECT_FLOAT_EQ(multi.randomLevel, 0.5f);
    EXPECT_TRUE(multi.normalise);
}

constexpr float kTicksAt44k = 1378.125f; // 44.1 kHz / 32

TEST(ModulatorParameters, LfoSpeedFadeAndPulseWidthAt44k)
{
    BParInternalMod block;
    block.type = BParInternalMod::kLFO;
    block.lfo.frequency = 1.0f;
    block.lfo.delay = 10.0f;
    BLfoSineWithTargets<1> sine;
    sine.setSampleRate(kTicksAt44k);
    applyModulatorParameters(sine, block, 120.0f);
    EXPECT_NEAR(sine.increment, 1.0 / kTicksAt44k, 1e-9);
    EXPECT_NEAR(sine.normalisedSpeed, 0.4598f, 1e-4f);
    // 10 ms × 1.378125 ticks is 13.78, and the part of a tick is dropped.
    EXPECT_EQ(sine.fadeLength, 13);
    EXPECT_NEAR(sine.fadeFactor, 1.11940f, 1e-5f);

    // A fade shorter than a tick grows by nothing (no root of 0 ticks).
    block.lfo.delay = 0.5f;
    applyModulatorParameters(sine, block, 120.0f);
    // 0.5 ms is about 0.69 of a tick and drops to 0, so the factor has to be exactly 1.
    EXPECT_EQ(sine.fadeLength, 0);
    EXPECT_EQ(sine.fadeFactor, 1.0f);

    // One note unit of the synced speed at 120 bpm: 2 Hz.
    block.lfo.noteValueFrequency.synced = true;
    block.lfo.noteValueFrequency.length = 1.0f;
    block.lfo.frequency = 1.0f;
    applyModulatorParameters(sine, block, 120.0f);
    EXPECT_NEAR(sine.increment, 2.0 / kTicksAt44k, 1e-9);
    // The block's frequency is 1.0 in both pushes, yet this value rises from 0.4598: it follows
    // the speed after the tempo is applied, not the raw field.
    EXPECT_NEAR(sine.normalisedSpeed, 0.5296f, 1e-3f);

    // The width is clamped, the symmetry comes from the stored width.
    struct Case {
        float stored, width, symmetry;
    } cases[] = {{0.02f, 0.05f, -1.0f}, {0.5f, 0.5f, 0.0f}, {0.97f, 0.95f, 1.0f}};
    for (const Case& c : cases) {
        block.lfo.pulseWidth = c.stored;
        BLfoRectangleWithTargets<1> rectangle;
        BLfoMultiWithTargets<1> multi;
        // The casts give both elements one type, which the braced list needs. The same block feeds
        // both classes, so the width has to arrive whichever waveform the block names. Both
        // objects are new for each case, so no width is left over from the one before.
        for (BLfoBasePW* lfo : {static_cast<BLfoBasePW*>(&rectangle), static_cast<BLfoBasePW*>(&multi)}) {
            lfo->setSampleRate(kTicksAt44k);
            applyModulatorParameters(*lfo, block, 120.0f);
            EXPECT_FLOAT_EQ(lfo->pulseWidth, c.width) << c.stored;
            EXPECT_NEAR(lfo->pulseWidthNormalised, c.symmetry, 1e-6f) << c.stored;
        }
    }
}

TEST(ModulatorParameters, StepModulatorFollowerAndGlide)
{
    BParInternalMod block;
    block.type = BParInternalMod::kStepModulator;
    block.stepModulator.numSteps = 4;
    block.stepModulator.singleTrigger = true;
    block.stepModulator.frequency = 2.0f;
    for (int i = 0; i < BParArp::kSteps; ++i)
        block.stepModulator.steps[i] = 0.01f * float(i + 1);
    BArp32StepWithTargets<1> step;
    step.setSampleRate(kTicksAt44k);
    // The block's values run from 0.01 to 0.32, so a -1 found later can only be a step that the
    // push did not write.
    for (int i = 0; i < BArp32Step::kMaxSteps; ++i)
        step.setStepValue(i, -1.0f);
    applyModulatorParameters(step, block, 120.0f);
    EXPECT_EQ(step.stepCount, 4);
    EXPECT_TRUE(step.oneShot);
    EXPECT_NEAR(step.increment, 2.0 / kTicksAt44k, 1e-9);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(step.stepValues[i], 0.01f * float(i + 1)) << i;
    EXPECT_EQ(step.stepValues[4], -1.0f) << "values past the count stay";
    // A count above the block's 32 values stops at 32.
    block.stepModulator.numSteps = 40;
    applyModulatorParameters(step, block, 120.0f);
    // The object takes no more steps than the block has values for. The last one is 0.01 × 32 =
    // 0.32, which also replaces the -1 left by the first push.
    EXPECT_EQ(step.stepCount, 32);
    EXPECT_FLOAT_EQ(step.stepValues[31], 0.32f);

    BParInternalMod followerBlock;
    followerBlock.type = BParInternalMod::kEnvelopeFollower;
    followerBlock.envelopeFollower.gain = 24.0f;
    BEnvFollowAWithTargets<1> follower;
    follower.setSampleRate(kTicksAt44k);
    // The follower works per audio frame, so the tick rate is multiplied by 32 again: 1378.125 ×
    // 32 = 44,100 frames a second, and 25 ms of that is 1102.5, cut to 1102. Multiplying by the
    // factor 1102 times brings a value down to a quarter.
    applyModulatorParameters(follower, followerBlock, 120.0f);
    // The default 25 ms attack: 1,102 frames to the adapt factor 0.25.
    EXPECT_EQ(follower.attackFactor, float(std::pow(0.25, 1.0 / 1102.0)));
    EXPECT_FLOAT_EQ(follower.adaptFactor, 0.25f);
    // A gain of 24 becomes a factor of 16, which fits a doubling for every 6 dB (24 / 6 = 4
    // doublings). The formula 10^(24 / 20) gives about 15.85 and would fail here.
    EXPECT_FLOAT_EQ(follower.inputGain, 16.0f);

    BParInternalMod glideBlock;
    glideBlock.type = BParInternalMod::kGlide;
    glideBlock.glide.mode = BParGlide::kTimeMode;
    glideBlock.glide.speed = 80.0f;
    BGlideWithTargets<1> glide;
    // No rate is set on the glide beforehand: its time is kept in milliseconds, so the push has no
    // ticks to work out.
    applyModulatorParameters(glide, glideBlock, 120.0f);
    EXPECT_TRUE(glide.fixedTime);
    EXPECT_FLOAT_EQ(glide.glideTimeMs, 80.0f);
    // A synced time: two note units at 120 bpm.
    glideBlock.glide.mode = BParGlide::kSpeedMode;
    glideBlock.glide.noteValueTime.synced = true;
    glideBlock.glide.noteValueTime.length = 1.0f;
    glideBlock.glide.speed = 2.0f;
    applyModulatorParameters(glide, glideBlock, 120.0f);
    EXPECT_FALSE(glide.fixedTime);
    // The expected time comes from the block's own note conversion, so the check holds the push to
    // that function and this tempo. The next check rules out that both sides are merely 0.
    EXPECT_FLOAT_EQ(glide.glideTimeMs, glideBlock.glide.noteValueTime.toPhysical(2.0f, 120.0f));
    EXPECT_GT(glide.glideTimeMs, 0.0f);
    // A voice copy takes the mode and the time.
    BGlideWithTargets<1> copy;
    copy.copyParameters(glide);
    EXPECT_FALSE(copy.fixedTime);
    EXPECT_EQ(copy.glideTimeMs, glide.glideTimeMs);
}

TEST(ModulatorParameters, AFlexibleStageRecordUnpacks)
{
    BEnvelopeOstrelWithTargets<1> flexible;
    BEnvelopePosition record;
    record.fraction = 0.75;
    // One integer carries two numbers: the stage from bit 26 upwards and the ticks left in the 26
    // bits below. Here 5 × 67,108,864 + 1000 is 335,545,320, and seek() must split it into 5 and
    // 1000 again.
    record.stage = (5 << 26) | 1000;
    record.segmentFactor = 0.5f;
    record.segmentStep = 0.25f;
    flexible.seek(record);
    EXPECT_EQ(flexible.segmentTicksLeft, 1000);
    // The packed stage number lands in nextStage, the one that follows when the 1000 ticks have
    // run out.
    EXPECT_EQ(flexible.nextStage, 5);
    EXPECT_FLOAT_EQ(flexible.value, 0.75f);
    EXPECT_FLOAT_EQ(flexible.segmentFactor, 0.5f);
    EXPECT_FLOAT_EQ(flexible.segmentStep, 0.25f);
}

} // namespace
