#pragma once
// The presence-masked slot tables of a zone: its eight stored loops and its
// 16 zone envelopes. Only present entries are stored, as bare records in
// index order behind the mask bytes; absent entries are reset on reading.
//
// Threads: the reading or writing thread.

#include "engine/serialisation/context.h"

class BLoop;
class BZoneLevelEnv;

namespace SER {

// Loop slots a zone stores (its ninth loop is never stored).
constexpr int32_t kStoredLoopSlots = 8;
constexpr int32_t kZoneEnvelopeSlots = 16;

// One mask byte; a loop is present when its mode is not off.
void writeLoopSlots(QV::GP::Stream& stream, BLoop* loops, WriteContext& context);
void readLoopSlots(QV::GP::Stream& stream, BLoop* loops, ReadContext& context);
// Two mask bytes; an envelope is present when it has points and an
// assigned slot.
void writeZoneEnvelopeSlots(QV::GP::Stream& stream, BZoneLevelEnv* envelopes, WriteContext& context);
void readZoneEnvelopeSlots(QV::GP::Stream& stream, BZoneLevelEnv* envelopes, ReadContext& context);

} // namespace SER
