// The morph analysis's element-wise kernels against numpy over random
// inputs, their window positions, and the vector layer's edge cases.

#include "engine/effects/morph/dyx_vector.h"
#include "engine/effects/morph/dyx_vector_kernels.h"
#include "engine/effects/tests/morph_numpy_oracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using Values = std::vector<double>;

// Distance in representable doubles (same sign assumed apart from zeros).
uint64_t ulpsApart(double a, double b)
{
    if (a == b)
        return 0;
    // Two NaNs count as equal, so a kernel that yields NaN where numpy does is accepted. One NaN
    // alone gives UINT64_MAX, which exceeds every tolerance in the case table.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
    // Maps a double to an integer that rises in the same order, so that neighbouring doubles have
    // neighbouring keys. The smallest positive double has key 1, both zeros have key 0 and the
    // smallest negative one has key -1.
    const auto key = [](double v) {
        const auto bits = std::bit_cast<int64_t>(v);
        // A negative double has its sign bit set, so bits lies between INT64_MIN and -1 and the
        // subtraction cannot overflow. It also reverses the order, since a larger magnitude means
        // a smaller number on the negative side.
        return bits < 0 ? INT64_MIN - bits : bits;
    };
    const int64_t x = key(a), y = key(b);
    // The subtraction is done unsigned because two keys of opposite sign can lie further apart
    // than an int64_t can hold.
    return x > y ? uint64_t(x) - uint64_t(y) : uint64_t(y) - uint64_t(x);
}

// Pairs one kernel call with the numpy code that computes the same result. Every runner takes all
// three inputs and ignores those its kernel does not need, which lets the tests loop over one
// uniform table.
struct KernelCase {
    const char* name;
    // A single-line entry is an expression, appended to outputs as it stands. An entry with a line
    // break is run as statements and must leave its result in y. The name n, the input length, is
    // available to both.
    const char* numpy; // over a (signed), b (signed, no zeros), p (positive)
    // Largest distance from numpy, in representable doubles, that any element may show; 0 demands
    // equality.
    uint64_t ulps;
    // Runs the kernel over the case's input, writing to out; returns the end.
    std::function<double*(const Values& a, const Values& b, const Values& p, double* out)> run;
};

// These scalars are repeated as literals in the numpy strings below, so a value changed here must
// be changed there too.
const DyxScalar kDivisor{3.7};
const DyxScalar kFactor{-2.25};
const DyxScalar kExponent{1.37};
const DyxScalar kInverse{-1.0};

std::vector<KernelCase> kernelCases()
{
    // The runners capture this lambda by copy through [=]. They are returned inside std::function
    // objects and outlive this call, so a reference capture would dangle.
    const auto end = [](const Values& v) { return v.data() + v.size(); };
    return {
        {"floor", "np.floor(a)", 0, [=](const Values& a, const Values&, const Values&, double* o) {
             return floorElements(a.data(), end(a), o);
         }},
        {"log", "np.log(p)", 2, [=](const Values&, const Values&, const Values& p, double* o) {
             return logElements(p.data(), end(p), o);
         }},
        {"sqrt", "np.sqrt(p)", 2, [=](const Values&, const Values&, const Values& p, double* o) {
             return sqrtElements(p.data(), end(p), o);
         }},
        {"divide by scalar", "a / 3.7", 1, [=](const Values& a, const Values&, const Values&, double* o) {
             return divideByScalar(a.data(), end(a), o, kDivisor);
         }},
        {"multiply by scalar", "a * -2.25", 1, [=](const Values& a, const Values&, const Values&, double* o) {
             return multiplyByScalar(a.data(), end(a), o, kFactor);
         }},
        {"power", "np.power(p, 1.37)", 2, [=](const Values&, const Values&, const Values& p, double* o) {
             return powElements(p.data(), end(p), o, kExponent);
         }},
        {"power -1", "np.power(p, -1.0)", 2, [=](const Values&, const Values&, const Values& p, double* o) {
             return powElements(p.data(), end(p), o, kInverse);
         }},
        {"add", "a + b", 1, [=](const Values& a, const Values& b, const Values&, double* o) {
             return addElements(a.data(), end(a), b.data(), o);
         }},
        {"subtract", "a - b", 1, [=](const Values& a, const Values& b, const Values&, double* o) {
             return subtractElements(a.data(), end(a), b.data(), o);
         }},
        {"multiply", "a * b", 1, [=](const Values& a, const Values& b, const Values&, double* o) {
             return multiplyElements(a.data(), end(a), b.data(), o);
         }},
        {"divide", "a / b", 1, [=](const Values& a, const Values& b, const Values&, double* o) {
             return divideElements(a.data(), end(a), b.data(), o);
         }},
        {"hamming", "a * (0.54 - 0.46 * np.cos(2 * np.pi * np.arange(n) / (n - 1)))", 1,
         [=](const Values& a, const Values&, const Values&, double* o) {
             // The kernel advances the state it is given, so each run builds a new one that starts
             // at position 0 and spans the whole input.
             DyxWindowState state{0, a.size()};
             return hammingWindow(a.data(), end(a), o, state);
         }},
        {"hann", "a * 0.5 * (1 - np.cos(2 * np.pi * np.arange(n) / (n - 1)))", 1,
         [=](const Values& a, const Values&, const Values&, double* o) {
             DyxWindowState state{0, a.size()};
             return hannWindow(a.data(), end(a), o, state);
         }},
        {"tapered",
         "k = np.arange(n); L = (n + 1) // 4; w = np.pi / L\n"
         "y = np.where(k < L, a * (0.5 - 0.5 * np.cos((k + 1) * w)), a)\n"
         "y = np.where(k >= n - L, a * (0.5 - 0.5 * np.cos((n - k) * w)), y)",
         1, [=](const Values& a, const Values&, const Values&, double* o) {
             // The taper length repeats L of the numpy code with the same integer division. For
             // 1001 elements it is 1002 / 4 = 250, so elements 0 to 249 rise, 751 to 1000 fall and
             // the rest pass unchanged.
             DyxTaperState state{0, a.size(), (a.size() + 1) / 4, 0.0};
             // The step depends on the taper just computed, so it is filled in afterwards. With
             // empty input the taper is 0 and the quotient is infinite, but there is no element to
             // apply it to.
             state.step = 3.141592653589793 / double(state.taper);
             return taperedCosineWindow(a.data(), end(a), o, state);
         }},
    };
}

