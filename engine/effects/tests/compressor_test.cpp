// The legacy compressor: each mode's static curve against a python model,
// the look-ahead mode's reduction, delay, attack floor and rate change,
// the classic mode at ratio 1, the channel link, the parameter hand-over
// across a mode switch, the reset, and the meter.
#include "effect_test_rig.h"

#include "engine/effects/effect_basic.h"
#include "engine/render/fx_data_collector.h"
#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace fxtest;
using Compressor = Effects;

// The tests fill this by position in brace lists, so reordering the fields would silently change
// what they set. An empty list means the classic mode at -24 dB, unlinked.
struct Settings {
    float threshold = -24.0f;
    // The share of a rise above the threshold that is kept: 0.25 is a 4:1 compression, 1 is none.
    float ratio = 0.25f;
    float attack = 1.0f;
    float release = 50.0f;
    // 0 is classic, 1 enhanced, 2 pro, the same order as the rows the python model prints.
    int32_t mode = 0;
    bool link = false;
};

// The rate goes in before the settings, because the pro mode's release and detector coefficients
// depend on it.
void prepare(BEffectCompressor& c, const Settings& s, float rate = 44100.0f)
{
    c.setSampleRate(rate);
    c.setCompressorParameters(s.threshold, s.ratio, s.attack, s.release, s.mode, s.link);
}

// A gain of 0.5 gives -6.02 dB; a gain of 0 would give minus infinity, so callers pass positive
// gains.
double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

// The settled gain in dB of a constant input of `levelDb`: the last frame's
// gain, or for the classic mode (whose envelope saws between 0.985 and 1
// while the input stays above the threshold) the deepest of the last
// frames.
double settledGainDb(const Settings& settings, double levelDb)
{
    Rig rig;
    BEffectCompressor c;
    prepare(c, settings);
    const float x = float(std::pow(10.0, levelDb / 20.0));
    // 12000 frames are about 272 ms at 44.1 kHz, long against the attacks of 1 and 10 ms used for
    // the pro and enhanced modes.
    Signal s = constant(1, 12000, x);
    runInPlace(c, rig, s);
    // The stored gain is read directly because the pro mode's output is delayed. In that mode it
    // already includes the makeup, so the result may lie above 0 dB.
    if (settings.mode != 0)
        return toDb(double(c.compressorGain[0]));
    double deepest = 0.0;
    // With a constant input, output over input is the gain of that frame. The search starts at 0
    // dB, so a gain above 1 would read as 0.
    for (size_t i = s[0].size() - 4096; i < s[0].size(); ++i)
        deepest = std::min(deepest, toDb(double(s[0][i]) / x));
    return deepest;
}

TEST_F(Compressor, EachModesStaticCurveMatchesItsModel)
{
    // The models, from the curves' definitions: classic, a fixed reduction
    // of threshold × (1 - ratio) above the threshold 2^(T/6); enhanced,
    // 1 / (1 + curve((|x| - t) s)) with its piecewise curve; pro, the soft
    // knee over 6 dB on each side, the slope 1 - ratio and the automatic
    // makeup -0.666 (1 - ratio) T.
    const std::string script = R"(
import numpy as np
T, r = -24.0, 0.25
t = 2.0 ** (T / 6)
levels = np.arange(-60, 13)
x = 10.0 ** (levels / 20.0)
classic = np.where(x > t, T * (1 - r) / 6 * 20 * np.log10(2.0), 0.0)
A = 10.0
s = (1 / (r + 0.13) - 0.884) / max(t, 4e-4) * (1 + 2 * 0.14476472536076904 * np.log(A))
def curve(v):
    edges = [0.5, 1.207, 2.207, 3.621, 5.621, 8.449, 12.449]
    k = [(0.46, 0), (0.381895, 0.0390524), (0.34, 0.08962), (0.29703, 0.184456), (0.26, 0.31854),
         (0.23338, 0.468168), (0.215, 0.623465), (0.198195, 0.832671)]
    i = np.searchsorted(edges, v, side='left')
    return np.array([k[j][0] * vv + k[j][1] for j, vv in zip(i, v)])
v = np.maximum(x - t, 0) * s
enhanced = 20 * np.log10(1 / (1 + np.where(x > t, curve(v), 0)))
over = 20 * np.log10(x) - T
knee = np.where(over <= -6, 0, np.where(over >= 6, over, (over + 6) ** 2 / 24))
pro = -(1 - r) * knee - 0.666 * (1 - r) * T
for row in (classic, enhanced, pro):
    print(' '.join(repr(float(v)) for v in row))
)";
    const std::vector<double> model = voicestest::pythonNumbers(script);
    // np.arange(-60, 13) stops before 13, so the levels run from -60 to 12 dB. This count and the
    // -60 below must change together with the script.
    const int32_t levels = 73;
    ASSERT_EQ(model.size(), size_t(3 * levels));
    for (int32_t mode = 0; mode < 3; ++mode) {
        Settings settings;
        settings.mode = mode;
        settings.attack = mode == 1 ? 10.0f : mode == 0 ? 0.01f : 1.0f;
        settings.release = mode == 0 ? 1000.0f : 50.0f;
        for (int32_t k = 0; k < levels; ++k) {
            const double level = -60.0 + k;
            // The model is one flat list with 73 values per mode: pro at -20 dB has k = 40 and
            // index 2 * 73 + 40 = 186.
            EXPECT_NEAR(settledGainDb(settings, level), model[size_t(mode * levels + k)], 0.1)
                << "mode " << mode << " at " << level << " dB";
        }
    }
}

