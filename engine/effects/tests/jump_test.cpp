// The Jump amplifier: its control routines, its coupling sections against
// scipy's model of the same analog networks, the pre-volume network
// following its glide, and what every amplifier model must do with
// silence, a tone and loud noise.
#include "circuit_test_support.h"
#include "effect_test_rig.h"

#include "engine/effects/amps/effect_jump.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using circuittest::peakOf;
using JumpAmp = Effects;

std::unique_ptr<BEffectJump> makeJump(float rate = 44100.0f)
{
    auto jump = std::make_unique<BEffectJump>();
    jump->setSampleRate(rate);
    return jump;
}

TEST_F(JumpAmp, ControlsSetTheirTargets)
{
    auto jump = makeJump();
    // Refers to the live targets, so every setter below shows its effect here without a render.
    const auto& t = jump->glide.target;
    // The pre-volume stays between 0.001 and 0.96. The network it drives has terms with the factor
    // v - v^2, which would vanish at exactly 0 or 1.
    jump->setPreVolume(1.0f);
    EXPECT_EQ(t[4].lane[3], 0.96f);
    jump->setPreVolume(0.0f);
    EXPECT_EQ(t[4].lane[3], 0.001f);

    // Master above 0.95 acts as 0.95.
    jump->setControls(true, 0.5f, 0.95f, 0.3f, 0.6f, 0.4f, 0.5f, true);
    // A copy, not a reference: the next setControls overwrites the targets it is compared with.
    const auto atLimit = jump->glide.target[0];
    jump->setControls(true, 0.5f, 1.0f, 0.3f, 0.6f, 0.4f, 0.5f, true);
    EXPECT_EQ(jump->master, 0.95f);
    for (int32_t l = 0; l < 4; ++l)
        EXPECT_EQ(t[0].lane[l], atLimit.lane[l]) << l;

    // Presence has no effect up to and including 0.35; the target must be exactly 0 there, not
    // just small.
    for (float presence : {0.0f, 0.2f, 0.35f}) {
        jump->setPresence(presence);
        EXPECT_EQ(t[3].lane[0], 0.0f) << presence;
    }
    jump->setPresence(0.9f);
    EXPECT_GT(t[3].lane[0], 0.0f);

    // The fifth number after the switch blends two paths. At 0 it closes lane 1 in groups 0 and 1,
    // at 1 it closes lane 0 in both.
    jump->setControls(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, true);
    EXPECT_EQ(t[1].lane[1], 0.0f);
    EXPECT_EQ(t[0].lane[1], 0.0f);
    EXPECT_NE(t[0].lane[0], 0.0f);
    jump->setControls(true, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, true);
    EXPECT_EQ(t[0].lane[0], 0.0f);
    EXPECT_EQ(t[1].lane[0], 0.0f);
    EXPECT_NE(t[1].lane[1], 0.0f);

    // Taken with the boost on. The next call changes nothing but the boost, so the ratio isolates
    // it: 1.5848932 is 10^(4/20), or 4 dB more in this lane with the boost off.
    const float on = t[5].lane[0];
    jump->setControls(false, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, true);
    EXPECT_FLOAT_EQ(t[5].lane[0] / on, 1.5848932f);
    EXPECT_EQ(t[2].lane[0], 1.0f) << "the dry input feeds the first gain stage";
    EXPECT_EQ(t[0].lane[2], 0.0f);
    EXPECT_EQ(t[1].lane[2], 0.0f);
}

