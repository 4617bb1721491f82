// The sine LFO, the chorus, the flanger and the phaser: the phase rule and
// the alignments, the line delays and depths, the Lagrange read against a
// polynomial fit, which LFOs each channel runs, the parameter hand-over,
// and the phaser's fixed all-pass against scipy, its stability and its
// sweep over any channel count.
#include "effect_test_rig.h"

#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_modulation.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using ModulationEffects = Effects;

// The distance of two phases on the circle.
float phaseDistance(float a, float b)
{
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

TEST(SineOscillator, PhaseRuleAndSteps)
{
    BSineOscillator o;
    EXPECT_EQ(o.phase(), 1.0f) << "the reset state (0, 1) is phase 1";
    // The half of the circle comes from the sign of x k: a running LFO.
    o.sampleRate = 44100.0f;
    o.setFrequency(2.0f);
    for (float p : { 0.0f, 0.1f, 0.25f, 0.5f, 0.74f, 0.9f }) {
        o.setPhase(p);
        EXPECT_LT(phaseDistance(o.phase(), p), 1e-6f) << p;
    }
    EXPECT_EQ(BSineOscillator::wrapped(1.25f), 0.25f);
    EXPECT_EQ(BSineOscillator::wrapped(0.5f), 0.5f);
    EXPECT_EQ(BSineOscillator::wrapped(INFINITY), 0.0f);

    o.setFrequency(441.0f);
    EXPECT_FLOAT_EQ(o.k, float(2.0 * std::sin(std::numbers::pi * 0.01)));
    o.setFrequency(4.41f);
    o.restart();
    for (int32_t i = 0; i < 2500; ++i) // a quarter of a period
        o.step();
    EXPECT_NEAR(o.phase(), 0.25f, 1e-3f) << "the phase grows by f / rate per step";
    BSineOscillator still;
    still.setFrequency(5.0f);
    EXPECT_EQ(still.k, 0.0f) << "without a rate the oscillator stands still";
}

TEST_F(ModulationEffects, ChorusDelaysAndDepthAt44100)
{
    BEffectChorus c;
    c.setSampleRate(44100.0f);
    for (float depth : { 0.75f, 1.0f, 3.0f }) {
        c.setChorusParameters(20.0f, depth, 0.85f, 0.85f);
        EXPECT_EQ(c.lineDelay, 882);
        EXPECT_EQ(c.halfDelay, 441);
        EXPECT_DOUBLE_EQ(c.modDepth, double(depth) * 75.0) << "never reaches the line delay here";
    }
    c.setChorusParameters(20.0f, 20.0f, 0.85f, 0.85f);
    EXPECT_EQ(c.modDepth, 881.0) << "a depth at the line delay is held one below";
    EXPECT_EQ(c.parametersChanged, 1);
    EXPECT_FLOAT_EQ(c.lfo[3].k, float(2.0 * std::sin(std::numbers::pi * 0.85 / 44100.0)));
}

TEST_F(ModulationEffects, BothChorusVoicesReadBehindTheWriteIndex)
{
    // The first voice reads 882 + 1 ± 75 frames back, the second 441 + 1 ±
    // 75; the four samples of a read all lie behind the sample just written.
    Rig rig;
    BEffectChorus c;
    c.setSampleRate(44100.0f);
    c.setChorusParameters(20.0f, 1.0f, 8.0f, 0.85f);
    Signal s = constant(1, 2048, 0.0f);
    s[0][0] = 1.0f;
    runInPlace(c, rig, s, 64);
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < 2048; ++i)
        if (std::fabs(s[0][size_t(i)]) > 1e-6f) {
            first = first < 0 ? i : first;
            last = i;
        }
    EXPECT_GE(first, 441 + 1 - 75 - 2);
    EXPECT_LE(last, 882 + 75 + 2 + 20) << "plus the voices' low-pass decay";
    for (int32_t i = 0; i < 441 - 75 - 2; ++i)
        ASSERT_LT(std::fabs(s[0][size_t(i)]), 1e-20f) << i;
}

