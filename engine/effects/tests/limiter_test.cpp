// The limiter: the settled levels of its tables, the shared gain, the
// look-ahead delay and the clip, its factors and release coefficient, its
// smoother against scipy, the stored settings across a rate change, the
// channels beyond its count, the parameter hand-over and the meter.
#include "effect_test_rig.h"

#include "engine/effects/effect_basic.h"
#include "engine/render/fx_data_collector.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace fxtest;
using Limiter = Effects;

// The rate goes in before the parameters because the release coefficient counts samples: the
// default 20 ms at 44,100 Hz is 882 samples. The default 0 dB gives an input factor of 1.
void prepareLimiter(BEffectLimiter& l, float rate = 44100.0f, float inputDb = 0.0f, float releaseMs = 20.0f)
{
    l.setSampleRate(rate);
    l.setLimiterParameters(inputDb, releaseMs);
}

TEST_F(Limiter, ConstantInputsSettleAtTheLevelsOfTheTables)
{
    // The gains fit 1 / (1 + p² / 4) up to a peak p of 2 and 1 / p above it, so p = 0.5 gives 1 /
    // 1.0625 and p = 4 gives 0.25. The meter values fit a logarithm drawn as straight lines
    // between powers of two: 0.8 is 0.5 × 1.6, read as (-1 + 0.6) × 6.0205 = -2.41 dB, where the
    // exact figure is -1.94 dB.
    struct Case {
        float input, output, gain, meterDb;
    } cases[] = {
        { 4.0f, 1.0f, 0.25f, -12.041f },
        { 2.0f, 1.0f, 0.5f, -6.0205f },
        { 1.0f, 0.8f, 0.8f, -2.41f },
        { 0.5f, 0.4706f, 1.0f / 1.0625f, -0.7083f },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.input);
        Rig rig;
        BEffectLimiter l;
        prepareLimiter(l);
        Signal s = constant(1, 8192, k.input);
        runInPlace(l, rig, s);
        EXPECT_NEAR(s[0].back(), k.output, 1e-4);
        EXPECT_NEAR(s[0].back() / k.input, k.gain, 1e-4);
        EXPECT_NEAR(l.gainDb, k.meterDb, 0.01);
        for (float v : s[0])
            ASSERT_LE(std::fabs(v), 1.0f);
    }
}

TEST_F(Limiter, AllChannelsShareOneGain)
{
    Rig rig;
    BEffectLimiter l;
    prepareLimiter(l);
    // The loud channel sets the gain of 0.25 for both, so the quiet one ends at 0.5 × 0.25 =
    // 0.125. With a gain of its own it would settle at 0.4706.
    Signal s = { std::vector<float>(8192, 4.0f), std::vector<float>(8192, 0.5f) };
    runInPlace(l, rig, s, 300);
    EXPECT_NEAR(s[0].back(), 1.0f, 1e-4);
    EXPECT_NEAR(s[1].back(), 0.125f, 1e-4);
}

TEST_F(Limiter, AnImpulseLeaves32FramesLateAndNeverAboveFullScale)
{
    for (float inputDb : { 0.0f, 24.0f }) {
        SCOPED_TRACE(inputDb);
        Rig rig;
        BEffectLimiter l;
        prepareLimiter(l, 44100.0f, inputDb);
        Signal s = constant(1, 400, 0.0f);
        // Both runs exceed full scale after the input gain: 4 × 1 in the first, 1 × 16 in the
        // second. The impulse at frame 100 has to come out at 100 + 32 = 132, and a gain that
        // still moves cannot disturb the zeros around it.
        s[0][100] = inputDb > 0.0f ? 1.0f : 4.0f;
        runInPlace(l, rig, s, 64);
        for (int32_t i = 0; i < 400; ++i) {
            ASSERT_LE(std::fabs(s[0][size_t(i)]), 1.0f) << i;
            if (i != 132) {
                ASSERT_EQ(s[0][size_t(i)], 0.0f) << i;
            }
        }
        EXPECT_GT(s[0][132], 0.0f);
        if (inputDb > 0.0f) {
            EXPECT_EQ(s[0][132], 1.0f) << "16 times full scale, clipped to exactly 1";
        }
    }
}

