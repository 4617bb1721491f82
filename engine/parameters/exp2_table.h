#pragma once
// The process-wide table of powers of two that filters, effects and the
// parameter display maps read instead of calling exp or pow: entry i holds
// 2^(i * c - 20) with c the single-precision 1/60, for i = 0..2400, beside
// the difference to the next entry. Sixty entries make an octave and entry
// 1200 stands for 1; the single-precision exponent leaves relative
// deviations of up to about 3e-6 (entry 1200 holds 1.0000013), which are
// part of the table.
//
// Built once by the static initialiser of its one instance, before any
// filter or effect exists, and only read afterwards: every function here may
// run on any thread, the audio thread included, and allocates nothing.

#include <array>
#include <cstdint>

namespace QV::DSP {

class Exp2Table {
public:
    struct Entry {
        float value;
        float step; // value of the next entry minus this one; 0 for the last
    };

    static constexpr int32_t kLastIndex = 2400;

    // Interpolated 2^(r/60 - 20). An index of 2400 or more gives the last
    // entry's value, a negative one (or NaN) 0.
    static float lookup(float r) noexcept;

    // The entry i, 0..2400.
    static const Entry& entry(int32_t i) noexcept { return table()[static_cast<std::size_t>(i)]; }

private:
    static const std::array<Entry, kLastIndex + 1>& table() noexcept;
};

// The lookup the filter and effect cores inline: as Exp2Table::lookup
// inside the table, but every index outside 0..2399 (NaN included) gives
// 2^20, which their min(1, ...) coefficients turn into 1.
float exp2Lookup(float r) noexcept;

// Hz of a pitch n on the MIDI note scale (69 = 440 Hz): exp2Lookup(5n + 1381.8816).
inline float exp2PitchHz(float note) noexcept { return exp2Lookup(note * 5.0f + 1381.8816f); }

// The fast power of two and its matching logarithm, from the bits of a
// 32-bit float with a quadratic correction of the fraction. fastPow2 covers
// exponents of about -126..127; fastLog2 expects a positive finite value.
float fastPow2(float a) noexcept;
float fastLog2(float v) noexcept;

} // namespace QV::DSP
