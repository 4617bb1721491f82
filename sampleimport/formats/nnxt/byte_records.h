#pragma once
// Big-endian records inside the library's growable byte arrays: the counted
// texts and tag records of the writer's reference chunk (the chunk that
// lists referenced files), and the lists of small entries behind NN-XT
// records (an entry whose first byte is 1 is 11 bytes long, any other 1).
//
// Positions are 0-based byte indexes. Reads outside the array read 0 (the
// array reports them); a list walk never steps through more than the bytes
// present.
//
// Threads: as the array.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The big-endian 32-bit value at the position, which moves on by 4.
int32_t ReadFourMotorolaAt(const ByteArray& bytes, int32_t& position);

// The index reached after `count` entries from the position (not moved).
// Entries past the array's end count one byte each.
int32_t SkipTagEntries(const ByteArray& bytes, const int32_t& position, int32_t count);

// The entry behind `count` skipped entries: when its first byte is 1, its
// big-endian value at offset 7 goes to `value` and the answer is 1;
// otherwise 0 and `value` is left alone.
int32_t GetTagEntryValue(const ByteArray& bytes, const int32_t& position, int32_t& value, int32_t count);

// Writes 0xBC, b1, b2, b3, 0 at the position (not moved), growing the array
// to position + 5 first when it is shorter. A negative position is reported
// and writes nothing.
void WriteTagRecord(ByteArray& bytes, const int32_t& position, const uint8_t& b1, const uint8_t& b2,
                    const uint8_t& b3);

// Appends the big-endian count of the text's characters and one byte per
// character, the low byte of its UTF-16 unit.
void AppendLengthText(ByteArray& bytes, const std::u16string& text);

} // namespace morvex
