// Reloading an instrument's samples as the commands run it: under the
// instrument's slot lock, with progress or with the wait cursor.

#include "engine/settings/preferences.h"
#include "engine/edit/wait_cursor_scope.h"
#include "engine/model/group.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool_update.h"
#include "engine/samples/sample_reload.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/services/engine_gui.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

// Carries out sample commands on loaded instruments: reloading, purging by what was played, and
// switching zones to compressed files. A command turns its target into addresses or zones, then
// hands the work to a loader or pool update, either directly or as a job under the progress
// dialog. resetPlayedMarks and purgeSamples share the zones' played marks: the first clears them,
// and a later purge compares them with what is loaded. Purges exclude each other through
// purgeRunning, while the reload and the compressed switch hold the slot's engine lock.
int32_t BEngine::reloadInstrumentSamples(int32_t address, int32_t group, bool selectedGroupsOnly, bool noDialog)
{
    // The sign is tested before the division below, which truncates towards zero and would turn
    // address -1 into slot 0.
    if (address < 0 || !rack().program(address))
        return 0;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    BEngineDialogs* shown = engineDialogs();
    if (noDialog || !shown) {
        BWaitCursorScope cursor(*this);
        return reloadZoneSamples(address, group, selectedGroupsOnly, nullptr);
    }
    // The job lives on this stack frame and its result is read right after the call, so
    // runWithProgress has to be done with it on return. The slot lock stays held throughout.
    BSampleReloadJob job;
    job.engine = this;
    job.address = address;
    job.group = group;
    job.selectedGroupsOnly = selectedGroupsOnly;
    shown->runWithProgress(reloadZoneSamplesJob, &job, "Reloading Samples");
    return job.result;
}

namespace {

// The addresses a purge-menu command covers: the rack (target < 0), one
// instrument address (singleInstrument) or the programs of one rack slot.
// first > last when the target names nothing.
struct PurgeScope {
    int32_t first = 0;
    int32_t last = BBank::kMaxAddress;
};

PurgeScope purgeScope(int32_t target, bool singleInstrument)
{
    // A negative target takes none of the branches and keeps the defaults, which span the whole
    // rack. Slot 2 becomes 2 * kPrograms to 3 * kPrograms - 1.
    PurgeScope scope;
    if ((singleInstrument && target > BBank::kMaxAddress) || (!singleInstrument && target >= BBank::kSlotCount)) {
        scope.first = 1;
        scope.last = 0;
    } else if (target >= 0 && singleInstrument) {
        scope.first = scope.last = target;
    } else if (target >= 0) {
        scope.first = target * BProgramContainer::kPrograms;
        scope.last = scope.first + BProgramContainer::kPrograms - 1;
    }
    scope.last = scope.last > BBank::kMaxAddress ? BBank::kMaxAddress : scope.last;
    return scope;
}

// Clears the activity indicator of every slot the scope touches.
void clearScopeActivity(BBank& rack, const PurgeScope& scope)
{
    // The empty scope 1..0 must stop here: divided by more than one program per slot, both ends
    // become 0 and slot 0 would be cleared.
    if (scope.first > scope.last)
        return;
    for (int32_t slot = scope.first / BProgramContainer::kPrograms; slot <= scope.last / BProgramContainer::kPrograms;
         ++slot)
        if (BProgramContainer* container = rack.slot(slot))
            container->shownActivity.store(0, std::memory_order_release);
}

template <class F>
void forEachScopedZone(BBank& rack, const PurgeScope& scope, F&& visit)
{
    for (int32_t address = scope.first; address <= scope.last; ++address)
        if (BProgram* program = rack.program(address))
            for (int32_t z = 0; z < program->zoneCount(); ++z)
                if (BZone* zone = program->zone(z))
                    visit(*program, *zone);
}

// The bytes loading the zone's sample costs: its data, or no more than
// its resident region when it streams.
int64_t sampleLoadSize(const BSample& sample)
{
    const int64_t data = sample.playback.dataSize;
    if (!sample.isStreamed())
        return data;
    // The preload size may be negative, so its magnitude counts, widened first so that the
    // smallest 32-bit value can be negated. Data of 1,000,000 with a preload of -65,536 costs
    // 65,536.
    const int64_t preload = std::abs(int64_t(sample.playback.preloadSize));
    return std::min(data, preload);
}

// Holds the engine-wide purge guard; `entered` is false when a purge was
// running already.
class PurgeEntry {
public:
    explicit PurgeEntry(std::atomic<bool>& running) noexcept : running_(running)
    {
        bool expected = false;
        entered = running_.compare_exchange_strong(expected, true);
    }
    ~PurgeEntry()
    {
        // A refused entry must leave the flag alone, or it would let a third purge in while the
        // first still runs.
        if (entered)
            running_.store(false);
    }
    PurgeEntry(const PurgeEntry&) = delete;
    PurgeEntry& operator=(const PurgeEntry&) = delete;
    bool entered = false;

private:
    std::atomic<bool>& running_;
};

} // namespace

