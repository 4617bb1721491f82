// The mapping editor's zone selection: selecting all, one or a toggled zone,
// moving the selection to the nearest zone in a direction with the arrow
// keys, and shifting or stretching the selected zones' ranges. Selection
// lives in the zones and the instrument; no lock is taken, because the
// render reads only the key and velocity ranges, one 16-bit field at a time.

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// A loop plays as a loop from this mode on.
constexpr int32_t kFirstActiveLoopMode = 3;
// Distances from here on never win a neighbour search.
constexpr int32_t kNoNeighbour = 128;

// Does nothing when the preference is off or the zone does not exist; the active group then stays
// as it was.
void activateGroupOf(BProgram& program, int32_t zoneIndex)
{
    if (!gPreferences.mapEditAutoSelectGroups)
        return;
    if (const BZone* zone = program.zone(zoneIndex))
        program.setActiveGroup(zone->groupIndex);
}

// Halves the width rather than the sum, rounding down for an odd width: 60 .. 63 gives 61.
int32_t centre(int16_t low, int16_t high) { return low + (high - low) / 2; }

// The distance of a range from the reference's in one direction (-1: not
// in that direction).
int32_t directedDistance(int32_t direction, int16_t low, int16_t high, int16_t refLow, int16_t refHigh)
{
    // Upwards the low edges are compared, downwards the high ones. From 48 .. 59 a range 60 .. 71
    // lies 12 away, while one that also starts at 48 is not in that direction, even if it is
    // wider.
    if (direction > 0)
        return low > refLow ? low - refLow : -1;
    if (direction < 0)
        return high < refHigh ? refHigh - high : -1;
    // Without a direction the distance between centres counts; it is never negative, so no range
    // is ruled out on this axis.
    return std::abs(centre(low, high) - centre(refLow, refHigh));
}

// Shifts or stretches one range by `step`; answers whether it changed. The
// edges stay inside floor .. 127 and a stretch never inverts the range,
// whatever the step.
bool moveRange(int16_t& low, int16_t& high, int32_t step, bool stretch, int32_t floor)
{
    constexpr int32_t kCeiling = 127;
    if (step > 0) {
        if (high >= kCeiling)
            return false;
        // The step is cut to the room left before both edges move, so a shift keeps the width: 120
        // .. 125 by 5 becomes 122 .. 127.
        const int32_t d = std::min(step, kCeiling - high);
        high = int16_t(high + d);
        if (!stretch)
            low = int16_t(low + d);
        return true;
    }
    if (step < 0) {
        // Stretching moves only the high edge, in either direction. Downwards it stops at the low
        // edge, so 60 .. 62 by -5 becomes 60 .. 60; the floor plays no part because the low edge
        // stays.
        if (stretch) {
            if (high <= low)
                return false;
            high = int16_t(high - std::min(-step, high - low));
            return true;
        }
        if (low <= floor)
            return false;
        // The low edge meets the floor first, so it sets the limit for both: 2 .. 10 by -5 with
        // floor 0 becomes 0 .. 8.
        const int32_t d = std::min(-step, low - floor);
        low = int16_t(low - d);
        high = int16_t(high - d);
        return true;
    }
    return false;
}

} // namespace

// With the own-groups option off every zone counts as visible. With it on, a zone needs to be in
// the active group or in a group selected for editing.
bool BEngine::isZoneVisibleInMap(const BProgram& program, const BZone& zone) noexcept
{
    if (!program.storedEditor.mapOwnGroupsOnly)
        return true;
    if (zone.groupIndex == program.editor.activeGroupIdx)
        return true;
    const BGroup* group = program.group(zone.groupIndex);
    return group && group->selectedForEdit;
}

// Keeps a loop that is already chosen; if no loop is active the index stays negative, so a later
// call searches again.
void BZone::showFirstActiveLoop() noexcept
{
    if (editorState.selectedLoopIdx >= 0)
        return;
    for (int32_t l = 0; l < kLoopsPerZone; ++l)
        if (loops[l].mode >= kFirstActiveLoopMode) {
            editorState.selectedLoopIdx = int16_t(l);
            return;
        }
}

