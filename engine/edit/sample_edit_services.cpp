#include "sample_edit_services.h"

#include "engine/model/zone.h"
#include "engine/samples/sample_frame_cache.h"
#include "zone_slicing.h"

#include <atomic>

namespace {

std::atomic<BSampleEditServices*> gServices{nullptr};

} // namespace

bool BSampleEditServices::makeEditableCopy(BEngine&, BZone& zone) { return zone.makeEditableSampleCopy(); }
int32_t BSampleEditServices::replaceZoneSample(BEngine&, int32_t, int32_t, const BPath&) { return -1; }
void BSampleEditServices::reloadSamples(BEngine&, const BPath&) {}
void BSampleEditServices::releaseEditBuffer(BEngine&) {}
void BSampleEditServices::clearFrameCache()
{
    clearSampleFrameCache();
    invalidateSampleRmsEnvelope();
}
BPath BSampleEditServices::editedSamplePath(const BPath& path) { return path; }

void setSampleEditServices(BSampleEditServices* services) noexcept { gServices.store(services); }

BSampleEditServices& sampleEditServices() noexcept
{
    static BSampleEditServices defaults;
    BSampleEditServices* installed = gServices.load();
    return installed ? *installed : defaults;
}
