// The filters with curves of their own: the phaser, the Velkor filter, the
// legacy ladder and the versatile filter. Their kernels against scipy's
// lfilter of their small-signal models, their graphs against python's
// evaluation of the same transfer functions, the coefficient values the
// classes fix, the two forms of the ladder's and the versatile's kernels,
// the versatile filter's takeover of a twin and its modulation inputs.
#include "engine/filters/filter_special.h"
#include "engine/filters/tests/filter_test_support.h"
#include "engine/render/buffer_mixing.h"
#include "engine/voices/tests/python_oracle.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using SpecialFilters = soundobjtest::GlobalPools;
namespace ft = filtertest;
using filtertest::pythonList;
using filtertest::setUp;

constexpr float kMarker = std::numeric_limits<float>::max();

// One block of `frames` frames of channel 0 in place through the driver.
template <class F>
void renderBlock(F& filter, float* samples, int32_t frames)
{
    BRenderContext context;
    filter.setInput(samples, 0);
    filter.routeInputsToOutputs();
    filter.setFrameCount(frames);
    filter.process(context, true);
}

// Five channels of `count` frames through runFrames in the given form,
// replacing or adding to 0.5; the outputs, channel after channel.
template <class F>
std::vector<float> fiveChannels(F& filter, const std::vector<float>& source, int32_t count, bool replace,
                                bool vectorForm)
{
    static float in[5][256], out[5][256];
    for (int32_t c = 0; c < 5; ++c)
        for (int32_t i = 0; i < count; ++i) {
            in[c][i] = source[size_t(c * count + i) % source.size()];
            out[c][i] = 0.5f;
        }
    for (int32_t c = 0; c < 5; ++c) {
        filter.setInput(in[c], c);
        filter.setOutput(out[c], c);
    }
    filter.runFrames(0, count, replace, vectorForm);
    std::vector<float> values;
    for (int32_t c = 0; c < 5; ++c)
        values.insert(values.end(), out[c], out[c] + count);
    return values;
}

// The versatile filter at `rate` with its sections' amounts, modes and
// resonances set through its setters, then cutoff and resonance.
void setUpVersatile(BFilterVersatile& v, float rate, float cutoff, float resonance, const float (&amounts)[3],
                    const float (&modes)[3], float level = 0.5f)
{
    v.setSampleRate(rate);
    v.setChannelCount(1);
    for (int32_t k = 0; k < 3; ++k) {
        v.setVersatileAmount(k, amounts[k], true);
        v.setSectionMode(k, modes[k], true);
    }
    v.setVersatileResonance(1, resonance, true);
    v.setVersatileResonance(2, resonance, true);
    v.setVersatileOutputLevel(level);
    v.cutoffTarget = cutoff;
    v.resonanceTarget = resonance;
    v.setCoefficients(cutoff, resonance);
    v.snapSmoothing();
    v.reset();
}

} // namespace

// --- Phaser -------------------------------------------------------------------

