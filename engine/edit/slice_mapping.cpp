// A sliced zone mapped into playable zones: a new group "slices mapped"
// beside the zone's group, one zone per assigned slice on the keys and
// velocities the caller chose, each playing its slice of the shared sample
// with a short volume fade at both ends through a zone envelope.

#include "engine/edit/slice_mapping.h"

#include "engine/edit/modulation_cleanup.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/services/slot_setters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Turns the slices of one zone into playable zones in a new group. mapSlicesToZones does the
// building: it checks the slice list, takes the engine lock, adds the group, then adds and fills
// one zone per assignment. mapSelectedSlices and mapSlicesToKeys only build the assignment list,
// from rectangles or single keys, and hand it on. findFreeSliceKeys works out a run of keys in the
// form mapSlicesToKeys takes, and can narrow existing zones to make room. Adding groups or zones
// can move the lists, so pointers into them are fetched again afterwards.
constexpr int32_t kSliceVolumeDestination = 2;
// Fades shorter than the envelope's smallest point distance are not written at all.
constexpr int32_t kSliceFadeMinimum = BZoneLevelEnv::kMinPointDistance;
constexpr int32_t kSliceShortest = 4;
constexpr const char* kSlicesGroupName = "slices mapped";

// The new group's volume fade source: an existing zone-envelope source on
// the volume, else (for a fade of at least 0.01 ms) a free source made one;
// -1 when there is none.
int32_t sliceFadeSource(BGroup& group, float fadeMs)
{
    // A source that already drives the volume is reused whatever the fade time, so the group does
    // not get a second one. Only the first target of each block is looked at.
    for (int32_t m = 0; m < BGroup::kExternalModulators; ++m) {
        const BParExternalMod* block = group.externalModulators.slot(m);
        if (externalModInUse(block) && block->sourceType == BParExternalMod::kZoneEnvelope
            && block->targets[0].destination == kSliceVolumeDestination)
            return m;
    }
    if (!(fadeMs >= 0.01f))
        return -1;
    // The first free slot is reset before it is filled, so nothing from an earlier use of the slot
    // remains in the block.
    for (int32_t m = 0; m < BGroup::kExternalModulators; ++m) {
        if (externalModInUse(group.externalModulators.slot(m)))
            continue;
        BParExternalMod* block = group.externalModulators.resetSlot(m);
        if (!block)
            return -1;
        block->sourceType = BParExternalMod::kZoneEnvelope;
        block->targetCount = 1;
        block->targets[0].destination = kSliceVolumeDestination;
        return m;
    }
    return -1;
}

int16_t sliceKey(int32_t key) noexcept
{
    return int16_t(std::clamp(key, 0, 127));
}

// Rows count downwards from velocity 127: row 0 gives 127, row 27 gives 100, and row 127 would
// give 0 but is raised to 1.
int16_t sliceVelocity(int32_t row) noexcept
{
    return int16_t(std::clamp(127 - row, 1, 127));
}

} // namespace

