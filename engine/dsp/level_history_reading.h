#pragma once
// Reading a level record (BLevelHistory) for a display: the output
// section's strip meters and the rack headers' meters read it the same way.
//
// Threads: the editor's thread, without a lock (a stale entry shows for one
// read).

#include "engine/dsp/level_history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// A display reads on each update tick: the span of one tick.
inline constexpr double kLevelDisplayWindowSeconds = 0.04;

// The largest peak of the blocks finished within the last display tick at
// `sampleRate` (the common 44.1 kHz before the engine has a rate), with
// `block` the engine's block counter now; 0 when none of them
// was written (the channel was silent: its entries age out). The render
// stamps an entry with the counter before it counts the block, so the last
// finished block is one behind the counter; the block still being written
// is left to the next reading.
inline float recentLevelPeak(const BLevelHistory& record, uint32_t block, float sampleRate) noexcept
{
    const double windowFrames = kLevelDisplayWindowSeconds * (sampleRate > 0.0f ? double(sampleRate) : 44100.0);
    const double perEntry = double(std::max(record.framesPerEntry, 1));
    const double span = std::clamp(std::ceil(windowFrames / perEntry), 1.0, double(BLevelHistory::kEntries));
    const uint32_t window = uint32_t(span);
    float peak = 0.0f;
    for (const BLevelHistory::Entry& entry : record.entries) {
        const uint32_t age = block - entry.stamp;
        if (age >= 1 && age <= window)
            peak = std::max(peak, entry.level);
    }
    return peak;
}
