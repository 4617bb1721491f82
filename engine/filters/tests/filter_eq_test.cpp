// The equaliser bands: a band against scipy's response of the peaking
// biquad python3 builds from the band's centre, bandwidth and gain; the
// band limits; the take-over of a twin's bands; the driver's smoothing and
// modulation; the pass-through of bands at 0 dB.
#include "engine/filters/filter_eq.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_context.h"
#include "engine/voices/tests/python_oracle.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Equaliser = soundobjtest::GlobalPools;

// Nine significant digits are enough to bring a float back exactly, so python works from the same
// values the band holds and the decimal text adds no error of its own.
std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Runs one block of a single channel in place. Routing the input to the output makes the buffer
// both source and destination, so the caller's samples are overwritten and a test that needs the
// input again must pass a copy. Only channel 0 gets a buffer here, so an equaliser set up for more
// channels must first be brought back to one.
template <class E>
void processEqBlock(E& eq, int32_t frames, float* buffer)
{
    BRenderContext context;
    eq.setInput(buffer, 0);
    eq.routeInputsToOutputs();
    eq.setFrameCount(frames);
    eq.process(context, true);
}

} // namespace

TEST_F(Equaliser, ABandIsThePeakingBiquadOfItsCentreBandwidthAndGain)
{
    struct Case {
        float rate, hz, octaves, db;
    };
    // The last case asks for 20000 / 22050 = 0.907 of the sample rate. The script's min() holds
    // that at 0.49, just below the Nyquist frequency, and the band must do the same to match.
    const Case cases[] = {{44100.0f, 1000.0f, 1.0f, 6.0f},
                          {44100.0f, 120.0f, 0.5f, -12.0f},
                          {48000.0f, 8000.0f, 3.0f, 18.0f},
                          {96000.0f, 3000.0f, 2.0f, -18.0f},
                          {22050.0f, 20000.0f, 1.0f, 9.0f}}; // above 0.49 fs
    // python3 rebuilds the section from what the band shows: its centre in
    // Hz, its bandwidth in octaves and its gain in dB, with the band's fast
    // power of two for A (float32 bit arithmetic) and the cookbook peaking
    // biquad, its coefficients kept in single precision as the band keeps
    // them; freqz at the graph's frequencies.
    std::string script = "import numpy as np, math\nfrom scipy import signal\n"
                         "f32 = np.float32\n"
                         "def pow2(a):\n"
                         "    a = f32(a)\n"
                         "    f = f32(a - f32(math.floor(a)))\n"
                         "    bits = f32(f32(f32(a + f32(127)) - f32(f32(f - f32(f * f)) * f32(0.33971))) * f32(8388608))\n"
                         "    return float(np.array([int(bits)], dtype=np.int32).view(np.float32)[0])\n"
                         "w = np.pi * 2 ** (10 * np.arange(80) / 80 + 4.4285) / 2 ** 14.4285\n"
                         "def band(fs, hz, octaves, db):\n"
                         "    A = pow2(db / 6)\n"
                         "    w0 = 2 * math.pi * min(hz / fs, 0.49)\n"
                         "    v = 2 ** octaves\n"
                         "    alpha = math.sin(w0) / (2 / (v - 1 / v))\n"
                         "    a0 = 1 + alpha / A\n"
                         "    b = [f32(c / a0) for c in (1 + alpha * A, -2 * math.cos(w0), 1 - alpha * A)]\n"
                         "    a = [1] + [f32(c / a0) for c in (-2 * math.cos(w0), 1 - alpha / A)]\n"
                         "    print(*['%.9g' % x for x in abs(signal.freqz(b, a, worN=w)[1])])\n";
    // The responses are kept per case while the script grows by one call per case, so python and
    // scipy start only once for the whole table.
    std::vector<std::vector<float>> ours;
    for (const Case& c : cases) {
        BEQ1Band eq;
        eq.setSampleRate(c.rate);
        eq.setBand(0, c.hz, c.octaves, c.db);
        const BEQBand& b = eq.bands[0];
        // The centre is stored on a normalised curve and comes back with a small error, hence the
        // 1 %. The script is given the value read back, not c.hz, so this error stays out of the
        // comparison of the responses.
        EXPECT_NEAR(normalisedToFrequency(b.frequencyApplied), c.hz, c.hz * 0.01f) << "the curve's round trip";
        // Undoes the normalisation of the parameters: bandwidth 0 to 1 spans 1/3 to 3 octaves and
        // gain -1 to 1 spans -18 to 18 dB. One octave is stored as 0.25, and 0.25 * 8/3 + 1/3 = 1;
        // 6 dB is stored as 1/3, and 1/3 * 18 = 6.
        script += "band(" + number(c.rate) + ", " + number(normalisedToFrequency(b.frequencyApplied)) + ", " +
                  number(b.bandwidthApplied * 2.6666667f + 0.33333334f) + ", " + number(b.gainApplied * 18.0f) +
                  ")\n";
        ours.emplace_back(80);
        // The 80 points must lie on the script's grid w: eight per octave over ten octaves,
        // starting at pi / 1024.
        ASSERT_TRUE(eq.frequencyResponse(80, ours.back().data()));
    }
    const std::vector<double> theirs = voicestest::pythonNumbers(script);
    // Must hold before the loops, which index theirs as 80 consecutive values per case.
    ASSERT_EQ(theirs.size(), std::size(cases) * 80);
    for (size_t k = 0; k < std::size(cases); ++k)
        for (size_t i = 0; i < 80; ++i)
            EXPECT_NEAR(ours[k][i], theirs[k * 80 + i], 1e-4 * std::max(1.0, theirs[k * 80 + i]))
                << "case " << k << " point " << i;
}

