// The editor's operations on a zone's slice grid: the grid mode and the
// fixed grid's unit, moving, selecting, marking, adding and removing slices,
// clearing them, and re-running the transient slicer. Each runs under the
// instrument's slot lock and ends in the rebuild of the zone's playback
// slice table.

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/services/engine_services.h"
#include "zone_slicing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The slice flags are bits tested with a mask, so one slice can carry several at once. This one
// decides what outlives a recomputed grid: keepUserSlices collects only slices that have it, and
// clearSlices can spare those without it.
constexpr int32_t kUserSlice = 1;
constexpr int32_t kSelectedSlice = 4;
// A slice with this bit cannot be taken out by removeSlice, and moving it in fixed grid mode
// shifts the grid slices after it as well.
constexpr int32_t kFixedSlice = 8;
// A moved slice keeps this distance from its neighbours.
constexpr int32_t kSliceGap = 32;

// One lock scope covers 128 consecutive addresses: 0 to 127 give 0, and 130 gives 1. Negative
// addresses share scope -1; the explicit test is needed because integer division would turn -5
// into 0.
int32_t lockScopeOf(int32_t address) { return address < 0 ? -1 : address / 128; }

// Null when the address has no instrument, so callers need a single test for both a missing
// instrument and a missing zone.
BZone* zoneOf(BEngine& engine, int32_t address, int32_t zoneIndex)
{
    BProgram* program = engine.instrumentAt(address);
    return program ? program->zone(zoneIndex) : nullptr;
}

// The user slices (flag 1) of the zone's list, kept aside while the grid is
// recomputed.
void keepUserSlices(const BZone& zone, BSliceList& kept)
{
    // Entries are copied out because the list they come from is about to be recomputed. Call this
    // before buildGridSlices or detectTransientSlices, then mergeKept afterwards.
    std::vector<BSliceEntry> users;
    if (const BSliceList* list = zone.sliceList())
        for (const BSliceEntry& e : sliceEntries(*list))
            if ((e.flags & kUserSlice) != 0)
                users.push_back(e);
    // With no user slices `kept` stays as it was passed in. A non-empty `users` also proves that
    // the zone has a list, so the unchecked dereference here holds.
    if (!users.empty())
        storeSliceEntries(kept, users, zone.sliceList()->endPosition());
}

// A zone read from a file has a slice table even when it was saved without
// slices; only a table that holds slices counts as one.
bool hasSlices(const BZone& zone)
{
    const BSliceList* list = zone.sliceList();
    return list && list->entries() && list->count() > 0;
}

void mergeKept(BZone& zone, const BSliceList& kept)
{
    // The list is fetched again here rather than passed in, since the recomputation ran in between
    // and the zone may have no list at all.
    if (BSliceList* list = zone.sliceList(); list && kept.count() > 0)
        mergeMarkers(*list, kept, true);
}

} // namespace

void BEngine::setGridMode(int32_t address, int32_t zoneIndex, int32_t mode)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    if (!zone || !zone->sample)
        return;
    const int32_t old = zone->gridMode;
    // Choosing the current mode again does nothing, except that a grid mode whose table holds no
    // slices goes on and computes them.
    if (mode == old && (mode == BZone::kGridModeNone || hasSlices(*zone)))
        return;
    zone->gridMode = mode;
    BSliceList kept;
    keepUserSlices(*zone, kept);
    if (mode == BZone::kGridModeNone) {
        // Leaving the grid resets only the grid value. The slice list is not cleared here, so a
        // later switch to the fixed grid can find it still filled.
        zone->gridValue = -1.0f;
        return;
    }
    if (mode == BZone::kGridModeFixed) {
        // Existing slices are taken over as they are, except those coming straight from the
        // automatic mode, which lie on detected transients and not on a grid.
        if (!hasSlices(*zone) || old == BZone::kGridModeAuto) {
            zone->buildGridSlices();
            mergeKept(*zone, kept);
        }
    } else if (mode == BZone::kGridModeAuto) {
        zone->detectTransientSlices(zone->slicerSens, float(gPreferences.defaultMinSliceDuration));
        mergeKept(*zone, kept);
    }
    zone->rebuildSlices();
}

