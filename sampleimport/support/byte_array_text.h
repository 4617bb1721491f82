#pragma once
// Names, ids and labels stored as fixed-length fields of 8-bit characters
// inside binary records, read as UTF-16 texts; and the positioned write of
// a 32-bit value into an open stream that the WAV writer uses.
//
// Threads: as the array and the stream.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace morvex {

// The text of the field at `position` of `length` characters, the k-th
// character being the byte at position + k × step (step 2 reads the low
// bytes of a little-endian UTF-16 field):
// - the length is cut to the bytes that remain from the position, and the
//   field stops where the array ends;
// - the text ends before the first zero byte; bytes 1 to 31 become spaces,
//   byte 127 "-", bytes 128 to 255 their ANSI code-page characters;
// - trailing spaces are removed unless `keepTrailingSpaces` is set (a field
//   of spaces only gives an empty text), then, with `sanitize`, the text
//   goes through SanitizeFileName.
// An empty array, a position at or past the end, a length below 1 or a step
// below 1 give an empty text; a negative position is also reported.
std::u16string GetStringFromByteArray(const ByteArray& bytes, const int64_t& position, int32_t length,
                                      const int32_t& step, const bool& sanitize, const bool& keepTrailingSpaces);
// The form the readers call: both flags clear.
std::u16string GetStringFromByteArray(const ByteArray& bytes, const int64_t& position, int32_t length,
                                      const int32_t& step = 1);

// Writes the array at the 1-based `position` of a stream open for writing
// (position 1 is the first byte): when the stream is good, its write
// position moves to position - 1 (a failed seek fails the stream), then the
// bytes are put one by one; a failed stream writes nothing. Failures show
// only in the stream's state.
void PutBytesAt(std::ostream& stream, int64_t position, const ByteArray& bytes);
// The same for the four bytes of `value`, little-endian.
void PutFourIntelAt(std::ostream& stream, int64_t position, int32_t value);

} // namespace morvex
