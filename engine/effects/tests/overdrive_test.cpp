// The overdrive: its gains and coefficients from the controls, the shaper's
// clamp, modulation of Tone at the sub-block grid, the hand-over, and the
// checks every amplifier circuit passes (silence, a sine's harmonics
// against numpy, loud noise, no allocation, the tail).
#include "circuit_test_support.h"
#include "effect_test_rig.h"

#include "engine/effects/effect_distortion.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using circuittest::peakOf;
using Overdrive = Effects;

// Exercises the overdrive circuit by setting controls and then reading either its fields directly
// or the buffers it rendered. The helper sets the sample rate before the controls, because the
// filter coefficients scale with 1 / rate. Some tests look at glide targets and coefficients
// straight after setControls, with no audio run. Others push blocks through the shared rig and
// judge the samples, the shaper's buffer or the sounding flag. Positions, filter memories and tail
// counts live in the effect and carry over from call to call, so the order of runs within a test
// matters.
std::unique_ptr<BEffectZeduzuvi> makeOverdrive(float rate = 44100.0f)
{
    auto od = std::make_unique<BEffectZeduzuvi>();
    od->setSampleRate(rate);
    od->setControls(0.37f, 0.79f, 0.5f, 0.5f, 0.0f); // the block's defaults
    return od;
}

TEST_F(Overdrive, ControlsSetTheGainsAndCorners)
{
    auto od = makeOverdrive();
    // A reference into the glide's targets, so the second setControls below shows through it.
    // Targets change at once, while the current gains need rendering to move, and nothing is
    // rendered here.
    const auto& t = od->glide.target[0].lane;
    od->setControls(0.37f, 0.0f, 0.5f, 0.5f, 0.0f);
    // 35.2 dB is a factor of 57.5, times 4 gives about 230. With 55.2 dB below it is about 2302,
    // which is why the tolerance grows tenfold as well.
    EXPECT_NEAR(t[BEffectZeduzuvi::kDriveGain], 4.0 * std::pow(10.0, 35.2 / 20), 0.05);
    EXPECT_NEAR(t[BEffectZeduzuvi::kCleanGain], 0.5 * std::pow(10.0, -13.0 / 20), 1e-4);
    EXPECT_EQ(t[BEffectZeduzuvi::kOutputGain], 0.447f);
    od->setControls(0.37f, 1.0f, 0.5f, 0.5f, 1.0f);
    EXPECT_NEAR(t[BEffectZeduzuvi::kDriveGain], 4.0 * std::pow(10.0, 55.2 / 20), 0.5);
    EXPECT_NEAR(t[BEffectZeduzuvi::kCleanGain], 0.5 * std::pow(10.0, 27.0 / 20), 1e-3);
    // Corners: tone 392 Hz .. 5274 Hz, bass high-pass 5920 Hz .. 58.3 Hz.
    const float w = 6.283f / 44100.0f;
    // The tolerances are written in Hz times w too: w is about 1.425e-4, so the 392 Hz corner is a
    // coefficient near 0.0559, checked to half a hertz.
    od->setControls(0.0f, 0.5f, 0.0f, 0.5f, 0.0f);
    EXPECT_NEAR(od->lowPassCoefficients[BEffectZeduzuvi::kToneLowPass], 392.0f * w, 0.5f * w);
    EXPECT_NEAR(od->highPassCoefficients[BEffectZeduzuvi::kBassHighPass], 5919.9f * w, 5.0f * w);
    od->setControls(1.0f, 0.5f, 1.0f, 0.5f, 0.0f);
    EXPECT_NEAR(od->lowPassCoefficients[BEffectZeduzuvi::kToneLowPass], 5274.0f * w, 5.0f * w);
    EXPECT_NEAR(od->highPassCoefficients[BEffectZeduzuvi::kBassHighPass], 58.27f * w, 0.1f * w);
    // Exact comparison: the effect has to use the same short 6.283f, since a fuller two pi would
    // already give another float.
    EXPECT_EQ(od->highPassCoefficients[BEffectZeduzuvi::kInputHighPass], 20.6f * w);
    EXPECT_EQ(od->highPassCoefficients[BEffectZeduzuvi::kOutputHighPass], 4.6f * w);
    // 10 ms at 44.1 kHz are 441 frames, or 13.8 steps of 32 frames, which makes 14.
    EXPECT_EQ(od->glide.length, 14) << "10 ms";
}

