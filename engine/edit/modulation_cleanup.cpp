/*
 * Removes modulation whose destination or source is gone and keeps the groups' modulator objects
 * in step with what is left. The group clean-up looks for empty modulator, effect and source mode
 * slots and hands each to removeModulationTargets, which drops single targets or releases whole
 * modulators. A separate pass matches zone envelopes with the external sources that stand for
 * them, and another resets morph links to maps that do not exist. A change to a group's blocks is
 * followed by a rebuild of that group. After loading, the links are handled first, then the
 * targets, then the envelopes.
 */
#include "engine/edit/modulation_cleanup.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>

namespace {

constexpr const char* kFreedTargetName = "<none>";

// The stored count is clamped to the rows that exist, so the loops here can index targets by it.
int32_t usedTargets(const BParModBase& block) noexcept
{
    return std::clamp(block.targetCount, 0, int32_t(BParModBase::kMaxTargets));
}

// Destination 0 marks an empty record. A modulator with a count of 2 and both destinations 0 has
// no real target.
bool hasRealTarget(const BParModBase& block) noexcept
{
    const int32_t count = usedTargets(block);
    for (int32_t t = 0; t < count; ++t)
        if (block.targets[t].destination != 0)
            return true;
    return false;
}

// An internal modulator takes part when it has a type; an external source
// when it is a zone envelope, or an external source with a source chosen.
bool internalCounts(const BParInternalMod* block) noexcept
{
    return block && block->type != BParInternalMod::kNone;
}

bool externalCounts(const BParExternalMod* block) noexcept
{
    if (!block)
        return false;
    if (block->sourceType == BParExternalMod::kExternalSource)
        return block->source != 0;
    return block->sourceType == BParExternalMod::kZoneEnvelope;
}

// The speed kind covers 11 and 12, a part of the 10 to 14 of the source mode kind. An unknown kind
// matches nothing.
bool inRemovalRange(int32_t destination, int32_t kind) noexcept
{
    switch (kind) {
    case kRemoveModulatorParameters:
        return isModulatorParameterDestination(destination);
    case kRemoveEffectSlotParameters:
        return isEffectParameterDestination(destination);
    case kRemoveSourceModeParameters:
        return destination >= 10 && destination <= 14;
    case kRemoveSourceModeSpeedParameters:
        return destination == 11 || destination == 12;
    default:
        return false;
    }
}

bool matches(const BModTarget& target, int32_t index, int32_t kind) noexcept
{
    if (!inRemovalRange(target.destination, kind))
        return false;
    if (kind != kRemoveModulatorParameters && kind != kRemoveEffectSlotParameters)
        return true;
    // Only modulator and effect parameters belong to a slot, so only they compare the index; the
    // source mode kinds have returned above. An index with the kAnyModulationIndex bit takes the
    // records of every slot.
    return (index & kAnyModulationIndex) != 0 || target.objectIndex == uint8_t(index);
}

// Tells removeModulationTargets what to do with the block: leave it, compact it, or release its
// slot.
enum class MarkResult { none, some, all };

// Marks the records of the kind; `all` when no record with a destination
// would be left.
MarkResult markTargets(BParModBase& block, int32_t index, int32_t kind) noexcept
{
    const int32_t count = usedTargets(block);
    bool marked = false;
    bool kept = false;
    // Empty records do not count as kept. For the speed kind, destinations 11, 0, 40 give `some`
    // because of 40, while 11, 0 give `all`.
    for (int32_t t = 0; t < count; ++t) {
        BModTarget& target = block.targets[t];
        if (matches(target, index, kind)) {
            target.flags |= kTargetRemovalMark;
            marked = true;
        } else if (target.destination != 0) {
            kept = true;
        }
    }
    if (!marked)
        return MarkResult::none;
    return kept ? MarkResult::some : MarkResult::all;
}

// Removes the marked records of the kind (the mark alone would also take
// records a file stored with that bit), moving the later ones down.
void compactMarkedTargets(BParModBase& block, int32_t index, int32_t kind)
{
    const int32_t count = usedTargets(block);
    int32_t kept = 0;
    for (int32_t t = 0; t < count; ++t) {
        BModTarget& target = block.targets[t];
        if ((target.flags & kTargetRemovalMark) != 0 && matches(target, index, kind))
            continue;
        // Order is preserved and each name moves with its record. With the second of three records
        // marked, the third moves to row 1, row 2 is freed and the count becomes 2. The test
        // avoids moving a record onto itself.
        if (kept != t) {
            block.targets[kept] = std::move(target);
            block.targetNames[kept].setText(block.targetNames[t].text());
        }
        ++kept;
    }
    for (int32_t t = kept; t < count; ++t) {
        block.targets[t].reset();
        block.targetNames[t].setText(kFreedTargetName);
    }
    block.targetCount = kept;
}

// Rebuilds the group's modulator objects: at once while the engine or the
// instrument's slot is suspended or no audio runs, else through engine jobs.
void rebuildGroup(BEngine& engine, int32_t address, BGroup& group)
{
    const bool direct = engine.lockCount() > 0 || engine.rack().slotLockedAt(address) || !engine.audioRunning();
    group.syncModulatorObjects(true, false, false, direct);
}

// The program is handed out even when the group is not found, and is null when there is none, so
// callers test the group before they use it.
BGroup* groupAt(BEngine& engine, int32_t address, int32_t group, BProgram** program = nullptr)
{
    BProgram* p = engine.rack().program(address);
    if (program)
        *program = p;
    return p ? p->group(group) : nullptr;
}

// One group's morphing filters; true when a link was reset.
bool resetLostLinksOfGroup(const BProgram& program, BGroup& group) noexcept
{
    bool reset = false;
    for (int32_t e = 0; e < BGroup::kInsertEffects; ++e) {
        BParFX* fx = group.insertEffects.slot(e);
        if (!fx || fx->type != BParFX::kMorphFilter || fx->dyx.morphMapIdx == -1)
            continue;
        // The link is a map's id and not its position, so it is searched for among the maps. A
        // link of -1 means none and was skipped above.
        const int32_t link = fx->dyx.morphMapIdx;
        const bool known = std::any_of(program.morphMaps.begin(), program.morphMaps.end(),
                                       [link](const BDyxMorphMap& map) { return map.id == link; });
        if (!known) {
            fx->dyx.morphMapIdx = -1;
            reset = true;
        }
    }
    return reset;
}

} // namespace

