// The sixteen envelope slots of a zone: assigning an envelope to a group's
// zone-envelope source (found or made), emptying a slot and the slot's plain
// settings. Point edits are in zone_envelope_points.cpp.

#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/object_operations.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/serialisation/blocks/par_external_mod.h"

#include <cstdlib>
#include <vector>

namespace {

// An envelope slot works together with a modulator block of the zone's group: the slot stores the
// block's index, and the block says which destination the envelope drives. Adding finds or sets up
// such a block and then fills a free slot; removing empties the slot and releases the
// zone-envelope blocks that no zone of the group uses any longer. Both hold the engine lock while
// they change group and zone together, and bring the group's modulator objects up to date when its
// blocks call for it. The plain settings are written straight into the slot, and each setter then
// invalidates the engine's working copy so that the point editor reloads it.
constexpr int32_t kVolumeDestination = 2;
constexpr int32_t kPanDestination = 3;
constexpr int32_t kPitchDestination = 6;
constexpr int32_t kIntensityDestination = 18;
constexpr int32_t kFrequencyDestination = 19;
constexpr uint8_t kNoEnvelopeSubIndex = 255;
constexpr int32_t kMinLoopLength = 32;

BZoneLevelEnv* zoneEnvelopeSlot(const BEngine& engine, int32_t address, int32_t zone, int32_t slot) noexcept
{
    BZone* z = zoneAtAddress(engine, address, zone);
    if (!z || slot < 0 || slot >= BZone::kZoneEnvelopes)
        return nullptr;
    return &z->envelopes[slot];
}

// Both parts are needed: a block index without points, or points without an index, still counts as
// a free slot.
bool slotAssigned(const BZoneLevelEnv& envelope) noexcept
{
    return envelope.extModIdx >= 0 && envelope.pointData() != nullptr;
}

int32_t zoneEnvelopeLockSlot(int32_t address) noexcept
{
    // Program addresses run through the rack slots in groups of kPrograms, so the quotient is the
    // slot to lock.
    return address >= 0 ? address / BProgramContainer::kPrograms : -1;
}

// The nearest slice start of the zone's grid; the position itself without
// a grid or slices.
int32_t nearestSliceStart(const BZone& zone, int32_t position) noexcept
{
    const BSliceList* slices = zone.sliceList();
    if (zone.gridMode == BZone::kGridModeNone || !slices || slices->count() <= 0 || !slices->entries())
        return position;
    int32_t best = position;
    int64_t distance = -1;
    for (int32_t s = 0; s < slices->count(); ++s) {
        const int32_t start = slices->entries()[s].position;
        const int64_t d = std::llabs(int64_t(start) - position);
        // Strictly smaller, so between two equally near slices the one listed first is kept.
        if (distance < 0 || d < distance) {
            distance = d;
            best = start;
        }
    }
    return best;
}

// The first target of a block that names a destination, or null.
const BModTarget* firstNamedTarget(const BParExternalMod& block) noexcept
{
    // The stored count is limited to 0 to 16 before it is used as a bound for the target array.
    const int32_t count = block.targetCount < 0 ? 0 : (block.targetCount > 16 ? 16 : block.targetCount);
    for (int32_t t = 0; t < count; ++t)
        if (block.targets[t].destination != 0)
            return &block.targets[t];
    return nullptr;
}

// The match is one-sided. A stored 255 accepts whatever is wanted, while a wanted 255 matches only
// a stored 255: stored 255 with wanted 3 fits, stored 3 with wanted 255 does not.
bool subIndexMatches(uint8_t stored, uint8_t wanted) noexcept
{
    return stored == kNoEnvelopeSubIndex || stored == wanted;
}

// True when the engine or the program's rack slot is locked or audio is not running. The result is
// handed to syncModulatorObjects as its last argument.
bool directModulatorSync(BEngine& engine, int32_t address) noexcept
{
    return engine.lockCount() > 0 || engine.rack().slotLockedAt(address) || !engine.audioRunning();
}

void emptyEnvelopeSlot(BZoneLevelEnv& envelope) noexcept
{
    envelope.reset();
    // The field is signed, so 255 is stored as -1. Comparisons must cast it back to uint8_t, as
    // removeZoneEnvelope does.
    envelope.targetIdx = int8_t(kNoEnvelopeSubIndex);
}

} // namespace