TEST_F(SpecialFilters, ThePhaserIsItsAllPassLoopAndDrawsItsSineCurve)
{
    BFilterPhaser f;
    struct Row {
        float cutoff, resonance, coefficient, feedback;
    };
    for (const Row& row : {Row{0.0f, 0.0f, 0.98f / 1.02f, 0.0f}, Row{1.0f, 1.0f, 0.65f / 1.35f, 0.85f},
                           Row{-2.0f, 5.0f, 0.98f / 1.02f, 0.85f}}) {
        setUp(f, 44100.0f, row.cutoff, row.resonance);
        EXPECT_NEAR(f.allpassCoefficient, row.coefficient, 1e-6f) << row.cutoff;
        EXPECT_FLOAT_EQ(f.phaserFeedback, row.feedback) << row.resonance;
    }

    // Without feedback four all-passes pass DC with gain (-1)^4: a settled
    // constant comes out unchanged.
    setUp(f, 44100.0f, 0.4f, 0.0f);
    std::vector<float> constant(4096, 0.6f);
    filtertest::runInPlace(f, constant);
    EXPECT_NEAR(constant.back(), 0.6f, 1e-6f);

    // Noise against scipy's lfilter of the loop: A = ((a - z^-1) / (1 -
    // a z^-1))^4, u = x + fb z^-1 A u, y = (x + A u) / 2.
    setUp(f, 48000.0f, 0.35f, 0.7f);
    std::vector<float> y = filtertest::whiteNoise(1500, 0.3f);
    const std::vector<float> x = y;
    filtertest::runInPlace(f, y, 100);
    std::string script = "import numpy as np\nfrom scipy import signal\n"
                         "a, fb = " + ft::printed(f.allpassCoefficient) + ", " + ft::printed(f.phaserFeedback) +
                         "\n"
                         "n = np.array([1.0])\nd = np.array([1.0])\n"
                         "for _ in range(4):\n"
                         "    n = np.convolve(n, [a, -1.0])\n"
                         "    d = np.convolve(d, [1.0, -a])\n"
                         "pad = lambda p: np.concatenate((p, np.zeros(6 - len(p))))\n"
                         "loop = pad(d) - fb * pad(np.concatenate(([0.0], n)))\n"
                         "num = 0.5 * (loop + pad(n))\n"
                         "ref = signal.lfilter(num, loop, np.array(" + pythonList(x) + "))\n"
                         "print('%.9g' % np.max(abs(ref - np.array(" + pythonList(y) + "))))\n";
    // The display curve of one setting.
    f.cutoffTarget = 0.3f;
    f.resonanceTarget = 0.8f;
    f.cutoffCurrent = 0.6f;
    float curve[40];
    f.frequencyResponse(40, curve);
    script += "c, s, r = " + ft::printed(f.cutoffTarget) + ", " + ft::printed(f.cutoffCurrent) + ", " +
              ft::printed(f.resonanceTarget) + "\n"
              "print(*['%.9g' % (np.sin(np.pi * i / 40 * (5 * c + 2) + 1.6 * np.pi * (1 - s)) * (2 * r + 0.5) + 2)"
              " for i in range(40)])\n";
    const std::vector<double> theirs = voicestest::pythonNumbers(script);
    ASSERT_EQ(theirs.size(), 41u);
    EXPECT_LT(theirs[0], 1e-5);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(curve[i], theirs[size_t(1 + i)], 1e-6) << i;

    // Cutoff 0, resonance 0, smoothed cutoff 1: the curve starts at 2; for
    // any resonance 0 .. 1 it stays within -0.5 .. 4.5.
    f.cutoffTarget = 0.0f;
    f.resonanceTarget = 0.0f;
    f.cutoffCurrent = 1.0f;
    f.frequencyResponse(40, curve);
    EXPECT_EQ(curve[0], 2.0f);
    for (float c : {0.0f, 0.5f, 1.0f})
        for (float r : {0.0f, 0.4f, 1.0f})
            for (float s : {0.0f, 0.7f, 1.0f}) {
                f.cutoffTarget = c;
                f.resonanceTarget = r;
                f.cutoffCurrent = s;
                f.frequencyResponse(40, curve);
                for (float v : curve)
                    ASSERT_TRUE(v >= -0.5f && v <= 4.5f) << c << " " << r << " " << s;
            }
}

// --- Velkor filter --------------------------------------------------------------

TEST_F(SpecialFilters, VelkorCoefficientsAndCutoffConversion)
{
    struct Hz {
        float hz, cutoff;
    };
    for (const Hz& row : {Hz{440.0f, 0.49f}, Hz{20000.0f, 1.0f}, Hz{10.0f, 0.0f}, Hz{0.0f, 0.0f}, Hz{-3.0f, 0.0f}})
        EXPECT_NEAR(pitchCutoffFromHz(row.hz), row.cutoff, 1e-6f) << row.hz;
    BFilterVelkor f;
    EXPECT_NEAR(f.cutoffFromHz(440.0f), 0.49f, 1e-6f);

    struct Row {
        float resonance, d1, d2, limit;
    };
    for (const Row& row : {Row{0.0f, 1.76f, 1.808f, 0.7352f}, Row{1.0f, 0.12f, 0.496f, 1.4113f},
                           Row{0.5f, 0.6f, 0.88f, 0.5f * 0.293f * 1.8075f + 0.7352f}}) {
        setUp(f, 44100.0f, 0.6f, row.resonance);
        EXPECT_NEAR(f.svfDamping1, row.d1, 2e-6f) << row.resonance;
        EXPECT_NEAR(f.svfDamping2, row.d2, 2e-6f) << row.resonance;
        EXPECT_NEAR(f.svfLimit1, row.limit, 2e-5f) << row.resonance;
        EXPECT_EQ(f.svfLimit2, f.svfLimit1);
    }
    // Notes 20 .. 120: 25.96 Hz .. 8,372 Hz; at 44.1 kHz without resonance
    // the limit stops the top (8,372 × 6.283 / 44,100 > 0.7352).
    setUp(f, 44100.0f, 0.0f, 0.0f);
    EXPECT_NEAR(f.svfFrequency, 25.96f, 0.01f);
    EXPECT_NEAR(f.cutoffHz(), 25.96f, 0.01f);
    EXPECT_EQ(f.svfCoefficient1, f.svfFrequency * f.svfTuning);
    f.setCoefficients(1.0f, 0.0f);
    EXPECT_NEAR(f.svfFrequency, 8372.0f, 1.0f);
    EXPECT_FLOAT_EQ(f.svfCoefficient1, 0.7352f);
    EXPECT_EQ(f.svfCoefficient2, f.svfCoefficient1);
}

