#include "sample_edit_services.h"

#include <atomic>

namespace {

std::atomic<BSampleEditServices*> gServices{nullptr};

} // namespace

bool BSampleEditServices::makeEditableCopy(BEngine&, BZone&) { return false; }
int32_t BSampleEditServices::replaceZoneSample(BEngine&, int32_t, int32_t, const BPath&) { return -1; }
void BSampleEditServices::reloadSamples(BEngine&, const BPath&) {}
void BSampleEditServices::releaseEditBuffer(BEngine&) {}
void BSampleEditServices::clearFrameCache() {}
BPath BSampleEditServices::editedSamplePath(const BPath& path) { return path; }

void setSampleEditServices(BSampleEditServices* services) noexcept { gServices.store(services); }

BSampleEditServices& sampleEditServices() noexcept
{
    static BSampleEditServices defaults;
    BSampleEditServices* installed = gServices.load();
    return installed ? *installed : defaults;
}
