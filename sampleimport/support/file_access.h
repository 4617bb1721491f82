#pragma once
// The import library's file layer: every reader, converter and writer of the
// library reaches the disk through it. Files are read whole or in ranges
// into byte arrays and written by appending byte arrays. Two kinds of open
// file exist side by side:
// - a C stream (std::FILE*), used by the small readers with 32-bit positions;
// - a file handle (a descriptor, read and written at 64-bit positions without
//   moving a file pointer), used wherever a file may be large.
//
// Paths are UTF-16 texts as file_system.h describes: lookups for reading
// (FileExists, IsFolder, GetFileAttrib, FileLen and every open for reading)
// find a name written in other case; writes and deletes use the exact text.
//
// Nothing here throws. A failed check is reported to AssertFailed and the
// operation returns its failure value: null or kInvalidFileHandle for
// opens, false for loaders (which also log "<path> could not be read!" to
// the session log), kNotWritten for writers.
//
// Threads: stateless; the caller owns every stream and handle it opens.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <string>

namespace morvex {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

// Results of the writers.
inline constexpr int32_t kWritten = 2;
inline constexpr int32_t kNotWritten = 1;

// Attribute bits of GetFileAttrib.
inline constexpr int32_t kAttributeReadOnly = 0x01;
inline constexpr int32_t kAttributeFolder = 0x10;
inline constexpr int32_t kAttributeArchive = 0x20;

// ---- Opening and sizing ----

// An existing file opened for binary reading; null (reported) when the path
// names no existing file or the open fails. The caller closes it (fclose).
std::FILE* OpenFileXKW(const std::u16string& path);
// The file opened for binary appending and reading ("a+b"), created when
// missing; every write goes to the end. Null (reported) on failure.
std::FILE* OpenFileXKWWrite(const std::u16string& path);
// An existing file opened for reading through a handle;
// kInvalidFileHandle (reported) when the path names no file (a folder
// included) or the open fails. The caller closes it with CloseFileHandle.
FileHandle OpenFileXKWLarge(const std::u16string& path);
// Closes a handle unless it is kInvalidFileHandle.
void CloseFileHandle(FileHandle handle);
// The size of a file in bytes; 0 (reported) when it cannot be opened.
int64_t FileLen(const std::u16string& path);

// ---- Reading and writing at a position ----

// Reads exactly the array's count of bytes from the file position (bytes
// from the start, not moved). True when all were read; a negative position,
// a failed read and a read that ends early are reported and give false, the
// bytes not read keeping their previous values.
bool Get_HANDLE(FileHandle handle, const int64_t& position, ByteArray& bytes);
// Writes the array's bytes at the position; 1 when all were written, else 0
// (reported).
int32_t Put_HANDLE(FileHandle handle, const int64_t& position, const ByteArray& bytes);

// Seek to the 32-bit position from the start of the stream, then read 1, 2
// or 4 bytes into the destination as they lie in the file (no byte-order
// change), or the array's count of bytes. True when all were read; bytes
// past the end of the file read as 0 (the array keeps its previous bytes
// there).
bool ReadByteAt(std::FILE* stream, int32_t position, uint8_t& value);
bool ReadTwoBytesAt(std::FILE* stream, int32_t position, int16_t& value);
bool ReadFourBytesAt(std::FILE* stream, int32_t position, int32_t& value);
bool ReadBytesAt(std::FILE* stream, int32_t position, ByteArray& bytes);
inline bool ReadTwoAt(std::FILE* stream, int32_t position, int16_t& value)
{
    return ReadTwoBytesAt(stream, position, value);
}
inline bool ReadFourIntelAt(std::FILE* stream, int32_t position, int32_t& value)
{
    return ReadFourBytesAt(stream, position, value);
}
inline bool ReadRawFourAt(std::FILE* stream, int32_t position, int32_t& value)
{
    return ReadFourBytesAt(stream, position, value);
}

// ---- Whole files and ranges ----

// Reads the whole file into the array (its previous contents discarded).
// False when the file cannot be opened or read whole, or holds 2 GiB or
// more: the path followed by " could not be read!" is then written to the
// session log and the array stays as it was. An empty file gives true and
// an empty array.
bool LoadFile(const std::u16string& path, ByteArray& bytes);
inline bool LoadFileAll(const std::u16string& path, ByteArray& bytes) { return LoadFile(path, bytes); }
// The same for `count` bytes from `start` (fewer when the file ends first;
// -1 reads to the end). A start at or past the end gives true and an empty
// array. A negative start or a count below -1 is reported and gives false.
bool LoadFile(const std::u16string& path, ByteArray& bytes, const int64_t& start, int64_t count);
bool LoadFile(const std::u16string& path, ByteArray& bytes, const int64_t& start);
// The largest text file the library reads, in bytes.
inline constexpr int64_t kLargestTextFile = 31'999'999;
// The 8-bit text of a file of 1 to 31,999,999 bytes, each byte before the
// first zero byte widened to the UTF-16 unit of the same value (0 to 255);
// an empty text for any other size or when the file cannot be read.
std::u16string LoadTextFile(const std::u16string& path);

// Appends the array to the file, creating it. kNotWritten when the volume
// lacks the space (the file is not touched), when the file cannot be opened,
// when the array is empty (the file is created all the same) or when the
// write or the close fails; else kWritten.
int32_t SaveFile(const std::u16string& path, const ByteArray& bytes);
// Appends the low byte of each unit of the text, up to its first zero unit.
// The free-space test counts the text's units. kWritten or kNotWritten.
int32_t SaveFileStr(const std::u16string& path, const std::u16string& text);
// Makes the file hold exactly the array. The bytes go to a new file in the
// same folder that then replaces the old one, so a failure leaves the old
// file as it was. Results as SaveFile (an empty array leaves an empty file
// and gives kNotWritten).
int32_t SaveFileReplace(const std::u16string& path, const ByteArray& bytes);
// As SaveFileReplace for the blocks written one after the other (empty
// blocks are skipped): kWritten when every block was written and the new
// file replaced the old one; a failure leaves the old file as it was.
int32_t SaveFileBlocksReplace(const std::u16string& path, std::initializer_list<const ByteArray*> blocks);
// True when the volume of the path's folder has at least `count` bytes
// available to this process, and when that cannot be told (the write itself
// then reports a lack of space).
bool HasFreeSpace(const std::u16string& path, uint64_t count);
inline bool EnoughDiskSpace(const std::u16string& path, uint64_t count) { return HasFreeSpace(path, count); }

// ---- File-system helpers ----

// True when a file or folder exists at the path.
bool FileExists(const std::u16string& path);
// The attribute bits of the path: kAttributeFolder for a folder, else
// kAttributeArchive; kAttributeReadOnly added when its owner may not write
// it. 0 when nothing exists there.
int32_t GetFileAttrib(const std::u16string& path);
inline int32_t GetFileAttr(const std::u16string& path) { return GetFileAttrib(path); }
bool IsFolder(const std::u16string& path);
// Copies `source` to `target`, replacing an existing target only once the
// copy is complete. True when copied.
bool CopyFileTo(const std::u16string& source, const std::u16string& target);
// Removes an empty folder; true when removed.
bool RemoveFolder(const std::u16string& path);
// Deletes a file; true when deleted (a missing file gives false).
bool KillFile(const std::u16string& path);
// The temporary folder (TMPDIR, else /tmp) with its trailing separator.
std::u16string GetTempFolder();
// Creates a new empty file "wqt" + 4 hexadecimal digits + ".tmp" in the
// temporary folder, exclusively and readable by this user only, and returns
// its path; empty when none could be created.
std::u16string MakeTempFileName();
// The process's current folder, without a trailing separator.
std::u16string GetCurrentFolder();
// Resource forks of Macintosh files do not exist here: reports the call,
// leaves the array as it is and returns 1.
int32_t LoadResourceFork(const std::u16string& path, ByteArray& bytes);

} // namespace morvex