// 0.5 is -6.02 dB, 5.98 dB over the threshold and just inside the upper end of the knee: 11.98² /
// 24 = 5.98, halved by the ratio to 2.99 dB, hence the tolerance of 0.05.
TEST_F(Compressor, ProModeReducesSixDecibelsOverByThreeAtRatioOneHalf)
{
    Rig rig;
    BEffectCompressor c;
    prepare(c, { -12.0f, 0.5f, 1.0f, 50.0f, 2, false });
    Signal s = constant(2, 20000, 0.5f); // 6 dB over -12 dB
    runInPlace(c, rig, s);
    // 6.0206 * log2(g) equals 20 * log10(g). The applied gain is makeup minus reduction, about 4.0
    // - 3.0 = +1 dB, so taking it from kneeSum, which holds the makeup in dB, leaves the
    // reduction.
    const double appliedDb = 6.0206 * std::log2(double(c.compressorGain[1]));
    EXPECT_NEAR(double(c.pro.kneeSum) - appliedDb, 3.0, 0.05) << "reduction before makeup";
    EXPECT_NEAR(c.pro.kneeSum, 0.666 * 0.5 * 12.0, 1e-3);
}

TEST_F(Compressor, ProModeDelaysEveryChannelBy32Frames)
{
    Rig rig;
    BEffectCompressor c;
    prepare(c, { -12.0f, 0.5f, 1.0f, 50.0f, 2, false });
    Signal s = constant(4, 300, 0.0f);
    // One impulse per channel, at frames 10, 60, 110 and 160, so a channel that read another's
    // delay line would show it at the wrong frame.
    for (int32_t ch = 0; ch < 4; ++ch)
        s[size_t(ch)][size_t(10 + 50 * ch)] = 0.25f;
    runInPlace(c, rig, s, 37);
    for (int32_t ch = 0; ch < 4; ++ch)
        for (int32_t i = 0; i < 300; ++i)
            if (i == 42 + 50 * ch) {
                // Only the position and sign are checked, since the gain at that frame depends on
                // the detector.
                EXPECT_GT(s[size_t(ch)][size_t(i)], 0.0f) << "channel " << ch;
            } else {
                // Silence times a finite gain is exactly 0, so no tolerance is needed.
                ASSERT_EQ(s[size_t(ch)][size_t(i)], 0.0f) << "channel " << ch << " frame " << i;
            }
}

TEST_F(Compressor, ProModeAttackBelowATenthOfAMillisecondActsAsATenth)
{
    Rig rig;
    BEffectCompressor fast, floor;
    prepare(fast, { -30.0f, 0.2f, 0.05f, 100.0f, 2, false });
    prepare(floor, { -30.0f, 0.2f, 0.1f, 100.0f, 2, false });
    EXPECT_EQ(fast.pro.detector.a1, floor.pro.detector.a1);
    EXPECT_EQ(fast.pro.detector.b0, floor.pro.detector.b0);
    // The copy is taken before either run, because both runs overwrite their signal.
    Signal a = noise(2, 4096, 0.8f), b = a;
    runInPlace(fast, rig, a);
    runInPlace(floor, rig, b);
    EXPECT_EQ(a, b);
}

TEST_F(Compressor, ARateChangeRederivesTheProModeFromItsSettings)
{
    BEffectCompressor c;
    prepare(c, { -20.0f, 0.3f, 2.0f, 200.0f, 2, false });
    c.setSampleRate(96000.0f);
    // 0.693147 is ln 2, and 200 ms at 96 kHz are 19200 frames, so the step is about 3.61e-5.
    EXPECT_FLOAT_EQ(c.pro.release, 0.693147f / (0.2f * 96000.0f));
    EXPECT_NEAR(c.pro.kneeSum, 0.666f * 0.7f * 20.0f, 1e-3f) << "the makeup survives";
    // A compressor set up directly at 96 kHz is the reference: equal coefficients show that
    // nothing derived at 44.1 kHz is left.
    BEffectCompressor fresh;
    prepare(fresh, { -20.0f, 0.3f, 2.0f, 200.0f, 2, false }, 96000.0f);
    EXPECT_EQ(c.pro.detector.a1, fresh.pro.detector.a1) << "designed for 500 Hz at the new rate";
    EXPECT_EQ(c.pro.detector.b1, fresh.pro.detector.b1);
}