bool BEngine::zoneHasEnvelope(int32_t address, int32_t zone, int32_t slot)
{
    const BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot);
    return envelope && slotAssigned(*envelope);
}

// Gives 0 when the envelope was added or the zone already had it, and -1 when it was refused. Kind
// 0 is volume, 1 is pan, and 2 is the parameter touched last.
int32_t BEngine::addZoneEnvelope(int32_t address, int32_t zoneIndex, int32_t kind)
{
    BProgram* program = rack().program(address);
    BZone* zone = zoneAtAddress(*this, address, zoneIndex);
    if (!program || !zone)
        return -1;
    BGroup* group = program->group(zone->groupIndex);
    if (!group)
        return -1;

    int32_t destination = 0;
    uint8_t subIndex = kNoEnvelopeSubIndex;
    if (kind == 0) {
        destination = kVolumeDestination;
    } else if (kind == 1) {
        destination = kPanDestination;
    } else if (kind == 2) {
        const LastTouchedParameter& last = lastTouchedParameter;
        // The parameter touched last counts only if it belongs to this zone's group and program;
        // otherwise the envelope would be tied to a parameter of another group.
        if (!last.valid || last.groupIndex != zone->groupIndex || last.address != address)
            return -1;
        const BParDescriptor* descriptor = describedParameter(last.tag);
        destination = descriptor ? descriptor->destination : 0;
        // Columns 0 to 254 fit the byte; 255 is taken as the mark for "none", so it and anything
        // outside the range become that mark.
        subIndex = last.column >= 0 && last.column < 255 ? uint8_t(last.column) : kNoEnvelopeSubIndex;
    }
    // Unknown kinds and parameters without a modulation destination end here, before the lock is
    // taken or anything is changed.
    if (destination == 0)
        return -1;

    EngineLockGuard lock(*this, zoneEnvelopeLockSlot(address));
    int32_t source = -1;
    // Looks for a zone-envelope block that already drives this destination, so that zones of one
    // group share it. Only a block's first named target is compared.
    for (int32_t i = 0; i < BGroup::kExternalModulators && source < 0; ++i) {
        const BParExternalMod* block = group->externalModulators.slot(i);
        const BModTarget* target = block ? firstNamedTarget(*block) : nullptr;
        if (target && block->sourceType == BParExternalMod::kZoneEnvelope && target->destination == destination &&
            subIndexMatches(target->objectIndex, subIndex))
            source = i;
    }
    if (source < 0) {
        for (int32_t i = 0; i < BGroup::kExternalModulators && source < 0; ++i)
            if (!externalModInUse(group->externalModulators.slot(i)))
                source = i;
        if (source < 0)
            return -1;
    }

    // The zone's slots first: a refusal must leave the group as it was.
    int32_t freeSlot = -1;
    for (int32_t s = 0; s < BZone::kZoneEnvelopes; ++s) {
        const BZoneLevelEnv& envelope = zone->envelopes[s];
        // The zone already has an envelope on this block; a second would drive the same target
        // twice, so the call ends as a success without a change.
        if (slotAssigned(envelope) && envelope.extModIdx == source)
            return 0;
        if (!slotAssigned(envelope) && freeSlot < 0)
            freeSlot = s;
    }
    if (freeSlot < 0)
        return -1;
    // One point at frame 0 with level 0 is enough to make the slot count as assigned once its
    // index is set. It is stored before the group is touched because this step can fail.
    const BZoneEnvPoint start{0, 0.0f, 0.0f};
    BZoneLevelEnv& envelope = zone->envelopes[freeSlot];
    if (!envelope.setPoints(&start, 1))
        return -1;

    BParExternalMod* block = group->externalModulators.slot(source);
    // A block found above is kept with its settings; only an unused one is cleared and given the
    // destination.
    if (!block || block->sourceType != BParExternalMod::kZoneEnvelope) {
        block = group->externalModulators.resetSlot(source);
        if (!block) {
            // The starting point was already stored, so it is taken back to leave the slot free
            // again.
            emptyEnvelopeSlot(envelope);
            return -1;
        }
        block->sourceType = BParExternalMod::kZoneEnvelope;
        block->targetCount = 1;
        block->targets[0].reset();
        block->targets[0].destination = destination;
        block->targets[0].objectIndex = subIndex;
    }
    BModTarget& target = block->targets[0];
    // The starting intensity is set once per target, and the flag records it. A shared block that
    // already carries the flag keeps the intensity it has.
    if (!(target.flags & BModTarget::kInitialisedFlag)) {
        target.flags |= BModTarget::kInitialisedFlag;
        if (destination == kPitchDestination)
            target.intensity = 1.0f / 6.0f;
        else if (destination == kIntensityDestination)
            target.intensity = 0.05f;
        else if (destination == kFrequencyDestination)
            target.intensity = 0.1f;
    }
    group->syncModulatorObjects(true, false, false, directModulatorSync(*this, address));

    envelope.extModIdx = int16_t(source);
    envelope.target = destination;
    envelope.targetIdx = int8_t(subIndex);
    envelope.changed = true;
    // The editor state now names the slot that was just filled.
    zone->editorState.zleIdxDisplayed = int16_t(freeSlot);
    invalidateEnvelopeWorkingCopy();
    return 0;
}

