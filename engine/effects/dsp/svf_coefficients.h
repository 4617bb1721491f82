#pragma once
// The coefficient table of the Chamberlin state-variable filters of the
// effects (the rotator's crossover and band filters): for a damping d
// (1/Q, 0 .. 1) and a MIDI note, the integrator coefficient f and the
// damping coefficient q of the recursion
//     hp = x - (band q + low);  band += f hp;  low += f band
// read from two 11 × 11 tables over damping (rows, steps of 0.1) and
// frequency (columns, steps of a tenth of the Nyquist frequency) by
// bilinear interpolation.
//
// Each entry places the recursion's poles where the analog prototype
// s² + d ω s + ω² has its poles mapped by z = e^(sT), so that the filter
// keeps its frequency and damping up to the Nyquist frequency, where the
// plain f = 2 sin(π fc / rate), q = d drifts; at low frequencies both
// agree.
//
// Threads: the tables are built by the static initialiser of their one
// instance and only read afterwards; any thread, no allocation.

namespace QV::DSP {

struct SvfCoefficients {
    float f = 0.0f;
    float q = 0.0f;
};

// The coefficients for `damping` (rows: trunc(10 d), d >= 1 the last row,
// d < 0 the first) and `note` (columns from 440 × 2^((note - 69) / 12) ×
// 2 / rate × 10, 10 or more the last) at `rate` Hz.
SvfCoefficients svfCoefficientLookup(float note, float damping, float rate) noexcept;

// The table entry at row `row` and column `column` (0 .. 10 each).
SvfCoefficients svfCoefficientEntry(int row, int column) noexcept;

} // namespace QV::DSP
