// The flexible (multi-stage) envelope at 1,378.125 ticks per second: segment
// lengths and the carried remainder, the lead-in, curves, loops, releases,
// modulation inputs, the position record, and the stage-index limits.
#include "engine/modulation/envelopes.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kEnvelopeFlexRate = 1378.125f;

using Flex = BEnvelopeOstrelWithTargets<1>;

struct StageSpec {
    float level, ms, curve;
};

// A reset envelope with the stages (all mask bits), its last stage the last
// of the list, and the loop indices; not started.
void prepareEnvelopeFlex(Flex& env, const std::vector<StageSpec>& stages, int32_t loopStart, int32_t sustain,
             float rate = kEnvelopeFlexRate)
{
    env.setSampleRate(rate);
    for (size_t i = 0; i < stages.size(); ++i)
        env.setStage(int32_t(i), stages[i].level, stages[i].ms, stages[i].curve, 7);
    env.lastStage = int32_t(stages.size()) - 1;
    env.loopStartStage = loopStart;
    env.sustainStage = sustain;
}

std::vector<float> runEnvelopeFlex(Flex& env, int32_t ticks)
{
    std::vector<float> out(ticks, -9.0f);
    env.generate(out.data(), ticks);
    return out;
}

// Ticks until the envelope has ended (at most `limit`).
int32_t ticksToEnd(Flex& env, int32_t limit)
{
    float v;
    for (int32_t t = 1; t <= limit; ++t) {
        env.generate(&v, 1);
        if (env.hasEnded())
            return t;
    }
    return -1;
}

constexpr int32_t kNone = 40; // a sustain stage no stage reaches

TEST(EnvelopeFlex, StageSettings)
{
    Flex env;
    env.setSampleRate(kEnvelopeFlexRate);
    struct Curve {
        float x;
        double base;
    } curves[] = {
        { 0.5f, 1.0 }, { 0.0f, 1.0 }, { std::nanf(""), 1.0 }, { 0.25f, 49.0 }, { 0.75f, 1.0 / 49.0 },
        { 0.1f, 2401.0 }, { 0.0001f, 2.49999e11 }, { 0.999f, 4.000016e-12 },
    };
    for (const Curve& c : curves) {
        env.setStage(3, 0.0f, 0.0f, c.x, BEnvelopeOstrel::kSetCurve);
        EXPECT_NEAR(env.stages[3].curve, c.base, c.base * 1e-4) << c.x;
    }
    const float curve = env.stages[3].curve;
    env.setStage(3, 0.0f, 0.1f, 0.0f, BEnvelopeOstrel::kSetLevel | BEnvelopeOstrel::kSetTime);
    EXPECT_EQ(env.stages[3].level, 1e-12f) << "0 behaves as 1e-12";
    EXPECT_FLOAT_EQ(env.stages[3].time, 0.001f) << "0.1 ms is stored as 1 ms";
    EXPECT_EQ(env.stages[3].curve, curve) << "untouched without its mask bit";
    env.setStage(3, -0.5f, 250.0f, 0.0f, BEnvelopeOstrel::kSetLevel | BEnvelopeOstrel::kSetTime);
    EXPECT_EQ(env.stages[3].level, -0.5f);
    EXPECT_FLOAT_EQ(env.stages[3].time, 0.25f);

    // Outside the 32 records nothing is written.
    const Flex before = env;
    env.setStage(32, 0.5f, 10.0f, 0.5f, 7);
    env.setStage(-1, 0.5f, 10.0f, 0.5f, 7);
    for (int32_t i = 0; i < BEnvelopeOstrel::kStages; ++i)
        EXPECT_EQ(env.stages[i].level, before.stages[i].level) << i;
}

