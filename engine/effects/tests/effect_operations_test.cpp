// Rate set-up, parameter hand-over and sounding tests of the saturating,
// amplifier and spatial effects: what a bound modulation drives stays as
// the kernel left it.
#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_distortion.h"
#include "engine/effects/effect_spatial.h"
#include "engine/model/tests/sound_obj_test_support.h"
#include "engine/render/render_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using EffectOperations = soundobjtest::GlobalPools;

// Stands for the modulation buffer a kernel reads.
const float kBoundBuffer[32] = {};

TEST_F(EffectOperations, DistortionKeepsItsCurveOverARateChangeAndKeepsAModulatedDrive)
{
    // In these tests `running` plays the instance that is rendering and `twin` the one that
    // carries new parameters.
    BEffectDist running, twin;
    running.distortionMode = BEffectDist::kModeTransistor;
    running.setSampleRate(44100.0f);
    EXPECT_EQ(running.distortionMode, BEffectDist::kModeTransistor) << "a new rate keeps the curve";
    // The low cut passes the top of the band at unit gain: H(-1) = 1.
    const BBiquadSection<float>& s = running.highPass.section;
    // The feedback coefficients are stored negated: the denominator is 1 - a1 z^-1 - a2 z^-2,
    // which at z = -1 becomes 1 + a1 - a2.
    EXPECT_NEAR((s.b0 - s.b1 + s.b2) / (1.0f + s.a1 - s.a2), 1.0f, 1e-5f);
    EXPECT_GT(s.b0, 0.99f);

    twin.setSampleRate(44100.0f);
    twin.distortionDrive = 0.8f;
    twin.lowPass.cutoffTarget = 0.6f;
    running.copyParameters(twin);
    EXPECT_EQ(running.distortionMode, BEffectDist::kModeTube) << "the twin's curve";
    EXPECT_EQ(running.distortionDrive, 0.8f);

    // A non-null modulation pointer marks the drive as owned by the kernel. The copy must then
    // leave 0.3 alone, while the curve and the filter cutoff still follow the twin.
    running.driveModulation = kBoundBuffer;
    running.distortionDrive = 0.3f;
    twin.distortionDrive = 0.9f;
    twin.distortionMode = BEffectDist::kModeTransistor;
    twin.lowPass.cutoffTarget = 0.7f;
    running.copyParameters(twin);
    EXPECT_EQ(running.distortionDrive, 0.3f);
    EXPECT_EQ(running.distortionMode, BEffectDist::kModeTransistor);
    EXPECT_EQ(running.lowPass.cutoffTarget, 0.7f);
}

TEST_F(EffectOperations, LoFiCopiesDerivedValuesOnlyWithoutModulationAndNoiseSounds)
{
    BEffectLoFi running, twin;
    twin.quantiseSteps = 256.0f;
    twin.decimation = 4.0f;
    twin.noiseLevel = 0.2f;
    twin.noiseColour = 0.4f;
    twin.bitsOn = 1;
    running.modulation[2] = kBoundBuffer; // only Noise is modulated
    running.copyParameters(twin);
    // One bound input holds back the whole group of derived values: steps, decimation and noise
    // level keep their constructed values although only slot 2 is bound. Colour and the bits
    // switch are copied regardless.
    EXPECT_EQ(running.quantiseSteps, 65536.0f);
    EXPECT_EQ(running.decimation, 1.0f);
    EXPECT_EQ(running.noiseLevel, 0.0f);
    EXPECT_EQ(running.noiseColour, 0.4f);
    EXPECT_EQ(running.bitsOn, 1);
    running.modulation[2] = nullptr;
    // With the pointer gone, the same copy carries the derived values over.
    running.copyParameters(twin);
    EXPECT_EQ(running.quantiseSteps, 256.0f);
    EXPECT_EQ(running.decimation, 4.0f);

    BEffectLoFi silent;
    EXPECT_FALSE(silent.isSounding());
    silent.noiseLevel = 2e-5f;
    EXPECT_TRUE(silent.isSounding()) << "noise sounds on silent input";
    silent.noiseLevel = 0.0f;
    // The negative value shows that the magnitude is tested, and index 15 lies far beyond the
    // default two channels.
    silent.secondStates[15] = -2e-5f; // every channel counts, whatever the count
    EXPECT_TRUE(silent.isSounding());
}

