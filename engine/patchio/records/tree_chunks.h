#pragma once
// The data chunks of the program tree: an instrument's groups (51) and
// zones (52), a rack slot's program places (54), and a multi's container
// slots (55), slot mixer (72) and slot order (73). Each writer emits the
// whole chunk, header included; each reader reads the header it expects
// (BWrongChunk otherwise) and the payload.
//
// Readers check every stored count and index against the object model
// before they add anything: counts beyond the program's limits, group
// indices outside the program's groups and program places outside 0..127
// end the read with BWrongValue, so a record is never read into an object
// that does not exist.
//
// Threads: the reading or writing thread, with the engine held as the
// loader holds it.

#include "engine/serialisation/context.h"

#include <cstdint>

class BBank;
class BProgram;
class BProgramContainer;

namespace SER {

// Chunk 51: i32 count, then the bare records of the groups. Each group read
// is appended to the program and made the context's current group.
void writeGroupsChunk(QV::GP::Stream& stream, BProgram& program, WriteContext& context);
void readGroupsChunk(QV::GP::Stream& stream, BProgram& program, ReadContext& context);

// Chunk 52: i32 count, then per zone its i32 group index and bare record.
// Zones without a sample (and, with skipFlaggedSamples, zones whose sample
// carries the saved mark) are left out; the count is that of the zones
// written. The reader starts the progress sub-phase with the program's name.
void writeZonesChunk(QV::GP::Stream& stream, BProgram& program, WriteContext& context);
void readZonesChunk(QV::GP::Stream& stream, BProgram& program, ReadContext& context);

// Chunk 54: u16 count, then per program its i16 place (0..127) and bare
// record. With the write context's single address only that program is
// written. The reader begins each program at the current slot's place.
void writeProgramPlaces(QV::GP::Stream& stream, BProgramContainer& container, WriteContext& context);
void readProgramPlaces(QV::GP::Stream& stream, ReadContext& context);

// Chunk 55: an 8-byte mask of the stored slots holding a container, then
// each such container as an object chunk. The reader places the stored
// slots, in order, into the rack's free slots (gaps kept as gaps), fills the
// context's slot map, and skips the containers that found no free slot,
// setting containersSkipped.
void writeContainerSlots(QV::GP::Stream& stream, BBank& rack, WriteContext& context);
void readContainerSlots(QV::GP::Stream& stream, BBank& rack, const char* multiName, ReadContext& context);

// Chunk 72: per stored slot the MIDI channel, mute, solo and aux sends;
// entries of slots that were not placed are read and dropped.
void writeSlotMixer(QV::GP::Stream& stream, const BBank& rack, WriteContext& context);
void readSlotMixer(QV::GP::Stream& stream, BBank& rack, ReadContext& context);
// Chunk 73: the four slot-order pages. Read only when every stored slot
// landed in the rack slot of the same number; otherwise skipped.
void writeSlotOrder(QV::GP::Stream& stream, const BBank& rack, WriteContext& context);
void readSlotOrder(QV::GP::Stream& stream, BBank& rack, ReadContext& context);

// Skips one bare structured record by its section sizes.
void skipStructuredRecord(QV::GP::Stream& stream);

} // namespace SER
