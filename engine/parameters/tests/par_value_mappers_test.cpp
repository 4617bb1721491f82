/*
 * Checks the converters between physical values and normalised control positions, and the
 * power-of-two table. The range tables and a hand-written list of pairs feed one round trip that
 * goes from position to physical value and back. The stored constants of the offset exponential
 * ranges are then compared with values that a python3 process works out, so that test needs
 * python3 on the path. The remaining tests pin the range ends, the NaN results, which converters
 * clamp, and how the two table lookups differ beyond the table.
 */
#include "engine/parameters/effect_value_conversions.h"
#include "engine/parameters/exp2_table.h"
#include "engine/parameters/par_value_mappers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One mapper pair with the grid start and the error allowed after a round trip. A lo of -1 marks a
// signed position.
struct Pair {
    const char* name;
    BParMapper toNormalised;
    BParMapper toPhysical;
    float lo; // normalised grid
    float tolerance;
};

// Every pair whose two mappers are inverse to each other: n -> physical -> n.
TEST(ParValueMappers, InvertiblePairsRoundTripOverTheNormalisedRange)
{
    std::vector<Pair> pairs;
    for (const OffsetExpRange& r : kOffsetExpRanges)
        pairs.push_back({r.name, r.toNormalised, r.toPhysical, 0.0f, 1e-5f});
    for (const LinearRange& r : kLinearRanges)
        pairs.push_back({r.name, r.toNormalised, r.toPhysical, r.bipolar ? -1.0f : 0.0f, 1e-5f});
    const std::vector<Pair> others = {
        {"CutoffHz", normCutoffHz, physCutoffHz, 0.0f, 1e-5f},
        {"EqFreq", normEqFreq, physEqFreq, 0.0f, 1e-5f},
        {"GainUnit", normGainUnit, physGainUnit, 0.0f, 1e-5f},
        {"Gain4", normGain4, physGain4, 0.0f, 1e-5f},
        {"Gain16", normGain16, physGain16, 0.0f, 1e-5f},
        {"CubeRoot", normCubeRoot, physCube, 0.0f, 1e-5f},
        {"SignedCubeRoot", normSignedCubeRoot, physCube, -1.0f, 1e-5f},
        {"SquareRoot", normSquareRoot, physSquare, 0.0f, 1e-5f},
        {"CompRatio", normCompRatio, physCompRatio, 0.0f, 1e-5f},
        {"ModSpeedHz", normModSpeedHz, physModSpeedHz, 0.0f, 1e-5f},
        // The cube root magnifies rounding near the centre.
        {"StretchSpeed", normStretchSpeed, physStretchSpeed, -1.0f, 0.01f},
        // The fast power of two and its fast logarithm are matched, not exact.
        {"LfoFrequency", normLfoFrequency, physLfoFrequency, 0.0f, 0.002f},
    };
    pairs.insert(pairs.end(), others.begin(), others.end());
    // The count catches a range table that has shrunk or gone empty, which the loop below would
    // otherwise pass without testing.
    ASSERT_EQ(pairs.size(), 16u + 13u + 12u);

    for (const Pair& p : pairs) {
        // Both grids have a spacing of 1/200 and end at 1: from -1 that takes 400 steps (-1 +
        // 400/200), from 0 it takes 200.
        const int steps = p.lo < 0.0f ? 400 : 200;
        for (int i = 0; i <= steps; ++i) {
            const float n = p.lo + static_cast<float>(i) / 200.0f;
            const float back = p.toNormalised(p.toPhysical(n));
            ASSERT_NEAR(back, n, p.tolerance) << p.name << " at " << n;
        }
    }
}