int32_t BEngine::removeZoneEnvelope(int32_t address, int32_t zoneIndex, int32_t slot)
{
    BProgram* program = rack().program(address);
    BZone* zone = zoneAtAddress(*this, address, zoneIndex);
    if (!program || !zone || slot < 0 || slot >= BZone::kZoneEnvelopes)
        return 0;
    EngineLockGuard lock(*this, zoneEnvelopeLockSlot(address));
    emptyEnvelopeSlot(zone->envelopes[slot]);
    invalidateEnvelopeWorkingCopy();

    const int32_t groupIndex = zone->groupIndex;
    if (BGroup* group = program->group(groupIndex)) {
        // Marks the blocks that some zone of the group still refers to. If two zones use block 3,
        // removing one envelope leaves it marked; removing the other lets it be released.
        bool used[BGroup::kExternalModulators] = {};
        for (int32_t z = 0; z < program->zoneCount(); ++z) {
            BZone& member = *program->zone(z);
            if (member.groupIndex != groupIndex)
                continue;
            for (int32_t s = 0; s < BZone::kZoneEnvelopes; ++s) {
                BZoneLevelEnv& envelope = member.envelopes[s];
                // The upper limit protects `used`, which is indexed with this value below.
                if (!slotAssigned(envelope) || envelope.extModIdx >= BGroup::kExternalModulators)
                    continue;
                const BParExternalMod* block = group->externalModulators.slot(envelope.extModIdx);
                // Only a block with exactly one target can be compared with the slot's stored
                // destination; with more targets the reference is taken as it stands.
                if (block && block->sourceType == BParExternalMod::kZoneEnvelope && block->targetCount == 1) {
                    const BModTarget& target = block->targets[0];
                    // A slot that has no destination recorded takes over the block's instead of
                    // being treated as a mismatch.
                    if (envelope.target == 0) {
                        envelope.target = target.destination;
                        envelope.targetIdx = int8_t(target.objectIndex);
                    } else if (envelope.target != target.destination ||
                               uint8_t(envelope.targetIdx) != target.objectIndex) {
                        // The slot was made for another destination than the block now has, so it
                        // is emptied. The `continue` then skips the mark, and this slot does not
                        // keep the block alive.
                        emptyEnvelopeSlot(envelope);
                        if (member.editorState.zleIdxDisplayed == s)
                            member.editorState.zleIdxDisplayed = -1;
                        continue;
                    }
                }
                used[envelope.extModIdx] = true;
            }
        }
        bool removed = false;
        for (int32_t i = 0; i < BGroup::kExternalModulators; ++i) {
            const BParExternalMod* block = group->externalModulators.slot(i);
            if (block && block->sourceType == BParExternalMod::kZoneEnvelope && !used[i]) {
                group->externalModulators.releaseSlot(i);
                removed = true;
            }
        }
        // The modulator objects depend on the blocks, so they are synchronised only when one was
        // released.
        if (removed)
            group->syncModulatorObjects(true, false, false, directModulatorSync(*this, address));
    }
    // The zone shows no envelope afterwards, whichever slot was removed.
    zone->editorState.zleIdxDisplayed = -1;
    return 0;
}

