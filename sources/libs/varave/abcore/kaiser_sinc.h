#pragma once
// The Kaiser-windowed sinc that the integer-ratio filters of the sample-rate
// converter and the effects' oversampling filters are built from.
//
// Threads: pure functions; any thread, the audio thread included.

#include <cstdint>

namespace QV::AB {

// The modified Bessel function of the first kind and order zero, by the
// polynomial approximations of Abramowitz and Stegun 9.8.1 (|x| below 3.75,
// absolute error under 1.6e-7 of the normalised form) and 9.8.2 (from 3.75,
// relative error under 1.9e-7). Even in x.
double besselI0(double x) noexcept;

// sin(πa)/(πa) · I0(beta · √(1 − (2a/length)²)) / I0(beta): a sinc windowed
// by a Kaiser window spanning `length` (centred on 0) with shape `beta`.
// Exactly 1 at a = 0; 0 where |a| reaches length/2 or beyond (outside the
// window) and for length 0.
float kaiserSinc(float a, uint32_t length, float beta) noexcept;

} // namespace QV::AB
