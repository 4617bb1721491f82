// The windowed-sinc kernels against python3's math with the same I0
// series, their layout (differences, interleaving, zero tails), and
// release before destruction.
#include "engine/dsp/interpolation_kernel.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// h[0 .. N] of a kernel, computed by python3 from the definition.
std::vector<double> pythonImpulse(const InterpolationKernelSpec& s)
{
    std::ostringstream script;
    // The numbers pass through the stream's default six significant digits. That is exact for the
    // present specs (0.82 prints as 0.82), but a cutoff or β with more digits would reach python
    // rounded. The script prints c itself for h[0], since sin(x × c) / x is 0 / 0 there.
    script << "import math\n"
              "def i0(x):\n"
              "    s = 1.0\n"
              "    m = 1\n"
              "    while True:\n"
              "        t = ((x / 2) ** m / math.factorial(m)) ** 2\n"
              "        s += t\n"
              "        if t < 1e-21: break\n"
              "        m += 1\n"
              "    return s\n"
           << "T, P, c, b = " << s.taps << ", " << s.phases << ", " << s.cutoff << ", " << s.window << "\n"
           << "N = P * ((T - 1) // 2)\n"
              "print(repr(c))\n"
              "for i in range(1, N + 1):\n"
              "    x = math.pi * i / P\n"
              "    u = i / N\n"
              "    a = math.sqrt(max(1 - u * u, 0)) * b / 2\n"
              "    print(repr(math.sin(x * c) / x * i0(2 * a) / i0(b)))\n";
    const std::string path = ::testing::TempDir() + "kernel_oracle.py";
    FILE* file = std::fopen(path.c_str(), "w");
    // Not an ASSERT: those return without a value, which a function returning a vector cannot do.
    // The empty result fails the caller's size check instead.
    EXPECT_NE(file, nullptr);
    if (!file)
        return {};
    std::fputs(script.str().c_str(), file);
    // Closed before python starts, so that the buffered text is on disk when it reads the script.
    std::fclose(file);
    const zt::CommandResult result = zt::runCommand("python3 '" + path + "'");
    EXPECT_EQ(result.exitCode, 0);
    std::vector<double> values;
    std::istringstream lines(result.output);
    // Stops at the first token that is not a number; a short list is caught by the caller's count.
    for (double v; lines >> v;)
        values.push_back(v);
    return values;
}

class KernelTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!zt::haveProgram("python3"))
            GTEST_SKIP() << "python3 is not installed";
    }
    // The kernels are process-wide, so they are released here even when an ASSERT left the test
    // early.
    void TearDown() override { releaseInterpolationKernels(); }
};

TEST_F(KernelTables, EveryEntryMatchesPythonAndThePartsFigures)
{
    ASSERT_TRUE(buildInterpolationKernels());
    const char names[] = "ABCD";
    for (int32_t k = 0; k < 4; ++k) {
        const InterpolationKernelSpec& spec = kInterpolationKernelSpecs[k];
        const InterpolationKernel& kernel = *interpolationKernel(k);
        // 128 × 12 = 1536 for 25 taps, 128 × 4 = 512 for 9.
        const int32_t n = spec.phases * ((spec.taps - 1) / 2);
        ASSERT_EQ(kernel.halfLength(), n) << names[k];
        EXPECT_EQ(kernel.phases(), spec.phases);
        EXPECT_EQ(kernel.taps(), spec.taps);
        const std::vector<double> expected = pythonImpulse(spec);
        // Must be fatal: the loop below indexes `expected` up to n.
        ASSERT_EQ(expected.size(), size_t(n + 1)) << names[k];
        const float* h = kernel.impulse();
        // h is stored as float: near 1 the rounding alone costs up to 6e-8, hence 1e-7.
        for (int32_t i = 0; i <= n; ++i)
            ASSERT_NEAR(h[i], expected[size_t(i)], 1e-7) << names[k] << " h[" << i << "]";
    }
    EXPECT_EQ(interpolationKernel(4), nullptr);

    // The figures quoted for the tables: the window ends at 1 / I0(β), not 0.
    const float* a = gInterpolationKernelA.impulse();
    // h[0] is the limit of sin(x × c) / x, the cutoff, times a window of 1.
    EXPECT_EQ(a[0], 0.9f);
    EXPECT_NEAR(a[1], 0.899926, 1e-6);
    EXPECT_NEAR(a[64], 0.626019, 1e-6);
    EXPECT_NEAR(a[128], 0.0966435, 1e-7);
    EXPECT_NEAR(a[1536], 0.000333597, 1e-9);
    // The last entry of C: sin(4π × 0.82) / 4π is about -0.0613, and dividing by I0(6.6) leaves
    // -0.000526.
    EXPECT_NEAR(gInterpolationKernelC.impulse()[512], -0.000526145, 1e-9);
    EXPECT_EQ(gInterpolationKernelB.halfLength(), 1536);
    EXPECT_EQ(gInterpolationKernelD.halfLength(), 512);
}