TEST_F(Equaliser, BandLimitsAndTheBandIndex)
{
    BEQ3Band eq;
    eq.setSampleRate(96000.0f);
    for (const BEQBand& b : eq.bands)
        EXPECT_EQ(b.bandSampleRate, 96000.0f);
    eq.updateSampleRate(48000.0f);
    EXPECT_EQ(eq.bands[2].bandSampleRate, 48000.0f);
    // 1/3 octave and below is bandwidth 0, 3 octaves and above 1; +-18 dB
    // the ends of the gain.
    eq.setBand(0, 1000.0f, 1.0f / 3.0f, 18.0f);
    EXPECT_NEAR(eq.bands[0].bandwidthApplied, 0.0f, 1e-6f);
    EXPECT_EQ(eq.bands[0].gainApplied, 1.0f);
    EXPECT_EQ(eq.bands[0].gainTarget, 1.0f);
    // Both values lie outside their ranges and are clamped: 0.1 octave is below 1/3, and -40 / 18
    // = -2.2 ends at -1. A clamped value is exact, while 1/3 octave itself may leave a rounding
    // error, hence the tolerance above.
    eq.setBand(1, 1000.0f, 0.1f, -40.0f);
    EXPECT_EQ(eq.bands[1].bandwidthApplied, 0.0f);
    EXPECT_EQ(eq.bands[1].gainApplied, -1.0f);
    eq.setBand(2, 1000.0f, 3.0f, 0.0f);
    EXPECT_NEAR(eq.bands[2].bandwidthApplied, 1.0f, 1e-6f);
    EXPECT_EQ(eq.bands[2].gainApplied, 0.0f);
    eq.setBand(2, 5.0f, 9.0f, std::nanf(""));
    EXPECT_EQ(eq.bands[2].frequencyApplied, 0.0f) << "20 Hz and below";
    EXPECT_EQ(eq.bands[2].bandwidthApplied, 1.0f);
    EXPECT_EQ(eq.bands[2].gainApplied, 0.0f) << "not a number";
    // An index the equaliser does not have changes nothing.
    const BEQ3Band before = eq;
    // The two indices just outside the valid 0 to 2. The bytes of the bands are compared, so a
    // stray write to a coefficient or a history would show as well as one to a parameter.
    eq.setBand(-1, 500.0f, 1.0f, 3.0f);
    eq.setBand(3, 500.0f, 1.0f, 3.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&eq.bands[i], &before.bands[i], sizeof(BEQBand)), 0) << i;
}

TEST_F(Equaliser, ATwinsBandIsTakenOverWithItsCoefficientsOnlyWhenNothingMoves)
{
    BEQ1Band running;
    running.setSampleRate(44100.0f);
    running.setBand(0, 1000.0f, 1.0f, 6.0f);
    running.reset();
    BEQBand& band = running.bands[0];
    BEQ1Band twin;
    twin.setSampleRate(44100.0f);
    twin.setBand(0, 1000.0f, 1.0f, 6.0f);
    // Keeps the twin's target slightly away from the running band's current value. The target is
    // taken over, but the coefficients must wait, since they would jump ahead of the smoothing.
    twin.bands[0].frequencyTarget = band.frequencyCurrent + 0.0002f;
    // A marker value: b0 shows directly whether the coefficients were copied or kept.
    twin.bands[0].coefficients.b0 = 7.0f;
    const BBiquadSection<float> kept = band.coefficients;
    running.copyParameters(twin);
    EXPECT_EQ(band.frequencyTarget, twin.bands[0].frequencyTarget);
    EXPECT_EQ(band.gainApplied, twin.bands[0].gainApplied);
    EXPECT_EQ(band.coefficients.b0, kept.b0) << "the frequency still moves 0.0002";

    // No block has run since the first copy, so the current frequency has not moved and now equals
    // the target exactly.
    twin.bands[0].frequencyTarget = band.frequencyCurrent;
    running.copyParameters(twin);
    EXPECT_EQ(band.coefficients.b0, 7.0f) << "equal targets and no modulation";

    float values[32] = {};
    // A new marker, so that a further copy can be told from the 7 taken over before.
    twin.bands[0].coefficients.b0 = 8.0f;
    running.setModulationInput(33, values, false); // band 1's gain
    running.copyParameters(twin);
    EXPECT_EQ(band.coefficients.b0, 7.0f) << "a modulated band keeps its coefficients";
    EXPECT_TRUE(running.hasModulation());
    EXPECT_EQ(band.channelState[0][0], 0.0f);
}

