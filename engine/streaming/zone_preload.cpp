/*
 * Works out which part of a zone's sample to preload and stores it in the playback state as a
 * start frame and a byte count. The count begins as a size per channel, grows by the start
 * modulation range and is rounded up to whole granules. A reverse zone gets its count negated. The
 * sums run in 64 bits and are clamped when they are narrowed to int32.
 */
#include "zone_preload.h"

#include "engine/settings/preferences.h"
#include "engine/model/group.h"
#include "engine/model/group_blocks.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"

#include <algorithm>

int32_t ZonePreload::roundUpToGranule(int64_t bytes) noexcept
{
    if (bytes <= 0)
        return int32_t(std::max<int64_t>(bytes, INT32_MIN));
    // Adding one byte less than a granule before the division rounds up: 6,145 gives 2 granules,
    // 12,288.
    const int64_t rounded = (bytes + kGranuleBytes - 1) / kGranuleBytes * kGranuleBytes;
    return int32_t(std::min<int64_t>(rounded, kMaxSize));
}

void ZonePreload::computeStartAndSize(PlaybackState& state, int32_t bitsPerSample, int32_t channels,
                                      int32_t frames) noexcept
{
    const BZone* zone = state.zone;
    if (zone == nullptr)
        return;
    // Without a program the group is null and fromDisk is false, which keeps the preload size
    // below from being read through a null program.
    const BGroup* group = state.program ? state.program->group(zone->groupIndex) : nullptr;
    const bool fromDisk = group != nullptr && group->sourceMode.type == BParSrcMode::kStreaming;
    const bool reverse = group != nullptr && group->reverse;

    int64_t size = 0;
    if (fromDisk) {
        const int32_t perChannel =
            gPreferences.overrideInstDFD ? gPreferences.overrideInstPreloadSize : state.program->dfdChannelPreloadSize;
        size = int64_t(perChannel) * channels;
    }
    int64_t start = reverse ? -int64_t(zone->sampleEnd) : int64_t(zone->sampleStart);

    // Captures start by reference, so it stores the value start has at the call, after any shift
    // by the range.
    auto store = [&](int64_t bytes) {
        state.regionComputed = true;
        state.preloadStart = int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
        const int32_t stored = int32_t(std::clamp<int64_t>(bytes, -int64_t(kMaxSize), kMaxSize));
        state.preloadSize = reverse ? -stored : stored;
    };

    // The range the start can be modulated by: unset (negative) means the
    // whole sample for a sample kept in memory, else nothing.
    int64_t range = zone->sampleStartModRange;
    if (range < 0) {
        if (zone->sample != nullptr && !zone->sample->isStreamed()) {
            range = frames;
            if (range < 0) {
                store(size);
                return;
            }
        } else {
            range = 0;
        }
    }

    if (size > 0) {
        const int64_t bytesPerFrame = int64_t(bitsPerSample / 8) * channels;
        start -= range;
        // Frames before the sample's start cannot be preloaded.
        if (start < 0) {
            size += start * bytesPerFrame;
            start = 0;
        }
        // The range counts twice, once for the frames before the start and once for those after
        // it.
        size = roundUpToGranule(size + 2 * range * bytesPerFrame);
    }
    store(size);
}
