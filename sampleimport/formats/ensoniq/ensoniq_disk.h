#pragma once
// Ensoniq disks (EPS and ASR families) and their instruments: finding an
// instrument by name in a directory and reading its blocks into an
// instrument image, the block chains of the allocation table, and the wave
// samples of an instrument on a disk or in an instrument file.
//
// Disks are 512-byte blocks counted from the start of the medium, read
// through ReadDeviceData (support/device_access.h); numbers are big-endian.
// - block 1, offset 14: the disk's block count;
// - from block 5: the allocation table, 170 entries of 3 bytes per block;
//   the entry of block d (block 5 + d / 170, offset 3 (d mod 170)) holds the
//   block that follows d;
// - a directory (2 blocks) of 26-byte entries, of which those at 26, 52, ...
//   988 are examined: type at + 1 (3 an instrument), 12-character name at
//   + 2, size in blocks at + 14, contiguous block count at + 16, first
//   block at + 18.
// Images, told by the root part of the device path:
// - ".gkh" images carry a 58-byte header in front of block 0: reads of whole
//   disk blocks take one block more and start 58 bytes in;
// - ".eda" and ".ede" images carry a block bitmap at offset 96 and 160 of
//   their first two blocks, bit 7 first: the n-th set bit (counted from 1)
//   belongs to a block that lies n blocks further in the image;
// - any other medium is plain blocks.
//
// An instrument image is a 512-byte file header (zeros when read from a
// disk) followed by the instrument (ensoniq_lookups.h gives its layout).
//
// Nothing beyond the disk's block count or the medium's end is read: a chain
// or position that reaches there gives an empty output and 1.
//
// Threads: the caller's; no state survives a call.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kEnsoniqGkhHeaderBytes = 58;

// What GetEnsoniqData finds of one wave sample of an instrument image.
struct EnsoniqWaveInfo {
    int32_t wave = 0;           // the wave sample asked for
    int32_t wavePos = 0;        // image position of its header
    int32_t sourceWave = 0;     // the wave sample whose data it plays (itself or byte 34)
    int32_t sourcePos = 0;      // image position of that one's header
    int32_t layer = 0;          // the layer whose key table names the wave sample
    int32_t layerPos = 0;       // image position of that layer
    int32_t sourceLayer = 0;    // the layer of the source wave sample
    int32_t sourceLayerPos = 0; // image position of that layer
    int32_t lowKey = 0;         // the first run of keys (0 .. 87) that names the wave
    int32_t highKey = 0;        //   sample; both unchanged when no key does
    int32_t layerByte40 = 0;
    int32_t layerByte42 = 0;
    // For each patch select k (0 .. 3) whose mask holds the layer, k OR'd in.
    int32_t patchSelects = 0;
};

// The bitmap offset of the medium: 96 for ".eda", 160 for ".ede" images
// (their root part holding the extension, case as written), else 0.
int32_t EnsoniqBitmapOffset(const std::u16string& path);

// Reads the instrument named `name` (compared exactly with the directory's
// 12-character names, trailing spaces removed) from the directory at
// `directoryBlock` (0 means 3) into `image`: (n + 1) × 512 bytes, the first
// 512 zero, then its n blocks (n = its packed size at offset 0 / 512). The
// blocks are read in one call when the entry says they are contiguous,
// else along the allocation table. 2 on success; 1 (image unchanged) when no
// instrument bears the name, a read fails or comes back short, or a block
// lies beyond the disk. Logs "Entering ReadEnsoniq", "  inDirLoc: <block>"
// and "InstSize: <n>".
int32_t ReadEnsoniq(const std::u16string& path, ByteArray& image, int32_t directoryBlock,
    const std::u16string& name);

// Fills `blocks` with the `count` blocks of the chain from `firstBlock`
// along the allocation table (each block number shifted by the bitmap of
// `bitmapOffset`, see above) and gives the first block when every block
// follows its predecessor directly, else -1. A chain that reaches a block
// beyond the disk leaves the rest of the list -1; a count beyond the disk's
// block count, or a disk that cannot be read, leaves the list empty (-1).
int32_t GetEnsoniqChain(const std::u16string& path, int32_t firstBlock, int32_t count, std::vector<int32_t>& blocks,
    int32_t bitmapOffset);

// `out` becomes (count + 1) × 512 bytes: 512 zeros, then the listed blocks,
// each run of consecutive numbers read in one call. 2; 1 (out empty) for a
// negative block, one beyond the disk, or a read that fails or comes back
// short.
int32_t ReadEnsoniqBlockList(const std::u16string& path, const std::vector<int32_t>& blocks, ByteArray& out);

// Reads one wave sample, its 288-byte header followed by its sample data,
// into `out`. On a drive or image the header position counts from the
// instrument's first block (for a ".gkh" image including the 58 header
// bytes) and the instrument's blocks are followed along the allocation
// table; in an instrument file it is a file offset. A wave sample that plays
// another one's data (header byte 34) gets that one's data and keeps its own
// header bytes 4 .. 287. 2; 1 (out empty) when the header or its data lie
// beyond the instrument, the file or the disk.
int32_t ReadEnsoniqWave(const std::u16string& path, int32_t firstBlock, int32_t headerPosition, ByteArray& out);

// Finds, in an instrument image, the header, layer, key range and data
// source of wave sample `wave` (1 .. 127). True when the layer is 0 .. 7,
// the source wave sample below 128, and the headers (288 bytes) and layer
// (224 bytes) lie inside the image; false for a wave number outside 1 ..
// 127. Such a number, and a layer outside 0 .. 7, are reported to
// AssertFailed.
bool GetEnsoniqData(const ByteArray& image, int32_t wave, EnsoniqWaveInfo& info);

} // namespace morvex
