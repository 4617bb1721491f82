#pragma once
// A filter's second-order sections as one rational transfer function: the
// numerator and denominator polynomials in z^-1 that the frequency-response
// operations of the biquad filters evaluate, for sections in series and for
// a pair of sections side by side.
//
// A section is five coefficients in the order b1, b2, a1, a2, b0 of
// y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 (feedback added), so its transfer
// function is (b0 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2); the
// sections of one filter lie back to back. The results hold the coefficient
// of z^-k at index k. The denominator is written negated: -1 first, then the
// feedback coefficients of the equivalent single recursion in the same
// (added) convention.
//
// Threads: pure functions; any thread, no allocation.

#include <cstdint>

// The cascade of order / 2 sections (rounded towards zero; none below order
// 2): numerator and denominator each receive order + 1 doubles. Orders above
// 6 keep the coefficients up to z^-6 and write zeros after them; a negative
// order writes nothing. The single-precision form widens each coefficient to
// double and multiplies out in double, like the double form.
void cascadeToDirectForm(const float* sections, int32_t order, double* numerator, double* denominator) noexcept;
void cascadeToDirectForm(const double* sections, int32_t order, double* numerator, double* denominator) noexcept;

// Two sections side by side (ten coefficients, the sum of their transfer
// functions): numerator and denominator each receive five doubles, N1 D2 +
// N2 D1 and D1 D2, both negated (the denominator starts with -1; the
// numerator's sign does not change the magnitude). The single-precision form
// evaluates each coefficient in single precision and widens the result; the
// double form works in double throughout.
void parallelPairToDirectForm(const float* sections, double* numerator, double* denominator) noexcept;
void parallelPairToDirectForm(const double* sections, double* numerator, double* denominator) noexcept;