TEST_F(SpecialFilters, VelkorKernelIsItsLinearLoopAndItsFeedbackStaysBounded)
{
    // Quiet noise keeps the saturation linear (0.13335 y): the output must
    // be scipy's lfilter of H / (1 + 0.13335 z^-1 H) with H = d2 g1^2 g2^2 /
    // (D1 D2), Dk = 1 + (gk dk + gk^2 - 2) z^-1 + (1 - gk dk) z^-2.
    BFilterVelkor f;
    setUp(f, 44100.0f, 0.55f, 0.6f);
    std::vector<float> y = filtertest::whiteNoise(2000, 0.01f);
    const std::vector<float> x = y;
    filtertest::runInPlace(f, y, 128);
    std::string script = "import numpy as np\nfrom scipy import signal\n"
                         "g1, g2, d1, d2 = " + ft::printed(f.svfCoefficient1) + ", " +
                         ft::printed(f.svfCoefficient2) + ", " +
                         ft::printed(f.svfDamping1) + ", " + ft::printed(f.svfDamping2) + "\n"
                         "den = lambda g, d: [1.0, g * d + g * g - 2.0, 1.0 - g * d]\n"
                         "num = [d2 * g1 * g1 * g2 * g2]\n"
                         "dd = np.convolve(den(g1, d1), den(g2, d2))\n"
                         "loop = np.polyadd(dd, np.concatenate(([0.0], 0.13335 * np.array(num), [0.0] * 3)))\n"
                         "ref = signal.lfilter(num, loop, np.array(" + pythonList(x) + "))\n"
                         "print('%.9g' % np.max(abs(ref - np.array(" + pythonList(y) + "))))\n";
    // The graph: the squared magnitude of d2 LP1 LP2 at 10 × 2^(10.965784 i
    // / n) Hz, at a rate of 32 kHz where the points above 15,992 Hz are
    // marked.
    setUp(f, 32000.0f, 0.8f, 0.3f);
    float curve[100];
    f.frequencyResponse(100, curve);
    script += "g1, g2, d1, d2 = " + ft::printed(f.svfCoefficient1) + ", " + ft::printed(f.svfCoefficient2) +
              ", " +
              ft::printed(f.svfDamping1) + ", " + ft::printed(f.svfDamping2) + "\n"
              "hz = 10 * 2 ** (np.arange(100) * 10.965784 / 100)\n"
              "h1 = signal.freqz([g1 * g1], den(g1, d1), worN=hz, fs=32000)[1]\n"
              "h2 = signal.freqz([g2 * g2], den(g2, d2), worN=hz, fs=32000)[1]\n"
              "print(*['%.9g' % v for v in abs(d2 * h1 * h2) ** 2], *['%.9g' % v for v in hz])\n";
    const std::vector<double> theirs = voicestest::pythonNumbers(script);
    ASSERT_EQ(theirs.size(), 201u);
    EXPECT_LT(theirs[0], 2e-5) << "of an output about 0.01";
    for (int i = 0; i < 100; ++i) {
        const double hz = theirs[size_t(101 + i)];
        if (hz > 15992.5) {
            EXPECT_EQ(curve[i], kMarker) << i;
        } else if (hz < 15992.3) {
            EXPECT_NEAR(curve[i], theirs[size_t(1 + i)], 2e-4 * theirs[size_t(1 + i)] + 1e-12) << i;
        }
    }

    // However loud the input, the feedback stays on its plateau of
    // +-0.2667, which it meets without a step at +-4.
    setUp(f, 96000.0f, 1.0f, 1.0f);
    std::vector<float> loud = filtertest::whiteNoise(4096, 1000.0f, 7);
    float largest = 0.0f;
    for (float& v : loud) {
        renderBlock(f, &v, 1);
        largest = std::max(largest, std::fabs(f.channelState[0].feedback));
    }
    EXPECT_LE(largest, 0.2667f);
    EXPECT_GT(largest, 0.26f);
    EXPECT_EQ(BFilterVelkor::saturate(4.0f), 0.2667f);
    EXPECT_NEAR(BFilterVelkor::saturate(3.999f), 0.2667f, 1e-6f);
    EXPECT_EQ(BFilterVelkor::saturate(-1000.0f), -0.2667f);
    EXPECT_EQ(BFilterVelkor::saturate(0.0f), 0.0f);
}

TEST_F(SpecialFilters, TheVelkorAndTheLadderTestTheirOutputForSound)
{
    // The Velkor filter at 2^-16, the ladder (and the versatile filter) at
    // 2^-20, over the last block's output of the channels in use.
    float out[2][8] = {};
    const auto check = [&](BFilterBase& f, float above, float below, const char* name) {
        f.setSampleRate(44100.0f);
        f.setChannelCount(2);
        f.setOutput(out[0], 0);
        f.setOutput(out[1], 1);
        f.setFrameCount(8);
        std::memset(out, 0, sizeof out);
        out[1][7] = below;
        EXPECT_FALSE(f.isSounding()) << name;
        out[1][7] = -above;
        EXPECT_TRUE(f.isSounding()) << name;
        f.setFrameCount(7);
        EXPECT_FALSE(f.isSounding()) << name << ": past the block";
        f.setChannelCount(1);
        f.setFrameCount(8);
        EXPECT_FALSE(f.isSounding()) << name << ": past the channels";
        f.setActive(true);
        EXPECT_TRUE(f.isSounding()) << name;
    };
    BFilterVelkor velkor;
    check(velkor, 2e-5f, 1.5e-5f, "Velkor");
    BFilterLadder_legacy ladder;
    check(ladder, 1e-6f, 9.5e-7f, "ladder");
    BFilterVersatile versatile;
    check(versatile, 1e-6f, 9.5e-7f, "versatile");
}

