#pragma once
// GigaStudio instrument files (.gig): RIFF files of the DLS form with the
// format's own chunks, version 2 or 3. A version-3 set may be split: the
// .gig names its extension files (.gx01, .gx02, ...) in an "xfil" chunk,
// each of which carries its own pointer table ("ptbl") and wave pool
// (LIST "wvpl"). Files are walked chunk by chunk through a file handle and
// only the small chunks are copied into arrays.
//
// Top-level chunks: "vers" (major version at +10), the instrument count
// right after it (+24), LIST "3gri" (group names), "ptbl" (sample count at
// +12, entries from +16: a file number and an offset, 8 bytes, or the
// offset alone, 4 bytes; version-3 files come with either), "xfil" (count at +8, entries
// of 144 bytes from +12, each a 128-byte file name), LIST "wvpl" (samples
// from +12), "colh" (instrument count at +8) and LIST "lins" (the
// instrument lists LIST "ins ", one after the other without padding).
// Offsets in the pointer table are relative to the wave-pool data start
// of the file that holds the sample.
//
// Every size, count and offset read from a file is checked against the
// file's length before anything is allocated or read: a missing or
// oversized chunk fails the call instead of reading from the file's start.
//
// Threads: stateless; the caller owns the handle it passes.

#include "sampleimport/support/file_access.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

using GigaTextList = std::vector<std::u16string>;

// Dimension slot counts: version 3 files have eight, all others five.
inline constexpr int32_t kGigaSlotsVersion3 = 8;
inline constexpr int32_t kGigaSlotsOlder = 5;

// The entry size and the offset's position inside an entry of the pointer
// table, from the slot count: 8 → 8 and 4, anything else → 4 and 0.
void GigaPointerEntryLayout(int32_t slotCount, int32_t& entrySize, int32_t& entryOffset);

// The same from the pointer table image itself: its chunk size less the
// 8-byte header, divided by its sample count, is the entry size, 4 (the
// offset alone) or 8 (file number and offset), whatever the version says:
// writers of version-3 files use both. A table without samples takes the
// slot count's layout. False, outputs unchanged, for a table whose size
// fits neither.
bool GigaPointerEntryLayout(const ByteArray& table, int32_t slotCount, int32_t& entrySize, int32_t& entryOffset);

// The set-wide facts of a .gig. The wave-pool file is the .gig itself or,
// in a split set, the first extension file, whose pointer table then
// replaces the .gig's. False (outputs as far as they were set) when the
// file cannot be opened or lacks a 3gri list, a pointer table or a wave
// pool, or a chunk does not fit the file.
bool GetGigaFileBasics(const std::u16string& path, std::u16string& wavePoolPath, ByteArray& groupImage,
                       ByteArray& pointerTable, int32_t& instrumentCount, int32_t& sampleCount,
                       int64_t& groupPosition, int64_t& pointerTablePosition, int64_t& wavePoolStart,
                       int64_t& wavePoolSize, int32_t& slotCount);

// The same facts in one record.
struct GigaBasics {
    std::u16string wavePoolPath;
    ByteArray groupImage;
    ByteArray pointerTable;
    int32_t instrumentCount = 0;
    int32_t sampleCount = 0;
    int64_t groupPosition = 0;
    int64_t pointerTablePosition = 0;
    int64_t wavePoolStart = 0;
    int64_t wavePoolSize = 0;
    int32_t slotCount = kGigaSlotsOlder;
    // The pointer table's layout as its size gives it (0: not known; the
    // slot count's layout then stands), and whether its size fits one.
    int32_t pointerEntrySize = 0;
    int32_t pointerEntryOffset = 0;
    bool pointerTableFits = true;
    // The pointer table's entry size and the offset's place in an entry.
    int32_t entrySize() const;
    int32_t entryOffset() const;
    // The samples the pointer table has entries for, at most sampleCount.
    int32_t listedSamples() const;
};
// The record form also takes the pointer table's layout from its size, and
// is false (pointerTableFits false) for a table that fits none.
bool GetGigaFileBasics(const std::u16string& path, GigaBasics& basics);