// Takes the targets of one kind out of every modulator of the group. A modulator that loses its
// last real target is released, and for an internal one the targets on its own parameters are
// removed in turn.
void BEngine::removeModulationTargets(int32_t address, int32_t groupIndex, int32_t index, int32_t kind)
{
    BGroup* group = groupAt(*this, address, groupIndex);
    if (!group || kind < kRemoveModulatorParameters || kind > kRemoveSourceModeSpeedParameters)
        return;
    bool changed = false;
    for (int32_t s = 0; s < BGroup::kInternalModulators; ++s) {
        BParInternalMod* mod = group->internalModulators.slot(s);
        if (!internalCounts(mod) || !hasRealTarget(*mod))
            continue;
        const MarkResult marked = markTargets(*mod, index, kind);
        if (marked == MarkResult::none)
            continue;
        changed = true;
        if (marked == MarkResult::some) {
            compactMarkedTargets(*mod, index, kind);
            continue;
        }
        // Releasing can set off a chain: if modulator 5 goes and modulator 2 drove only a
        // parameter of 5, the nested call releases 2 as well. The recursion ends because each
        // level has freed one more slot. The outer loop fetches every slot anew, so it passes over
        // those the nested call released.
        group->internalModulators.releaseSlot(s);
        rebuildGroup(*this, address, *group);
        // Its own parameters were destinations of the others.
        removeModulationTargets(address, groupIndex, s, kRemoveModulatorParameters);
    }
    // External sources need no nested call, since modulator parameter destinations address
    // internal slots. They come second, after the nested calls have already taken out their
    // targets on released modulators.
    for (int32_t s = 0; s < BGroup::kExternalModulators; ++s) {
        BParExternalMod* source = group->externalModulators.slot(s);
        if (!externalCounts(source) || !hasRealTarget(*source))
            continue;
        const MarkResult marked = markTargets(*source, index, kind);
        if (marked == MarkResult::none)
            continue;
        changed = true;
        if (marked == MarkResult::some)
            compactMarkedTargets(*source, index, kind);
        else
            group->externalModulators.releaseSlot(s);
    }
    if (changed)
        rebuildGroup(*this, address, *group);
}

