#include "engine/parameters/exp2_table.h"

#include <bit>
#include <cmath>

namespace QV::DSP {

namespace {

std::array<Exp2Table::Entry, Exp2Table::kLastIndex + 1> buildTable() noexcept
{
    // The exponent is formed in single precision on purpose: the table's
    // content is defined by these roundings, not by exact powers of two.
    constexpr float kStep = 0.016666668f;
    std::array<Exp2Table::Entry, Exp2Table::kLastIndex + 1> t{};
    t[0].value = std::pow(2.0f, -20.0f);
    for (int32_t i = 1; i <= Exp2Table::kLastIndex; ++i) {
        const float exponent = static_cast<float>(i) * kStep - 20.0f;
        t[static_cast<std::size_t>(i)].value = std::pow(2.0f, exponent);
        t[static_cast<std::size_t>(i - 1)].step = t[static_cast<std::size_t>(i)].value - t[static_cast<std::size_t>(i - 1)].value;
    }
    t[Exp2Table::kLastIndex].step = 0.0f;
    return t;
}

float interpolate(const Exp2Table::Entry& e, float r, int32_t i) noexcept
{
    return e.value + (r - static_cast<float>(i)) * e.step;
}

// Builds the table while the program's globals are initialised, so that no
// audio-thread reader is ever the first one.
const bool kExp2BuiltAtStart = (Exp2Table::entry(0), true);

} // namespace

const std::array<Exp2Table::Entry, Exp2Table::kLastIndex + 1>& Exp2Table::table() noexcept
{
    static const std::array<Entry, kLastIndex + 1> t = buildTable();
    return t;
}

float Exp2Table::lookup(float r) noexcept
{
    if (!(r > -1.0f))
        return 0.0f;
    if (r >= static_cast<float>(kLastIndex))
        return entry(kLastIndex).value;
    const int32_t i = static_cast<int32_t>(r);
    return interpolate(entry(i), r, i);
}

float exp2Lookup(float r) noexcept
{
    if (!(r > -1.0f && r < static_cast<float>(Exp2Table::kLastIndex)))
        return 1048576.0f;
    const int32_t i = static_cast<int32_t>(r);
    return interpolate(Exp2Table::entry(i), r, i);
}

float fastPow2(float a) noexcept
{
    // Outside the exponents a float can hold the bits would not form a
    // number; the ends of the range stand in for them.
    if (!(a > -126.0f))
        a = -126.0f;
    else if (a > 127.0f)
        a = 127.0f;
    const float f = a - std::floor(a);
    const float biased = (a + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f;
    return std::bit_cast<float>(static_cast<int32_t>(biased));
}

float fastLog2(float v) noexcept
{
    const float x = static_cast<float>(std::bit_cast<int32_t>(v)) * 1.1920929e-7f - 127.0f;
    const float f = x - std::floor(x);
    return x + (f - f * f) * 0.346607f;
}

} // namespace QV::DSP
