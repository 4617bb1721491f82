/*
 * Judges whether a slot is in use from the block it holds, without changing anything. Both
 * modulator checks share one scan of the target rows, and the lookup by combined slot number runs
 * the matching check before it hands out a block.
 */
#include "engine/parameters/slot_occupancy.h"

#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

namespace {

bool hasTargetDestination(const BParModBase& modulator) noexcept
{
    // The stored count is clamped to the array, so a negative one scans no rows and one above
    // kMaxTargets stops at the last row.
    const int32_t rows = std::clamp<int32_t>(modulator.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t row = 0; row < rows; ++row)
        if (modulator.targets[row].destination != 0)
            return true;
    return false;
}

} // namespace

bool effectSlotOccupied(const BEffectSlotArray& slots, int32_t index) noexcept
{
    const BParFX* fx = slots.slot(index);
    return fx != nullptr && fx->type != 0;
}

bool modulatorSlotActive(const BInternalModSlotArray& modulators, int32_t index) noexcept
{
    const BParInternalMod* modulator = modulators.slot(index);
    return modulator != nullptr && modulator->type != BParInternalMod::kNone && hasTargetDestination(*modulator);
}

bool modulatorSlotFlagged(const BExternalModSlotArray& sources, int32_t index) noexcept
{
    const BParExternalMod* source = sources.slot(index);
    if (source == nullptr || !hasTargetDestination(*source))
        return false;
    return source->sourceType == 2 || (source->sourceType == 1 && source->source != 0);
}

const BParModBase* modulatorInUse(const BInternalModSlotArray& modulators, const BExternalModSlotArray& sources,
                                  int32_t slot) noexcept
{
    constexpr int32_t kInternal = int32_t(BInternalModSlotArray::kSlots);
    if (slot >= 0 && slot < kInternal)
        return modulatorSlotActive(modulators, slot) ? modulators.slot(slot) : nullptr;
    // External sources follow the internal slots: with 16 internal slots, slot 18 asks for
    // external index 2.
    if (slot >= kInternal)
        return modulatorSlotFlagged(sources, slot - kInternal) ? sources.slot(slot - kInternal) : nullptr;
    return nullptr;
}