TEST_F(Limiter, FactorsAndReleaseCoefficientFollowTheParameters)
{
    BEffectLimiter l;
    l.setSampleRate(44100.0f);
    struct Case {
        // The release is ln 2 over the release time in samples. A time of 0 ms still divides by 1,
        // not 0, which leaves 0.693147 itself. At 24 dB the factor is exactly 16, where 10^(dB/20)
        // would give 15.85.
        float db, ms, factor, release;
    } cases[] = {
        { 24.0f, 20.0f, 16.0f, 0.693147f / 882.0f },
        { -24.0f, 0.0f, 1.0f / 16.0f, 0.693147f },
        { 6.0f, 1000.0f, 2.0f, 0.693147f / 44100.0f },
    };
    for (const Case& k : cases) {
        // Cleared in each round, so that the 1 read below comes from this call and not from an
        // earlier one.
        l.parametersChanged = 0;
        l.setLimiterParameters(k.db, k.ms);
        EXPECT_EQ(l.inputFactor, k.factor) << "2^(dB/6), not 10^(dB/20)";
        EXPECT_FLOAT_EQ(l.releaseCoefficient, k.release);
        EXPECT_EQ(l.outputFactor, 1.0f);
        EXPECT_EQ(l.parametersChanged, 1);
    }
    EXPECT_NEAR(0.693147f / 882.0f, 7.859e-4f, 1e-7);
}

TEST_F(Limiter, ASampleRateChangeKeepsTheStoredSettings)
{
    Rig rig;
    BEffectLimiter l;
    prepareLimiter(l, 44100.0f, 12.0f, 100.0f);
    // Two loud channels fill both rings and pull the gain down, so the zeros read after the rate
    // change show a real reset.
    Signal s = noise(2, 2048, 0.9f);
    runInPlace(l, rig, s);
    l.setSampleRate(96000.0f);
    EXPECT_EQ(l.inputFactor, 4.0f);
    // The stored 100 ms are counted again at the new rate: 9600 samples instead of 4410.
    EXPECT_FLOAT_EQ(l.releaseCoefficient, 0.693147f / 9600.0f);
    EXPECT_EQ(l.gainDb, 0.0f);
    EXPECT_EQ(l.ring[1][7], 0.0f) << "the rings start from silence";
    Signal t = constant(1, 512, 0.01f);
    runInPlace(l, rig, t);
    EXPECT_NEAR(t[0].back(), 0.04f, 1e-4) << "not muted: +12 dB applies";
}

TEST_F(Limiter, TheSmootherIsTheTablesLowPassAtEveryRateAndMatchesScipy)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        SCOPED_TRACE(rate);
        BEffectLimiter l;
        l.setSampleRate(rate);
        // The same five numbers are expected at each rate, so the cutoff moves in proportion to
        // the sample rate.
        EXPECT_NEAR(l.smoother.a1, 1.6658366f, 2e-7f);
        EXPECT_NEAR(l.smoother.a2, -0.6984672f, 2e-7f);
        EXPECT_NEAR(l.smoother.b0, 0.0081576f, 1e-7f);
        EXPECT_NEAR(l.smoother.b1, 0.0163153f, 1e-7f);
        EXPECT_EQ(l.smoother.b2, l.smoother.b0);
    }
    BEffectLimiter l;
    l.setSampleRate(44100.0f);
    QV::DSP::SmoothingStateDF2 state;
    std::string ours;
    // The step response is printed with six decimals, an error of up to 5e-7, which is why the
    // comparison below allows 1e-6.
    for (int32_t i = 0; i < 400; ++i)
        ours += std::to_string(state.run(l.smoother, 1.0f)) + ",";
    char coefficients[256];
    // The smoother adds its feedback terms while scipy subtracts them, so a1 and a2 change sign
    // here. Nine significant digits carry a float over without loss.
    std::snprintf(coefficients, sizeof coefficients, "b = [%.9g, %.9g, %.9g]\na = [1.0, %.9g, %.9g]\n",
        double(l.smoother.b0), double(l.smoother.b1), double(l.smoother.b2), -double(l.smoother.a1),
        -double(l.smoother.a2));
    const std::vector<double> differences = voicestest::pythonNumbers(
        std::string("import numpy as np\nfrom scipy import signal\n") + coefficients
        + "y = signal.lfilter(b, a, np.ones(400))\n"
          "ours = np.array(["
        + ours
        + "])\n"
          "print(np.max(np.abs(y - ours)), y[-1])\n");
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_LT(differences[0], 1e-6);
    EXPECT_NEAR(differences[1], 1.0, 1e-4) << "unit gain at 0 Hz";
}

