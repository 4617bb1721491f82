#pragma once
// The script language's random source: an own generator of 15-bit values
// per engine (the C library's rand() takes a lock, which the audio thread
// must not), combined into random(a, b) as the language defines it.

#include <cstdint>

// The next 15-bit value (0 .. 32767) of generator `state`.
int32_t nextScriptRandom(uint32_t& state) noexcept;
// random(a, b): a value between the smaller and the larger of a and b, both
// included, from three successive draws of `state`. The width and the sum
// are taken in 64 bits, so that bounds further apart than 2147483646 still
// give a value within them.
int32_t scriptRandomBetween(uint32_t& state, int32_t a, int32_t b) noexcept;
