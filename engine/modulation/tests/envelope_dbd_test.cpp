// The DBD envelope at 1,378.125 ticks per second (44.1 kHz / 32): its two
// ramps against their closed forms, tick rounding, Easy Mode, the break and
// the modulation inputs.
#include "engine/modulation/envelopes.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kEnvelopeDbdRate = 1378.125f;
constexpr double kThird = 1.0 / 3.0;

using Dbd = BEnvelopeDBDWithTargets<2>;

void prepareEnvelopeDbd(Dbd& env, float decay1Ms, float breakLevel, float decay2Ms, bool easy = false)
{
    // The rate and easyMode go in before the times, because the stage lengths are counts of ticks
    // at that rate and Easy Mode drops the second ramp. start comes last so that it sees the final
    // lengths and levels.
    env.setSampleRate(kEnvelopeDbdRate);
    env.easyMode = easy;
    env.setParameters(decay1Ms, breakLevel, decay2Ms);
    env.start(0);
}

std::vector<float> runEnvelopeDbd(Dbd& env, int32_t ticks)
{
    // The levels in these tests stay within -1 to 1, so a tick that generate left unwritten shows
    // up as -9.
    std::vector<float> out(ticks, -9.0f);
    env.generate(out.data(), ticks);
    return out;
}

// Ticks of a time rounded to the nearest tick.
int32_t ticksOf(double ms)
{
    // Adding 0.5 and truncating rounds to nearest for times of 0 or more: 50 ms is 68.9 ticks and
    // gives 69.
    return static_cast<int32_t>(ms * 0.001 * kEnvelopeDbdRate + 0.5);
}

