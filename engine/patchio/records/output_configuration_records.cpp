/*
 * Stores and restores the rack's strips through the general slot table routines, giving them the
 * test for a used strip and the way to clear an unused one.
 */
#include "output_configuration_records.h"

#include "engine/serialisation/value_helpers.h"

namespace SER {

void writeOutputPartitions(
    QV::GP::Stream& stream, BOutputConfiguration::OutputPartition* strips, WriteContext& context)
{
    // A strip without channels gets no record, so its other settings are not stored.
    writeSlotTable(
        stream, strips, size_t(BOutputConfiguration::kStrips),
        [](const BOutputConfiguration::OutputPartition& s) { return s.numChannels > 0; }, context);
}

void readOutputPartitions(
    QV::GP::Stream& stream, BOutputConfiguration::OutputPartition* strips, ReadContext& context)
{
    readSlotTable(
        stream, strips, size_t(BOutputConfiguration::kStrips),
        [](BOutputConfiguration::OutputPartition& s) { s.reset(); }, context);
}

} // namespace SER
