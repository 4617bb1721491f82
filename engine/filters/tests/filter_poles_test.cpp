// The one-, two- and six-pole filters: their responses against the
// Butterworth magnitude in closed form and their recursions against scipy's
// lfilter of the filters' own coefficients, the fixed gains, the graph, and
// the two forms of the recursion.
#include "engine/filters/filter_design.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/section_kernels.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_context.h"
#include "engine/filters/tests/filter_test_support.h"
#include "engine/render/tests/float_buffer_test_support.h"
#include "engine/voices/tests/python_oracle.h"

#include "engine/model/tests/sound_obj_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using PoleFilters = soundobjtest::GlobalPools;
namespace ft = filtertest;

} // namespace

TEST_F(PoleFilters, WithoutResonanceTheTwoAndSixPoleFiltersAreButterworth)
{
    // The cutoff is solved from the filter's own response (where |H|^2 is
    // one half); the shape must then be the digital Butterworth of that
    // order and kind. The cutoff curve itself is tested apart.
    struct Case {
        int kind; // 0 two-pole LP, 1 two-pole HP, 2 six-pole LP
        float rate;
        float cutoff;
    };
    std::vector<Case> cases;
    for (int kind : {0, 1, 2})
        for (float rate : {44100.0f, 96000.0f})
            for (float p : {0.15f, 0.45f, 0.8f})
                cases.push_back({kind, rate, p});
    // Both responses are evaluated without a polynomial product: the
    // cascade section by section, the Butterworth magnitude from its closed
    // form (the analogue prototype through the prewarped bilinear transform,
    // as scipy's digital butter designs it). Multiplying six poles into one
    // denominator is ill-conditioned at a low cutoff, and its rounding then
    // depends on the BLAS numpy was given.
    std::string script = "import numpy as np\nfrom scipy import optimize\n"
                         "w = np.linspace(0.002, 0.998, 500) * np.pi\n"
                         "def response(sections, x):\n"
                         "    z = np.exp(-1j * np.asarray(x))\n"
                         "    h = 1\n"
                         "    for s in sections:\n"
                         "        h = h * (s[0] + s[1] * z + s[2] * z * z) / (1 - s[3] * z - s[4] * z * z)\n"
                         "    return abs(h)\n"
                         "def check(sections, n, kind):\n"
                         "    h = lambda x: response(sections, x) ** 2 - 0.5\n"
                         "    wc = optimize.brentq(h, 1e-7, np.pi - 1e-7, xtol=1e-15)\n"
                         "    r = np.tan(w / 2) / np.tan(wc / 2)\n"
                         "    if kind == 'highpass': r = 1 / r\n"
                         "    theirs = 1 / np.sqrt(1 + r ** (2 * n))\n"
                         "    print('%.9g' % np.max(abs(response(sections, w) - theirs)))\n";
    for (const Case& c : cases) {
        if (c.kind == 2) {
            BFilter6PoleLP f;
            ft::setUp(f, c.rate, c.cutoff, 0.0f);
            EXPECT_EQ(f.filterGain, 1.0f);
            std::string sections;
            for (const BBiquadSection<float>& s : f.sections)
                sections += (sections.empty() ? "" : ", ") + ft::sectionCoefficients(s, 9);
            script += "check([" + sections + "], 6, 'lowpass')\n";
        } else {
            const BBiquadSection<float>* s = nullptr;
            BFilter2PoleLP lp;
            BFilter2PoleHP hp;
            if (c.kind == 0) {
                ft::setUp(lp, c.rate, c.cutoff, 0.0f);
                s = &lp.section;
            } else {
                ft::setUp(hp, c.rate, c.cutoff, 0.0f);
                s = &hp.section;
            }
            script += "check([" + ft::sectionCoefficients(*s, 9) + "], 2, '" +
                      (c.kind == 0 ? "lowpass" : "highpass") + "')\n";
        }
    }
    const std::vector<double> differences = voicestest::pythonNumbers(script);
    ASSERT_EQ(differences.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Near DC the float coefficients of a low cutoff lose digits.
        const double tolerance = cases[i].cutoff < 0.3f ? 2e-3 : 1e-4;
        EXPECT_LT(differences[i], tolerance)
            << "kind " << cases[i].kind << " at " << cases[i].rate << " cutoff " << cases[i].cutoff;
    }
}

TEST_F(PoleFilters, NoiseThroughEveryPoleClassIsLfilterOfItsOwnCoefficients)
{
    const std::vector<float> input = ft::whiteNoise(1500, 0.25f);
    std::string script = "import numpy as np\nfrom scipy import signal\nx = np.array(" +
                         ft::pythonList(input.data(), input.size()) +
                         ", dtype=np.float64)\n"
                         "def report(y, ours):\n"
                         "    print('%.9g' % np.max(abs(y - np.array(ours))))\n";
    int cases = 0;
    const auto firstOrder = [&](const BFirstOrderSection& s) {
        return "[" + ft::printed(s.b0) + "," + ft::printed(s.b1) + "], [1, " + ft::printed(-s.a1) + "]";
    };
    for (float rate : {44100.0f, 96000.0f}) {
        {
            BFilter1PoleLP f;
            ft::setUp(f, rate, 0.55f, 0.0f);
            std::vector<float> y = input;
            ft::runInPlace(f, y);
            script += "report(signal.lfilter(" + firstOrder(f.section) + ", x), " +
                      ft::pythonList(y.data(), y.size()) + ")\n";
            ++cases;
        }
        {
            BFilter1PoleHP f;
            ft::setUp(f, rate, 0.35f, 0.0f);
            std::vector<float> y = input;
            ft::runInPlace(f, y);
            script += "report(signal.lfilter(" + firstOrder(f.section) + ", x), " +
                      ft::pythonList(y.data(), y.size()) + ")\n";
            ++cases;
        }
        {
            BFilter2PoleBP f;
            ft::setUp(f, rate, 0.5f, 0.0f);
            std::vector<float> y = input;
            ft::runInPlace(f, y);
            script += "report(signal.lfilter(" + firstOrder(f.highPass) + ", signal.lfilter(" +
                      firstOrder(f.lowPass) + ", x)), " + ft::pythonList(y.data(), y.size()) + ")\n";
            ++cases;
        }
        for (float resonance : {0.0f, 0.7f}) {
            BFilter2PoleLP lp;
            ft::setUp(lp, rate, 0.5f, resonance);
            std::vector<float> y = input;
            ft::runInPlace(lp, y);
            script += "s = " + ft::sectionCoefficients(lp.section, 9) +
                      "\nreport(signal.lfilter(s[:3], [1, -s[3], -s[4]], x), " +
                      ft::pythonList(y.data(), y.size()) + ")\n";
            BFilter2PoleHP hp;
            ft::setUp(hp, rate, 0.4f, resonance);
            y = input;
            ft::runInPlace(hp, y);
            script += "s = " + ft::sectionCoefficients(hp.section, 9) +
                      "\nreport(signal.lfilter(s[:3], [1, -s[3], -s[4]], x), " +
                      ft::pythonList(y.data(), y.size()) + ")\n";
            BFilter6PoleLP six;
            ft::setUp(six, rate, 0.6f, resonance);
            y = input;
            ft::runInPlace(six, y);
            script += "v = x\n";
            for (const BBiquadSection<float>& s : six.sections)
                script += "s = " + ft::sectionCoefficients(s, 9) +
                          "\nv = signal.lfilter(s[:3], [1, -s[3], -s[4]], v)\n";
            script += "report(v * " + ft::printed(six.filterGain) + ", " + ft::pythonList(y.data(), y.size()) + ")\n";
            cases += 3;
        }
    }
    const std::vector<double> differences = voicestest::pythonNumbers(script);
    ASSERT_EQ(differences.size(), size_t(cases));
    for (size_t i = 0; i < differences.size(); ++i)
        EXPECT_LT(differences[i], 1e-5) << "case " << i;
}

