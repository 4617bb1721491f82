// The four-pole family and the vowel filters: their responses and outputs
// against scipy's of their own sections and against the fourth-order
// Butterworth, the gains the classes fix, the two forms of the kernels
// (bit for bit against python's single- and double-precision models for the
// band-reject), the soft clips, the bias of silence and the add mode.
#include "engine/filters/filter_poles.h"
#include "engine/filters/tests/filter_test_support.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/tests/float_buffer_test_support.h"
#include "engine/voices/tests/python_oracle.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using FourPole = soundobjtest::GlobalPools;
using filtertest::pythonList;
using filtertest::sectionCoefficients;
using filtertest::setUp;

template <class T>
double dcGain(const BBiquadSection<T>& s)
{
    return (double(s.b0) + double(s.b1) + double(s.b2)) / (1.0 - double(s.a1) - double(s.a2));
}

template <class T>
double nyquistGain(const BBiquadSection<T>& s)
{
    return (double(s.b0) - double(s.b1) + double(s.b2)) / (1.0 + double(s.a1) - double(s.a2));
}

// Runs `count` frames of `channels` constant or given channels through
// processRun and answers the outputs, channel after channel.
template <class F>
std::vector<float> runChannels(F& filter, const std::vector<float>& source, int32_t channels, int32_t count,
                               bool replace = true, float previous = 0.0f)
{
    alignas(16) static float buffers[8][1024];
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < count; ++i)
            buffers[c][i] = source[size_t(c * count + i) % source.size()];
    static float outputs[8][1024];
    for (int32_t c = 0; c < channels; ++c) {
        std::fill(outputs[c], outputs[c] + count, previous);
        filter.setInput(buffers[c], c);
        filter.setOutput(outputs[c], c);
    }
    BRenderContext context;
    filter.processRun(context, 0, count, replace);
    std::vector<float> out;
    for (int32_t c = 0; c < channels; ++c)
        out.insert(out.end(), outputs[c], outputs[c] + count);
    return out;
}

// Runs 31, 32 and 64 frames of five channels through two filters of class F
// set up alike, with the vector switch off and on, replacing and adding:
// both forms must give the same outputs and states.
template <class F, class SetUp>
void expectSameForms(SetUp setUpFilter, const std::vector<float>& source, const char* name)
{
    for (int32_t count : {31, 32, 64})
        for (bool replace : {true, false}) {
            std::vector<float> results[2];
            for (int form = 0; form < 2; ++form) {
                setVectorPathsEnabled(form == 1);
                F f;
                setUpFilter(f);
                results[form] = runChannels(f, source, 5, count, replace, 0.25f);
                results[form].insert(results[form].end(), &f.channelHistory[0][0], &f.channelHistory[5][0]);
            }
            EXPECT_EQ(results[0], results[1]) << name << " count " << count << " replace " << replace;
        }
}

} // namespace