// --- Legacy ladder --------------------------------------------------------------

TEST_F(SpecialFilters, TheLadderGraphIsTheAnalogLadderAndMarksWhatItCannotDraw)
{
    BFilterLadder_legacy f;
    float values[64];
    // With 10 × ladderTuning = ladderCoefficient the first point lies at x =
    // 1 exactly: 1/16 without feedback, the marker at k = 4 (a zero
    // denominator, never an infinity).
    f.ladderTuning = 0.1f;
    f.ladderCoefficient = 1.0f;
    f.ladderFeedback = 0.0f;
    f.frequencyResponse(64, values);
    EXPECT_FLOAT_EQ(values[0], 1.0f / 16.0f);
    f.ladderFeedback = 4.0f;
    f.frequencyResponse(64, values);
    EXPECT_EQ(values[0], kMarker);
    // Far below the cutoff: 1 without feedback, 1/25 at k = 4.
    f.ladderTuning = 1e-6f;
    f.ladderCoefficient = 0.5f;
    f.frequencyResponse(64, values);
    EXPECT_NEAR(values[0], 1.0f / 25.0f, 1e-6f);
    f.ladderFeedback = 0.0f;
    f.frequencyResponse(64, values);
    EXPECT_NEAR(values[0], 1.0f, 1e-6f);
    // A zero coefficient marks every point; no points, nothing written.
    f.ladderCoefficient = 0.0f;
    f.frequencyResponse(64, values);
    for (float v : values)
        EXPECT_EQ(v, kMarker);
    values[0] = -1.0f;
    f.frequencyResponse(0, values);
    f.frequencyResponse(-4, values);
    EXPECT_EQ(values[0], -1.0f);

    // The live grid of a set-up filter against python's complex evaluation
    // of 1 / |(1 + jx)^4 + k|^2 at the same x.
    std::string script = "import numpy as np\n"
                         "def ladder(xs, k):\n"
                         "    print(*['%.17g' % (1 / abs((1 + 1j * x) ** 4 + k) ** 2) for x in xs])\n";
    std::vector<float> ours;
    for (float resonance : {0.0f, 0.25f, 0.5f, 0.75f}) {
        setUp(f, 48000.0f, 0.5f, resonance);
        f.frequencyResponse(64, values);
        std::vector<float> xs;
        for (int32_t i = 0; i < 64; ++i) {
            const float x = std::exp2(float(i) * 10.965784f / 64.0f) * (10.0f * f.ladderTuning) *
                            (1.0f / f.ladderCoefficient);
            if (values[i] != kMarker) {
                xs.push_back(x);
                ours.push_back(values[i]);
            }
        }
        script += "ladder(" + pythonList(xs) + ", " + ft::printed(f.ladderFeedback) + ")\n";
    }
    const std::vector<double> theirs = voicestest::pythonNumbers(script);
    ASSERT_EQ(theirs.size(), ours.size());
    ASSERT_GT(ours.size(), 200u);
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], 1e-6 * theirs[i]) << i;
}

TEST_F(SpecialFilters, TheLadderRunsTwicePerFrameTheSameInBothForms)
{
    // Five channels (4 + 1), runs of 37 and 64 frames after a first one,
    // replace and add: the four-channel form is the one-channel form bit
    // for bit, outputs and states.
    const std::vector<float> source = filtertest::whiteNoise(5 * 64, 30.0f, 3);
    for (float resonance : {0.0f, 0.8f, 1.0f})
        for (bool replace : {true, false}) {
            std::vector<float> results[2];
            for (int form = 0; form < 2; ++form) {
                BFilterLadder_legacy f;
                setUp(f, 44100.0f, 0.7f, resonance, 5);
                for (int32_t count : {37, 64})
                    for (float v : fiveChannels(f, source, count, replace, form == 1))
                        results[form].push_back(v);
                const float* state = &f.channelState[0].previousInput;
                results[form].insert(results[form].end(), state, state + 5 * 6);
            }
            ASSERT_EQ(results[0], results[1]) << resonance << " " << replace;
        }

    // A small constant settles at x (1.3 - p) / (1.3 (1 + k)): each stage
    // passes DC at 1, the output is the fourth state, the loop divides by
    // 1 + k. A run of no frames changes nothing.
    for (float resonance : {0.0f, 0.5f}) {
        BFilterLadder_legacy f;
        setUp(f, 44100.0f, 0.4f, resonance);
        std::vector<float> constant(20000, 0.001f);
        filtertest::runInPlace(f, constant);
        const float p = f.ladderCoefficient, k = f.ladderFeedback;
        EXPECT_NEAR(constant.back(), 0.001f * (1.3f - p) / (1.3f * (1.0f + k)), 1e-7f) << resonance;
        const BFilterLadder_legacy::ChannelState before = f.channelState[0];
        float untouched = 3.0f;
        f.setInput(&untouched, 0);
        f.setOutput(&untouched, 0);
        f.runFrames(0, 0, true, false);
        f.runFrames(0, 0, true, true);
        EXPECT_EQ(untouched, 3.0f);
        EXPECT_EQ(std::memcmp(&before, &f.channelState[0], sizeof before), 0);
    }
    // The coefficients: F of note 20 + 100 c, p = min(F × 6.283 / rate,
    // 1.57) / 2, k = 4 r.
    BFilterLadder_legacy f;
    setUp(f, 22050.0f, 1.0f, 1.0f);
    EXPECT_EQ(f.ladderFeedback, 4.0f);
    EXPECT_FLOAT_EQ(f.ladderCoefficient, 0.785f) << "8,372 Hz at 22,050 Hz passes the clamp";
    f.setCoefficients(0.0f, 0.0f);
    EXPECT_EQ(f.ladderCoefficient, pitchCutoffHz(0.0f) * (6.283f / 22050.0f) * 0.5f);
    EXPECT_NEAR(f.cutoffHz(), 25.96f, 0.01f);
}