// Treats an internal modulator without a type or a real target, and an effect slot without an
// effect, as gone, and removes whatever still modulates its parameters.
void pruneGroupModulation(BEngine& engine, int32_t address, int32_t groupIndex)
{
    BGroup* group = groupAt(engine, address, groupIndex);
    if (!group)
        return;
    for (int32_t s = 0; s < BGroup::kInternalModulators; ++s) {
        const BParInternalMod* mod = group->internalModulators.slot(s);
        if (!internalCounts(mod) || !hasRealTarget(*mod))
            engine.removeModulationTargets(address, groupIndex, s, kRemoveModulatorParameters);
    }
    for (int32_t e = 0; e < BGroup::kInsertEffects; ++e) {
        const BParFX* fx = group->insertEffects.slot(e);
        if (!fx || fx->type == BParFX::kNone)
            engine.removeModulationTargets(address, groupIndex, e, kRemoveEffectSlotParameters);
    }
    const int32_t mode = group->sourceMode.type;
    // Source modes outside this range, and streaming within it, keep no modulation on destinations
    // 10 to 14. The index of -1 plays no part for this kind.
    if (mode <= BParSrcMode::kSampler || mode > BParSrcMode::kTimeMachine3 || mode == BParSrcMode::kStreaming)
        engine.removeModulationTargets(address, groupIndex, -1, kRemoveSourceModeParameters);
}

void pruneEffectSlotModulation(BEngine& engine, int32_t address, int32_t groupIndex, int32_t slot)
{
    BGroup* group = groupAt(engine, address, groupIndex);
    if (group && group->pruneEffectSlotTargets(slot))
        rebuildGroup(engine, address, *group);
}

void dropModulatorsWithEmptyTargets(BEngine& engine, int32_t address, int32_t groupIndex)
{
    BGroup* group = groupAt(engine, address, groupIndex);
    if (!group)
        return;
    // True for a mix of empty and real targets only. Destinations 40, 0 drop the modulator with
    // its real target; 0, 0 and 40, 41 leave it alone.
    auto dropped = [](const BParModBase& block) {
        const int32_t count = usedTargets(block);
        bool empty = false;
        for (int32_t t = 0; t < count; ++t)
            empty = empty || block.targets[t].destination == 0;
        return empty && hasRealTarget(block);
    };
    bool changed = false;
    for (int32_t s = 0; s < BGroup::kInternalModulators; ++s) {
        const BParInternalMod* mod = group->internalModulators.slot(s);
        if (internalCounts(mod) && dropped(*mod)) {
            group->internalModulators.releaseSlot(s);
            changed = true;
        }
    }
    for (int32_t s = 0; s < BGroup::kExternalModulators; ++s) {
        const BParExternalMod* source = group->externalModulators.slot(s);
        if (externalCounts(source) && dropped(*source)) {
            group->externalModulators.releaseSlot(s);
            changed = true;
        }
    }
    if (changed)
        rebuildGroup(engine, address, *group);
}

// Both bounds are included. Only targets within the used count are looked at, and only on
// modulators that take part.
bool groupModulatesDestinations97To121(const BGroup& group) noexcept
{
    auto drives = [](const BParModBase& block) {
        const int32_t count = usedTargets(block);
        for (int32_t t = 0; t < count; ++t)
            if (block.targets[t].destination >= 97 && block.targets[t].destination <= 121)
                return true;
        return false;
    };
    for (int32_t s = 0; s < BGroup::kInternalModulators; ++s) {
        const BParInternalMod* mod = group.internalModulators.slot(s);
        if (internalCounts(mod) && drives(*mod))
            return true;
    }
    for (int32_t s = 0; s < BGroup::kExternalModulators; ++s) {
        const BParExternalMod* source = group.externalModulators.slot(s);
        if (externalCounts(source) && drives(*source))
            return true;
    }
    return false;
}