TEST_F(FourPole, WithoutResonanceTheLowAndHighPassAreTheirSectionsAndButterworth)
{
    // The graph and the output (noise far below the clip) against scipy's
    // sosfreqz and sosfilt of the filter's own two sections; the shape
    // against the fourth-order digital Butterworth at the cutoff python
    // solves from the sections (|H|^2 = 1/2).
    struct Case {
        bool highPass;
        float rate;
        float cutoff;
    };
    std::vector<Case> cases;
    for (bool highPass : {false, true})
        for (float rate : {44100.0f, 96000.0f})
            for (float p : {0.15f, 0.45f, 0.8f})
                cases.push_back({highPass, rate, p});
    const std::vector<float> input = filtertest::whiteNoise(1200, 0.2f);
    std::string script = "import numpy as np\nfrom scipy import signal, optimize\n"
                         "x = np.array(" + pythonList(input) + ")\n"
                         "w = np.linspace(0.002, 0.998, 400) * np.pi\n"
                         "grid = np.pi * 2 ** (10 * np.arange(64) / 64 + 4.4285) / 2 ** 14.4285\n"
                         "def check(sections, gain, kind, graph, y):\n"
                         "    sos = np.array([[s[0], s[1], s[2], 1, -s[3], -s[4]] for s in sections])\n"
                         "    sos[0, :3] *= gain\n"
                         "    h = lambda v: abs(signal.sosfreqz(sos, worN=[v])[1][0]) ** 2 - 0.5\n"
                         "    wc = optimize.brentq(h, 1e-7, np.pi - 1e-7, xtol=1e-15)\n"
                         "    butter = signal.butter(4, wc / np.pi, kind, output='sos')\n"
                         "    theirs = abs(signal.sosfreqz(butter, worN=w)[1])\n"
                         "    print('%.9g' % np.max(abs(abs(signal.sosfreqz(sos, worN=w)[1]) - theirs)))\n"
                         "    g = abs(signal.sosfreqz(sos, worN=grid)[1])\n"
                         "    print('%.9g' % np.max(abs(g - np.array(graph)) / g))\n"
                         "    print('%.9g' % np.max(abs(signal.sosfilt(sos, x) - np.array(y))))\n";
    for (const Case& c : cases) {
        float graph[64];
        std::vector<float> y = input;
        std::string sections;
        float gain = 0.0f;
        const auto measure = [&](auto&& f) {
            setUp(f, c.rate, c.cutoff, 0.0f);
            f.frequencyResponse(64, graph);
            filtertest::runInPlace(f, y);
            sections = sectionCoefficients(f.sections[0]) + "," + sectionCoefficients(f.sections[1]);
            gain = f.filterGain;
        };
        if (c.highPass)
            measure(BFilter4PoleHP{});
        else
            measure(BFilter4PoleLP{});
        EXPECT_EQ(gain, 1.0f);
        script += "check([" + sections + "], " + filtertest::printed(gain) + ", '" +
                  (c.highPass ? "highpass" : "lowpass") + "', " + pythonList(graph, 64) + ", " + pythonList(y) + ")\n";
    }
    const std::vector<double> results = voicestest::pythonNumbers(script);
    ASSERT_EQ(results.size(), 3 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Near DC the float coefficients of a low cutoff lose digits.
        EXPECT_LT(results[3 * i], c.cutoff < 0.3f ? 2e-3 : 1e-4) << c.highPass << " " << c.rate << " " << c.cutoff;
        EXPECT_LT(results[3 * i + 1], 1e-5) << "graph " << c.highPass << " " << c.rate << " " << c.cutoff;
        // The float recursion's rounding grows as the poles near z = 1.
        EXPECT_LT(results[3 * i + 2], c.cutoff < 0.3f ? 5e-5 : 1e-5)
            << "output " << c.highPass << " " << c.rate << " " << c.cutoff;
    }
}

TEST_F(FourPole, GainsOfEveryShapeAtNoAndFullResonance)
{
    // filterGain and the gain target g: 1 and 1 without resonance, 0.75 and
    // 0.65 at full resonance; the series sections are scaled together by
    // the sums, the band sections each alone; the band-reject has gain 1 at
    // DC and Nyquist (one section each) and a target of 0.8 at full
    // resonance.
    for (float rate : {44100.0f, 192000.0f})
        for (float p : {0.1f, 0.5f, 0.9f}) {
            for (const auto& [r, gain, g] : {std::tuple{0.0f, 1.0f, 1.0}, std::tuple{1.0f, 0.75f, 0.65}}) {
                BFilter4PoleLP lp;
                setUp(lp, rate, p, r);
                EXPECT_FLOAT_EQ(lp.filterGain, gain);
                double b = 0.0, a = 0.0;
                for (const auto& s : lp.sections) {
                    b += double(s.b0) + s.b1 + s.b2;
                    a += double(s.a1) + s.a2;
                }
                EXPECT_NEAR(b / (2.0 - a), g, 1e-6) << "a ratio of sums, " << p << " " << r;
                BFilter4PoleHP hp;
                setUp(hp, rate, p, r);
                EXPECT_FLOAT_EQ(hp.filterGain, gain);
                b = a = 0.0;
                for (const auto& s : hp.sections) {
                    b += double(s.b0) - s.b1 + s.b2;
                    a += double(s.a2) - s.a1;
                }
                EXPECT_NEAR(b / (2.0 - a), g, 1e-6) << p << " " << r;
                BFilter4PoleBP bp;
                setUp(bp, rate, p, r);
                EXPECT_FLOAT_EQ(bp.filterGain, gain);
                EXPECT_NEAR(dcGain(bp.sections[0]), g, 1e-5) << p << " " << r;
                EXPECT_NEAR(nyquistGain(bp.sections[1]), g, 1e-5) << p << " " << r;
            }
            BFilter4PoleBR br;
            setUp(br, rate, p, 0.0f);
            EXPECT_EQ(br.filterGain, 1.0f);
            // The band-reject as a whole: the sum of its sections at DC and
            // at the Nyquist frequency.
            EXPECT_NEAR(dcGain(br.sections[0]) + dcGain(br.sections[1]), 1.0, 1e-5) << p;
            EXPECT_NEAR(nyquistGain(br.sections[0]) + nyquistGain(br.sections[1]), 1.0, 1e-5) << p;
            br.setCoefficients(p, 1.0f);
            EXPECT_NEAR(dcGain(br.sections[0]), double(0.8f), 1e-9) << "double sections, a float target";
        }
}

