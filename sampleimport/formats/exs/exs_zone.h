#pragma once
// EXS24 zones as zones of the target model: the modulation of the
// instrument's parameter block (SetEXSMods) and the zone's own translation
// (GetEXSParams2), which the EXS24 driver reaches through the collecting
// entry CollectEXSSample.
//
// A 32-bit field of the file is big-endian when the file's first byte is 0,
// little-endian otherwise. Fields outside the bytes read as 0.
//
// Values the writer does not write travel in spare members of the model:
// the start-condition flag in spareF, the group's and the zone's own pan in
// spareU and spareV, the source kind (3) in spareW and the source's group
// number in spareT; the group's and the zone's own volume are groupVolumeDb
// and zoneVolumeDb.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/exs_params.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zone_list.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kEXSCode = 225;

// Adds the fixed LFO depths and, in the new parameter layout, the random
// pitch and the ten matrix slots of `params` to `zone`; runs after the
// zone's filter is set. Velocity and filter-envelope amounts and the bend
// range go into the zone's own values. Returns 2.
int32_t SetEXSMods(CZantrelStruct& zone, const CEXSParams& params);
inline int32_t TranslateEXSModulation(CZantrelStruct& zone, const CEXSParams& params)
{
    return SetEXSMods(zone, params);
}

class CWaveMap;

// Where the EXS24 driver found one zone: the zone's object, its group's
// (0: the zone has none) and its sample's, and the group's number.
struct EXSZoneRef {
    int32_t zonePos = 0;
    int32_t groupPos = 0;
    int32_t samplePos = 0;
    int32_t groupNumber = -1;
};

// Fills `zone` from the zone object: sample (matched in the wave map by
// its reference, else by its file name in any letter case), ranges, loop,
// tuning, volume and pan, group name, voices and start conditions, both
// envelopes, filter, bend, glide, the three LFOs, the velocity crossfade
// and the parameter block's modulation. The parameter block is the file's
// first parameter object when the zone has not loaded one yet (a file
// without one keeps `params`). Always 2.
int32_t GetEXSParams2(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, const EXSZoneRef& ref,
    const CEXSParams& params);

// GetEXSParams2 on a fresh model, appended to `zones` when it gave 2;
// otherwise the converter's result and the list unchanged.
int32_t CollectEXSSample(ZoneList& zones, const ByteArray& bytes, const CWaveMap& waveMap, const EXSZoneRef& ref,
    const CEXSParams& params);
inline int32_t AddEXSZone(ZoneList& zones, const ByteArray& bytes, const CWaveMap& waveMap, const EXSZoneRef& ref,
    const CEXSParams& params)
{
    return CollectEXSSample(zones, bytes, waveMap, ref, params);
}

} // namespace morvex
