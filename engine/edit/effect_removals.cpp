// Taking effects out of their slots (group insert chains, the instrument's
// insert chain, its buses and FX slots, the output strips), taking
// modulators, external sources and single targets out of groups, and the
// impulse-response files of convolution effects.
//
// A removal frees the parameter blocks first and then brings what depends
// on them in line: automation without a target, modulation targets that
// addressed the freed slot, zone envelopes, the running objects, the
// automation map and the modulator index.

#include "engine/edit/modulation_cleanup.h"
#include "engine/effects/convolution/partition_plans.h"
#include "engine/effects/effect_irc.h"
#include "engine/files/file_type_detection.h"
#include "engine/files/folder_scanner.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/render/fx_data_collector.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRemovalChainSlots = 8;
// Chain 0 is the FX slots, 1 the instrument's insert chain, and 3 .. 18 are the 16 buses.
constexpr int32_t kRemovalSendChain = 0, kRemovalInsertChain = 1, kRemovalFirstBusChain = 3, kRemovalLastBusChain = 18;

// An address counts programs across all slots, kPrograms to a slot, so the division gives the slot
// to lock and to rebuild maps for.
int32_t slotOfAddress(int32_t address) noexcept { return address / BProgramContainer::kPrograms; }

// Evaluated after the removal has set up its lock, so a lock counted by the engine or the rack is
// seen here.
bool removalDirect(BEngine& engine, int32_t address) noexcept
{
    return engine.lockCount() > 0 || engine.rack().slotLockedAt(address) || !engine.audioRunning();
}

void resyncGroup(BEngine& engine, int32_t address, BGroup& group)
{
    group.syncModulatorObjects(true, false, false, removalDirect(engine, address));
}

// The buses a bus removal reaches: one bus, the selected bus, or all 16
// while editAllBuses is on; none for a bus outside -1 .. 15.
std::vector<int32_t> removalBuses(const BProgram& program, int32_t bus)
{
    std::vector<int32_t> out;
    if (bus >= 0 && bus < BProgram::kBuses) {
        out.push_back(bus);
    } else if (bus == -1) {
        if (program.editAllBuses) {
            for (int32_t b = 0; b < BProgram::kBuses; ++b)
                out.push_back(b);
        } else if (program.storedEditor.selectedBus >= 0 && program.storedEditor.selectedBus < BProgram::kBuses) {
            out.push_back(program.storedEditor.selectedBus);
        }
    }
    return out;
}

// The groups a modulator removal visits: `group` alone, or every group with
// `group` last; unselected groups are passed over in both cases.
std::vector<int32_t> removalGroups(const BProgram& program, int32_t group, bool thisGroupOnly)
{
    // `group` is dereferenced without a test, so callers check it first. With group 1 and groups 0
    // .. 3 all selected the order is 0, 2, 3, 1.
    std::vector<int32_t> out;
    if (!thisGroupOnly)
        for (int32_t g = 0; g < program.groupCount(); ++g)
            if (g != group && program.group(g)->selectedForEdit)
                out.push_back(g);
    if (program.group(group)->selectedForEdit)
        out.push_back(group);
    return out;
}

// The convolution block of a chain slot of an instrument, or null.
BParFX* instrumentChainBlock(BProgram& program, int32_t chain, int32_t slot) noexcept
{
    // Whatever effect the slot holds is returned, so callers that need a convolution test the type
    // themselves. The slot must be in range already; chain 5 leads to buses[2], and chain 2 or
    // anything above 18 to null.
    if (chain == kRemovalSendChain)
        return program.sendBlocks.slot(slot);
    if (chain == kRemovalInsertChain)
        return program.insertBus.effectBlocks.slot(slot);
    if (chain >= kRemovalFirstBusChain && chain <= kRemovalLastBusChain)
        return program.buses[chain - kRemovalFirstBusChain].effectBlocks.slot(slot);
    return nullptr;
}