TEST_F(PoleFilters, GainsAtDcAndNyquist)
{
    // The first-order low-pass and the two-pole low-pass without resonance
    // pass DC at gain 1; the two-pole low-pass at full resonance at 0.45;
    // the high-passes pass the Nyquist frequency at 1.
    const auto dc = [](const BBiquadSection<float>& s) {
        return (double(s.b0) + s.b1 + s.b2) / (1.0 - s.a1 - s.a2);
    };
    const auto nyquist = [](const BBiquadSection<float>& s) {
        return (double(s.b0) - s.b1 + s.b2) / (1.0 + s.a1 - s.a2);
    };
    for (float p : {0.1f, 0.5f, 0.9f}) {
        BFilter2PoleLP lp;
        ft::setUp(lp, 44100.0f, p, 0.0f);
        EXPECT_NEAR(dc(lp.section), 1.0, 1e-6) << p;
        ft::setUp(lp, 44100.0f, p, 1.0f);
        EXPECT_NEAR(dc(lp.section), 0.45, 1e-6) << p;
        BFilter2PoleHP hp;
        ft::setUp(hp, 44100.0f, p, 0.0f);
        EXPECT_NEAR(nyquist(hp.section), 1.0, 1e-6) << p;
        BFilter1PoleLP one;
        ft::setUp(one, 44100.0f, p, 0.0f);
        EXPECT_NEAR((double(one.section.b0) + one.section.b1) / (1.0 - one.section.a1), 1.0, 1e-6) << p;
    }
    // A constant input of 1 settles at 1 through the one-pole low-pass.
    BFilter1PoleLP one;
    ft::setUp(one, 44100.0f, 0.4f, 0.0f);
    std::vector<float> ones(20000, 1.0f);
    ft::runInPlace(one, ones);
    EXPECT_NEAR(ones.back(), 1.0f, 1e-5f);
    // Full resonance: filterGain 0.75 and pass-band gain 0.45 of the six-pole.
    BFilter6PoleLP six;
    ft::setUp(six, 44100.0f, 0.5f, 1.0f);
    EXPECT_EQ(six.filterGain, 0.75f);
    // The one-pole filters ignore the resonance: no new computation for it.
    ft::setUp(one, 44100.0f, 0.4f, 0.0f);
    const BFirstOrderSection before = one.section;
    one.section.b0 = 99.0f;
    one.setCoefficients(0.4f, 0.9f);
    EXPECT_EQ(one.section.b0, 99.0f);
    one.setCoefficients(0.41f, 0.9f);
    EXPECT_NE(one.section.b0, before.b0);
}

TEST_F(PoleFilters, TheGraphIsTheResponseAtFixedFrequencies)
{
    // The graph's points against scipy's freqz of the same coefficients at
    // 2^(10 i / n + 4.4285) Hz of a 2 × 22,050.137 Hz reference rate.
    BFilter2PoleLP two;
    ft::setUp(two, 48000.0f, 0.6f, 0.5f);
    BFilter6PoleLP six;
    ft::setUp(six, 48000.0f, 0.6f, 0.5f);
    BFilter2PoleBP band;
    ft::setUp(band, 48000.0f, 0.6f, 0.0f);
    float ours[3][64];
    ASSERT_TRUE(two.frequencyResponse(64, ours[0]));
    ASSERT_TRUE(six.frequencyResponse(64, ours[1]));
    ASSERT_TRUE(band.frequencyResponse(64, ours[2]));
    std::string script = "import numpy as np\nfrom scipy import signal\n"
                         "w = np.pi * 2 ** (10 * np.arange(64) / 64 + 4.4285) / 2 ** 14.4285\n"
                         "def show(b, a, g):\n"
                         "    print(*['%.9g' % v for v in abs(signal.freqz(b, a, worN=w)[1]) * g])\n"
                         "s = " + ft::sectionCoefficients(two.section, 9) + "\nshow(s[:3], [1, -s[3], -s[4]], 1)\n"
                         "b = [1.0]\na = [1.0]\n";
    for (const BBiquadSection<float>& s : six.sections)
        script += "s = " + ft::sectionCoefficients(s, 9) +
                  "\nb = np.convolve(b, s[:3])\na = np.convolve(a, [1, -s[3], -s[4]])\n";
    script += "show(b, a, " + ft::printed(six.filterGain) + ")\n";
    const BFirstOrderSection& l = band.lowPass;
    const BFirstOrderSection& h = band.highPass;
    script += "show(np.convolve([" + ft::printed(l.b0) + "," + ft::printed(l.b1) + "], [" + ft::printed(h.b0) + "," +
              ft::printed(h.b1) +
              "]), np.convolve([1, " + ft::printed(-l.a1) + "], [1, " + ft::printed(-h.a1) + "]), 1)\n";
    const std::vector<double> theirs = voicestest::pythonNumbers(script);
    ASSERT_EQ(theirs.size(), 3u * 64u);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(ours[k][i], theirs[size_t(k * 64 + i)], 1e-6 + 1e-5 * theirs[size_t(k * 64 + i)])
                << "curve " << k << " point " << i;

    // The six-pole curve carries filterGain; the one-pole low-pass at 1 kHz
    // is near 1 at 21.5 Hz and falls; the band-pass peaks near its cutoff.
    BFilter6PoleLP gained = six;
    gained.filterGain = 0.5f;
    float half[64];
    gained.frequencyResponse(64, half);
    EXPECT_NEAR(half[10], ours[1][10] / six.filterGain * 0.5f, 1e-6f);
    BFilter1PoleLP one;
    one.setSampleRate(44100.0f);
    ft::setUp(one, 44100.0f, one.cutoffFromHz(1000.0f), 0.0f);
    float curve[100];
    one.frequencyResponse(100, curve);
    EXPECT_NEAR(curve[0], 1.0f, 0.01f);
    EXPECT_LT(curve[99], 0.1f);
    for (int i = 1; i < 100; ++i)
        EXPECT_LE(curve[i], curve[i - 1] + 1e-7f);
    BFilter2PoleBP peak;
    peak.setSampleRate(44100.0f);
    ft::setUp(peak, 44100.0f, peak.cutoffFromHz(1000.0f), 0.0f);
    peak.frequencyResponse(100, curve);
    const int32_t top = int32_t(std::max_element(curve, curve + 100) - curve);
    // Point i lies at 2^(i / 10 + 4.4285) Hz: 1 kHz is point 55.
    EXPECT_NEAR(top, 55, 4);
}

TEST_F(PoleFilters, BothFormsOfTheRecursionGiveTheSameBits)
{
    // One channel (run in scalar registers by either form), five (a group of
    // four and a group of one) and six (four and two), aligned and one frame
    // off the boundary, replace and add, through the two- and six-pole
    // filters with the vector switch on and off.
    floattest::VectorSwitch guard;
    const std::vector<float> source = ft::whiteNoise(6 * 300, 0.8f);
    for (int channels : {1, 5, 6}) {
        for (int offset : {0, 1}) {
            for (bool replace : {true, false}) {
                std::vector<float> results[2];
                for (int form = 0; form < 2; ++form) {
                    setVectorPathsEnabled(form == 1);
                    alignas(16) static float buffers[6][320];
                    for (int c = 0; c < 6; ++c)
                        for (int i = 0; i < 300; ++i)
                            buffers[c][i + offset] = source[size_t(c * 300 + i)];
                    BFilter2PoleHP two;
                    ft::setUp(two, 44100.0f, 0.3f, 0.6f, channels);
                    BFilter6PoleLP six;
                    ft::setUp(six, 44100.0f, 0.7f, 0.9f, channels);
                    BRenderContext context;
                    for (BFilterBase_MF* f :
                         {static_cast<BFilterBase_MF*>(&two), static_cast<BFilterBase_MF*>(&six)}) {
                        for (int c = 0; c < channels; ++c)
                            f->setInput(buffers[c] + offset, c);
                        f->routeInputsToOutputs();
                        // A run of 37 (each form), then one of 263.
                        f->processRun(context, 0, 37, replace);
                        f->processRun(context, 37, 263, replace);
                    }
                    for (int c = 0; c < channels; ++c)
                        results[form].insert(results[form].end(), buffers[c] + offset, buffers[c] + offset + 300);
                }
                ASSERT_EQ(results[0].size(), size_t(channels) * 300);
                ASSERT_EQ(results[0].size(), results[1].size());
                for (size_t i = 0; i < results[0].size(); ++i)
                    ASSERT_EQ(results[0][i], results[1][i])
                        << channels << " channels, offset " << offset << " replace " << replace << " at " << i;
            }
        }
    }
}