// A curve e^(k*n + c) - 2 with these constants gives lo at n = 0 and hi at n = 1, which the last
// two checks of the loop measure.
TEST(ParValueMappers, OffsetExponentialConstantsAgreeWithPython)
{
    // python3 recomputes k = ln((hi + 2)/(lo + 2)) and c = ln(lo + 2) from
    // each range; s must be 1/k. The constants are stored to seven significant
    // digits, so each must agree within 1.5 units of its seventh digit.
    std::ostringstream script;
    script << "import math\n";
    for (const OffsetExpRange& r : kOffsetExpRanges)
        script << "k=math.log((" << r.hi << "+2)/(" << r.lo << "+2)); print('%.12g %.12g %.12g' % (k, math.log("
               << r.lo << "+2), 1/k))\n";
    zt::TempDir dir;
    zt::writeFile(dir / "constants.py", script.str());
    // The quotes keep a temporary path with spaces in one argument.
    const auto result = zt::runCommand("python3 '" + (dir / "constants.py").string() + "'");
    ASSERT_EQ(result.exitCode, 0);

    std::istringstream answers(result.output);
    auto agrees = [](float stored, double exact) {
        // The value of one unit in the seventh significant digit. For an exact 3.89 the floor of
        // log10 is 0, so the unit is 1e-6 and the limit 1.5e-6; for 0.257 the floor is -1 and the
        // unit 1e-7.
        const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(exact))) - 6.0);
        return std::fabs(static_cast<double>(stored) - exact) <= 1.5 * unit;
    };
    for (const OffsetExpRange& r : kOffsetExpRanges) {
        double k = 0, c = 0, s = 0;
        // The script printed one line per range in table order, so reading in the same order keeps
        // answers and ranges paired. Short output stops the test here.
        ASSERT_TRUE(answers >> k >> c >> s) << r.name;
        EXPECT_TRUE(agrees(r.k, k)) << r.name << " k " << r.k << " python " << k;
        EXPECT_TRUE(agrees(r.c, c)) << r.name << " c " << r.c << " python " << c;
        EXPECT_TRUE(agrees(r.s, s)) << r.name << " s " << r.s << " python " << s;
        // And the pair spans its range.
        EXPECT_NEAR(r.toPhysical(0.0f), r.lo, 1e-4f * std::fmax(1.0f, r.lo)) << r.name;
        // The tolerance grows with the bound, 0.5 for a bound of 5000. The lower end uses at least
        // 1e-4, since a range that starts at 0 would otherwise have no tolerance.
        EXPECT_NEAR(r.toPhysical(1.0f), r.hi, 1e-4f * r.hi) << r.name;
    }
}