TEST(EnvelopeFlex, OneStageIsFlatAndLongFirstStagesGetALeadIn)
{
    struct Case {
        float ms;
        int32_t ticks; // until ended
    } cases[] = {
        { 50.0f, 69 },       // 68.9 ticks
        { 100.0f, 138 },     // 0.1 s: no lead-in
        { 200.0f, 7 + 276 }, // 5 ms lead-in (6.9 ticks), then 275.6 less the carry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        Flex env;
        prepareEnvelopeFlex(env, { { 0.7f, c.ms, 0.5f } }, 0, 0);
        env.start(0);
        EXPECT_EQ(env.value, 0.7f) << "starts from its own end level";
        std::vector<float> out = runEnvelopeFlex(env, c.ticks - 1);
        EXPECT_FALSE(env.hasEnded());
        for (float v : out)
            ASSERT_FLOAT_EQ(v, 0.7f);
        out = runEnvelopeFlex(env, 1);
        EXPECT_TRUE(env.hasEnded());
        EXPECT_FLOAT_EQ(runEnvelopeFlex(env, 10)[9], 0.7f) << "the value holds";
    }

    // Two stages: the lead-in holds the last level for 7 ticks, then the
    // 0.2 s first stage climbs in 276 ticks.
    Flex env;
    prepareEnvelopeFlex(env, { { 1.0f, 200.0f, 0.5f }, { 0.2f, 10.0f, 0.5f } }, 1, 1);
    env.start(0);
    const std::vector<float> out = runEnvelopeFlex(env, 283);
    EXPECT_FLOAT_EQ(out[6], 0.2f);
    EXPECT_NEAR(out[7], 0.2f + 0.8f / 276.0f, 1e-6);
    EXPECT_NEAR(out[282], 1.0f, 1e-5);
    EXPECT_LT(out[281], out[282]);
}

TEST(EnvelopeFlex, CarriedRemaindersAlternateSegmentLengths)
{
    // At 1,500 ticks per second a 1 ms stage is 1.5 ticks: 2, 1, 2, 1.
    Flex env;
    prepareEnvelopeFlex(env, { { 0.1f, 1.0f, 0.5f }, { 0.2f, 1.0f, 0.5f }, { 0.3f, 1.0f, 0.5f }, { 0.4f, 1.0f, 0.5f } },
            kNone, kNone, 1500.0f);
    env.start(0);
    const std::vector<float> out = runEnvelopeFlex(env, 6);
    const float want[] = { 0.25f, 0.1f, 0.2f, 0.25f, 0.3f, 0.4f };
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_NEAR(out[k], want[k], 1e-6) << k;
    EXPECT_TRUE(env.hasEnded());
}

TEST(EnvelopeFlex, CurvedSegmentsFollowTheirClosedFormAndLand)
{
    // Stage 0 runs from -0.3 (the last stage's level) to 0.9 in 138 ticks:
    // k ticks in, v* + (c - v*) b^(k / n) with v* = (e - b c) / (1 - b).
    const double c = -0.3, e = 0.9, n = 138;
    for (float base : { 49.0f, 1.0f / 49.0f, 1.001f, 0.999f, 1.0001f, 1.000005f, 1.0f }) {
        SCOPED_TRACE(base);
        Flex env;
        prepareEnvelopeFlex(env, { { 0.9f, 100.0f, 0.5f }, { -0.3f, 50.0f, 0.5f } }, kNone, kNone);
        env.stages[0].curve = base;
        env.start(0);
        const bool straight = base > 0.99999f && base < 1.00001f;
        EXPECT_EQ(env.segmentFactor == 1.0f, straight);
        const std::vector<float> out = runEnvelopeFlex(env, 138);
        const double vStar = straight ? 0.0 : (e - base * c) / (1.0 - base);
        // Near-straight bases put v* far away: single-precision factors
        // then place mid-segment values within a few 1e-5 of |c - v*|.
        const double tolerance = 2e-5 + (straight ? 0.0 : 2e-5 * std::fabs(c - vStar));
        for (int32_t k = 1; k <= 138; ++k) {
            const double want = straight ? c + (e - c) * k / n : vStar + (c - vStar) * std::pow(base, k / n);
            ASSERT_NEAR(out[k - 1], want, tolerance) << k;
        }
        EXPECT_NEAR(out[137], 0.9f, 2e-5) << "lands on the stage level";
    }
}

