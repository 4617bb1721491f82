#pragma once
// Fitting a zone's played range and loops to the sample it plays, after the
// zone was read or its sample changed length.
//
// Threads: control thread, on a zone the audio thread cannot reach yet or
// under the engine lock.

#include <cstdint>

class BPath;
class BZone;
class PlaybackState;

namespace SER {

// The shortest range a zone plays, in frames.
constexpr int32_t kMinZoneFrames = 4;

// For a sample of `frames` frames (N, above 0), with the zone's start S and
// its end offset E (0 or negative; the end lies at N + E):
// - loops that run until the end or until release start within 0..N and
//   end at or before N (lengths never negative);
// - S lies at least 4 frames before the end, and never below 0;
// - E is at most 0, and lies at least 4 frames after S where the sample
//   allows it.
// A sample shorter than 4 frames gives S = 0 and E = 0.
// The working copies of start, end and start-modulation range then take the
// fitted values.
void fitZoneToSample(BZone& zone, int32_t frames) noexcept;

// Gives a zone whose sample file could not be loaded a sample object that
// keeps the recorded path, file time (microseconds since 1970, or kNoTime)
// and description, so the zone is written back as it was read instead of
// being dropped. Nothing when no sample object can be had.
void attachUnloadedSample(BZone& zone, const BPath& path, uint64_t timeStamp, const PlaybackState& stored);

} // namespace SER
