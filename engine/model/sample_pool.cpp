/*
 * Gives access to the one process-wide sample pool and to the services behind it, falling back to
 * base versions that do nothing or report failure, so callers need no null check.
 */
#include "engine/model/sample_pool.h"

int32_t BSampleServices::loadAudioData(BSample&) { return kNoLoader; }
void BSampleServices::loadMissingParts(BSample&) {}
void BSampleServices::stopStreaming(BSample&) {}
void BSampleServices::computePreloadRegion(PlaybackState&, int32_t, int32_t, int32_t) {}
bool BSampleServices::readDisplayFrames(const BSample&, int32_t, int32_t, int32_t, int32_t, float*) { return false; }
BPath BSampleServices::resolveGridFile(const BPath&, int32_t&) { return BPath(); }
bool BSampleServices::readFileLoops(const BSample&, BLoop*) { return false; }
int32_t BSampleServices::acquireSample(BZone&, const BPath&, const BSampleLoadOptions&) { return -1; }
void BSampleServices::dropUnusedSample(BSamplePoolItem&) {}
void BSampleServices::forEachSample(const std::function<void(const BSample&)>&) {}

BSamplePool& BSamplePool::instance() noexcept
{
    static BSamplePool pool;
    return pool;
}

BSampleServices& BSamplePool::services() noexcept
{
    static BSampleServices none;
    // Loaded once into a local, so the null test and the dereference use the same pointer even if
    // another thread changes it in between.
    BSampleServices* installed = services_.load(std::memory_order_acquire);
    return installed ? *installed : none;
}