// A block is matched by its irPath, which is left as it is; only irSavePath takes the new
// location.
void relocateIn(BParFX* block, const BPath& oldPath, const BPath& newPath)
{
    if (block && block->type == BParFX::kConvolution && block->irc.irPath == oldPath)
        block->irc.irSavePath = newPath;
}

void relocateChain(BEffectSlotArray& chain, const BPath& oldPath, const BPath& newPath)
{
    for (int32_t s = 0; s < kRemovalChainSlots; ++s)
        relocateIn(chain.slot(s), oldPath, newPath);
}

} // namespace

// ---------------------------------------------------------------------------
// Effects

void BEngine::removeGroupEffect(int32_t address, int32_t group, int32_t slot, bool thisGroupOnly)
{
    BProgram* program = rack().program(address);
    BGroup* owner = program ? program->group(group) : nullptr;
    if (!owner || slot < 0 || slot >= kRemovalChainSlots)
        return;
    const BParFX* fx = owner->insertEffects.slot(slot);
    if (!fx || fx->type == BParFX::kNone)
        return;
    // Taken while the block still exists, since it decides which other groups hold the same
    // effect.
    const int32_t classId = wantedEffectClassId(fx);
    std::vector<int32_t> concerned;
    if (thisGroupOnly) {
        concerned.push_back(group);
    } else {
        // Another group joins only if it is selected and has an effect of the same class in the
        // same slot. `group` itself passes through the same test here.
        for (int32_t g = 0; g < program->groupCount(); ++g) {
            const BGroup& other = *program->group(g);
            const BParFX* same = other.insertEffects.slot(slot);
            if (other.selectedForEdit && same && same->type != BParFX::kNone && wantedEffectClassId(same) == classId)
                concerned.push_back(g);
        }
    }

    // The list of groups is settled before locking, so the lock covers only the changes.
    EngineLock lock(*this, slotOfAddress(address));
    for (int32_t g : concerned) {
        BGroup& target = *program->group(g);
        // Taking an effect out can alter how many channels the group sends on. The count is read
        // before the release and compared at the end, so the routing is reset only when the width
        // differs.
        const int32_t channelsBefore = target.routedChannelCount();
        // The slot is emptied first because the pruning looks for automation whose target is gone.
        target.insertEffects.releaseSlot(slot);
        target.pruneInvalidAutomation();
        resyncGroup(*this, address, target);
        // Targets that addressed the freed slot go next, and the zone envelopes after them, once
        // those targets no longer stand.
        removeModulationTargets(address, g, slot, kRemoveEffectSlotParameters);
        pruneZoneEnvelopes(*this, address, g);
        if (target.routedChannelCount() != channelsBefore)
            target.resetOutputRouting();
    }
    // The maps and the index cover the whole slot and program, so one pass after the loop serves
    // all groups.
    rebuildAutomationMaps(slotOfAddress(address));
    program->publishModulatorIndex(&jobQueue());
}

void BEngine::removeBusEffect(int32_t address, int32_t slot, int32_t bus)
{
    BProgram* program = rack().program(address);
    if (!program || slot < 0 || slot >= kRemovalChainSlots)
        return;
    const std::vector<int32_t> buses = removalBuses(*program, bus);
    // An out-of-range bus, or -1 with no valid selected bus, ends here before any lock is taken.
    if (buses.empty())
        return;
    EngineLock lock(*this, slotOfAddress(address));
    // All buses are emptied before anything else, so the single pruning pass below sees the final
    // state of each chain.
    for (int32_t b : buses)
        program->buses[b].effectBlocks.releaseSlot(slot);
    program->pruneInvalidAutomation();
    const bool direct = removalDirect(*this, address);
    // Each sync is limited to the one slot that changed.
    for (int32_t b : buses)
        program->buses[b].syncEffectObjects(!audioRunning(), direct, false, slot, false);
    rebuildAutomationMaps(slotOfAddress(address));
    program->publishModulatorIndex(&jobQueue());
}