int32_t BEngine::setFixedGridUnit(int32_t address, int32_t zoneIndex, int32_t numerator, int32_t denominator)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    if (!zone || !zone->sample || zone->gridMode != BZone::kGridModeFixed)
        return -1;
    // Returning early for an unchanged unit spares grid slices that were moved by hand, which a
    // rebuild would put back on the computed grid.
    if (numerator == zone->fixedUnitNum && denominator == zone->fixedUnitDenom)
        return 0;
    BSliceList kept;
    keepUserSlices(*zone, kept);
    zone->fixedUnitNum = int8_t(numerator);
    zone->fixedUnitDenom = int8_t(denominator);
    zone->buildGridSlices();
    mergeKept(*zone, kept);
    zone->rebuildSlices();
    return 0;
}

int32_t BEngine::setZoneTempo(int32_t address, int32_t zoneIndex, float bpm)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative tempos.
    if (!(bpm > 0.0f))
        return -1;
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    if (!zone || !zone->sample || zone->sample->playback.sampleRate <= 0 || zone->measureNum <= 0 ||
        zone->measureDenom <= 0)
        return -1;
    // The tempo at which the whole sample lasts one measure, in the
    // milliseconds the tempo reading rounds to.
    const double seconds =
        std::round(double(zone->sample->playback.frameCount) / zone->sample->playback.sampleRate * 1000.0) / 1000.0;
    // A sample shorter than half a millisecond rounds to zero, which would be a division by zero
    // below. For instance, 20 frames at 44100 Hz last about 0.45 ms.
    if (seconds <= 0.0)
        return -1;
    // A whole note lasts 240 / tempo seconds. A 2 second sample in 4/4 gives 240 / 4 * 4 / 2 =
    // 120, so a bpm of 60 stores a scaling of 0.5.
    const double barTempo = 240.0 / zone->measureDenom * zone->measureNum / seconds;
    zone->tempoScaling = float(double(bpm) / barTempo);
    // Only the fixed grid is recomputed after a tempo change; in the other modes the slices stay
    // where they are.
    if (zone->gridMode == BZone::kGridModeFixed) {
        BSliceList kept;
        keepUserSlices(*zone, kept);
        zone->buildGridSlices();
        mergeKept(*zone, kept);
        zone->rebuildSlices();
    }
    return 0;
}

void BEngine::removeSlice(int32_t address, int32_t zoneIndex, int32_t sliceIndex)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    BSliceList* list = zone ? zone->sliceList() : nullptr;
    if (!zone || !zone->sample || !list || sliceIndex < 0 || sliceIndex >= list->count())
        return;
    std::vector<BSliceEntry> entries = sliceEntries(*list);
    const BSliceEntry& slice = entries[size_t(sliceIndex)];
    // The slices at frame 0 and at the sample's last position bound the table and stay, whatever
    // their flags.
    if ((slice.flags & kFixedSlice) != 0 || slice.position == 0 ||
        slice.position == zone->sample->playback.frameCount)
        return;
    entries.erase(entries.begin() + sliceIndex);
    if (storeSliceEntries(*list, entries, list->endPosition()))
        zone->rebuildSlices();
}

int32_t BEngine::clearSlices(int32_t address, int32_t zoneIndex, bool keepGridSlices)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    BSliceList* list = zone ? zone->sliceList() : nullptr;
    if (!zone || !zone->sample || !list)
        return -1;
    const std::vector<BSliceEntry> entries = sliceEntries(*list);
    std::vector<BSliceEntry> kept;
    for (size_t i = 0; i < entries.size(); ++i) {
        // First and last entries survive in either case. With five entries and a user slice at
        // index 2, keepGridSlices leaves 0, 1, 3 and 4; without it only 0 and 4 remain.
        const bool ends = i == 0 || i + 1 == entries.size();
        if (ends || (keepGridSlices && (entries[i].flags & kUserSlice) == 0))
            kept.push_back(entries[i]);
    }
    if (storeSliceEntries(*list, kept, list->endPosition()))
        zone->rebuildSlices();
    return 0;
}

