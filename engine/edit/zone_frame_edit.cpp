// BZone::shiftForFrameEdit: how a zone's loops and played range follow an
// insertion into or a removal from its sample.

#include "engine/model/zone.h"

#include <algorithm>

namespace {

// Loops that follow an edit: the first eight that are on, one-shot loops
// among them, since the voices play those too.
constexpr int32_t kFollowingLoops = 8;
// The played range keeps at least this many frames.
constexpr int64_t kMinimumRange = 4;

// A position after removing frames [p, p - d) (d < 0) or inserting d frames
// at p. With `atStays` a position equal to p stays (the range's start)
// instead of moving.
int64_t follow(int64_t x, int64_t p, int64_t d, bool atStays) noexcept
{
    if (d < 0 && x >= p && x < p - d)
        x = p - d;
    const bool stays = atStays ? x <= p : x < p;
    return stays ? x : x + d;
}

int32_t toInt32(int64_t v) noexcept { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

void BZone::shiftForFrameEdit(int32_t position, int32_t change) noexcept
{
    if (change == 0)
        return;
    const int64_t p = position;
    const int64_t d = change;
    const int64_t frames = sample ? sample->playback.frameCount : 0;

    for (int32_t i = 0; i < kFollowingLoops; ++i) {
        BLoop& loop = loops[i];
        if (loop.mode == BLoop::kModeOff)
            continue;
        const int64_t s = follow(loop.loopStart, p, d, false);
        const int64_t e = follow(int64_t(loop.loopStart) + loop.loopLength, p, d, false);
        if (s == e) {
            loop.mode = BLoop::kModeOff;
        } else {
            loop.loopStart = toInt32(s);
            loop.loopLength = toInt32(e - s);
        }
        loop.workingStart = loop.loopStart;
        loop.workingLength = loop.loopLength;
    }

    const int64_t oldEnd = sampleEnd;
    const int64_t st = follow(sampleStart, p, d, true);
    const int64_t en = follow(frames + oldEnd, p, d, false);
    int64_t start;
    int64_t end;
    if (st == en) {
        start = frames + oldEnd <= kMinimumRange ? frames + oldEnd - kMinimumRange : 0;
        end = 0;
        if (frames < start + kMinimumRange)
            end = start - frames + kMinimumRange;
    } else {
        start = std::max<int64_t>(st, 0);
        if (start + kMinimumRange >= frames + oldEnd)
            start = frames + oldEnd - kMinimumRange;
        end = std::min<int64_t>(en - frames - d, 0);
        if (frames + end < start + kMinimumRange)
            end = start - frames + kMinimumRange;
    }
    sampleStart = toInt32(start);
    sampleEnd = toInt32(end);
}
