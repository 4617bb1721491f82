#pragma once
// Reason NN-XT patches (".sxt") in a byte array: where the groups of
// fixed-width entries, the 241-byte records and the small records behind
// them lie in the "BODY" chunk, the counted texts of file references, and
// the two texts the reference writer stores in the same form.
//
// Every number is big-endian. The "BODY" chunk is found from byte 12 with
// the big-endian chunk walk. Counts come from the file: the small-record
// positions are listed only as far as the bytes reach, so no count asks
// for more than the patch holds. Failures are reported to AssertFailed
// (source "Reason").
//
// Threads: as the array.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The counted text at the position, which moves past it: a length, then
// one byte per character; the length 0xFFFFFFFF marks an alias entry
// (22 + the further length at its offset 9 bytes long), read as "ALIAS".
// A position outside the array gives an empty text and stays. A length
// past the array's end reads what is present and moves to the end.
std::u16string GetReasonString(const ByteArray& bytes, int32_t& position);

// The layout of the "BODY" chunk b: the entries from b + 22 (width 7 when
// the byte at b + 14 is below 3, else 8, count c1 at b + 18), the c2
// records of 241 bytes behind them and the start of each small record
// behind those (a record whose first byte is 1 is 11 bytes, any other 1).
// Every output is 0 (the list empty) without "BODY".
void GetReasonBasics(const ByteArray& bytes, int32_t& entriesPosition, int32_t& entryWidth, int32_t& entryCount,
                     int32_t& recordsPosition, int32_t& recordCount, int32_t& endPosition,
                     std::vector<int32_t>& smallRecords);

// The end of the 241-byte records, with the "BODY" position, the end of
// the entries (width chosen by the byte at b + 13) and both counts; 0
// without "BODY" (the BODY position then holds the search's result).
int32_t GetReasonSampleRefChunk(const ByteArray& bytes, int32_t& bodyPosition, int32_t& entriesEnd,
                                int32_t& entryCount, int32_t& recordCount);

// The volume form of a Windows path: c:\Samples\Kick.wav gives
// c: (C_)\Samples\Kick.wav.
std::u16string GetReasonVolumePath(const std::u16string& path);

// Appends the text as a counted text (AppendLengthText).
void AppendReasonString(ByteArray& bytes, const std::u16string& text);

} // namespace morvex