TEST_F(EffectOperations, ShaperKeepsModulatedDriveInTheSameModeAndResetsOnAModeChange)
{
    BEffectShaper running, twin;
    running.setSampleRate(48000.0f);
    EXPECT_EQ(running.smoothers[0].timeConstant, 50.0f);
    // 48 * 2.67874 - 1 is about 127.6, and 2^-6.643856 is 0.01, so the coefficient comes to about
    // 0.0355.
    EXPECT_NEAR(running.smoothers[1].coefficient, 1.0f - std::exp2(-6.643856f / (48.0f * 2.67874f - 1.0f)), 1e-7f);
    EXPECT_EQ(running.recomputeFlag, 1);
    running.shaperMode = twin.shaperMode = 1;
    running.driveModulation = kBoundBuffer;
    running.shaperDrive = 0.1f;
    running.modeValue = 30.0f;
    // The rate change raised this flag; clearing it means that a 1 seen later can only come from
    // the copy.
    running.recomputeFlag = 0;
    // 0.5 differs from the reset value 1, so an unwanted reset in the first copy would show.
    running.runningGains[0] = 0.5f;
    twin.shaperDrive = 0.4f;
    twin.modeValue = 45.0f;
    twin.recomputeFlag = 1;
    twin.neutral = 0;
    running.copyParameters(twin);
    // In the same mode a bound drive holds back the drive, the mode value and the recompute
    // request together. The neutral flag is still taken.
    EXPECT_EQ(running.shaperDrive, 0.1f);
    EXPECT_EQ(running.modeValue, 30.0f);
    EXPECT_EQ(running.recomputeFlag, 0);
    EXPECT_EQ(running.neutral, 0);
    EXPECT_EQ(running.runningGains[0], 0.5f);

    twin.shaperMode = 2;
    twin.neutral = 1;
    // A different mode overrides the modulation guard: everything is copied although the buffer is
    // still bound, and the current mode value jumps to 45 instead of approaching it.
    running.copyParameters(twin);
    EXPECT_EQ(running.shaperMode, 2);
    EXPECT_EQ(running.shaperDrive, 0.4f);
    EXPECT_EQ(running.modeValue, 45.0f);
    EXPECT_EQ(running.recomputeFlag, 1);
    EXPECT_EQ(running.neutral, 1);
    EXPECT_EQ(running.runningGains[0], 1.0f) << "a mode change resets the running state";
    EXPECT_EQ(running.currentModeValue, 45.0f);
}

TEST_F(EffectOperations, StereoSendsAndSurroundPanner)
{
    BEffectStereo stereo, stereoTwin;
    stereoTwin.widthTarget = 0.9f;
    stereoTwin.stereoPan = -0.5f;
    stereoTwin.pseudoStereo = 1;
    // Only the width belongs to this buffer; pan and the pseudo-stereo switch must still come from
    // the twin.
    stereo.spreadModulation = kBoundBuffer;
    stereo.widthTarget = 0.2f;
    stereo.copyParameters(stereoTwin);
    EXPECT_EQ(stereo.widthTarget, 0.2f);
    EXPECT_EQ(stereo.stereoPan, -0.5f);
    EXPECT_EQ(stereo.pseudoStereo, 1);

    // Send levels render nothing: scratch and outputs stay as they were.
    BEffectSends sends;
    // Scratch and output hold different constants, so a copy or a mix in either direction would be
    // seen.
    std::vector<float> scratch(1024, 0.25f), output(1024, 0.5f);
    BRenderContext context;
    context.scratch[0] = scratch.data();
    sends.outputs[0] = output.data();
    sends.setFrameCount(1024);
    sends.process(context, true);
    EXPECT_EQ(scratch, std::vector<float>(1024, 0.25f));
    EXPECT_EQ(output, std::vector<float>(1024, 0.5f));

    BEffectSurroundPanner panner;
    // The tail is 32 ms in whole frames plus one: 44100 * 0.032 is 1411.2, giving 1412, and 48000
    // * 0.032 is 1536, giving 1537.
    for (const auto& [rate, tail] : {std::pair{44100.0f, 1412}, std::pair{48000.0f, 1537}, std::pair{96000.0f, 3073}}) {
        panner.tailCounter = 5;
        panner.setSampleRate(rate);
        EXPECT_EQ(panner.tailLength, tail) << rate;
        // The counter left at 5 must not survive a rate change; -1 means that no tail is running.
        EXPECT_EQ(panner.tailCounter, -1) << rate;
        EXPECT_EQ(panner.lowPass.inputChannelCount, 1) << rate;
    }
    EXPECT_FALSE(panner.isSounding());
    panner.tailCounter = 100;
    EXPECT_TRUE(panner.isSounding()) << "the distance delays still hold signal";
}

