#pragma once
// Chunk search in RIFF files (little-endian sizes: WAV, SoundFont 2,
// GigaStudio, DLS) and IFF-style files (big-endian sizes: AIFF, Akai, MPC,
// Kurzweil, EXS): at which byte position does the next chunk with a given
// id start, walking from a given position?
//
// A chunk is a 4-byte id, a 4-byte size (a signed 32-bit value) and the
// payload; a little-endian chunk of odd size is followed by a pad byte. A
// "LIST" chunk carries a 4-character list type at +8 and its sub-chunks from
// +12. Ids and list types are read as texts (GetStringFromByteArray), so
// they lose trailing spaces: look for "fmt", not "fmt ". Tags compare
// exactly. A list whose type equals the tag is itself the match (the
// position of its "LIST" id); another list is entered, or, where a walk
// skips lists, stepped over whole.
//
// Every form only reads chunk headers and never reads outside the array or
// the file: what lies beyond reads as an empty id and a size of 0. Walk
// positions are 64-bit, so a size near 2^31 cannot wrap; a walk whose next
// position lies past its end stops there. Callers treat any result below 1
// as "not found" (a chunk at 0 is the container header itself).
//
// Threads: as the array, handle or stream.

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace morvex {

// ---- Arrays and files named by path ----

// The position of the first chunk whose id (or list type) is `tag`, walking
// from `start`; sizes big-endian with `bigEndian` (no pad; a zero byte where
// the next chunk should start is stepped over), else little-endian padded to
// even. -1 when the walk passes the end (or the start is negative), 0 when it
// meets a negative size.
// With a non-empty `path` and an empty array, the file is walked instead
// (FindTagHANDLE from `start` to the file's end, lists entered): -1 when it
// cannot be opened, 0 when nothing is found.
int64_t FindTag(const std::u16string& path, const ByteArray& bytes, const std::u16string& tag, const int64_t& start,
                bool bigEndian);
int64_t FindTag(const ByteArray& bytes, const std::u16string& tag, const int64_t& start);
int64_t FindTag(const ByteArray& bytes, const std::u16string& tag, const int64_t& start, bool bigEndian);
int64_t FindTag(const std::u16string& path, const ByteArray& bytes, const std::u16string& tag, const int64_t& start);
int64_t FindTag(const std::u16string& path, const std::u16string& tag, const int64_t& start);
int64_t FindTag(const std::u16string& path, const std::u16string& tag, const int64_t& start, bool bigEndian);
// The array walk with its byte-order flag, under the name the readers use.
inline int64_t FindTagInRange(const ByteArray& bytes, const std::u16string& tag, const int64_t& start, bool bigEndian)
{
    return FindTag(bytes, tag, start, bigEndian);
}
// The same walk over the first `limit` bytes only (the whole array when the
// limit is larger).
int64_t FindTagInRange(const ByteArray& bytes, const std::u16string& tag, const int64_t& start, int64_t limit,
                       bool bigEndian);

// ---- File handles (64-bit positions) ----

// The walk through a handle while the position is at most `limit`: 0 when
// nothing is found, an empty id is met (a zero first byte or the end of the
// file) or a size is negative (reported). With `skipLists` a list of another
// type is stepped over whole. In the little-endian form, a negative size
// right after a padded chunk is taken as a writer that did not pad: the walk
// steps back one byte and reads the size there (at most once in a row).
int64_t FindTagHANDLE(FileHandle handle, const std::u16string& tag, bool bigEndian, const int64_t& start,
                      int64_t limit, bool skipLists);
int64_t FindTagHANDLE(FileHandle handle, const std::u16string& tag, bool bigEndian, const int64_t& start,
                      int64_t limit);

// Reads as many bytes at `position` as `text` holds characters and replaces
// the text by them (GetStringFromByteArray; bytes past the end read as 0).
void ReadTagHANDLE(FileHandle handle, const int64_t& position, std::u16string& text);
// Four bytes at the position as a big-endian or little-endian signed value,
// two as a little-endian signed value; bytes past the end count as 0.
int32_t ReadFourMotorolaHANDLE(FileHandle handle, const int64_t& position);
int32_t ReadFourIntelHANDLE(FileHandle handle, const int64_t& position);
int32_t ReadTwoIntelHANDLE(FileHandle handle, const int64_t& position);
inline void ReadFourAtHANDLE(FileHandle handle, const int64_t& position, int32_t& value)
{
    value = ReadFourIntelHANDLE(handle, position);
}
inline void ReadTwoAtHANDLE(FileHandle handle, const int64_t& position, int16_t& value)
{
    value = static_cast<int16_t>(ReadTwoIntelHANDLE(handle, position));
}

// ---- C streams (32-bit positions) ----

// The walk through a stream while the position is below `limit`. A limit of
// 0 is first set to the stream's length (and written back); the stream is
// then put back at its start. Each id is read as one line read of at most
// four characters (a newline byte ends it, a zero byte ends the text),
// converted from the ANSI code page and trimmed of the codes 1 to 32 at both
// ends; an empty id is stepped over like any other. 0 when nothing is found
// or a size is negative.
int32_t FindTagFILE(std::FILE* stream, const std::u16string& tag, bool bigEndian, int32_t start, int32_t& limit,
                    bool skipLists);
int32_t FindTagFILE(std::FILE* stream, const std::u16string& tag, bool bigEndian, int32_t start, int32_t& limit);
inline int32_t FindTagInFile(std::FILE* stream, const std::u16string& tag, bool bigEndian, int32_t start,
                             int32_t& limit, bool skipLists)
{
    return FindTagFILE(stream, tag, bigEndian, start, limit, skipLists);
}
inline int32_t FindTagInFile(std::FILE* stream, const std::u16string& tag, bool bigEndian, int32_t start,
                             int32_t& limit)
{
    return FindTagFILE(stream, tag, bigEndian, start, limit);
}

// ReadTagHANDLE through a stream at a 32-bit position.
void ReadTagFILE(std::FILE* stream, int32_t position, std::u16string& text);
inline void ReadTextAt(std::FILE* stream, int32_t position, std::u16string& text)
{
    ReadTagFILE(stream, position, text);
}
inline void ReadStringAt(std::FILE* stream, int32_t position, std::u16string& text)
{
    ReadTagFILE(stream, position, text);
}
// Four bytes at the position as a big-endian value; 0 when nothing can be
// read there. True when all four were read.
bool ReadFourAt(std::FILE* stream, int32_t position, int32_t& value);

// The default payload of a chunk kind. No kind has one here: the tag is
// reported and the array is left as it is (callers size and fill it).
void GetChunkData(ByteArray& bytes, const std::u16string& tag);

} // namespace morvex
