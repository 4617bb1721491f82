// The filters' design arithmetic: the absolute cutoff curve of every pole
// class, the inverse the editor's text entry uses (in any locale), the
// section substitution against python3's double evaluation, and the G-EQ
// curve's absolute frequencies.
#include "engine/filters/filter_design.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/filter_special.h"
#include "engine/voices/tests/python_oracle.h"

#include "engine/model/tests/sound_obj_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using FilterDesign = soundobjtest::GlobalPools;

template <class F>
void configure(F& filter, float rate, float cutoff, float resonance = 0.0f)
{
    filter.setSampleRate(rate);
    filter.cutoffTarget = cutoff;
    filter.resonanceTarget = resonance;
    filter.setCoefficients(cutoff, resonance);
}

// The shown Hz of a fresh filter of class F at `rate` for `cutoff`.
template <class F>
float shownHz(float rate, float cutoff)
{
    F filter;
    configure(filter, rate, cutoff);
    return filter.cutoffHz();
}

std::string printed(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace

TEST_F(FilterDesign, TheCutoffCurveShowsFixedFrequenciesAndStopsAtNyquist)
{
    // At 44.1 kHz a low-pass spans 44.01 Hz × 0.99 .. 22,050 Hz × 0.99; the
    // same cutoffs show the same Hz at 96 kHz; at 22,050 Hz the top is cut
    // at fs / 2 × 0.99 from the point where (y + 0.002) × 1.996 reaches 1.
    EXPECT_NEAR(shownHz<BFilter2PoleLP>(44100.0f, 0.0f), 43.57f, 0.005f);
    EXPECT_NEAR(shownHz<BFilter2PoleLP>(44100.0f, 1.0f), 21829.5f, 0.01f);
    EXPECT_NEAR(shownHz<BFilter6PoleLP>(96000.0f, 0.0f), 43.57f, 0.005f);
    EXPECT_NEAR(shownHz<BFilter1PoleLP>(96000.0f, 1.0f), 21829.5f, 0.02f);
    // The nine-term series, not e^3.075: 1,207.7 Hz before the trim at the
    // middle, where the exponential would give 1,213 Hz.
    EXPECT_NEAR(shownHz<BFilter2PoleLP>(44100.0f, 0.5f), 1207.7f * 0.99f, 0.2f);
    for (float p : {0.2f, 0.5f, 0.9f})
        EXPECT_NEAR(shownHz<BFilter2PoleLP>(96000.0f, p), shownHz<BFilter2PoleLP>(44100.0f, p),
                    shownHz<BFilter2PoleLP>(44100.0f, p) * 1e-6f)
            << p;
    for (float p : {0.9f, 0.95f, 1.0f})
        EXPECT_NEAR(shownHz<BFilter1PoleLP>(22050.0f, p), 10914.75f, 0.01f) << p;
    EXPECT_LT(shownHz<BFilter1PoleLP>(22050.0f, 0.8f), 10914.0f);

    // The trims of the other classes: 0.82 for the one-pole high-pass and
    // the band-pass, 0.92 × 0.92 for the two-pole high-pass.
    EXPECT_NEAR(shownHz<BFilter1PoleHP>(44100.0f, 1.0f), 22050.0f * 0.82f, 0.01f);
    EXPECT_NEAR(shownHz<BFilter2PoleBP>(44100.0f, 1.0f), 22050.0f * 0.82f, 0.01f);
    EXPECT_NEAR(shownHz<BFilter2PoleHP>(44100.0f, 1.0f), 22050.0f * 0.92f * 0.92f, 0.01f);
    EXPECT_NEAR(shownHz<BFilter2PoleHP>(44100.0f, 0.0f), 44.012f * 0.8464f, 0.005f);

    // The subtype display answers what the object shows.
    EXPECT_EQ(poleFilterShownHz(7, 48000.0f, 0.37f), shownHz<BFilter2PoleHP>(48000.0f, 0.37f));
    EXPECT_EQ(poleFilterShownHz(12, 48000.0f, 0.61f), shownHz<BFilter6PoleLP>(48000.0f, 0.61f));
    EXPECT_EQ(poleFilterShownHz(3, 48000.0f, 0.61f), shownHz<BFilter1PoleHP>(48000.0f, 0.61f));
    EXPECT_EQ(poleFilterShownHz(8, 48000.0f, 0.61f), shownHz<BFilter4PoleLP>(48000.0f, 0.61f));
    EXPECT_EQ(poleFilterShownHz(9, 48000.0f, 0.61f), shownHz<BFilter4PoleHP>(48000.0f, 0.61f));
    EXPECT_EQ(poleFilterShownHz(10, 96000.0f, 0.2f), shownHz<BFilter4PoleBP>(96000.0f, 0.2f));
    EXPECT_EQ(poleFilterShownHz(11, 44100.0f, 0.8f), shownHz<BFilter4PoleBR>(44100.0f, 0.8f));
    EXPECT_EQ(specialFilterShownHz(16, 48000.0f, 0.61f), shownHz<BFilterVelkor>(48000.0f, 0.61f));
    EXPECT_EQ(specialFilterShownHz(17, 96000.0f, 0.3f), shownHz<BFilterLadder_legacy>(96000.0f, 0.3f));
    EXPECT_EQ(specialFilterShownHz(19, 44100.0f, 0.44f), shownHz<BFilterVersatile>(44100.0f, 0.44f));
    for (int32_t other : {13, 14, 18, 20})
        EXPECT_EQ(poleFilterShownHz(other, 48000.0f, 0.61f) + specialFilterShownHz(other, 48000.0f, 0.61f), 0.0f)
            << other << " is not a class of these families";
}

TEST_F(FilterDesign, AShownCutoffReadsBackAsItsCutoffOrAtMostElevenTenThousandthsBelow)
{
    // Up to 0.96, where the curve still rises (from about 0.97 it is flat at
    // the top, and every cutoff there reads back as the first one).
    const auto check = [](auto filter, float rate) {
        float worst = 0.0f;
        for (int32_t i = 0; i <= 96; ++i) {
            const float p = float(i) * 0.01f;
            configure(filter, rate, p);
            const float back = filter.cutoffFromHz(filter.cutoffHz());
            EXPECT_LE(back, p + 1e-6f) << p << " at " << rate;
            EXPECT_GE(back, p - 0.0011f) << p << " at " << rate;
            worst = std::max(worst, p - back);
        }
        return worst;
    };
    for (float rate : {44100.0f, 96000.0f}) {
        check(BFilter1PoleLP{}, rate);
        check(BFilter1PoleHP{}, rate);
        check(BFilter2PoleBP{}, rate);
        check(BFilter2PoleLP{}, rate);
        check(BFilter2PoleHP{}, rate);
        check(BFilter6PoleLP{}, rate);
    }
    BFilter2PoleLP f;
    configure(f, 44100.0f, 0.5f);
    EXPECT_EQ(f.cutoffFromHz(1.0e6f), 1.0f) << "above the range";
    EXPECT_EQ(f.cutoffFromHz(10.0f), 0.0f) << "below it";
    EXPECT_EQ(f.cutoffFromHz(std::nanf("")), 0.0f);
}

TEST_F(FilterDesign, TypedFrequenciesReadTheSameInEveryLocale)
{
    // A comma-decimal locale compiled for this test (the system may have
    // none): "1.5" reads as 1 through the C library there.
    zt::TempDir dir;
    zt::writeFile(dir / "comma.def", "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                      "grouping 3;3\nEND LC_NUMERIC\n");
    // -c: the other categories are left undefined on purpose.
    zt::runCommand("localedef -c -i " + (dir / "comma.def").string() + " " + (dir / "comma").string() + " 2>&1");
    const char* saved = std::getenv("LOCPATH");
    const std::string savedPath = saved ? saved : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(setlocale(LC_NUMERIC, "comma"), nullptr) << "the comma locale could not be made";
    EXPECT_EQ(std::atof("1.5"), 1.0) << "the C library reads by the locale";

    BFilter2PoleLP f;
    configure(f, 44100.0f, 0.5f);
    const float expected = f.cutoffFromHz(1500.0f);
    EXPECT_GT(expected, 0.5f);
    // With the unit the cutoff knob shows beside its number, kilohertz too.
    for (const char* text : {"1,5 K", "1.5k", " 1500 ", "1500", "1.5 kHz", "1500 Hz"})
        EXPECT_EQ(f.cutoffFromText(text), expected) << text;
    EXPECT_EQ(f.cutoffFromText("k"), 0.0f) << "a lone k is not multiplied";
    EXPECT_EQ(f.cutoffFromText("loud"), 0.0f);
    EXPECT_EQ(f.cutoffFromText(nullptr), 0.0f);
    EXPECT_EQ(f.cutoffFromText("2.5k"), f.cutoffFromHz(2500.0f));

    setlocale(LC_NUMERIC, previous.c_str());
    if (saved)
        setenv("LOCPATH", savedPath.c_str(), 1);
    else
        unsetenv("LOCPATH");
}

// The unit limit every grid point takes for its cutoff and resonance: a
// value in 0 .. 1 as it is, +0 for any value not above 0 (a -0, the
// negatives, not a number of either sign), 1 for anything not below 1.
TEST(FilterDesignKernels, TheUnitLimitKeepsTheRangeAndSendsEverythingElseToItsEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const struct {
        float in;
        float out;
    } cases[] = {
        {0.25f, 0.25f},   {tiny, tiny},   {0.0f, 0.0f},  {-0.0f, 0.0f},
        {-tiny, 0.0f},    {-3.0f, 0.0f},  {-inf, 0.0f},  {nan, 0.0f},
        {-nan, 0.0f},     {1.0f, 1.0f},   {std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 0.0f)},
        {std::nextafter(1.0f, 2.0f), 1.0f}, {7.5f, 1.0f}, {inf, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(clampUnit(c.in)), std::bit_cast<uint32_t>(c.out))
            << c.in << " (0x" << std::hex << std::bit_cast<uint32_t>(c.in) << ")";
}

TEST(FilterDesignKernels, SectionSubstitutionMatchesPythonsDoubleEvaluation)
{
    // Prototype, warp: python3 evaluates the five outputs in double and
    // rounds them to float (struct 'f'); the float build must agree bit for
    // bit, the double build to the last bits.
    struct Case {
        BBiquadSection<double> prototype;
        double k;
    };
    const BBiquadSection<float> butter = designChebyshevSection(0, 2, 0.0f);
    const BBiquadSection<double> p{butter.b1, butter.b2, butter.a1, butter.a2, butter.b0};
    const Case cases[] = {{p, 0.0}, {p, 0.37}, {p, -0.81}, {{0.3, -0.2, 1.1, -0.45, 0.7}, 0.5}};
    std::string script = "import struct\n"
                         "r = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n";
    for (const Case& c : cases) {
        const BBiquadSection<double>& s = c.prototype;
        script += "b1, b2, a1, a2, b0, k = " + printed(double(float(s.b1))) + ", " + printed(double(float(s.b2))) +
                  ", " + printed(double(float(s.a1))) + ", " + printed(double(float(s.a2))) + ", " +
                  printed(double(float(s.b0))) + ", " + printed(c.k) + "\n";
        script += "g = k * k\nm = 1 / (1 + k * a1 - g * a2)\n"
                  "out = [m * (b1 - 2*k*b0 + g*b1 - 2*k*b2), m * (b2 + g*b0 - k*b1),"
                  " m * (a1 + 2*k + g*a1 - 2*k*a2), m * (a2 - g - k*a1), m * (b0 - k*b1 + g*b2)]\n"
                  "print(*['%.17g' % r(v) for v in out], *['%.17g' % v for v in out])\n";
    }
    const std::vector<double> oracle = voicestest::pythonNumbers(script);
    ASSERT_EQ(oracle.size(), std::size(cases) * 10);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const BBiquadSection<double>& s = cases[i].prototype;
        const BBiquadSection<float> f =
            computeBiquadCoefficients(BBiquadSection<float>{float(s.b1), float(s.b2), float(s.a1), float(s.a2),
                                                            float(s.b0)},
                                      cases[i].k);
        const BBiquadSection<double> d = computeBiquadCoefficients(
            BBiquadSection<double>{float(s.b1), float(s.b2), float(s.a1), float(s.a2), float(s.b0)}, cases[i].k);
        const float fs[5] = {f.b1, f.b2, f.a1, f.a2, f.b0};
        const double ds[5] = {d.b1, d.b2, d.a1, d.a2, d.b0};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(fs[k], float(oracle[i * 10 + size_t(k)])) << "case " << i << " output " << k;
            EXPECT_NEAR(ds[k], oracle[i * 10 + 5 + size_t(k)], 1e-15) << "case " << i << " output " << k;
        }
    }
    // Warp 0 is the prototype itself.
    const BBiquadSection<float> same = computeBiquadCoefficients(butter, 0.0);
    EXPECT_EQ(same.b0, butter.b0);
    EXPECT_EQ(same.a2, butter.a2);
}

