#include "tree_services.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/script/script_processor.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/zone_sample_loader.h"

#include <atomic>

namespace SER {

namespace {

std::atomic<TreeServices*> gInstalled{nullptr};

// Moves an index that named a zone after the removed one down by one, and
// one that named the removed zone to -1.
void followRemoval(int32_t& index, int32_t removed) noexcept
{
    if (index == removed)
        index = -1;
    else if (index > removed)
        --index;
}

} // namespace

int32_t TreeServices::loadZoneSample(BProgram& program, BZone& zone, const BPath& path, const PlaybackState* stored,
                                     bool background, bool keepZoneLoops)
{
    BEngine* engine = program.engine();
    if (!engine)
        return -1;
    // The pool plans and releases what it is handed: it gets its own copy
    // of the stored description, bound to the zone.
    PlaybackState request(&program, nullptr, &zone);
    if (stored) {
        request.preloadSize = stored->preloadSize;
        request.preloadStart = stored->preloadStart;
        request.describe(stored->formatCode, stored->sampleRate, stored->channelCount, stored->frameCount,
                         stored->audioDataOffset, stored->containerOffset, stored->rootKey, stored->factor,
                         stored->flag, stored->dataSize);
        request.preloadSize = stored->preloadSize;
        request.preloadStart = stored->preloadStart;
        request.regionComputed = stored->regionComputed;
        request.blockDataOffset = stored->blockDataOffset;
    }
    return ::loadZoneSample(*engine, program, zone, path, background, keepZoneLoops, &request, nullptr);
}

void TreeServices::rebuildSlices(BZone& zone) { zone.rebuildSlices(true); }

void TreeServices::captureScriptValues(BParScript& slot, ScriptProcessor& processor)
{
    // A script that did not compile, or whose init callback has not run
    // yet, has not taken the stored values: they stay as read rather than
    // being replaced by an empty or default list.
    const char* error = processor.errorText.text();
    if ((error && *error) || !processor.initStarted)
        return;
    std::vector<std::string> values;
    processor.collectPersistentValues(values);
    slot.storedVariables.clear();
    for (const std::string& value : values)
        slot.storedVariables.emplace_back(value.c_str());
}

void TreeServices::removeZone(BProgram& program, int32_t index)
{
    BZone* zone = program.zone(index);
    if (!zone)
        return;
    if (zone->hasSample())
        zone->unlinkSample();
    program.zones->erase(program.zones->begin() + index);
    if (BGroup* group = program.group(zone->groupIndex))
        if (group->zoneCount > 0)
            --group->zoneCount;
    followRemoval(program.editor.masterZoneIdx, index);
    for (int32_t g = 0; g < program.groupCount(); ++g) {
        BGroup& group = *program.group(g);
        followRemoval(group.referenceZoneIdx, index);
        // A slice trigger names a zone and one of its slices: it follows the
        // zone, and one that named the removed zone names nothing.
        for (BParStartCriteria& criterion : group.startCriteria) {
            if (criterion.mode != BParStartCriteria::kSliceTrigger)
                continue;
            followRemoval(criterion.sliceZoneIdx, index);
            if (criterion.sliceZoneIdx < 0)
                criterion.sliceZoneSliceIdx = -1;
        }
    }
    BPoolMem::deleteObject(globalObjectPool(), zone);
}

void TreeServices::pruneInvalidAutomation(BProgram& program) { program.pruneInvalidAutomation(); }

void TreeServices::pruneInvalidAutomation(BProgram&, BGroup& group) { group.pruneInvalidAutomation(); }

void TreeServices::updateSlotMuteStates(BEngine& engine) { engine.rack().updateSlotMuteStates(); }

void TreeServices::deselectAllZones(BProgram& program)
{
    for (int32_t z = 0; z < program.zoneCount(); ++z)
        program.zone(z)->editorState.selected = false;
}

void TreeServices::prepareTimeStretch(BProgram&) {}

TreeServices& treeServices()
{
    static TreeServices defaults;
    TreeServices* installed = gInstalled.load(std::memory_order_acquire);
    return installed ? *installed : defaults;
}

void setTreeServices(TreeServices* services)
{
    gInstalled.store(services, std::memory_order_release);
}

} // namespace SER