TEST_F(Overdrive, ShaperInputsBeyondTheTableClampToTheEndEntries)
{
    Rig rig;
    auto od = makeOverdrive();
    od->setControls(0.37f, 1.0f, 1.0f, 0.5f, 0.0f);
    Signal s(1, std::vector<float>(2048, 0.0f));
    // A square wave with 200 samples per half, starting negative, so that both ends of the table
    // are driven at high gain.
    for (size_t i = 0; i < s[0].size(); ++i)
        s[0][i] = (i / 200) % 2 ? 0.9f : -0.9f;
    const QV::DSP::ShapingSegment* table = QV::DSP::globalShapingTable(QV::DSP::GlobalShaping::Overdrive);
    bool sawTop = false, sawBottom = false;
    for (int32_t done = 0; done < 2048; done += 32) {
        // Blocks of 32 frames keep the oversampled buffer small enough to be inspected whole after
        // each run; a longer run would leave just its last part there. 2048 / 32 gives 64 blocks
        // without a remainder.
        Signal block{std::vector<float>(s[0].begin() + done, s[0].begin() + done + 32)};
        runInPlace(*od, rig, block, 32);
        for (float v : od->channels[0].oversampled[0]) {
            ASSERT_GE(v, table[0].value);
            ASSERT_LE(v, table[255].value);
            // Hitting the end entries exactly matters, because the bounds above would also hold
            // for a signal that never left the table.
            sawTop |= v == table[255].value;
            sawBottom |= v == table[0].value;
        }
    }
    EXPECT_TRUE(sawTop);
    EXPECT_TRUE(sawBottom);
}

TEST_F(Overdrive, ABoundToneSourceTakesOverFromTheNextBoundary)
{
    Rig rig;
    auto od = makeOverdrive();
    od->setControls(1.0f, 0.5f, 0.5f, 0.5f, 0.0f);
    const float controlled = od->lowPassCoefficients[BEffectZeduzuvi::kToneLowPass];
    Signal s = constant(1, 16, 0.0f);
    runInPlace(*od, rig, s, 16); // the boundary at frame 0 has passed
    // Zeros stand for the lowest tone, 392 Hz, far from the 5274 Hz the control asks for, so it is
    // plain which of the two is in force.
    float source[32];
    std::fill(std::begin(source), std::end(source), 0.0f);
    auto run = [&](int32_t frames) {
        Signal b = constant(1, frames, 0.0f);
        od->setChannelCount(1);
        od->setInput(b[0].data(), 0);
        od->setFrameCount(frames);
        od->routeInputsToOutputs();
        od->setModulationInput(BEffectZeduzuvi::kToneDestination, source, false);
        od->process(rig.context, true);
    };
    // The grid position carries on between calls: 16 + 10 = 26 is still short of the boundary at
    // 32, and the next 10 frames reach 36 and cross it.
    run(10);
    EXPECT_EQ(od->lowPassCoefficients[BEffectZeduzuvi::kToneLowPass], controlled) << "no boundary yet";
    run(10);
    const float w = 6.283f / 44100.0f;
    EXPECT_NEAR(od->lowPassCoefficients[BEffectZeduzuvi::kToneLowPass], 392.0f * w, 0.5f * w);
    EXPECT_TRUE(od->hasModulation());
    // Unbound, the control's value is back at the next boundary.
    od->setModulationInput(BEffectZeduzuvi::kToneDestination, nullptr, true);
    Signal b = constant(1, 64, 0.0f);
    // From frame 36, these 64 frames pass the boundaries at 64 and 96, so the control's
    // coefficient must be back bit for bit.
    runInPlace(*od, rig, b, 64);
    EXPECT_EQ(od->lowPassCoefficients[BEffectZeduzuvi::kToneLowPass], controlled);
    EXPECT_FALSE(od->hasModulation());
}

