// The wave editor's loop and played-range setters. A drag is a run of
// preview calls and one final call. Each value has a pending copy (what the
// editor shows: a loop's stored start, length and cross-fade, the zone's
// sampleStartWork and sampleEndWork) and an applied one (what the voices
// play: the loop's working copies, the zone's sampleStart and sampleEnd).
// For a sample in memory both follow every call; for a sample that streams
// from disk the applied values change only on the final call, under the
// slot lock, and a moved start reloads the sample's start region.

#include "sample_edit_services.h"
#include "wait_cursor_scope.h"

#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/services/engine_gui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t kLoopEditMinFrames = 4;
constexpr int32_t kEditableLoops = 8;
constexpr int32_t kNoLockScope = 64;

int32_t loopEditLockScope(int32_t address) noexcept
{
    return address < 0 ? -1 : address / BProgramContainer::kPrograms;
}

struct LoopEditTarget {
    BProgram* program = nullptr;
    BZone* zone = nullptr;
    BLoop* loop = nullptr;
    bool streamed = false;
};

// The zone (with a sample) and, for a loop index 0 .. 7, its loop.
bool findLoopEditTarget(BEngine& engine, int32_t address, int32_t zoneIndex, int32_t loopIndex,
                        LoopEditTarget& target)
{
    target.program = engine.rack().program(address);
    target.zone = target.program ? target.program->zone(zoneIndex) : nullptr;
    if (!target.zone || !target.zone->sample)
        return false;
    if (loopIndex >= 0) {
        if (loopIndex >= kEditableLoops)
            return false;
        target.loop = &target.zone->loops[loopIndex];
    }
    target.streamed = target.zone->sample->isStreamed();
    return true;
}

// Applies the pending loop start and length: for a sample in memory at
// once; for a streamed one only outside a preview, under the lock.
void applyPendingLoop(BEngine& engine, int32_t address, const LoopEditTarget& t, bool preview)
{
    if (t.streamed && preview)
        return;
    EngineLock lock(engine, t.streamed ? loopEditLockScope(address) : kNoLockScope);
    t.loop->workingStart = t.loop->loopStart;
    t.loop->workingLength = t.loop->loopLength;
}

void syncZoneGroupModulators(const LoopEditTarget& t)
{
    if (BGroup* group = t.program->group(t.zone->groupIndex))
        group->syncModulatorObjects(true, true, false, false);
}

int32_t loopEditSampleFrames(const BZone& zone) noexcept { return zone.sample->playback.frameCount; }

// The applied start (or end) takes the pending one, moved where needed to
// keep 4 frames to the applied end (start); a streamed sample reloads its
// start region (every instrument that plays it).
void applyPendingRange(BEngine& engine, int32_t address, const LoopEditTarget& t, bool start)
{
    EngineLock lock(engine, t.streamed ? loopEditLockScope(address) : kNoLockScope);
    BZone& z = *t.zone;
    const int32_t frames = loopEditSampleFrames(z);
    if (start) {
        z.sampleStart = z.sampleStartWork;
        if (z.sampleStart + kLoopEditMinFrames > frames + z.sampleEnd)
            z.sampleStart = std::max(frames + z.sampleEnd - kLoopEditMinFrames, 0);
        z.sampleStartWork = z.sampleStart;
    } else {
        z.sampleEnd = z.sampleEndWork;
        if (z.sampleStart + kLoopEditMinFrames > frames + z.sampleEnd)
            z.sampleEnd = std::min(z.sampleStart + kLoopEditMinFrames - frames, 0);
        z.sampleEndWork = z.sampleEnd;
    }
    if (t.streamed)
        sampleEditServices().reloadSamples(engine, z.sample->path);
}

// After a pending start or end was set: in memory applied at once, or with
// slices only outside a preview (then the slices are rebuilt); streamed
// only outside a preview, with the wait cursor. The group's modulators
// follow the new range.
void applySampleRangeEdit(BEngine& engine, int32_t address, const LoopEditTarget& t, bool start, bool preview)
{
    BZone& z = *t.zone;
    const bool sliced = z.sliceList() != nullptr && z.sliceList()->count() > 0;
    if (!t.streamed) {
        if (!sliced || !preview) {
            applyPendingRange(engine, address, t, start);
            if (sliced)
                z.rebuildSlices();
        }
    } else if (!preview) {
        BWaitCursorScope cursor(engine);
        applyPendingRange(engine, address, t, start);
    }
    syncZoneGroupModulators(t);
}

// A loop point placed by `place` (which writes both copies): the applied
// copy is put back and then follows as the sample's residence allows;
// outside a preview the slices are rebuilt.
template <class Place>
int32_t placeLoopPoint(BEngine& engine, int32_t address, int32_t zoneIndex, int32_t loopIndex, bool preview,
                       Place place)
{
    LoopEditTarget t;
    if (loopIndex < 0 || !findLoopEditTarget(engine, address, zoneIndex, loopIndex, t))
        return -1;
    const int32_t appliedStart = t.loop->workingStart, appliedLength = t.loop->workingLength;
    place(*t.zone);
    t.loop->workingStart = appliedStart;
    t.loop->workingLength = appliedLength;
    applyPendingLoop(engine, address, t, preview);
    if (!preview)
        t.zone->rebuildSlices();
    return 0;
}

} // namespace

int32_t BEngine::resetLoop(int32_t address, int32_t zoneIndex, int32_t loopIndex)
{
    LoopEditTarget t;
    if (loopIndex < 0 || !findLoopEditTarget(*this, address, zoneIndex, loopIndex, t))
        return -1;
    EngineLock lock(*this, t.streamed ? loopEditLockScope(address) : kNoLockScope);
    t.loop->reset();
    return 0;
}

