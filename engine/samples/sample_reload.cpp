#include "sample_reload.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/serialisation/file_check.h"
#include "playback_state.h"
#include "sample_file_header.h"
#include "sample_pool.h"
#include "zone_sample_loader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// What a chosen zone's sample was, taken before the zone lets go of it (the
// pool may destroy the sample then).
struct ReloadRecord {
    BProgram* program = nullptr;
    BPath path;
    BPath originalName;
    int32_t zoneIndex = -1;
    bool isVolatile = false;
    bool pending = true;
    int64_t fileTime = BSample::kUnknownFileTime;
    int32_t formatCode = -1;
    int32_t sampleRate = 0;
    int32_t channelCount = 0;
    int32_t frameCount = 0;
    int32_t rootKey = 60;
    float factor = 1.0f;
};

bool isChosen(const BProgram& program, const BZone& zone, int32_t group, bool selectedGroupsOnly)
{
    if (group < 0)
        return true;
    if (!selectedGroupsOnly)
        return zone.groupIndex == group;
    const BGroup* own = program.group(zone.groupIndex);
    return own && own->selectedForEdit;
}

ReloadRecord recordOf(BProgram& program, const BSamplePoolItem& sample, int32_t zoneIndex)
{
    ReloadRecord record;
    record.program = &program;
    record.path = sample.path;
    record.originalName = sample.pbnPath;
    record.zoneIndex = zoneIndex;
    record.isVolatile = sample.isVolatile;
    record.fileTime = sample.fileTime;
    record.formatCode = sample.playback.formatCode;
    record.sampleRate = sample.playback.sampleRate;
    record.channelCount = sample.playback.channelCount;
    record.frameCount = sample.playback.frameCount;
    record.rootKey = sample.playback.rootKey;
    record.factor = sample.playback.factor;
    return record;
}

// Lets the zone go of its sample; the pool unloads a sample no zone uses.
void detachZone(BZone& zone)
{
    BSamplePool& pool = samplePool();
    BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
    if (zone.sample && zone.isLinked())
        zone.releaseSample(*zone.sample);
    zone.sample = nullptr;
}

// Keeps a zone whose file did not load mapped to that file: a pool sample
// of the recorded path and description without audio (nothing is loaded
// now), so the zone is saved as it was, the missing-sample search can mend
// it, and the pool loads it like any unloaded sample once the file is back.
void keepUnloaded(BZone& zone, const ReloadRecord& record)
{
    BSamplePoolItem* item = BSamplePoolItem::create(record.path);
    if (!item)
        return;
    item->fileKind = sampleFileKind(record.path);
    item->fileTime = record.fileTime;
    item->isVolatile = record.isVolatile;
    item->pbnPath = record.originalName;
    item->playback.describe(record.formatCode, record.sampleRate, record.channelCount, record.frameCount, 0, 0,
                            record.rootKey, record.factor, 0, -1);
    BSamplePool& pool = samplePool();
    BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
    pool.insert(*item);
    zone.attachSampleLocked(*item);
}

void showReloadStep(QGLProgressDialogFrontend* progress, int32_t handled, int32_t count, const BPath& path)
{
    if (!progress)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "reloading sample %d / %d", handled + 1, count);
    const char* label = text;
    const float fraction = count > 0 ? float(handled) / float(count) : 0.0f;
    progress->setBars(&fraction, &label, 1);
    progress->showPath(path);
}

// Loads every recorded zone's file again, in record order, after all of
// them were detached; `keepLoops` keeps each zone's own loops. A zone that
// does not come back keeps its place and its file, and the file goes on the
// missing-sample list.
void reloadRecordedZones(BEngine& engine, std::vector<ReloadRecord>& records, bool keepLoops,
                         QGLProgressDialogFrontend* progress)
{
    const int32_t count = int32_t(records.size());
    for (int32_t k = 0; k < count; ++k) {
        ReloadRecord& record = records[size_t(k)];
        BZone* zone = record.program->zone(record.zoneIndex);
        showReloadStep(progress, k, count, record.path);
        // A request bound to the zone: the pool plans the resident region
        // from the zone as it is now (streaming, start, direction), so a
        // streamed zone comes back streamed.
        PlaybackState request(record.program, nullptr, zone);
        // A purged zone comes back as it went: its sample described, its
        // audio left on disk until the zone is loaded again.
        const bool purged = zone->purgedShared.load(std::memory_order_acquire);
        const int32_t result =
            loadZoneSample(engine, *record.program, *zone, record.path, purged, keepLoops, &request, nullptr);
        if (result == ZoneSampleLoad::kStop)
            break;
        if (result != ZoneSampleLoad::kLoaded || !zone->sample)
            continue;
        record.pending = false;
        zone->sample->isVolatile = record.isVolatile;
        zone->sample->pbnPath = record.originalName.isEmpty() ? BPath() : record.originalName.leaf();
    }

    for (const ReloadRecord& record : records) {
        if (!record.pending)
            continue;
        BZone* zone = record.program->zone(record.zoneIndex);
        if (zone && !zone->sample)
            keepUnloaded(*zone, record);
        if (!engine.unresolvedFiles().find(record.path))
            engine.unresolvedFiles().insert({record.path, BPath(), SER::kNoTime, SER::kFileMissing});
    }
}

