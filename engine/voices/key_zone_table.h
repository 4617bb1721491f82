#pragma once
// The key table of an instrument: for each MIDI key the zones mapped to it,
// one block of int32 from the global object pool:
//   [0]        the lowest key that has zones, -1 when none has;
//   [1]        n, the entries from [2] on: 128 plus, for each key with
//              zones, its zone count + 1;
//   [2 + key]  the start s of the key's list (-1: no zones); its zone
//              indices are [2 + s], [3 + s], ... up to the first -1;
//   [130 ...]  the lists of the keys with zones, in key order, each ending
//              with -1.
// The table reaches the audio thread through the instrument's KeyTableSlot
// (BProgram::keyTable): a new table is built beside the current one,
// published, and the old one freed afterwards.
//
// Threads: buildKeyZoneTable on editing and loading threads (it allocates
// and may wait for the reader); the readers below on the audio thread
// between KeyTableSlot::enter and leave.

#include <cstdint>
#include <span>

class BPoolMem;
class BProgram;

struct BKeyZoneTable {
    static constexpr int32_t kKeys = 128;
    static constexpr int32_t kHeader = 2;

    // One zone's key range (as stored: it may lie partly or wholly outside
    // 0..127).
    struct Range {
        int32_t lowKey = 0;
        int32_t highKey = -1;
    };

    // A new table for zones with these key ranges (zone i = ranges[i]), from
    // `pool`; null when the pool gives no block. Keys are clamped to 0..127
    // and a range whose low key lies above its high key adds nothing.
    static int32_t* make(std::span<const Range> ranges, BPoolMem* pool) noexcept;

    static int32_t lowestKey(const int32_t* table) noexcept { return table[0]; }
    static int32_t length(const int32_t* table) noexcept { return table[1]; }
    // The start of key's list; -1 for a key without zones or outside 0..127.
    static int32_t listStart(const int32_t* table, int32_t key) noexcept
    {
        return key >= 0 && key < kKeys ? table[kHeader + key] : -1;
    }
    // Entry i (from the starts' origin, 0 .. length - 1).
    static int32_t entry(const int32_t* table, int32_t i) noexcept { return table[kHeader + i]; }
};

// Builds the instrument's key table from its zones, publishes it and frees
// the table it replaces. False, leaving the current table, when the pool
// gives no block.
bool buildKeyZoneTable(BProgram& program) noexcept;
