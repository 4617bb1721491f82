#pragma once
// EXS24 zones as zones of the target model: the modulation of the
// instrument's parameter block.
//
// Threads: the calling conversion's thread.

#include "sampleimport/writer/exs_params.h"
#include "sampleimport/writer/zantrel_struct.h"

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

} // namespace morvex