bool markedForReload(const BZone& zone, const BPath& path)
{
    const BSamplePoolItem* sample = zone.sample;
    return sample && sample->isStreamed() && (sample->flags.load() & BSample::kReloadMark) != 0
           && (path.isEmpty() || sample->path == path);
}

// The instruments a rack-wide reload visits: every program of the 64 slots,
// or only the one at `address`.
std::vector<BProgram*> reloadScope(BBank& rack, int32_t address)
{
    std::vector<BProgram*> programs;
    if (address >= 0) {
        if (BProgram* program = rack.program(address))
            programs.push_back(program);
        return programs;
    }
    for (int32_t a = 0; a <= BBank::kMaxAddress; ++a)
        if (BProgram* program = rack.program(a))
            programs.push_back(program);
    return programs;
}

} // namespace

int32_t BEngine::reloadZoneSamples(int32_t address, int32_t group, bool selectedGroupsOnly,
                                   QGLProgressDialogFrontend* progress)
{
    BProgram* program = address >= 0 ? rack().program(address) : nullptr;
    if (!program)
        return 0;
    SampleReloadGuard reloading(sampleReload);
    if (progress)
        progress->setPhase(kSampleReloadPhase);

    std::vector<ReloadRecord> records;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        BZone* zone = program->zone(z);
        if (!zone || !zone->sample || !isChosen(*program, *zone, group, selectedGroupsOnly))
            continue;
        records.push_back(recordOf(*program, *zone->sample, z));
        detachZone(*zone);
    }
    reloadRecordedZones(*this, records, false, progress);
    return 0;
}

int32_t BEngine::reloadSamples(const BPath& path, int32_t address)
{
    // A copy: callers pass the path of a sample this reload may destroy
    // (the last zone that uses it detaches), and the scan goes on after.
    const BPath wanted = path;
    SampleReloadGuard reloading(sampleReload);
    const int32_t first = address >= 0 ? address : 0;
    const int32_t last = address >= 0 ? std::min(address, BBank::kMaxAddress) : BBank::kMaxAddress;

    // The caller locks its own slot, but other slots may stream the file
    // too: each slot whose zones go is locked for the reload, so that its
    // render meets neither a zone without sample nor a voice on a sample
    // that went.
    std::vector<std::unique_ptr<EngineLock>> slotLocks;
    int32_t lockedSlot = -1;
    for (int32_t a = first; a <= last; ++a) {
        const int32_t slot = a / BProgramContainer::kPrograms;
        BProgram* program = slot == lockedSlot ? nullptr : rack().program(a);
        if (!program)
            continue;
        for (int32_t z = 0; z < program->zoneCount(); ++z) {
            const BZone* zone = program->zone(z);
            if (zone && markedForReload(*zone, wanted)) {
                slotLocks.push_back(std::make_unique<EngineLock>(*this, slot));
                lockedSlot = slot;
                break;
            }
        }
    }

    std::vector<ReloadRecord> records;
    for (BProgram* program : reloadScope(rack(), address)) {
        for (int32_t z = 0; z < program->zoneCount(); ++z) {
            BZone* zone = program->zone(z);
            if (!zone || !markedForReload(*zone, wanted))
                continue;
            records.push_back(recordOf(*program, *zone->sample, z));
            detachZone(*zone);
        }
    }
    // The zones were edited (start, direction): their loops stay theirs.
    reloadRecordedZones(*this, records, true, nullptr);
    return 0;
}

int32_t BEngine::markSamplesForReload(int32_t address, int32_t group, const BPath& path)
{
    int32_t marked = 0;
    for (BProgram* program : reloadScope(rack(), address)) {
        for (int32_t z = 0; z < program->zoneCount(); ++z) {
            BZone* zone = program->zone(z);
            BSamplePoolItem* sample = zone ? zone->sample : nullptr;
            if (!sample || !sample->isStreamed() || (group >= 0 && zone->groupIndex != group)
                || (!path.isEmpty() && !(sample->path == path)))
                continue;
            sample->flags.fetch_or(BSample::kReloadMark);
            ++marked;
        }
    }
    return marked;
}

void reloadZoneSamplesJob(QGLProgressDialogFrontend& progress, void* parameters)
{
    auto* job = static_cast<BSampleReloadJob*>(parameters);
    if (!job)
        return;
    job->result = job->engine
                      ? job->engine->reloadZoneSamples(job->address, job->group, job->selectedGroupsOnly, &progress)
                      : -1;
}
