#pragma once
// The referenced-file tables on the wire. Stored objects never hold paths:
// they hold an i32 index into one of the context's three tables (-1 for
// none), and the tables are stored once per file in the file table chunk
// (id 75; id 61 is the older form, read only).
//
// Stored times are seconds since 1970 in a 64-bit field; 0 is "no time".
// Readers take the low 32 bits as unsigned, so times up to 2106 survive.

#include "engine/serialisation/context.h"

#include "engine/paths/path.h"

#include <cstdint>

namespace SER {

// --- Time values -------------------------------------------------------------
// 1970-01-01 plus seconds, in the in-memory form (microseconds since 1970).
uint64_t fileTimeFromSeconds(uint32_t seconds);
// What the table writer stores for a time: 0 for kNoTime, else the whole
// seconds since 1970.
uint64_t storedSecondsOf(uint64_t time);
// The in-memory time of a stored field.
uint64_t timeFromStoredSeconds(uint64_t stored);

// --- Registration (write side); each writes one i32 index, -1 for an empty path.
// Table 1, the path unchanged.
void writeSampleReference(QV::GP::Stream& stream, const BPath& path, WriteContext& context);
// Table 1, the path under the path-saving mode.
void writeSampleReferenceWithMode(QV::GP::Stream& stream, const BPath& path, WriteContext& context);
// Table 2 under the mode, with its time stamp and sample value.
void writeZoneSampleReference(QV::GP::Stream& stream, const BPath& path, uint64_t timeStamp, int32_t sampleValue,
                              WriteContext& context);
// Table 3 under the mode, with its extra value.
void writeExtraFileReference(QV::GP::Stream& stream, const BPath& path, int32_t extraValue, WriteContext& context);
// Table 3, the path unchanged.
void writeExtraFileReferenceAsIs(QV::GP::Stream& stream, const BPath& path, int32_t extraValue,
                                 WriteContext& context);

// The form a path is registered in under the context's path-saving mode.
BPath registeredPath(const BPath& path, const WriteContext& context);
// A path inside the support folder as a path behind the common-files root;
// any other path unchanged.
BPath commonFilesForm(const BPath& path, const WriteContext& context);

// --- The chunk ---------------------------------------------------------------
// The chunk 75 payload from the context's tables.
void writeFileTable(QV::GP::Stream& stream, WriteContext& context);
// beginChunk 75, writeFileTable, endChunk.
void writeFileTableChunk(WriteContext& context, QV::GP::Stream& stream);
// Fill the context's tables from a chunk 75 or chunk 61 payload (the stream
// stands after the chunk header). Counts the rest of the stream cannot hold
// throw BStreamBadRead before anything is sized.
void readFileTable(ReadContext& context, QV::GP::Stream& stream);
void readOldFileTable(ReadContext& context, QV::GP::Stream& stream);
// Skips chunks from the current position to the first file table chunk,
// reads it into the context and seeks back to where it started. A stream
// that fails or ends before such a chunk throws BStreamBadRead.
void readFileTableChunk(ReadContext& context, QV::GP::Stream& stream);

// --- Resolving references (read side) ----------------------------------------
// A path in its binary form, resolved by kind: library-rooted paths against
// the context's library folder, factory-rooted ones through the support
// folder, all others made absolute against the folder of the file being read.
void readStoredPath(Context& context, QV::GP::Stream& stream, BPath& path);
// An index into table 1: negative clears the path, at or beyond the table
// throws BWrongValue.
void readSampleReference(QV::GP::Stream& stream, BPath& path, ReadContext& context);
// The same on table 3, with the entry's extra value.
void readExtraFileReference(QV::GP::Stream& stream, BPath& path, int32_t& value, ReadContext& context);
// The same on table 2, with the entry's time stamp, sample value and file
// state; BWrongValue also when the table has no sample values (older form).
void readZoneSampleReference(QV::GP::Stream& stream, BPath& path, uint64_t& timeStamp, int32_t& value,
                             int32_t& state, ReadContext& context);
// The older zone reference: time stamp and state only.
void readOldZoneSampleReference(QV::GP::Stream& stream, BPath& path, uint64_t& timeStamp, int32_t& state,
                                ReadContext& context);

} // namespace SER
