/*
 * Holds the default editing services and routes callers to an installed replacement, looked up
 * afresh on each sampleEditServices call.
 */
#include "sample_edit_services.h"

#include "engine/model/zone.h"
#include "engine/samples/sample_frame_cache.h"
#include "zone_slicing.h"

#include <atomic>

namespace {

// Not owned: an installed object must outlive the references handed out to it.
std::atomic<BSampleEditServices*> gServices{nullptr};

} // namespace

bool BSampleEditServices::makeEditableCopy(BEngine&, BZone& zone) { return zone.makeEditableSampleCopy(); }
// replaceZoneSample, reloadSamples and releaseEditBuffer: sample_range_edits.cpp.
void BSampleEditServices::clearFrameCache()
{
    clearSampleFrameCache();
    invalidateSampleRmsEnvelope();
}
// The result can name an existing file; BSampleEditTransaction::commit then takes a free name
// beside it.
BPath BSampleEditServices::editedSamplePath(const BPath& path) { return path; }

void setSampleEditServices(BSampleEditServices* services) noexcept { gServices.store(services); }

BSampleEditServices& sampleEditServices() noexcept
{
    static BSampleEditServices defaults;
    BSampleEditServices* installed = gServices.load();
    return installed ? *installed : defaults;
}
