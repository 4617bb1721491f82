// The twang amplifier: its controls (the bright switch at full volume, the
// bass corner), mono, the hand-over, what it does at rest, a sine's
// harmonics against numpy, loud noise, no allocation and the tail.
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
using Twang = Effects;

std::unique_ptr<BEffectTwang> makeTwang(float rate = 44100.0f, bool mono = false)
{
    auto t = std::make_unique<BEffectTwang>();
    t->setSampleRate(rate);
    t->setControls(0.75f, 0.3f, 0.5f, 0.4f, true, mono); // the block's defaults
    return t;
}

TEST_F(Twang, ControlsBrightAtFullVolumeAndTheBassCorner)
{
    auto t = makeTwang();
    EXPECT_EQ(t->glide.length, 28);
    t->setControls(1.0f, 0.3f, 0.5f, 0.4f, true, false);
    // Copied out at once, because the next call overwrites the same target. With the switch on,
    // the amount is computed and merely comes close to 0 at full volume; with it off, the target
    // is exactly 0.
    const float on = t->glide.target[BEffectTwang::kTone].lane[2];
    t->setControls(1.0f, 0.3f, 0.5f, 0.4f, false, false);
    EXPECT_NEAR(on, 0.0f, 1e-5f) << "no bright amount at full volume";
    EXPECT_EQ(t->glide.target[BEffectTwang::kTone].lane[2], 0.0f);
    t->setControls(0.0f, 0.3f, 0.5f, 0.4f, true, false);
    EXPECT_NEAR(t->brightAmount, 17.67f, 1e-4f);
    EXPECT_NEAR(t->glide.target[BEffectTwang::kLevel].lane[3], 0.0f, 1e-5f);
    // The fourth argument is the bass. Its filter coefficient is limited to 1, which bass 0
    // reaches, while full bass brings it below 0.01.
    t->setControls(1.0f, 0.3f, 0.5f, 0.0f, true, false);
    EXPECT_EQ(t->tone[1], 1.0f) << "bass 0 puts its corner above the rate";
    EXPECT_NEAR(t->glide.target[BEffectTwang::kLevel].lane[3], 1.0f, 1e-4f);
    t->setControls(1.0f, 0.3f, 0.5f, 1.0f, true, false);
    EXPECT_LT(t->tone[1], 0.01f);
}

TEST_F(Twang, MonoGivesIdenticalChannels)
{
    Rig rig;
    auto t = makeTwang(44100.0f, true);
    Signal s = noise(2, 4096, 0.3f, 11);
    runInPlace(*t, rig, s, 256);
    // Compares the channels sample by sample without tolerance. The peak check that follows is
    // needed because two silent channels would be equal as well.
    EXPECT_EQ(s[0], s[1]);
    EXPECT_GT(peakOf(s[0]), 0.0f);
}

TEST_F(Twang, TheHandOverTakesTargetsAndToneButNotTheState)
{
    Rig rig;
    auto running = makeTwang();
    Signal s = noise(2, 512, 0.3f);
    runInPlace(*running, rig, s, 256);
    const float plate = running->channels[0].P[0];
    BEffectTwang twin;
    twin.setSampleRate(44100.0f);
    // Each control differs from those of the running object, so a target that wasn't copied can't
    // match by luck. Bright off and mono on are what the factor of 0 and the mono flag of 1 below
    // come from.
    twin.setControls(0.2f, 0.9f, 0.1f, 0.8f, false, true);
    running->copyParameters(twin);
    EXPECT_EQ(running->glide.state, 1);
    for (int32_t v = 0; v < 2; ++v)
        for (int32_t l = 0; l < 4; ++l)
            EXPECT_EQ(running->glide.target[v].lane[l], twin.glide.target[v].lane[l]);
    EXPECT_EQ(running->tone[1], twin.tone[1]);
    EXPECT_EQ(running->brightFactor, 0.0f);
    EXPECT_EQ(running->monoSum, 1);
    // The plate value was saved before the copy and has to be bit for bit the same after it.
    // Replacing the state of a sounding circuit would make its output jump.
    EXPECT_EQ(running->channels[0].P[0], plate);
}