TEST_F(Equaliser, TheDriverSmoothsTowardsNewTargetsAndFollowsModulation)
{
    BEQ1Band eq;
    eq.setSampleRate(44100.0f);
    eq.setBand(0, 1000.0f, 1.0f, 0.0f);
    std::vector<float> x(128, 0.0f);
    // Lets the band settle at 0 dB first, because the first block after a reset takes the targets
    // directly and would hide the smoothing.
    processEqBlock(eq, 64, x.data());
    BEQ1Band twin;
    twin.setSampleRate(44100.0f);
    twin.setBand(0, 1000.0f, 1.0f, 12.0f);
    eq.copyParameters(twin);
    BEQBand& band = eq.bands[0];
    EXPECT_EQ(band.gainCurrent, 0.0f);
    // 32 frames hold one grid point, so the gain makes a single step: the target is 12 / 18 =
    // 0.667 and the gain reaches 0.00667.
    processEqBlock(eq, 32, x.data());
    EXPECT_FLOAT_EQ(band.gainCurrent, twin.bands[0].gainTarget * 0.01f) << "1 % per grid point";
    EXPECT_TRUE(eq.holdsSignal);
    EXPECT_EQ(band.gainApplied, band.gainCurrent) << "computed from the smoothed gain";

    // A gain buffer drives the gain without smoothing, entry by entry.
    float gains[32];
    for (int i = 0; i < 32; ++i)
        gains[i] = -0.5f + 0.03125f * float(i);
    eq.setModulationInput(33, gains, false);
    eq.reset();
    // One entry serves 32 frames, so 100 frames have grid points at 0, 32, 64 and 96 and end on
    // gains[3] = -0.40625.
    processEqBlock(eq, 100, x.data());
    EXPECT_EQ(band.gainTarget, gains[3]);
    EXPECT_EQ(band.gainApplied, gains[3]);
    // After a reset the first block computes every band from its targets.
    eq.setModulationInput(33, nullptr, true);
    band.gainTarget = 0.25f;
    // With the coefficients cleared, a b0 other than 0 afterwards proves that the block computed
    // them anew.
    band.coefficients = {};
    eq.reset();
    processEqBlock(eq, 16, x.data());
    EXPECT_EQ(band.gainApplied, 0.25f);
    EXPECT_NE(band.coefficients.b0, 0.0f);
}

TEST_F(Equaliser, BandsAtZeroDecibelsPassTheInputOn)
{
    BEQ2Band eq;
    eq.setSampleRate(44100.0f);
    eq.setChannelCount(2);
    eq.setBand(0, 500.0f, 1.0f, 0.0f);
    eq.setBand(1, 5000.0f, 1.0f, 0.0f);
    // The outputs start at 9, a value no sine or cosine reaches, so a sample that was not written
    // would show.
    std::vector<float> in0(100), in1(100), out0(100, 9.0f), out1(100, 9.0f);
    for (int i = 0; i < 100; ++i) {
        in0[i] = std::sin(0.1f * float(i));
        in1[i] = std::cos(0.3f * float(i));
    }
    eq.setInput(in0.data(), 0);
    eq.setInput(in1.data(), 1);
    eq.setOutput(out0.data(), 0);
    eq.setOutput(out1.data(), 1);
    eq.setFrameCount(100);
    BRenderContext context;
    eq.process(context, true);
    EXPECT_EQ(out0, in0);
    EXPECT_EQ(out1, in1);
    EXPECT_FALSE(eq.isSounding()) << "no band ran";

    // A band with gain runs, the other is skipped: the same as the band alone.
    eq.setBand(1, 5000.0f, 1.0f, 9.0f);
    BEQ1Band single;
    single.setSampleRate(44100.0f);
    single.setBand(0, 5000.0f, 1.0f, 9.0f);
    std::vector<float> a = in0, b = in0;
    eq.reset();
    // The helper supplies channel 0 only; with two channels the second would still run on the
    // buffers set above.
    eq.setChannelCount(1);
    single.reset();
    processEqBlock(eq, 100, a.data());
    processEqBlock(single, 100, b.data());
    // Exact equality holds only if the 0 dB band is left out altogether, with no arithmetic that
    // could round.
    EXPECT_EQ(a, b);
}

TEST_F(Equaliser, ThePassThroughSectionLeavesTheResponseOfTheOtherBand)
{
    BEQ2Band two;
    two.setSampleRate(44100.0f);
    two.setBand(0, 700.0f, 1.5f, -9.0f);
    // Written straight into the band, since the graph is read from the coefficients as they stand.
    // With only the last one at 1 the section has a response of 1 at all frequencies, so the
    // product of both bands is that of band 0.
    two.bands[1].coefficients = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    BEQ1Band one;
    one.setSampleRate(44100.0f);
    one.setBand(0, 700.0f, 1.5f, -9.0f);
    float a[50], b[50];
    two.frequencyResponse(50, a);
    one.frequencyResponse(50, b);
    for (int i = 0; i < 50; ++i)
        EXPECT_FLOAT_EQ(a[i], b[i]) << i;
}
