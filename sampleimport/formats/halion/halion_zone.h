#pragma once
// One HALion sample chunk ("HaSm") as one zone of the target model: the
// modulation matrix of the chunk. Everything is big-endian.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kHALionCode = 251;

// Adds the twelve modulation-matrix entries of the sample chunk at `chunk`
// (format version 0, 1 or 2; a higher one reads as 2) to `zone` as
// routings on ±1000. An entry's depth comes from the parameter block it
// names; from version 1 on a modulator slot may add a controller and a
// response curve from the chunk's crossfade entries. Every routing goes
// through MergeMod. Returns 2.
int32_t SetHALionMods(CZantrelStruct& zone, const ByteArray& bytes, int32_t version, int64_t chunk);
inline int32_t GetHALionModParams(CZantrelStruct& zone, const ByteArray& bytes, int32_t version, int64_t chunk)
{
    return SetHALionMods(zone, bytes, version, chunk);
}

} // namespace morvex

namespace morvex {

class CSampler;
class CWaveMap;

// Fills `zone` from the HALion zone record at `zonePos` (its texts, then its
// parameters, whose position Q replaces `zonePos` on return). The sample is
// the wave-map entry whose stored path is the zone's path, else the entry
// whose file name matches case-insensitively, else the path as stored.
// With `basicOnly` 1 it stops after the sample, ranges, loop, tuning and
// pan. 2 when filled; 1 when the record does not fit in the bytes.
int32_t GetHALionParams2(CZantrelStruct& zone, const ByteArray& image, const CWaveMap& waveMap, int64_t& zonePos,
    int32_t basicOnly);

// The sample path and zone name of the record at `zonePos` (from +16, or
// +86 when the byte at +16 is 0xFF; at most 512 bytes each); the position
// behind them.
int64_t ReadHALionZoneTexts(const ByteArray& image, int64_t zonePos, std::u16string& path, std::u16string& name);

// GetHALionParams2 on a fresh model handed to `writer`: the writer's answer
// when the converter gave 2, else 1.
int32_t AddHALionSample(CSampler& writer, const ByteArray& image, const CWaveMap& waveMap, int64_t zonePos);
inline int32_t ConvertHALionSample(CSampler& writer, const ByteArray& image, const CWaveMap& waveMap, int64_t zonePos)
{
    return AddHALionSample(writer, image, waveMap, zonePos);
}

} // namespace morvex