void BEngine::removeInstrumentEffect(int32_t address, int32_t slot)
{
    BProgram* program = rack().program(address);
    if (!program || slot < 0 || slot >= kRemovalChainSlots)
        return;
    EngineLock lock(*this, slotOfAddress(address));
    // Whether the slot holds an effect is not asked; an empty one goes through the same steps.
    program->insertBus.effectBlocks.releaseSlot(slot);
    program->pruneInvalidAutomation();
    const bool direct = removalDirect(*this, address);
    program->syncInsertEffectObjects(!audioRunning(), direct, false, slot, false);
    // The instrument's insert chain counts towards its latency, so the figure is brought up to
    // date after the effect objects.
    program->updateLatency(direct);
    rebuildAutomationMaps(slotOfAddress(address));
    program->publishModulatorIndex(&jobQueue());
}

int32_t BEngine::removeSendEffect(int32_t address, int32_t slot)
{
    BProgram* program = rack().program(address);
    // Only a missing program or a slot outside 0 .. 7 gives -1; clearing a slot that was already
    // empty reports 0.
    if (!program || slot < 0 || slot >= kRemovalChainSlots)
        return -1;
    EngineLock lock(*this, slotOfAddress(address));
    program->sendBlocks.releaseSlot(slot);
    program->pruneInvalidAutomation();
    program->syncFxSlotObjects(!audioRunning(), removalDirect(*this, address), false, slot);
    rebuildAutomationMaps(slotOfAddress(address));
    program->publishModulatorIndex(&jobQueue());
    return 0;
}

void BEngine::removeOutputEffect(int32_t strip, int32_t slot)
{
    if (strip < 0 || strip >= BOutputConfiguration::kStrips || slot < 0 || slot >= OutputPartition::kEffects)
        return;
    OutputPartition& partition = rack().outputs.strips[strip];
    // A strip without channels is left untouched, its block included.
    if (partition.numChannels < 1)
        return;
    // Strips belong to the rack and to no instrument slot, hence -1 in place of a slot number.
    EngineLock lock(*this, -1);
    // A strip stores its effect blocks as members, so the block is reset in place where a chain
    // would release it.
    partition.effects[slot].setDefaults();
    rack().syncOutputEffectObjects(false, true, false, strip, slot, false);
}

// ---------------------------------------------------------------------------
// Modulators

int32_t BEngine::removeExternalSource(int32_t address, int32_t group, int32_t slot, int32_t target,
                                      bool thisGroupOnly)
{
    (void)target; // a source leaves whole
    BProgram* program = rack().program(address);
    BGroup* owner = program ? program->group(group) : nullptr;
    if (!owner || slot < 0 || slot >= BGroup::kExternalModulators)
        return -1;
    const BParExternalMod* source = owner->externalModulators.slot(slot);
    if (!externalModInUse(source))
        return -1;
    // What the counterparts are found by, kept before any block goes.
    const int32_t linkId = source->classId;

    EngineLock lock(*this, slotOfAddress(address));
    // For a single group the list can still be empty: an unselected group is not edited, and the
    // call then returns 0.
    for (int32_t g : removalGroups(*program, group, thisGroupOnly)) {
        BGroup& other = *program->group(g);
        // The named group uses the slot it was given. Elsewhere the copy may sit in another slot
        // and is found by link id, with a negative result for none.
        const int32_t s = g == group ? slot : other.findExternalByLinkId(linkId);
        const BParExternalMod* block = s >= 0 ? other.externalModulators.slot(s) : nullptr;
        if (!externalModInUse(block))
            continue;
        // These values are copied because `block` must not be read after releaseSlot below.
        const int32_t kind = block->source;
        // The controller number tells sources apart only for MIDI controllers; other kinds pass 0.
        const int32_t controller = kind == BParExternalMod::kMidiController ? block->ccNumber : 0;
        const bool zoneEnvelope = block->sourceType == BParExternalMod::kZoneEnvelope;
        other.externalModulators.releaseSlot(s);
        if (zoneEnvelope)
            pruneZoneEnvelopes(*this, address, g);
        other.pruneInvalidAutomation();
        resyncGroup(*this, address, other);
        // Sources up to kMidiController that are not zone envelopes are also taken out of the
        // program's own record of external sources, under the group and slot they had.
        if (!zoneEnvelope && kind <= BParExternalMod::kMidiController)
            program->removeExternalSource(kind, controller, g, s, &jobQueue());
    }
    rebuildAutomationMaps(slotOfAddress(address));
    updateTempoSyncMark();
    return 0;
}

