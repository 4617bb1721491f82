#pragma once
// Analog networks made digital: the tone stacks and coupling networks of
// the amplifier models are given as H(s) = N(s) / D(s), polynomials in s of
// order up to 4 whose coefficients depend on the pot settings. They become
// digital filters by the bilinear transform s = K (1 - z^-1) / (1 + z^-1)
// with K = 2R (R the processing rate; no prewarping), in double
// precision, divided through so that the z^0 term of the denominator is 1.
//
// The signal chains run such a filter in direct form I with their input
// and output histories held as pairs (x[n-1], x[n-3]), (x[n-2], x[n-4]) and
// likewise for y, so the coefficients are stored as b0 twice, then the
// pairs (b1, b3), (b2, b4), (-a1, -a3), (-a2, -a4).
//
// Threads: pure functions; any thread, no allocation.

#include <cstdint>

namespace QV::DSP {

inline constexpr int32_t kMaxNetworkOrder = 4;

// A digital filter of order up to 4: y[n] = Σ b[k] x[n-k] - Σ_{k≥1} a[k] y[n-k],
// a[0] = 1.
struct NetworkCoefficients {
    double b[kMaxNetworkOrder + 1] = {};
    double a[kMaxNetworkOrder + 1] = {};
};

// The bilinear transform of H(s) = Σ numerator[k] s^k / Σ denominator[k] s^k
// (ascending powers, `order` + 1 coefficients each, order 1 .. 4) with
// K = `k`. False, with `out` left alone, when the order is outside 1 .. 4 or
// the z^0 term of the transformed denominator is 0 (or not finite).
bool bilinearTransform(const double* numerator, const double* denominator, int32_t order, double k,
    NetworkCoefficients& out) noexcept;

// The stored layout of a fourth-order set (terms above the order are 0):
// b0, b0, b1, b3, b2, b4, -a1, -a3, -a2, -a4.
void storeNetworkPairs(const NetworkCoefficients& c, float out[10]) noexcept;
// The same in double precision, for the chains that run their networks so.
void storeNetworkPairs(const NetworkCoefficients& c, double out[10]) noexcept;

} // namespace QV::DSP
