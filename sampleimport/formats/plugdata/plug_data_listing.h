#pragma once
// The source listing of "PluG" data files (".dat", 291) and of the objects
// inside them (295, 297). Numbers are 32-bit little-endian values at file
// positions.
//
// - 291, the whole file ("PluG" at 0): from (value at 16) + 4 up to the
//   value at 20, one object (295) per record: its 32-character name at +4,
//   or, when the value at +40 is 1, that name and a second one at +44 as
//   "first (second)"; offset = the position behind the record's head, size
//   = its count of sub-records, which the walk then steps over (each is
//   (value at +12) + 16 bytes long). The stop byte is not consulted.
// - 295, an object (offset, size = its count): its sub-records (297), named
//   at +24, offset = their position - 1, size = ((value at +12) - 5,676) /
//   556.
// - 297, a sub-record (offset m, size c): its c samples (293) from
//   m + 556k: a counted name at +3,246, offset and size the values at
//   +3,238 and +3,242.
// A file that cannot be opened is reported and lists nothing; entries keep
// the file's path.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kPlugDataFile = 291;
inline constexpr int32_t kPlugDataObject = 295;
inline constexpr int32_t kPlugDataRecord = 297;
inline constexpr int32_t kPlugDataSample = 293;

SamplerObjectList ListPlugData(const ListingCall& call);

} // namespace morvex