int32_t BEngine::mapSlicesToZones(int32_t address, int32_t zoneIndex, float fadeMs, int32_t /*mode*/,
                                  const std::vector<SliceAssignment>& assignments)
{
    BProgram* program = rack().program(address);
    BZone* source = program ? program->zone(zoneIndex) : nullptr;
    const BSliceList* slices = source ? source->sliceList() : nullptr;
    // All refusals up to here come before the lock and before the group is added, so they leave
    // the program as it was.
    if (!slices || slices->count() <= 0 || !slices->entries())
        return -1;
    const int32_t markers = slices->count();

    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    // Declared after the lock, so it is destroyed first, while the lock is still held.
    const EngineGuiNotifyGuard notify(*this, true);
    const int32_t sourceGroup = source->groupIndex;
    const int32_t groupIndex = program->addGroup(sourceGroup, &jobQueue(), false);
    if (groupIndex < 0)
        return -1;
    // Without the engine's group duplication the new group takes the
    // model's settings through the group record.
    if (!groupEditing() && program->group(sourceGroup))
        copyGroupSettings(address, sourceGroup, groupIndex);
    // The lists may have moved: the zone is looked up again.
    source = program->zone(zoneIndex);
    // Taken only after the group has been added and its settings copied. The model is looked up
    // again for the same reason.
    BGroup& group = *program->group(groupIndex);
    if (const BGroup* model = program->group(sourceGroup)) {
        group.channelCount = model->channelCount;
        group.resetOutputRouting();
    }
    group.name = kSlicesGroupName;

    // Runs after the settings are in place, so a volume envelope source taken over from the model
    // is found and reused.
    const int32_t fadeSource = sliceFadeSource(group, fadeMs);
    // At 48000 Hz and 10 ms the fade in is 480 frames and the fade out 2880, provided the minimum
    // is not larger.
    int32_t fadeIn = std::max(kSliceFadeMinimum, int32_t(double(sampleRate) * double(fadeMs) * 0.001));
    int32_t fadeOut = 6 * fadeIn;
    int32_t result = 0;

    for (const SliceAssignment& assignment : assignments) {
        const int32_t s = assignment.slice;
        // The last marker only closes the slice before it: five markers make slices 0 to 3. An
        // assignment outside that range is skipped and the others are still mapped.
        if (s < 0 || s >= markers - 1)
            continue;
        const BSliceEntry* entries = program->zone(zoneIndex)->sliceList()->entries();
        const int32_t first = entries[std::clamp(s, 0, markers - 1)].position;
        const int32_t next = entries[std::clamp(s + 1, 0, markers - 1)].position;
        // Short slices fade over half their length, and so do the later
        // ones of this call.
        if (int64_t(next) - first < int64_t(fadeIn) + fadeOut)
            fadeIn = fadeOut = std::max(0, (next - first) / 2);

        const int32_t index = program->addZone(groupIndex, &jobQueue());
        if (index < 0) {
            // The zones mapped so far stay, and the closing steps below still run for them, so -1
            // from here does not mean that nothing changed.
            result = -1;
            break;
        }
        // Both zones are looked up after addZone, so neither pointer is held across a change of
        // the zone list.
        source = program->zone(zoneIndex);
        BZone& zone = *program->zone(index);
        zone.attachSample(source->sample);
        if (!zone.sample) {
            // A zone that got no sample cannot play its slice. It is taken out again and the
            // result is left as it is.
            removeZone(address, index, false);
            continue;
        }
        // The left key is both the lowest key and the root key.
        zone.lowKey = zone.rootKey = sliceKey(assignment.leftKey);
        zone.highKey = sliceKey(assignment.rightKey);
        zone.highVelocity = sliceVelocity(assignment.topRow);
        // The lower bound never passes the upper one. With top row 100 and bottom row 20 the
        // velocities are 27 and 107, and the zone ends up with 27 for both.
        zone.lowVelocity = std::min(sliceVelocity(assignment.bottomRow), zone.highVelocity);
        zone.zoneVolume = source->zoneVolume;
        zone.zonePan = source->zonePan;
        zone.zoneTune = source->zoneTune;

        // At least four frames play.
        const int32_t length = zone.sample->playback.frameCount;
        // The start counts from the beginning of the sample, the end backwards from its last frame
        // as zero or a negative number. In a sample of 1000 frames a slice from 500 to 502 gets
        // start 500 and first end -498. That is only two frames, so the end becomes -496 and
        // frames 500 to 504 play.
        int32_t start = std::max(first, 0);
        if (int64_t(start) + kSliceShortest >= length)
            start = length - kSliceShortest;
        int32_t end = std::min(next - length, 0);
        if (int64_t(length) + end < int64_t(start) + kSliceShortest)
            end = start - length + kSliceShortest;
        zone.sampleStart = zone.sampleStartWork = start;
        zone.sampleEnd = zone.sampleEndWork = end;

        // The source's envelopes come along, but not its volume envelopes:
        // the slice fade takes their place.
        for (int32_t e = 0; e < BZone::kZoneEnvelopes; ++e) {
            // An envelope counts as used when it has both a modulator index and points. The same
            // test finds a free place for the fade below.
            const BZoneLevelEnv& envelope = source->envelopes[e];
            if (envelope.extModIdx >= 0 && envelope.pointCount() > 0 && envelope.target != kSliceVolumeDestination)
                zone.envelopes[e].assign(envelope);
        }
        // Halving for short slices can bring the fades below the minimum; such a slice plays
        // without a fade envelope.
        if (fadeSource >= 0 && fadeIn >= kSliceFadeMinimum && fadeOut >= kSliceFadeMinimum) {
            int32_t place = 0;
            while (place < BZone::kZoneEnvelopes && zone.envelopes[place].extModIdx >= 0
                   && zone.envelopes[place].pointCount() > 0)
                ++place;
            // When every place is taken, the fade replaces the envelope in place 0.
            BZoneLevelEnv& fade = zone.envelopes[place < BZone::kZoneEnvelopes ? place : 0];
            // Positions are frames of the whole sample, not of the slice. For a slice from 10000
            // to 20000 with fades of 480 and 2880 the points lie at 0, 10000, 10480, 17120 and
            // 20000: lowest level up to the slice, full level between the fades, lowest again at
            // the next marker.
            const BZoneEnvPoint points[5] = {{0, -1.0f, 0.0f},
                                             {first, -1.0f, 0.25f},
                                             {first + fadeIn, 1.0f, 0.0f},
                                             {next - fadeOut, 1.0f, 0.25f},
                                             {next, -1.0f, 0.0f}};
            // The envelope is tied to the fade source only once its points have been accepted.
            if (fade.setPoints(points, 5)) {
                fade.extModIdx = int16_t(fadeSource);
                fade.target = kSliceVolumeDestination;
                fade.speedLock = true;
                fade.targetIdx = -1;
            }
        }
    }

    const int32_t sampler = BParSrcMode::kSampler;
    SetEngineParameter(*this, address, 403, BParValueRequest::kPhysical, &sampler, 0, groupIndex, 0, true, true, true);
    // Comes after the loop, when the envelopes of all the new zones are in place.
    pruneZoneEnvelopes(*this, address, groupIndex);
    refreshInstrument(address);
    return result;
}