TEST(MorphVectorKernels, EqualNumpyOverRandomInputs)
{
    // An odd length runs the packed loops and their one-element tail.
    constexpr size_t kCount = 1001;
    // The fixed seed makes a failure repeatable with the same inputs.
    std::mt19937_64 random(119);
    std::uniform_real_distribution<double> signedValues(-100.0, 100.0);
    // The lower bound stays above zero so that the logarithm and the power -1 remain finite.
    std::uniform_real_distribution<double> positiveValues(1e-6, 1000.0);
    Values a(kCount), b(kCount), p(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        a[i] = signedValues(random);
        b[i] = signedValues(random);
        p[i] = positiveValues(random);
    }
    a[0] = -0.5; // floor of -0.5 is -1

    const std::vector<KernelCase> cases = kernelCases();
    // The unpacking order must match the list {a, b, p} passed to numpyArrays below. All cases go
    // into one script, so Python starts once, and outputs[c] belongs to cases[c].
    std::string script = "a, b, p = inputs\nn = len(a)\noutputs = []\n";
    for (const KernelCase& c : cases) {
        const std::string expression = c.numpy;
        if (expression.find('\n') == std::string::npos)
            script += "outputs.append(" + expression + ")\n";
        else
            script += expression + "\noutputs.append(y)\n";
    }
    const std::vector<Values> expected = morphtest::numpyArrays(script, {a, b, p});
    // numpyArrays returns an empty list when the script does not print exactly one number, so this
    // must stop the test before expected[c] is indexed.
    ASSERT_EQ(expected.size(), cases.size());

    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        Values out(kCount, 0.0);
        // Each kernel returns the end of what it wrote, which must be one past the last of the
        // 1001 elements.
        EXPECT_EQ(cases[c].run(a, b, p, out.data()), out.data() + kCount);
        ASSERT_EQ(expected[c].size(), kCount);
        uint64_t worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < kCount; ++i) {
            const uint64_t d = ulpsApart(out[i], expected[c][i]);
            // Only the worst element is reported for each case. The strict comparison keeps the
            // first index among equals, and index 0 stands when all elements match.
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        EXPECT_LE(worst, cases[c].ulps) << "at " << at << ": " << out[at] << " vs " << expected[c][at];
    }

    // Checks the value planted in a[0] without numpy. Truncation towards zero would give 0 here
    // instead of -1.
    Values floored(1);
    floorElements(a.data(), a.data() + 1, floored.data());
    EXPECT_EQ(floored[0], -1.0);
}

TEST(MorphVectorKernels, EmptyInputWritesNothing)
{
    const Values none;
    // The second operand is not empty, so a kernel that took its length from anything but the
    // first range would show up here.
    const Values b{1.0};
    for (const KernelCase& c : kernelCases()) {
        SCOPED_TRACE(c.name);
        // The two marker values reveal any write, and the returned pointer must still be the start
        // of the output.
        Values out{42.0, 43.0};
        EXPECT_EQ(c.run(none, b, none, out.data()), out.data());
        EXPECT_EQ(out, (Values{42.0, 43.0}));
    }
    uint64_t index = 7;
    EXPECT_EQ(offsetIndices(nullptr, nullptr, &index, DyxOffset{1}), &index);
    EXPECT_EQ(index, 7u);
}

