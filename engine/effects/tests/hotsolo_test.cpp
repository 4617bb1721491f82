// The HotSolo amplifier: its control routines and presence tables, its two
// analog networks against scipy's bilinear transform, the channel
// crossfade and the redesigns at 32-frame boundaries, and what every
// amplifier model must do with silence, a tone and loud noise.
#include "circuit_test_support.h"
#include "effect_test_rig.h"

#include "engine/effects/amps/effect_hotsolo.h"
#include "engine/model/object_services.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/voices/tests/python_oracle.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fxtest;
using circuittest::peakOf;
using HotSoloAmp = Effects;

std::unique_ptr<BEffectHotSolo> makeHotSolo(float rate = 44100.0f)
{
    auto hot = std::make_unique<BEffectHotSolo>();
    hot->setSampleRate(rate);
    return hot;
}

// Seventeen significant digits bring a double back unchanged when Python parses the text. Six
// fixed decimals would wipe out small coefficients and spoil the 1e-9 comparison.
std::string digits(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

TEST_F(HotSoloAmp, ControlsSetTheirTargetsAndTheNetworksVanishWithTheirGains)
{
    auto hot = makeHotSolo();
    // A reference to the live targets, so the values read through it follow every later
    // setControls without a render.
    const auto& t = hot->glide.target;
    // The first argument picks the channel. True puts 1.54 in lane 2 and 0 in lane 3; false puts 0
    // in lane 2 and 1 in lane 3.
    hot->setControls(true, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    EXPECT_EQ(t[5].lane[2], 1.54f);
    EXPECT_EQ(t[5].lane[3], 0.0f);
    hot->setControls(false, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    EXPECT_EQ(t[5].lane[2], 0.0f);
    EXPECT_EQ(t[5].lane[3], 1.0f);
    EXPECT_EQ(t[0].lane[1], 1.0f) << "the normal gain's last point";
    EXPECT_NEAR(t[3].lane[3], 2.89052f, 1e-4f);
    EXPECT_NEAR(t[4].lane[3], -0.68377f, 1e-4f);

    // Master 0: no tone-stack numerator, and silence behind the stack.
    hot->setControls(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, false);
    EXPECT_EQ(hot->masterTaper, 0.0f);
    // A control change just marks the tone design as stale; the coefficients are replaced later by
    // redesign, from a render or by a direct call as below.
    EXPECT_TRUE(hot->toneFlag);
    double n[5], d[5];
    hot->toneStackNetwork(n, d);
    for (double b : n)
        EXPECT_EQ(b, 0.0);
    hot->redesign(BEffectHotSolo::kToneBank, false);
    // These are the numerator places of a stored design, with the feedback terms in places 6 to 9.
    // Index 1 is left out because it holds none of the five numerator terms.
    for (int32_t k : {0, 2, 3, 4, 5})
        EXPECT_EQ(hot->designs[BEffectHotSolo::kToneBank][0][k], 0.0) << k;
    // The master reaches the eighth point at 1.
    hot->setControls(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f, false);
    // 0.501187 is 10^(-6/20), so a fully open master still takes off 6 dB.
    EXPECT_FLOAT_EQ(hot->masterTaper, 0.501187f);

    hot->setControls(false, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    EXPECT_EQ(hot->overdriveTaper, 0.0f);
    hot->overdriveNetwork(n, d);
    for (double b : n)
        EXPECT_EQ(b, 0.0);
    EXPECT_TRUE(hot->overdriveFlag);
}

TEST_F(HotSoloAmp, PresenceAndDepthOneReadTheTwelfthEntries)
{
    auto hot = makeHotSolo();
    hot->setControls(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, false);
    // Table A: rows 0, 5 and 10 run from 28.5, 37.0 and 22.833 at column 0
    // to 26.167, 31.333 and 17.722 at column 10; entry (11, 11) continues
    // both slopes.
    auto row = [](float first, float last, int32_t j) { return first + (last - first) * float(j) / 10.0f; };
    // Index 11 lies one step past the last tabulated column, hence the factor 11/10: r5 is 37 -
    // 5.667 * 1.1 = 30.766, and r10 is 22.833 - 5.111 * 1.1 = 17.211.
    const float r5 = row(37.0f, 31.333f, 11), r10 = row(22.833f, 17.722f, 11);
    // Row 11 lies six rows after row 5 and the known rows are five apart, so the slope is applied
    // 6/5 times: 30.766 - 13.555 * 1.2 gives about 14.5.
    const float corner = r5 + (r10 - r5) * 6.0f / 5.0f;
    EXPECT_NEAR(hot->presenceTable(0), corner, 1e-3f);
    EXPECT_GT(std::fabs(hot->presenceTable(0) - 17.722f), 0.5f) << "not the eleventh entry";
    // Rows 0 to 5 of table B are a coefficient of 1.
    hot->setControls(false, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 0.7f, false);
    EXPECT_EQ(hot->glide.target[0].lane[0], 1.0f);
    EXPECT_NEAR(hot->presenceTable(2), 300.0f, 1e-3f);
}

// Each pot setting yields an analog numerator and denominator for both banks. The stored digital
// design is compared with scipy's transform of the same polynomials twice, by coefficient and by
// frequency response.
TEST_F(HotSoloAmp, TheNetworksAreTheBilinearTransformsOfTheirAnalogForms)
{
    auto hot = makeHotSolo();
    // The designs are made for the oversampled rate, so scipy must be given this one and not
    // 44100.
    const double rate = hot->oversampledRate;
    std::string script = "import numpy as np\nfrom scipy import signal\nf = np.geomspace(20, 20000, 40)\n";
    std::vector<std::vector<double>> ours;
    const std::vector<std::array<float, 5>> pots
        = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 1.0f, 0.8f, 0.2f}, {0.2f, 1.0f, 0.0f, 1.0f, 1.0f}};
    for (const auto& p : pots) {
        // The entries of p are not in argument order: p[4] goes to the overdrive, p[0] to p[2] to
        // the three controls after it, and p[3] to the master.
        hot->setControls(true, 0.5f, p[4], p[0], p[1], p[2], p[3], 0.5f, 0.5f, false);
        // Must follow setControls, because the designs are read next without a render that would
        // bring them up to date.
        hot->reset();
        for (int32_t bank : {BEffectHotSolo::kToneBank, BEffectHotSolo::kOverdriveBank}) {
            double n[5], d[5];
            if (bank == BEffectHotSolo::kToneBank)
                hot->toneStackNetwork(n, d);
            else
                hot->overdriveNetwork(n, d);
            const double* c = hot->designs[bank][0];
            // A design does not store its terms in order of delay: places 2 and 3 hold the terms
            // for delays 1 and 3, places 4 and 5 those for delays 2 and 4. Here they are put back
            // in scipy's order.
            const std::vector<double> b = {c[0], c[2], c[4], c[3], c[5]};
            // The feedback terms use the same interleaving and are stored with their sign turned,
            // ready to be added. The leading 1 is implied by the design and has to be written out
            // for scipy.
            const std::vector<double> a = {1.0, -c[6], -c[8], -c[7], -c[9]};
            ours.push_back(b);
            ours.back().insert(ours.back().end(), a.begin(), a.end());
            std::string num = "[", den = "[", ob = "[", oa = "[";
            // The networks deliver their coefficients from s^0 upwards while scipy expects the
            // highest power first, so this loop runs backwards. The digital terms below already
            // start at delay 0.
            for (int32_t k = 4; k >= 0; --k) {
                num += digits(n[k]) + ",";
                den += digits(d[k]) + ",";
            }
            for (int32_t k = 0; k < 5; ++k) {
                ob += digits(b[size_t(k)]) + ",";
                oa += digits(a[size_t(k)]) + ",";
            }
            // Every set prints eleven numbers: five b, five a and the largest level difference in
            // dB. The 1e-300 keeps the logarithm finite if a response is zero.
            script += "b, a = signal.bilinear(" + num + "], " + den + "], fs=" + digits(rate) + ")\nprint(*b, *a)\n"
                + "w, h1 = signal.freqz(b, a, worN=f, fs=" + digits(rate) + ")\nw, h2 = signal.freqz(" + ob + "], "
                + oa + "], worN=f, fs=" + digits(rate) + ")\n"
                + "print(np.max(np.abs(20*np.log10(np.abs(h1)+1e-300) - 20*np.log10(np.abs(h2)+1e-300))))\n";
        }
    }
    const std::vector<double> expected = voicestest::pythonNumbers(script);
    // Three pot settings times two banks make six sets, so 66 numbers. A failed script stops here
    // instead of being read out of range below.
    ASSERT_EQ(expected.size(), ours.size() * 11);
    for (size_t k = 0; k < ours.size(); ++k) {
        // The tolerance is relative to the largest coefficient of the set, as the terms differ in
        // size. An error hidden in a small term is left to the dB comparison.
        double scale = 0.0;
        for (size_t i = 0; i < 10; ++i)
            scale = std::max(scale, std::fabs(expected[k * 11 + i]));
        for (size_t i = 0; i < 10; ++i)
            EXPECT_NEAR(ours[k][i], expected[k * 11 + i], 1e-9 * scale) << "set " << k << " " << i;
        EXPECT_LT(expected[k * 11 + 10], 0.01) << "set " << k << ": dB";
    }
}

// While a crossfade runs, the design in use must not be replaced, or the sound would jump. A
// change that arrives meanwhile stays pending in toneFlag and is taken up by the block after the
// fade.
TEST_F(HotSoloAmp, AToneChangeDuringACrossfadeWaitsForTheBoundaryAfterIt)
{
    Rig rig;
    auto hot = makeHotSolo();
    Signal one = constant(1, 32, 0.0f);
    // One block of silence settles the new amplifier, so the change on the next line is the one
    // that starts a crossfade.
    runInPlace(*hot, rig, one, 32);
    hot->setControls(false, 0.5f, 0.5f, 0.7f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, false);
    runInPlace(*hot, rig, one, 32);
    ASSERT_TRUE(hot->glide.laneGliding(4 * 4)) << "the first redesign crossfades";
    const double before = hot->designs[BEffectHotSolo::kToneBank][0][2];
    hot->setControls(false, 0.5f, 0.5f, 0.7f, 0.5f, 0.9f, 0.5f, 0.5f, 0.5f, false);
    int32_t blocks = 0;
    // The limit of 200 turns a fade that never ends into a failed assertion instead of an endless
    // loop.
    while (hot->glide.laneGliding(4 * 4) && blocks < 200) {
        EXPECT_EQ(hot->designs[BEffectHotSolo::kToneBank][0][2], before) << blocks;
        runInPlace(*hot, rig, one, 32);
        ++blocks;
    }
    ASSERT_LT(blocks, 200);
    // The render that ended the fade did not redesign as well; the change made during it is still
    // waiting here.
    EXPECT_TRUE(hot->toneFlag);
    runInPlace(*hot, rig, one, 32);
    EXPECT_FALSE(hot->toneFlag);
    EXPECT_NE(hot->designs[BEffectHotSolo::kToneBank][0][2], before);
}

// Switching channels glides. The two channels differ in level by 35 dB,
// so the reference is the larger step of the settled output before and
// after: the switch makes no step beyond it (let alone 1.5 times it), where
// jumping straight to the overdrive channel does.
TEST_F(HotSoloAmp, AChannelSwitchCrossfadesWithoutAClick)
{
    // Returns the largest difference between neighbouring samples within [from, to). The first
    // difference taken is the one from sample from to the next.
    auto largestStep = [](const std::vector<float>& v, size_t from, size_t to) {
        float m = 0.0f;
        for (size_t i = from + 1; i < to; ++i)
            m = std::max(m, std::fabs(v[i] - v[i - 1]));
        return m;
    };
    // Renders half a second on one channel and half a second on the other. It returns the largest
    // step during the switch and hands back the reference through its last parameter.
    auto measure = [&](bool toOverdrive, bool jump, float& reference) {
        Rig rig;
        auto hot = makeHotSolo();
        // Starts on the channel opposite to the one switched to; the reset then puts the glides at
        // their targets before the tone begins.
        hot->setControls(!toOverdrive, 0.8f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true);
        hot->reset();
        Signal s = circuittest::sineWave(1, 44100, 44100.0f, 220.0f, 0.02f);
        Signal before(1, std::vector<float>(s[0].begin(), s[0].begin() + 22050));
        Signal after(1, std::vector<float>(s[0].begin() + 22050, s[0].end()));
        runInPlace(*hot, rig, before, 256);
        hot->setChannel(toOverdrive);
        // Setting the channel gains to their targets by hand skips the glide, which gives the
        // click that the last check needs.
        if (jump)
            hot->glide.current[5] = hot->glide.target[5];
        runInPlace(*hot, rig, after, 256);
        EXPECT_EQ(countAbnormal(after), 0);
        // The second half of either part, from sample 11025 on, counts as settled. The larger
        // value is used because the louder channel has larger steps by itself.
        reference = std::max(largestStep(before[0], 11025, before[0].size()),
            largestStep(after[0], 11025, after[0].size()));
        // The glide advances once per 32 frames, so this window spans its whole length plus two
        // further steps.
        return largestStep(after[0], 0, 32 * size_t(hot->glide.length + 2));
    };
    for (bool toOverdrive : {true, false}) {
        float reference = 0.0f;
        const float during = measure(toOverdrive, false, reference);
        // With a silent output both values would be 0 and the comparison below would pass without
        // proving anything.
        ASSERT_GT(reference, 0.0f);
        EXPECT_LE(during, reference) << toOverdrive;
    }
    // The counter-check: if a jump stayed within the reference too, the measurement could not tell
    // a click from a glide.
    float reference = 0.0f;
    EXPECT_GT(measure(true, true, reference), reference) << "a jump clicks";
}

TEST_F(HotSoloAmp, SilenceGivesExactSilenceAtEveryRateAndCorner)
{
    Rig rig;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float v : {0.0f, 0.5f, 1.0f})
            for (bool od : {false, true}) {
                BEffectHotSolo hot;
                hot.setSampleRate(rate);
                hot.setControls(od, v, v, v, v, v, v, v, v, false);
                hot.setSupply(v);
                Signal s = constant(2, 2048, 0.0f);
                // Blocks of 300 are no multiple of 32, so the control boundaries also fall inside
                // blocks.
                runInPlace(hot, rig, s, 300);
                EXPECT_EQ(peakOf(s[0]) + peakOf(s[1]), 0.0f) << rate << " " << v << " " << od;
            }
}

TEST_F(HotSoloAmp, ATonePassesAndLoudNoiseAtTheExtremesStaysNormal)
{
    Rig rig;
    for (bool od : {false, true}) {
        auto hot = makeHotSolo();
        hot->setControls(od, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true);
        Signal s = circuittest::sineWave(1, 44100 + 8192, 44100.0f, 1000.0f, 0.2f);
        runInPlace(*hot, rig, s, 512);
        EXPECT_EQ(countAbnormal(s), 0) << od;
        EXPECT_GT(circuittest::harmonicsOf(s[0]).fundamentalDb, -60.0) << od << " peak " << peakOf(s[0]);
    }
    // Declared after the tone runs, so it covers just the noise runs below and lasts until the
    // test ends.
    DenormalsOn denormals;
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (float v : {0.0f, 1.0f}) {
            auto hot = makeHotSolo(rate);
            // One value moves everything: 0 gives the normal channel with all controls closed, 1
            // the overdrive channel with all of them open.
            hot->setControls(v > 0.5f, v, v, v, v, v, v, v, v, v > 0.5f);
            hot->setSupply(v);
            Signal s = noise(2, 8192, 8.0f, 3);
            runInPlace(*hot, rig, s, 512);
            EXPECT_EQ(countAbnormal(s), 0) << rate << " " << v;
            // A muted output would also count no abnormal samples, so some signal is required as
            // well.
            EXPECT_GT(peakOf(s[1]), 0.0f) << rate << " " << v;
        }
}

TEST_F(HotSoloAmp, RendersAndRedesignsWithoutAllocatingAndTheEngineBuildsIt)
{
    BEffectServices services;
    BSoundObjSlot slot, twinSlot;
    // The shift binds tighter than the bitwise or, so the effect type is moved up by eight bits
    // first and then joined with 0x40000.
    ASSERT_TRUE(services.createEffect(slot, 0x40000 | BParFX::kHotSolo << 8, BEffectOwner::group, 2));
    ASSERT_TRUE(services.createEffect(twinSlot, 0x40000 | BParFX::kHotSolo << 8, BEffectOwner::group, 2));
    auto* hot = dynamic_cast<BEffectHotSolo*>(slot.object);
    auto* twin = dynamic_cast<BEffectHotSolo*>(twinSlot.object);
    // The casts give null if the engine built another class, and the test stops before either
    // pointer is used.
    ASSERT_TRUE(hot && twin);
    hot->setSampleRate(44100.0f);
    twin->setSampleRate(44100.0f);
    BParFX block;
    block.type = BParFX::kHotSolo;
    block.hotSolo.master = 0.9f;
    block.hotSolo.channel = false;
    // The block goes to the twin alone. The rendering amplifier gets the new values through
    // copyParameters, inside the counted stretch.
    services.applyBlock(*twin, block);
    EXPECT_TRUE(twin->toneFlag);
    EXPECT_EQ(twin->glide.target[5].lane[3], 1.0f);

    Rig rig;
    Signal s = noise(2, 4096, 0.5f);
    // Created after the signal and the rig, so that their own buffers are not counted.
    zt::CountAllocations counter;
    hot->copyParameters(*twin);
    runInPlace(*hot, rig, s, 256);
    EXPECT_EQ(counter.count(), 0);
    // Shows that the counted render really did the pending redesign; without it the zero count
    // would say nothing about redesigning.
    EXPECT_FALSE(hot->toneFlag);
    EXPECT_EQ(hot->master, 0.9f);
}

} // namespace