// --- Versatile filter -----------------------------------------------------------

TEST_F(SpecialFilters, VersatileSettersAndCutoffConversion)
{
    BFilterVersatile v;
    v.setSampleRate(44100.0f);
    struct Row {
        float resonance, damping, limit;
    };
    for (const Row& row : {Row{1.0f, 0.04f, 1.392f}, Row{0.0f, 2.0f, 0.7352f}, Row{0.5f, 0.7f, 0.5f}}) {
        v.setVersatileResonance(2, row.resonance, true);
        EXPECT_NEAR(v.sectionDamping[2], row.damping, 1e-5f) << row.resonance;
        const float q = (2.0f - row.damping) / 2.0f;
        EXPECT_NEAR(v.sectionLimit[2], row.resonance == 0.5f ? (q + 1.3075f) * q * 0.293f + 0.7352f : row.limit,
                    1e-4f);
        EXPECT_EQ(v.resonanceParameter[2], row.resonance);
    }
    v.setVersatileResonance(1, 0.3f, false);
    EXPECT_EQ(v.resonanceParameter[1], 0.0f) << "kept only with the parameter flag";
    for (const auto& [x, level] : {std::pair{0.5f, 1.0f}, std::pair{0.0f, 0.0316228f}, std::pair{1.0f, 31.6228f}}) {
        v.setVersatileOutputLevel(x);
        EXPECT_NEAR(v.outputLevel, level, level * 1e-5f) << x;
    }
    // Notes: 20 + 111 c for section 1, then + 80 x per offset.
    v.setVersatileOffset2(0.25f);
    v.setVersatileOffset3(0.5f);
    v.setVersatileResonance(0, 1.0f, true);
    v.setVersatileResonance(1, 1.0f, true);
    v.setVersatileResonance(2, 1.0f, true);
    v.setCoefficients(0.3f, 1.0f);
    EXPECT_FLOAT_EQ(v.baseNote, 20.0f + 111.0f * 0.3f);
    EXPECT_NEAR(v.sectionCoefficient[0], versatileNoteHz(v.baseNote) * 6.283f / 44100.0f, 1e-7f);
    EXPECT_NEAR(v.sectionCoefficient[1], versatileNoteHz(v.baseNote + 20.0f) * 6.283f / 44100.0f, 1e-6f);
    EXPECT_NEAR(v.sectionCoefficient[2], versatileNoteHz(v.baseNote + 60.0f) * 6.283f / 44100.0f, 1e-6f);
    EXPECT_NEAR(v.cutoffHz(), versatileNoteHz(v.baseNote), 0.01f);

    // The inverse of the note: 440 Hz is (69 - 20) / 111; the typed value is
    // limited to 0 .. 1, and 0 Hz or less gives 0.
    EXPECT_NEAR(v.cutoffFromHz(440.0f), 0.44144f, 1e-5f);
    for (float p : {0.1f, 0.5f, 0.9f})
        EXPECT_NEAR(v.cutoffFromHz(versatileNoteHz(20.0f + 111.0f * p)), p, 1e-5f) << p;
    EXPECT_EQ(v.cutoffFromHz(20.0f), 0.0f);
    EXPECT_EQ(v.cutoffFromHz(20000.0f), 1.0f);
    EXPECT_EQ(v.cutoffFromHz(0.0f), 0.0f);
    EXPECT_EQ(v.cutoffFromHz(-100.0f), 0.0f);
}