TEST(EnvelopeFlex, ReleasesScaleTheFirstReleaseStageByTheDistanceLeft)
{
    // Stage 0 rises to 0.4 and holds (a one-stage loop); stage 1 releases.
    auto holdThenRelease = [](Flex& env, float releaseLevel) {
        prepareEnvelopeFlex(env, { { 0.4f, 1.0f, 0.5f }, { releaseLevel, 1000.0f, 0.5f } }, -1, 0);
        env.start(0);
        runEnvelopeFlex(env, 50);
        EXPECT_FLOAT_EQ(env.value, 0.4f) << "sustaining";
        EXPECT_FALSE(env.hasEnded());
        env.release(123);
        EXPECT_EQ(env.state, 2);
        runEnvelopeFlex(env, 1); // the release takes effect on this tick
    };
    Flex env;
    holdThenRelease(env, 0.0f);
    // 1 s × 0.4 / 1.05 = 381 ms = 525 ticks.
    const int32_t releaseTicks = env.segmentTicksLeft;
    EXPECT_NEAR(releaseTicks, 525, 1);
    EXPECT_EQ(ticksToEnd(env, 1000), releaseTicks);
    EXPECT_NEAR(env.value, 0.0f, 1e-6);

    holdThenRelease(env, 0.4f);
    EXPECT_EQ(env.segmentTicksLeft, 1) << "already at the release level";

    // A second release after the end runs the release stage again from the
    // held value, and the envelope stays ended.
    Flex twice;
    prepareEnvelopeFlex(twice, { { 0.4f, 1.0f, 0.5f }, { 0.8f, 10.0f, 0.5f }, { 0.1f, 10.0f, 0.5f } }, -1, 0);
    twice.start(0);
    runEnvelopeFlex(twice, 5);
    twice.release(0);
    ASSERT_GT(ticksToEnd(twice, 100), 0);
    EXPECT_NEAR(twice.value, 0.1f, 1e-6);
    twice.release(0);
    const std::vector<float> again = runEnvelopeFlex(twice, 5);
    EXPECT_GT(again[4], again[0]) << "rising towards stage 1's 0.8";
    EXPECT_TRUE(twice.hasEnded());
}

TEST(EnvelopeFlex, LoopsRepeatUntilAReleaseOrRunThroughWhenDisabled)
{
    // Stages 1 .. 2 loop (loop start 0, sustain 2); stage 3 releases.
    const std::vector<StageSpec> stages
        = { { 1.0f, 10.0f, 0.5f }, { 0.2f, 10.0f, 0.5f }, { 0.6f, 10.0f, 0.5f }, { 0.05f, 10.0f, 0.5f } };
    Flex env;
    prepareEnvelopeFlex(env, stages, 0, 2);
    env.start(0);
    runEnvelopeFlex(env, 14 + 14 + 4); // stage 0, stage 1, 4 ticks into stage 2
    EXPECT_EQ(env.nextStage, 1) << "the loop goes back to stage 1";
    runEnvelopeFlex(env, 200);
    EXPECT_FALSE(env.hasEnded()) << "still looping";
    for (int32_t t = 0; t < 30 && env.nextStage != 2; ++t)
        runEnvelopeFlex(env, 1);
    ASSERT_EQ(env.nextStage, 2) << "inside stage 1 of the loop";
    env.release(0);
    runEnvelopeFlex(env, 1);
    EXPECT_EQ(env.nextStage, 4) << "the loop stops at once for the release stage";
    EXPECT_GT(ticksToEnd(env, 100), 0);
    EXPECT_NEAR(env.value, 0.05f, 1e-6);

    // With the loop switched off the stages run through; the stage after the
    // sustain is still scaled by the distance it starts from.
    Flex through;
    prepareEnvelopeFlex(through, { { 0.4f, 1.0f, 0.5f }, { 0.0f, 1000.0f, 0.5f } }, -1, 0);
    through.setEnvelopeFlag(true);
    through.start(0);
    const int32_t ticks = ticksToEnd(through, 2000);
    EXPECT_NEAR(ticks, 1 + 525, 1) << "stage 0, then 381 ms, not 1 s";
    through.setSampleRate(kEnvelopeFlexRate);
    EXPECT_FALSE(through.loopDisabled) << "a reset switches the loop back on";
}

