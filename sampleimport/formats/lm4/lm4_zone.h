#pragma once
// One pad of an LM-4 drum kit as one zone of the target model. The kit is
// a text file; the driver splits each line at "," and passes the lines of
// exactly 15 fields. GetLM4Params finds the pad's sample among the samples
// already extracted for the conversion (by file name only: the kit's name
// is never joined to a folder) and sets the sample, ranges, start, volume,
// pan, exclusive group and voice limit. AddLM4Sample runs it on a fresh
// model and hands it to the writer.
//
// Pad fields: 1 sample start, 3 root key, 5 sample file name, 6 and 7 low
// and high velocity, 8 and 9 low and high key, 10 and 11 left and right
// gain (linear, 1.0 unity), 12 exclusive group (0 none), 13 voice limit.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/array_work.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

inline constexpr size_t kLM4PadFields = 15;

// Fills `zone` from the pad line. 2 when filled; 1 when no wave-map entry's
// file name equals field 5 or the line has not 15 fields.
int32_t GetLM4Params(CZantrelStruct& zone, const StringVector& fields, const CWaveMap& waveMap);
inline int32_t GetLM4ZoneParams(CZantrelStruct& zone, const StringVector& fields, const CWaveMap& waveMap)
{
    return GetLM4Params(zone, fields, waveMap);
}

// GetLM4Params on a fresh model handed to `writer`: the writer's answer
// when the converter gave 2, else 1 (the writer is not called).
int32_t AddLM4Sample(CSampler& writer, const StringVector& fields, const CWaveMap& waveMap);
inline int32_t AddLM4Zone(CSampler& writer, const StringVector& fields, const CWaveMap& waveMap)
{
    return AddLM4Sample(writer, fields, waveMap);
}

} // namespace morvex