TEST(EnvelopeDbd, RampsFollowTheClosedFormsAndEnd)
{
    struct Case {
        const char* what;
        float decay1, breakLevel, decay2;
        bool easy;
    } cases[] = {
        { "falling break", 100.0f, 0.8f, 50.0f, false },
        { "break -1 falls through 0 and rises back", 100.0f, -1.0f, 200.0f, false },
        { "break at one third stays flat", 40.0f, float(kThird), 30.0f, false },
        { "Easy Mode is one ramp", 100.0f, 0.8f, 500.0f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dbd env;
        prepareEnvelopeDbd(env, c.decay1, c.breakLevel, c.decay2, c.easy);
        // Easy Mode ignores both the break and the second time: the 0.8 and 500 ms of its case
        // become one ramp from 1/3 to 0 over 138 ticks.
        const double b = c.easy ? 0.0 : c.breakLevel;
        const int32_t l1 = ticksOf(c.decay1);
        const int32_t l2 = c.easy ? 0 : ticksOf(c.decay2);
        EXPECT_EQ(env.stageLength[0], l1);
        EXPECT_EQ(env.stageLength[1], l2);
        const std::vector<float> out = runEnvelopeDbd(env, l1 + l2 + 5);
        // A ramp writes its start level on its first tick and stops one increment short of its
        // target; the next stage writes the target. With break -1 and 138 ticks, the last tick is
        // 1/3 - 137 * (4/3) / 138, about -0.9903.
        for (int32_t k = 0; k < l1; ++k)
            ASSERT_NEAR(out[k], kThird + k * (b - kThird) / l1, 1e-5) << "first decay, tick " << k;
        for (int32_t k = 0; k < l2; ++k)
            ASSERT_NEAR(out[l1 + k], b - k * b / l2, 1e-5) << "second decay, tick " << k;
        for (int32_t k = l1 + l2; k < l1 + l2 + 5; ++k)
            EXPECT_EQ(out[k], 0.0f) << "end stage";
        EXPECT_TRUE(env.hasEnded());
        EXPECT_FALSE(env.isConstant()) << "never constant";
        if (c.breakLevel < 0.0f) {
            EXPECT_LT(out[l1 - 1], -0.99f) << "down to the break";
            EXPECT_LT(out[l1 + l2 - 1], 0.0f);
            EXPECT_GT(out[l1 + l2 - 1], -0.01f) << "and back up to 0";
        }
    }
}

TEST(EnvelopeDbd, ShortAndMissingStages)
{
    struct Case {
        const char* what;
        float decay1, decay2;
        int32_t l1, l2;
        float first;
    } cases[] = {
        { "first decay 0 starts at the break", 0.0f, 100.0f, 0, 138, 0.5f },
        { "both 0 start at the end", 0.0f, 0.0f, 0, 0, 0.0f },
        { "0.3 ms rounds to no tick", 0.3f, 0.3f, 0, 0, 0.0f },
        { "0.4 ms rounds to one tick", 0.4f, 0.4f, 1, 1, float(kThird) },
        { "negative and not-a-number times are 0", -5.0f, std::nanf(""), 0, 0, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dbd env;
        prepareEnvelopeDbd(env, c.decay1, 0.5f, c.decay2);
        EXPECT_EQ(env.stageLength[0], c.l1);
        EXPECT_EQ(env.stageLength[1], c.l2);
        const std::vector<float> out = runEnvelopeDbd(env, 1);
        EXPECT_FLOAT_EQ(out[0], c.first);
        // One tick has run by now. The case with two one-tick ramps has its second still to come,
        // so only the cases without any ticks have ended.
        EXPECT_EQ(env.hasEnded(), c.l1 + c.l2 == 0) << "ended after the first block";
    }
    Dbd env;
    prepareEnvelopeDbd(env, 0.4f, 0.5f, 0.4f);
    EXPECT_EQ(runEnvelopeDbd(env, 3), (std::vector<float> { float(kThird), 0.5f, 0.0f }));
}

TEST(EnvelopeDbd, ANoteOffChangesNothingAndABreakChangeKeepsTheStartedBreak)
{
    Dbd plain, released;
    prepareEnvelopeDbd(plain, 50.0f, -0.5f, 50.0f);
    prepareEnvelopeDbd(released, 50.0f, -0.5f, 50.0f);
    EXPECT_EQ(runEnvelopeDbd(released, 10), runEnvelopeDbd(plain, 10));
    released.release(0);
    // Each ramp lasts 69 ticks, so these 200 ticks after the first 10 cover the rest of both and
    // the end stage.
    EXPECT_EQ(runEnvelopeDbd(released, 200), runEnvelopeDbd(plain, 200));

    // Mid first decay the break moves to 0.5: both increments change at
    // once, the second decay still starts at -0.5 and ends away from 0.
    Dbd env;
    prepareEnvelopeDbd(env, 50.0f, -0.5f, 50.0f);
    const int32_t l = ticksOf(50.0);
    runEnvelopeDbd(env, 20);
    EXPECT_TRUE(env.setParameters(50.0f, 0.5f, 50.0f));
    EXPECT_FALSE(env.setParameters(50.0f, 0.5f, 50.0f)) << "unchanged";
    // Index 0 here is tick 20 of the envelope, so the second decay starts at l - 20 = 49 and the
    // end stage at 2 * l - 20 = 118.
    const std::vector<float> rest = runEnvelopeDbd(env, 2 * l);
    const float beforeBreak = rest[l - 20 - 1];
    EXPECT_NEAR(rest[l - 20], -0.5f, 1e-6) << "the second decay starts from the started break";
    EXPECT_GT(beforeBreak, -0.5f);
    // The new increment is that of a ramp from 0.5 to 0, -0.5 / 69 a tick. Applied from -0.5 it
    // leads down to about -0.993 instead of up to 0.
    EXPECT_NEAR(rest[2 * l - 21], -0.5f - (l - 1) * 0.5f / l, 1e-5) << "and falls by the new increment";
    EXPECT_EQ(rest[2 * l - 20], 0.0f) << "the end stage jumps to 0";
}

TEST(EnvelopeDbd, ModulationInputsApplyAtTheFirstBlockAfterAStart)
{
    Dbd env;
    prepareEnvelopeDbd(env, 123.4f, 0.25f, 456.7f);
    const int32_t l1 = env.stageLength[0], l2 = env.stageLength[1];
    EXPECT_TRUE(env.needsModulationInputs());
    EXPECT_FALSE(env.applyModulationInputs()) << "nothing connected";

    // One input connected: the other lengths survive the round trip through
    // milliseconds exactly.
    const float brk = 3.0f;
    // The envelope holds a pointer, so the float must outlive the generate calls that read it.
    // Input 2 is the break, 0 and 1 the two decays.
    env.modulationInput[2] = &brk;
    runEnvelopeDbd(env, 1);
    EXPECT_FALSE(env.needsModulationInputs());
    // 123.4 ms became 170 ticks. The way back through milliseconds has to round to nearest, since
    // truncating a result just under 170 would lose a tick.
    EXPECT_EQ(env.stageLength[0], l1);
    EXPECT_EQ(env.stageLength[1], l2);
    EXPECT_EQ(env.breakLevel, 1.0f) << "clamped to -1 .. 1";
    EXPECT_EQ(env.stageStartLevel[1], 1.0f) << "the start ran again with the new break";

    // A decay input of 0.5 is 2e^(4.7167825) - 2 ms; 1 is 25 s.
    const float half = 0.5f, full = 1.0f;
    env.modulationInput[0] = &half;
    env.modulationInput[1] = &full;
    // Inputs are read only after a start, so the newly connected decays need another one.
    env.start(0);
    runEnvelopeDbd(env, 1);
    // 0.5 gives about 221.6 ms, which is 305 ticks.
    EXPECT_EQ(env.stageLength[0], ticksOf(2.0 * std::exp(0.5 * 9.433565) - 2.0));
    EXPECT_NEAR(env.stageLength[1], ticksOf(25000.0), 1);
}

TEST(EnvelopeDbd, GenerateAllocatesNothing)
{
    Dbd env;
    prepareEnvelopeDbd(env, 10.0f, -0.2f, 10.0f);
    const float input = 0.1f;
    // The connected input makes the first block after each start take the modulation path as well.
    env.modulationInput[0] = &input;
    float out[32];
    zt::CountAllocations allocations;
    // generate is called directly because runEnvelopeDbd allocates its vector. The ramps last
    // fewer than 32 ticks together, so the first block already reaches the end stage and the
    // others run wholly inside it.
    for (int i = 0; i < 4; ++i)
        env.generate(out, 32);
    env.start(0);
    env.generate(out, 32);
    EXPECT_EQ(allocations.count(), 0);
}

} // namespace