TEST_F(PoleFilters, AModulatedOneChannelBlockGivesTheBitsOfTheRunByRunDriver)
{
    // One bound channel collects its runs and runs them in one pass; a second
    // channel with the same input sends the filter through the driver run by
    // run, so its first channel is the reference. The cutoff moves on every
    // grid point (each run its own coefficients), blocks of 100, 512 and
    // 1,100 frames (more runs than one pass collects) and 7, replace and
    // add, low- and high-pass; with the resonance modulated too, the reset's
    // pair (the resonance's target) and the first grid point's (its
    // modulation) both come before the first run, which takes the second.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    // Where the one-pass form leaves the bias out: beyond 2^-67 adding it
    // changes no float.
    for (float t = 0x1p-67f; t < 0x1p-60f; t = std::nextafter(t, 1.0f) * 1.0001f) {
        ASSERT_EQ(t + kFilterStateBias, t) << t;
        ASSERT_EQ(-t + kFilterStateBias, -t) << t;
    }
    // Silence at the start and inside the third block: there the state bias
    // is most of each value.
    std::vector<float> source = ft::whiteNoise(4000, 0.9f, 777);
    std::fill(source.begin(), source.begin() + 150, 0.0f);
    std::fill(source.begin() + 1000, source.begin() + 1400, 0.0f);
    float cutoffs[32], resonances[32];
    for (int i = 0; i < 32; ++i) {
        cutoffs[i] = 0.2f + 0.02f * float(i);
        resonances[i] = 0.4f + 0.015f * float(i % 9);
    }
    for (int kind = 0; kind < 4; ++kind) {
        for (bool replace : {true, false}) {
            BFilter2PoleLP lowOne, lowTwo;
            BFilter2PoleHP highOne, highTwo;
            BFilter2Pole* one = kind % 2 == 0 ? static_cast<BFilter2Pole*>(&lowOne) : &highOne;
            BFilter2Pole* two = kind % 2 == 0 ? static_cast<BFilter2Pole*>(&lowTwo) : &highTwo;
            ft::setUp(*one, 48000.0f, 0.3f, 0.7f, 1);
            ft::setUp(*two, 48000.0f, 0.3f, 0.7f, 2);
            for (BFilter2Pole* f : {one, two}) {
                f->setModulationInput(BFilterBase_MF::kCutoffDestination, cutoffs, false);
                if (kind >= 2)
                    f->setModulationInput(BFilterBase_MF::kResonanceDestination, resonances, false);
            }
            BRenderContext context;
            size_t at = 0;
            for (int frames : {100, 512, 1100, 7, 512}) {
                alignas(16) static float single[1100], pair[2][1100];
                for (int i = 0; i < frames; ++i) {
                    single[i] = pair[0][i] = pair[1][i] = source[at + size_t(i)];
                    if (!replace)
                        single[i] = pair[0][i] = pair[1][i] = 0.25f;
                }
                static std::vector<float> input(1100);
                std::copy(source.begin() + long(at), source.begin() + long(at) + frames, input.begin());
                one->setInput(replace ? single : input.data(), 0);
                one->setOutput(single, 0);
                two->setInput(replace ? pair[0] : input.data(), 0);
                two->setInput(replace ? pair[1] : input.data(), 1);
                two->setOutput(pair[0], 0);
                two->setOutput(pair[1], 1);
                for (BFilter2Pole* f : {one, two}) {
                    f->setFrameCount(frames);
                    f->process(context, replace);
                }
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ(single[i], pair[0][i])
                        << "kind " << kind << " replace " << replace << " block of " << frames << " at " << i;
                at += size_t(frames);
            }
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(one->channelState[0][k], two->channelState[0][k]) << k;
            EXPECT_EQ(ft::bitsOf(one->section), ft::bitsOf(two->section)) << "kind " << kind;
            EXPECT_EQ(one->cutoffHalfAngle, two->cutoffHalfAngle) << "kind " << kind;
            EXPECT_NE(one->lastCutoff, 0.3f) << "the cutoff moved";
        }
    }
}

TEST_F(PoleFilters, TheOneChannelWalkLeavesWhatTheRunByRunDriverLeaves)
{
    // One bound channel walks the block with the smoothing fields, the
    // grid's countdown and the holding flag in locals; two channels walk
    // the object's own. After every block both hold the same. Scenes: a
    // live cutoff that jumps inside a block begun settled (it lags for
    // several grid points, so the filter holds signal), then holds still;
    // without modulation a cutoff target moved between blocks, a pending
    // glide, and a resonance target moved (its smoothing outlasts the
    // blocks); and a resonance target moved after a cutoff's slew has made
    // the slew limit of the resonance at rest.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    const std::vector<float> source = ft::whiteNoise(512, 0.5f, 91);
    float still[32], jump[32], high[32];
    for (int i = 0; i < 32; ++i) {
        still[i] = 0.3f;
        jump[i] = i < 6 ? 0.3f : 0.9f;
        high[i] = 0.9f;
    }
    const auto bits = [](const BFilter2PoleLP& f) {
        const float values[] = {f.cutoffTarget,       f.resonanceTarget,  f.cutoffCurrent,
                                f.resonanceCurrent,   f.cutoffGlideCurrent, f.cutoffGlideTarget,
                                f.slewResonance,      f.slewLimit,        f.lastCutoff,
                                f.lastResonance,      float(f.controlCountdown), float(f.holdsSignal)};
        std::vector<uint32_t> out(std::size(values));
        std::memcpy(out.data(), values, sizeof values);
        return out;
    };
    for (int scene = 0; scene < 5; ++scene) {
        BFilter2PoleLP one, two;
        ft::setUp(one, 48000.0f, 0.3f, 0.7f, 1);
        ft::setUp(two, 48000.0f, 0.3f, 0.7f, 2);
        BRenderContext context;
        for (int block = 0; block < 7; ++block) {
            for (BFilter2PoleLP* f : {&one, &two}) {
                if (scene == 0) {
                    const float* values = block < 2 ? still : block == 2 ? jump : high;
                    f->setModulationInput(BFilterBase_MF::kCutoffDestination, values, false);
                } else if (scene == 4) {
                    if (block == 1)
                        f->cutoffTarget = 0.6f;
                    else if (block == 4)
                        f->resonanceTarget = 0.2f;
                } else if (block == 1) {
                    if (scene == 1)
                        f->cutoffTarget = 0.6f;
                    else if (scene == 2)
                        f->cutoffGlideTarget = 0.1f;
                    else
                        f->resonanceTarget = 0.2f;
                }
            }
            alignas(16) static float single[512], pair[2][512];
            for (int i = 0; i < 512; ++i)
                single[i] = pair[0][i] = pair[1][i] = source[size_t(i)];
            one.setInput(single, 0);
            one.setOutput(single, 0);
            for (int c = 0; c < 2; ++c) {
                two.setInput(pair[c], c);
                two.setOutput(pair[c], c);
            }
            // 100 frames first, so that the grid points lie off the block's start.
            const int frames = block == 0 ? 100 : 512;
            for (BFilter2PoleLP* f : {&one, &two}) {
                f->setFrameCount(frames);
                f->process(context, true);
            }
            const std::string where = "scene " + std::to_string(scene) + " block " + std::to_string(block);
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(single[i], pair[0][i]) << where << " at " << i;
            EXPECT_EQ(bits(one), bits(two)) << where;
            if (scene == 0 && block == 2)
                EXPECT_TRUE(one.holdsSignal) << "a cutoff lagging behind its modulation";
            if (block == 6) {
                // Arrived, and the walk's tests say so; the resonance still
                // smooths.
                EXPECT_EQ(bool(one.holdsSignal), scene >= 3) << where;
                EXPECT_EQ(one.cutoffCurrent, scene == 0 ? 0.9f : scene == 1 || scene == 4 ? 0.6f : 0.3f) << where;
            }
            if (scene == 3 && block == 6) {
                // One step of the resonance's smoothing at each of the six
                // blocks' 16 grid points.
                float r = 0.7f;
                for (int point = 0; point < 6 * 16; ++point)
                    r += (0.2f - r) * 0.015f + 1e-28f;
                EXPECT_EQ(one.resonanceCurrent, r);
            }
        }
    }
}