void BEngine::resetPlayedMarks(int32_t target, bool singleInstrument)
{
    const PurgeScope scope = purgeScope(target, singleInstrument);
    clearScopeActivity(rack(), scope);
    forEachScopedZone(rack(), scope, [](BProgram&, BZone& zone) { zone.played = 0; });
}

BEngine::PurgeCounts BEngine::purgeSamples(int32_t target, bool singleInstrument, int32_t mode)
{
    PurgeCounts counts;
    // The range test relies on kPlayedZones being the lowest mode and kReloadAll the highest.
    if (mode < SamplePoolUpdate::kPlayedZones || mode > SamplePoolUpdate::kReloadAll)
        return counts;
    PurgeEntry entry(purgeRunning);
    if (!entry.entered)
        return counts;
    const PurgeScope scope = purgeScope(target, singleInstrument);
    clearScopeActivity(rack(), scope);
    forEachScopedZone(rack(), scope, [&](BProgram& program, BZone& zone) {
        ++counts.zones;
        const bool played = zone.played != 0;
        if (zone.purged)
            ++counts.purged;
        // Equal values mean a mismatch: a played zone that is purged needs loading, an unplayed
        // one that is loaded needs purging.
        if (zone.purged == played)
            ++counts.toChange;
        const BGroup* group = program.group(zone.groupIndex);
        // Purging everything loads nothing, so that mode adds no bytes and stays below the dialog
        // threshold.
        const bool wanted = mode == SamplePoolUpdate::kReloadAll || mode == SamplePoolUpdate::kGroupStates
                            || (mode == SamplePoolUpdate::kPlayedZones && played);
        if (zone.purged && zone.sample && wanted && !(group && group->groupPurged))
            counts.loadBytes += sampleLoadSize(*zone.sample);
    });
    // With nothing to do the counts still go back, but with ran unset. The group-state mode has no
    // such shortcut and goes on to the update.
    if ((mode == SamplePoolUpdate::kPlayedZones && counts.toChange == 0)
        || (mode == SamplePoolUpdate::kPurgeAll && counts.purged == counts.zones)
        || (mode == SamplePoolUpdate::kReloadAll && counts.purged == 0))
        return counts;

    // A pool update on the caller's thread unless it loads enough to be
    // worth the progress dialog (a tenth of a megabyte); the background
    // loader takes the loads when it is on.
    const int32_t address = target < 0 ? -1 : target;
    BEngineDialogs* shown = engineDialogs();
    if (double(counts.loadBytes) <= kPurgeDialogBytes || !shown || gPreferences.loadSamplesInBackground) {
        updateSamplePool(address, singleInstrument, mode, counts.zones, nullptr);
    } else {
        BSamplePoolUpdateJob job;
        job.engine = this;
        job.address = address;
        job.addressIsInstrument = singleInstrument;
        job.kind = mode;
        job.zoneCount = counts.zones;
        shown->runWithProgress(updateSamplePoolJob, &job, "Sample Purge");
        counts.ranWithDialog = true;
    }
    counts.ran = true;
    // Raised after the update has returned, so the early exits above leave it untouched.
    purgeChanged.store(true, std::memory_order_release);
    return counts;
}

void BEngine::useCompressedSamples(int32_t address, int32_t zoneIndex)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    constexpr uint32_t kVisited = 0x1;
    const int32_t count = program->zoneCount();
    // A negative index means the zones selected in the editor; an index of zero or more names one
    // zone, selected or not.
    const int32_t first = zoneIndex < 0 ? 0 : zoneIndex;
    const int32_t last = zoneIndex < 0 ? count - 1 : zoneIndex;
    if (first >= count)
        return;
    std::vector<BZone*> zones;
    for (int32_t z = first; z <= last; ++z)
        if (BZone* zone = program->zone(z))
            zones.push_back(zone);
    // Zones can share a sample, so the marks are cleared in a pass of their own. Clearing inside
    // the loop below would wipe a mark just set through another zone.
    for (BZone* zone : zones)
        if (zone->sample)
            zone->sample->flags.fetch_and(~kVisited);
    for (BZone* zone : zones) {
        BSamplePoolItem* sample = zone->sample;
        if (!sample || (zoneIndex < 0 && !zone->editorState.selected) || (sample->flags.load() & kVisited))
            continue;
        BPath compressed = sample->path;
        // Marked before the file is looked for, so a sample shared by three selected zones is
        // tried once, even when no compressed file exists.
        sample->flags.fetch_or(kVisited);
        if (!compressed.shortenLeaf("QCW", 0) || !compressed.exists())
            continue;
        SER::treeServices().loadZoneSample(*program, *zone, compressed, nullptr, false);
    }
}
