// The gainer (its glide against numpy, the pass-through near unity, the
// hand-over of a twin's gain, its reset) and the inverter's cases.
#include "effect_test_rig.h"

#include "engine/effects/effect_basic.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace fxtest;
using GainTools = Effects;

// The test works with three rules: a gainer marked active keeps its current gain when parameters
// are copied in, the render then closes the gap by 1/1800 per sample, and the glide carries on
// from one block to the next.
TEST_F(GainTools, AGainerStepFromOneToZeroFollowsItsOnePoleGlide)
{
    Rig rig;
    BEffectGainer running, twin;
    running.setSampleRate(44100.0f);
    running.setGain(1.0f);
    twin.setGain(0.0f);
    // Has to come before copyParameters. On an inactive gainer the copy would set gainCurrent to 0
    // at once and leave no glide to measure.
    running.setActive(true);
    running.copyParameters(twin);
    EXPECT_EQ(running.gainCurrent, 1.0f) << "an input that sounds glides";
    // With a constant input of 1 the output is the gain curve itself, so sample 1000 can be read
    // as the gain after 1000 steps.
    Signal s = constant(2, 1001, 1.0f);
    // The sizes add up to the 1001 samples of the signal, and the uneven cuts would show a glide
    // that restarts with a block.
    const int32_t blocks[] = { 512, 77, 412 };
    runInPlace(running, rig, s, blocks);
    const std::vector<double> want = voicestest::pythonNumbers("import numpy as np\n"
                                                               "print((1 - np.float32(1) / 1800) ** 1000)\n");
    ASSERT_EQ(want.size(), 1u);
    // Checks the oracle before it is used: (1 - 1/1800)^1000 is close to exp(-0.5556), about
    // 0.574.
    EXPECT_NEAR(want[0], 0.5737, 0.001);
    EXPECT_NEAR(s[0][1000], want[0], 0.001);
    EXPECT_EQ(s[1], s[0]) << "all channels ramp alike";
}

TEST_F(GainTools, AGainerNearUnityWritesNothingAndPassesItsInput)
{
    Rig rig;
    BEffectGainer g;
    g.setSampleRate(44100.0f);
    g.gainCurrent = 1.0f;
    g.gainTarget = 1.0005f;
    // A marker value in the scratch buffer. If the gainer rendered there, the -7 would be gone.
    rig.scratch[0].assign(1024, -7.0f);
    Signal s = noise(1, 256, 0.5f), in = s;
    runInPlace(g, rig, s);
    EXPECT_EQ(s, in);
    EXPECT_EQ(rig.scratch[0][0], -7.0f) << "nothing written";
    // The remaining 0.0005 is not glided away either; the gain stays where it was.
    EXPECT_EQ(g.gainCurrent, 1.0f);
}

TEST_F(GainTools, AGainerTakesATwinsGainAtOnceOnlyWhileItsInputIsSilent)
{
    BEffectGainer twin;
    twin.setGain(0.25f);
    BEffectGainer silent, sounding;
    silent.copyParameters(twin);
    EXPECT_EQ(silent.gainCurrent, 0.25f);
    EXPECT_EQ(twin.parametersChanged, 0) << "cleared by the base's copy";
    // The copy into silent cleared the twin's flag, so it is raised again before the second copy.
    twin.parametersChanged = 1;
    sounding.setActive(true);
    sounding.copyParameters(twin);
    EXPECT_EQ(sounding.gainTarget, 0.25f);
    EXPECT_EQ(sounding.gainCurrent, 1.0f);

    // A reset ends the pending glide by jumping from 1.0 to the copied target of 0.25.
    sounding.reset();
    EXPECT_EQ(sounding.gainCurrent, 0.25f);
    EXPECT_EQ(sounding.parametersChanged, 1);
    EXPECT_TRUE(sounding.isSendCapable());
}

TEST_F(GainTools, TheInverterFlipsAndSwapsAsItsSwitchesSay)
{
    struct Case {
        const char* what;
        uint8_t invert, swap;
        int32_t channels;
        // Output channel c comes from input source[c], times sign.
        int32_t source[3];
        float sign;
        bool passThrough;
    } cases[] = {
        { "both on, two channels", 1, 1, 2, { 1, 0, 0 }, -1.0f, false },
        { "swap only, two channels", 0, 1, 2, { 1, 0, 0 }, 1.0f, false },
        { "swap with three channels", 0, 1, 3, { 0, 1, 2 }, 1.0f, true },
        { "swap with one channel", 0, 1, 1, { 0, 0, 0 }, 1.0f, true },
        { "both with three channels", 1, 1, 3, { 0, 1, 2 }, -1.0f, false },
        { "neither", 0, 0, 2, { 0, 1, 0 }, 1.0f, true },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig rig;
        BEffectInverter e;
        e.switches.invert = k.invert;
        e.switches.swap = k.swap;
        Signal s = noise(k.channels, 96, 0.7f), in = s;
        // Blocks of 40 cut the 96 frames into 40, 40 and 16, so a short last block is covered too.
        runInPlace(e, rig, s, 40);
        EXPECT_EQ(e.switches.passThrough, k.passThrough ? 1 : 0);
        // In the first case, channel 0 must equal -1 times input channel 1. The comparison is
        // exact because a swap and a sign change round nothing.
        for (int32_t c = 0; c < k.channels; ++c)
            for (size_t i = 0; i < 96; ++i)
                ASSERT_EQ(s[size_t(c)][i], k.sign * in[size_t(k.source[c])][i]) << "channel " << c;
    }

    Rig rig;
    BEffectInverter e;
    e.switches.invert = 1;
    Signal zero = constant(1, 8, 0.0f);
    runInPlace(e, rig, zero);
    EXPECT_EQ(zero[0][3], 0.0f);
    // The equality above holds for 0 and -0 alike, so the sign bit has to be tested separately.
    EXPECT_TRUE(std::signbit(zero[0][3])) << "a sign flip: 0 becomes -0";

    BEffectInverter twin;
    twin.switches.invert = 1;
    twin.switches.swap = 1;
    BEffectInverter copy;
    copy.copyParameters(twin);
    EXPECT_EQ(copy.switches.invert + copy.switches.swap, 2);
}

} // namespace