TEST_F(ModulationEffects, FlangerLineDelayAndDepth)
{
    BEffectFlanger f;
    f.setSampleRate(44100.0f);
    struct Case {
        float colourMs, depth;
        int32_t lineDelay;
        double modDepth;
    } cases[] = {
        { 0.0f, 0.5f, 0, -1.0 },      // the read swings one sample around the write index
        { 1.0f, 1.0f, 44, 43.0 },     // Depth × 50 reaches the line: line - 1
        { 1.5f, 0.5f, 66, 25.0 },
        { 5.0f, 1.0f, 220, 50.0 },
    };
    for (const Case& k : cases) {
        f.setFlangerParameters(k.colourMs, k.depth, 0.5f, 0.25f, 0.5f);
        EXPECT_EQ(f.lineDelay, k.lineDelay) << k.colourMs;
        EXPECT_DOUBLE_EQ(f.modDepth, k.modDepth) << k.colourMs;
    }
    EXPECT_EQ(f.feedback, 0.5f * 0.95f);
    EXPECT_EQ(f.phaseOffset, 0.0625f);
}

TEST_F(ModulationEffects, TheLagrangeReadIsTheCubicThroughTheFourSamples)
{
    std::vector<float> line(BEffectMod::kLineLength);
    const Signal n = noise(1, BEffectMod::kLineLength, 1.0f, 7);
    line = n[0];
    std::vector<float> positions, ours;
    uint32_t seed = 3;
    for (int32_t i = 0; i < 200; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Positions as the chorus forms them: one line up, with fractions.
        const float q = 4096.0f + float(seed >> 8) / 16777216.0f * 4096.0f;
        positions.push_back(q);
        ours.push_back(BEffectMod::lagrangeRead(line.data(), BEffectMod::kLineMask, q));
    }
    positions.push_back(4100.0f); // whole positions return the sample at n - 1
    ours.push_back(BEffectMod::lagrangeRead(line.data(), BEffectMod::kLineMask, 4100.0f));
    const std::vector<double> r = voicestest::pythonNumbers(
        "import numpy as np\n"
        "line = np.array([" + pythonList(line) + "], np.float64)\n"
        "qs = np.array([" + pythonList(positions) + "], np.float32)\n"
        "ours = np.array([" + pythonList(ours) + "])\n"
        "worst = 0.0\n"
        "for q, v in zip(qs, ours):\n"
        "    n = int(q); t = float(q) - n\n"
        "    ys = [line[(n + k) % 4096] for k in (-2, -1, 0, 1)]\n"
        "    p = np.polyfit([-1.0, 0.0, 1.0, 2.0], ys, 3)\n"
        "    worst = max(worst, abs(np.polyval(p, t) - v))\n"
        "print(worst, abs(ours[-1] - line[(4100 - 1) % 4096]))\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_LT(r[0], 1e-6);
    EXPECT_LT(r[1], 1e-7);
}

TEST_F(ModulationEffects, EachChannelRunsTheLfosOfItsParity)
{
    Rig rig;
    BEffectChorus c;
    c.setSampleRate(44100.0f);
    c.setChorusParameters(20.0f, 0.75f, 2.0f, 0.6f);
    const BSineOscillator before[4] = { c.lfo[0], c.lfo[1], c.lfo[2], c.lfo[3] };
    Signal mono = noise(1, 512, 0.5f);
    runInPlace(c, rig, mono, 512);
    EXPECT_NE(c.lfo[0].x, before[0].x);
    EXPECT_NE(c.lfo[2].x, before[2].x);
    EXPECT_EQ(c.lfo[1].x, before[1].x) << "mono input leaves the odd LFOs alone";
    EXPECT_EQ(c.lfo[3].y, before[3].y);

    // Stereo: the right channel's sweep leads by Phase × 90 degrees, and
    // both run the block once (the indexes and LFOs are restored per channel).
    BEffectChorus s;
    s.setSampleRate(44100.0f);
    s.setChorusParameters(20.0f, 0.75f, 2.0f, 0.6f);
    Signal stereo = noise(2, 4096, 0.5f);
    runInPlace(s, rig, stereo, 512);
    EXPECT_NEAR(BSineOscillator::wrapped(s.lfo[1].phase() - s.lfo[0].phase() + 1.0f), 0.6f * 0.25f, 1e-4f);
    EXPECT_NEAR(s.lfo[0].phase(), BSineOscillator::wrapped(4096.0f * 2.0f / 44100.0f), 1e-4f);
    EXPECT_EQ(s.line.writeIndex, 4096 & BEffectMod::kLineMask);

    // Two channels fed the same signal render the same when the offset is 0
    // (LFO 1 then holds LFO 0's state, to float precision).
    BEffectFlanger f;
    f.setSampleRate(44100.0f);
    f.setFlangerParameters(2.0f, 0.7f, 1.0f, 0.0f, 0.9f);
    Signal same = noise(1, 2048, 0.5f);
    same.push_back(same[0]);
    runInPlace(f, rig, same, 300);
    for (int32_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(same[0][size_t(i)], same[1][size_t(i)], 1e-4f) << i;
}

TEST_F(ModulationEffects, AParameterCopyKeepsLfo0AndRealignsTheOthers)
{
    Rig rig;
    BEffectChorus running, twin;
    running.setSampleRate(44100.0f);
    twin.setSampleRate(44100.0f);
    twin.setChorusParameters(20.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_NEAR(twin.lfo[1].phase(), 0.25f, 1e-6f) << "phase 1 of the reset state + 0.25, wrapped";
    EXPECT_NEAR(twin.lfo[3].phase(), 0.265f, 1e-6f);
    running.copyParameters(twin);
    Signal s = noise(2, 3000, 0.3f);
    runInPlace(running, rig, s, 500);

    const BSineOscillator lfo0 = running.lfo[0];
    twin.setChorusParameters(20.0f, 0.5f, 5.0f, 0.0f);
    running.copyParameters(twin);
    EXPECT_EQ(running.lfo[0].x, lfo0.x);
    EXPECT_EQ(running.lfo[0].y, lfo0.y);
    EXPECT_EQ(running.lfo[0].k, twin.lfo[0].k);
    EXPECT_EQ(running.lfo[0].f, 5.0f);
    // With offset 0, LFO 1 takes LFO 0's state and LFO 3 LFO 2's (the magic
    // circle runs on an ellipse k away from the circle the phase rule reads).
    EXPECT_NEAR(running.lfo[1].x, running.lfo[0].x, 1e-4f);
    EXPECT_NEAR(running.lfo[1].y, running.lfo[0].y, 1e-4f);
    EXPECT_NEAR(running.lfo[3].x, running.lfo[2].x, 1e-4f);
    EXPECT_NEAR(phaseDistance(running.lfo[2].phase(), BSineOscillator::wrapped(lfo0.phase() + 0.015f)), 0.0f, 1e-5f);

    BEffectFlanger f, fTwin;
    f.setSampleRate(44100.0f);
    fTwin.setSampleRate(44100.0f);
    fTwin.setFlangerParameters(1.0f, 0.5f, 3.0f, 1.0f, 0.5f);
    Signal t = noise(1, 1000, 0.3f);
    runInPlace(f, rig, t, 250);
    const BSineOscillator f0 = f.lfo[0];
    f.copyParameters(fTwin);
    EXPECT_EQ(f.lfo[0].x, f0.x);
    EXPECT_EQ(f.lfo[0].k, fTwin.lfo[0].k);
    EXPECT_NEAR(phaseDistance(f.lfo[1].phase(), BSineOscillator::wrapped(f0.phase() + 0.25f)), 0.0f, 1e-5f);
}

TEST_F(ModulationEffects, PhaserAtDepth0IsTheFixedAllPassOfScipy)
{
    Rig rig;
    BEffectPhaser p;
    p.setSampleRate(44100.0f);
    p.setPhaserParameters(0.0f, 0.6f, 0.5f, 0.0f);
    Signal s = constant(1, 8192, 0.0f);
    s[0][0] = 1.0f;
    runInPlace(p, rig, s, 512);
    const std::vector<double> r = voicestest::pythonNumbers(
        "import numpy as np\n"
        "from scipy import signal\n"
        "t = np.float32(0.01916666)\n"
        "m = float((np.float32(1) - t) / (np.float32(1) + t))\n"
        "w = np.linspace(0.001, np.pi - 0.001, 64)\n"
        "_, h = signal.freqz([m, -1.0], [1.0, -m], worN=w)\n"
        "h = h ** 4\n"
        "ir = np.array([" + pythonList(s[0]) + "])\n"
        "ours = np.exp(-1j * np.outer(w, np.arange(len(ir)))) @ ir\n"
        "print(np.max(np.abs(ours - h)), np.max(np.abs(np.abs(ours) - 1)))\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_LT(r[0], 1e-5);
    EXPECT_LT(r[1], 1e-5) << "an all-pass";
}

TEST_F(ModulationEffects, PhaserWithFullFeedbackStaysBounded)
{
    Rig rig;
    BEffectPhaser p;
    p.setSampleRate(44100.0f);
    p.setPhaserParameters(1.0f, 8.0f, 1.0f, 1.0f);
    EXPECT_EQ(p.feedback, 0.85f);
    float largest = 0.0f;
    for (int32_t second = 0; second < 10; ++second) {
        Signal s = noise(2, 44100, 1.0f, uint32_t(second + 1));
        runInPlace(p, rig, s, 512);
        for (const auto& channel : s)
            for (float v : channel) {
                ASSERT_TRUE(std::isfinite(v));
                largest = std::max(largest, std::fabs(v));
            }
    }
    EXPECT_LT(largest, 50.0f);
}

TEST_F(ModulationEffects, PhaserStatesCountOnlyForTheInputChannels)
{
    BEffectPhaser p;
    p.setSampleRate(44100.0f);
    p.setChannelCount(2);
    p.setActive(false);
    EXPECT_FALSE(p.isSounding());
    p.stageOutputs[5][0] = 0.5f;
    p.stageInputs[15][3] = 0.5f;
    EXPECT_FALSE(p.isSounding()) << "channels 2 to 15 are not the input's";
    p.stageInputs[1][2] = 2e-5f;
    EXPECT_TRUE(p.isSounding());
    p.stageInputs[1][2] = 1e-5f;
    EXPECT_FALSE(p.isSounding()) << "below 2^-16";
    p.setActive(true);
    EXPECT_TRUE(p.isSounding());
}

TEST_F(ModulationEffects, EveryPhaserChannelPairSweepsAtTheSetSpeed)
{
    // Four channels run the same LFO trajectories as two: channels 2 and 3
    // render what 0 and 1 render, and the LFOs end one block further on.
    Rig rig;
    BEffectPhaser two, four;
    for (BEffectPhaser* p : { &two, &four }) {
        p->setSampleRate(44100.0f);
        p->setPhaserParameters(0.8f, 3.0f, 0.7f, 0.6f);
    }
    Signal a = noise(2, 4096, 0.5f);
    Signal b = { a[0], a[1], a[0], a[1] };
    runInPlace(two, rig, a, 512);
    runInPlace(four, rig, b, 512);
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[2], a[0]);
    EXPECT_EQ(b[3], a[1]);
    EXPECT_EQ(four.lfo[0].x, two.lfo[0].x);
    EXPECT_EQ(four.lfo[1].y, two.lfo[1].y);
}

} // namespace