void BEngine::moveSlice(int32_t address, int32_t zoneIndex, int32_t sliceIndex, int32_t position, bool noCommit)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    BSliceList* list = zone ? zone->sliceList() : nullptr;
    if (!zone || !zone->sample || !list || sliceIndex < 0 || sliceIndex >= list->count())
        return;
    BSliceEntry* e = list->entries();
    const int32_t n = list->count();
    BSliceEntry& slice = e[sliceIndex];
    if (zone->gridMode == BZone::kGridModeFixed && (slice.flags & kFixedSlice) != 0) {
        // The fixed slice carries the grid after it; user slices stay put.
        const int32_t delta = position - slice.position;
        slice.position += delta;
        // The value mirrors the position as a float, so both have to be written together on each
        // move.
        slice.value = float(slice.position);
        for (int32_t i = sliceIndex + 1; i < n; ++i)
            if ((e[i].flags & kUserSlice) == 0) {
                e[i].position += delta;
                e[i].value = float(e[i].position);
            }
        // User slices the grid passed keep the table sorted.
        std::stable_sort(e, e + n, [](const BSliceEntry& a, const BSliceEntry& b) { return a.position < b.position; });
    } else {
        // Neighbours at 1000 and 2000 allow 1032 to 1968. The first slice may go down to 0 and the
        // last up to the list's end position.
        const int32_t low = sliceIndex > 0 ? e[sliceIndex - 1].position + kSliceGap : 0;
        const int32_t high = sliceIndex + 1 < n ? e[sliceIndex + 1].position - kSliceGap : list->endPosition();
        // Neighbours less than 64 frames apart leave no room, so the slice stays put. std::clamp
        // also requires low not to exceed high.
        if (low > high)
            return;
        slice.position = std::clamp(position, low, high);
        slice.value = float(slice.position);
    }
    list->changed = true;
    // With noCommit the list is already edited and marked as changed, but the playback table keeps
    // its former state until a later rebuild.
    if (!noCommit)
        zone->rebuildSlices();
}

void BEngine::selectSlices(int32_t address, int32_t zoneIndex, int32_t sliceIndex, int32_t mode)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    BSliceList* list = zone ? zone->sliceList() : nullptr;
    if (!list || sliceIndex < 0 || sliceIndex >= list->count())
        return;
    BSliceEntry* e = list->entries();
    const int32_t n = list->count();
    auto selected = [&](int32_t i) { return (e[i].flags & kSelectedSlice) != 0; };
    int32_t from = sliceIndex;
    int32_t to = sliceIndex;
    switch (mode) {
    case 0:
        // Picking a slice that is already selected keeps the whole selection; picking another one
        // replaces the selection with it.
        if (selected(sliceIndex))
            return;
        break;
    case 1:
        e[sliceIndex].flags ^= kSelectedSlice;
        return;
    // Extends the selection into one unbroken range. With 3 and 5 selected, picking 1 gives 1 to
    // 5, picking 8 gives 3 to 8, and picking 4 fills the gap. With nothing selected only the
    // picked slice is taken.
    case 2: {
        int32_t lowest = -1;
        int32_t highest = -1;
        for (int32_t i = 0; i < n; ++i)
            if (selected(i)) {
                if (lowest < 0)
                    lowest = i;
                highest = i;
            }
        if (lowest >= 0) {
            if (sliceIndex < lowest) {
                from = sliceIndex;
                to = highest;
            } else {
                from = lowest;
                to = std::max(highest, sliceIndex);
            }
        }
        break;
    }
    default:
        return;
    }
    // Writes every entry, so slices outside the range lose their selection while their other flags
    // stay.
    for (int32_t i = 0; i < n; ++i) {
        if (i >= from && i <= to)
            e[i].flags |= kSelectedSlice;
        else
            e[i].flags &= ~kSelectedSlice;
    }
}

