// Reloading an instrument's samples as the commands run it: under the
// instrument's slot lock, with progress or with the wait cursor.

#include "engine/edit/wait_cursor_scope.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_reload.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/services/engine_gui.h"

#include <vector>

int32_t BEngine::reloadInstrumentSamples(int32_t address, int32_t group, bool selectedGroupsOnly, bool noDialog)
{
    if (address < 0 || !rack().program(address))
        return 0;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    BEngineDialogs* shown = engineDialogs();
    if (noDialog || !shown) {
        BWaitCursorScope cursor(*this);
        return reloadZoneSamples(address, group, selectedGroupsOnly, nullptr);
    }
    BSampleReloadJob job;
    job.engine = this;
    job.address = address;
    job.group = group;
    job.selectedGroupsOnly = selectedGroupsOnly;
    shown->runWithProgress(reloadZoneSamplesJob, &job, "Reloading Samples");
    return job.result;
}

void BEngine::resetPlayedMarks(int32_t target, bool singleInstrument)
{
    int32_t first = 0;
    int32_t last = BBank::kMaxAddress;
    if (target >= 0 && singleInstrument) {
        first = last = target;
    } else if (target >= 0) {
        first = target * BProgramContainer::kPrograms;
        last = first + BProgramContainer::kPrograms - 1;
    }
    if (first > BBank::kMaxAddress)
        return;
    last = last > BBank::kMaxAddress ? BBank::kMaxAddress : last;
    for (int32_t slot = first / BProgramContainer::kPrograms; slot <= last / BProgramContainer::kPrograms; ++slot)
        if (BProgramContainer* container = rack().slot(slot))
            container->activity.store(0, std::memory_order_release);
    for (int32_t address = first; address <= last; ++address)
        if (BProgram* program = rack().program(address))
            for (int32_t z = 0; z < program->zoneCount(); ++z)
                program->zone(z)->played = 0;
}

void BEngine::useCompressedSamples(int32_t address, int32_t zoneIndex)
{
    BProgram* program = rack().program(address);
    if (!program)
        return;
    EngineLockGuard lock(*this, address / BProgramContainer::kPrograms);
    constexpr uint32_t kVisited = 0x1;
    const int32_t count = program->zoneCount();
    const int32_t first = zoneIndex < 0 ? 0 : zoneIndex;
    const int32_t last = zoneIndex < 0 ? count - 1 : zoneIndex;
    if (first >= count)
        return;
    std::vector<BZone*> zones;
    for (int32_t z = first; z <= last; ++z)
        if (BZone* zone = program->zone(z))
            zones.push_back(zone);
    for (BZone* zone : zones)
        if (zone->sample)
            zone->sample->flags.fetch_and(~kVisited);
    for (BZone* zone : zones) {
        BSamplePoolItem* sample = zone->sample;
        if (!sample || (zoneIndex < 0 && !zone->editorState.selected) || (sample->flags.load() & kVisited))
            continue;
        BPath compressed = sample->path;
        sample->flags.fetch_or(kVisited);
        if (!compressed.shortenLeaf("QCW", 0) || !compressed.exists())
            continue;
        SER::treeServices().loadZoneSample(*program, *zone, compressed, nullptr, false);
    }
}