TEST(MorphVectorKernels, InPlaceEqualsSeparateOutput)
{
    // The overlapping form runs one element at a time; the results match.
    Values a{1.5, -2.25, 3.0, 1e300, -7.0};
    // The values include a pair of very different size: 1e300 + 1e10 rounds back to 1e300. Results
    // are compared exactly, so both forms must round alike.
    const Values b{0.1, 0.2, 0.3, 1e10, 0.5};
    Values sum(a.size()), scaled(a.size());
    addElements(a.data(), a.data() + a.size(), b.data(), sum.data());
    multiplyByScalar(a.data(), a.data() + a.size(), scaled.data(), kFactor);
    Values inPlace = a;
    addElements(inPlace.data(), inPlace.data() + inPlace.size(), b.data(), inPlace.data());
    EXPECT_EQ(inPlace, sum);
    // The addition overwrote its own input, so the original values are restored before the next
    // kernel runs in place.
    inPlace = a;
    multiplyByScalar(inPlace.data(), inPlace.data() + inPlace.size(), inPlace.data(), kFactor);
    EXPECT_EQ(inPlace, scaled);
}

TEST(MorphVectorKernels, OffsetWrapsOnUnsignedIndices)
{
    // Adding -1 works modulo 2^64: 0 becomes UINT64_MAX, 5 becomes 4 and UINT64_MAX becomes
    // UINT64_MAX - 1. Adding 3 below carries UINT64_MAX over zero to 2.
    const uint64_t in[] = {0, 5, UINT64_MAX};
    uint64_t out[3] = {};
    EXPECT_EQ(offsetIndices(in, in + 3, out, DyxOffset{-1}), out + 3);
    EXPECT_EQ(out[0], UINT64_MAX);
    EXPECT_EQ(out[1], 4u);
    EXPECT_EQ(out[2], UINT64_MAX - 1);
    offsetIndices(in, in + 3, out, DyxOffset{3});
    EXPECT_EQ(out[2], 2u);
}

TEST(MorphVectorKernels, HammingOfFiveOnesStopsAtItsLength)
{
    // The buffers hold one element more than the window length of 5, which leaves room for the
    // call past the end.
    const Values ones(6, 1.0);
    Values out(6, -1.0);
    DyxWindowState state{0, 5};
    hammingWindow(ones.data(), ones.data() + 5, out.data(), state);
    // From 0.54 - 0.46 * cos(2 * pi * k / 4): k = 0 gives 0.54 - 0.46 = 0.08, k = 1 gives 0.54
    // because the cosine is zero, and k = 2 gives 0.54 + 0.46 = 1.
    const double want[] = {0.08, 0.54, 1.0, 0.54, 0.08};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(out[i], want[i], 1e-15) << i;
    EXPECT_EQ(state.position, 5u);
    // Past the end the position stays at the length.
    hammingWindow(ones.data(), ones.data() + 1, out.data() + 5, state);
    EXPECT_EQ(state.position, 5u);
}

TEST(MorphVectorKernels, TaperedWindowPassesTheMiddle)
{
    const Values x{3.0, -2.0, 5.0, -7.0, 11.0, 13.0, 17.0, -19.0, 23.0};
    // The filler 99 shows that the kernel really writes the zero expected in out[8] and does not
    // just skip that element.
    Values out(x.size(), 99.0);
    DyxTaperState state{0, 8, 2, 3.141592653589793 / 2.0};
    taperedCosineWindow(x.data(), x.data() + x.size(), out.data(), state);
    // Elements from the taper length 2 up to 8 - 2 = 6, exclusive, lie between the ramps and must
    // come through bit for bit, hence the exact comparison.
    for (size_t i = 2; i <= 5; ++i)
        EXPECT_EQ(out[i], x[i]) << i;
    EXPECT_DOUBLE_EQ(out[0], 0.5 * x[0]); // rising: 0.5, then 1
    EXPECT_DOUBLE_EQ(out[1], x[1]);
    EXPECT_DOUBLE_EQ(out[6], x[6]); // falling: 1, then 0.5
    EXPECT_DOUBLE_EQ(out[7], 0.5 * x[7]);
    EXPECT_EQ(out[8], 0.0); // beyond the length
    EXPECT_EQ(state.position, 8u);
}

