#pragma once
// One rectangle of keys and velocities of a SampleCell instrument as one
// zone of the target model: its sample, keys, velocities, tuning, loop and
// positions, volume, pan, envelopes, filter and the two LFOs
// (GetSampleCellParams). AddSampleCellSample runs the converter on a fresh
// model and hands it to the writer.
//
// The instrument bytes are big-endian when "FORM" stands at position 512
// and little-endian otherwise. The driver's zone table holds, for each
// layer a (0 .. 7), key and velocity (0 .. 127), six integers at
// FlatIndex4(a, key, velocity, k): k = 0 the position A of the
// sample-region record, 1 the position B of the key-zone record, 4 the
// sample's wave-map index (negative: none), 5 the data offset's frame
// multiplier less 1. D is the instrument's parameter block, all of whose
// values are 2 bytes.
//
// LFO depths travel in LfoDepth (lfo_routing.h), which the writer does not
// write.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <vector>

namespace morvex {

inline constexpr int32_t kSampleCellRegionBytes = 58;
inline constexpr int32_t kSampleCellKeyZoneBytes = 18;
inline constexpr int32_t kSampleCellParamBytes = 156;
// Integers per layer, key and velocity of the zone table, and its layers.
inline constexpr int32_t kSampleCellCellValues = 6;
inline constexpr int32_t kSampleCellLayers = 8;

// What the SampleCell driver passes for one rectangle.
struct SampleCellZoneRef {
    int32_t layer = 0;
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 127;
    // The parameter block D.
    int64_t paramPos = 0;
    // 1-based.
    int32_t midiChannel = 1;
};

// Fills `zone` from the records the zone table names at (layer, low key,
// high velocity). A sample file that does not exist leaves the loop and
// position fields at their defaults and the rest is still filled. 2 when
// filled; 1 for a negative sample index (reported), an empty sample path, a
// cell outside the zone table or a record that does not fit in the bytes.
int32_t GetSampleCellParams(CZantrelStruct& zone, const ByteArray& bytes, const std::vector<int32_t>& zoneTable,
    const CWaveMap& waveMap, const SampleCellZoneRef& ref);

// GetSampleCellParams on a fresh model handed to `writer`: the writer's
// answer when the converter gave 2, else 1 (the writer is not called).
int32_t AddSampleCellSample(CSampler& writer, const ByteArray& bytes, const std::vector<int32_t>& zoneTable,
    const CWaveMap& waveMap, const SampleCellZoneRef& ref);
inline int32_t AddSampleCellZone(CSampler& writer, const ByteArray& bytes, const std::vector<int32_t>& zoneTable,
    const CWaveMap& waveMap, const SampleCellZoneRef& ref)
{
    return AddSampleCellSample(writer, bytes, zoneTable, waveMap, ref);
}

} // namespace morvex