TEST_F(FourPole, BothFormsOfTheFloatKernelsGiveTheSameBits)
{
    // Every float kernel, runs of 31 (one channel at a time) and 32 (four at
    // a time) frames, five channels (a group of four and one of one),
    // replace and add, with the vector switch on and off.
    floattest::VectorSwitch guard;
    const std::vector<float> source = filtertest::whiteNoise(5 * 64, 1.6f);
    const auto setUpFive = [](float cutoff, float resonance) {
        return [cutoff, resonance](auto& f) { setUp(f, 44100.0f, cutoff, resonance, 5); };
    };
    expectSameForms<BFilter4PoleLP>(setUpFive(0.7f, 0.9f), source, "low-pass");
    expectSameForms<BFilter4PoleHP>(setUpFive(0.3f, 0.8f), source, "high-pass");
    expectSameForms<BFilter4PoleBP>(setUpFive(0.5f, 0.6f), source, "band-pass");
    expectSameForms<BFilterVowelA>(setUpFive(0.5f, 0.7f), source, "vowel A");
    expectSameForms<BFilterVowelB>(setUpFive(0.2f, 1.0f), source, "vowel B");
    expectSameForms<BFilter4PoleHP>(
        [&](BFilter4PoleHP& f) {
            setUpFive(0.3f, 0.8f)(f);
            f.setHighPassHz(8.0f);
        },
        source, "unclipped high-pass");
}

TEST_F(FourPole, TheBandRejectRunsInDoubleOneChannelAtATimeAndInFloatFourAtATime)
{
    // python's models of both kernels, bit for bit: below 32 frames each
    // channel's sections in double, rounded to float once per section; from
    // 32 frames on, for all five channels (4 + 1), the coefficients rounded
    // to float and every step in float.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    const std::vector<float> source = filtertest::whiteNoise(5 * 32, 0.9f, 99);
    std::string script = "import numpy as np\n"
                         "f32 = np.float32\n"
                         "def run(sections, x, single):\n"
                         "    st = [[f32(0)] * 4 for _ in sections]\n"
                         "    out = []\n"
                         "    for v in x:\n"
                         "        v = f32(v)\n"
                         "        ys = []\n"
                         "        for s, h in zip(sections, st):\n"
                         "            if single:\n"
                         "                b0, b1, b2, a1, a2 = [f32(c) for c in s]\n"
                         "                y = b0 * v + b1 * h[0]\n"
                         "                y = y + b2 * h[1]\n"
                         "                y = y + a1 * h[2]\n"
                         "                y = y + a2 * h[3]\n"
                         "                y = y + f32(1e-28)\n"
                         "            else:\n"
                         "                b0, b1, b2, a1, a2 = s\n"
                         "                y = b0 * float(v) + b1 * float(h[0])\n"
                         "                y = y + b2 * float(h[1])\n"
                         "                y = y + a1 * float(h[2])\n"
                         "                y = y + a2 * float(h[3])\n"
                         "                y = f32(y + float(f32(1e-28)))\n"
                         "            h[1], h[0], h[3], h[2] = h[0], v, h[2], y\n"
                         "            ys.append(y)\n"
                         "        out.append(ys[1] + ys[0])\n"
                         "    print(*['%.9g' % o for o in out])\n";
    std::vector<float> ours;
    for (int32_t count : {31, 32}) {
        BFilter4PoleBR f;
        setUp(f, 48000.0f, 0.45f, 0.7f, 5);
        const std::vector<float> out = runChannels(f, source, 5, count);
        ours.insert(ours.end(), out.begin(), out.end());
        const std::string sections = "[" + sectionCoefficients(f.sections[0]) + "," +
                                     sectionCoefficients(f.sections[1]) + "]";
        for (int32_t c = 0; c < 5; ++c) {
            std::vector<float> x(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                x[size_t(i)] = source[size_t(c * count + i) % source.size()];
            script += "run(" + sections + ", " + pythonList(x) + ", " + (count >= 32 ? "True" : "False") + ")\n";
        }
    }
    const std::vector<double> theirs = voicestest::pythonNumbers(script);
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], float(theirs[i])) << "value " << i << (i < 5 * 31 ? " (double form)" : " (float form)");
}

