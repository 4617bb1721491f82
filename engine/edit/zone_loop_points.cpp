// Loop points of a zone as the loop setters and the loop nudge place them:
// snapped to the slice grid or to a crossing of the sample, and kept inside
// the sample.

#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>

namespace {

// The floor placeLoopEnd puts under a loop's length. The sample's end still outranks it: with 100
// frames and a loop start of 98 the length becomes 2.
constexpr int32_t kShortestLoopFrames = 4;

} // namespace

// Searches the whole slice list, since nothing here relies on its order. With the grid off or no
// slices it answers false and leaves `nearest` untouched, so callers test the result first.
bool BZone::nearestSlicePosition(int32_t position, int32_t& nearest) const noexcept
{
    const BSliceList* list = gridMode != kGridModeNone ? sliceList() : nullptr;
    const int32_t count = list ? list->count() : 0;
    if (count <= 0)
        return false;
    const BSliceEntry* entries = list->entries();
    int32_t best = entries[0].position;
    // The strict comparison lets the earlier entry win a tie: for position 150 with slices at 100
    // and 200, 100 stays. The 64-bit differences cannot overflow for distant positions.
    for (int32_t i = 1; i < count; ++i)
        if (std::llabs(int64_t(entries[i].position) - position) < std::llabs(int64_t(best) - position))
            best = entries[i].position;
    nearest = best;
    return true;
}

// Tries the slices first; without any, the request falls through to the loop snap mode, and when
// that finds nothing the position comes back as it was given.
int32_t BZone::snapLoopPoint(int32_t position, bool forward, bool toSlices, int32_t otherPoint) const
{
    int32_t nearest = 0;
    if (toSlices && nearestSlicePosition(position, nearest))
        return nearest;
    const int16_t mode = editorState.loopSnapMode;
    if (!sample || (mode != BZoneEditorState::kLoopSnapZero && mode != BZoneEditorState::kLoopSnapMatch))
        return position;
    // -1 stands for no reference, so the other loop point is raised to at least 0 to keep it
    // distinct from that.
    const int32_t reference = mode == BZoneEditorState::kLoopSnapMatch ? std::max(otherPoint, 0) : -1;
    const int32_t found = findCrossing(*sample, position, forward ? 1 : -1, true, reference);
    return found < 0 ? position : found;
}

bool BZone::placeLoopEnd(int32_t loopIndex, int32_t length, bool forward, bool toSlices)
{
    if (!sample || loopIndex < 0 || loopIndex > 7)
        return false;
    BLoop& loop = loops[loopIndex];
    const int64_t sampleLength = sample->playback.frameCount;
    const int32_t start = loop.loopStart;
    const int64_t end = snapLoopPoint(int32_t(std::clamp<int64_t>(int64_t(start) + length, INT32_MIN, INT32_MAX)),
                                      forward, toSlices, start);
    int64_t size = std::max<int64_t>(end - start, kShortestLoopFrames);
    // Fitting to the sample comes after the minimum length, so a loop never runs past the last
    // frame; a start at or beyond the sample's end gives length 0.
    if (start + size > sampleLength)
        size = std::max<int64_t>(sampleLength - start, 0);
    // Both copies are written here. A caller that must hold the applied one back, as for a
    // streamed sample during a preview, has to restore it afterwards.
    loop.loopLength = loop.workingLength = int32_t(size);
    return true;
}

bool BZone::placeLoopStart(int32_t loopIndex, int32_t start, bool forward, bool toSlices)
{
    if (!sample || loopIndex < 0 || loopIndex > 7)
        return false;
    BLoop& loop = loops[loopIndex];
    const int64_t sampleLength = sample->playback.frameCount;
    // Taken from the stored start before it is overwritten, as the point a matching crossing is
    // compared with.
    const int32_t end = int32_t(std::min<int64_t>(int64_t(loop.loopStart) + loop.loopLength, INT32_MAX));
    int64_t first = snapLoopPoint(std::max(start, 0), forward, toSlices, end);
    int64_t size = loop.loopLength;
    // Moving the start keeps the length while it fits. With 1000 frames and length 300, a start of
    // 800 cuts the length to 200, while a start of 1000 or more is pulled back to 700 with the
    // length kept.
    if (first + size > sampleLength) {
        if (first < sampleLength)
            size = sampleLength - first;
        else
            first = std::max<int64_t>(sampleLength - size, 0);
    }
    loop.loopStart = loop.workingStart = int32_t(first);
    loop.loopLength = loop.workingLength = int32_t(size);
    return true;
}