TEST_F(PoleFilters, ASweptCutoffWhoseGridPointsAllArriveLeavesWhatTheRunByRunDriverLeaves)
{
    // A low-pass swept by its modulation (as by an envelope) in steps under
    // its slew limit: each grid point takes its value as it is and asks for
    // a new pair, and one bound channel collects such a block's runs and
    // pairs without the walk's general steps. Two channels walk run by run:
    // after every block both hold the same samples, fields, section and
    // half-angle. Scenes: the sweep alone (blocks of 100 frames, so that
    // the grid lies off the blocks' starts, 512, 1,100: more points than the
    // short form takes, and 7); a point beyond the slew limit; a value held
    // for two points (the same pair); a glide pending; a resonance
    // smoothing; a cutoff target moved (the modulation takes the points,
    // but the block begins moving: the filter holds signal). The probe (a
    // copy) says which blocks take the short form.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    const std::vector<float> source = ft::whiteNoise(1100, 0.5f, 23);
    const auto bits = [](const BFilter2PoleLP& f) {
        const float values[] = {f.cutoffTarget,     f.resonanceTarget,    f.cutoffCurrent,
                                f.resonanceCurrent, f.cutoffGlideCurrent, f.cutoffGlideTarget,
                                f.slewResonance,    f.slewLimit,          f.lastCutoff,
                                f.lastResonance,    f.cutoffHalfAngle,    float(f.controlCountdown),
                                float(f.holdsSignal)};
        std::vector<uint32_t> out(std::size(values));
        std::memcpy(out.data(), values, sizeof values);
        return out;
    };
    constexpr int kFrames[] = {100, 512, 512, 512, 1100, 7, 512};
    for (int scene = 0; scene < 6; ++scene) {
        BFilter2PoleLP one, two;
        ft::setUp(one, 48000.0f, 0.3f, 0.7f, 1);
        ft::setUp(two, 48000.0f, 0.3f, 0.7f, 2);
        BRenderContext context;
        float values[std::size(kFrames)][32];
        for (int block = 0; block < int(std::size(kFrames)); ++block) {
            const std::string where = "scene " + std::to_string(scene) + " block " + std::to_string(block);
            for (int i = 0; i < 32; ++i) {
                // 0.005 a point on from where the cutoff is (the slew limit
                // at this resonance is 0.039), the last sixteenth held.
                values[block][i] = (block == 0 ? 0.3f : one.cutoffCurrent) + 0.005f * float(std::min(i, 15) + 1);
                if (block == 2 && scene == 1 && i >= 5 && i < 10)
                    values[block][i] += 0.1f;
                if (block == 2 && scene == 2 && i == 6)
                    values[block][i] = values[block][5];
            }
            for (BFilter2PoleLP* f : {&one, &two}) {
                f->setModulationInput(BFilterBase_MF::kCutoffDestination, values[block], false);
                if (block == 2 && scene == 3)
                    f->cutoffGlideTarget = f->cutoffGlideCurrent + 0.001f;
                if (block == 2 && scene == 4)
                    f->resonanceTarget = 0.2f;
                if (block == 2 && scene == 5)
                    f->cutoffTarget = 0.9f;
            }
            const int frames = kFrames[block];
            alignas(16) static float single[1100], pair[2][1100];
            for (int i = 0; i < frames; ++i)
                single[i] = pair[0][i] = pair[1][i] = source[size_t(i)];
            one.setInput(single, 0);
            one.setOutput(single, 0);
            for (int c = 0; c < 2; ++c) {
                two.setInput(pair[c], c);
                two.setOutput(pair[c], c);
            }
            for (BFilter2PoleLP* f : {&one, &two})
                f->setFrameCount(frames);
            BFilter2PoleLP probe(one);
            float cutoffs[BFilterBase_MF::kArrivingPoints];
            const bool arriving = probe.takeArrivingGridPoints(cutoffs).count > 0;
            // The first block after the reset, and one of more than 16
            // points, take the walk.
            const bool general = scene >= 1 && scene <= 4;
            if (block == 0 || block == 4 || (block == 2 && general))
                EXPECT_FALSE(arriving) << where;
            if (block == 1 || (!general && block != 0 && block != 4 && block != 5))
                EXPECT_TRUE(arriving) << where;
            for (BFilter2PoleLP* f : {&one, &two})
                f->process(context, true);
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(single[i], pair[0][i]) << where << " at " << i;
            EXPECT_EQ(bits(one), bits(two)) << where;
            EXPECT_EQ(ft::bitsOf(one.section), ft::bitsOf(two.section)) << where;
            if (scene == 5 && block == 2)
                EXPECT_TRUE(one.holdsSignal) << where;
        }
        EXPECT_GT(one.cutoffCurrent, 0.6f) << "the sweep went on, scene " << scene;
    }
}

TEST_F(PoleFilters, AnyGridPointThatDoesNotArriveSendsItsBlockToTheWalk)
{
    // The short form tests its points four at a time. One point beyond the
    // slew limit, or one repeating the pair before it, sends the block to
    // the general walk wherever it lies: at the first point (against the
    // cutoff in effect and the last pair), at a group's first and last
    // lanes, at the last point of a full or a short group. A sweep with no
    // such point takes the short form at every count of points from 1 to
    // 16. Either way one bound channel leaves what two channels walking run
    // by run leave. A first point at the cutoff in effect whose pair is new
    // by its resonance alone (the last pair's resonance another) arrives.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    const std::vector<float> source = ft::whiteNoise(512, 0.5f, 29);
    const auto bits = [](const BFilter2PoleLP& f) {
        const float values[] = {f.cutoffTarget,    f.cutoffCurrent,           f.lastCutoff,         f.lastResonance,
                                f.cutoffHalfAngle, float(f.controlCountdown), float(f.holdsSignal)};
        std::vector<uint32_t> out(std::size(values));
        std::memcpy(out.data(), values, sizeof values);
        return out;
    };
    enum Fault { none, slewed, repeated, newResonance };
    struct Case {
        int points;
        int at;
        Fault fault;
    };
    std::vector<Case> cases;
    for (int points = 1; points <= 16; ++points)
        cases.push_back({points, -1, none});
    for (int at : {0, 1, 3, 4, 7, 8, 11, 12, 15})
        for (Fault fault : {slewed, repeated})
            cases.push_back({16, at, fault});
    for (const Case& c : {Case{6, 5, slewed}, Case{7, 6, repeated}, Case{13, 12, slewed}, Case{3, 0, repeated},
                          Case{16, 0, newResonance}})
        cases.push_back(c);
    for (const Case& c : cases) {
        const std::string where =
            "points " + std::to_string(c.points) + " at " + std::to_string(c.at) + " fault " + std::to_string(c.fault);
        BFilter2PoleLP one, two;
        ft::setUp(one, 48000.0f, 0.3f, 0.7f, 1);
        ft::setUp(two, 48000.0f, 0.3f, 0.7f, 2);
        BRenderContext context;
        alignas(16) static float single[512], pair[2][512];
        float values[2][32];
        // A first block of 512 frames (after the reset: the walk) leaves the
        // grid on the next block's start; the second has `points` points.
        for (int block = 0; block < 2; ++block) {
            const float base = block == 0 ? 0.3f : one.cutoffCurrent;
            for (int i = 0; i < 32; ++i) {
                // 0.005 a point (the slew limit at this resonance is 0.039).
                const bool from = block == 1 && i >= c.at;
                const bool held = c.fault == repeated || c.fault == newResonance;
                values[block][i] = base + 0.005f * float(held && from ? i : i + 1);
                if (c.fault == slewed && from)
                    values[block][i] += 0.05f;
            }
            const int frames = block == 0 ? 512 : 32 * c.points;
            for (int i = 0; i < frames; ++i)
                single[i] = pair[0][i] = pair[1][i] = source[size_t(i)];
            one.setInput(single, 0);
            one.setOutput(single, 0);
            for (int ch = 0; ch < 2; ++ch) {
                two.setInput(pair[ch], ch);
                two.setOutput(pair[ch], ch);
            }
            for (BFilter2PoleLP* f : {&one, &two}) {
                f->setModulationInput(BFilterBase_MF::kCutoffDestination, values[block], false);
                f->setFrameCount(frames);
                if (block == 1 && c.fault == newResonance)
                    f->lastResonance = 0.5f;
            }
            if (block == 1) {
                BFilter2PoleLP probe(one);
                float cutoffs[BFilterBase_MF::kArrivingPoints];
                const bool arrives = c.fault == none || c.fault == newResonance;
                EXPECT_EQ(probe.takeArrivingGridPoints(cutoffs).count, arrives ? c.points : 0) << where;
            }
            for (BFilter2PoleLP* f : {&one, &two})
                f->process(context, true);
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(single[i], pair[0][i]) << where << " block " << block << " at " << i;
            EXPECT_EQ(bits(one), bits(two)) << where << " block " << block;
            EXPECT_EQ(ft::bitsOf(one.section), ft::bitsOf(two.section)) << where << " block " << block;
        }
    }
}