TEST(EnvelopeFlex, ModulationInputsApplyForOneStartOfAVoiceCopy)
{
    std::vector<StageSpec> stages;
    for (int32_t i = 0; i < 10; ++i)
        stages.push_back({ 0.1f * float(i + 1), 10.0f, 0.5f });
    Flex group;
    prepareEnvelopeFlex(group, stages, kNone, kNone);
    const float half = 0.5f, two = 2.0f;

    Flex voice(group);
    voice.setLevelInput(2, &half);
    voice.setTimeInput(0, &two);
    voice.setLevelInput(8, &half); // stages 8 and above take no modulation
    EXPECT_TRUE(voice.inputsConnected);
    voice.start(0);
    EXPECT_TRUE(voice.needsModulationInputs());
    runEnvelopeFlex(voice, 1);
    EXPECT_FALSE(voice.needsModulationInputs());
    EXPECT_EQ(voice.stages[2].level, 0.5f);
    EXPECT_FLOAT_EQ(voice.stages[0].time, 0.02f) << "twice the master's time";
    EXPECT_EQ(voice.stages[8].level, group.stages[8].level);
    EXPECT_EQ(voice.segmentTicksLeft, 28 - 1) << "the start ran again with the longer stage";

    // A restart scales the master's time again: no compounding.
    voice.start(0);
    runEnvelopeFlex(voice, 1);
    EXPECT_FLOAT_EQ(voice.stages[0].time, 0.02f);

    // The group's instance and the next voice keep the set values.
    EXPECT_FLOAT_EQ(group.stages[0].time, 0.01f);
    EXPECT_FLOAT_EQ(group.stages[2].level, 0.3f);
    Flex next(group);
    next.start(0);
    runEnvelopeFlex(next, 1);
    EXPECT_EQ(next.segmentTicksLeft, 14 - 1);

    // Without connected inputs the started state stays until a release.
    EXPECT_TRUE(next.needsModulationInputs());
    next.release(0);
    EXPECT_FALSE(next.needsModulationInputs());

    // copyParameters takes the stages and indices and applies the inputs.
    Flex copy(group);
    copy.setLevelInput(1, &half);
    group.setStage(5, 0.77f, 30.0f, 0.5f, 7);
    group.sustainStage = 3;
    copy.copyParameters(group);
    EXPECT_EQ(copy.stages[5].level, 0.77f);
    EXPECT_EQ(copy.sustainStage, 3);
    EXPECT_EQ(copy.stages[1].level, 0.5f);
    EXPECT_EQ(copy.refresh, 1);
}

