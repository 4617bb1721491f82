#pragma once
// A coupling network with grid conduction, one lane of the amplifier
// models' coupling sections. The lane is the bilinear transform (s =
// T (1 - z^-1) / (1 + z^-1), T = 2R) of an analog network given by its
// denominator D(s), input numerator N(s) and conduction numerator E(s), and
// two constants: the conduction constant G and the onset voltage V. Below
// the onset the lane is the linear filter N / D; above it the grid conducts,
// and the output rises with the slope G / (G d0 - e0) instead, continuously
// at the onset.
//
// Threads: pure values and functions; any thread, no allocation.

#include <cstdint>

namespace QV::DSP {

// The z-coefficients (of z^0, z^-1, z^-2) of a polynomial in s of order 1
// (c[0] + c[1] s) or 2 (c[0] + c[1] s + c[2] s^2).
inline void firstOrderZ(const double (&c)[3], double t, double (&z)[3]) noexcept
{
    z[0] = c[1] * t + c[0];
    z[1] = c[0] - c[1] * t;
    z[2] = 0.0;
}
inline void secondOrderZ(const double (&c)[3], double t, double (&z)[3]) noexcept
{
    const double t2 = t * t;
    z[0] = c[2] * t2 + c[1] * t + c[0];
    z[1] = 2.0 * c[0] - 2.0 * c[2] * t2;
    z[2] = c[2] * t2 - c[1] * t + c[0];
}

struct ConductionLane {
    float m0 = 0.0f;
    float threshold = 0.0f;        // V d0
    float lowerSlope = 0.0f;       // 1 / d0
    float upperSlope = 0.0f;       // G / (G d0 - e0)
    float upperOffset = 0.0f;      // -V e0 / (G d0 - e0)
    float conductionSlope = 0.0f;  // 1 / (G d0 - e0)
    float conductionOffset = 0.0f; // -V d0 / (G d0 - e0)
    float m1 = 0.0f, d1 = 0.0f, e1 = 0.0f;
    float m2 = 0.0f, d2 = 0.0f, e2 = 0.0f;

    // From the z-coefficients of D, N and E and the constants G and V.
    void design(const double (&d)[3], const double (&m)[3], const double (&e)[3], double g, double v) noexcept
    {
        const double below = d[0] != 0.0 ? 1.0 / d[0] : 0.0;
        const double span = g * d[0] - e[0];
        const double above = span != 0.0 ? 1.0 / span : 0.0;
        m0 = static_cast<float>(m[0]);
        threshold = static_cast<float>(v * d[0]);
        lowerSlope = static_cast<float>(below);
        upperSlope = static_cast<float>(g * above);
        upperOffset = static_cast<float>(-v * e[0] * above);
        conductionSlope = static_cast<float>(above);
        conductionOffset = static_cast<float>(-v * d[0] * above);
        m1 = static_cast<float>(m[1]);
        d1 = static_cast<float>(d[1]);
        e1 = static_cast<float>(e[1]);
        m2 = static_cast<float>(m[2]);
        d2 = static_cast<float>(d[2]);
        e2 = static_cast<float>(e[2]);
    }

    // One step for the input x with the lane's states s1 and s2 (s2 stays
    // 0 in a first-order lane); answers the output.
    float step(float x, float& s1, float& s2) const noexcept
    {
        const float w = m0 * x + s1;
        float y, c;
        if (w <= threshold) {
            y = w * lowerSlope;
            c = 0.0f;
        } else {
            y = w * upperSlope + upperOffset;
            c = w * conductionSlope + conductionOffset;
        }
        s1 = m1 * x - d1 * y + e1 * c + s2;
        s2 = m2 * x - d2 * y + e2 * c;
        return y;
    }
};

// An analog coupling network: denominator, input numerator and conduction
// numerator (ascending powers of s), G and V, first or second order.
struct ConductionNetwork {
    double d[3], n[3], e[3];
    double g, v;
    bool second;
};

// The lane of `net` for T = 2R.
inline void designConduction(ConductionLane& lane, const ConductionNetwork& net, double t) noexcept
{
    double d[3], m[3], e[3];
    if (net.second) {
        secondOrderZ(net.d, t, d);
        secondOrderZ(net.n, t, m);
        secondOrderZ(net.e, t, e);
    } else {
        firstOrderZ(net.d, t, d);
        firstOrderZ(net.n, t, m);
        firstOrderZ(net.e, t, e);
    }
    lane.design(d, m, e, net.g, net.v);
}

} // namespace QV::DSP