TEST_F(PoleFilters, TheLowPassDesignsPairsSideBySideWithTheBitsOfOne)
{
    // The ends of the curve and of the resonance, cutoffs where the series
    // terms fall below its 1e-4 test, the top of the curve (where the
    // sine's argument 0.5 - w nears 0), and a sweep, at four rates; every
    // count from 1 to 20 so that short groups fill their lanes and a
    // sixteen-lane pass leaves the eight-lane form its rest; the four-wide
    // route and, where the processor has them, the eight- and sixteen-wide.
    // Cutoffs below 0, above 1, -0, infinite and not a number are limited
    // as the scalar design limits them.
    const floattest::WidestSwitch widestGuard;
    const bool savedWide = wideVectorPathsEnabled();
    std::vector<std::pair<float, float>> pairs = {
        {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1e-5f, 0.5f}, {1.7e-5f, 0.2f},
        {0.98f, 0.9f}, {0.995f, 0.3f}, {0.5f, 0.999f}, {0.25f, 1e-7f}, {-0.5f, 0.3f}, {1.5f, 0.6f},
        {-0.0f, 0.7f}, {std::numeric_limits<float>::quiet_NaN(), 0.4f}, {std::numeric_limits<float>::infinity(), 0.1f}};
    for (int i = 0; i < 40; ++i)
        pairs.emplace_back(float(i) / 39.0f, std::fmod(0.37f * float(i), 1.0f));
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
        BFilter2PoleLP reference;
        ft::setUp(reference, rate, 0.5f, 0.5f);
        std::vector<float> cutoffs, resonances;
        std::vector<std::vector<uint32_t>> expected;
        std::vector<float> expectedAngles;
        for (const auto& [cutoff, resonance] : pairs) {
            reference.setCoefficients(cutoff, resonance);
            cutoffs.push_back(cutoff);
            resonances.push_back(resonance);
            expected.push_back(ft::bitsOf(reference.section));
            expectedAngles.push_back(reference.cutoffHalfAngle);
            reference.lastCutoff = -1.0f; // the next pair always computes
        }
        for (const auto& [wide, widest] : {std::pair{false, false}, std::pair{true, false}, std::pair{true, true}}) {
            setWideVectorPathsEnabled(wide);
            setWidestVectorPathsEnabled(widest);
            if (widest && !widestVectorPathsEnabled())
                continue;
            for (int32_t count = 1; count <= 20; ++count) {
                for (size_t from = 0; from + size_t(count) <= pairs.size(); from += size_t(count)) {
                    // Each design goes where its own pointer says: here
                    // every other section, in reverse order.
                    BBiquadSection<float> sections[40];
                    BBiquadSection<float>* destinations[20];
                    for (int32_t i = 0; i < count; ++i)
                        destinations[i] = &sections[2 * (count - 1 - i)];
                    // Only the last pair's half-angle comes back (every
                    // pair is the last of its one-pair call).
                    float angle = -1.0f;
                    designTwoPoleLowPass(reference.prototype, reference.rateScale, &cutoffs[from],
                                         &resonances[from], count, destinations, angle);
                    for (int32_t i = 0; i < count; ++i) {
                        const size_t at = from + size_t(i);
                        ASSERT_EQ(ft::bitsOf(*destinations[i]), expected[at])
                            << "wide " << wide << " widest " << widest << " count " << count << " rate " << rate
                            << " cutoff " << cutoffs[at] << " resonance " << resonances[at];
                    }
                    const size_t last = from + size_t(count) - 1;
                    ASSERT_EQ(angle, expectedAngles[last])
                        << "wide " << wide << " widest " << widest << " count " << count << " rate " << rate
                        << " cutoff " << cutoffs[last];
                }
            }
        }
    }
    setWideVectorPathsEnabled(savedWide);
}

TEST_F(PoleFilters, HeldSweptLowPassesDesignTheirSectionsWhenTheirJobsRun)
{
    // Low-passes swept under their slew limits leave each block's sixteen
    // designs in their jobs; runSectionJobs makes them, several filters'
    // side by side, before it runs the jobs. Each filter has its own rate,
    // resonance and prototype (its a2 and b1 moved a little), so that a
    // pass taking another's constants shows; one to nine filters fill the
    // groups of four, three, two and one. Against copies that design and
    // run alone: the samples, states, sections and half-angles after every
    // block, on the widest route and without it. Every third filter plays
    // blocks of 100 frames (four points, designed at once): its job covers
    // other frames and runs apart from the others.
    floattest::VectorSwitch guard;
    const floattest::WidestSwitch widestGuard;
    setVectorPathsEnabled(true);
    constexpr int kMost = 9;
    const std::vector<float> source = ft::whiteNoise(kMost * 512, 0.5f, 77);
    for (bool widest : {true, false}) {
        setWidestVectorPathsEnabled(widest);
        for (int count : {1, 2, 3, 4, 5, 7, 9}) {
            BFilter2PoleLP held[kMost], alone[kMost];
            for (int f = 0; f < count; ++f)
                for (BFilter2PoleLP* filter : {&held[f], &alone[f]}) {
                    ft::setUp(*filter, 22050.0f + 9000.0f * float(f), 0.3f, 0.1f * float(f));
                    filter->prototype.a2 *= 1.0f + 0.01f * float(f);
                    filter->prototype.b1 *= 1.0f - 0.005f * float(f);
                }
            float cutoffs[kMost][32];
            int pendingBlocks = 0, wholeBlocks = 0;
            for (int block = 0; block < 4; ++block) {
                const std::string where = "widest " + std::to_string(widest) + " filters " + std::to_string(count)
                                          + " block " + std::to_string(block);
                alignas(16) static float ownBuffers[kMost][512], aloneBuffers[kMost][512];
                BSectionJob jobs[kMost];
                const BSectionJob* taken[kMost];
                for (int f = 0; f < count; ++f) {
                    const int frames = f % 3 == 2 ? 100 : 512;
                    wholeBlocks += block > 0 && frames == 512 ? 1 : 0;
                    const float from = block == 0 ? 0.3f : alone[f].cutoffCurrent;
                    for (int i = 0; i < 32; ++i)
                        cutoffs[f][i] = from + (0.003f + 0.0002f * float(f)) * float(i + 1);
                    for (int i = 0; i < 512; ++i)
                        ownBuffers[f][i] = aloneBuffers[f][i] = source[size_t(f * 512 + i)];
                    BRenderContext context;
                    for (BFilter2PoleLP* filter : {&held[f], &alone[f]}) {
                        float* b = filter == &held[f] ? ownBuffers[f] : aloneBuffers[f];
                        filter->setModulationInput(BFilterBase_MF::kCutoffDestination, cutoffs[f], false);
                        filter->setInput(b, 0);
                        filter->setOutput(b, 0);
                        filter->setFrameCount(frames);
                        context.sectionJobOffer = filter == &held[f] ? &jobs[f] : nullptr;
                        filter->process(context, true);
                    }
                    pendingBlocks += jobs[f].designs.count == BSectionDesigns::kPairs ? 1 : 0;
                    taken[f] = &jobs[f];
                }
                runSectionJobs(taken, count);
                for (int f = 0; f < count; ++f) {
                    for (int i = 0; i < 512; ++i)
                        ASSERT_EQ(ownBuffers[f][i], aloneBuffers[f][i]) << where << " filter " << f << " at " << i;
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(held[f].channelState[0][k], alone[f].channelState[0][k]) << where << " " << f;
                    EXPECT_EQ(ft::bitsOf(held[f].section), ft::bitsOf(alone[f].section)) << where << " " << f;
                    EXPECT_EQ(held[f].cutoffHalfAngle, alone[f].cutoffHalfAngle) << where << " " << f;
                    EXPECT_EQ(held[f].lastCutoff, alone[f].lastCutoff) << where << " " << f;
                }
            }
            // The first block after the reset takes the walk; the three
            // after it leave their designs to the jobs.
            EXPECT_EQ(pendingBlocks, wholeBlocks) << "widest " << widest << " filters " << count;
        }
    }
}

TEST_F(PoleFilters, ALiveCutoffHoldingStillIsOneRunWithTheBitsOfTheGridWalk)
{
    // The cutoff's modulation stays live throughout, but from the third block
    // on holds one value: once the cutoff has slewed there, a block's grid
    // points change nothing and the one bound channel leaves the whole block
    // as one run. A two-channel copy walks the grid run by run as the
    // reference; the later moving blocks show that the grid's countdown went
    // on as the walk moves it (blocks of 300 frames are off the grid).
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    std::vector<float> source = ft::whiteNoise(5000, 0.9f, 2024);
    std::fill(source.begin() + 2000, source.begin() + 2300, 0.0f);
    for (int kind = 0; kind < 2; ++kind) {
        BFilter2PoleLP lowOne, lowTwo;
        BFilter2PoleHP highOne, highTwo;
        BFilter2Pole* one = kind == 0 ? static_cast<BFilter2Pole*>(&lowOne) : &highOne;
        BFilter2Pole* two = kind == 0 ? static_cast<BFilter2Pole*>(&lowTwo) : &highTwo;
        ft::setUp(*one, 48000.0f, 0.3f, 0.4f, 1);
        ft::setUp(*two, 48000.0f, 0.3f, 0.4f, 2);
        float cutoffs[32];
        for (BFilter2Pole* f : {one, two})
            f->setModulationInput(BFilterBase_MF::kCutoffDestination, cutoffs, false);
        size_t at = 0;
        int oneRunBlocks = 0;
        int block = 0;
        for (int frames : {300, 512, 300, 512, 512, 300, 512, 300, 512}) {
            const bool holding = block >= 2 && block <= 6;
            for (int i = 0; i < 32; ++i)
                cutoffs[i] = holding ? 0.45f : 0.3f + 0.012f * float((i + 5 * block) % 23);
            alignas(16) static float single[512], pair[2][512];
            for (int i = 0; i < frames; ++i)
                single[i] = pair[0][i] = pair[1][i] = source[at + size_t(i)];
            one->setInput(single, 0);
            one->setOutput(single, 0);
            for (int c = 0; c < 2; ++c) {
                two->setInput(pair[c], c);
                two->setOutput(pair[c], c);
            }
            BSectionJob job;
            BRenderContext context;
            context.sectionJobOffer = &job;
            one->setFrameCount(frames);
            one->process(context, true);
            ASSERT_NE(context.sectionJobTaken, 0);
            const BSectionJob* jobs[1] = {&job};
            runSectionJobs(jobs, 1);
            two->setFrameCount(frames);
            two->process(context, true);
            if (!holding)
                EXPECT_GT(job.segmentCount, 1) << "block " << block << ": the moving cutoff walks the grid";
            oneRunBlocks += job.segmentCount == 1 ? 1 : 0;
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(single[i], pair[0][i]) << "kind " << kind << " block " << block << " at " << i;
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(one->channelState[0][k], two->channelState[0][k]) << block << " " << k;
            ASSERT_EQ(one->lastCutoff, two->lastCutoff) << block;
            at += size_t(frames);
            ++block;
        }
        // The slew reaches 0.45 inside the third block; the next four hold.
        EXPECT_EQ(oneRunBlocks, 4) << "kind " << kind;
    }
}

