#pragma once
// A filter's second-order sections as one rational transfer function: the
// numerator and denominator polynomials in z^-1 that the frequency-response
// operations of the biquad filters evaluate.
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