TEST_F(FourPole, TheSoftClipsAndTheUnclippedKernel)
{
    // Pass-through sections show the clips alone: 1.0 passes, 1.5 becomes
    // 1.3 after the low-pass's first section (which keeps 1.3), a high-pass
    // input of -2.0 enters as -1.6 (section 1 keeps -1.6), in both forms;
    // after setHighPassHz nothing clips until the next setCoefficients.
    floattest::VectorSwitch guard;
    const auto passThrough = [](auto& f) {
        for (auto& s : f.sections)
            s = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        f.filterGain = 1.0f;
    };
    struct Row {
        float in, lowPass, highPass;
    };
    for (bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        for (const Row& row : {Row{1.0f, 1.0f, 1.0f}, Row{1.5f, 1.3f, 1.3f}, Row{-2.0f, -1.6f, -1.6f},
                               Row{0.25f, 0.25f, 0.25f}}) {
            const std::vector<float> in(32, row.in);
            BFilter4PoleLP lp;
            setUp(lp, 44100.0f, 0.5f, 0.0f);
            passThrough(lp);
            EXPECT_FLOAT_EQ(runChannels(lp, in, 1, 32)[31], row.lowPass) << row.in << " vector " << vector;
            EXPECT_FLOAT_EQ(lp.channelHistory[0][4], row.lowPass) << "section 1 keeps the clipped value";
            BFilter4PoleHP hp;
            setUp(hp, 44100.0f, 0.5f, 0.0f);
            passThrough(hp);
            EXPECT_FLOAT_EQ(runChannels(hp, in, 1, 32)[31], row.highPass) << row.in << " vector " << vector;
            EXPECT_FLOAT_EQ(hp.channelHistory[0][0], row.highPass) << "section 1 keeps the clipped input";
        }
        BFilter4PoleHP hp;
        setUp(hp, 44100.0f, 0.5f, 0.0f);
        hp.setHighPassHz(8.0f);
        EXPECT_TRUE(hp.unclippedKernel);
        EXPECT_EQ(hp.filterGain, 1.0f);
        passThrough(hp);
        EXPECT_EQ(runChannels(hp, std::vector<float>(32, 1.5f), 1, 32)[31], 1.5f);
        hp.setCoefficients(0.6f, 0.0f);
        EXPECT_FALSE(hp.unclippedKernel);
        passThrough(hp);
        EXPECT_FLOAT_EQ(runChannels(hp, std::vector<float>(32, 1.5f), 1, 32)[31], 1.3f);
        BFilter4PoleLP lp;
        setUp(lp, 44100.0f, 0.5f, 0.0f);
        lp.setHighPassHz(8.0f);
        passThrough(lp);
        EXPECT_EQ(runChannels(lp, std::vector<float>(32, 1.5f), 1, 32)[31], 1.5f);
    }
}

