#include "engine/modulation/lfo_math.h"

#include "engine/parameters/exp2_table.h"
#include "engine/parameters/par_value_mappers.h"
#include "varave/gp/clock.h"

#include <bit>

// The parameter table's frequency descriptor and the modulators share one
// pair of mappings: the descriptor's functions are the ones used here.
float mapNormalisedToFrequency(float v) noexcept { return physLfoFrequency(v); }

float mapFrequencyToNormalised(float hz) noexcept
{
    // The bit-pattern logarithm reads a negative number's sign bit as a huge
    // exponent; everything at or below 0 is the slowest speed.
    if (!(hz > 0.0f))
        return 0.0f;
    return normLfoFrequency(hz);
}

float fastExp(float y) noexcept { return QV::DSP::fastPow2(y * 1.442695f); }

float randomValueOf(uint32_t x) noexcept
{
    return std::bit_cast<float>((x & 0x7FFFFFu) | 0x40000000u) - 3.0f;
}

float nextRandomValue(uint32_t& state) noexcept
{
    state = state * 196314165u + 907633515u;
    return randomValueOf(state);
}

uint32_t randomSeedMillis() noexcept
{
    return static_cast<uint32_t>(static_cast<uint64_t>(currentClock().nowMicros() / 1000));
}