TEST_F(SpecialFilters, TheVersatileCompensationStaysPositiveWhenALimitPullsASectionDown)
{
    // Section 1 at full resonance may rise to 1.392, section 2 without
    // resonance stops at 0.7352: over the top of the cutoff range section 2
    // falls below section 1 (their ratio passing 5/6, where 6 b/a - 5 is
    // zero). The ratio is taken as 1 there: the gain stays positive and
    // bounded, and continuous.
    BFilterVersatile v;
    setUpVersatile(v, 22050.0f, 0.5f, 0.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.5f, 1.0f});
    v.setVersatileResonance(0, 1.0f, true);
    int32_t below = 0;
    float previous = v.compensationGain;
    for (float c = 0.5f; c <= 1.0f; c += 0.001f) {
        v.setCoefficients(c, 1.0f);
        below += v.sectionCoefficient[1] < v.sectionCoefficient[0] ? 1 : 0;
        ASSERT_TRUE(v.compensationGain > 0.0f && v.compensationGain < 1.5f) << c << ": " << v.compensationGain;
        EXPECT_NEAR(v.compensationGain, previous, 0.02f) << c;
        previous = v.compensationGain;
    }
    EXPECT_GT(below, 100) << "the limit pulls section 2 below section 1";
    // Every setting of amounts and resonances gives a gain between 3 / (3 ×
    // 20 + 3 × 19^2), three sections at full blend and resonance, and 3 /
    // 2.07.
    for (float r1 : {0.0f, 1.0f})
        for (float r2 : {0.0f, 1.0f})
            for (float a : {0.0f, 0.5f, 1.0f})
                for (float c : {0.0f, 0.6f, 1.0f}) {
                    setUpVersatile(v, 48000.0f, c, r2, {a, 1.0f, a}, {0.0f, 0.0f, 0.0f});
                    v.setVersatileResonance(0, r1, true);
                    EXPECT_TRUE(v.compensationGain > 3.0f / (60.0f + 3.0f * 361.0f) - 1e-6f &&
                                v.compensationGain < 1.5f)
                        << r1 << " " << r2 << " " << a << " " << c << ": " << v.compensationGain;
                }
}

TEST_F(SpecialFilters, TheVersatileGraph)
{
    // Stage 1 a low-pass at full blend, the others off: python's one
    // state-variable low-pass with the damping raised by 0.012, on the
    // grid 21.5 Hz × q^i, q = 1025.58^(1 / (n - 1)) in float, times level
    // and compensation.
    BFilterVersatile v;
    setUpVersatile(v, 48000.0f, 0.5f, 0.6f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.9f}, 0.7f);
    v.setVersatileResonance(0, 0.6f, true);
    float curve[80];
    ASSERT_TRUE(v.frequencyResponse(80, curve));
    const std::string script =
        "import numpy as np\nf32 = np.float32\n"
        "q = f32(1025.5813953488373 ** (1 / 79.0))\n"
        "hz = [f32(21.5)]\n"
        "for _ in range(79):\n"
        "    hz.append(f32(hz[-1] * q))\n"
        "w = np.array([float(f32(h * f32(" + ft::printed(v.versatileTuning) + "))) for h in hz])\n"
        "z = np.exp(-1j * w)\n"
        "u = 1 - z\n"
        "g, d = " + ft::printed(v.sectionCoefficient[0]) + ", " + ft::printed(v.sectionDamping[0]) +
        " + 0.012\n"
        "low = 1 / (u * u / (g * g) + d * u * z / g + z)\n"
        "print(*['%.9g' % x for x in abs(low) * " + ft::printed(v.outputLevel) + " * " +
        ft::printed(v.compensationGain) +
        "])\n";
    const std::vector<double> theirs = voicestest::pythonNumbers(script);
    ASSERT_EQ(theirs.size(), 80u);
    for (int i = 0; i < 80; ++i)
        EXPECT_NEAR(curve[i], theirs[size_t(i)], 1e-5 * std::max(1.0, theirs[size_t(i)])) << i;

    // One point lies at 21.5 Hz, where the first of many does; none
    // writes nothing.
    float one[1], two[2];
    v.frequencyResponse(1, one);
    v.frequencyResponse(2, two);
    EXPECT_EQ(one[0], two[0]);
    EXPECT_EQ(one[0], curve[0]);
    curve[0] = -1.0f;
    v.frequencyResponse(0, curve);
    v.frequencyResponse(-1, curve);
    EXPECT_EQ(curve[0], -1.0f);
    // All blends 0: flat at level × compensation, whatever the modes.
    setUpVersatile(v, 44100.0f, 0.5f, 0.9f, {0.0f, 0.0f, 0.0f}, {0.2f, 0.5f, 1.0f}, 0.8f);
    v.frequencyResponse(80, curve);
    for (float value : curve)
        EXPECT_FLOAT_EQ(value, v.outputLevel * v.compensationGain);
    // Before any rate or setting the graph is defined.
    BFilterVersatile fresh;
    fresh.frequencyResponse(4, curve);
    EXPECT_EQ(curve[3], 0.0f);
}

