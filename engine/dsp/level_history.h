#pragma once
// BLevelHistory: a ring of time-stamped block peaks, one per output channel
// strip (the output configuration holds 128) and 16 per rack slot. The level
// operations of the engine write and read it; here it is built cleared.
//
// Layout (268 bytes, 4-byte aligned): cleared flag, 32 entries of level and
// block stamp, write index, frames per entry.
//
// Threads: written by the audio thread, read by the editor without a lock
// (a stale value shows for one read).

#include <cstdint>

struct BLevelHistory {
    static constexpr int32_t kEntries = 32;

    struct Entry {
        float level;     // block peak, clipped to 1.0
        uint32_t stamp;  // the engine's block counter at the write
    };

    // True while every level of the ring is zero.
    uint8_t cleared;
    Entry entries[kEntries];
    uint32_t writeIndex; // 0 .. 31
    int32_t framesPerEntry;

    BLevelHistory() noexcept
    {
        for (Entry& e : entries)
            e = Entry{0.0f, 0};
        writeIndex = 0;
        framesPerEntry = 0;
        cleared = 1;
    }
};

static_assert(sizeof(BLevelHistory) == 268, "the strip records are 268 bytes");