TEST_F(FourPole, SilenceAddModeCountZeroAndTheParallelKernelsIgnoreTheOutputGain)
{
    floattest::VectorSwitch guard;
    for (bool vector : {false, true}) {
        setVectorPathsEnabled(vector);
        const std::vector<float> zeros(32, 0.0f);
        // The first step of section 1 gives exactly the bias; a parallel
        // kernel's first output is twice it.
        if (!vector) {
            BFilter4PoleLP first;
            setUp(first, 44100.0f, 0.5f, 0.5f);
            runChannels(first, zeros, 1, 1);
            EXPECT_EQ(first.channelHistory[0][4], 1e-28f);
        }
        BFilterVowelA vowel;
        setUp(vowel, 44100.0f, 0.5f, 0.5f);
        EXPECT_EQ(runChannels(vowel, zeros, 1, 32)[0], 2e-28f);
        BFilter4PoleBR br;
        setUp(br, 44100.0f, 0.5f, 0.5f);
        EXPECT_EQ(runChannels(br, zeros, 1, 32)[0], 2e-28f);

        // An output gain of 0.5 changes neither the vowel's nor the
        // band-reject's output or graph; the series graph scales with it.
        const std::vector<float> noise = filtertest::whiteNoise(64, 0.5f);
        for (int32_t k = 0; k < 2; ++k) {
            std::vector<float> outputs[2];
            float graphs[2][16];
            for (int32_t g = 0; g < 2; ++g) {
                BFilterVowelB v;
                BFilter4PoleBR b;
                setUp(v, 44100.0f, 0.4f, 0.6f);
                setUp(b, 44100.0f, 0.4f, 0.6f);
                v.filterGain = b.filterGain = g == 0 ? 1.0f : 0.5f;
                outputs[g] = k == 0 ? runChannels(v, noise, 1, 64) : runChannels(b, noise, 1, 64);
                k == 0 ? v.frequencyResponse(16, graphs[g]) : b.frequencyResponse(16, graphs[g]);
            }
            EXPECT_EQ(outputs[0], outputs[1]) << (k == 0 ? "vowel" : "band-reject");
            EXPECT_EQ(std::vector<float>(graphs[0], graphs[0] + 16), std::vector<float>(graphs[1], graphs[1] + 16));
        }
        BFilter4PoleBP band;
        setUp(band, 44100.0f, 0.4f, 0.6f);
        float full[16], half[16];
        band.frequencyResponse(16, full);
        band.filterGain *= 0.5f;
        band.frequencyResponse(16, half);
        EXPECT_FLOAT_EQ(half[7], full[7] * 0.5f);

        // Add mode: the old content plus what replace writes, in both forms.
        for (int32_t shape = 0; shape < 3; ++shape) {
            std::vector<float> replaced, added;
            for (bool replace : {true, false}) {
                BFilter4PoleHP hp;
                BFilterVowelA a;
                BFilter4PoleBR b;
                setUp(hp, 44100.0f, 0.3f, 0.3f, 2);
                setUp(a, 44100.0f, 0.3f, 0.3f, 2);
                setUp(b, 44100.0f, 0.3f, 0.3f, 2);
                std::vector<float>& out = replace ? replaced : added;
                out = shape == 0 ? runChannels(hp, noise, 2, 32, replace, 0.75f)
                      : shape == 1 ? runChannels(a, noise, 2, 32, replace, 0.75f)
                                   : runChannels(b, noise, 2, 32, replace, 0.75f);
            }
            for (size_t i = 0; i < added.size(); ++i)
                ASSERT_EQ(added[i], 0.75f + replaced[i]) << "shape " << shape << " vector " << vector << " at " << i;
        }

        // A run of 0 frames writes nothing and keeps the histories.
        BFilter4PoleLP idle;
        setUp(idle, 44100.0f, 0.5f, 0.5f);
        runChannels(idle, noise, 1, 32);
        const BFilter4PoleLP before = idle;
        float untouched = -7.0f;
        idle.setInput(&untouched, 0);
        idle.setOutput(&untouched, 0);
        BRenderContext context;
        idle.processRun(context, 0, 0, true);
        EXPECT_EQ(untouched, -7.0f);
        EXPECT_EQ(std::memcmp(idle.channelHistory, before.channelHistory, sizeof idle.channelHistory), 0);
    }
}

