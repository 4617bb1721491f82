#pragma once
// HALion programs: big-endian chunks from offset 60 (a four-character tag,
// a u32 size, the payload; the next chunk 8 + size bytes on). A sample
// chunk "HaSm" at S holds its version code at S + 8 (4109 version 0, 4111
// version 1, 4112 version 2), then two zero-terminated texts, the sample
// file's path and the sample's name, from B + 16, where B is S + 70 when
// the byte at S + 16 is 255 and S otherwise. The parameter sections follow
// the texts, each at a fixed distance from the one before:
//   1 at + 68 (a u32 count c1 and c1 entries of 24 bytes), 9 at 1 + 4 + 24 c1,
//   2 at 9 + 40 (a count c2 and c2 entries of 24 bytes), 10 at 2 + 4 + 24 c2,
//   3 at 10 + 190, 4 at 3 + 146, 5 at 4 + 256 (version 1), + 304 (version 2)
//   or + 0, 6 at 5 + 26, 7 at 6 + 292, 8 and any other number at 7 + 74.
// Section 7 holds three key-condition records of 12 bytes (two floats and a
// type word, 122 a key switch) and, from + 36, the trigger slots (2 release
// trigger, 3 pedal down, 4 pedal up, 5 to 7 key-condition record 0 to 2 in
// force). Section 3 holds twelve modulation entries of 12 bytes (source at
// +0, destination at +8), section 6 the velocity range at +236 and +240,
// section 8 a count and that many crossfade entries of 28 bytes.
//
// Texts are read through GetStringFromByteArray; one without a terminator
// ends at the read limit or the array's end.
//
// Threads: stateless.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The format version of the chunk at `offset`: 2 for a version code of
// 4112 or more, 1 for 4111, 0 below.
int32_t GetHALionVersion(const ByteArray& bytes, int64_t offset);

// The end of the two texts of the sample chunk at `chunk`, measured on the
// texts without trailing spaces, each read to at most 256 bytes.
int64_t GetHALionStringsEnd(const ByteArray& bytes, int64_t chunk);

// The sample chunk's path (control characters trimmed) and name (trailing
// spaces removed; the path's file name when it is empty); the result is the
// position behind both texts as stored, each read to at most 512 bytes.
int64_t GetHALionSampleNames(const ByteArray& bytes, int64_t chunk, std::u16string& path, std::u16string& name);

// The position behind the two texts of the sample chunk at `chunk`
// (GetHALionSampleNames' result).
int64_t SkipHaSmNames(const ByteArray& bytes, int64_t chunk);

// The position of section `kind` counted from `base` (the end of the texts)
// in a sample chunk of format version `version`; numbers outside 1 .. 10
// give section 8.
int64_t FindHaSmBlock(const ByteArray& bytes, int64_t base, int32_t version, int32_t kind);

// The section the low 8 bits of `code` name, counted from the sample
// chunk at `chunk` itself, or from the end of its texts when `code` is
// above 255. Version 0 (or less) and section 0 give that base.
int64_t GetHALionSection(const ByteArray& bytes, int64_t chunk, int32_t version, int32_t code);

// The slot of a modulation source code, -1 for codes without one.
int32_t HALionSourceSlot(int32_t code);
// True when `code` has the slot `slot`; codes 14 and 18 never match.
bool IsHALionSourceSlot(int32_t slot, int32_t code);

// One value per sample chunk, for N chunks: the key of the last key-switch
// condition its trigger slots name (the record's float truncated, & 0xFF,
// plus 1; 0 when there is none), then replaced by its rank among the
// entries (0 for the smallest, equal values sharing one; values outside 0
// .. 128 are left as they are), `distinct` the number of ranks. For the
// source types 192, 193, 225, 271 and 272 with `flag` 0, the list stays 0
// and `distinct` is 0. N below 1 is reported and gives an empty list. 2.
int32_t GetHALionSampleValues(const ByteArray& bytes, int32_t version, std::vector<int32_t>& values,
                              int32_t& length, int32_t wanted, int32_t& distinct, int32_t sourceType,
                              uint8_t flag);

} // namespace morvex