// Below their onset the coupling lanes are the linear filters N(s) / D(s)
// under the bilinear transform: scipy's bilinear and lfilter of the same
// networks, fs = R.
TEST_F(JumpAmp, CouplingSectionsBelowTheirOnsetAreTheLinearNetworks)
{
    auto jump = makeJump();
    Rig rig;
    Signal quiet = constant(1, 64, 0.0f);
    // The sections hold no finished design until a render reaches a control boundary, so silence
    // is run before they are read.
    runInPlace(*jump, rig, quiet, 64); // the pending designs at the first boundary
    const double rate = jump->oversampledRate;
    // The current value of the glide, not its target, since that is the one the sections were
    // computed from.
    const double v = jump->glide.current[4].lane[3];
    // The lane pointers refer into the amplifier, so it has to outlive the cases.
    struct Case {
        const QV::DSP::ConductionLane* lane;
        std::string numerator, denominator; // descending powers of s
        float amplitude;
    };
    const std::string vs = std::to_string(v);
    // The amplitudes keep the lanes below their onset, where they are linear. The first entry is a
    // low-pass with a time constant of 6.8 microseconds; the last is a high-pass at 22
    // milliseconds, scaled by 0.794, or -2 dB.
    const std::vector<Case> cases = {
        {&jump->sectionA[0], "[1]", "[6.82176e-6, 1]", 0.5f},
        {&jump->sectionA[2],
            "[" + vs + "*0.2209 - " + vs + "**2*0.2209, " + vs + "*1220.9 - " + vs + "**2*1000, " + vs + "*1e6]",
            "[" + vs + "*0.2209 - " + vs + "**2*0.2209, 690.9 + " + vs + "*530 - " + vs + "**2*1000, 1470000]",
            5.0f},
        {&jump->sectionA[3], "[2.2841059e-6, 0.01034, 0]", "[2.2841059e-6, 0.0209009, 1]", 0.2f},
        {&jump->sectionB[0], "[0.7943282*0.022, 0]", "[0.022, 1]", 5.0f},
    };
    const Signal in = noise(1, 2000, 1.0f, 17);
    std::string script = "import numpy as np\nfrom scipy import signal\nx = np.array([" + pythonList(in[0]) + "])\n";
    std::vector<std::vector<float>> outputs;
    for (const Case& c : cases) {
        std::vector<float> y;
        // The filter state belongs to the caller, so every case starts from rest, as lfilter does,
        // and the amplifier's own state is left alone.
        float s1 = 0.0f, s2 = 0.0f;
        for (float x : in[0])
            y.push_back(c.lane->step(c.amplitude * x, s1, s2));
        outputs.push_back(y);
        // v is printed to six places; the object's lane uses the float.
        script += "b, a = signal.bilinear(" + c.numerator + ", " + c.denominator + ", fs=" + std::to_string(rate)
            + ")\nprint(*signal.lfilter(b, a, " + std::to_string(c.amplitude) + " * x))\n";
    }
    const std::vector<double> expected = voicestest::pythonNumbers(script);
    // Four cases of 2000 samples each, so 8000 numbers are needed before the indexing below is
    // valid.
    ASSERT_EQ(expected.size(), cases.size() * in[0].size());
    for (size_t k = 0; k < cases.size(); ++k) {
        double peak = 0.0, worst = 0.0;
        for (size_t i = 0; i < in[0].size(); ++i) {
            const double e = expected[k * in[0].size() + i];
            peak = std::max(peak, std::fabs(e));
            worst = std::max(worst, std::fabs(double(outputs[k][i]) - e));
        }
        EXPECT_GT(peak, 0.0) << k;
        // The error may reach 1e-4 of the peak. For outputs that stay below 1 the bound is an
        // absolute 1e-4, so that quiet cases are not judged by float rounding.
        EXPECT_LT(worst, 1e-4 * std::max(1.0, peak)) << "case " << k << " worst " << worst << " peak " << peak;
    }
    // Above the onset the lane conducts: a large drive comes out smaller
    // than the linear filter would give it.
    float s1 = 0.0f, s2 = 0.0f, linear1 = 0.0f, linear2 = 0.0f;
    // A copy with the same coefficients and a threshold that is never reached, which serves as the
    // linear reference.
    QV::DSP::ConductionLane open = jump->sectionA[0];
    open.threshold = 1e30f;
    float conducting = 0.0f, free = 0.0f;
    for (int32_t i = 0; i < 64; ++i) {
        // Both lanes get the same constant 20 but keep separate states. The linear one has a gain
        // of 1 at rest and settles near 20, so the conducting one must end below about 10.
        conducting = jump->sectionA[0].step(20.0f, s1, s2);
        free = open.step(20.0f, linear1, linear2);
    }
    EXPECT_LT(conducting, 0.5f * free);
    EXPECT_GT(conducting, 2.5f) << "continuous above the onset";
}

// Recomputing the network is tied to the glide: it happens at every step while the pre-volume
// moves and must stop once it has arrived, which the end of the test provokes by hand.
TEST_F(JumpAmp, ThePreVolumeNetworkFollowsItsGlideEveryStepAndStopsAfter)
{
    Rig rig;
    auto jump = makeJump();
    Signal s = constant(1, 256, 0.0f);
    runInPlace(*jump, rig, s, 64);
    EXPECT_EQ(jump->recompute, 0);
    // The bilinear transform replaces s by t (1 - 1/z) / (1 + 1/z) with t twice the sample rate.
    const double t = 2.0 * double(jump->oversampledRate);
    // m0 of section A lane 2 at position v: v N1(0) + v^2 N2(0) at z^0.
    auto m0 = [t](double v) {
        return v * (1e6 + 1220.9 * t + 0.2209 * t * t) - v * v * (1000.0 * t + 0.2209 * t * t);
    };
    jump->setPreVolume(0.9f);
    int32_t gliding = 0;
    // One frame per render lets every single step be checked. The three extra periods of 32 frames
    // leave room for the start and the end of the glide.
    for (int32_t f = 0; f < 32 * (jump->glide.length + 3); ++f) {
        Signal one = constant(1, 1, 0.0f);
        runInPlace(*jump, rig, one, 1);
        const double v = jump->glide.current[4].lane[3];
        // The expected value is computed from the glide position just reached, so a network
        // lagging behind its glide would show up here.
        EXPECT_NEAR(jump->sectionA[2].m0, m0(v), 1e-5 * m0(v)) << f;
        gliding += jump->glide.gliding;
    }
    // Without this the loop would also pass if the pre-volume had never moved.
    EXPECT_GT(gliding, 32 * (jump->glide.length - 1)) << "it did glide";
    EXPECT_EQ(jump->recompute, 0);
    EXPECT_NEAR(jump->sectionA[2].m0, m0(0.96), 1e-5 * m0(0.96));
    // Once the glide has ended the network is left alone.
    jump->glide.current[4].lane[3] = 0.5f;
    Signal more = constant(1, 64, 0.0f);
    runInPlace(*jump, rig, more, 64);
    // The position was moved to 0.5 without starting a glide. A network that still followed it
    // would now give m0(0.5) instead of the value for 0.96.
    EXPECT_NEAR(jump->sectionA[2].m0, m0(0.96), 1e-5 * m0(0.96));
}