TEST_F(EffectOperations, ASurroundPannerTakesItsTwinsLayoutAndPositionButNotItsModulation)
{
    BEffectSurroundPanner twin;
    twin.layouts[0].count = 6;
    twin.layouts[0].speakers[5] = {0.0f, 0.0f, 1};
    twin.layouts[1].count = 2;
    twin.layouts[1].speakers[1] = {0.75f, 0.25f, 0};
    const float source[] = {0.4f, -1.5f, 1.25f, -0.5f}; // y and distance out of range
    std::copy(std::begin(source), std::end(source), twin.sourcePosition);
    twin.switches[BEffectSurroundPanner::kDopplerEffect] = 1;
    twin.amounts[1] = 0.25f;
    twin.volumeAlgorithm = 2;
    twin.sizeFactor = 0.6f;
    twin.divergenceFactor = 0.5f;
    twin.lfeGain = 2.0f;
    twin.lowPass.cutoffTarget = 0.3f;

    BEffectSurroundPanner panner;
    // Memory for the twin's layout: 2 sources with Doppler need 3 lines.
    panner.layouts[0].count = 6;
    panner.layouts[1].count = 2;
    panner.switches[BEffectSurroundPanner::kDopplerEffect] = 1;
    // Setting the rate takes the memory from the layout and switches as they stand, so these have
    // to be filled in first.
    panner.setSampleRate(44100.0f);
    // Back to zero, so the values checked after the copy can only be the twin's.
    panner.layouts[0].count = panner.layouts[1].count = 0;
    panner.switches[BEffectSurroundPanner::kDopplerEffect] = 0;
    const float modulation[32] = {0.9f, 0.9f};
    for (const float*& m : panner.positionModulation)
        m = modulation;
    panner.copyParameters(twin);
    EXPECT_EQ(panner.layouts[0].count, 6);
    EXPECT_EQ(panner.layouts[0].speakers[5].role, 1);
    EXPECT_EQ(panner.layouts[1].count, 2);
    EXPECT_EQ(panner.layouts[1].speakers[1].x, 0.75f);
    // The raw source position keeps its out-of-range -1.5; only the current position is limited,
    // here to -1, and the distance 1.25 to 1.
    EXPECT_EQ(panner.sourcePosition[BEffectSurroundPanner::kShiftY], -1.5f);
    const float clamped[] = {0.4f, -1.0f, 1.0f, -0.5f};
    for (int32_t i = 0; i < BEffectSurroundPanner::kPositionValues; ++i)
        EXPECT_EQ(panner.currentPosition[i], clamped[i]) << "the buffers are not read: " << i;
    EXPECT_EQ(panner.switches[BEffectSurroundPanner::kDopplerEffect], 1);
    EXPECT_EQ(panner.amounts[1], 0.25f);
    EXPECT_EQ(panner.volumeAlgorithm, 2);
    EXPECT_EQ(panner.sizeFactor, 0.6f);
    EXPECT_EQ(panner.divergenceFactor, 0.5f);
    EXPECT_EQ(panner.lfeGain, 2.0f);
    EXPECT_EQ(panner.lowPass.cutoffTarget, 0.3f);

    // The next block's kernel applies the buffers again.
    panner.applyPanPosition(1);
    for (float value : panner.currentPosition)
        EXPECT_EQ(value, 0.9f);
}

} // namespace