int32_t BEngine::removeModulatorTarget(int32_t address, int32_t group, int32_t slot, int32_t target,
                                       bool thisGroupOnly)
{
    BProgram* program = rack().program(address);
    BGroup* owner = program ? program->group(group) : nullptr;
    // Target -1 means the whole modulator, other values one row, so only numbers below -1 are
    // refused outright.
    if (!owner || slot < 0 || slot >= BGroup::kInternalModulators || target < -1)
        return -1;
    const BParInternalMod* modulator = owner->internalModulators.slot(slot);
    if (!internalModInUse(modulator) || target >= modulator->targetCount)
        return -1;
    // Kept by value because the loop may release the block `modulator` points to.
    const int32_t kind = modulator->type;
    const int32_t linkId = modulator->classId;

    EngineLock lock(*this, slotOfAddress(address));
    for (int32_t g : removalGroups(*program, group, thisGroupOnly)) {
        BGroup& other = *program->group(g);
        int32_t s = slot;
        if (g != group) {
            // The same modulator in another group: of the same kind and
            // sharing the link id of its copies.
            s = other.findInternalByLinkId(linkId);
            // A link id match of another kind is dropped, so a removal never takes out a modulator
            // of a different type.
            if (s >= 0 && other.internalModulators.slot(s)->type != kind)
                s = -1;
        }
        BParInternalMod* block = s >= 0 ? other.internalModulators.slot(s) : nullptr;
        // A counterpart with fewer rows than `target` is passed over whole, not cut at its last
        // row.
        if (!internalModInUse(block) || target >= block->targetCount)
            continue;
        // A modulator is not left without rows. With one target, removing row 0 releases the slot
        // just as -1 does; with three, removing row 1 takes out only that row.
        if (target == -1 || block->targetCount == 1) {
            other.internalModulators.releaseSlot(s);
            resyncGroup(*this, address, other);
            // Other modulators may have aimed at this one's parameters; those rows must go with
            // it.
            removeModulationTargets(address, g, s, kRemoveModulatorParameters);
        } else {
            removeTargetRow(*block, target, true);
            resyncGroup(*this, address, other);
        }
        other.pruneInvalidAutomation();
        // Run for both outcomes, since a single removed row may have been the last use of a zone
        // envelope.
        pruneZoneEnvelopes(*this, address, g);
    }
    rebuildAutomationMaps(slotOfAddress(address));
    program->publishModulatorIndex(&jobQueue());
    updateTempoSyncMark();
    return 0;
}

// ---------------------------------------------------------------------------
// Impulse responses

