#pragma once
// Small operations the render path and the engine's clients share: the
// low-pass section design of the filter set-up code, the segment lookup in a
// modulation curve's breakpoints and the modulation destination of a
// parameter tag.
//
// Threads: pure functions of their arguments (the curve is read, never
// written); any thread, no allocation.

#include <cstdint>

class BModCurve;

// One second-order section, five coefficients in the order b1, b2, a1, a2,
// b0 of the recursion y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] +
// a2 y[n-2]: the feedback coefficients are stored so that they are added
// (the negated denominator terms).
template <class T>
struct BBiquadSection {
    T b1;
    T b2;
    T a1;
    T a2;
    T b0;
};

// Section p (0-based, 0 .. n/2 - 1) of an n-pole (even n, at least 2)
// Chebyshev low-pass with a pass-band ripple of `ripplePercent` per cent, or
// a Butterworth low-pass for a ripple of 0.0001 or less. The analog
// prototype is mapped with the bilinear transform at t = 2 tan(1/2), that is
// a cut-off of 1/pi of the Nyquist frequency; no frequency transformation
// and no gain normalisation. The single-precision form rounds each
// coefficient of the double computation once.
BBiquadSection<double> designChebyshevSectionDouble(int32_t p, int32_t n, double ripplePercent) noexcept;
BBiquadSection<float> designChebyshevSection(int32_t p, int32_t n, float ripplePercent) noexcept;

// The segment k of `curve` ([point k, point k + 1) by x) that holds x: -1
// for x before the first point, count - 2 for x at or past the last point,
// and -1 for a curve of fewer than two points (which has no segment).
int32_t findBreakpointSegment(const BModCurve& curve, float x) noexcept;

// The modulation destination a parameter tag feeds: the destination of the
// tag's descriptor record for tags 1 .. 363; -1 for every other tag and
// for a record without a destination.
int32_t destinationOfTag(int32_t tag) noexcept;