// The content of LIST "lins" (from lins + 12) and the instrument count of
// "colh". False (nothing set) when the file cannot be opened or either is
// missing or does not fit the file.
bool LoadFileGiga(const std::u16string& path, ByteArray& instruments, int32_t& instrumentCount,
                  int64_t& instrumentsPosition);

// True when the file's "vers" chunk states major version 3.
bool IsGiga3(const std::u16string& path);

// The split-file list from the "xfil" chunk found from `start`: the .gig
// path, then each extension file beside it. The result is the .gig path
// when the file has no xfil chunk (the list is then empty), else empty.
// Extension names are taken as file names only: whatever folder part they
// hold is dropped, so the set always lies in the .gig's folder.
std::u16string GetGigaSplitFilePaths(const std::u16string& path, GigaTextList& files, int64_t start);

// The file that sample lookups start from: the .gig itself without
// extension files; otherwise the first of the list that opens (at most
// two are tried), whose pointer table and wave pool are read.
void GetGigaSplitFiles(const std::u16string& path, std::u16string& currentPath, GigaTextList& files,
                       int32_t& currentIndex, ByteArray& pointerTable, int64_t& wavePoolStart,
                       int64_t& wavePoolSize, int64_t& currentLength);

// The absolute position of sample `sample`'s wave list in the current
// file. A version-3 entry (entryOffset above 0) naming another file of the
// set switches to it: the handle is closed, that file opened and its own
// pointer table and wave pool read. -1 when the entry lies outside the
// pointer table, names a file outside the list, the file does not open or
// lacks its table or pool.
int64_t GetGigaSamplePtr(FileHandle& handle, int32_t sample, int32_t entrySize, int32_t entryOffset,
                         int32_t& currentIndex, std::u16string& currentPath, const GigaTextList& files,
                         ByteArray& pointerTable, int64_t& pointerTablePosition, int64_t& wavePoolStart,
                         int64_t& wavePoolSize, int64_t& currentLength);

// Name kinds of GetGigaNames.
inline constexpr int32_t kGigaInstrumentNames = 1;
inline constexpr int32_t kGigaGroupNames = 2;
inline constexpr int32_t kGigaSampleNames = 4;

// The names of the kinds asked for: each list filled and the text holding
// every name followed by "|", each kind closed by one more "|" (kinds 7:
// "A|B||G||s1|s2||"). The instrument list is loaded when `instruments` is
// empty. A sample whose wave list cannot be found keeps an empty name.
// True when some name has 28 or more characters; false also when the file
// lacks what the names are read from (the outputs are then empty).
bool GetGigaNames(const std::u16string& path, ByteArray& instruments, int32_t& instrumentCount,
                  int64_t& instrumentsPosition, std::u16string& names, GigaTextList& instrumentNames,
                  GigaTextList& groupNames, GigaTextList& sampleNames, int32_t kinds);

// How many bytes earlier than the offsets of a full list the parameters of
// the dimension-region list at `listPos` lie. The offsets of the format are
// those of a list whose "wsmp" holds one loop record, with the parameter
// chunk ("3ewa") right after it at list + 56; a list without the loop
// record (as libgig writes an unlooped region, in either version) holds
// them 16 bytes earlier. Read from the list's own chunks: "wsmp" at list +
// 12, whose size says where "3ewa" begins. `unknown` when the chunks are
// not there to say.
int64_t GigaParameterShift(const ByteArray& image, int64_t listPos, int64_t unknown);

// The position after `n` consecutive chunks from `start`: each step adds
// the little-endian size at +4 plus 8, without padding.
int64_t SkipChunks(const ByteArray& bytes, int64_t start, int32_t n);

} // namespace morvex