TEST_F(Limiter, ChannelsAtOrAboveTheCountAreNeitherReadNorWritten)
{
    Rig rig;
    BEffectLimiter l;
    prepareLimiter(l);
    std::vector<float> in(64, 3.0f), untouched(64, 9.0f);
    l.setChannelCount(1);
    l.setInput(in.data(), 0);
    l.setInput(untouched.data(), 1);
    l.setFrameCount(64);
    // The outputs are the input buffers themselves, so a write to channel 1 would show in the 9s,
    // and one to its scratch in the -5s.
    l.routeInputsToOutputs();
    rig.scratch[1].assign(1024, -5.0f);
    l.process(rig.context, true);
    EXPECT_EQ(l.channelCount, 1);
    EXPECT_EQ(untouched, std::vector<float>(64, 9.0f));
    EXPECT_EQ(rig.scratch[1][0], -5.0f);

    // With no channel the peak keeps its value and nothing is written.
    const float peak = l.peak;
    l.setChannelCount(0);
    l.process(rig.context, true);
    EXPECT_EQ(l.peak, peak);
    // The first 32 frames of the block are the empty delay. A second pass over the channel would
    // put the delayed 3s, scaled by the gain, in their place.
    EXPECT_EQ(in[10], 0.0f) << "the delayed silence of the first block, left alone";
}

TEST_F(Limiter, TheRunningLimiterTakesItsTwinsSettingsAndKeepsItsSignal)
{
    Rig rig;
    BEffectLimiter running, twin;
    prepareLimiter(running);
    twin.setSampleRate(44100.0f);
    twin.setLimiterParameters(-6.0f, 200.0f);
    // Twenty frames leave part of the 32-frame ring unwritten. The position then marks the newest
    // sample, 0.5, and the slot after it, wrapped by & 31, still holds silence; 32 frames or more
    // would hide that difference.
    Signal s = constant(1, 20, 0.5f);
    runInPlace(running, rig, s);
    running.setActive(true);
    running.copyParameters(twin);
    EXPECT_EQ(running.inputFactor, 0.5f);
    EXPECT_FLOAT_EQ(running.releaseCoefficient, 0.693147f / 8820.0f);
    EXPECT_EQ(running.inputGainDb, -6.0f);
    // Taking the settings also clears the change mark on the twin.
    EXPECT_EQ(twin.parametersChanged, 0);
    EXPECT_EQ(running.ring[0][(running.ringPosition[0] + 1) & 31], 0.0f);
    EXPECT_EQ(running.ring[0][running.ringPosition[0]], 0.5f) << "the ring keeps its samples";
}

TEST_F(Limiter, TheMeterCollectorShowsTheLowestGainOfAPeriod)
{
    Rig rig;
    BEffectLimiter l;
    prepareLimiter(l);
    BFXDataCollLimiter collector;
    Signal loud = constant(1, 4096, 2.0f);
    runInPlace(l, rig, loud);
    ASSERT_NE(l.meterSource(), nullptr);
    collector.collectValue(*l.meterSource());
    // The second reading lies nearer 0 dB (0.5 settles at -0.71 dB), so a collector that kept the
    // latest value or an average would miss the -6.02 dB expected below.
    Signal soft = constant(1, 4096, 0.5f);
    runInPlace(l, rig, soft);
    collector.collectValue(*l.meterSource());
    collector.startPeriod();
    EXPECT_NEAR(collector.shownValue(), -6.0205f, 0.01f);
}

} // namespace
