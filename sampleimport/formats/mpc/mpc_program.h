#pragma once
// Akai MPC programs and the MPC bundle: the kind of a program, the upgrade
// of the older program layout to the 7/4 layout that the reader and the
// conversion understand, the names of MPC disk directory entries, and the
// records of the bundle in which the MPC reader gathers a program and its
// samples.
//
// Numbers are little-endian. A bundle is a run of entries, each a header
// record and a data record walked by one rule (4-byte tag, 32-bit length,
// content padded with a zero byte to an even length):
//   0        "MPCP" for the program, "MPCS" for a sample
//   4        L, the length of the name
//   8        the name, one byte a character, padded to L' = L rounded up even
//   8 + L'   "MPCD"
//   12 + L'  D, the length of the data
//   16 + L'  the data (the program or sample file, byte for byte), padded
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The bytes the upgrade reads of an older program.
inline constexpr int32_t kMpcOldProgramBytes = 4608;
// The length of an upgraded program with N names: 21 + 17 N + 2,284.
inline constexpr int32_t kMpcUpgradedFixedBytes = 2284;

// The kind from bytes 0 and 1: 07 04 gives 1, 07 01 gives 4, 07 00 gives 2,
// 04 2A gives 0; anything else (a program shorter than 2 bytes included)
// -1.
int32_t GetMPCProgramType(const ByteArray& program);

// Rewrites a program of kind byte 7 and version 0 .. 3 into the 7/4 layout
// and gives 2: its non-empty 17-byte sample slots (from 2 + 17k, k < 128)
// follow an empty slot 0 from byte 21, the count at byte 2 is one more than
// theirs, the program name (2,690), its 9 further bytes, the 64 pad records
// (2,752, 24 bytes each, first byte a slot number remapped to the new one)
// and the 64 values (4,288) and the 64 bytes at 4,544 are rewritten in the
// new places, and a fixed default block ends it. Gives 1 with the program
// unchanged when byte 0 is not 7, byte 1 is 4 or more, or the program is
// shorter than the 4,608 bytes the upgrade reads.
int32_t UpgradeMPCProgram(ByteArray& program);

// The file name of the 32-byte FAT directory entry at `offset`: the 8
// characters at 0 and the 8 at 12 (MPC disks keep 16-character names), in
// upper case without trailing spaces, ".", and the 3 characters at 8 in
// lower case; empty when both name and extension are empty. An empty name
// with the extension "PGM" gives ".pgm".
std::u16string GetMPCDiskEntryName(const ByteArray& directory, int64_t offset);
inline std::u16string GetMPCEntryName(const ByteArray& directory, int64_t offset)
{
    return GetMPCDiskEntryName(directory, offset);
}

// Replaces `record` by the header of an entry: the first 4 characters of
// `tag`, the name's length, the name (low byte of each character) padded to
// an even length, "MPCD" and `dataLength`; 22 bytes for a 5-character name.
// Gives 2.
int32_t MakeMPCEntryHeader(ByteArray& record, const std::u16string& tag, const std::u16string& name,
    int32_t dataLength);
inline int32_t MakeMPCChunkHeader(ByteArray& record, const std::u16string& tag, const std::u16string& name,
    int32_t dataLength)
{
    return MakeMPCEntryHeader(record, tag, name, dataLength);
}

// Appends one entry (header, data, and a zero byte after odd data).
void AppendMPCEntry(ByteArray& bundle, const std::u16string& tag, const std::u16string& name, const ByteArray& data);

// The position of the data of sample entry `index` (0-based among the
// "MPCS" entries) of a bundle: `entryOffset` becomes its header's position
// and `typeCode` 198 when the data begin "RIFF", else 240. When there is no
// such entry, or a record on the way or the entry itself runs past the end
// of the bundle, the position where the walk ended is returned and the two
// references keep their values.
int32_t FindMPCSampleEntry(const ByteArray& container, int32_t index, int32_t& entryOffset, int32_t& typeCode);

} // namespace morvex
