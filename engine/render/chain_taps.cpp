/*
 * Finds, feeds and advances the meter taps that belong to a chain position. One key test decides
 * for both the search and the service, while advancing goes by chain alone.
 */
#include "chain_taps.h"

#include "engine/effects/effect_base.h"
#include "fx_data_collector.h"
#include "varave/gp/clock.h"

namespace {

bool tapMatches(const BFXDataCollector& tap, int32_t address, int32_t chain, int32_t position, int32_t kind) noexcept
{
    return tap.address == address && tap.location1 == -1 && tap.location2 == chain && tap.location3 == position &&
           tap.effectType == kind;
}

} // namespace

double clockMilliseconds() noexcept { return double(currentClock().nowMicros()) / 1000.0; }

BFXDataCollector* lastMatchingTap(const BFXMeterChain* taps, int32_t address, int32_t chain, int32_t position,
                                  int32_t kind) noexcept
{
    BFXDataCollector* found = nullptr;
    if (taps)
        taps->forEach([&](BFXDataCollector& tap) {
            // Overwritten on each match, so the walk ends with the last one; taps not in use count
            // here too.
            if (tapMatches(tap, address, chain, position, kind))
                found = &tap;
        });
    return found;
}

void serviceTaps(const BFXMeterChain* taps, int32_t address, int32_t chain, int32_t position, int32_t kind,
                 const BEffectBase& effect, int32_t count, int32_t frames, const float* const* channels,
                 bool withChannels, bool withValues) noexcept
{
    if (!taps)
        return;
    taps->forEach([&](BFXDataCollector& tap) {
        // The return leaves the lambda for this tap alone.
        if (tap.useCount <= 0 || !tapMatches(tap, address, chain, position, kind))
            return;
        if (tap.isMultiChannel()) {
            if (withChannels)
                tap.collectChannels(0, count, frames, 1.0f, channels);
        } else if (withValues) {
            // An effect without a meter source leaves the tap as it was.
            if (const BFXMeterSource* source = effect.meterSource())
                tap.collectValue(*source);
        }
    });
}

void advanceTaps(const BFXMeterChain& taps, int32_t address, int32_t chain) noexcept
{
    taps.forEach([&](BFXDataCollector& tap) {
        // Position and kind are not compared, so the taps of the whole chain enter the new period
        // together.
        if (tap.address == address && tap.location1 == -1 && tap.location2 == chain)
            tap.startPeriod();
    });
}
