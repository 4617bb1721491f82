#pragma once
// The modulator contents that need more than a copy of values: a flexible
// envelope written as the document's "ostrel" envelope of up to eight
// points with a loop and per-segment slopes, an LFO rate written as a
// frequency or a tempo-synced note value, and tune values turned into pitch
// ratios.
//
// Threads: stateless; any thread (one thread per buffer).

#include "sampleimport/writer/flex_envelope.h"
#include "sampleimport/writer/text_buffer.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

// The writer's segment shapes (0..1) of an envelope's attack, decay and
// release segments.
struct EnvelopeCurves {
    double attackCurve = 0.8;
    double decayCurve = 0.4;
    double releaseCurve = 0.3;
};

// Envelope roles: the envelope's index in CZantrelStruct::flexEnv.
inline constexpr int32_t kEnvelopeRolePitch = 0;
inline constexpr int32_t kEnvelopeRoleFilter = 1;
inline constexpr int32_t kEnvelopeRoleVolume = 2;

// Appends the pair "name" = "envelope (flex.)", the line <Envelope
// type="ostrel" version="0.90"> and the envelope's values: "releaseEnd",
// "loopStart", "loopEnd", then "time<i>" (milliseconds), "level<i>" (0..1)
// and "slope<i>" per point, all "%f" (a zero too is 0.000000). The points
// are those of CEnv::GetPoints, first brought into the document's form:
// a. first level > 0, last 0: the times move one place on, the first is 0;
// b. last > 0, first 0: the levels move one place back, the last point is
//    0 / 0, and the loop and end indexes drop by one;
// c. both > 0 and different: as a, plus a last point of the level before
//    it and time 0, the indexes rise by one;
// d. both > 0 and equal: unchanged (reported to AssertFailed);
// e. otherwise: the levels move one place back and a last point 0 / 0 is
//    added, the indexes drop by one.
// A single point is written unchanged. Slopes: the first point's the attack
// shape, points after the loop point one minus the release shape, the others
// the decay shape; for the pitch and filter roles the attack and decay
// shapes are one minus themselves. The caller writes "</Envelope>".
void AddEnvelope(CTextBuffer& buffer, const CEnv& env, int32_t role, const EnvelopeCurves& curves = {});

// Appends the rate of the LFO selected by source code 7 (lfo1), 8 (lfo2) or
// 26 (lfo3): for a tempo-synced LFO "frequency" = its sync code and
// "noteValue_frequency" = its note value (LfoNoteValue), otherwise
// "frequency" = its rate in Hz ("0" for 0). Another selector writes the
// rate 0; it and a rate that is not positive are reported to AssertFailed.
void AddLFOFrequency(CTextBuffer& buffer, const CZantrelStruct& zone, int32_t selector);

// The sync code and note value (in quarter notes) of a note division (1, 2,
// 4, 8, 16, 32, 64, 256; another value counts as 4) straight (triplet 0) or
// as a triplet (1; 256 then counts as 4). Another triplet flag gives code 0
// and an empty text.
void LfoNoteValue(int32_t division, int32_t triplet, int32_t& syncCode, std::u16string& noteValue);

// With ratioFlag 0: value / 12. Otherwise the pitch ratio of `value` cents,
// 2^(value / 1200) as e^(ln 2 * value / 1200) with ln 2 in single precision,
// limited to the writer's tune range 0.125 .. 8 (+-3600 cents).
double CentsToRatio(double value, int32_t ratioFlag);

} // namespace morvex