namespace {

// The block of a chain slot of an instrument or an output strip edited by
// `edit` (block, the instrument's container, null for a strip), then the
// chain's effect objects rebuilt from it. 0, or -1 when the slot holds no
// effect or `edit` refuses it.
template <class Edit>
int32_t editChainEffect(BEngine& engine, int32_t address, int32_t slot, int32_t chain, Edit edit)
{
    // From kOutputSectionAddress upwards an address means an output strip, its number being the
    // offset; `chain` plays no part there.
    if (address >= kOutputSectionAddress) {
        const int32_t strip = address - kOutputSectionAddress;
        if (strip >= BOutputConfiguration::kStrips || slot < 0 || slot >= OutputPartition::kEffects)
            return -1;
        OutputPartition& partition = engine.rack().outputs.strips[strip];
        BParFX& block = partition.effects[slot];
        if (block.type == BParFX::kNone || !edit(block, nullptr))
            return -1;
        // On a strip without channels the edit stays in the block, the objects are not
        // synchronised, and the result is still 0.
        if (partition.numChannels > 0) {
            EngineLock lock(engine, -1);
            engine.rack().syncOutputEffectObjects(false, true, false, strip, slot, false);
        }
        return 0;
    }
    BProgram* program = engine.rack().program(address);
    // The slot is checked before the lookup, which indexes without a test of its own. An unknown
    // chain comes back as null and is refused with the empty slots.
    BParFX* block = program && slot >= 0 && slot < kRemovalChainSlots ? instrumentChainBlock(*program, chain, slot)
                                                                      : nullptr;
    if (!block || block->type == BParFX::kNone)
        return -1;
    EngineLock lock(engine, slotOfAddress(address));
    // A refusal returns before any synchronisation; the lock ends with the scope.
    if (!edit(*block, engine.rack().slot(slotOfAddress(address))))
        return -1;
    const bool direct = removalDirect(engine, address);
    // The final branch can index the buses directly: a non-null block proves the chain is 0, 1 or
    // 3 .. 18.
    if (chain == kRemovalSendChain) {
        program->syncFxSlotObjects(!engine.audioRunning(), direct, false, slot);
    } else if (chain == kRemovalInsertChain) {
        program->syncInsertEffectObjects(!engine.audioRunning(), direct, false, slot, false);
        program->updateLatency(direct);
    } else {
        program->buses[chain - kRemovalFirstBusChain].syncEffectObjects(!engine.audioRunning(), direct, false, slot,
                                                                        false);
    }
    return 0;
}

} // namespace

int32_t BEngine::setImpulseResponseFile(int32_t address, const BPath& path, int32_t slot, int32_t chain)
{
    // The path is captured by reference, which holds because the edit runs before this call
    // returns. The effect's type is not looked at, only that the slot is in use.
    return editChainEffect(*this, address, slot, chain, [&path](BParFX& block, const BProgramContainer* container) {
        block.irc.irPath = path;
        // The flag is set only for a file whose path begins with the folder of an instrument that
        // has been saved. Output strips pass no container and so get false.
        block.irc.irPathFlag = container && container->saveSettings.hasBeenSaved &&
                               !container->instrumentFolder.isEmpty() && path.startsWith(container->instrumentFolder);
        return true;
    });
}

// Both arrays must hold at least kEnvelopePoints values. A null array, or an effect other than a
// convolution, gives -1 with nothing written.
int32_t BEngine::setImpulseEnvelope(int32_t address, const float* times, const float* levels, int32_t slot,
                                    int32_t chain)
{
    if (!times || !levels)
        return -1;
    return editChainEffect(*this, address, slot, chain, [times, levels](BParFX& block, const BProgramContainer*) {
        if (block.type != BParFX::kConvolution)
            return false;
        for (int32_t i = 0; i < BParFXIRC::kEnvelopePoints; ++i) {
            // Times stay in 0 .. 1 and in order; levels are decibels.
            const float t = std::isfinite(times[i]) ? std::clamp(times[i], 0.0f, 1.0f) : 0.0f;
            // Each time is raised to at least the one stored before it. Input starting 0.2, NaN,
            // 1.7 is stored as 0.2, 0.2, 1.0: the NaN becomes 0 and is lifted, the last is
            // clamped.
            block.irc.envTimes[i] = i > 0 ? std::max(t, block.irc.envTimes[i - 1]) : t;
            // Levels have no range limit; only a value that is not finite is replaced, by 0 dB.
            block.irc.envLevels[i] = std::isfinite(levels[i]) ? levels[i] : 0.0f;
        }
        return true;
    });
}