TEST_F(SpecialFilters, TheVersatileKernel)
{
    // Quiet noise through stage 1 as a low-pass: the saturation's 0.06 t
    // lowers the damping by 0.06, so the output is scipy's lfilter of one
    // state-variable low-pass with damping d - 0.06, times the settled gain.
    BFilterVersatile v;
    setUpVersatile(v, 44100.0f, 0.45f, 0.3f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    std::vector<float> y = filtertest::whiteNoise(2000, 0.001f);
    const std::vector<float> x = y;
    filtertest::runInPlace(v, y, 64);
    const float g = v.sectionCoefficient[0];
    const std::string script = "import numpy as np\nfrom scipy import signal\n"
                               "g, d = " + ft::printed(g) + ", " + ft::printed(v.sectionDamping[0]) + " - 0.06\n"
                               "ref = signal.lfilter([g * g], [1, g * d + g * g - 2, 1 - g * d], np.array(" +
                               pythonList(x) + ")) * " + ft::printed(v.outputLevel * v.compensationGain) + "\n"
                               "print('%.9g' % np.max(abs(ref - np.array(" + pythonList(y) + "))))\n";
    const std::vector<double> difference = voicestest::pythonNumbers(script);
    ASSERT_EQ(difference.size(), 1u);
    EXPECT_LT(difference[0], 2e-6) << "of an output about 1e-3";

    // Blends 0 pass the input times the channel gain, whatever the modes.
    setUpVersatile(v, 44100.0f, 0.45f, 0.3f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 1.0f}, 1.0f);
    std::vector<float> pass = filtertest::whiteNoise(64, 0.5f);
    const std::vector<float> in = pass;
    filtertest::runInPlace(v, pass, 64);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(pass[i], in[i] * v.outputLevel * v.compensationGain, 1e-5f) << i;

    // Both forms give the same bits, outputs and states (4 + 1 channels).
    const std::vector<float> source = filtertest::whiteNoise(5 * 64, 8.0f, 11);
    for (bool replace : {true, false}) {
        std::vector<float> results[2];
        for (int form = 0; form < 2; ++form) {
            BFilterVersatile f;
            setUpVersatile(f, 48000.0f, 0.6f, 1.0f, {1.0f, 0.7f, 0.4f}, {0.1f, 0.5f, 0.8f}, 0.6f);
            f.setChannelCount(5);
            f.channelGain[3] = 0.25f;
            for (int32_t count : {33, 64})
                for (float value : fiveChannels(f, source, count, replace, form == 1))
                    results[form].push_back(value);
            results[form].insert(results[form].end(), &f.bandState[0][0], &f.bandState[0][0] + 3 * 16);
            results[form].insert(results[form].end(), &f.lowState[0][0], &f.lowState[0][0] + 3 * 16);
            results[form].insert(results[form].end(), f.channelGain, f.channelGain + 16);
        }
        ASSERT_EQ(results[0], results[1]) << replace;
    }
}

TEST_F(SpecialFilters, AVersatileTakesOverItsTwinsSettingsNotWhatModulationDrives)
{
    const auto twinOf = [](float resonance, bool jump) {
        BFilterVersatile twin;
        setUpVersatile(twin, 44100.0f, 0.7f, resonance, {1.0f, 0.5f, 0.25f}, {0.2f, 0.6f, 1.0f}, 0.9f);
        twin.setVersatileOffset2(0.4f);
        twin.parametersChanged = jump ? 1 : 0;
        return twin;
    };
    const auto running = [](BFilterVersatile& v) {
        setUpVersatile(v, 44100.0f, 0.2f, 0.0f, {0.3f, 0.3f, 0.3f}, {0.0f, 0.0f, 0.0f}, 0.5f);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t c = 0; c < 16; ++c)
                v.bandState[k][c] = v.lowState[k][c] = 0.5f;
        std::fill(std::begin(v.channelGain), std::end(v.channelGain), 0.125f);
    };

    // Into an inactive filter a jump clears the integrators and sets every
    // gain to level × compensation; into an active one both stay.
    for (bool active : {false, true}) {
        BFilterVersatile twin = twinOf(1.0f, true);
        BFilterVersatile v;
        running(v);
        v.setActive(active);
        v.copyParameters(twin);
        EXPECT_EQ(twin.parametersChanged, 0) << "the twin's mark is taken";
        EXPECT_EQ(v.cutoffTarget, 0.7f);
        EXPECT_EQ(v.cutoffGlideTarget, 0.7f);
        EXPECT_EQ(v.offset2, twin.offset2);
        EXPECT_EQ(v.sectionCoefficient[2], twin.sectionCoefficient[2]);
        EXPECT_EQ(v.sectionDamping[1], twin.sectionDamping[1]);
        EXPECT_EQ(v.sectionLimit[1], twin.sectionLimit[1]) << "the limit of the resonance taken";
        EXPECT_EQ(v.modeWeights[8], twin.modeWeights[8]);
        EXPECT_EQ(v.sectionAmount[2], 0.25f);
        EXPECT_EQ(v.compensationGain, twin.compensationGain);
        EXPECT_EQ(v.outputLevel, twin.outputLevel);
        EXPECT_EQ(v.bandState[2][15], active ? 0.5f : 0.0f) << active;
        EXPECT_EQ(v.lowState[0][0], active ? 0.5f : 0.0f) << active;
        EXPECT_EQ(v.channelGain[7], active ? 0.125f : twin.outputLevel * twin.compensationGain) << active;
    }
    // Without the jump nothing running changes.
    BFilterVersatile quiet = twinOf(1.0f, false);
    BFilterVersatile v;
    running(v);
    v.copyParameters(quiet);
    EXPECT_EQ(v.lowState[1][3], 0.5f);

    // With a resonance buffer only the resonance settings change; with a
    // cutoff, mode or amount buffer the values they drive stay and only
    // their settings are taken.
    BFilterVersatile twin = twinOf(1.0f, true);
    running(v);
    const float buffer[32] = {};
    for (int32_t destination : {24, 25, 43, 44})
        v.setModulationInput(destination, buffer, false);
    const BFilterVersatile before = v;
    v.copyParameters(twin);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(v.sectionResonance[k], before.sectionResonance[k]) << k;
        EXPECT_EQ(v.sectionDamping[k], before.sectionDamping[k]) << k;
        EXPECT_EQ(v.sectionLimit[k], before.sectionLimit[k]) << k;
        EXPECT_EQ(v.resonanceParameter[k], twin.resonanceParameter[k]) << k;
        EXPECT_EQ(v.sectionCoefficient[k], before.sectionCoefficient[k]) << k;
        EXPECT_EQ(v.sectionAmount[k], before.sectionAmount[k]) << k;
        EXPECT_EQ(v.amountParameter[k], twin.amountParameter[k]) << k;
        EXPECT_EQ(v.modeParameter[k], twin.modeParameter[k]) << k;
    }
    EXPECT_EQ(v.modeWeights[5], before.modeWeights[5]);
    // A reset restores every section from the settings taken over.
    v.reset();
    EXPECT_EQ(v.sectionResonance[2], twin.sectionResonance[2]);
    EXPECT_EQ(v.sectionDamping[2], twin.sectionDamping[2]);
}