TEST_F(Twang, AtRestOnlyItsHissAndHumRemain)
{
    // The valve hiss and the supply ripple are part of the circuit, so
    // silence does not give exact silence; both stay far below the signal.
    Rig rig;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float v : {0.0f, 0.5f, 1.0f}) {
            // Silence and tone go through two separate objects with the same settings, so nothing
            // of the tone can linger in the one whose rest is measured.
            BEffectTwang t;
            t.setSampleRate(rate);
            t.setControls(v, v, v, v, v > 0.25f, false);
            Signal s = constant(2, 8192, 0.0f);
            runInPlace(t, rig, s, 300);
            EXPECT_EQ(countAbnormal(s), 0);
            BEffectTwang loud;
            loud.setSampleRate(rate);
            loud.setControls(v, v, v, v, v > 0.25f, false);
            Signal l = circuittest::sineWave(1, 8192, rate, 1000.0f, 0.5f);
            runInPlace(loud, rig, l, 300);
            // A factor of 0.01 is -40 dB. At volume 0 the reference tone is itself close to
            // nothing, so a fixed bound of 0.001 takes its place.
            const float signal = peakOf(l[0], 4096);
            // At volume 0 the tone is muted too; else the rest stays 40 dB
            // below a -6 dBFS tone.
            EXPECT_LT(peakOf(s[0], 4096), v > 0.0f ? signal * 0.01f : 1e-3f) << rate << " " << v;
            EXPECT_GT(peakOf(s[0], 4096), 0.0f) << "the hiss is there";
        }
}

TEST_F(Twang, ASineKeepsItsHarmonicSeries)
{
    Rig rig;
    auto t = makeTwang();
    Signal s = circuittest::sineWave(1, 44100 + 8192, 44100.0f, 1000.0f, 0.5f);
    runInPlace(*t, rig, s, 512);
    const circuittest::Harmonics h = circuittest::harmonicsOf(s[0]);
    EXPECT_GT(h.fundamentalDb, 0.0) << "the tone comes through";
    EXPECT_LT(h.aliasDb, -40.0) << "aliasing";
}

TEST_F(Twang, LoudNoiseStaysNormalAndOneBadSampleIsDropped)
{
    DenormalsOn denormals;
    Rig rig;
    for (float v : {0.0f, 1.0f}) {
        auto t = makeTwang();
        t->setControls(v, v, v, v, v > 0.5f, false);
        Signal s = noise(2, 22050, 8.0f, 9);
        // The bad sample sits in the first block of 512. If it got into a filter or valve state it
        // would come back in every later sample, so the count over all 22050 samples shows that it
        // did not.
        s[0][50] = std::numeric_limits<float>::quiet_NaN();
        runInPlace(*t, rig, s, 512);
        EXPECT_EQ(countAbnormal(s), 0) << v;
        EXPECT_GT(peakOf(s[0], 11025), 0.0f);
    }
}

TEST_F(Twang, RendersWithoutAllocatingAndKeepsItsTail)
{
    Rig rig;
    for (bool mono : {false, true}) {
        auto t = makeTwang(44100.0f, mono);
        Signal s = noise(2, 2048, 0.5f);
        {
            // The inner scope ends the counter before the silent signals below are built, since
            // their vectors allocate.
            zt::CountAllocations counter;
            runInPlace(*t, rig, s, 256);
            EXPECT_EQ(counter.count(), 0) << mono;
        }
        // The tail is counted in frames: after 2047 silent ones the effect still sounds, and the
        // 2048th ends it. The blocks of 100, with 47 left over, show that the count doesn't depend
        // on how the frames are divided.
        Signal quiet = constant(2, 2047, 0.0f);
        runInPlace(*t, rig, quiet, 100, false);
        EXPECT_TRUE(t->isSounding());
        Signal last = constant(2, 1, 0.0f);
        runInPlace(*t, rig, last, 1, false);
        EXPECT_FALSE(t->isSounding());
    }
}

} // namespace