TEST_F(KernelTables, DifferencesInterleavingAndZeroTails)
{
    ASSERT_TRUE(buildInterpolationKernels());
    for (int32_t k = 0; k < 4; ++k) {
        const InterpolationKernel& kernel = *interpolationKernel(k);
        const int32_t n = kernel.halfLength();
        const int32_t p = kernel.phases();
        // For 25 taps the three sizes are 2049, 2048 and 4097 floats.
        ASSERT_EQ(kernel.impulseSize(), uint32_t(n + 4 * p + 1));
        ASSERT_EQ(kernel.differencesSize(), uint32_t(n + 4 * p));
        ASSERT_EQ(kernel.interleavedSize(), uint32_t(2 * n + 8 * p + 1));
        const float* h = kernel.impulse();
        const float* d = kernel.differences();
        const float* t = kernel.interleaved();
        // Compared exactly, so d has to match the difference of the stored floats, not one rounded
        // from doubles.
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(d[i], h[i + 1] - h[i]) << k << " d[" << i << "]";
        // d has no entry for N: the differences end with d[N - 1].
        EXPECT_EQ(d[n - 1], h[n] - h[n - 1]);
        for (int32_t i = n; i < n + 4 * p; ++i)
            ASSERT_EQ(d[i], 0.0f) << k << " d[" << i << "]";
        // Starts one later than the tail of d, because h[n] is the window's small but nonzero end.
        for (int32_t i = n + 1; i < n + 4 * p + 1; ++i)
            ASSERT_EQ(h[i], 0.0f) << k << " h[" << i << "]";
        // With n = 1536 the halves meet at 768: t[2] is h[768], and the last pass (i = 767) ends
        // at t[3071] = d[1535]. h[n] has no place of its own; it is h[n - 1] + d[n - 1].
        for (int32_t i = 0; i < n / 2; ++i) {
            ASSERT_EQ(t[4 * i], h[i]) << k << " " << i;
            ASSERT_EQ(t[4 * i + 1], d[i]) << k << " " << i;
            ASSERT_EQ(t[4 * i + 2], h[i + n / 2]) << k << " " << i;
            ASSERT_EQ(t[4 * i + 3], d[i + n / 2]) << k << " " << i;
        }
        for (int32_t i = 2 * n; i < 2 * n + 8 * p + 1; ++i)
            ASSERT_EQ(t[i], 0.0f) << k << " table[" << i << "]";
    }
}

TEST(KernelBuild, I0SeriesStopsAfterTheFirstTinyTerm)
{
    // I0(0) = 1: the first term (0) is added and ends the series.
    EXPECT_EQ(besselI0Series(0.0), 1.0);
    // The tolerance is relative because I0 grows fast: I0(18) is about 6.2 million, where
    // neighbouring doubles lie further apart than 1e-13.
    for (double x : {1.0, 5.6, 9.0, 18.0})
        EXPECT_NEAR(besselI0Series(x), std::cyl_bessel_i(0.0, x), 1e-13 * std::cyl_bessel_i(0.0, x)) << x;
}

TEST(KernelBuild, ReleasedThenDestroyedFreesOnceAndRebuilds)
{
    {
        InterpolationKernel kernel;
        EXPECT_FALSE(kernel.isBuilt());
        ASSERT_TRUE(kernel.build(9, 128, 0.82, 6.6));
        EXPECT_TRUE(kernel.isBuilt());
        kernel.release();
        EXPECT_FALSE(kernel.isBuilt());
        EXPECT_EQ(kernel.impulse(), nullptr);
        EXPECT_EQ(kernel.halfLength(), 0);
        // Destroyed here: a second free would show under the address
        // sanitizer.
    }
    InterpolationKernel kernel;
    ASSERT_TRUE(kernel.build(25, 128, 0.9, 5.6));
    ASSERT_TRUE(kernel.build(9, 128, 0.82, 6.6)) << "a second build replaces the first";
    EXPECT_EQ(kernel.halfLength(), 512);
    EXPECT_EQ(kernel.impulseSize(), 512u + 4 * 128 + 1);
    // A refused build also drops the kernel held before, so the 9-tap tables are gone afterwards.
    EXPECT_FALSE(kernel.build(9, 0, 0.82, 6.6));
    EXPECT_FALSE(kernel.isBuilt());
}

} // namespace
