#pragma once
// The sound of an SFZ region after its mapping: the amplitude, filter and
// pitch envelopes, the filter, velocity tracking, glide, the three standard
// LFOs and the equaliser bands, written into the region's zone. Where the
// region uses a flexible envelope or a numbered LFO (FlexEnvLFOStruct), that
// replaces the fixed ampeg_/fileg_/pitcheg_ envelope or amplfo_/fillfo_/
// pitchlfo_ LFO, and the zone is told to use the envelope's points.
//
// Units: times in seconds and frequencies in Hz as the SFZ text gives them;
// percentages become 0..127 (SFZPercent); filter envelope depths in cents
// become intensities (127 for 12000 cents).
//
// Threads: stateless; the conversion's thread.

#include "sampleimport/formats/sfz/sfz_opcodes.h"

#include <cstdint>
#include <string>

namespace morvex {

class CZantrelStruct;
class FlexEnvLFOStruct;

// An SFZ percentage as 0..127 steps: the value x 1.27, truncated toward
// zero ("100" 127, "50" 63, "-100" -127, "33" 41), limited to
// `lowest`..127.
int32_t SFZPercent(const std::u16string& text, int32_t lowest);

// Runs the envelope, filter, glide, LFO and equaliser steps for one region
// on `zone`, whose mapping, tune and pitch bend are already set. Effect
// sends (effect1, effect2) have no place in the zone and are not read.
void TranslateSFZEnvelopes(CZantrelStruct& zone, const SFZOpcodeLists& lists, const FlexEnvLFOStruct& flex);

} // namespace morvex
