#pragma once
// The small records of zones, samples and groups that the chunk walkers
// call directly, without an object header.
//
// Threads: the reading or writing thread.

#include "varave/gp/stream.h"

#include <cstdint>

class PlaybackState;

namespace SER {

// The zone's sample description inside the zone basics: i32 format code,
// i32 rate, u8 channels, i32 frames, i32 audio offset (from zone version
// 150 on stored as audio minus container offset, the container offset then
// not stored), [i32 container offset, below 150], i32 root note, f32
// tuning, bool little-endian, i32 expected data size. The record is marked
// valid after reading; a bound record then computes its preload region.
void readZoneSampleInfo(PlaybackState& record, QV::GP::Stream& stream, uint16_t zoneVersion);
// Always the current form (zone version 152).
void writeZoneSampleInfo(const PlaybackState& record, QV::GP::Stream& stream);

} // namespace SER
