/*
 * Builds a key table in two passes over the zone ranges, first counting the zones on each key to
 * size the block, then filling the lists. buildKeyZoneTable gathers the ranges, publishes the
 * result and frees the table it replaces.
 */
#include "engine/voices/key_zone_table.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <new>
#include <vector>

int32_t* BKeyZoneTable::make(std::span<const Range> ranges, BPoolMem* pool) noexcept
{
    if (!pool)
        return nullptr;
    // Clamped ranges; a file may hold keys outside 0..127, even negative ones.
    auto clamped = [](const Range& r, int32_t& low, int32_t& high) noexcept {
        // Both passes must clamp alike, or a list would outgrow its counted room.
        low = std::max(r.lowKey, 0);
        high = std::min(r.highKey, kKeys - 1);
        return low <= high;
    };
    int32_t zonesOnKey[kKeys] = {};
    for (const Range& r : ranges) {
        int32_t low = 0, high = 0;
        if (clamped(r, low, high))
            for (int32_t k = low; k <= high; ++k)
                ++zonesOnKey[k];
    }
    int32_t starts[kKeys];
    int32_t lowest = -1;
    // Starts are counted from behind the header, so the first list begins at 128. If it holds two
    // zones, the next begins at 131.
    int32_t running = kKeys;
    for (int32_t k = 0; k < kKeys; ++k) {
        if (zonesOnKey[k] == 0) {
            starts[k] = -1;
            continue;
        }
        if (lowest < 0)
            lowest = k;
        starts[k] = running;
        running += zonesOnKey[k] + 1;
    }

    // Equals 4 × (running + 2), header included; without zones, 520 bytes.
    const uint64_t bytes = uint64_t(running - 1) * 4 + 12;
    auto* table = static_cast<int32_t*>(pool->alloc(bytes));
    if (!table)
        return nullptr;
    table[0] = lowest;
    table[1] = running;
    int32_t cursor[kKeys];
    for (int32_t k = 0; k < kKeys; ++k) {
        table[kHeader + k] = starts[k];
        cursor[k] = starts[k];
        if (starts[k] >= 0)
            table[kHeader + starts[k] + zonesOnKey[k]] = -1;
    }
    // Going through zones in order leaves each key's list ascending.
    for (size_t z = 0; z < ranges.size(); ++z) {
        int32_t low = 0, high = 0;
        if (clamped(ranges[z], low, high))
            for (int32_t k = low; k <= high; ++k)
                table[kHeader + cursor[k]++] = int32_t(z);
    }
    return table;
}

bool buildKeyZoneTable(BProgram& program) noexcept
{
    std::vector<BKeyZoneTable::Range> ranges;
    try {
        ranges.resize(size_t(std::max(program.zoneCount(), 0)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A missing zone keeps the default empty range, so later zones keep their indices.
    for (size_t z = 0; z < ranges.size(); ++z)
        if (const BZone* zone = program.zone(int32_t(z)))
            ranges[z] = {zone->lowKey, zone->highKey};
    BPoolMem* pool = globalObjectPool();
    int32_t* table = BKeyZoneTable::make(ranges, pool);
    if (!table)
        return false;
    // Publishing returns only once the reader has left the old table, so it can be freed.
    pool->free(program.keyTable.publishKeyTable(table));
    return true;
}

// The refresh's default key map is the voice render's table: a loaded or
// refreshed instrument plays through it.
void BInstrumentRefreshServices::rebuildKeyZoneMap(BProgram& program) { buildKeyZoneTable(program); }