TEST(EnvelopeFlex, PositionRecordRoundTripsAndKeepsTheEndedState)
{
    Flex env;
    prepareEnvelopeFlex(env, { { 0.9f, 100.0f, 0.25f }, { 0.3f, 100.0f, 0.75f } }, kNone, kNone);
    env.start(0);
    runEnvelopeFlex(env, 40);
    BEnvelopePosition position;
    env.getPosition(position);
    Flex other;
    prepareEnvelopeFlex(other, { { 0.9f, 100.0f, 0.25f }, { 0.3f, 100.0f, 0.75f } }, kNone, kNone);
    other.start(0);
    other.tickCarry = 0.25f;
    EXPECT_EQ(other.seek(position), 0.0f);
    EXPECT_EQ(other.tickCarry, 0.25f) << "the carry is not part of the record";
    other.tickCarry = env.tickCarry;
    EXPECT_EQ(runEnvelopeFlex(other, 300), runEnvelopeFlex(env, 300)) << "the running segment is restored";

    // A next stage of -1 (a release below a sustain stage of -2) is 63 in
    // the word and comes back as -1.
    env.sustainStage = -2;
    env.release(0);
    EXPECT_EQ(env.nextStage, -1);
    env.getPosition(position);
    EXPECT_EQ(uint32_t(position.stage) >> 26, 63u);
    other.seek(position);
    EXPECT_EQ(other.nextStage, -1);

    // After the last of 32 stages the next stage is 32: it seeks back as
    // ended, not as stage 0.
    Flex full;
    std::vector<StageSpec> stages(32, StageSpec { 0.5f, 1.0f, 0.5f });
    prepareEnvelopeFlex(full, stages, kNone, kNone);
    full.start(0);
    ASSERT_GT(ticksToEnd(full, 200), 0);
    EXPECT_EQ(full.nextStage, 32);
    full.getPosition(position);
    Flex restored;
    prepareEnvelopeFlex(restored, stages, kNone, kNone);
    restored.start(0);
    restored.seek(position);
    EXPECT_EQ(restored.nextStage, 32);
    restored.segmentTicksLeft = 1;
    runEnvelopeFlex(restored, 1);
    EXPECT_TRUE(restored.hasEnded());

    // The running state hands over between copies; another class gives
    // nothing.
    Flex copy(full);
    copy.start(0);
    copy.copyRunningState(env);
    EXPECT_EQ(copy.nextStage, env.nextStage);
    EXPECT_EQ(copy.value, env.value);
    BEnvelopeAHDSRWithTargets<1> ahdsr;
    copy.copyRunningState(ahdsr);
    EXPECT_EQ(copy.value, env.value);

    // A segment longer than the word's 26 bits of ticks is capped so that it
    // survives the record; a time that is not a number gives one tick.
    for (float ms : { 1e30f, std::nanf("") }) {
        Flex longOne;
        prepareEnvelopeFlex(longOne, { { 0.9f, 1.0f, 0.5f }, { 0.2f, 1.0f, 0.5f } }, kNone, kNone);
        longOne.stages[1].time = ms;
        longOne.start(0);
        runEnvelopeFlex(longOne, 1); // stage 0 lasts one tick
        const int32_t want = std::isnan(ms) ? 1 : BEnvelopeOstrel::kMaxSegmentTicks;
        EXPECT_EQ(longOne.segmentTicksLeft, want) << ms;
        longOne.getPosition(position);
        longOne.segmentTicksLeft = 0;
        longOne.seek(position);
        EXPECT_EQ(longOne.segmentTicksLeft, want) << ms;
    }
}

TEST(EnvelopeFlex, StageIndicesOutsideTheRecordsStayInside)
{
    std::vector<StageSpec> stages(32, StageSpec { 0.5f, 1.0f, 0.5f });
    stages[31].level = 0.25f;
    struct Case {
        int32_t last, loopStart, sustain;
        float startValue;
    } cases[] = {
        { 40, kNone, kNone, 0.25f },       // the last stage acts as 31
        { -3, kNone, kNone, 0.5f },        // ... or as 0
        { 31, 2147483647, 2147483647, 0.25f }, // indices at the int limits
        { 31, -2147483647 - 1, -2147483647 - 1, 0.25f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " " << c.sustain);
        Flex env;
        prepareEnvelopeFlex(env, stages, c.loopStart, c.sustain);
        env.lastStage = c.last;
        env.start(0);
        EXPECT_EQ(env.value, c.startValue);
        EXPECT_GT(ticksToEnd(env, 500), 0);
        env.release(0);
        float out[4];
        env.generate(out, 4);
        BEnvelopePosition position;
        env.getPosition(position);
        env.seek(position);
        env.generate(out, 4);
        EXPECT_TRUE(env.hasEnded());
    }
}

TEST(EnvelopeFlex, RenderPathsAllocateNothing)
{
    Flex env;
    prepareEnvelopeFlex(env, { { 0.9f, 5.0f, 0.2f }, { 0.1f, 5.0f, 0.5f }, { 0.0f, 5.0f, 0.8f } }, 0, 1);
    const float two = 2.0f;
    env.setTimeInput(1, &two);
    float out[32];
    BEnvelopePosition position;
    zt::CountAllocations allocations;
    env.start(0);
    for (int i = 0; i < 4; ++i)
        env.generate(out, 32);
    env.getPosition(position);
    env.seek(position);
    env.release(3);
    env.generate(out, 32);
    EXPECT_EQ(allocations.count(), 0);
}

} // namespace
