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

// Two designs of one network crossfaded by `fade` (0 .. 1): [0] the newest,
// [1] the one it replaced, each with its own histories.
inline double runCrossfaded(const double (&designs)[2][10], BFourthOrderHistory (&h)[2], double x, float fade) noexcept
{
    const double first = runFourthOrder(designs[0], h[0], x);
    const double second = runFourthOrder(designs[1], h[1], x);
    return second + static_cast<double>(fade) * (first - second);
}

// A new design of H(s) for a crossfaded network. With `crossfade` the
// newest design and every channel block's histories become the previous
// ones and the new design starts from rest; without, both take the new
// design from rest. histories(i) gives block i's two histories. Answers
// the value the network's crossfade lane starts from (0 to fade the new
// design in, 1).
template <class Histories>
float replaceNetworkDesign(double (&designs)[2][10], const double (&n)[5], const double (&d)[5], int32_t order,
    double k, bool crossfade, int32_t blocks, Histories&& histories) noexcept
{
    for (int32_t i = 0; i < 10; ++i)
        designs[1][i] = designs[0][i];
    designNetworkFilter(n, d, order, k, designs[0]);
    if (!crossfade)
        for (int32_t i = 0; i < 10; ++i)
            designs[1][i] = designs[0][i];
    for (int32_t b = 0; b < blocks; ++b) {
        BFourthOrderHistory(&h)[2] = histories(b);
        h[1] = crossfade ? h[0] : BFourthOrderHistory();
        h[0] = BFourthOrderHistory();
    }
    return crossfade ? 0.0f : 1.0f;
}

} // namespace QV::DSP