void BEngine::toggleUserSlice(int32_t address, int32_t zoneIndex, int32_t sliceIndex)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    BSliceList* list = zone ? zone->sliceList() : nullptr;
    if (!list || sliceIndex < 0 || sliceIndex >= list->count())
        return;
    // Only the flag flips and no position changes. From then on it decides whether the slice
    // survives a recomputed grid and whether it stays put when a fixed slice before it moves.
    list->entries()[sliceIndex].flags ^= kUserSlice;
}

void BEngine::autoSliceZone(int32_t address, int32_t zoneIndex, float sensitivity, float minimumMs, bool noRebuild)
{
    BZone* zone = zoneOf(*this, address, zoneIndex);
    if (!zone || !zone->sample || zone->gridMode != BZone::kGridModeAuto)
        return;
    // User slices are set aside first because the detection recomputes the list; the merge puts
    // them back among the new transients.
    BSliceList kept;
    keepUserSlices(*zone, kept);
    zone->detectTransientSlices(sensitivity, minimumMs);
    mergeKept(*zone, kept);
    if (!noRebuild)
        zone->rebuildSlices();
}

void BEngine::addSliceAt(int32_t address, int32_t zoneIndex, int32_t position)
{
    EngineLock lock(*this, lockScopeOf(address));
    BZone* zone = zoneOf(*this, address, zoneIndex);
    BSliceList* list = zone ? zone->sliceList() : nullptr;
    if (!zone || !zone->sample || !list)
        return;
    bool found = false;
    // Only a negative result skips the rebuild; `found` is required by the call but plays no part
    // in the decision.
    if (findOrInsertMarker(*list, position, found) >= 0)
        zone->rebuildSlices();
}

void BEngine::nudgeLoops(int32_t address, int32_t selection, bool lengthOnly, int32_t delta)
{
    EngineLock lock(*this, lockScopeOf(address));
    BProgram* program = instrumentAt(address);
    if (!program)
        return;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        // A negative selection limits the edit to zones selected in the editor, while any other
        // value takes all zones of the instrument. Zones with a grid are passed over in both
        // cases.
        BZone* zone = program->zone(z);
        if (!zone || zone->gridMode != BZone::kGridModeNone || (selection < 0 && !zone->editorState.selected))
            continue;
        // Each point moved is snapped as the loop setters snap it, searched
        // the way it moved; the zone has no grid, so its snap mode decides.
        for (int32_t i = 0; i < 8 && zone->sample; ++i) {
            BLoop& loop = zone->loops[i];
            // Taken before the start moves, because `loop` refers to the live entry that
            // placeLoopStart changes. The sum is 64 bits wide so that a large start and length
            // cannot overflow.
            const int64_t end = int64_t(loop.loopStart) + loop.loopLength;
            if (lengthOnly) {
                zone->placeLoopEnd(i, int32_t(std::clamp<int64_t>(int64_t(loop.loopLength) + delta, INT32_MIN,
                                                                  INT32_MAX)),
                                   delta > 0, false);
            } else {
                // The start moves, the end stays where it was.
                zone->placeLoopStart(i, int32_t(std::clamp<int64_t>(int64_t(loop.loopStart) + delta, 0, INT32_MAX)),
                                     delta > 0, false);
                // The length is worked out from the start as it actually landed. With start 1000,
                // length 500 and a start snapped to 1012, it becomes 1500 - 1012 = 488. The
                // direction is reversed, since a start moving back makes the loop longer.
                zone->placeLoopEnd(i, int32_t(std::clamp<int64_t>(end - loop.loopStart, INT32_MIN, INT32_MAX)),
                                   delta < 0, false);
            }
        }
        if (zone->sample)
            clampLoopsToLength(zone->loops, zone->sample->playback.frameCount);
        zone->rebuildSlices();
    }
}