// A negative address clears every instrument in all slots, any other just the one it names.
void BEngine::deselectAllZones(int32_t address)
{
    auto clear = [](BProgram& program) {
        for (int32_t z = 0; z < program.zoneCount(); ++z)
            program.zone(z)->editorState.selected = false;
        // The master goes with the flags, so it cannot go on naming a zone that was just
        // deselected.
        program.editor.masterZoneIdx = -1;
    };
    if (address >= 0) {
        if (BProgram* program = rack().program(address))
            clear(*program);
        return;
    }
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        for (int32_t number = 0; number < 128; ++number)
            if (BProgram* program = rack().program(slot * 128 + number))
                clear(*program);
}

// Does not clear the selection first, so a master that is already set is kept. In own-groups mode
// hidden zones are deselected and the first visible one becomes master if there is none.
void BEngine::selectAllZones(int32_t address)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    int32_t& master = program->editor.masterZoneIdx;
    const bool ownGroupsOnly = program->storedEditor.mapOwnGroupsOnly;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        BZone& zone = *program->zone(z);
        zone.editorState.selected = true;
        if (!ownGroupsOnly)
            continue;
        if (!isZoneVisibleInMap(*program, zone))
            zone.editorState.selected = false;
        else if (master < 0)
            master = z;
    }
    // Without the group filter the loop sets no master, so zone 0 takes the role here. An
    // instrument without zones keeps a negative master.
    if (master < 0 && program->zoneCount() > 0)
        master = 0;
}

void BEngine::selectOnlyZone(int32_t address, int32_t zoneIndex)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone)
        return;
    // Clearing comes after the zone is known to exist, so a bad index leaves the selection alone,
    // and before the lines below, since it would wipe the flag and master they set.
    deselectAllZones(address);
    zone->editorState.selected = true;
    zone->showFirstActiveLoop();
    program->editor.masterZoneIdx = zoneIndex;
    activateGroupOf(*program, zoneIndex);
}

// The first zone selected becomes master, and later ones join without replacing it.
void BEngine::toggleZoneSelection(int32_t address, int32_t zoneIndex)
{
    BProgram* program = rack().program(address);
    BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    if (!zone)
        return;
    int32_t& master = program->editor.masterZoneIdx;
    zone->editorState.selected = !zone->editorState.selected;
    if (zone->editorState.selected) {
        if (master < 0)
            master = zoneIndex;
        zone->showFirstActiveLoop();
    } else if (master == zoneIndex) {
        // No successor is picked: other zones may stay selected without a master until the next
        // zone is toggled on.
        master = -1;
    }
    // The group follows the master rather than the toggled zone: with master 2, adding zone 5
    // activates the group of zone 2.
    if (master >= 0)
        activateGroupOf(*program, master);
}

bool BEngine::selectAdjacentZone(int32_t address, int32_t zone, bool next)
{
    const BProgram* program = rack().program(address);
    if (!program || !program->zone(zone))
        return false;
    // Neighbours here are by index, not by place in the map, and there is no wrap-around: where no
    // zone has that index, the selection stays.
    const int32_t neighbour = next ? zone + 1 : zone - 1;
    if (!program->zone(neighbour))
        return false;
    selectOnlyZone(address, neighbour);
    return true;
}