TEST_F(Overdrive, TheHandOverTakesTargetsAndCoefficientsNotTheState)
{
    Rig rig;
    auto running = makeOverdrive();
    Signal s = noise(2, 256, 0.3f);
    runInPlace(*running, rig, s, 256);
    // A copy by value, taken before the hand-over. No audio runs in between, so a difference at
    // the end could come from copyParameters alone.
    const BEffectZeduzuvi::Channel before = running->channels[0];
    BEffectZeduzuvi twin;
    twin.setSampleRate(44100.0f);
    twin.setControls(0.9f, 0.1f, 0.2f, 0.8f, 0.6f);
    running->copyParameters(twin);
    EXPECT_EQ(running->glide.state, 1);
    for (int32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(running->glide.target[0].lane[l], twin.glide.target[0].lane[l]);
        EXPECT_EQ(running->lowPassCoefficients[l], twin.lowPassCoefficients[l]);
        EXPECT_EQ(running->highPassCoefficients[l], twin.highPassCoefficients[l]);
    }
    EXPECT_NE(running->glide.current[0].lane[BEffectZeduzuvi::kDriveGain],
        twin.glide.target[0].lane[BEffectZeduzuvi::kDriveGain])
        << "the gains glide in";
    EXPECT_EQ(running->channels[0].lowPass[1], before.lowPass[1]);
}

TEST_F(Overdrive, SilenceGivesExactSilenceAtEveryRateAndSetting)
{
    Rig rig;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float v : {0.0f, 0.5f, 1.0f}) {
            BEffectZeduzuvi od;
            od.setSampleRate(rate);
            od.setControls(v, v, v, v, v);
            Signal s = constant(2, 4096, 0.0f);
            // 300 is not a multiple of 32 and does not divide 4096, so sub-blocks are cut at odd
            // places and the last block is 196 frames.
            runInPlace(od, rig, s, 300);
            EXPECT_EQ(peakOf(s[0]), 0.0f) << rate << " " << v;
            EXPECT_EQ(peakOf(s[1]), 0.0f) << rate << " " << v;
        }
}

TEST_F(Overdrive, ASineKeepsItsHarmonicSeries)
{
    Rig rig;
    auto od = makeOverdrive();
    Signal s = circuittest::sineWave(1, 44100 + 8192, 44100.0f, 1000.0f, 0.5f);
    runInPlace(*od, rig, s, 512);
    const circuittest::Harmonics h = circuittest::harmonicsOf(s[0]);
    EXPECT_GT(h.fundamentalDb, 0.0) << "the tone comes through";
    EXPECT_LT(h.aliasDb, -40.0) << "aliasing";
    // A circuit that passed its input unchanged would meet the two checks above; this one demands
    // that the shaper is at work.
    EXPECT_GT(h.thirdDb, -40.0) << "the drive adds harmonics";
}

TEST_F(Overdrive, LoudNoiseStaysNormalAndOneBadSampleIsDropped)
{
    DenormalsOn denormals;
    Rig rig;
    for (float v : {0.0f, 1.0f}) {
        auto od = makeOverdrive();
        od->setControls(v, v, v, v, v);
        Signal s = noise(2, 22050, 8.0f, 5);
        s[1][77] = std::numeric_limits<float>::quiet_NaN();
        s[1][78] = std::numeric_limits<float>::infinity();
        runInPlace(*od, rig, s, 512);
        EXPECT_EQ(countAbnormal(s), 0) << v;
        // Silence would pass the count as well, so channel 1 must still sound long after its bad
        // samples at frames 77 and 78.
        EXPECT_GT(peakOf(s[1], 11025), 0.0f);
    }
}

TEST_F(Overdrive, RendersWithoutAllocatingAndKeepsItsTail)
{
    Rig rig;
    auto od = makeOverdrive();
    Signal s = noise(2, 2048, 0.5f);
    {
        // Opened after the effect and the signal are built, so that their allocations are not
        // counted.
        zt::CountAllocations counter;
        runInPlace(*od, rig, s, 256);
        EXPECT_EQ(counter.count(), 0);
    }
    // 2047 + 1 silent frames put the end of the tail at exactly 2048. The blocks of 100 leave a
    // last one of 47, so the countdown has to go by frames and not by blocks.
    Signal quiet = constant(2, 2047, 0.0f);
    runInPlace(*od, rig, quiet, 100, false);
    EXPECT_TRUE(od->isSounding());
    Signal last = constant(2, 1, 0.0f);
    runInPlace(*od, rig, last, 1, false);
    EXPECT_FALSE(od->isSounding());
}

} // namespace
