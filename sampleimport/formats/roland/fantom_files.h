#pragma once
// Roland Fantom files: the chunk directory at the head of an ".svd" file,
// the "RLND" sample chunk of Fantom WAV files, and the parameters and
// record tables of SVD files.
//
// Head: the file id at byte 2 (4 characters; "SVD4" keeps numbers
// little-endian, any other id big-endian), then the chunk directory from
// byte 16 in 16-byte entries (name 0..3, location 8..11), ending at the
// first entry whose first byte is 0.
//
// Record tables: the location field of directory entry k is at 24 + 16k.
// SVD4 files: sets entry 1, patches 2, rhythm kits 3, multisamples 13;
// older files: 0, 1, 2 and 15. A table at T holds its entry count at T,
// the entry size at T + 4, entry n at T + 16 + n·size.
//
// Parameters are bit fields of an entry: bit k of a record at B is bit
// 7 - (k mod 8) of byte B + floor(k / 8); a field's first bit is its most
// significant. The parameter table maps each id to its start bit and width
// (0 to 16; width 0 reads 0).
//
// Every field, entry and table index that reaches past the bytes reads 0
// and is reported to AssertFailed; so are entry indexes outside a table's
// count.
//
// Threads: the caller's; nothing here keeps state.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

// The location of the chunk named `name` (4 characters) in the directory;
// 0 when it is not there. The first entry is always compared.
int32_t GetFantomChunkLoc(const ByteArray& file, const std::u16string& name);

// Fills the sample's name, points, root key and loop from the "RLND" chunk
// at `position` of `file`. The points are stored at 44,100 Hz and scaled to
// `info.sampleRate` (set by the caller); a rate of 0 is reported and leaves
// them unscaled. Loop modes 0 .. 3 set the loop count, mode and flag
// (1, 2, 1 / 0, 1, 0 / 1, 8, 1 / 0, 7, 0); others leave them.
void GetFantomWAVInfo(const ByteArray& file, int64_t position, CWAVFileInfo& info);
// The form the sample readers call with the chunk alone.
void ReadFantomSampleChunk(const ByteArray& chunk, CWAVFileInfo& info);

// The value of parameter `id` of the entry at `base`. An id without a table
// entry is reported and gives 0.
uint32_t GetFantomParam(const ByteArray& file, const int32_t& base, const int32_t& id);
// The number of ids the parameter table holds (465).
int32_t FantomParamCount();

// True when the 4 bytes at 2 read "SVD4".
bool IsSVD4(const ByteArray& file);

int32_t GetFantomSetLoc(const ByteArray& file, const int32_t& n);
int32_t GetFantomSetSize(const ByteArray& file);
int32_t GetFantomSetCount(const ByteArray& file);
int32_t GetFantomPatchLoc(const ByteArray& file, const int32_t& n);
int32_t GetFantomPatchSize(const ByteArray& file);
int32_t GetFantomPatchCount(const ByteArray& file);
int32_t GetFantomRhythmLoc(const ByteArray& file, const int32_t& n);
int32_t GetFantomRhythmSize(const ByteArray& file);
int32_t GetFantomRhythmCount(const ByteArray& file);
int32_t GetFantomMultisampleLoc(const ByteArray& file, const int32_t& n);
int32_t GetFantomMultisampleSize(const ByteArray& file);
int32_t GetFantomMultisampleCount(const ByteArray& file);

// `count` packed 7-bit characters from `position` (character i the field at
// bit 7i), trailing spaces removed; every code, 0 included, is a character.
std::u16string GetFantomName(const ByteArray& file, const int32_t& position, const int32_t& count);

} // namespace morvex
