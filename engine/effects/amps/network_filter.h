#pragma once
// The fourth-order filters the amplifier models run their analog networks
// through (tone stacks, gain and feedback networks): the bilinear design in
// the stored layout b0, b0, (b1, b3), (b2, b4), (-a1, -a3), (-a2, -a4), and
// one direct-form-I step in double precision.
//
// Threads: pure values and functions; any thread, no allocation.

#include "engine/effects/dsp/analog_network.h"

#include <cstdint>

// A fourth-order filter's histories: x[n-1] .. x[n-4], y[n-1] .. y[n-4].
struct BFourthOrderHistory {
    double x[4] = {};
    double y[4] = {};
};

namespace QV::DSP {

// One step of the filter `c` (stored layout) on x.
inline double runFourthOrder(const double (&c)[10], BFourthOrderHistory& h, double x) noexcept
{
    const double y = c[0] * x + c[2] * h.x[0] + c[4] * h.x[1] + c[3] * h.x[2] + c[5] * h.x[3] + c[6] * h.y[0]
        + c[8] * h.y[1] + c[7] * h.y[2] + c[9] * h.y[3];
    h.x[3] = h.x[2];
    h.x[2] = h.x[1];
    h.x[1] = h.x[0];
    h.x[0] = x;
    h.y[3] = h.y[2];
    h.y[2] = h.y[1];
    h.y[1] = h.y[0];
    h.y[0] = y;
    return y;
}

// The bilinear design of H(s) = n(s) / d(s) (ascending powers, order 1 .. 4)
// for K = k in the stored layout; a network without a z^0 denominator term
// passes nothing.
inline void designNetworkFilter(const double (&n)[5], const double (&d)[5], int32_t order, double k,
    double (&out)[10]) noexcept
{
    NetworkCoefficients c;
    if (!bilinearTransform(n, d, order, k, c))
        c = NetworkCoefficients();
    storeNetworkPairs(c, out);
}

} // namespace QV::DSP