int32_t BEngine::stepImpulseFile(int32_t address, int32_t slot, int32_t chain, bool forward)
{
    const BParFX* block = nullptr;
    if (address >= kOutputSectionAddress) {
        const int32_t strip = address - kOutputSectionAddress;
        if (strip < BOutputConfiguration::kStrips && slot >= 0 && slot < OutputPartition::kEffects)
            block = &rack().outputs.strips[strip].effects[slot];
    } else if (BProgram* program = rack().program(address); program && slot >= 0 && slot < kRemovalChainSlots) {
        block = instrumentChainBlock(*program, chain, slot);
    }
    // `block` stays null for a bad address, slot or chain, so this one test refuses all of them.
    if (!block || block->type != BParFX::kConvolution)
        return -1;
    // A copy, because `name` below refers into it and the block's own path is overwritten when a
    // new file is set.
    const BPath current = block->irc.irPath;
    // At least two elements are needed, one for the file and one for the folder to scan.
    if (current.isEmpty() || current.kind() != BPath::kOrdinary || current.elementCount() < 2)
        return -1;
    const std::string& name = current.element(current.elementCount() - 1);
    // The folder's sample files in the scanner's order (by name bytes): the
    // next one is the first named after the current file, the previous one
    // the last named before it, wrapping at either end. The current file
    // need not be there any more.
    BFolderScanner scanner;
    if (scanner.first(current.parent(), false, 0, false, false, false) != BFolderScanner::kStarted)
        return -1;
    std::vector<BPath> files;
    // SIZE_MAX marks that no such file was found. Otherwise these are indexes into `files`, equal
    // to its size just before the entry is added.
    size_t after = SIZE_MAX, before = SIZE_MAX;
    while (scanner.next() == BFolderScanner::kEntry) {
        if (scanner.isFolder() || !isSampleFile(scanner.currentPath()))
            continue;
        const std::string entry = scanner.currentName();
        // The first later name is kept, while `before` is overwritten until the last earlier one.
        // With a, c, d in the folder and b as current, after is 1 and before is 0. This relies on
        // the scanner delivering names in byte order.
        if (entry > name && after == SIZE_MAX)
            after = files.size();
        if (entry < name)
            before = files.size();
        files.push_back(scanner.currentPath());
    }
    scanner.close();
    const size_t count = files.size();
    if (count == 0)
        return 0;
    // With no later name a forward step starts at the first file; with no earlier name a backward
    // step starts at the last.
    const size_t start = forward ? (after == SIZE_MAX ? 0 : after) : (before == SIZE_MAX ? count - 1 : before);
    // A file the effect cannot read (damaged, cut to its header, a kind it
    // does not play) would leave it silent: the step passes over it to the
    // next one it can, as a drop of it is refused.
    for (size_t k = 0; k < count; ++k) {
        // Adding count before subtracting k keeps the unsigned index from wrapping below zero:
        // with 4 files and start 1, stepping back visits 1, 0, 3, 2.
        const BPath& chosen = files[forward ? (start + k) % count : (start + count - k) % count];
        // Meeting the current file means the circle is complete and no other file could be loaded;
        // the effect is left as it was.
        if (chosen == current)
            return 0;
        // The setter finds the block again from address, slot and chain, and its result becomes
        // the result of the step.
        if (impulseFileLoadable(chosen, QV::DSP::kMaxImpulseLength))
            return setImpulseResponseFile(address, chosen, slot, chain);
    }
    return 0;
}

// Only the stored save paths change; no effect object is synchronised and no lock is taken here.
void BEngine::relocateImpulseResponseFiles(int32_t address, const BPath& oldPath, const BPath& newPath)
{
    // An address outside the instruments skips this part. The output strips below are visited for
    // every address.
    if (address >= 0 && address < kOutputSectionAddress) {
        if (BProgram* program = rack().program(address)) {
            for (BInsertBus& bus : program->buses)
                relocateChain(bus.effectBlocks, oldPath, newPath);
            relocateChain(program->insertBus.effectBlocks, oldPath, newPath);
            relocateChain(program->sendBlocks, oldPath, newPath);
        }
    }
    for (OutputPartition& strip : rack().outputs.strips)
        for (BParFX& block : strip.effects)
            relocateIn(&block, oldPath, newPath);
}
