/*
 * Packs what a group position is set to into one number, so that a change of module type or
 * subtype shows up as a different id. The modulator functions first ask whether the block is in
 * use and answer kNoClassId if not; source modes and effects depend on their type alone.
 */
#include "engine/model/object_class_ids.h"

#include "engine/model/group_blocks.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

namespace {

// The first target record (of the block's count) that names a destination,
// or null.
const BModTarget* firstTargetWithDestination(const BParModBase& block) noexcept
{
    // The count is held to the array's size, so an out-of-range value cannot lead past the last
    // target.
    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t i = 0; i < count; ++i)
        if (block.targets[i].destination != 0)
            return &block.targets[i];
    return nullptr;
}

int32_t classId(uint32_t family, uint32_t kind, uint32_t subtype) noexcept
{
    // Kind and subtype are cut to 8 bits so that neither spills into its neighbour. An effect of
    // type 8 with filter type 3 gives 0x40803.
    return int32_t(family << 16 | (kind & 0xFFu) << 8 | (subtype & 0xFFu));
}

} // namespace

bool internalModInUse(const BParInternalMod* block) noexcept
{
    return block && block->type != BParInternalMod::kNone && firstTargetWithDestination(*block);
}

bool externalModInUse(const BParExternalMod* block) noexcept
{
    if (!block || !firstTargetWithDestination(*block))
        return false;
    if (block->sourceType == BParExternalMod::kExternalSource)
        return block->source != 0;
    // A zone envelope needs no source number, only a target with a destination; other source types
    // count as unused.
    return block->sourceType == BParExternalMod::kZoneEnvelope;
}

int32_t wantedInternalModClassId(const BParInternalMod* block) noexcept
{
    if (!internalModInUse(block))
        return kNoClassId;
    // Types without a case below keep subtype 0. Only the setting chosen here enters the id, so
    // editing the block's other settings leaves it unchanged.
    int32_t subtype = 0;
    switch (block->type) {
    case BParInternalMod::kLFO:
        subtype = block->lfo.waveform;
        break;
    case BParInternalMod::kEnvelope:
        subtype = block->envelope.type;
        break;
    case BParInternalMod::kStepModulator:
        subtype = block->stepModulator.kind;
        break;
    case BParInternalMod::kGlide:
        subtype = block->glide.mode;
        break;
    default:
        break;
    }
    return classId(1, uint32_t(block->type), uint32_t(subtype));
}

int32_t wantedExternalModClassId(const BParExternalMod* block) noexcept
{
    if (!externalModInUse(block))
        return kNoClassId;
    uint32_t id = uint32_t(classId(2, uint32_t(block->sourceType), uint32_t(block->source)));
    // Bits 24 and up are free in the packed id, so controller 7 from source 4 gives 0x07020104.
    if (block->sourceType == BParExternalMod::kExternalSource && block->source == BParExternalMod::kMidiController)
        id += uint32_t(block->ccNumber) << 24;
    return int32_t(id);
}

int32_t wantedSourceModeClassId(const BParSrcMode& block) noexcept
{
    switch (block.type) {
    case BParSrcMode::kToneMachine:
    case BParSrcMode::kTimeMachine:
    case BParSrcMode::kSliceMachine:
    case BParSrcMode::kTimeMachine2:
    case BParSrcMode::kSp1200Machine:
    case BParSrcMode::kMpc60Machine:
    case BParSrcMode::kTimeMachine3:
        // The DC filter flag is part of the id, so switching it changes the wanted object: mode 5
        // gives 0x30500 without it and 0x30501 with it.
        return classId(3, uint32_t(block.type), block.dcFilter ? 1u : 0u);
    default:
        return kNoClassId;
    }
}

int32_t wantedEffectClassId(const BParFX* block) noexcept
{
    if (!block || block->type == BParFX::kNone)
        return kNoClassId;
    const int32_t subtype = block->type == BParFX::kFilter ? block->filter.type : 0;
    return classId(4, uint32_t(block->type), uint32_t(subtype));
}
