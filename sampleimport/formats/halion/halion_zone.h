#pragma once
// One HALion sample chunk ("HaSm") as one zone of the target model: the
// modulation matrix of the chunk. Everything is big-endian.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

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
