/*
 * Answers read-only questions by walking an instrument's zones, effect slots and modulator blocks,
 * taking no lock itself. Two file-local helpers hold the shared tests: one tells whether a
 * modulator block has a target, the other picks the convolution effects out of a slot array. The
 * stored target and slice counts are checked before they bound a read. The queries that return an
 * index or number answer -1 when nothing fits, and the effect query answers null.
 */
#include "engine/edit/instrument_queries.h"

#include "engine/settings/content_libraries.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

namespace {

// True when one of the block's listed targets has a destination.
bool hasAnyTarget(const BParModBase& block) noexcept
{
    // A negative stored count checks nothing, and an oversized one stops after kMaxTargets
    // entries.
    const int32_t count = std::clamp(block.targetCount, int32_t(0), int32_t(BParModBase::kMaxTargets));
    for (int32_t i = 0; i < count; ++i)
        if (block.targets[i].destination != 0)
            return true;
    return false;
}

// The list receives the address of each block's own irc member, not a copy, so an entry is usable
// only while that block exists.
void appendConvolutions(const BEffectSlotArray& slots, std::vector<BParFXIRC*>& list)
{
    for (size_t i = 0; i < BEffectSlotArray::kSlots; ++i) {
        BParFX* block = slots.slot(int(i));
        if (block && block->type == BParFX::kConvolution && !block->irc.irPath.isEmpty())
            list.push_back(&block->irc);
    }
}

} // namespace

int32_t groupReferenceZone(const BProgram& program, int32_t group) noexcept
{
    if (group < 0)
        return -1;
    int32_t first = -1;
    for (int32_t n = 0; n < program.zoneCount(); ++n) {
        const BZone* zone = program.zone(n);
        if (!zone || zone->groupIndex != group)
            continue;
        // Kept as the fallback while the search goes on for a flagged zone: with zones 2, 5 and 7
        // in the group, a flag on 5 returns 5 and no flag at all returns 2.
        if (first < 0)
            first = n;
        if (zone->isReferenceZone)
            return n;
    }
    return first;
}

int32_t groupReferenceZone(const BEngine& engine, int32_t address, int32_t group) noexcept
{
    const BProgram* program = engine.instrumentAt(address);
    return program ? groupReferenceZone(*program, group) : -1;
}

float sliceFloatPosition(const BSliceList& slices, int32_t index) noexcept
{
    const BSliceEntry* entries = slices.entries();
    if (!entries)
        return 0.0f;
    // The count comes from the block itself: trust it only as far as the
    // block's bytes reach.
    const uint64_t bytes = slices.size();
    const int64_t count = slices.count();
    // The sign is tested first because the cast to uint64_t would turn a negative count into a
    // huge one.
    if (count <= 0 || BSliceList::blockBytes(uint64_t(count)) > bytes)
        return 0.0f;
    // With 8 slices, index 12 reads entry 7 and index -3 reads entry 0.
    return entries[std::clamp<int64_t>(index, 0, count - 1)].value;
}

BEffectBase* outputStripEffect(const BOutputConfiguration::OutputPartition& strip, int32_t slot,
                               bool preferSecond) noexcept
{
    if (slot < 0 || slot >= BOutputConfiguration::OutputPartition::kEffects)
        return nullptr;
    auto live = [](const BSoundObjSlot& entry) {
        return entry.live && entry.object ? static_cast<BEffectBase*>(entry.object) : nullptr;
    };
    if (preferSecond)
        if (BEffectBase* second = live(strip.effectObjects.secondary[slot]))
            return second;
    return live(strip.effectObjects.primary[slot]);
}

int32_t highestModulatorNumber(const BGroup& group) noexcept
{
    int32_t result = -1;
    for (int32_t i = 0; i < BGroup::kInternalModulators; ++i) {
        const BParInternalMod* mod = group.internalModulators.slot(i);
        if (!mod || mod->type == 0 || !hasAnyTarget(*mod))
            continue;
        result = std::max(result, mod->classId);
    }
    for (int32_t i = 0; i < BGroup::kExternalModulators; ++i) {
        const BParExternalMod* mod = group.externalModulators.slot(i);
        if (!mod || !hasAnyTarget(*mod))
            continue;
        // A zone envelope counts whatever its source field holds; an external source with source 0
        // does not.
        const bool counts = (mod->sourceType == BParExternalMod::kExternalSource && mod->source != 0) ||
                            mod->sourceType == BParExternalMod::kZoneEnvelope;
        if (counts)
            result = std::max(result, mod->classId);
    }
    return result;
}

ContentLibrary* instrumentLibraryRecord(const BProgram& program, const ContentLibraryLookup& lookUp)
{
    // Calling an empty std::function throws, so the default argument is replaced by the registry's
    // lookup; the const reference keeps the chosen temporary alive until the return.
    const ContentLibraryLookup& find = lookUp ? lookUp : ContentLibraryLookup(findContentLibrary);
    if (const uint16_t second = program.secondLibraryId(); second != 0)
        return find(0x7FFF, second);
    return find(int32_t(program.libraryID), 0);
}

void collectImpulseResponseBlocks(const BProgram& program, std::vector<BParFXIRC*>& list)
{
    for (const BInsertBus& bus : program.buses)
        appendConvolutions(bus.effectBlocks, list);
    appendConvolutions(program.insertBus.effectBlocks, list);
    appendConvolutions(program.sendBlocks, list);
}
