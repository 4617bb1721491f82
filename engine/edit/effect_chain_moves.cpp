// Routines the group-level edits share: moving an effect inside its chain
// with the automation and modulation that address it, a group's channel
// count, a target's response curve copied to the linked groups, the rack's
// slot-order pages, the active group kept selected, and the fixed grid of
// beat-machine groups.

#include "engine/edit/effect_chain.h"
#include "engine/edit/modulation_cleanup.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/set_engine_parameter_write.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <numeric>

namespace {

// Slots run 0 .. 7. As a destination, 8 is also accepted by moveEffect and stands for the gap
// behind the last slot.
constexpr int32_t kChainPositions = 8;
// Where the moved effect's automation waits while the others shift.
constexpr int32_t kParkedAutomationSlot = 8;
// Bus b has automation chain id 3 + b, so bus 2 is chain 5; the instrument's own insert chain is
// 1.
constexpr int32_t kInsertChainId = 1, kFirstBusChainId = 3;
constexpr int32_t kMaxGroupChannels = 16;

// The state is read at the moment of the call, so it has to be asked again for each edit rather
// than kept.
bool chainDirect(BEngine& engine, int32_t address) noexcept
{
    return engine.lockCount() > 0 || engine.rack().slotLockedAt(address) || !engine.audioRunning();
}

// The target row sits in the low 16 bits and the modulator slot above them: row 2 of modulator 3
// gives 2 | 3 << 16 = 196610. Keys stay distinct as long as rows stay below 65536.
int32_t targetKey(int32_t target, int32_t modulatorSlot) noexcept { return target | (modulatorSlot << 16); }

// Readdresses the rows of one modulator that point at oldSlot and notes each in `moved`, so a
// later call of the same move leaves it alone. Moving slot 1 to 3 runs 1->3, 2->1, 3->2; without
// the list the rows just set to 3 would be caught by the last step and end at 2.
void renumberTargets(BParModBase& block, int32_t modulatorSlot, int32_t newSlot, int32_t oldSlot,
                     std::vector<int32_t>& moved)
{
    // The stored count bounds the loop over a fixed array, so it is clamped first; a negative
    // count visits no row.
    const int32_t count = std::clamp(block.targetCount, 0, BParModBase::kMaxTargets);
    for (int32_t t = 0; t < count; ++t) {
        BModTarget& target = block.targets[t];
        const int32_t key = targetKey(t, modulatorSlot);
        if (std::find(moved.begin(), moved.end(), key) != moved.end())
            continue;
        if (isEffectParameterDestination(target.destination) && target.objectIndex == uint8_t(oldSlot)) {
            target.objectIndex = uint8_t(newSlot);
            moved.push_back(key);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Effect chains

BEffectChain BEffectChain::ofGroup(BProgram& program, int32_t group) noexcept
{
    // A missing group yields a chain with a null group and index -1, which moveEffect turns away
    // through valid(). Group chains carry chain id -1.
    return BEffectChain(program.group(group), nullptr, program.group(group) ? group : -1, -1);
}

// Bus -1 selects the instrument's insert bus. Any other number outside the bus range gives a chain
// with neither group nor bus.
BEffectChain BEffectChain::ofBus(BProgram& program, int32_t bus) noexcept
{
    if (bus == -1)
        return BEffectChain(nullptr, &program.insertBus, -1, kInsertChainId);
    if (bus < 0 || bus >= BProgram::kBuses)
        return BEffectChain(nullptr, nullptr, -1, -1);
    return BEffectChain(nullptr, &program.buses[bus], -1, kFirstBusChainId + bus);
}

// `to` names a gap counted before the effect is taken out, not a final slot. Moving 1 to gap 4
// lands in slot 3 and leaves the old slots in the order 0 2 3 1 4 5 6 7; moving 5 to gap 2 gives 0
// 1 5 2 3 4 6 7. The result is -1 for a bad argument or an empty source slot, otherwise 0.
int32_t BEffectChain::moveEffect(BEngine& engine, int32_t address, int32_t from, int32_t to)
{
    if (!valid() || from < 0 || from >= kChainPositions || to < 0 || to > kChainPositions)
        return -1;
    BEffectSlotArray& blocks = group_ ? group_->insertEffects : bus_->effectBlocks;
    const BParFX* fx = blocks.slot(from);
    if (!fx || fx->type == BParFX::kNone)
        return -1;
    // The gaps on either side of the effect both leave it where it is, so nothing is written and
    // no rebuild is marked.
    if (to == from || to == from + 1)
        return 0;
    // After the move order[i] holds the slot whose effect now sits at i. It starts from the
    // identity, so it describes this move alone.
    int16_t* order = group_ ? group_->effectReorder : bus_->reorder;
    std::iota(order, order + kChainPositions, int16_t(0));
    if (group_)
        group_->pendingRebuild = true;
    else
        bus_->reorderPending = true;

    const int32_t landing = to > from ? to - 1 : to;
    // Only the pointers change places; the parameter blocks stay where they are in memory.
    std::span<BParFX*> slots = blocks.slots();
    BParFX* moved = slots[size_t(from)];
    std::vector<int32_t> movedTargets;
    // Runs for groups and buses alike. Modulation below is renumbered for groups only, as the
    // targets belong to a group's modulators.
    auto automation = [&](int32_t newSlot, int32_t oldSlot) {
        engine.renumberEffectAutomation(address, groupIndex_, chainId_, newSlot, oldSlot);
    };
    auto modulation = [&](int32_t newSlot, int32_t oldSlot) {
        if (group_)
            engine.renumberEffectModulation(address, groupIndex_, newSlot, oldSlot, movedTargets);
    };
    // The moved effect's targets go straight to their place; the moved list
    // keeps the shifts below from taking them a second time.
    modulation(landing, from);
    // Automation has no list of entries already moved, so the moved effect's entries wait at 8, a
    // number no real slot has. Sent straight to the landing slot, they would be picked up by the
    // shift that empties that slot.
    automation(kParkedAutomationSlot, from);
    if (to > from) {
        // The walk starts at the vacated slot, so every step writes into a number just freed. In
        // the opposite order 3->2 would run before 2->1 and the entries of both slots would merge.
        for (int32_t i = from; i < landing; ++i) {
            slots[size_t(i)] = slots[size_t(i) + 1];
            order[i] = order[i + 1];
            automation(i, i + 1);
            modulation(i, i + 1);
        }
    } else {
        // The mirror case walks downwards from the vacated slot for the same reason: for 5 to 2 it
        // runs 4->5, 3->4, 2->3.
        for (int32_t i = from; i > landing; --i) {
            slots[size_t(i)] = slots[size_t(i) - 1];
            order[i] = order[i - 1];
            automation(i, i - 1);
            modulation(i, i - 1);
        }
    }
    // `moved` was saved before the shifts, which have overwritten its old place by now.
    slots[size_t(landing)] = moved;
    order[landing] = int16_t(from);
    automation(landing, kParkedAutomationSlot);

    // The running objects are synchronised last, once pointers, order, automation and modulation
    // agree on the new numbering.
    const bool direct = chainDirect(engine, address);
    if (group_)
        group_->syncModulatorObjects(true, false, false, direct);
    else
        bus_->syncEffectObjects(!engine.audioRunning(), direct, false, -1, false);
    return 0;
}

// Entries are rewritten in place in the program's list and, for a group chain, in the group's own
// list too. A caller shifting several slots must order its calls so that newSlot is already
// vacated.
void BEngine::renumberEffectAutomation(int32_t address, int32_t group, int32_t chain, int32_t newSlot,
                                       int32_t oldSlot)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    for (int32_t a = 0; a < program->automation.elementCount(); ++a) {
        BAutomationObject& entry = *program->automation.element(a);
        const bool levelMatches = group >= 0 ? entry.ownerGroup >= 0 : entry.ownerGroup < 0;
        if (levelMatches && parwrite::isInsertEffectTag(entry.parTag) && entry.chain == chain && entry.objIdx == oldSlot)
            entry.objIdx = newSlot;
    }
    // Buses and the insert chain have no second list; for them the program's list is all there is.
    if (group < 0)
        return;
    BGroup* owner = program->group(group);
    if (!owner)
        return;
    // These entries are matched by tag and slot alone, without the chain id.
    for (int32_t a = 0; a < owner->automation.elementCount(); ++a) {
        BAutomationObject& entry = *owner->automation.element(a);
        if (parwrite::isInsertEffectTag(entry.parTag) && entry.objIdx == oldSlot)
            entry.objIdx = newSlot;
    }
}

void BEngine::renumberEffectModulation(int32_t address, int32_t group, int32_t newSlot, int32_t oldSlot,
                                       std::vector<int32_t>& moved)
{
    BProgram* program = rack().program(address);
    BGroup* owner = program ? program->group(group) : nullptr;
    // Both numbers must be real slots, so the parking number 8 that automation uses is refused
    // here.
    if (!owner || newSlot < 0 || newSlot >= kChainPositions || oldSlot < 0 || oldSlot >= kChainPositions)
        return;
    for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
        if (BParInternalMod* block = owner->internalModulators.slot(m); internalModInUse(block))
            renumberTargets(*block, m, newSlot, oldSlot, moved);
    // External modulators are numbered after the internal ones, which keeps their keys in `moved`
    // apart from those of internal modulators in the same slot.
    for (int32_t m = 0; m < BGroup::kExternalModulators; ++m)
        if (BParExternalMod* block = owner->externalModulators.slot(m); externalModInUse(block))
            renumberTargets(*block, BGroup::kInternalModulators + m, newSlot, oldSlot, moved);
}

// ---------------------------------------------------------------------------
// Groups

int32_t BEngine::setGroupChannelCount(int32_t address, int32_t group, int32_t channels, bool refresh)
{
    BProgram* program = rack().program(address);
    BGroup* target = program ? program->group(group) : nullptr;
    if (!target || channels < 0 || channels > kMaxGroupChannels)
        return -1;
    const int32_t before = target->channelCount;
    // A group that has both channels and zones keeps its width. One at 0 channels may still be
    // given a count while it holds zones, and asking for the present count succeeds.
    if (before > 0 && target->zoneCount > 0 && channels != before)
        return -1;
    target->channelCount = channels;
    if (refresh)
        refreshChannelDependentEffects(address, group);
    // Voice capacity and output routing are touched only by a real change; the effect refresh
    // above follows the caller's flag even when the count is the same.
    if (channels != before) {
        updateVoiceCapacity(1, true, false);
        target->resetOutputRouting();
    }
    return 0;
}

// Copies one target's curve to the same row of the linked modulator in every other group selected
// for edit. `modulator` counts internal slots first and external ones behind them.
void BEngine::propagateTargetCurve(int32_t address, int32_t group, int32_t modulator, int32_t target)
{
    BProgram* program = rack().program(address);
    BGroup* source = program ? program->group(group) : nullptr;
    if (!source || target < 0 || target >= BParModBase::kMaxTargets)
        return;
    const BParModBase* block = modulatorInUse(source->internalModulators, source->externalModulators, modulator);
    if (!block || target >= block->targetCount)
        return;
    const BModTarget& row = block->targets[target];
    // A row in table mode or without a curve object has nothing to hand on.
    if (row.tableMode || !row.curve)
        return;
    const bool internal = modulator < BGroup::kInternalModulators;
    // The block's concrete type follows from the range its index lies in, which is what makes
    // these casts valid.
    const int32_t linkId = internal ? static_cast<const BParInternalMod*>(block)->classId
                                    : static_cast<const BParExternalMod*>(block)->classId;
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        BGroup& other = *program->group(g);
        if (g == group || !other.selectedForEdit)
            continue;
        // The counterpart may sit in a different slot, so it is found by link id and not by index.
        const int32_t slot = internal ? other.findInternalByLinkId(linkId) : other.findExternalByLinkId(linkId);
        BParModBase* counterpart = slot < 0 ? nullptr
            : internal                      ? static_cast<BParModBase*>(other.internalModulators.slot(slot))
                                            : static_cast<BParModBase*>(other.externalModulators.slot(slot));
        // A linked modulator may have fewer rows than the source; such a group is passed over.
        if (!counterpart || target >= counterpart->targetCount)
            continue;
        BModTarget& copy = counterpart->targets[target];
        if (copy.tableMode || !copy.curve)
            continue;
        // The contents are copied into the curve the other row already has, so the two rows never
        // share one object. The whole points array goes over, not just the first `count` entries.
        copy.curve->count = row.curve->count;
        std::copy(std::begin(row.curve->points), std::end(row.curve->points), std::begin(copy.curve->points));
        // The table flag is dropped because the curve it was marked valid for has just been
        // replaced.
        copy.stepTableValid = false;
    }
}

void BEngine::applySliceGridToGroup(int32_t address, int32_t group)
{
    BProgram* program = rack().program(address);
    const BGroup* owner = program ? program->group(group) : nullptr;
    if (!owner || owner->sourceMode.type != BParSrcMode::kSliceMachine)
        return;
    // Zones belong to the program and name their group by index, hence the scan over all of them.
    // A zone that already has a grid mode keeps it.
    for (int32_t z = 0; z < program->zoneCount(); ++z)
        if (const BZone* zone = program->zone(z); zone->groupIndex == group && zone->gridMode == BZone::kGridModeNone)
            setGridMode(address, z, BZone::kGridModeFixed);
}

// Keeps the active group if it is selected, else takes the lowest selected one, else selects group
// 0. With groups 2 and 5 selected and 0 active, 2 becomes active.
void BProgram::ensureActiveGroupSelected() noexcept
{
    if (groupCount() == 0)
        return;
    // The stored index may name no group at all; the null test sends that case to the search
    // below.
    if (const BGroup* active = group(editor.activeGroupIdx); active && active->selectedForEdit)
        return;
    int32_t chosen = -1;
    for (int32_t g = 0; g < groupCount() && chosen < 0; ++g)
        if (group(g)->selectedForEdit)
            chosen = g;
    if (chosen < 0) {
        chosen = 0;
        group(0)->selectedForEdit = true;
    }
    editor.activeGroupIdx = chosen;
    editor.activeGroupAux = chosen;
}

// ---------------------------------------------------------------------------
// The rack's slot-order pages

void BBank::moveChannelOrderEntry(int32_t row, int32_t entry, int32_t position) noexcept
{
    // Each row is a page of 16 entries, and page[entry] holds the entry's place within its page.
    // `position` is a gap from 0 to 16, 16 being behind the last place.
    constexpr int32_t kPage = 16;
    if (row < 0 || row >= kSlotCount / kPage || entry < 0 || entry >= kPage || position < 0 || position > kPage)
        return;
    int32_t* page = reorderIdx + row * kPage;
    const int32_t current = page[entry];
    // Moving down the page: from place 2 to gap 6, entries at 3, 4 and 5 step back to 2, 3 and 4
    // and the moved one takes 5. Gaps `current` and `current + 1` match neither branch and change
    // nothing.
    if (current < position - 1) {
        for (int32_t e = 0; e < kPage; ++e)
            if (page[e] > current && page[e] < position)
                --page[e];
        page[entry] = position - 1;
    } else if (position < current) {
        // Moving up: from place 6 to gap 2, entries at 2 .. 5 step on to 3 .. 6 and the moved one
        // takes 2. The strict upper bound leaves the moved entry itself out.
        for (int32_t e = 0; e < kPage; ++e)
            if (page[e] >= position && page[e] < current)
                ++page[e];
        page[entry] = position;
    }
    normalizeRackOrder();
}
