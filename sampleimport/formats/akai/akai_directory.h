#pragma once
// The Akai S1000/S3000 volume directory and the Akai volume image built
// from it.
//
// A directory entry is 24 bytes, the same on the disk and in the image:
//   0  12 name, sampler character set (samples/akai_text.h)
//   12  4 not interpreted (written as four ASCII spaces)
//   16  1 object type (akai_values.h); 0 = empty slot
//   17  3 object size in bytes, unsigned little-endian
//   20  2 first block: on the disk from the partition start, in the image
//         from the image start (a block is 8,192 bytes)
//   22  2 signature word (the sampler's system version), signed
//
// The volume image ("AkaiVolumeImage", saved as ".ak1"): bytes 0 to 16,383
// are the directory area (entries from byte 0, unused bytes zero), and from
// byte 16,384 on the objects in directory order, each padded with zeros to a
// multiple of 8,192, so that the first object lies at block 2. The area is
// read as 3,000 or 12,240 bytes (GetAkaiVolumeDirSize, akai_values.h).
//
// A program's keygroup count is its byte 42; its keygroups follow at a
// stride of 150 bytes (S1000 layout: the byte at program offset 150 is 2) or
// 192 (S3000 layout), keygroup j (from 1) at stride x j; keygroup offset
// 34 + 24z holds the sample name of zone z (0 to 3).
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kAkaiSectorBytes = 512;
inline constexpr int32_t kAkaiBlockBytes = 8192;
inline constexpr int32_t kAkaiSectorsPerBlock = 16;
inline constexpr int32_t kAkaiEntryBytes = 24;
inline constexpr int32_t kAkaiImageDirectoryBytes = 16384;
// Signatures WriteAkaiDirEntry gives for 0: 0x0911 for an S1000 program,
// 0x0326 for every other type.
inline constexpr int32_t kAkaiS1000ProgramSignature = 2321;
inline constexpr int32_t kAkaiDefaultSignature = 806;

// The byte at `at`; 0 outside the bytes.
uint8_t AkaiByte(const ByteArray& bytes, int64_t at);
// The unsigned 3-byte little-endian value at `at` (0 .. 16,777,215); bytes
// outside read as 0.
int32_t AkaiSize3(const ByteArray& bytes, int64_t at);
// Writes the low 3 bytes of `value` little-endian at `at`.
void SetAkaiSize3(ByteArray& bytes, int64_t at, int64_t value);

// The keygroup stride of the program at `program`: 150 when its byte 150 is
// 2, else 192.
int32_t AkaiProgramStride(const ByteArray& bytes, int64_t program);
// The program's keygroup count (byte 42), cut to the keygroups that lie
// wholly inside the bytes at the program's stride.
int32_t AkaiKeygroupCount(const ByteArray& bytes, int64_t program, int32_t stride);

// True when the 24 bytes at `offset` look like a directory entry: the entry
// ends before the buffer does (an entry ending exactly at its end is not
// taken), the type byte is 0x70, 0x73, 0x6D, one of these plus 0x80, or
// 0xED, and no name byte has bit 7 set.
bool IsAkaiDirEntry(const ByteArray& directory, int64_t offset);

// Writes the entry at `offset` of `image`: the name's first 12 characters
// in the sampler character set (spaces after it), four ASCII spaces, the
// type, the size (3 bytes), the byte position / 8,192 as the first block,
// and the signature, or for 0 the default of the type. Bytes outside the
// image are not written.
void WriteAkaiDirEntry(ByteArray& image, int64_t offset, const std::u16string& name, uint8_t type,
    int32_t size, int64_t position, int32_t signature);

// Narrows the image's directory to the program whose object starts at byte
// `programPosition` and the samples it uses: slot 0 becomes the first
// program entry (type 0x70 or 0xF0) at that position, the following slots
// the sample entries (0x73, 0xF3) in directory order whose names the
// program's zones carry. The objects stay where they are. Returns the
// program's name in `programName`; when no program entry lies at the
// position the name is empty and the directory is left as it was.
void ReduceAkaiDirToProgram(ByteArray& image, int64_t programPosition, std::u16string& programName);

// The directory size of volume `index` (0 to 99) of a partition header, by
// its kind byte at 214 + 16 x index: 1 gives 3,000, 3 or 7 give 12,240,
// anything else (and an index outside 0 .. 99) 0.
int32_t GetVolumeDirSize(const ByteArray& partitionHeader, int32_t index);
inline int32_t GetVolumeDirSizeByIndex(const ByteArray& partitionHeader, int32_t index)
{
    return GetVolumeDirSize(partitionHeader, index);
}

} // namespace morvex