TEST_F(PoleFilters, AStillCutoffOrResonanceThatStepsBetweenBlocksIsTakenAsAMovingFilterTakesIt)
{
    // Cutoff and resonance are each marked still in every block (one value a
    // block), but the value steps between blocks: after the first block, and
    // again later. The filter must take each new value as its moving path
    // takes it (the slew from the old cutoff, the resonance at once), not
    // hold the first block's. The reference is the same filter told of each
    // step the way a moved parameter tells it (its cutoff target set off
    // its cutoff, so that it walks the grid); it reads the same buffers. The
    // still filters, one channel (the collected runs) and two (the run by
    // run walk), must give its bits; blocks of 300 frames are off the grid.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    struct Step {
        float cutoff;
        float resonance;
    };
    struct Case {
        const char* name;
        Step values[3]; // block 0, blocks 1 .. 2, blocks 3 ..
    };
    const Case cases[] = {
        {"cutoff", {{0.62f, 0.3f}, {0.35f, 0.3f}, {0.5f, 0.3f}}},
        {"resonance", {{0.5f, 0.1f}, {0.5f, 0.7f}, {0.5f, 0.2f}}},
        {"both", {{0.7f, 0.6f}, {0.28f, 0.05f}, {0.81f, 0.9f}}},
    };
    const int blockFrames[] = {512, 300, 512, 300, 512, 512, 300};
    std::vector<float> source = ft::whiteNoise(3000, 0.9f, 7171);
    for (const Case& c : cases) {
        for (int kind = 0; kind < 2; ++kind) {
            BFilter2PoleLP lows[3];
            BFilter2PoleHP highs[3];
            BFilter2Pole* moved = kind == 0 ? static_cast<BFilter2Pole*>(&lows[0]) : &highs[0];
            BFilter2Pole* one = kind == 0 ? static_cast<BFilter2Pole*>(&lows[1]) : &highs[1];
            BFilter2Pole* two = kind == 0 ? static_cast<BFilter2Pole*>(&lows[2]) : &highs[2];
            ft::setUp(*moved, 44100.0f, 0.4f, 0.0f, 1);
            ft::setUp(*one, 44100.0f, 0.4f, 0.0f, 1);
            ft::setUp(*two, 44100.0f, 0.4f, 0.0f, 2);
            float cutoffs[32], resonances[32];
            for (BFilter2Pole* f : {moved, one, two}) {
                f->setModulationInput(BFilterBase_MF::kCutoffDestination, cutoffs, true);
                f->setModulationInput(BFilterBase_MF::kResonanceDestination, resonances, true);
            }
            size_t at = 0;
            for (int block = 0; block < int(std::size(blockFrames)); ++block) {
                const int frames = blockFrames[block];
                const Step& v = c.values[block == 0 ? 0 : block < 3 ? 1 : 2];
                std::fill_n(cutoffs, 32, v.cutoff);
                std::fill_n(resonances, 32, v.resonance);
                if (block == 1 || block == 3)
                    moved->cutoffTarget = moved->cutoffCurrent + 0.5f;
                alignas(16) static float reference[512], single[512], pair[2][512];
                for (int i = 0; i < frames; ++i)
                    reference[i] = single[i] = pair[0][i] = pair[1][i] = source[at + size_t(i)];
                moved->setInput(reference, 0);
                moved->setOutput(reference, 0);
                one->setInput(single, 0);
                one->setOutput(single, 0);
                for (int ch = 0; ch < 2; ++ch) {
                    two->setInput(pair[ch], ch);
                    two->setOutput(pair[ch], ch);
                }
                BRenderContext context;
                for (BFilter2Pole* f : {moved, one, two}) {
                    f->setFrameCount(frames);
                    f->process(context, true);
                }
                for (int i = 0; i < frames; ++i) {
                    ASSERT_EQ(single[i], reference[i]) << c.name << " kind " << kind << " block " << block << " " << i;
                    ASSERT_EQ(pair[0][i], reference[i]) << c.name << " kind " << kind << " block " << block << " " << i;
                }
                at += size_t(frames);
            }
            const Step& last = c.values[2];
            for (BFilter2Pole* f : {one, two}) {
                EXPECT_EQ(f->lastCutoff, last.cutoff) << c.name << " kind " << kind << ": the cutoff taken";
                EXPECT_EQ(f->lastResonance, last.resonance) << c.name << " kind " << kind << ": the resonance taken";
            }
        }
    }
}

