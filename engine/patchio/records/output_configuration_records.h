#pragma once
// The output strips of the rack's output configuration as a slot table:
// 16 mask bytes, then an OutputPartition record for each strip with
// channels. A strip the mask leaves out is reset on reading (its name
// kept). The configuration's own record (BOutputConfiguration::read and
// write) is the counted physical mapping followed by this table.
//
// Threads: the thread of the read or write; the caller holds the engine
// lock or the configuration is not live.

#include "engine/model/output_configuration.h"
#include "engine/serialisation/context.h"

#include "varave/gp/stream.h"

namespace SER {

void writeOutputPartitions(
    QV::GP::Stream& stream, BOutputConfiguration::OutputPartition* strips, WriteContext& context);
void readOutputPartitions(
    QV::GP::Stream& stream, BOutputConfiguration::OutputPartition* strips, ReadContext& context);

} // namespace SER
