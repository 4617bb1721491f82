#pragma once
// The point editing of a zone envelope: how a point list is evaluated for
// the editor's drawing, and the point lists the range commands build (copy,
// cut, paste) and the random level per slice. The engine operations are
// BEngine members (engine.h, "Zone envelope points").
//
// Threads: pure functions; the clipboard is the GUI thread's.

#include "engine/model/zone_level_env.h"

#include <cstdint>
#include <vector>

// The system clipboard's "zantrel.zenvs" points, as the engine uses it.
class BZoneEnvelopeClipboard {
public:
    virtual ~BZoneEnvelopeClipboard() = default;
    // Puts the points on the clipboard (and flushes it); false when it
    // cannot take them.
    virtual bool putZoneEnvelopePoints(const std::vector<BZoneEnvPoint>& points) = 0;
    // The points the clipboard holds; false (points emptied) when none.
    virtual bool getZoneEnvelopePoints(std::vector<BZoneEnvPoint>& points) = 0;
};

// The points under the engine clipboard's "zantrel.zenvs" entry
// (engineClipboard()): each point three little-endian words (position,
// level and curve as float bits). The engines use it while no clipboard of
// their own is set.
BZoneEnvelopeClipboard& engineZoneEnvelopeClipboard() noexcept;

// The editor's value of a point list at `x`: 0 before the first point (and
// without points), the last value at or after the last, else the segment's
// curve. `cache`, when given, is two floats (|bend|, its exponential; the
// second negative for none) reused while the bend stays the same.
float evaluateZoneEnvelopePoints(const BZoneEnvPoint* points, int32_t count, double x, float* cache) noexcept;

// The selected part [start, start + length) of a point list: a point at
// the start (the value there) unless one lies on it, the points inside, and
// a point at the end (the value there) in place of the first point from
// the end on. Empty for a length of 0 or less or no points.
std::vector<BZoneEnvPoint> copyZoneEnvelopeRange(const BZoneEnvPoint* points, int32_t count, int32_t start,
                                                 int32_t length);
// The list without the points of [start, start + length); the first point
// always stays.
std::vector<BZoneEnvPoint> cutZoneEnvelopeRange(const BZoneEnvPoint* points, int32_t count, int32_t start,
                                                int32_t length);
// The list with `pasted` moved to begin at `at`: the points before it, the
// pasted points, the points from the last pasted position on; nothing at or
// beyond `frames` (the sample's length) is kept.
std::vector<BZoneEnvPoint> pasteZoneEnvelopeRange(const BZoneEnvPoint* points, int32_t count,
                                                  std::vector<BZoneEnvPoint> pasted, int32_t at, int32_t frames);
// One random level in [-1, 1) per slice between consecutive slice starts,
// held from the slice's start to 32 frames before the next; `seed` is
// advanced once per slice (x 196314165 + 907633515).
std::vector<BZoneEnvPoint> randomZoneEnvelopeLevels(const int32_t* sliceStarts, int32_t count, uint32_t& seed);
