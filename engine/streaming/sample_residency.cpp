// BEngine::touchSamples: the last-use stamps of an instrument's samples in
// the pool's load list, which the background loader works through latest
// first. Stamps are seconds of the system clock; a streamed sample that no
// zone has played yet is stamped at least kNeverUsedStamp, so that it sorts
// behind every sample used since the clock's start of counting.
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int64_t kNeverUsedStamp = 1'000'000;

int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void BEngine::touchSamples(BProgram& instrument)
{
    BSamplePool& pool = samplePool();
    BRWLock::ScopedLock hold(pool.lock, BRWLock::ScopedLock::kExclusive);
    const int64_t now = nowSeconds();
    const int32_t zones = instrument.zoneCount();
    for (int32_t z = 0; z < zones; ++z) {
        const BZone* zone = instrument.zone(z);
        BSamplePoolItem* sample = zone ? zone->sample : nullptr;
        if (!sample)
            continue;
        const bool needed = !zone->purged;
        if (sample->isStreamed()) {
            if (!needed)
                continue;
            if (sample->inLoadList) {
                sample->lastUseTime = std::max(sample->lastUseTime, zone->lastPlayed);
            } else {
                pool.addToLoadList(*sample);
                sample->lastUseTime = zone->lastPlayed > kNeverUsedStamp ? zone->lastPlayed : kNeverUsedStamp;
            }
            continue;
        }
        if (!(sample->flags & BSample::kAudioInMemory))
            continue;
        if (!needed) {
            if (sample->inLoadList && sample->lastUseTime < zone->lastPlayed)
                sample->lastUseTime = now;
            continue;
        }
        // Only samples the pool owns for their zones can be unloaded later.
        if (sample->zoneCount() == 0)
            continue;
        if (!sample->inLoadList)
            pool.addToLoadList(*sample);
        sample->lastUseTime = now;
    }
    pool.sortLoadList();
}
