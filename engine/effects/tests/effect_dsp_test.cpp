// The shared control pieces of the effects: the pitch and level forms of
// the power-of-two table, the pot tapers, the vector glide, the mains
// setting, and the bilinear conversion of analog networks against scipy.
#include "engine/effects/dsp/analog_network.h"
#include "engine/effects/dsp/control_conversions.h"
#include "engine/effects/dsp/tapers.h"
#include "engine/effects/dsp/vector_glide.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace QV::DSP;

TEST(EffectControls, PitchAndLevelFormsOfTheTable)
{
    // Inputs are MIDI-style note numbers: 60 is middle C and 69 is 440 Hz, with twelve steps to an
    // octave.
    EXPECT_NEAR(exp2PitchHz(60.0f), 261.63f, 0.01f);
    EXPECT_NEAR(exp2PitchHz(69.0f), 440.0f, 0.01f);
    EXPECT_NEAR(exp2LevelGain(0.0f), 1.0f, 3e-6f);
    // Levels are in decibels: 20 * log10(0.5) is -6.0206, so this input must halve the signal, and
    // 20 dB must give a factor of ten.
    EXPECT_NEAR(exp2LevelGain(-6.0206f), 0.5f, 1e-5f);
    EXPECT_NEAR(exp2LevelGain(20.0f), 10.0f, 1e-3f);
    // A level below the table comes back as 2^20, a huge gain rather than near silence, so a
    // caller has to hold its levels in range before the lookup.
    EXPECT_EQ(exp2LevelGain(-130.0f), 1048576.0f) << "outside the table, as every core's lookup";
    // The comparison is exact, so the short constant 6.283 and the order of operations matter:
    // divide by the rate first, then multiply by the frequency. Here that gives about 0.01425.
    EXPECT_EQ(onePoleCoefficient(100.0f, angularStep(44100.0f)), 100.0f * (6.283f / 44100.0f));
    // 30000 Hz at this rate would give about 4.27, so the coefficient is held at 1.
    EXPECT_EQ(onePoleCoefficient(30000.0f, preciseAngularStep(44100.0f)), 1.0f);
}

TEST(EffectControls, TapersInterpolateTheirElevenPoints)
{
    for (const TaperTable* t : { &kTaperT12, &kTaperT13, &kTaperT14, &kTaperT15 }) {
        // Position 1 scales to index 10, which has no point after it. The lookup has to stay in
        // segment 9 and still return point 10 exactly.
        EXPECT_EQ(taperLookup(*t, 1.0f), (*t)[10]) << "the last segment with fraction 1";
        EXPECT_EQ(taperLookup(*t, 0.0f), (*t)[0]);
        // The default scale is ten segments: 0.35 becomes 3.5, halfway between points 3 and 4.
        EXPECT_FLOAT_EQ(taperLookup(*t, 0.35f), (*t)[3] + 0.5f * ((*t)[4] - (*t)[3]));
        // With a scale of 8 the same travel covers fewer points: 0.5 * 8 is 4, exactly on a point.
        EXPECT_EQ(taperLookup(*t, 0.5f, 8.0f), (*t)[4]) << "the HotSolo master's scale";
        // The segment index is limited but the fraction is not: -0.3 becomes -3 in segment 0, so
        // the line through the first two points is extended downwards.
        EXPECT_FLOAT_EQ(taperLookup(*t, -0.3f), (*t)[0] - 3.0f * ((*t)[1] - (*t)[0]))
            << "held to the first segment";
    }
    EXPECT_EQ(kTaperT13[6], 0.376f);
    EXPECT_EQ(kTaperT15[8], 0.501187f);
}

TEST(EffectControls, AGlideLandsOnItsTargetsAfterItsLength)
{
    VectorGlide<2> g;
    // Four control blocks of 32 frames make a glide of 128 frames.
    g.setLength(4, 32);
    for (int32_t l = 0; l < 4; ++l) {
        g.target[0].lane[l] = 1.0f + l;
        g.target[1].lane[l] = -0.5f * l;
    }
    g.target[1].lane[0] = 0.0f; // no move
    g.start();
    // start() only arms the glide; the next step() sets it moving.
    EXPECT_EQ(g.state, 1);
    g.step();
    EXPECT_EQ(g.state, 2);
    EXPECT_TRUE(g.gliding);
    // Lanes are numbered across the vectors, four to each, so 3 is the last lane of vector 0 and 4
    // the first of vector 1.
    EXPECT_TRUE(g.laneGliding(3));
    EXPECT_FALSE(g.laneGliding(4)) << "vector 1 lane 0 stays";
    std::vector<int32_t> states;
    for (int32_t boundary = 0; boundary < 4; ++boundary) {
        // Frames advance inside a block and step() runs at its boundary. The glide reports state 3
        // until the fourth boundary, where it lands with state 4.
        for (int32_t f = 0; f < 32; ++f)
            g.advance();
        g.step();
        states.push_back(g.state);
    }
    EXPECT_EQ(states, (std::vector<int32_t> { 3, 3, 3, 4 }));
    for (int32_t l = 0; l < 4; ++l) {
        // Adding up 128 rounded increments could miss the target by a few bits, so the landing is
        // compared without tolerance.
        EXPECT_EQ(g.current[0].lane[l], g.target[0].lane[l]) << "exactly";
        EXPECT_EQ(g.current[1].lane[l], g.target[1].lane[l]);
    }
    EXPECT_FALSE(g.gliding);
    EXPECT_FALSE(g.laneGliding(3));
    // State 4 lasts for one control block; the step after it returns the glide to rest.
    g.step();
    EXPECT_EQ(g.state, 0);

    // Increments whose square is below 1e-15 apply at once.
    g.target[0].lane[2] += 1e-6f;
    // Spread over 128 frames this move is about 7.5e-9 per frame, whose square is near 5.6e-17, so
    // the glide goes straight to state 4.
    g.start();
    g.step();
    EXPECT_EQ(g.state, 4);
    EXPECT_EQ(g.countdown, 0);
    EXPECT_FALSE(g.gliding);
    EXPECT_EQ(g.current[0].lane[2], g.target[0].lane[2]);
}

