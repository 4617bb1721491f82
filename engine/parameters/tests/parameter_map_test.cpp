/*
 * Tests a map from a control position to a value, by a linear or logarithmic range or by a spline
 * through eleven points on a shared grid. The spline is built first and takes effect in toValue
 * once useSpline is set, while linear and inverse keep to the range.
 */
#include "engine/parameters/parameter_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Rises by 2.625 per point up to 18.375 and then jumps to 30, so the curvature gathers at the
// upper end.
constexpr std::array<double, 11> kCurve = {-5.25, -2.625, 0.0, 2.625, 5.25, 7.875, 10.5, 13.125, 15.75, 18.375, 30.0};

TEST(ParameterMap, DefaultsAndTheSharedGrid)
{
    const ParameterMap map;
    EXPECT_EQ(map.value, 0.5);
    EXPECT_EQ(map.minimum, 0.0);
    EXPECT_EQ(map.maximum, 1.0);
    EXPECT_FALSE(map.logarithmic);
    EXPECT_FALSE(map.useSpline);
    // The grid holds single-precision tenths widened to double, hence the digits after 0.1.
    EXPECT_EQ(ParameterMap::grid()[1], 0.10000000149011612);
    EXPECT_EQ(ParameterMap::grid()[10], 1.0);
    EXPECT_EQ(map.toValue(), 0.5);
}

TEST(ParameterMap, SplineThroughItsPoints)
{
    // A straight line stays a straight line everywhere.
    ParameterMap line;
    std::array<double, 11> y{};
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = 3.0 * ParameterMap::grid()[i] - 1.0;
    ASSERT_TRUE(line.build(y));
    // The step is 1/32, exact in binary, so the loop reaches t = 1 without drift.
    for (double t = 0.0; t <= 1.0; t += 0.03125)
        EXPECT_NEAR(line.spline(t), 3.0 * t - 1.0, 1e-12) << t;

    // Any curve passes through its points; natural ends have no curvature,
    // a zero-slope start is flat.
    ParameterMap natural;
    ParameterMap flatStart;
    ASSERT_TRUE(natural.build(kCurve));
    ASSERT_TRUE(flatStart.build(kCurve, 11.0, ParameterMap::kNaturalEnd));
    for (std::size_t i = 0; i < kCurve.size(); ++i) {
        EXPECT_NEAR(natural.spline(ParameterMap::grid()[i]), kCurve[i], 1e-12) << i;
        EXPECT_NEAR(flatStart.spline(ParameterMap::grid()[i]), kCurve[i], 1e-12) << i;
    }
    // The second difference approximates the second derivative. With h = 1e-6 rounding errors near
    // 1e-15 are divided by 1e-12, which the tolerance of 0.2 absorbs.
    auto curvature = [](const ParameterMap& m, double t, double h) {
        return (m.spline(t + h) - 2.0 * m.spline(t) + m.spline(t - h)) / (h * h);
    };
    EXPECT_NEAR(curvature(natural, 1e-6, 1e-6), 0.0, 0.2);
    EXPECT_NEAR(curvature(natural, 1.0 - 1e-6, 1e-6), 0.0, 0.2);
    EXPECT_GT(std::fabs(curvature(natural, 0.95, 1e-4)), 100.0); // the steep last step bends it
    EXPECT_NEAR((flatStart.spline(1e-7) - flatStart.spline(0.0)) / 1e-7, 0.0, 1e-3);
    EXPECT_GT(std::fabs((natural.spline(1e-7) - natural.spline(0.0)) / 1e-7), 1.0);

    // With x zero throughout, neighbouring points have no distance between them and no slope
    // exists, so build has to refuse.
    double x[11] = {};
    EXPECT_FALSE(natural.build(x, kCurve.data(), 10, 1e32, 1e32));
}

TEST(ParameterMap, ForwardAndInverseMaps)
{
    ParameterMap map;
    map.minimum = -5.0;
    map.maximum = 20.0;
    ASSERT_TRUE(map.build(kCurve));
    map.useSpline = true;

    map.value = -0.5;
    // Outside 0..1 the spline holds its end points. These differ from minimum and maximum, so a
    // mix-up of the two would show.
    EXPECT_EQ(map.toValue(), kCurve[0]);
    map.value = 1.5;
    EXPECT_EQ(map.toValue(), kCurve[10]);
    map.value = 0.5;
    EXPECT_NEAR(map.toValue(), 7.875, 1e-12);
    // -5 + 0.5 * 25 = 7.5, where the spline gives 7.875.
    EXPECT_EQ(map.linear(0.5), 7.5); // never the spline
    EXPECT_EQ(map.inverse(7.5), 0.5);
    EXPECT_EQ(map.inverse(100.0), 1.0);
    EXPECT_EQ(map.inverse(-100.0), 0.0);
    EXPECT_EQ(map.inverse(std::numeric_limits<double>::quiet_NaN()), 0.0);

    ParameterMap hz;
    hz.minimum = 1500.0;
    hz.maximum = 22000.0;
    hz.logarithmic = true;
    // Halfway on a logarithmic range is the geometric mean, about 5745 here, not the arithmetic
    // 11750.
    EXPECT_NEAR(hz.linear(0.5), std::sqrt(1500.0 * 22000.0), 1e-9);
    EXPECT_NEAR(hz.inverse(hz.linear(0.3)), 0.3, 1e-12);
    // Zero and negative values have no logarithm; the inverse answers the lower end for them.
    EXPECT_EQ(hz.inverse(0.0), 0.0);
    EXPECT_EQ(hz.inverse(-1.0), 0.0);
    EXPECT_EQ(hz.inverse(50000.0), 1.0);
}

} // namespace
