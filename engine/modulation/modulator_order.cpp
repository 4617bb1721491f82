#include "modulator_order.h"

#include "engine/model/group.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

namespace {

constexpr int32_t kInternal = BGroup::kInternalModulators;

bool hasTarget(const BParModBase& block) noexcept
{
    const int32_t n = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < n; ++t)
        if (block.targets[t].destination != 0)
            return true;
    return false;
}

// The source class of an external slot that is enabled and holds a source;
// 0 for an internal slot, an empty or bypassed one, or one without a source.
int32_t sourceClass(const BGroup& group, int32_t slot) noexcept
{
    if (slot < kInternal)
        return 0;
    const auto* block = static_cast<const BParExternalMod*>(group.modulatorParameters(slot));
    if (!block || block->bypass)
        return 0;
    if (block->sourceType == BParExternalMod::kExternalSource)
        return block->source != 0 ? 1 : 0;
    return block->sourceType == BParExternalMod::kZoneEnvelope ? 2 : 0;
}

// Whether the slot is computed at all: an internal modulator with a type
// that is not bypassed, or an external slot holding a source of either class.
bool slotTakesPart(const BGroup& group, int32_t slot) noexcept
{
    if (slot >= kInternal)
        return sourceClass(group, slot) != 0;
    const auto* block = static_cast<const BParInternalMod*>(group.modulatorParameters(slot));
    return block && !block->bypass && block->type != BParInternalMod::kNone;
}

bool slotHasTarget(const BGroup& group, int32_t slot) noexcept
{
    const BParModBase* block = group.modulatorParameters(slot);
    return block && hasTarget(*block);
}

} // namespace

bool destinationIsModulatorParameter(int32_t d) noexcept
{
    return (d >= 18 && d <= 20) || (d >= 125 && d <= 156) || d == 164 || (d >= 167 && d <= 198);
}

void modulatorDependencyCount(const BGroup& group, int32_t (&counts)[kOrderedModulatorSlots], int32_t slot,
                              uint64_t& visited) noexcept
{
    if (slot < 0 || slot >= kOrderedModulatorSlots || (visited >> slot & 1u) != 0)
        return;
    visited |= uint64_t(1) << slot;
    ++counts[slot];
    const BParModBase* block = group.modulatorParameters(slot);
    if (!block)
        return;
    const int32_t n = std::clamp(block->targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < n; ++t) {
        const BModTarget& target = block->targets[t];
        if (!destinationIsModulatorParameter(target.destination))
            continue;
        // Stored as a signed byte: 255 is "no slot".
        const int32_t named = static_cast<int8_t>(target.objectIndex);
        if (named < 0 || named == slot)
            continue;
        modulatorDependencyCount(group, counts, named, visited);
    }
}

void orderGroupModulators(BGroup& group, bool classOneFirst) noexcept
{
    int16_t* order = group.modulationOrder;
    std::fill(order, order + kOrderedModulatorSlots, int16_t(-1));
    bool done[kOrderedModulatorSlots] = {};
    int32_t placed = 0;
    auto place = [&](int32_t slot) noexcept {
        order[placed++] = int16_t(slot);
        done[slot] = true;
    };

    if (classOneFirst)
        for (int32_t slot = kInternal; slot < kOrderedModulatorSlots; ++slot)
            if (sourceClass(group, slot) == 1 && slotHasTarget(group, slot))
                place(slot);

    // Roots: the slots not placed yet that take part and have a target.
    // Class-1 sources count only when they are not placed first.
    bool root[kOrderedModulatorSlots] = {};
    int32_t counts[kOrderedModulatorSlots] = {};
    for (int32_t slot = 0; slot < kOrderedModulatorSlots; ++slot) {
        if (done[slot] || !slotTakesPart(group, slot) || !slotHasTarget(group, slot))
            continue;
        if (slot >= kInternal && sourceClass(group, slot) == 1 && classOneFirst)
            continue;
        root[slot] = true;
        uint64_t visited = 0;
        modulatorDependencyCount(group, counts, slot, visited);
    }

    // Level = reached count - 1. A slot is placed by its level only when it
    // takes part itself: a target naming an empty slot puts nothing in the
    // order for the render to run.
    int32_t highest = -1;
    for (int32_t slot = 0; slot < kOrderedModulatorSlots; ++slot)
        if (root[slot])
            highest = std::max(highest, counts[slot] - 1);
    for (int32_t level = 0; level <= highest; ++level)
        for (int32_t slot = 0; slot < kOrderedModulatorSlots; ++slot)
            if (root[slot] && !done[slot] && counts[slot] - 1 == level)
                place(slot);

    for (int32_t slot = kInternal; slot < kOrderedModulatorSlots; ++slot)
        if (!done[slot] && sourceClass(group, slot) == 2)
            place(slot);
}
