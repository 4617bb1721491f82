#pragma once
// The zone layer table of the SoundFont converter: the instrument zones that
// one preset zone reaches, spread over 16 layers × 128 keys × 128
// velocities, so that overlapping zones lie in different layers and the
// converter can cut each layer into rectangles of one instrument zone.
//
// A cell holds six values (slots 0 to 5):
//   0 the preset zone's generator position (given by the caller),
//   1 the instrument zone's generator position (-1: the cell is empty),
//   2 and 3 the instrument's global zone position and length (0: none),
//   4 the instrument zone's generator length,
//   5 the preset zone's generator length (given by the caller).
//
// Threads: one thread at a time per table.

#include "sampleimport/formats/sf2/sf2_chunks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace morvex {

class SoundFontZoneTable {
public:
    static constexpr int32_t kLayers = 16;
    static constexpr int32_t kValues = 6;
    static constexpr int32_t kLayerSize = 128 * 128 * kValues;

    // Every value -1.
    SoundFontZoneTable();

    // The flat index of slot `value` of a cell (FlatIndex4 order).
    static std::size_t index(int32_t layer, int32_t key, int32_t velocity, int32_t value)
    {
        return std::size_t(value) + std::size_t(kValues) * velocity + std::size_t(128 * kValues) * key +
               std::size_t(kLayerSize) * layer;
    }
    int32_t& at(int32_t layer, int32_t key, int32_t velocity, int32_t value)
    {
        return values_[index(layer, key, velocity, value)];
    }
    int32_t at(int32_t layer, int32_t key, int32_t velocity, int32_t value) const
    {
        return values_[index(layer, key, velocity, value)];
    }
    const int32_t* cell(int32_t layer, int32_t key, int32_t velocity) const
    {
        return &values_[index(layer, key, velocity, 0)];
    }
    bool taken(int32_t layer, int32_t key, int32_t velocity) const { return at(layer, key, velocity, 1) >= 0; }

    // Layers 0 .. layersUsed() - 1 may hold taken cells.
    int32_t layersUsed() const { return layersUsed_; }
    void markUsed(int32_t layer) { layersUsed_ = std::max(layersUsed_, layer + 1); }
    // Every used layer back to -1 (only those are touched).
    void Reset();
    // This table becomes a copy of the used layers of `other`, the rest -1.
    void CopyFrom(const SoundFontZoneTable& other);

private:
    std::vector<int32_t> values_;
    int32_t layersUsed_ = 0;
};

// What the preset zone allows: the position of its instrument generator and
// its key and velocity limits.
struct SoundFontZoneLimits {
    int64_t instrumentGenerator = 0;
    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 127;
};

// Maps the zones of the instrument the limits' generator names into the
// table; `first` and `second` go to slots 0 and 5 of every cell it fills.
// Each zone takes the lowest layer whose cells in its rectangle (its key and
// velocity ranges cut to the limits) are all free; a zone that finds none of
// the 16 is left out. The instrument's first zone is its global zone when its
// last generator is not sampleID; any later zone without a trailing sampleID,
// a zone whose sample lies outside the bank or in ROM, and an instrument
// index outside the bank are left out.
void MapSoundFontZones(const SoundFontBank& bank, SoundFontZoneTable& table, const SoundFontZoneLimits& limits,
                       int32_t first, int32_t second);
// Sets the byte of every sample that a zone of instrument `instrument` plays
// without a loop (sampleModes 0 or 2) to 1; `unlooped` holds one byte per
// sample of the bank. Zones are those MapSoundFontZones would map.
void MarkUnloopedSoundFontSamples(const SoundFontBank& bank, int32_t instrument, ByteArray& unlooped);
inline void MapSoundFontInstrument(const SoundFontBank& bank, SoundFontZoneTable& table,
                                   const SoundFontZoneLimits& limits, int32_t first, int32_t second)
{
    MapSoundFontZones(bank, table, limits, first, second);
}

} // namespace morvex