// The classic reduction is threshold * (1 - ratio), here -40 * 0 = 0 dB, so even full-scale noise
// must come out bit for bit.
TEST_F(Compressor, ClassicModeAtRatioOneLeavesTheLevelAlone)
{
    Rig rig;
    BEffectCompressor c;
    prepare(c, { -40.0f, 1.0f, 1.0f, 50.0f, 0, true });
    Signal s = noise(2, 4096, 1.0f), in = s;
    runInPlace(c, rig, s);
    EXPECT_EQ(s, in);
}

TEST_F(Compressor, TheLinkedDetectorReadsTheMeanOfTheChannels)
{
    for (bool link : { false, true }) {
        SCOPED_TRACE(link);
        Rig rig;
        BEffectCompressor c;
        prepare(c, { -24.0f, 0.25f, 10.0f, 50.0f, 1, link });
        // The threshold of -24 dB is 2^-4 = 0.0625. Alone, 0.01 lies below it; the mean of the two
        // channels, 0.455, lies well above.
        Signal s = { std::vector<float>(8192, 0.9f), std::vector<float>(8192, 0.01f) };
        runInPlace(c, rig, s);
        EXPECT_LT(s[0].back(), 0.9f * 0.5f);
        if (link) {
            EXPECT_LT(s[1].back(), 0.01f * 0.5f) << "the quiet channel follows the mean";
        } else {
            EXPECT_EQ(s[1].back(), 0.01f);
        }
    }
}

TEST_F(Compressor, AModeSwitchTakesTheTwinsValuesAndContinuesFromTheModesOwnState)
{
    Rig rig;
    BEffectCompressor running, twin;
    prepare(running, { -24.0f, 0.25f, 1.0f, 50.0f, 0, false });
    Signal s = constant(1, 2048, 0.5f);
    runInPlace(running, rig, s);
    const float classicEnvelope = running.classic.envelope[0];
    // A value far from 0 lets the last envelope check tell a kept state from a cleared one.
    ASSERT_GT(classicEnvelope, 0.9f);

    // The twin differs in every setting, so a value that was not handed over shows up.
    prepare(twin, { -12.0f, 0.5f, 2.0f, 80.0f, 1, true });
    twin.enhanced.hold[0] = 42.0f; // running state of the twin: never copied
    running.copyParameters(twin);
    EXPECT_EQ(running.compressorMode, 1);
    EXPECT_EQ(running.linkChannels, 1);
    EXPECT_EQ(running.enhanced.ratioScale, twin.enhanced.ratioScale);
    EXPECT_EQ(running.enhanced.attack, twin.enhanced.attack);
    EXPECT_EQ(running.classic.attack, twin.classic.attack) << "every mode's values as the twin holds them";
    // The enhanced mode has not run here yet, so its hold is still 0; 42 would mean that running
    // state was copied.
    EXPECT_EQ(running.enhanced.hold[0], 0.0f);
    EXPECT_EQ(running.classic.envelope[0], classicEnvelope);
    EXPECT_EQ(running.thresholdDb, -12.0f);
}

TEST_F(Compressor, AResetStartsEveryModeFromSilence)
{
    for (int32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        Rig rig;
        BEffectCompressor c;
        // The low threshold and the long release leave a reduction that would still act on the
        // quiet signal if the reset missed it.
        prepare(c, { -30.0f, 0.2f, 1.0f, 500.0f, mode, false });
        Signal s = noise(2, 4096, 1.0f);
        runInPlace(c, rig, s);
        c.reset();
        EXPECT_EQ(c.compressorGain[0], 1.0f);
        Signal quiet = constant(2, 64, 0.001f);
        runInPlace(c, rig, quiet);
        // 0.001 is -60 dB, under the threshold and its knee, so classic and enhanced pass it
        // unchanged. Pro must give 32 zeros from its cleared delay line; later frames would carry
        // its makeup, so the check stops there.
        for (int32_t i = 0; i < 32; ++i)
            ASSERT_EQ(quiet[0][size_t(i)], mode == 2 ? 0.0f : 0.001f) << "frame " << i;
    }
}

TEST_F(Compressor, TheMeterSmoothsChannelZerosGainAtEveryPoll)
{
    BEffectCompressor c;
    prepare(c, {});
    // The gain is set by hand, without audio, so only the smoothing is under test.
    c.compressorGain[0] = 0.1f;
    // A reading moves the meter: it starts at 1 and becomes 0.8 * old + 0.2 * gain, so 0.82, then
    // 0.676, towards 0.1.
    EXPECT_FLOAT_EQ(c.legacyCompressorLevel(), 0.8f + 0.02f);
    EXPECT_FLOAT_EQ(c.legacyCompressorLevel(), 0.8f * 0.82f + 0.02f);
    BFXDataCollLegacyComp collector;
    // After 200 polls the starting value has faded by 0.8^200, which leaves the gain of 0.1, or
    // -20 dB.
    for (int32_t poll = 0; poll < 200; ++poll)
        collector.collectValue(*c.meterSource());
    collector.startPeriod();
    EXPECT_NEAR(collector.shownValue(), 1.0f, 1e-3f) << "20 dB of reduction reads 1";
}

} // namespace