TEST_F(PoleFilters, HeldRunsOfSeveralFiltersRunSideBySideWithTheBitsOfEachAlone)
{
    // Six one-channel two-pole filters (low- and high-pass, each its own
    // cutoff and resonance; five with the cutoff moving on every grid point,
    // one fixed: one run a block beside the others' many) leave their
    // blocks' runs as jobs; runSectionJobs must give each the output and
    // the state of a copy that ran at once. Blocks of 512, 100 and 7 frames,
    // quiet stretches where the state bias is most of each value, replace
    // and add; then one to sixteen jobs straight through the lanes.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    constexpr int kFilters = 6;
    float cutoffs[kFilters][32];
    for (int f = 0; f < kFilters; ++f)
        for (int i = 0; i < 32; ++i)
            cutoffs[f][i] = 0.15f + 0.03f * float(f) + 0.015f * float(i % 9);
    std::vector<float> source = ft::whiteNoise(kFilters * 1200, 0.9f, 4242);
    for (int f = 0; f < kFilters; ++f)
        std::fill(source.begin() + f * 1200 + 40 * f, source.begin() + f * 1200 + 40 * f + 200, 0.0f);
    for (bool replace : {true, false}) {
        BFilter2PoleLP lows[2][kFilters];
        BFilter2PoleHP highs[2][kFilters];
        BFilter2Pole* filters[2][kFilters];
        for (int form = 0; form < 2; ++form)
            for (int f = 0; f < kFilters; ++f) {
                filters[form][f] = f % 2 == 0 ? static_cast<BFilter2Pole*>(&lows[form][f]) : &highs[form][f];
                ft::setUp(*filters[form][f], 48000.0f, 0.2f + 0.1f * float(f), 0.1f * float(f), 1);
                if (f != 3)
                    filters[form][f]->setModulationInput(BFilterBase_MF::kCutoffDestination, cutoffs[f], false);
            }
        size_t at = 0;
        for (int frames : {512, 100, 7, 512}) {
            alignas(16) static float buffers[2][kFilters][512];
            BSectionJob jobs[kFilters];
            const BSectionJob* held[kFilters];
            for (int form = 0; form < 2; ++form)
                for (int f = 0; f < kFilters; ++f) {
                    float* b = buffers[form][f];
                    for (int i = 0; i < frames; ++i)
                        b[i] = replace ? source[size_t(f * 1200) + at + size_t(i)] : 0.5f - 0.01f * float(f);
                    static std::vector<float> input[kFilters];
                    input[f].assign(source.begin() + long(f * 1200 + int(at)),
                                    source.begin() + long(f * 1200 + int(at) + frames));
                    BFilter2Pole& filter = *filters[form][f];
                    filter.setInput(replace ? b : input[f].data(), 0);
                    filter.setOutput(b, 0);
                    filter.setFrameCount(frames);
                    BRenderContext context;
                    context.sectionJobOffer = form == 1 ? &jobs[f] : nullptr;
                    filter.process(context, replace);
                    ASSERT_EQ(context.sectionJobTaken != 0, form == 1);
                    held[f] = &jobs[f];
                }
            runSectionJobs(held, kFilters);
            for (int f = 0; f < kFilters; ++f) {
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ(buffers[0][f][i], buffers[1][f][i])
                        << "filter " << f << " replace " << replace << " block of " << frames << " at " << i;
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(filters[0][f]->channelState[0][k], filters[1][f]->channelState[0][k]) << f << " " << k;
            }
            at += size_t(frames);
        }
    }

    // The lanes alone: one to sixteen jobs over the same frames (one vector,
    // then two side by side; nine and more in one 512-bit vector, or eight
    // and the rest), each against runSectionSegments of its own
    // copy; from frame 0, and from frame 5 to an end that leaves a part of
    // four frames, added to what the outputs hold; and from frame 5 with a
    // silent start of two frames on a silent state, where each lane's first
    // run is shorter than four frames: only those frames, run one at a
    // time, show that the chunk needs the bias; both again with each job's
    // output its own input (as a voice's filter runs), the chunk that needs
    // the bias run again from the input it replaced. With the lanes
    // compiled for 512-bit processors, in one 256-bit vector (processors
    // with AVX2) and in two 128-bit ones.
    constexpr int kStride = 304;
    constexpr int kLanes = kSectionMaxJobLanes;
    const std::vector<float> noise = ft::whiteNoise(kLanes * kStride, 0.7f, 99);
    std::vector<float> quietStart = noise;
    for (int l = 0; l < kLanes; ++l)
        std::fill_n(quietStart.begin() + l * kStride + 5, 2, 0.0f);
    struct Stretch {
        int start, frames;
        bool replace;
        bool quiet = false;
        bool inPlace = false;
    };
    const floattest::WidestSwitch widestGuard;
    const bool savedWide = wideVectorPathsEnabled();
    for (bool wide : {true, false}) {
        setWideVectorPathsEnabled(wide);
        for (bool widest : floattest::widestRouteSettings()) {
            setWidestVectorPathsEnabled(widest);
            const char* const route =
                widest ? ", 512-bit route" : wideVectorPathsEnabled() ? ", 256-bit route" : ", 128-bit route";
            for (const Stretch stretch : {Stretch{0, 300, true}, Stretch{5, 297, false}, Stretch{5, 297, true, true},
                                          Stretch{0, 300, true, false, true}, Stretch{5, 297, true, true, true}})
                for (int lanes = 1; lanes <= kLanes; ++lanes) {
                    alignas(16) static float out[2][kLanes][kStride];
                    const std::vector<float>& source = stretch.quiet ? quietStart : noise;
                    for (int form = 0; form < 2; ++form)
                        for (int l = 0; l < kLanes; ++l)
                            for (int i = 0; i < kStride; ++i)
                                out[form][l][i] = stretch.inPlace ? source[size_t(l * kStride + i)]
                                                                  : 0.25f - 0.001f * float(i + l);
                    float states[2][kLanes][4] = {};
                    BSectionJob jobs[kLanes];
                    const BSectionJob* group[kLanes];
                    for (int l = 0; l < lanes; ++l) {
                        BSectionJob& job = jobs[l];
                        // Each lane changes coefficients at frames of its own.
                        job.segmentCount = 3;
                        const int second = stretch.quiet ? 2 + l % 2 : 37 + 5 * l;
                        const int starts[3] = {stretch.start, stretch.start + second, stretch.start + 101 + 3 * l};
                        const int counts[3] = {starts[1] - starts[0], starts[2] - starts[1],
                                               stretch.start + stretch.frames - starts[2]};
                        for (int g = 0; g < 3; ++g) {
                            BFilter2PoleLP design;
                            const float cutoff = 0.2f + 0.15f * float(l % 8) + 0.05f * float(g) + 0.02f * float(l / 8);
                            ft::setUp(design, 48000.0f, cutoff, 0.3f, 1);
                            job.segments[g] = {starts[g], counts[g], design.section};
                        }
                        job.input = stretch.inPlace ? out[1][l] : source.data() + l * kStride;
                        job.replace = stretch.replace;
                        for (int form = 0; form < 2; ++form)
                            states[form][l][0] = states[form][l][2] = stretch.quiet ? 0.0f : 0.01f * float(l + 1);
                        job.state = {&states[1][l][0], &states[1][l][2]};
                        job.output = out[1][l];
                        group[l] = &job;
                        runSectionSegments(job.segments, job.segmentCount,
                                           BSectionState{&states[0][l][0], &states[0][l][2]},
                                           stretch.inPlace ? out[0][l] : job.input, out[0][l], stretch.replace);
                    }
                    runSectionJobLanes(group, lanes);
                    for (int l = 0; l < kLanes; ++l) {
                        for (int i = 0; i < kStride; ++i)
                            ASSERT_EQ(out[0][l][i], out[1][l][i])
                                << lanes << " lanes, lane " << l << " at " << i << " from " << stretch.start
                                << (stretch.quiet ? ", quiet start" : "") << (stretch.inPlace ? ", in place" : "")
                                << route;
                        for (int k = 0; k < 4; ++k)
                            ASSERT_EQ(states[0][l][k], states[1][l][k])
                                << lanes << " lanes, lane " << l << route;
                    }
                }
        }
    }
    setWideVectorPathsEnabled(savedWide);
}

