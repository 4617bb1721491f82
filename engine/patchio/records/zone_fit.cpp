#include "zone_fit.h"

#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_pool.h"

#include <algorithm>

namespace SER {

void fitZoneToSample(BZone& zone, int32_t frames) noexcept
{
    const int64_t n = frames;
    for (BLoop& loop : zone.loops) {
        if (loop.mode != BLoop::kModeUntilEnd && loop.mode != BLoop::kModeUntilRelease)
            continue;
        // A start beyond the sample would leave a negative length behind.
        const int64_t start = std::clamp<int64_t>(loop.loopStart, 0, n);
        const int64_t length = std::clamp<int64_t>(loop.loopLength, 0, n - start);
        loop.loopStart = int32_t(start);
        loop.loopLength = int32_t(length);
    }

    // An end beyond the sample is brought back first: the start is placed
    // against the end, and an end past the sample would put it there too.
    int64_t e = std::min<int64_t>(zone.sampleEnd, 0);
    int64_t s = std::max<int64_t>(zone.sampleStart, 0);
    if (s + kMinZoneFrames >= e + n)
        s = e + n - kMinZoneFrames;
    // Below 4 frames of sample the rule above would give a negative start.
    s = std::max<int64_t>(s, 0);
    if (e + n < s + kMinZoneFrames)
        e = s - n + kMinZoneFrames;
    // The same shortage must not place the end beyond the sample either.
    e = std::min<int64_t>(e, 0);
    zone.sampleStart = int32_t(s);
    zone.sampleEnd = int32_t(e);
    zone.sampleStartWork = zone.sampleStart;
    zone.sampleEndWork = zone.sampleEnd;
    zone.sampleStartModRangeWork = zone.sampleStartModRange;
}

void attachUnloadedSample(BZone& zone, const BPath& path, uint64_t timeStamp, const PlaybackState& stored)
{
    BSamplePoolItem* item = BSamplePoolItem::create(path);
    if (!item)
        return;
    item->fileTime = int64_t(timeStamp);
    item->fileUnavailable = true;
    item->playback.describe(stored.formatCode, stored.sampleRate, stored.channelCount, stored.frameCount,
                            stored.audioDataOffset, stored.containerOffset, stored.rootKey, stored.factor,
                            stored.flag, stored.dataSize);
    // In the pool like every sample, so that the last zone letting go of it
    // (or the pool's teardown) frees it, and the pool loads it once the file
    // is back. Its file did not load just now: nothing is tried here.
    BSamplePool& pool = samplePool();
    BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
    pool.insert(*item);
    zone.attachSampleLocked(*item);
}

} // namespace SER
