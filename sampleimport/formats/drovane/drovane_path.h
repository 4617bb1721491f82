#pragma once
// The path record at the start of each entry of a Drovane sample map, in
// the forms the map versions use: before version 512 a counted folder text,
// a counted file name and a kind value; from 512 on a list of URL entries
// (kinds 1 and 2, the second with a count of 16-bit characters behind its
// text) ended by any other kind word. Numbers are 32-bit, signed, in the
// map's byte order (big-endian when the flag is non-zero).
//
// Every length, count and URL text is bounded by the bytes present: a
// record that would run past the array (a URL text without its zero byte
// included) is reported to AssertFailed (source "Drovane") and answers -1,
// leaving the path and kind as they were.
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// Reads the record at `position` (not moved): the sample's path into
// `path` and a kind into `kind` (the stored value before version 512; 4
// for a URL path, -1 when the list held none). Answers the position behind
// the record, or -1. `defaultFolder` stands for an empty folder text.
int32_t GetDrovanePath(const ByteArray& bytes, const int32_t& position, const std::u16string& defaultFolder,
                       std::u16string& path, int32_t& kind, const int32_t& bigEndian, const int32_t& version);

// The same for the record at file offset `position` of `mapFile`: `bytes`
// becomes a window of 1,024 bytes there, then, once the record is read, a
// window holding the record, the 4-byte size D of the entry's data block
// behind it, the block and `extra` bytes of the entry's fixed part. Answers
// the record's end inside the window, or -1 (a first word or a file-name
// length above 256, a record past the window, a negative D).
int32_t GetDrovanePathFILE(const std::u16string& mapFile, ByteArray& bytes, const int32_t& position,
                           const int32_t& extra, const std::u16string& defaultFolder, std::u16string& path,
                           int32_t& kind, const int32_t& bigEndian, const int32_t& version);

} // namespace morvex