TEST_F(PoleFilters, AHeldLaneThatTurnsNotANumberStillTakesTheBiasWhereItWasQuiet)
{
    // Nine to sixteen jobs in place, every lane loud but lane q, whose first
    // frames run quiet on a silent state (the bias is all of their values)
    // and whose input then holds a value that is not a number: from there
    // on its outputs are not numbers, yet its quiet frames must carry the
    // bias as the one-filter form gives them, and every lane's bits and
    // state must be that form's. A lane's smallest magnitude that a value
    // not a number replaces hides its quiet frames, and the chunk runs
    // without the bias.
    floattest::VectorSwitch guard;
    setVectorPathsEnabled(true);
    const floattest::WidestSwitch widestGuard;
    constexpr int kFrames = 300;
    constexpr int kLanes = kSectionMaxJobLanes;
    const std::vector<float> noise = ft::whiteNoise(kLanes * kFrames, 0.7f, 517);
    const auto bits = [](float v) noexcept {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (bool widest : floattest::widestRouteSettings()) {
        setWidestVectorPathsEnabled(widest);
        for (int lanes : {9, 13, 16})
            for (int q : {0, lanes - 1})
                for (int nanAt : {6, 120, kFrames - 1}) {
                    alignas(16) static float out[2][kLanes][kFrames];
                    float states[2][kLanes][4] = {};
                    BSectionJob jobs[kLanes];
                    const BSectionJob* group[kLanes];
                    for (int l = 0; l < lanes; ++l) {
                        for (int form = 0; form < 2; ++form) {
                            std::copy_n(noise.begin() + l * kFrames, kFrames, out[form][l]);
                            if (l == q) {
                                std::fill_n(out[form][l], 4, 0.0f);
                                out[form][l][nanAt] = std::numeric_limits<float>::quiet_NaN();
                            } else {
                                states[form][l][0] = states[form][l][2] = 0.01f * float(l + 1);
                            }
                        }
                        BSectionJob& job = jobs[l];
                        BFilter2PoleLP design;
                        ft::setUp(design, 48000.0f, 0.25f + 0.04f * float(l), 0.3f, 1);
                        job.segments[0] = {0, 150, design.section};
                        ft::setUp(design, 48000.0f, 0.3f + 0.03f * float(l), 0.2f, 1);
                        job.segments[1] = {150, kFrames - 150, design.section};
                        job.segmentCount = 2;
                        job.input = out[1][l];
                        job.output = out[1][l];
                        job.state = {&states[1][l][0], &states[1][l][2]};
                        group[l] = &job;
                        runSectionSegments(job.segments, job.segmentCount,
                                           BSectionState{&states[0][l][0], &states[0][l][2]}, out[0][l], out[0][l],
                                           true);
                    }
                    ASSERT_GT(bits(out[0][q][0]), 0u) << "the quiet frames carry the bias";
                    runSectionJobLanes(group, lanes);
                    for (int l = 0; l < lanes; ++l) {
                        for (int i = 0; i < kFrames; ++i)
                            ASSERT_EQ(bits(out[0][l][i]), bits(out[1][l][i]))
                                << lanes << " lanes, lane " << l << " (quiet " << q << ", not a number at " << nanAt
                                << ") at " << i << (widest ? ", 512-bit route" : "");
                        for (int k = 0; k < 4; ++k)
                            ASSERT_EQ(bits(states[0][l][k]), bits(states[1][l][k])) << lanes << " lanes, lane " << l;
                    }
                }
    }
}

TEST_F(PoleFilters, TheSixPoleClipsAfterItsSecondSection)
{
    // With pass-through sections around it the clip shows alone: 1.5 becomes
    // (1.5 - 1) × 0.7 + 1; inside -1 .. 1 nothing changes.
    BFilter6PoleLP f;
    ft::setUp(f, 44100.0f, 0.5f, 0.0f);
    for (BBiquadSection<float>& s : f.sections)
        s = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    f.filterGain = 1.0f;
    std::vector<float> x = {1.5f, -3.0f, 0.5f};
    BRenderContext context;
    f.setInput(x.data(), 0);
    f.routeInputsToOutputs();
    f.processRun(context, 0, 3, true);
    EXPECT_FLOAT_EQ(x[0], 1.35f);
    EXPECT_FLOAT_EQ(x[1], -2.4f);
    EXPECT_FLOAT_EQ(x[2], 0.5f);
    EXPECT_FLOAT_EQ(f.channelState[0][1][2], 0.5f) << "section 2 keeps the clipped value";
}

TEST_F(PoleFilters, ReplaceOverwritesAndAddAddsToTheOutput)
{
    BFilter1PoleHP f;
    ft::setUp(f, 44100.0f, 0.5f, 0.0f);
    std::vector<float> in(64, 0.0f), out(64, 0.5f);
    in[0] = 1.0f;
    f.setInput(in.data(), 0);
    f.setOutput(out.data(), 0);
    BRenderContext context;
    f.processRun(context, 0, 64, false);
    EXPECT_NEAR(out[0], 0.5f + f.section.b0, 1e-7f);
    EXPECT_NEAR(out[63], 0.5f, 1e-3f);
    f.reset();
    f.setCoefficients(0.5f, 0.0f);
    std::vector<float> inPlace = in;
    f.setInput(inPlace.data(), 0);
    f.routeInputsToOutputs();
    f.processRun(context, 0, 64, true);
    EXPECT_NEAR(inPlace[0], f.section.b0, 1e-7f) << "only the filtered signal";
}

TEST_F(PoleFilters, TwoPoleLowPassMagnitudeIsItsFormulasAtConvertedSettings)
{
    // The cutoffs and resonances a converted SoundFont bank carries: TimGM6mb's
    // Saw Wave (lowest zone: 669 Hz, no Q) and Synth Bass 1 (134 Hz, Q 25 cB),
    // beside a strongly resonant setting; at the rate the engine plays them.
    // The filter runs an impulse through its own block driver; its magnitude
    // at the cutoff, two octaves above it and in the 12-16 kHz band is held
    // to a model in python3 built from the formulas alone: the cutoff curve's
    // series, the rate scale, the angle trims, the Butterworth prototype at
    // one radian, the all-pass substitution, the raised feedback of the
    // resonance and the normalised pass-band gain.
    constexpr float kRate = 48000.0f;
    struct Case {
        float cutoff;
        float resonance;
        double hz[3];
    };
    const Case cases[] = {
        { 0.406f, 0.0f, { 669.0, 2676.0, 14000.0 } },
        { 0.156f, 0.023622f, { 134.0, 536.0, 13000.0 } },
        { 0.5f, 0.7f, { 1213.0, 4852.0, 15000.0 } },
    };
    std::string script =
        "import math, cmath\n"
        "def series(x):\n"
        "    return 1.0 if abs(x) < 1e-4 else sum(x ** k / math.factorial(k) for k in range(9))\n"
        "def sine(x):\n"
        "    return 0.0 if abs(x) < 1e-4 else x - x ** 3 / 6 + x ** 5 / 120 - x ** 7 / 5040\n"
        "def db(cutoff, resonance, rate, hz):\n"
        "    p = min(max(cutoff, 0.0), 1.0)\n"
        "    h = min(max((series(p * 6.15) - 1.0) * 0.0025728317, 0.0), 1.0)\n"
        "    m = min(max((h + 0.002) * 44011.97604790419 / rate, 0.0), 1.0)\n"
        "    w = m * math.pi / 2 * 0.99 * 0.9987809049669\n"
        "    alpha = sine(0.5 - w) / sine(0.5 + w)\n"
        "    c = min(max(1.0 - (1.0 - resonance) ** 2, 0.0), 1.0)\n"
        "    gain = (1.0 - c) * 0.55 + 0.45\n"
        "    rp, ip, t2, t4 = -math.cos(math.pi / 4), math.sin(math.pi / 4), 1.1937856416380994, 4.370419918750324\n"
        "    mm = rp * rp + ip * ip\n"
        "    d = 4.0 - t4 * rp + mm * t2\n"
        "    B0, B1, B2 = t2 / d, 2.0 * t2 / d, t2 / d\n"
        "    A1, A2 = (8.0 - 2.0 * mm * t2) / d, (-4.0 - t4 * rp - mm * t2) / d * (1.0 + 2.687 * c)\n"
        "    k = 1.0 / (1.0 + alpha * A1 - alpha * alpha * A2)\n"
        "    b = [k * (B0 - alpha * B1 + alpha * alpha * B2), k * (B1 * (1 + alpha * alpha) - 2 * alpha * (B0 + B2)),\n"
        "         k * (B2 + alpha * alpha * B0 - alpha * B1)]\n"
        "    a1 = k * (A1 * (1 + alpha * alpha) + 2 * alpha - 2 * alpha * A2)\n"
        "    a2 = k * (A2 - alpha * alpha - alpha * A1)\n"
        "    b = [v * (1.0 - (a1 + a2)) / sum(b) * gain for v in b]\n"
        "    z = cmath.exp(-2j * math.pi * hz / rate)\n"
        "    return 20 * math.log10(abs((b[0] + b[1] * z + b[2] * z * z) / (1 - a1 * z - a2 * z * z)))\n";
    std::vector<double> measured;
    for (const Case& c : cases) {
        BFilter2PoleLP lp;
        ft::setUp(lp, kRate, c.cutoff, c.resonance);
        std::vector<float> response(1 << 15, 0.0f);
        response[0] = 1.0f;
        ft::runInPlace(lp, response);
        for (double hz : c.hz) {
            std::complex<double> sum = 0.0;
            for (size_t n = 0; n < response.size(); ++n)
                sum += double(response[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(n) / kRate);
            measured.push_back(20.0 * std::log10(std::abs(sum)));
            script += "print('%.6f' % db(" + ft::printed(c.cutoff) + ", " + ft::printed(c.resonance) + ", " +
                      ft::printed(kRate) + ", " + ft::printed(hz) + "))\n";
        }
    }
    const std::vector<double> model = ft::pythonOutput(script);
    ASSERT_EQ(model.size(), measured.size());
    for (size_t i = 0; i < model.size(); ++i)
        EXPECT_NEAR(measured[i], model[i], 0.02) << "case " << i / 3 << " at " << cases[i / 3].hz[i % 3] << " Hz";
}

TEST_F(PoleFilters, ARateChangeRecomputesTheCoefficientsOfTheSamePair)
{
    // The engine passes a new device rate to its live filters through
    // updateSampleRate. A filter made before (at another rate, or at none)
    // must then have the coefficients, shown cutoff and response of one made
    // at the new rate with the same cutoff and resonance.
    constexpr int32_t kPoints = 64;
    const auto check = [](auto made, auto fresh, float from, float to) {
        ft::setUp(made, from, 0.3f, 0.4f);
        made.updateSampleRate(to);
        ft::setUp(fresh, to, 0.3f, 0.4f);
        EXPECT_EQ(made.cutoffHz(), fresh.cutoffHz()) << from << " -> " << to;
        float a[kPoints], b[kPoints];
        ASSERT_TRUE(made.frequencyResponse(kPoints, a));
        ASSERT_TRUE(fresh.frequencyResponse(kPoints, b));
        for (int32_t i = 0; i < kPoints; ++i)
            EXPECT_EQ(a[i], b[i]) << from << " -> " << to << " at point " << i;
    };
    for (const auto& [from, to] : {std::pair{0.0f, 44100.0f}, std::pair{44100.0f, 96000.0f}}) {
        check(BFilter2PoleLP{}, BFilter2PoleLP{}, from, to);
        check(BFilter4PoleLP{}, BFilter4PoleLP{}, from, to);
        check(BFilter6PoleLP{}, BFilter6PoleLP{}, from, to);
        check(BFilter1PoleHP{}, BFilter1PoleHP{}, from, to);
    }
}