int32_t BEngine::mapSelectedSlices(int32_t address, int32_t zoneIndex, float fadeMs,
                                   const std::vector<SliceRectangle>& rectangles)
{
    BProgram* program = rack().program(address);
    const BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    const BSliceList* slices = zone ? zone->sliceList() : nullptr;
    if (!slices || slices->count() <= 0 || !slices->entries())
        return -1;
    std::vector<SliceAssignment> assignments;
    // Rectangles are handed out in marker order, not by slice number. If slices 1 and 4 are
    // flagged, slice 1 takes the first rectangle and slice 4 the second. Flagged slices beyond the
    // last rectangle are left out.
    size_t next = 0;
    for (int32_t s = 0; s < slices->count() && next < rectangles.size(); ++s)
        if (slices->entries()[s].flags & 4) {
            const SliceRectangle& r = rectangles[next++];
            assignments.push_back({r.leftKey, r.topRow, r.rightKey, r.bottomRow, s});
        }
    return mapSlicesToZones(address, zoneIndex, fadeMs, 0, assignments);
}

int32_t BEngine::mapSlicesToKeys(int32_t address, int32_t zoneIndex, float fadeMs, int32_t mode,
                                 const std::vector<int16_t>& keys)
{
    BProgram* program = rack().program(address);
    const BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    const BSliceList* slices = zone ? zone->sliceList() : nullptr;
    if (!slices || slices->count() <= 0)
        return -1;
    std::vector<SliceAssignment> assignments;
    // Each slice gets one key over rows 0 to 127, that is velocities 1 to 127. Slices beyond the
    // end of the key list are not mapped.
    for (int32_t s = 0; s + 1 < slices->count() && size_t(s) < keys.size(); ++s)
        assignments.push_back({keys[size_t(s)], 0, keys[size_t(s)], 127, s});
    return mapSlicesToZones(address, zoneIndex, fadeMs, mode, assignments);
}

std::vector<int16_t> BEngine::findFreeSliceKeys(int32_t address, int32_t zoneIndex, int32_t firstKey, bool search,
                                                bool move, bool* movable)
{
    if (movable)
        *movable = false;
    BProgram* program = rack().program(address);
    const BZone* zone = program ? program->zone(zoneIndex) : nullptr;
    const BSliceList* slices = zone ? zone->sliceList() : nullptr;
    // One slice fewer than there are markers, and one key is needed for each.
    const int32_t n = slices ? slices->count() - 1 : 0;
    if (n <= 0)
        return {};
    // The lowest first key with n keys free of every zone's range, each
    // range from `fromRoot` ? its root key : its low key up to its high key.
    auto lowestFree = [&](bool fromRoot) {
        std::array<bool, 128> used{};
        for (int32_t i = 0; i < program->zoneCount(); ++i)
            if (const BZone* z = program->zone(i)) {
                // The high key is clamped first and then bounds the low key, so even a zone with
                // crossed keys gives a valid range inside the array.
                const int32_t high = std::clamp<int32_t>(z->highKey, 0, 127);
                const int32_t low = std::clamp<int32_t>(z->lowKey, 0, high);
                for (int32_t k = fromRoot ? std::clamp<int32_t>(z->rootKey, low, high) : low; k <= high; ++k)
                    used[size_t(k)] = true;
            }
        for (int32_t k = 0; k + n <= 127; ++k)
            if (std::none_of(used.begin() + k, used.begin() + k + n, [](bool u) { return u; }))
                return k;
        return -1;
    };
    int32_t first = -1;
    // Without a search the caller's first key is only checked against the keyboard, not against
    // other zones: with 8 slices key 120 fits, 121 does not.
    if (!search)
        first = firstKey >= 0 && firstKey + n <= 128 ? firstKey : -1;
    else if ((first = lowestFree(false)) < 0 && (move || movable)) {
        // Counting zones from their root key leaves the keys below it free. One zone on keys 0 to
        // 127 with root 60 blocks the first search, but here keys 0 to 59 are open.
        first = lowestFree(true);
        if (movable)
            *movable = first >= 0;
        // Only asked whether room could be made: nothing is moved.
        if (!move)
            return {};
    }
    if (first < 0)
        return {};
    if (move && search) {
        // Every zone reaching into the slice keys starts after them; the
        // search above left its keys from the root key up clear of them.
        const int32_t after = first + n;
        bool moved = false;
        for (int32_t i = 0; i < program->zoneCount(); ++i)
            if (const BZone* z = program->zone(i); z && z->lowKey < after && z->highKey >= first) {
                setZoneMapValue(address, i, kMapLowKey, after, false);
                moved = true;
            }
        // One refresh covers all the moved zones, and none is made when the run was free already.
        if (moved)
            refreshInstruments(address, false, false);
    }
    std::vector<int16_t> keys;
    for (int32_t k = first; k < first + n; ++k)
        keys.push_back(int16_t(k));
    return keys;
}
