/*
 * Holds two tables of parameter ranges and converts between normalised and displayed values
 * through them. Both tables are built together on first use, which a global initialiser forces at
 * program start. After that the ranges stay fixed, and a conversion writes only the record's
 * current value, atomically. The four public conversions differ just in bank and direction and
 * share two templates.
 */
#include "engine/parameters/effect_display_banks.h"

#include <atomic>

namespace {

struct Banks {
    std::array<ParameterMap, kBusCompBankSize> busComp;
    std::array<ParameterMap, kEqBankSize> eq;
};

// Leaves the spline settings alone, so a record given only a range keeps its default shape.
void setRange(ParameterMap& map, double minimum, double maximum, bool logarithmic, double value)
{
    map.minimum = minimum;
    map.maximum = maximum;
    map.logarithmic = logarithmic;
    map.value = value;
}

// The banks' curves leave their first point flat (a start value that is
// not a natural-end marker) and end naturally; the cores' own maps are
// natural at both ends.
constexpr double kFlatStart = 11.0;

void setSpline(ParameterMap& map, const std::array<double, 11>& points)
{
    map.build(points, kFlatStart, ParameterMap::kNaturalEnd);
    map.useSpline = true;
}

Banks buildBanks()
{
    namespace P = EffectCurvePoints;
    Banks b;

    setRange(b.busComp[0], -20.0, 20.0, false, 0.5);
    setSpline(b.busComp[0], P::kBusCompThreshold);
    setRange(b.busComp[1], -5.0, 20.0, false, 0.5);
    setSpline(b.busComp[1], P::kBusCompMakeup);
    for (int32_t i = 2; i <= 4; ++i)
        setRange(b.busComp[static_cast<std::size_t>(i)], 0.0, 5.0, false, 2.0);
    // Link, side-chain, mix, wet, dry, meter.
    constexpr double kSwitchValues[] = {0.0, 0.0, 1.0, 1.0, 0.0, 1.0};
    // The table starts at record 5: record 7 takes entry 2, which is 1.0.
    for (int32_t i = 5; i <= 10; ++i)
        setRange(b.busComp[static_cast<std::size_t>(i)], 0.0, 1.0, false, kSwitchValues[i - 5]);

    // The ranges of the Q records and two frequency minima are single-
    // precision numbers widened to double.
    const double q = static_cast<double>(0.7f);
    struct EqRecord {
        int32_t index;
        double minimum;
        double maximum;
        bool logarithmic;
        const std::array<double, 11>* points;
    };
    const EqRecord records[] = {
        {0, -20.0, 20.0, false, &P::kEqHfGain},
        {1, 1500.0, 22000.0, true, &P::kEqHfFreq},
        {3, -20.0, 20.0, false, &P::kEqHmfGain},
        {4, 600.0, 7000.0, true, &P::kEqHmfFreq},
        {5, q, 2.5, false, &P::kEqHmfQ},
        {6, -20.0, 20.0, false, &P::kEqLmfGain},
        {7, static_cast<double>(199.96f), 2500.0, true, &P::kEqLmfFreq},
        {8, q, 2.5, false, &P::kEqLmfQ},
        {9, -20.0, 20.0, false, &P::kEqLfGain},
        {10, static_cast<double>(40.02f), 600.0, true, &P::kEqLfFreq},
    };
    // Records 2 and 11 to 15 are not in the list and keep their default range and shape.
    for (const EqRecord& r : records) {
        ParameterMap& map = b.eq[static_cast<std::size_t>(r.index)];
        setRange(map, r.minimum, r.maximum, r.logarithmic, 0.5);
        setSpline(map, *r.points);
    }
    // The bell switches start off; the filter records keep the defaults.
    b.eq[2].value = 0.0;
    b.eq[11].value = 0.0;
    return b;
}

Banks& banks()
{
    // A function-local static is built once even when threads race, and it is ready for other
    // globals whatever their initialisation order.
    static Banks b = buildBanks();
    return b;
}

// Exists for its side effect: it builds the banks at start, so that a later conversion on the
// audio thread need not. The comma drops the void result and yields true.
const bool kBuiltAtStart = (initEffectDisplayBanks(), true);

template <std::size_t N>
float displayValue(std::array<ParameterMap, N>& bank, int32_t index, float v) noexcept
{
    // Tested while still signed; a negative index cast to size_t would become a huge one.
    if (index < 0 || index >= static_cast<int32_t>(N))
        return -1.0f;
    ParameterMap& map = bank[static_cast<std::size_t>(index)];
    // The field is a plain double, so concurrent writers go through atomic_ref. Relaxed order is
    // enough because no other data is published with it.
    std::atomic_ref<double>(map.value).store(static_cast<double>(v), std::memory_order_relaxed);
    return static_cast<float>(map.linear(static_cast<double>(v)));
}

template <std::size_t N>
float storedValue(std::array<ParameterMap, N>& bank, int32_t index, float x) noexcept
{
    if (index < 0 || index >= static_cast<int32_t>(N))
        return -1.0f;
    ParameterMap& map = bank[static_cast<std::size_t>(index)];
    const double n = map.inverse(static_cast<double>(x));
    // The record keeps the full double, while the caller gets it rounded to float.
    std::atomic_ref<double>(map.value).store(n, std::memory_order_relaxed);
    return static_cast<float>(n);
}

} // namespace

void initEffectDisplayBanks() { banks(); }

// Unlike the conversions, which answer -1, at() throws std::out_of_range for a bad index,
// including a negative one, which the cast turns into a huge value.
const ParameterMap& busCompDisplayBank(int32_t index) { return banks().busComp.at(static_cast<std::size_t>(index)); }
const ParameterMap& eqDisplayBank(int32_t index) { return banks().eq.at(static_cast<std::size_t>(index)); }

float busCompDisplayValue(int32_t index, float v) noexcept { return displayValue(banks().busComp, index, v); }
float geqDisplayValue(int32_t index, float v) noexcept { return displayValue(banks().eq, index, v); }
float busCompStoredValue(int32_t index, float x) noexcept { return storedValue(banks().busComp, index, x); }
float geqStoredValue(int32_t index, float x) noexcept { return storedValue(banks().eq, index, x); }