// Works in three passes: find the reference among the selected zones, find the smallest distance
// from it in the wanted direction, then choose among the zones at that distance. It needs a master
// zone to start from.
bool BEngine::selectNeighbourZone(int32_t address, bool addToSelection, int32_t horizontal, int32_t vertical)
{
    BProgram* program = rack().program(address);
    if (!program || program->editor.masterZoneIdx < 0)
        return false;

    // The reference: the selected zone at the far edge in the direction;
    // with two directions, the last to set a new extreme.
    int32_t reference = -1;
    int32_t extremeKey = 0, extremeVelocity = 0;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        const BZone& zone = *program->zone(z);
        if (!zone.editorState.selected)
            continue;
        const int32_t key = horizontal > 0 ? zone.highKey : zone.lowKey;
        const int32_t velocity = vertical > 0 ? zone.highVelocity : zone.lowVelocity;
        const bool first = reference < 0;
        bool extreme = first;
        // The first selected zone seeds the extremes, so their initial zeros are never compared
        // against. An axis without a direction has no say.
        if (horizontal != 0 && (first || (horizontal > 0 ? key > extremeKey : key < extremeKey))) {
            extremeKey = key;
            extreme = true;
        }
        if (vertical != 0 && (first || (vertical > 0 ? velocity > extremeVelocity : velocity < extremeVelocity))) {
            extremeVelocity = velocity;
            extreme = true;
        }
        if (extreme)
            reference = z;
    }
    // A master can be set while no zone carries the selected flag.
    if (reference < 0)
        return false;

    const BZone& ref = *program->zone(reference);
    // Velocity leads as soon as a vertical direction is given, even together with a horizontal
    // one; otherwise keys lead.
    auto distances = [&](const BZone& zone, int32_t& primary, int32_t& secondary) {
        const int32_t keys = directedDistance(horizontal, zone.lowKey, zone.highKey, ref.lowKey, ref.highKey);
        const int32_t velocities =
            directedDistance(vertical, zone.lowVelocity, zone.highVelocity, ref.lowVelocity, ref.highVelocity);
        primary = vertical != 0 ? velocities : keys;
        secondary = vertical != 0 ? keys : velocities;
    };
    auto candidate = [&](int32_t z) { return z != reference && isZoneVisibleInMap(*program, *program->zone(z)); };

    // The nearest in the direction first; the other axis only breaks ties.
    int32_t bestPrimary = kNoNeighbour;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        int32_t primary = 0, secondary = 0;
        if (!candidate(z))
            continue;
        distances(*program->zone(z), primary, secondary);
        if (primary >= 0 && primary < bestPrimary)
            bestPrimary = primary;
    }
    int32_t chosen = -1;
    int32_t bestSecondary = kNoNeighbour;
    // Skipped when the first pass found nothing. Going right from keys 48 .. 59, velocities 1 ..
    // 127 (centre 64), two zones start at key 60: velocities 1 .. 63 have centre 32, distance 32,
    // and 64 .. 127 have centre 95, distance 31, so the second wins. On a full tie the lower index
    // stays.
    for (int32_t z = 0; z < program->zoneCount() && bestPrimary < kNoNeighbour; ++z) {
        int32_t primary = 0, secondary = 0;
        if (!candidate(z))
            continue;
        distances(*program->zone(z), primary, secondary);
        if (primary == bestPrimary && secondary >= 0 && secondary < bestSecondary) {
            bestSecondary = secondary;
            chosen = z;
        }
    }
    if (chosen < 0)
        return false;
    // A chosen zone that is already selected is left alone, since toggling would deselect it; the
    // answer is still true.
    if (!addToSelection)
        selectOnlyZone(address, chosen);
    else if (!program->zone(chosen)->editorState.selected)
        toggleZoneSelection(address, chosen);
    return true;
}

// Each selected zone is limited by its own edges, so the spacing between zones can shrink at the
// border: by 10 keys, a zone ending at 120 moves 7 while one ending at 60 moves the full 10.
bool BEngine::moveSelectedZones(int32_t address, bool stretch, int16_t keyStep, int16_t velocityStep)
{
    BProgram* program = rack().program(address);
    if (!program)
        return false;
    constexpr int32_t kLowestKey = 0, kLowestVelocity = 1;
    bool changed = false;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        BZone& zone = *program->zone(z);
        if (!zone.editorState.selected)
            continue;
        // The call stands before `|| changed` because the other order would skip the move once
        // something had changed.
        changed = moveRange(zone.lowKey, zone.highKey, keyStep, stretch, kLowestKey) || changed;
        changed = moveRange(zone.lowVelocity, zone.highVelocity, velocityStep, stretch, kLowestVelocity) || changed;
    }
    // Refreshed once after all zones have moved, and not at all when every one was already at its
    // limit.
    if (changed)
        refreshInstrument(address);
    return changed;
}
