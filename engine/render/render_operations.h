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

// One second-order section, in field order: the feed-forward coefficients of
// the previous input, the current input, the two feedback coefficients (the
// negated denominator terms: y[n] = current x[n] + previous x[n-1] +
// beforeLast x[n-2] + feedback1 y[n-1] + feedback2 y[n-2]) and the
// feed-forward coefficient of the input before last.
template <class T>
struct BBiquadSection {
    T previousInput;
    T currentInput;
    T feedback1;
    T feedback2;
    T inputBeforeLast;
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
