#pragma once
// The four LFO waveform tables: one cycle each over 4,096 entries, entry k
// standing for phase k / 4096, stored with six significant digits. The data
// is written at build time by lfo_table_gen (the Fourier sums below), so no
// trigonometric function runs while audio plays.
//
// - sine: sin(2 pi k / 4096);
// - sawtooth: (2 / pi) × sum of sin(2 pi n k / 4096) / n, n = 1 .. 2047: a
//   band-limited falling ramp, 0 at entry 0, overshooting to ±1.17849 next
//   to the jump;
// - triangle: (8 / pi^2) × sum of (-1)^((n - 1) / 2) sin(2 pi n k / 4096) /
//   n^2 over odd n up to 2047: 0 at entry 0, 0.9998 at 1,024;
// - square: (4 / pi) × sum of sin(2 pi n k / 4096) / n over odd n up to
//   2047: about +1 on the first half, -1 on the second, overshoots ±1.17898.

#include <cstdint>

inline constexpr int32_t kLfoTableSize = 4096;

extern const float kLfoSineTable[kLfoTableSize];
extern const float kLfoSawtoothTable[kLfoTableSize];
extern const float kLfoTriangleTable[kLfoTableSize];
extern const float kLfoSquareTable[kLfoTableSize];
