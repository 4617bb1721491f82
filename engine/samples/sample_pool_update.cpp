/*
 * Recomputes the purged marks of the chosen instruments' zones and then brings their samples in
 * line with those marks. updateSamplePool works in two passes over the same instruments:
 * purgedByKind settles the marks first, and the second pass has samples loaded or unloaded once
 * the voices have ended or the engine lock is taken. REX samples are passed over in both.
 * CountedUpdate keeps the running count raised for the whole call, and the pending flag is cleared
 * on both ways out.
 */
#include "sample_pool_update.h"

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/streaming/background_loader.h"
#include "sample_file_header.h"
#include "sample_pool.h"

#include <atomic>
#include <vector>

namespace {

// A count rather than a flag, so that one update ending does not hide another that still runs.
std::atomic<int32_t> gRunningUpdates{0};

// Counts one update for its scope.
class CountedUpdate {
public:
    CountedUpdate() noexcept { gRunningUpdates.fetch_add(1, std::memory_order_acq_rel); }
    ~CountedUpdate() { gRunningUpdates.fetch_sub(1, std::memory_order_acq_rel); }
    // A copy would lower the count a second time without having raised it.
    CountedUpdate(const CountedUpdate&) = delete;
    CountedUpdate& operator=(const CountedUpdate&) = delete;
};

bool isRex(const BSample& sample)
{
    // A pooled file kind does not say what the file is, so the kind is then taken from the path.
    const int32_t kind =
        sample.fileKind == BSampleEnums::kPooledFileKind ? sampleFileKind(sample.path) : sample.fileKind;
    return kind == BSampleEnums::kKindRex;
}

// The zone's new purged mark by the update kind.
bool purgedByKind(int32_t kind, const BZone& zone, const BGroup* group)
{
    const bool groupPurged = group && group->groupPurged;
    switch (kind) {
    case SamplePoolUpdate::kPlayedZones:
        // A zone purged in a purged group stays purged even with played = 5. With its group not
        // purged, the same zone comes back, and with played = 0 it is purged whatever its group
        // says.
        return zone.purged && groupPurged ? true : zone.played == 0;
    case SamplePoolUpdate::kGroupStates:
        if (groupPurged)
            return true;
        // Reached only when the group is not purged, so a current purge wins over a lifted one.
        // Without a group or a lifted purge the zone keeps its mark.
        return group && group->purgeLifted != 0 ? false : zone.purged;
    case SamplePoolUpdate::kPurgeAll:
        return true;
    case SamplePoolUpdate::kReloadAll:
        // Inside a purged group the zone's mark is kept, not set: a zone that was not purged there
        // stays so.
        return groupPurged ? zone.purged : false;
    default:
        return zone.purged;
    }
}

void showZone(QGLProgressDialogFrontend* progress, int32_t handled, int32_t zoneCount, const BPath& path)
{
    if (!progress)
        return;
    const char* label = SamplePoolUpdate::kText;
    // With 3 of 12 zones handled the bar stands at 0.25; a zone count of 0 shows an empty bar
    // instead of dividing by zero.
    const float fraction = zoneCount > 0 ? float(handled) / float(zoneCount) : 0.0f;
    progress->setBars(&fraction, &label, 1);
    progress->showPath(path);
}

// The instruments an update concerns.
std::vector<BProgram*> chosenInstruments(const BBank& rack, int32_t address, bool addressIsInstrument)
{
    std::vector<BProgram*> programs;
    constexpr int32_t kPrograms = BProgramContainer::kPrograms;
    if (address >= 0 && addressIsInstrument) {
        if (BProgram* program = rack.program(address))
            programs.push_back(program);
        return programs;
    }
    // Here a non-negative address is a slot, whose programs start at slot * kPrograms; a negative
    // one means all slots. A slot past the rack yields an empty list.
    const int32_t first = address < 0 ? 0 : address;
    const int32_t last = address < 0 ? BBank::kSlotCount - 1 : address;
    for (int32_t slot = first; slot <= last && slot < BBank::kSlotCount; ++slot)
        for (int32_t p = 0; p < kPrograms; ++p)
            if (BProgram* program = rack.program(slot * kPrograms + p))
                programs.push_back(program);
    return programs;
}

} // namespace

void BEngine::updateSamplePool(int32_t address, bool addressIsInstrument, int32_t kind, int32_t zoneCount,
                               QGLProgressDialogFrontend* progress)
{
    CountedUpdate counted;
    if (progress) {
        progress->setPhase(SamplePoolUpdate::kPhase);
        showZone(progress, 0, zoneCount, BPath());
    }
    const std::vector<BProgram*> programs = chosenInstruments(rack(), address, addressIsInstrument);
    if (programs.empty()) {
        // This exit does no work, but the request must not stay pending.
        samplePoolUpdatePending.store(false, std::memory_order_release);
        return;
    }

    for (BProgram* program : programs) {
        int32_t handled = 0;
        for (int32_t z = 0; z < program->zoneCount(); ++z) {
            BZone* zone = program->zone(z);
            if (!zone || !zone->sample || isRex(*zone->sample))
                continue;
            showZone(progress, handled++, zoneCount, zone->sample->path);
            const bool purged = purgedByKind(kind, *zone, program->group(zone->groupIndex));
            zone->purged = purged;
            // Other threads read this atomic copy, as reloadRecordedZones does with an acquire
            // load; purgedByKind reads the plain mark.
            zone->purgedShared.store(purged, std::memory_order_release);
        }
    }

    // Cleared only after every zone has its mark: purgedByKind reads purgeLifted for each zone of
    // a group, so clearing it earlier would leave the later zones purged.
    for (BProgram* program : programs)
        for (int32_t g = 0; g < program->groupCount(); ++g)
            program->group(g)->purgeLifted = 0;
    // Undoes slot * kPrograms + p to find the slot of an instrument address; -1 stands for the
    // whole rack.
    const int32_t slot =
        address < 0 ? -1 : (addressIsInstrument ? address / BProgramContainer::kPrograms : address);
    // Voices that outlive the wait are silenced by the engine lock before
    // their samples go.
    const bool voicesEnded = waitForVoicesToEnd(slot);
    // Stays in scope to the end of the function, so it covers the whole load pass.
    EngineLockGuard silenced(*this, -1, !voicesEnded);

    BBackgroundLoader& loader = BBackgroundLoader::instance();
    // A separate pass, because zones may share a sample: its load state must be judged when all
    // their marks are final.
    for (BProgram* program : programs) {
        for (int32_t z = 0; z < program->zoneCount(); ++z) {
            BZone* zone = program->zone(z);
            if (!zone || !zone->sample || isRex(*zone->sample))
                continue;
            if (gPreferences.loadSamplesInBackground)
                loader.queueSampleLoad(*zone->sample, false);
            else
                zone->sample->updateLoadStateLocked();
        }
    }

    samplePoolUpdatePending.store(false, std::memory_order_release);
    samplePool().noteChange();
}

int32_t samplePoolUpdatesRunning() noexcept { return gRunningUpdates.load(std::memory_order_acquire); }

void updateSamplePoolJob(QGLProgressDialogFrontend& progress, void* parameters)
{
    auto* job = static_cast<BSamplePoolUpdateJob*>(parameters);
    if (!job)
        return;
    // Tells that the job had an engine; it is written before the update runs, so it does not
    // signal the end.
    job->done = job->engine != nullptr;
    if (job->engine)
        job->engine->updateSamplePool(job->address, job->addressIsInstrument, job->kind, job->zoneCount, &progress);
}