TEST_F(SpecialFilters, TheVersatileDriverAppliesItsModulationAtTheGridPoints)
{
    // Shift, mode and amount buffers add to the settings at each grid point:
    // a shift of 0.1 moves section 2 eight semitones further up, a mode of
    // 0.5 adds to each section's mode, an amount of -1 turns every section
    // off. A cutoff buffer value becomes target and smoothed value at once.
    BFilterVersatile v;
    setUpVersatile(v, 44100.0f, 0.3f, 0.2f, {0.5f, 0.5f, 0.5f}, {0.0f, 0.2f, 0.6f});
    v.setVersatileOffset2(0.25f); // 20 semitones
    float shift[32], mode[32], amount[32], cutoff[32];
    std::fill(std::begin(shift), std::end(shift), 0.1f);
    std::fill(std::begin(mode), std::end(mode), 0.5f);
    std::fill(std::begin(amount), std::end(amount), -1.0f);
    std::fill(std::begin(cutoff), std::end(cutoff), 0.4f);
    v.setModulationInput(42, shift, false);
    v.setModulationInput(43, mode, false);
    v.setModulationInput(44, amount, false);
    v.setModulationInput(24, cutoff, false);
    std::vector<float> block(64, 0.25f);
    renderBlock(v, block.data(), 64);
    EXPECT_EQ(v.cutoffTarget, 0.4f);
    EXPECT_EQ(v.cutoffCurrent, 0.4f);
    EXPECT_FLOAT_EQ(v.baseNote, 20.0f + 111.0f * 0.4f);
    EXPECT_NEAR(v.sectionCoefficient[1], versatileNoteHz(v.baseNote + 28.0f) * v.versatileTuning, 1e-6f);
    EXPECT_FLOAT_EQ(v.modeWeights[1], 1.0f) << "section 1 at 0 + 0.5: band-pass";
    EXPECT_FLOAT_EQ(v.modeWeights[8], 1.0f) << "section 3 at 0.6 + 0.5, limited to 1: high-pass";
    EXPECT_EQ(v.modeParameter[1], 0.2f) << "the settings stay";
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(v.sectionAmount[k], 0.0f);
        EXPECT_EQ(v.amountParameter[k], 0.5f);
    }
    // Every section off: the input times the channel gain, which glides
    // towards the new level × compensation (20 / rate per frame).
    EXPECT_NEAR(block[63], 0.25f * v.channelGain[0], 1e-6f);

    // Unmodulated and settled: no glide, a target moves 1.5 % per grid
    // point, and setCoefficients follows.
    BFilterVersatile plain;
    setUpVersatile(plain, 44100.0f, 0.3f, 0.2f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    plain.cutoffTarget = 0.8f;
    std::vector<float> quiet(96, 0.0f);
    renderBlock(plain, quiet.data(), 96);
    const float afterThree = 0.3f + 0.5f * (1.0f - std::pow(0.985f, 3.0f));
    EXPECT_NEAR(plain.cutoffCurrent, afterThree, 1e-4f) << "three grid points in 96 frames after a reset";
    EXPECT_NEAR(plain.baseNote, 20.0f + 111.0f * plain.cutoffCurrent, 1e-4f);
}