TEST_F(JumpAmp, SilenceGivesExactSilenceAtEveryRateAndCorner)
{
    Rig rig;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float v : {0.0f, 0.5f, 1.0f})
            for (bool boost : {false, true}) {
                BEffectJump jump;
                jump.setSampleRate(rate);
                jump.setControls(boost, v, v, v, v, v, v, false);
                jump.setSupply(v);
                Signal s = constant(2, 2048, 0.0f);
                // 2048 frames in blocks of 300 leave a last block of 248, and the control
                // boundaries do not line up with the block starts.
                runInPlace(jump, rig, s, 300);
                EXPECT_EQ(peakOf(s[0]) + peakOf(s[1]), 0.0f) << rate << " " << v << " " << boost;
            }
}

TEST_F(JumpAmp, ATonePassesAndLoudNoiseAtTheExtremesStaysNormal)
{
    Rig rig;
    {
        auto jump = makeJump();
        jump->setControls(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true);
        Signal s = circuittest::sineWave(1, 44100 + 8192, 44100.0f, 1000.0f, 0.2f);
        runInPlace(*jump, rig, s, 512);
        EXPECT_EQ(countAbnormal(s), 0);
        const circuittest::Harmonics h = circuittest::harmonicsOf(s[0]);
        EXPECT_GT(h.fundamentalDb, -60.0) << "the tone comes through";
    }
    DenormalsOn denormals;
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (float v : {0.0f, 1.0f}) {
            auto jump = makeJump(rate);
            // The switches follow the same value: 0 renders without boost in stereo, 1 with boost
            // and summed to mono.
            jump->setControls(v > 0.5f, v, v, v, v, v, v, v > 0.5f);
            jump->setSupply(v);
            Signal s = noise(2, 8192, 8.0f, 3);
            runInPlace(*jump, rig, s, 512);
            EXPECT_EQ(countAbnormal(s), 0) << rate << " " << v;
            // Looks at the second channel, which must carry signal in the mono setting too.
            EXPECT_GT(peakOf(s[1]), 0.0f) << rate << " " << v;
        }
}

TEST_F(JumpAmp, RendersWithoutAllocatingAndTheEngineBuildsIt)
{
    BEffectServices services;
    BSoundObjSlot slot;
    ASSERT_TRUE(services.createEffect(slot, 0x40000 | BParFX::kJump << 8, BEffectOwner::group, 2));
    auto* jump = dynamic_cast<BEffectJump*>(slot.object);
    // The cast gives null if another effect was built, and the calls below would then have no
    // object.
    ASSERT_TRUE(jump);
    jump->setSampleRate(44100.0f);
    BParFX block;
    block.type = BParFX::kJump;
    block.jump.preamp = 1.0f;
    block.jump.boost = false;
    block.jump.mono = false;
    services.applyBlock(*jump, block);
    // Shows that the block's preamp reaches the pre-volume setter: 1.0 ends at the same upper
    // limit of 0.96.
    EXPECT_EQ(jump->glide.target[4].lane[3], 0.96f);
    EXPECT_EQ(jump->monoSum, 0);
    EXPECT_FALSE(jump->boost);

    Rig rig;
    for (bool mono : {false, true}) {
        jump->setControls(true, 0.7f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mono);
        Signal s = noise(2, 2048, 0.5f);
        // A new counter for each mode, created after the controls are set and the signal is made,
        // so it covers the render alone.
        zt::CountAllocations counter;
        runInPlace(*jump, rig, s, 256);
        EXPECT_EQ(counter.count(), 0) << mono;
    }
}

} // namespace