// Works both ways: an envelope without a fitting source is reset, and a zone envelope source that
// no envelope claims is released.
void pruneZoneEnvelopes(BEngine& engine, int32_t address, int32_t groupIndex)
{
    BProgram* program = nullptr;
    BGroup* group = groupAt(engine, address, groupIndex, &program);
    if (!group)
        return;
    // The first array marks the slots holding a zone envelope source with a real target, the
    // second those that some envelope of the group's zones has claimed.
    bool noted[BGroup::kExternalModulators] = {};
    bool used[BGroup::kExternalModulators] = {};
    bool anyNoted = false;
    for (int32_t s = 0; s < BGroup::kExternalModulators; ++s) {
        const BParExternalMod* source = group->externalModulators.slot(s);
        noted[s] = source && source->sourceType == BParExternalMod::kZoneEnvelope && hasRealTarget(*source);
        anyNoted = anyNoted || noted[s];
    }
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        BZone* zone = program->zone(z);
        if (!zone || zone->groupIndex != groupIndex)
            continue;
        for (int32_t e = 0; e < BZone::kZoneEnvelopes; ++e) {
            BZoneLevelEnv& envelope = zone->envelopes[e];
            // Envelopes without a source link or without points are left as they are, and claim
            // nothing.
            if (envelope.extModIdx < 0 || envelope.pointCount() == 0)
                continue;
            const int32_t s = envelope.extModIdx;
            int32_t destination = -1;
            uint8_t objectIndex = 255;
            if (s < BGroup::kExternalModulators && noted[s]) {
                const BParExternalMod& source = *group->externalModulators.slot(s);
                // A destination is taken only from a source with exactly one target. For any other
                // count it stays -1, so the source's envelopes are reset below and the source,
                // unclaimed, is released.
                if (usedTargets(source) == 1) {
                    destination = source.targets[0].destination;
                    objectIndex = source.targets[0].objectIndex;
                }
            }
            // An envelope not yet tied to a destination takes its source's.
            if (envelope.target <= 0) {
                envelope.target = destination;
                envelope.targetIdx = int8_t(objectIndex);
            }
            // The slot index is stored signed: 255 for "no slot" becomes -1 and is cast back to
            // 255 here, so the two compare equal. A destination of 0 or more also implies that s
            // is a valid slot, which makes the write to used[s] stay in bounds.
            if (destination >= 0 && envelope.target == destination && uint8_t(envelope.targetIdx) == objectIndex) {
                used[s] = true;
                continue;
            }
            envelope.reset();
            envelope.changed = true;
            // The editor must not go on showing an envelope that was just reset.
            if (zone->editorState.zleIdxDisplayed == e)
                zone->editorState.zleIdxDisplayed = -1;
        }
    }
    if (!anyNoted)
        return;
    bool changed = false;
    // Sources are released only after all zones were visited, because an envelope in the last zone
    // can still claim one.
    for (int32_t s = 0; s < BGroup::kExternalModulators; ++s) {
        if (noted[s] && !used[s]) {
            group->externalModulators.releaseSlot(s);
            changed = true;
        }
    }
    if (changed)
        rebuildGroup(engine, address, *group);
}

void resetLostEffectLinks(BProgram& program)
{
    for (int32_t g = 0; g < program.groupCount(); ++g) {
        BGroup* group = program.group(g);
        // The order of the conditions matters: the links are reset first, also in a program
        // without an engine, and only the rebuild depends on the engine.
        if (group && resetLostLinksOfGroup(program, *group) && program.engine())
            rebuildGroup(*program.engine(), program.address, *group);
    }
}

// The loader's clean-up of every group it read (BEngine::finishLoad).
void BInstrumentRefreshServices::pruneGroupModulation(BEngine& engine, int32_t address, int32_t groupIndex)
{
    BProgram* program = nullptr;
    BGroup* group = groupAt(engine, address, groupIndex, &program);
    if (!group)
        return;
    if (resetLostLinksOfGroup(*program, *group))
        rebuildGroup(engine, address, *group);
    ::pruneGroupModulation(engine, address, groupIndex);
    // Runs last, because the clean-up before it can release external sources, and envelopes tied
    // to those have to be reset here. The `::` in the call before picks the free function; without
    // it this member would call itself.
    pruneZoneEnvelopes(engine, address, groupIndex);
}