TEST_F(FourPole, TheVowelFormantsAndSectionGains)
{
    struct Row {
        bool typeA;
        float resonance;
        double gain;
    };
    // (1 - hr) × 0.68 + 0.32 with hr = 0.2 without resonance, 0.7 (A) or
    // 0.6 (B) at full resonance: each section's own pass-band gain.
    for (const Row& row : {Row{true, 0.0f, 0.864}, Row{false, 0.0f, 0.864}, Row{true, 1.0f, 0.524},
                           Row{false, 1.0f, 0.592}}) {
        BFilterVowelA a;
        BFilterVowelB b;
        BFilter4Pole<float>& f = row.typeA ? static_cast<BFilter4Pole<float>&>(a) : b;
        setUp(f, 44100.0f, 0.5f, row.resonance);
        EXPECT_NEAR(dcGain(f.sections[0]), row.gain, 2e-6) << row.typeA << " " << row.resonance;
        EXPECT_NEAR(nyquistGain(f.sections[1]), row.gain, 2e-6) << row.typeA << " " << row.resonance;
        EXPECT_EQ(f.lastCutoff, -1.0f) << "the vowels never keep the last pair";
        EXPECT_EQ(f.filterGain, 0.0f);
    }

    // The first formant's peak lies near the angle of section 1: at 44.1 kHz
    // p = 0.5 puts type A's near 375 Hz; at 96 kHz p = 0 near 1,087 Hz
    // (the constant part of the angle is per sample). python finds the peak
    // of section 1 alone.
    struct Formant {
        float rate, cutoff, hz;
    };
    const Formant formants[] = {{44100.0f, 0.5f, 375.0f}, {96000.0f, 0.0f, 1087.0f}};
    std::string script = "import numpy as np\nfrom scipy import signal, optimize\n"
                         "def peak(s, rate):\n"
                         "    h = lambda f: -abs(signal.freqz(s[:3], [1, -s[3], -s[4]], worN=[f], fs=rate)[1][0])\n"
                         "    print('%.9g' % optimize.minimize_scalar(h, bounds=(50, 4000), method='bounded',"
                         " options={'xatol': 1e-3}).x)\n";
    for (const Formant& f : formants) {
        BFilterVowelA a;
        setUp(a, f.rate, f.cutoff, 0.0f);
        script += "peak(" + sectionCoefficients(a.sections[0]) + ", " + filtertest::printed(f.rate) + ")\n";
    }
    const std::vector<double> peaks = voicestest::pythonNumbers(script);
    ASSERT_EQ(peaks.size(), std::size(formants));
    for (size_t i = 0; i < peaks.size(); ++i)
        EXPECT_NEAR(peaks[i], formants[i].hz, formants[i].hz * 0.03) << formants[i].rate;

    // The second formant's angle t is the shown half-angle: t × 44,100 / pi
    // is about 1,003 Hz at p = 0 and 2,499 Hz at p = 1 for type A.
    BFilterVowelA a;
    setUp(a, 44100.0f, 0.0f, 0.0f);
    EXPECT_NEAR(a.cutoffHz(), 1003.0f, 1.0f);
    a.setCoefficients(1.0f, 0.0f);
    EXPECT_NEAR(a.cutoffHz(), 2499.4f, 1.0f);
    EXPECT_FLOAT_EQ(a.cutoffFromHz(250.0f), 2.5f) << "the percentage group";
}

TEST_F(FourPole, SoundingGraphPointsAndTheRateFactor)
{
    // The eight histories of a channel in use count above 2^-20; exactly
    // 2^-20, a value that is not a number and channels past the count do
    // not.
    BFilter4PoleBR f;
    f.setSampleRate(44100.0f);
    EXPECT_FLOAT_EQ(f.rateScale, 0.998003992f);
    f.setChannelCount(2);
    for (int32_t j = 0; j < 8; ++j) {
        f.reset();
        f.channelHistory[1][j] = kFilterSoundingThreshold;
        EXPECT_FALSE(f.isSounding()) << j;
        f.channelHistory[1][j] = std::nanf("");
        EXPECT_FALSE(f.isSounding()) << j;
        f.channelHistory[1][j] = -std::nextafter(kFilterSoundingThreshold, 1.0f);
        EXPECT_TRUE(f.isSounding()) << j;
    }
    f.reset();
    f.channelHistory[2][0] = 5.0f;
    EXPECT_FALSE(f.isSounding()) << "channel 2 is not in use";
    f.setChannelCount(0);
    EXPECT_FALSE(f.isSounding());
    f.setActive(true);
    EXPECT_TRUE(f.isSounding()) << "the base's answer";

    // One graph point lies where the first of many does: at pi × 2^-10.
    BFilter4PoleHP hp;
    setUp(hp, 48000.0f, 0.3f, 0.4f);
    float one[1], many[50];
    hp.frequencyResponse(1, one);
    hp.frequencyResponse(50, many);
    EXPECT_EQ(one[0], many[0]);
    // Before any coefficients the graph is defined (zero sections).
    BFilter4PoleLP fresh;
    float zero[4];
    fresh.frequencyResponse(4, zero);
    for (float v : zero)
        EXPECT_EQ(v, 0.0f);
}