TEST(FilterDesignKernels, TheGEqCurveSitsAtAbsoluteFrequencies)
{
    double out[100];
    std::fill(std::begin(out), std::end(out), -5.0);
    computeEqResponse(nullptr, 0, 44100.0f, out, 0);
    EXPECT_EQ(out[0], -5.0) << "count 0 writes nothing";
    computeEqResponse(nullptr, 0, 44100.0f, out, 100);
    for (double v : out)
        EXPECT_EQ(v, 1.0) << "no section";

    // A differencer 1 - z^-1 has |H| = 2 |sin(pi f / fs)|: the last of 100
    // points lies at 2^(4.4285 + 9.9) Hz, the first at 2^4.4285.
    double sections[14][11] = {};
    sections[0][0] = 1.0;
    sections[0][1] = -1.0;
    computeEqResponse(sections, 1, 44100.0f, out, 100);
    const double pi = std::numbers::pi;
    EXPECT_NEAR(out[99], 2.0 * std::sin(pi * std::exp2(14.3285) / 44100.0), 1e-12);
    EXPECT_NEAR(out[0], 2.0 * std::sin(pi * std::exp2(4.4285) / 44100.0), 1e-12);
    // A pass-through section changes nothing; two differencers square it.
    sections[1][0] = 1.0;
    double twice[100];
    computeEqResponse(sections, 2, 44100.0f, twice, 100);
    EXPECT_EQ(twice[50], out[50]);
    sections[2][0] = 1.0;
    sections[2][1] = -1.0;
    computeEqResponse(sections, 3, 44100.0f, twice, 100);
    EXPECT_NEAR(twice[50], out[50] * out[50], 1e-12);
    // The core's count is trusted no further than 13 sections.
    for (int i = 0; i < 14; ++i) {
        std::fill(std::begin(sections[i]), std::end(sections[i]), 0.0);
        sections[i][0] = 2.0;
    }
    computeEqResponse(sections, 99, 44100.0f, twice, 100);
    EXPECT_EQ(twice[10], std::pow(2.0, 13));
}
