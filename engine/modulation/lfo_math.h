#pragma once
// The small numeric helpers of the modulation sources: the speed mapping of
// the internal modulators, the fast exponential, and the 32-bit generator
// behind the random LFOs and the random external sources.
//
// Every function here is pure (the generator changes only the state it is
// handed), allocates nothing and may run on any thread.

#include <cstdint>

// Hz of a normalised speed v: 2^(14.316152 v - 6.584316) with v clamped to
// 0 .. 1 (NaN counts as 0), by the fast power of two; about 0.0104 to
// 212.6 Hz.
float mapNormalisedToFrequency(float v) noexcept;

// The reverse: (ln hz + 4.567714) × 0.10066117 clamped to 0 .. 1, ln by the
// fast logarithm; 1 Hz gives about 0.4598. Zero, negative or NaN give 0.
float mapFrequencyToNormalised(float hz) noexcept;

// e^y by the fast power of two of y × 1.442695 (single precision; within
// about 0.5 % of the exact value). Exponents past what a float holds give
// the ends of its range.
float fastExp(float y) noexcept;

// One step of the generator: x <- x × 196314165 + 907633515 (mod 2^32), then
// the low 23 bits of x as the mantissa of a float in [2, 4) minus 3: a value
// uniform in [-1, 1).
float nextRandomValue(uint32_t& state) noexcept;

// The value of the generator word x without stepping it (see above).
float randomValueOf(uint32_t x) noexcept;

// The millisecond count that seeds the random LFOs: the current clock's
// time in ms, cut to 32 bits (tests install a manual clock to fix it).
uint32_t randomSeedMillis() noexcept;
