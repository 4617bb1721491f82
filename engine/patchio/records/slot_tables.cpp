/*
 * Binds the generic slot table helpers to a zone's loops and envelopes: writing passes a test that
 * says which entries are present, reading passes the reset for the others. Each pair uses one slot
 * count in both directions.
 */
#include "slot_tables.h"

#include "engine/model/loop.h"
#include "engine/model/zone_level_env.h"
#include "engine/serialisation/value_helpers.h"

namespace SER {

void writeLoopSlots(QV::GP::Stream& stream, BLoop* loops, WriteContext& context)
{
    writeSlotTable(
        stream, loops, size_t(kStoredLoopSlots), [](const BLoop& l) { return l.mode != BLoop::kModeOff; }, context);
}

void readLoopSlots(QV::GP::Stream& stream, BLoop* loops, ReadContext& context)
{
    readSlotTable(stream, loops, size_t(kStoredLoopSlots), [](BLoop& l) { l.reset(); }, context);
}

void writeZoneEnvelopeSlots(QV::GP::Stream& stream, BZoneLevelEnv* envelopes, WriteContext& context)
{
    // Both conditions must hold: an envelope with points but extModIdx -1 is left out.
    writeSlotTable(
        stream, envelopes, size_t(kZoneEnvelopeSlots),
        [](const BZoneLevelEnv& e) { return e.pointCount() > 0 && e.extModIdx >= 0; }, context);
}

void readZoneEnvelopeSlots(QV::GP::Stream& stream, BZoneLevelEnv* envelopes, ReadContext& context)
{
    readSlotTable(stream, envelopes, size_t(kZoneEnvelopeSlots), [](BZoneLevelEnv& e) { e.reset(); }, context);
}

} // namespace SER
