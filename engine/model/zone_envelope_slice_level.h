#pragma once
// The editor's slice level drawing: one slice of a zone's slice grid gets
// one level in a zone envelope, held flat over the slice with 32-frame
// ramps at both ends.
//
// Threads: control thread (the editor). The zone's envelope changes inside
// an engine job; the engine's working copy (BEngine::zoneLevelEnv) belongs
// to the editor.

#include <cstdint>

class BEngine;

// Sets the level of the slice containing frame `position` in envelope
// `envelope` (0 .. 15) of zone `zone` of the instrument at `address`:
//   - when the envelope already shapes that slice [f, e) with three
//     consecutive points at f, e - 32 and e, and the engine's working copy
//     is this envelope's and holds the same three points, the first two
//     take `level` there (marked changed); nothing is posted;
//   - otherwise the working copy's pending levels, when it is this
//     envelope's, are committed first, and a new point list is built from
//     the envelope: the points before f - 64 (the
//     last one's curve cut to reach f - 32, then (f - 32, level there) and
//     (f, level)) or, when there are none, the first point at level; then
//     (e - 32, level) and (e, level there, the rest of the curve in force at
//     e); then the points from e + 32 on. A zone-envelope write job installs
//     it into the zone, and the working copy is read anew from it.
// Answers 1 when the level was set, 0 when no slice contains `position`,
// -1 when there is no such zone or envelope, the zone has no slice data,
// the envelope no points or no target, or the new points cannot be had.
int32_t setZoneEnvelopeSliceLevel(BEngine& engine, int32_t address, int32_t zone, int32_t envelope,
                                  int32_t position, float level);
