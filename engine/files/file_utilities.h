#pragma once
// Whole-file and whole-folder operations on engine paths, shared by the
// loaders, the savers and the clean-up code. They go through BFile and the
// folder scanner, so items inside monoliths and file containers are read
// like ordinary files. None keeps state; none throws.
//
// Codes: 0 success, 4 a folder operation failed (or a scanner's start code).

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

class BFile;
class BFileBase;

// A suffix no other temporary file of this process carries
// (".tmp<pid>-<n>"), for a file written beside its target and renamed over
// it. Any thread.
std::string uniqueTemporarySuffix();

// --- Copying ------------------------------------------------------------------

// Copies the file (or container item) source to target. False when either
// is empty or a step fails, or when the target is a file marked read-only
// (left as it is); true at once when both are the same path. The target
// appears complete or not at all.
bool copyFile(const BPath& target, const BPath& source);
// Recreates the folders below source in target (no files). 4 when either
// names a file; the scanner's code when source cannot be scanned.
int copyFolderStructure(const BPath& source, const BPath& target);

// --- Deleting -----------------------------------------------------------------

// 0, or 4 when the folder cannot be removed.
int removeFolder(const BPath& path);
// Deletes what the folder holds (recursive: also the sub-folders, and any
// monolith file found as a folder); the folder itself stays. A symbolic
// link is deleted as a link, never followed. 4 when anything stayed.
int deleteFolderContents(const BPath& folder, bool recursive);
// Deletes, in the folder and its sub-folders, every file of a type the
// engine does not know.
void deleteUnknownFiles(const BPath& folder);

// --- Probing files -------------------------------------------------------------

// Opens file on the path at the start of the item: for a monolith item at
// its entry's target, for anything else at 0.
bool openAtHeader(const BPath& path, BFile& file);
// The patch header of the opened file (for a monolith item the container's
// own) is of generation 1.
bool isGeneration1Patch(const BPath& path);
// 36, 170, 222 by the file's header generation; 0 otherwise.
uint32_t patchHeaderSizeOf(const BPath& path);
// The u32 at 42 of the first 170 bytes is 1, in either byte order: the
// patch holds its samples.
bool headerWord42IsOne(const BPath& path);
// The size open reports (with second: the item's second value); -1 for an
// empty path or when the open fails.
int32_t fileSizeOf(const BPath& path, bool second);
// The same probes on bytes in memory.
bool bytesAreGeneration1Patch(const void* bytes, uint32_t count);
int patchGenerationOfBytes(const void* bytes, uint32_t count);

// The 12-byte header of a sound-info block at the file's position (raw
// bytes for compressed files), in host order: magic, a value, the block's
// length. True for the magic 0xB00EE1AE (either order) and a length below
// 1 MiB.
constexpr uint32_t kSoundInfoMagic = 0xB00EE1AE;
bool readSoundInfoHeader(BFileBase& file, uint8_t* out12);

// --- Chunk search ---------------------------------------------------------------

// The wanted ids (big-endian four-character values, "RIFF" is 0x52494646)
// and what a search found.
struct ChunkRecord {
    uint32_t id = 0;
    uint32_t secondId = 0; // the second id, or the form type for findForm
    uint32_t dataOffset = 0;
    uint32_t dataSize = 0;
};
// Searches [rangeStart, rangeStart + rangeLength) for a chunk with the id
// (and, with withSecondId, the second id after the size, which then counts
// in the size). Two passes: the first steps over the pad byte of odd sizes,
// the second does not. dataSize is the size as stored.
bool findChunk(BFileBase& file, ChunkRecord& chunk, uint32_t rangeStart, uint32_t rangeLength, bool bigSizes,
               bool withSecondId, uint32_t alignment);
// From the position, the form header with the id and form type: size and
// the offset after its 12 bytes.
bool findForm(BFileBase& file, ChunkRecord& chunk, bool bigSizes, uint32_t alignment);
