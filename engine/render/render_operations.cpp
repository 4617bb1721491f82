/*
 * Designs low-pass sections in double precision with a rounded single-precision form, finds the
 * curve segment that holds an x, and turns a parameter tag into its modulation destination.
 */
#include "render_operations.h"

#include "engine/parameters/par_descriptor.h"
#include "engine/serialisation/blocks/mod_shaping.h"

#include <cmath>
#include <numbers>

// Works from one pole rp + i·ip of the prototype, its conjugate being implied. For p = 0, n = 2
// and no ripple the pole is -0.707 + 0.707i, so m = 1, d ≈ 8.284, c ≈ 0.144, a1 ≈ 0.677 and a2 ≈
// -0.254. The gain at zero frequency is 1/m, which is 1 only while the pole lies on the unit
// circle.
BBiquadSection<double> designChebyshevSectionDouble(int32_t p, int32_t n, double ripplePercent) noexcept
{
    constexpr double kPi = std::numbers::pi;
    // 4t and t² for t = 2 tan(1/2).
    constexpr double kFourT = 4.370419918750324;
    constexpr double kTSquared = 1.1937856416380994;

    const double angle = kPi / (2.0 * n) + p * kPi / n;
    double rp = -std::cos(angle);
    double ip = std::sin(angle);
    // Without ripple, ratio² - 1 would be 0 and e infinite, so the Butterworth pole stays as it
    // is.
    if (ripplePercent > 0.0001) {
        const double ratio = 100.0 / (100.0 - ripplePercent);
        const double e = 1.0 / std::sqrt(ratio * ratio - 1.0);
        const double v = std::log(e + std::sqrt(e * e + 1.0)) / n;
        const double k = std::log(e + std::sqrt(e * e - 1.0)) / n;
        rp *= std::sinh(v) / std::cosh(k);
        ip *= std::cosh(v) / std::cosh(k);
    }
    const double m = rp * rp + ip * ip;
    const double d = 4.0 - kFourT * rp + m * kTSquared;
    const double c = kTSquared / d;
    return {2.0 * c, c, (8.0 - 2.0 * m * kTSquared) / d, (-4.0 - kFourT * rp - m * kTSquared) / d, c};
}

BBiquadSection<float> designChebyshevSection(int32_t p, int32_t n, float ripplePercent) noexcept
{
    const BBiquadSection<double> s = designChebyshevSectionDouble(p, n, double(ripplePercent));
    // b1 is doubled from the rounded c, so b0 : b1 : b2 stays exactly 1 : 2 : 1.
    const float c = float(s.b2);
    return {2.0f * c, c, float(s.a1), float(s.a2), c};
}

int32_t findBreakpointSegment(const BModCurve& curve, float x) noexcept
{
    const int32_t n = curve.count;
    if (n < 2 || n > BModCurve::kMaxPoints || x < curve.points[0].x)
        return -1;
    if (x >= curve.points[n - 1].x)
        return n - 2;
    // Here points[0].x <= x < points[n - 1].x: find the last k with
    // points[k].x <= x, four points a step while four remain.
    int32_t k = 0;
    // Skipping four points relies on x values in ascending order. With 7 points and x between
    // points 5 and 6, k goes 0, 4, 5. Among points of equal x the last one is taken.
    while (k + 4 < n && curve.points[k + 4].x <= x)
        k += 4;
    while (k + 1 < n && curve.points[k + 1].x <= x)
        ++k;
    return k;
}

int32_t destinationOfTag(int32_t tag) noexcept
{
    if (tag < 1 || tag >= kParDescriptorCount)
        return -1;
    const int32_t destination = BParDescriptorTable[size_t(tag)].destination;
    // A destination of 0 in the table means none.
    return destination != 0 ? destination : -1;
}
