/*
 * Finds the frequency to show for a stored cutoff along two separate paths. Where the filter type
 * alone decides, cutoffHzByFilterType picks a forwarder from a table or a fixed rule. Where only a
 * filter object knows, filterSubtypeDisplayHz calls a function registered at run time through one
 * shared atomic pointer.
 */
#include "engine/parameters/cutoff_display.h"

#include <atomic>

#include "engine/parameters/filter_value_conversions.h"

// The mode number that means cutoff differs between the maps: 1 for SVA, SV2, SVB and LP, 0 for
// the others.
float cutoffHzSVA(float cutoff) noexcept { return filterDisplayMapA(1, cutoff); }
float cutoffHzSV1(float cutoff) noexcept { return filterDisplayMapSV1(0, cutoff); }
float cutoffHzSV2(float cutoff) noexcept { return filterDisplayMapSV2(1, cutoff); }
float cutoffHzSV4(float cutoff) noexcept { return filterDisplayMapSV4(0, cutoff); }
float cutoffHzSV6(float cutoff) noexcept { return filterDisplayMapSV6(0, cutoff); }
float cutoffHzMultiSV(float cutoff) noexcept { return filterDisplayMapMultiSV(0, cutoff); }
float cutoffHzSVB(float cutoff) noexcept { return filterDisplayMapB(1, cutoff); }
float cutoffHzDJ(float cutoff) noexcept { return filterDisplayMapDJ(0, cutoff); }
float cutoffHzLP(float cutoff) noexcept { return filterDisplayMapLP(1, cutoff); }
float cutoffHzHP(float cutoff) noexcept { return filterDisplayMapDJExtRange(0, cutoff); }

bool cutoffHzByFilterType(int32_t filterType, float cutoff, float& hz) noexcept
{
    struct Family {
        int32_t first, last;
        float (*forwarder)(float) noexcept;
    };
    // Both bounds are inclusive and the ranges do not overlap, so row order is free. Type 34 lies
    // in a gap and ends at the final false.
    static constexpr Family kFamilies[] = {
        {22, 33, cutoffHzSVA}, {36, 37, cutoffHzSV1}, {40, 42, cutoffHzSV2},
        {45, 48, cutoffHzSV4}, {51, 54, cutoffHzSV6}, {57, 59, cutoffHzMultiSV},
        {62, 63, cutoffHzSVB}, {70, 78, cutoffHzDJ},
    };
    for (const Family& family : kFamilies) {
        if (filterType >= family.first && filterType <= family.last) {
            hz = family.forwarder(cutoff);
            return true;
        }
    }
    if (filterType >= 13 && filterType <= 15) {
        // A cutoff of 0.5 gives 50.
        hz = cutoff * 100.0f;
        return true;
    }
    if (filterType == 66 || filterType == 67 || filterType == 82) {
        // Zero is a real answer here, hence the true.
        hz = 0.0f;
        return true;
    }
    return false;
}

namespace {

std::atomic<FilterSubtypeDisplay> gSubtypeDisplay{nullptr};

} // namespace

void setFilterSubtypeDisplay(FilterSubtypeDisplay display) noexcept { gSubtypeDisplay.store(display); }

bool filterSubtypeNeedsObject(int32_t subtype) noexcept
{
    return (subtype >= 2 && subtype <= 4) || (subtype >= 6 && subtype <= 12) || subtype == 16 || subtype == 17 ||
           subtype == 19;
}

float filterSubtypeDisplayHz(int32_t subtype, float sampleRate, float cutoff, float resonance) noexcept
{
    // Loaded once, so the null check and the call see the same pointer even if another thread
    // replaces it in between.
    const FilterSubtypeDisplay display = gSubtypeDisplay.load();
    if (display == nullptr || !filterSubtypeNeedsObject(subtype))
        return 0.0f;
    // Before an audio device gives the engine its rate there is none: the
    // frequency shown is the filter's at the common rate, not 0 or a NaN.
    if (!(sampleRate > 0.0f))
        sampleRate = 44100.0f;
    return display(subtype, sampleRate, cutoff, resonance);
}
