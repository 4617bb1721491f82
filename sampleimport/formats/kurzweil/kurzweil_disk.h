#pragma once
// Kurzweil disks: an MS-DOS FAT16 file system on a CD drive or a disk image
// (Akai MPC disks use the same one). Finding the file system, telling which
// directory entries a listing shows and what they are called, and reading
// one file into a Kurzweil file image with a 512-byte header in front.
//
// Units: a block is 512 bytes, a cluster `blocksPerCluster` blocks. Numbers
// of the file system are little-endian. From the boot block B: B itself, two
// FATs of F blocks (boot-block offset 22), the root directory of 32 blocks
// (512 entries) at R = B + 1 + 2F, then the data area at R + 32, where
// cluster c >= 2 begins at block (c - 2) × blocksPerCluster + R + 32.
//
// Where B lies, for a disk whose first block is S:
// - bytes 2 to 10 of block S read "IINSIGNIA": S + the 32-bit value at 454;
// - else block S starts FA 33 C0 8E (master boot record code): S + 32;
// - else S.
//
// Directory entry (32 bytes): name (8) and extension (3) padded with spaces,
// attributes at 11 (0x02 hidden, 0x04 system, 0x08 volume label, 0x10
// folder), first cluster at 26 (16-bit), size at 28 (32-bit). An entry
// whose first byte is below 0x20 or 0x80 and above is not live.
//
// Every read goes through ReadDeviceData (support/device_access.h). Results:
// 2 done, 1 failed. A FAT chain ends at a free, reserved, bad or end entry,
// at a cluster beyond the FAT or the disk, and where it would come back to a
// cluster it has passed; a file whose chain ends before its size, or whose
// blocks lie beyond the medium, is not read.
//
// Threads: the caller's; no state survives a call.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kFatRootDirectoryBlocks = 32;
inline constexpr int32_t kFatEntryBytes = 32;
inline constexpr int32_t kKurzweilHeaderBytes = 512;

// The layout of one FAT volume.
struct FatVolume {
    int32_t bootBlock = 0;
    int32_t firstFatBlock = 0;
    int32_t fatBlocks = 0;
    int32_t rootDirectory = 0;
    int32_t blocksPerCluster = 0;
    // The volume's size in blocks, as its boot block states it (0: not told).
    int64_t totalBlocks = 0;

    int32_t dataBlock() const { return rootDirectory + kFatRootDirectoryBlocks; }
    // The first block of cluster c (c >= 2).
    int64_t clusterBlock(int64_t cluster) const
    {
        return (cluster - 2) * blocksPerCluster + dataBlock();
    }
    // The first cluster number that lies beyond the FAT or the volume (and
    // never beyond the last number a FAT16 entry can hold for data).
    int32_t clusterLimit() const;
};

// Reads the block `startBlock` of the medium, finds the boot block and fills
// `volume`. 2 when the boot block was read and names a usable volume (blocks
// per cluster above 0, every position within 32 bits), else 1.
int32_t ReadFatVolume(const std::u16string& path, int32_t startBlock, FatVolume& volume);
// The same in the readers' terms: `startBlock` becomes the root directory
// block R, `blocksPerCluster` the cluster size and `firstFatBlock` B + 1.
// On failure (1) `blocksPerCluster` and `firstFatBlock` become 0 and
// `startBlock` stays.
int32_t GetFATVolumeParams(const std::u16string& path, int32_t& startBlock, int32_t& blocksPerCluster,
    int32_t& firstFatBlock);

// Whether a listing shows the entry at `position`: live, neither hidden,
// system nor a volume label, not "." or ".." (its first 16 bytes read as
// text), and either a size of 0 or less (a folder) or one of the extensions
// "KRZ", "K25", "K26" and "MAC" (exactly so).
bool IsKurzweilListEntry(const ByteArray& directory, int64_t position);
// The entry's name: its 11 bytes read as text (trailing spaces removed);
// with a size above 0 the first 8 characters without trailing spaces, ".",
// and the last 3 characters in lower case ("MYBANK  KRZ" gives
// "MYBANK.krz"); otherwise the text itself.
std::u16string GetKurzweilEntryName(const ByteArray& directory, int64_t position);

// Lists `count` clusters from `firstCluster` along the FAT whose first block
// is `firstFatBlock` (one FAT block buffered). True when the chain is
// complete and each cluster follows its predecessor by exactly 1 (also for
// a count of 1 or less). A chain that ends early (see above) leaves the
// clusters found so far and gives false; so does a first cluster outside 2
// .. clusterLimit - 1. `clusterLimit` is FatVolume::clusterLimit().
bool GetKurzweilClusterChain(const std::u16string& path, int32_t firstCluster, int32_t count,
    int32_t firstFatBlock, std::vector<int32_t>& clusters, int32_t clusterLimit = 0xFFF0);

// `image` becomes `count` clusters read in list order: each run of
// consecutive cluster numbers from list index d in one read of its blocks
// from cluster0Block + clusters[d] × (clusterBytes / 512), placed at
// d × clusterBytes. 2 when every block was read; 1 (image unchanged) when a
// cluster lies beyond the medium, a read fails or the list holds fewer than
// `count` clusters.
int32_t ReadKurzweilClusters(const std::u16string& path, const std::vector<int32_t>& clusters, int32_t count,
    int64_t cluster0Block, int32_t clusterBytes, ByteArray& image);

// Puts 512 bytes in front of the image: zeros, with the low bytes of the
// first 8 characters of `name` at 0.
void AddKurzweilHeader(ByteArray& image, const std::u16string& name);
// Removes the first 512 bytes (all of a shorter image).
void StripKurzweilHeader(ByteArray& image);

// Reads the file whose name is the file-name part of `wantedPath` (compared
// in lower case with GetKurzweilEntryName) from the directory at
// `directoryBlock` (4 and above; lower values search the root directory).
// Only the directory's first cluster (blocksPerCluster blocks) is searched.
// On success (2) `image` holds the 512-byte header (AddKurzweilHeader with
// the wanted name's base in upper case, then the first 31 bytes of the
// directory entry at 0 .. 30) and the file's blocks: whole blocks when its
// clusters are consecutive, whole clusters otherwise; bytes beyond its size
// are the disk's. Any other result leaves `image` unchanged: 1 when the
// file is not in the directory or is empty (reported to AssertFailed), when
// its chain is broken, or when a read fails or comes back short.
// Logs "Entering ReadKurzweil", "  DirLoc: <block>" and "Reading Kurzweil
// contig" or "Reading Kurzweil non-contig".
int32_t ReadKurzweil(const std::u16string& path, ByteArray& image, const std::u16string& wantedPath,
    int32_t directoryBlock);

} // namespace morvex
