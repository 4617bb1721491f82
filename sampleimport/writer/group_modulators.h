#pragma once
// The two modulator lists of a group: internal modulators (the filter,
// pitch and amplitude envelopes, glide, and one LFO or envelope per internal
// routing) and external modulators (MIDI sources driving a group parameter
// or an internal modulator's depth, rate or times, plus velocity and pitch
// bend). Internal modulators are numbered from 0 in their list, external
// ones likewise; an external modulator that drives an internal one names it
// by that number ("targetObjIdx", -1 when it was not written).
//
// A group holds at most kMaxInternalModulators internal and
// kMaxExternalModulators external modulators; the program ignores higher
// numbers, so writing stops at those counts.
//
// Threads: as the writer (one thread at a time).

#include "sampleimport/writer/mod_routing.h"
#include "sampleimport/writer/text_buffer.h"

#include <cstdint>
#include <vector>

namespace morvex {

class CZantrel;
class CZantrelStruct;

inline constexpr int32_t kMaxInternalModulators = 16;
inline constexpr int32_t kMaxExternalModulators = 32;

// The base intensity of a routing: amount / 1200 for a routing to "pitch";
// otherwise, with h = (span - 1) / 2, (min + trunc(h) + amount) / h. A span
// of 1 (h = 0) gives 0.
float RoutingIntensity(int32_t amountMin, int32_t amountSpan, int32_t amount, bool pitchTarget);

// Fills `internal` and `external` (both empty on entry) from the zone and
// `routings`, the group's working copy of the zone's routings (their curves
// may be inverted on the way). Changes the zone where the format asks for
// it: a one-shot zone's amplitude envelope intensity and times, and
// bendDown (raised to bendUp, then counted down in steps of 12).
void WriteGroupModulators(CZantrel& writer, CZantrelStruct& zone, std::vector<CMod>& routings,
                          CTextBuffer& internal, CTextBuffer& external);

} // namespace morvex