TEST(ParValueMappers, EndsAndSpecialValues)
{
    EXPECT_FLOAT_EQ(physTransientSize(0.0f), 100.0f);
    EXPECT_FLOAT_EQ(physTransientSize(1.0f), 5000.0f);
    EXPECT_EQ(normTransientSize(5000.0f), 1.0f);
    EXPECT_EQ(normTransientSize(8000.0f), 1.0f);
    EXPECT_EQ(physEnvAttack(0.0f), 0.0f); // e^(ln 2) - 2 in single precision
    EXPECT_NEAR(physLfoFadeIn(1.0f), 10002.0f, 0.02f);

    // Speed 1 sits at the centre although the two sides differ in width: 0..1 below it and 1..8
    // above it.
    EXPECT_EQ(physStretchSpeed(0.0f), 1.0f);
    EXPECT_EQ(physStretchSpeed(-1.0f), 0.0f);
    EXPECT_EQ(physStretchSpeed(1.0f), 8.0f);
    EXPECT_EQ(physStretchSpeed(3.0f), 8.0f); // limited to 0..8

    // The scale falls from 1 at position 0 to 0.04, that is 1/25, at position 1. An infinite value
    // therefore lands on position 0, not 1.
    EXPECT_EQ(physCompRatio(0.0f), 1.0f);
    EXPECT_NEAR(physCompRatio(1.0f), 0.04f, 1e-7f);
    EXPECT_EQ(normCompRatio(std::numeric_limits<float>::infinity()), 0.0f); // "1:0" typed

    // The ends lie near 2^-6.59 and 2^7.73, about the exponents over which the fast power is
    // compared with std::exp2 at the end of this file.
    EXPECT_NEAR(physLfoFrequency(0.0f), 0.0104f, 0.00005f);
    EXPECT_NEAR(physLfoFrequency(1.0f), 212.6f, 1.0f); // within the fast power's 0.3 %

    // Clamping: NaN goes to the lower end; some pairs do not clamp at all.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so the order of the operands in a clamp decides whether NaN
    // is replaced or passed on.
    EXPECT_EQ(clamp01(nan), 0.0f);
    EXPECT_EQ(clampBi(nan), -1.0f);
    EXPECT_EQ(physGain4(nan), 0.0f);
    EXPECT_FLOAT_EQ(physBipolar(nan), -1.0f);
    EXPECT_FLOAT_EQ(physCutoffHz(2.0f), physCutoffHz(1.0f));
    // Beyond position 1 the EQ curve runs on past its upper end, and below its lower end the
    // inverse goes negative, while the cutoff above stays at its end.
    EXPECT_GT(physEqFreq(1.1f), 20000.0f * 1.9f);
    EXPECT_LT(normEqFreq(10.0f), 0.0f);
    EXPECT_FLOAT_EQ(physCube(-2.0f), -8.0f);
    // Both cube roots pair with physCube, but the unsigned one has no answer for negative input.
    // The signed one undoes (-0.5)^3 = -0.125.
    EXPECT_TRUE(std::isnan(normCubeRoot(-0.5f)));
    EXPECT_FLOAT_EQ(normSignedCubeRoot(-0.125f), -0.5f);
    EXPECT_FLOAT_EQ(physSquare(3.0f), 9.0f);

    // The threshold itself still belongs to the lower state.
    EXPECT_EQ(physSlowFast(0.5f), 0.0f);
    EXPECT_EQ(physSlowFast(0.51f), 1.0f);
}

TEST(Exp2Table, EntriesAndLookups)
{
    using QV::DSP::Exp2Table;
    // Single-precision content: 2^-20 .. 2^20 with the rounding of c = 0.016666668.
    EXPECT_EQ(Exp2Table::entry(0).value, std::ldexp(1.0f, -20));
    // Sixty entries make one octave: entry i holds about 2^((i - 1200) / 60), so index 1200 is
    // nominally 1 and index 1230 is the square root of 2.
    EXPECT_NEAR(Exp2Table::entry(1200).value, 1.0000013f, 2e-7f);
    EXPECT_NEAR(Exp2Table::entry(2400).value, 1048578.75f, 0.25f);
    // A step is the distance to the next entry. The last entry has no successor, and its 0 keeps
    // value + fraction * step at the last value.
    EXPECT_EQ(Exp2Table::entry(2400).step, 0.0f);
    EXPECT_EQ(Exp2Table::entry(10).step, Exp2Table::entry(11).value - Exp2Table::entry(10).value);

    // MIDI note 69 is the A at 440 Hz.
    EXPECT_NEAR(QV::DSP::exp2PitchHz(69.0f), 440.0f, 0.01f);
    EXPECT_NEAR(QV::DSP::exp2Lookup(1200.0f), 1.0f, 2e-6f);
    EXPECT_NEAR(QV::DSP::exp2Lookup(1230.0f), std::sqrt(2.0f), 2e-4f);
    for (float outside : {2400.0f, 5000.0f, -1.5f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(QV::DSP::exp2Lookup(outside), 1048576.0f) << outside;
    // Unlike exp2Lookup, which answers 2^20 on either side, the table's own lookup holds its last
    // entry above the end and gives 0 below the start.
    EXPECT_EQ(Exp2Table::lookup(2400.5f), Exp2Table::entry(2400).value);
    EXPECT_EQ(Exp2Table::lookup(-3.0f), 0.0f);

    // The fast power of two stays within 0.3 % of the exact one.
    for (float a = -6.5f; a <= 7.7f; a += 0.05f)
        EXPECT_NEAR(QV::DSP::fastPow2(a) / std::exp2(a), 1.0f, 0.003f) << a;
}

} // namespace