TEST(MorphVectorKernels, WindowsResumeFromTheCallersPosition)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> values(-1.0, 1.0);
    Values x(5);
    for (double& v : x)
        v = values(random);

    // whole starts from its own new state on every call, while piece goes on from a state held
    // outside the lambda.
    struct Window {
        const char* name;
        std::function<void(const double*, const double*, double*)> whole;
        std::function<void(const double*, const double*, double*)> piece; // keeps its state
    };
    // The piece lambdas capture these by reference, so the position survives from one call to the
    // next.
    DyxWindowState hamming{0, 5}, hann{0, 5};
    // With length 5 and taper 2 the falling ramp starts at element 3, exactly where the second
    // piece begins.
    DyxTaperState taper{0, 5, 2, 3.141592653589793 / 2.0};
    const Window windows[] = {
        {"hamming",
         [](const double* f, const double* l, double* o) {
             DyxWindowState s{0, 5};
             hammingWindow(f, l, o, s);
         },
         [&](const double* f, const double* l, double* o) { hammingWindow(f, l, o, hamming); }},
        {"hann",
         [](const double* f, const double* l, double* o) {
             DyxWindowState s{0, 5};
             hannWindow(f, l, o, s);
         },
         [&](const double* f, const double* l, double* o) { hannWindow(f, l, o, hann); }},
        {"tapered",
         [](const double* f, const double* l, double* o) {
             DyxTaperState s{0, 5, 2, 3.141592653589793 / 2.0};
             taperedCosineWindow(f, l, o, s);
         },
         [&](const double* f, const double* l, double* o) { taperedCosineWindow(f, l, o, taper); }},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        Values once(5), pieces(5);
        w.whole(x.data(), x.data() + 5, once.data());
        // The two pieces must run in this order, because the second relies on the position left by
        // the first. Had it restarted at 0, the Hamming factor for element 3 would be 0.08 instead
        // of 0.54.
        w.piece(x.data(), x.data() + 3, pieces.data());
        w.piece(x.data() + 3, x.data() + 5, pieces.data() + 3);
        // Exact equality means that an element's result must not depend on where the call that
        // computed it started.
        EXPECT_EQ(pieces, once);
    }
}

TEST(MorphVectors, EdgeCases)
{
    // 4097 points span 4096 intervals, and the step 0.5 / 4096 is a power of two, so the exact
    // comparisons hold without rounding.
    const DyxVector grid = linspace(0.0, 0.5, 4097);
    ASSERT_EQ(grid.size(), 4097u);
    EXPECT_EQ(grid[0], 0.0);
    EXPECT_EQ(grid[1], 0.5 / 4096);
    EXPECT_EQ(grid[4096], 0.5);
    // A single point is the end value, not the start, and a count of 0 still yields that one
    // point.
    EXPECT_EQ(linspace(2.0, 3.0, 1), (DyxVector{3.0}));
    EXPECT_EQ(linspace(2.0, 3.0, 0), (DyxVector{3.0}));

    EXPECT_TRUE(DyxVector{4.0}.diff().empty());
    EXPECT_EQ((DyxVector{1.0, 4.0, 2.0}.diff()), (DyxVector{3.0, -2.0}));

    // Both zeros give 0, and NaN falls in with the negative numbers as -1.
    const DyxVector signs = DyxVector{0.0, -0.0, 2.5, -1e-300, std::nan("")}.sign();
    EXPECT_EQ(signs, (DyxVector{0.0, 0.0, 1.0, -1.0, -1.0}));
    // -0.0 == 0.0 is true, so the comparison above cannot tell the zeros apart and the sign bit is
    // checked separately.
    EXPECT_FALSE(std::signbit(signs[1]));
    EXPECT_EQ((DyxVector{-0.0, -3.0}.abs()), (DyxVector{0.0, 3.0}));
    EXPECT_FALSE(std::signbit(DyxVector{-0.0}.abs()[0]));

    EXPECT_TRUE((DyxVector{1.0, 2.0}.gather({}).empty()));
    EXPECT_EQ((DyxVector{1.0, 2.0, 3.0}.gather({2, 0, 2})), (DyxVector{3.0, 1.0, 3.0}));

    // Two-operand results take the left operand's length.
    const DyxVector longer{1.0, 2.0, 3.0};
    EXPECT_EQ((DyxVector{1.0, 1.0}.add(longer)), (DyxVector{2.0, 3.0}));
    EXPECT_EQ(scaleVector(2.0, longer), (DyxVector{2.0, 4.0, 6.0}));
    EXPECT_EQ((elementMax(DyxVector{1.0, 5.0}, DyxVector{2.0, 4.0})), (DyxVector{2.0, 5.0}));
    EXPECT_EQ((elementMin(DyxVector{1.0, 5.0}, DyxVector{2.0, 4.0})), (DyxVector{1.0, 4.0}));
    // Note 57 lies 12 semitones below 69, which halves 440 to 220.
    EXPECT_EQ(midiNoteToHz(69.0), 440.0);
    EXPECT_EQ(midiNoteToHz(57.0), 220.0);
}

} // namespace
