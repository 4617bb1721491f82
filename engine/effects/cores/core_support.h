#pragma once
// What the effect cores share. The fast exponential of the dynamics and transient cores: e^x read from
// the program's one table of powers of two (QV::DSP::Exp2Table), index
// x * 86.5617 + 1200 (86.5617 = 1200 / ln 2^20), linearly interpolated.
// Inside -13.86 .. 13.86 it follows e^x within about 2e-5 relative. Below
// that range (and for NaN) it answers the table's first entry, 2^-20, so a
// very negative exponent stays a very small factor; above it 2^20.
//
// Threads: any; reads a table built before any core exists, allocates
// nothing.

#include "engine/parameters/exp2_table.h"

#include <cstdint>

namespace QV::DSP {

inline float fastExp(float x) noexcept
{
    const float y = x * 86.5617f + 1200.0f;
    if (!(y >= 0.0f))
        return Exp2Table::entry(0).value;
    if (y >= float(Exp2Table::kLastIndex))
        return Exp2Table::entry(Exp2Table::kLastIndex).value;
    const int32_t i = int32_t(y);
    const Exp2Table::Entry& e = Exp2Table::entry(i);
    return e.value + (y - float(i)) * e.step;
}

// The glides of the cores: every current value takes its target and the
// glide is marked changed, so the next control block ends it at once.
template <class Glide>
void snapGlide(Glide& glide) noexcept
{
    for (int32_t v = 0; v < Glide::kVectors; ++v)
        glide.current[v] = glide.target[v];
    glide.start();
}

// Lane `index` of a glide's vectors (index / 4, index % 4).
template <class Vector>
float& glideLane(Vector* vectors, int32_t index) noexcept
{
    return vectors[index / 4].lane[index % 4];
}

// A normalised value as the cores take it: below 0 or NaN 0, above 1 1.
inline float unitInterval(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

} // namespace QV::DSP