int32_t BEngine::setLoopMode(int32_t address, int32_t zoneIndex, int32_t loopIndex, int32_t mode)
{
    LoopEditTarget t;
    if (loopIndex < 0 || !findLoopEditTarget(*this, address, zoneIndex, loopIndex, t))
        return -1;
    const bool switched = (t.loop->mode == BLoop::kModeOff) != (mode == BLoop::kModeOff);
    EngineLock lock(*this, t.streamed && switched ? loopEditLockScope(address) : kNoLockScope);
    t.loop->mode = mode;
    t.zone->rebuildSlices();
    return 0;
}

int32_t BEngine::setLoopEnd(int32_t address, int32_t zoneIndex, int32_t loopIndex, int32_t length, bool forward,
                            bool toSlices, bool preview)
{
    return placeLoopPoint(*this, address, zoneIndex, loopIndex, preview,
                          [&](BZone& zone) { zone.placeLoopEnd(loopIndex, length, forward, toSlices); });
}

int32_t BEngine::setLoopStart(int32_t address, int32_t zoneIndex, int32_t loopIndex, int32_t start, bool forward,
                              bool toSlices, bool preview)
{
    return placeLoopPoint(*this, address, zoneIndex, loopIndex, preview,
                          [&](BZone& zone) { zone.placeLoopStart(loopIndex, start, forward, toSlices); });
}

int32_t BEngine::setLoopTuning(int32_t address, int32_t zoneIndex, int32_t loopIndex, float exponent)
{
    LoopEditTarget t;
    if (loopIndex < 0 || !findLoopEditTarget(*this, address, zoneIndex, loopIndex, t))
        return -1;
    t.loop->loopTuning = std::exp2(exponent);
    return 0;
}

int32_t BEngine::setLoopCount(int32_t address, int32_t zoneIndex, int32_t loopIndex, int32_t count, bool alternate)
{
    LoopEditTarget t;
    if (loopIndex < 0 || !findLoopEditTarget(*this, address, zoneIndex, loopIndex, t))
        return -1;
    const BGroup* group = t.program->group(t.zone->groupIndex);
    const int32_t mode = group ? group->sourceMode.type : BParSrcMode::kSampler;
    // The time-stretch and slice modes play loops forwards only.
    const bool mayAlternate = mode == BParSrcMode::kSampler || mode == BParSrcMode::kStreaming || mode > 8;
    EngineLock lock(*this, t.streamed ? loopEditLockScope(address) : kNoLockScope);
    t.loop->alternatingLoop = mayAlternate && alternate;
    t.loop->loopCount = count;
    t.zone->rebuildSlices();
    return 0;
}

int32_t BEngine::setLoopCrossfade(int32_t address, int32_t zoneIndex, int32_t loopIndex, int32_t crossfade,
                                  bool preview)
{
    LoopEditTarget t;
    if (loopIndex < 0 || !findLoopEditTarget(*this, address, zoneIndex, loopIndex, t))
        return -1;
    t.loop->xfadeLength = crossfade;
    if (t.streamed && preview)
        return 0;
    EngineLock lock(*this, t.streamed ? loopEditLockScope(address) : kNoLockScope);
    t.loop->workingXfade = crossfade;
    return 0;
}

int32_t BEngine::setSampleStart(int32_t address, int32_t zoneIndex, int32_t start, bool preview, bool toSlices)
{
    LoopEditTarget t;
    if (!findLoopEditTarget(*this, address, zoneIndex, -1, t))
        return -1;
    BZone& z = *t.zone;
    int32_t nearest = 0;
    if (toSlices && z.nearestSlicePosition(start, nearest))
        start = nearest;
    const int32_t frames = loopEditSampleFrames(z);
    z.sampleStartWork = std::clamp(start, 0, std::max(frames - kLoopEditMinFrames, 0));
    applySampleRangeEdit(*this, address, t, true, preview);
    return 0;
}

int32_t BEngine::setSampleEnd(int32_t address, int32_t zoneIndex, int32_t endOffset, bool preview, bool toSlices)
{
    LoopEditTarget t;
    if (!findLoopEditTarget(*this, address, zoneIndex, -1, t))
        return -1;
    BZone& z = *t.zone;
    const int32_t frames = loopEditSampleFrames(z);
    int32_t nearest = 0;
    if (toSlices && z.nearestSlicePosition(int32_t(std::clamp<int64_t>(int64_t(frames) + endOffset, INT32_MIN,
                                                                         INT32_MAX)),
                                           nearest))
        endOffset = nearest - frames;
    // At most 0, and the played end at least 4 frames into the sample.
    z.sampleEndWork = std::min(std::max(endOffset, kLoopEditMinFrames - frames), 0);
    applySampleRangeEdit(*this, address, t, false, preview);
    return 0;
}

int32_t BEngine::setSampleStartModRange(int32_t address, int32_t zoneIndex, int32_t range, bool preview, bool clamp)
{
    LoopEditTarget t;
    if (!findLoopEditTarget(*this, address, zoneIndex, -1, t))
        return -1;
    BZone& z = *t.zone;
    range = std::max(range, 0);
    if (clamp)
        range = std::min(range, loopEditSampleFrames(z));
    if (!t.streamed) {
        z.sampleStartModRange = z.sampleStartModRangeWork = range;
        return 0;
    }
    z.sampleStartModRangeWork = range;
    if (preview)
        return 0;
    BWaitCursorScope cursor(*this);
    EngineLock lock(*this, loopEditLockScope(address));
    z.sampleStartModRange = range;
    sampleEditServices().reloadSamples(*this, z.sample->path);
    return 0;
}