int32_t BEngine::zoneEnvelopeModulator(int32_t address, int32_t zone, int32_t slot)
{
    const BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot);
    // A missing zone or slot gives -1, so callers can treat a negative result as "no modulator".
    return envelope ? envelope->extModIdx : -1;
}

int32_t BEngine::zoneEnvelopePointCount(int32_t address, int32_t zone, int32_t slot)
{
    const BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot);
    return envelope ? envelope->pointCount() : 0;
}

void BEngine::zoneEnvelopeLoop(int32_t address, int32_t zone, int32_t slot, int32_t& start, int32_t& length)
{
    const BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot);
    start = envelope ? envelope->loopStart : 0;
    length = envelope ? envelope->loopLength : 0;
}

void BEngine::setZoneEnvelopeLoop(int32_t address, int32_t zoneIndex, int32_t slot, int32_t start, int32_t length,
                                  bool snap)
{
    BZone* zone = zoneAtAddress(*this, address, zoneIndex);
    BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zoneIndex, slot);
    if (!zone || !envelope)
        return;
    const BSliceList* slices = zone->sliceList();
    if (snap && zone->gridMode != BZone::kGridModeNone && slices && slices->count() > 0) {
        // Start and end are snapped separately, and the length follows from them. The sum is
        // formed in 64 bits and limited to the int32_t range before it is passed on.
        const int64_t wantedEnd = int64_t(start) + length;
        const int32_t first = nearestSliceStart(*zone, start);
        const int64_t end = nearestSliceStart(
            *zone, int32_t(wantedEnd > INT32_MAX ? INT32_MAX : (wantedEnd < INT32_MIN ? INT32_MIN : wantedEnd)));
        // Both ends can land on the same slice, so a snapped loop is held to at least 32 frames.
        // With slices at 0, 1000 and 2000, start 900 and length 300 both snap to 1000, and the
        // loop becomes 1000 with length 32.
        const int64_t heldEnd = end < int64_t(first) + kMinLoopLength ? int64_t(first) + kMinLoopLength : end;
        start = first;
        length = int32_t(heldEnd - first);
    }
    // Without snapping, start and length are stored exactly as given; the minimum length applies
    // only to the snapped case.
    envelope->loopStart = start;
    envelope->loopLength = length;
    invalidateEnvelopeWorkingCopy();
}

bool BEngine::zoneEnvelopeLoopActive(int32_t address, int32_t zone, int32_t slot)
{
    const BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot);
    return envelope && envelope->loopActive;
}

void BEngine::setZoneEnvelopeLoopActive(int32_t address, int32_t zone, int32_t slot, bool active)
{
    if (BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot)) {
        envelope->loopActive = active;
        // The working copy was filled with the slot's former settings, so it must be loaded again.
        // Point edits not yet committed are dropped with it.
        invalidateEnvelopeWorkingCopy();
    }
}

bool BEngine::zoneEnvelopeSpeedLock(int32_t address, int32_t zone, int32_t slot)
{
    const BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot);
    return envelope && envelope->speedLock;
}

void BEngine::setZoneEnvelopeSpeedLock(int32_t address, int32_t zone, int32_t slot, bool locked)
{
    if (BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot)) {
        envelope->speedLock = locked;
        invalidateEnvelopeWorkingCopy();
    }
}

int32_t BEngine::zoneEnvelopeMarkedPoint(int32_t address, int32_t zone, int32_t slot)
{
    const BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot);
    // -1 stands for no marked point as well as for a missing slot.
    return envelope ? envelope->cachedIndex : -1;
}

void BEngine::setZoneEnvelopeMarkedPoint(int32_t address, int32_t zone, int32_t slot, int32_t point)
{
    // With four points, 0 to 2 can be marked, and 3 or a negative index clears the mark. An empty
    // list has nothing to mark, so each index gives -1.
    if (BZoneLevelEnv* envelope = zoneEnvelopeSlot(*this, address, zone, slot)) {
        // The last point is never marked: nothing follows it.
        envelope->cachedIndex = point < 0 || point >= envelope->pointCount() - 1 ? int16_t(-1) : int16_t(point);
        invalidateEnvelopeWorkingCopy();
    }
}