TEST(EffectControls, TheMainsSettingSetsEveryChannelsRippleStep)
{
    struct Block {
        // A neighbouring field with a value of its own shows that only the member named by the
        // pointer is written.
        float other = 3.0f;
        float ripple = 0.0f;
    } blocks[16];
    bool sixty = false;
    // The ripple runs at twice the mains frequency: 60 Hz gives 120 cycles per second, divided by
    // the sample rate for the step per sample.
    setMains(sixty, true, 176400.0f, blocks, &Block::ripple);
    EXPECT_TRUE(sixty);
    for (const Block& b : blocks) {
        EXPECT_FLOAT_EQ(b.ripple, 120.0f / 176400.0f);
        EXPECT_EQ(b.other, 3.0f);
    }
    setMains(sixty, false, 176400.0f, blocks, &Block::ripple);
    EXPECT_FLOAT_EQ(blocks[15].ripple, 100.0f / 176400.0f);
}

TEST(EffectControls, TheBilinearConversionOfANetworkEqualsScipys)
{
    // A fourth-order tone network (ascending powers of s) at the models'
    // oversampled rate, and a second-order one.
    const double rate = 176400.0;
    struct Network {
        int32_t order;
        double numerator[5], denominator[5];
    } networks[] = {
        { 4, { 0.0, 0.0, 2.2e-9, 1.7e-13, 4.1e-19 }, { 1.0, 3.3e-4, 4.7e-8, 1.9e-12, 2.3e-17 } },
        { 2, { 1.0, 2.0e-4, 0.0 }, { 1.0, 5.0e-4, 6.0e-8 } },
    };
    std::string script = "from scipy import signal\n";
    std::vector<NetworkCoefficients> ours;
    for (const Network& n : networks) {
        NetworkCoefficients c;
        // The function takes the full factor 2 * rate of the bilinear substitution, whereas scipy
        // takes the rate and doubles it itself.
        ASSERT_TRUE(bilinearTransform(n.numerator, n.denominator, n.order, 2.0 * rate, c));
        EXPECT_EQ(c.a[0], 1.0);
        ours.push_back(c);
        std::string b = "[", a = "[";
        // scipy wants the highest power first, so the ascending arrays are written out backwards.
        // Seventeen digits carry each double over unchanged.
        for (int32_t k = n.order; k >= 0; --k) {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g,", n.numerator[k]);
            b += text;
            std::snprintf(text, sizeof text, "%.17g,", n.denominator[k]);
            a += text;
        }
        script += "z, p = signal.bilinear(" + b + "], " + a + "], fs=" + std::to_string(rate)
            + ")\n"
              "print(' '.join(repr(float(v)) for v in list(z) + list(p)))\n";
    }
    const std::vector<double> want = voicestest::pythonNumbers(script);
    // Each network prints order + 1 numerator and as many denominator values: 10 for the fourth
    // order, 6 for the second.
    ASSERT_EQ(want.size(), size_t(10 + 6));
    size_t at = 0;
    for (size_t n = 0; n < ours.size(); ++n) {
        const int32_t order = networks[n].order;
        for (int32_t k = 0; k <= order; ++k)
            EXPECT_NEAR(ours[n].b[k], want[at + size_t(k)], 1e-9 * std::fabs(want[at + size_t(k)]) + 1e-300)
                << "b" << k;
        for (int32_t k = 0; k <= order; ++k)
            EXPECT_NEAR(ours[n].a[k], want[at + size_t(order + 1 + k)],
                1e-9 * std::fabs(want[at + size_t(order + 1 + k)]) + 1e-300)
                << "a" << k;
        at += size_t(2 * (order + 1));
    }

    float stored[10];
    storeNetworkPairs(ours[0], stored);
    // The stored layout repeats b0, then pairs odd with odd and even with even coefficients. The
    // feedback terms are negated, so a kernel can add them.
    const float expected[10] = { float(ours[0].b[0]), float(ours[0].b[0]), float(ours[0].b[1]),
        float(ours[0].b[3]), float(ours[0].b[2]), float(ours[0].b[4]), float(-ours[0].a[1]),
        float(-ours[0].a[3]), float(-ours[0].a[2]), float(-ours[0].a[4]) };
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(stored[i], expected[i]) << i;

    NetworkCoefficients untouched;
    const double zero[5] = {};
    EXPECT_FALSE(bilinearTransform(zero, zero, 4, 2.0 * rate, untouched)) << "no z^0 term";
    // Order 5 would need six coefficients while these arrays hold five, so the call has to refuse
    // before it reads them.
    EXPECT_FALSE(bilinearTransform(networks[0].numerator, networks[0].denominator, 5, 2.0 * rate, untouched));
}

} // namespace
