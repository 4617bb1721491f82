#pragma once
// E-mu disks and disk images (little-endian): a header in sector 0, a
// folder table, a bank directory of 32-byte entries, a FAT of 16-bit block
// links (0x7FFF ends a chain) and data blocks of 2^(e+6) sectors numbered
// from 1. ReadEmu turns one object into an EFE image: a 512-byte EFE header
// followed by the object (a whole bank, or one preset with its samples as a
// small bank of its own).
//
// Disk header: folder table start at 8 and length at 12, bank directory
// start at 16 and length at 20, FAT start at 24 and length at 28, sector of
// block 1 at 32, block size exponent e at 40.
//
// Directory entry: name at 0 (zero bytes pad), kind at 17, first block at
// 18, block count at 20, sectors in the last block at 22, bytes in the last
// sector at 24, flags at 26 (bit 7: in use), form type text at 28.
//
// Sizes taken from the disk are worked out in 64 bits: an object longer
// than 2 GiB is refused (1, empty image), and a FAT link beyond the FAT
// ends a chain.
//
// Threads: the caller's; each call reads what it needs from the disk.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// ReadEmu's type codes (the listing's entry type codes).
enum EmuObjectCode : int32_t {
    kEmuE3Bank = '(',
    kEmuE3Preset = ')',
    kEmuEOSBank = ',',
    kEmuEOSPreset = '-',
    kEmuEmaxBank = '/',
    kEmuEmaxPreset = '0',
};

inline constexpr int32_t kEmuChainEnd = 0x7FFF;
inline constexpr int32_t kEmuLargestChain = 1000;
inline constexpr int32_t kEmuDirEntryBytes = 32;

struct EmuDiskData {
    int32_t Header4 = 0;
    int32_t BlockSize = 0; // sectors per block
    int32_t FolderStart = 0;
    int32_t FolderLen = 0;
    int32_t Status = 0; // of the header read
    int32_t FATLen = 0;
    int32_t BankStart = 0;
    int32_t BankLen = 0;
    int32_t DataStart = 0;
    int32_t Header36 = 0;
};

// Reads the disk header, the FAT and the folder table; the status of the
// last read (2 success). A block size exponent above 15 (blocks of 2 GiB
// and more) gives 1.
int32_t ReadEmuDiskInfo(const std::u16string& device, EmuDiskData& data, ByteArray& fat, ByteArray& folders);

// The kind of the object at `sector` from its first bytes: ',' for an EOS
// bank, '(' for an Emulator III family bank, '/' for an Emax II bank (true);
// false with `code` unchanged otherwise.
bool IdentifyEmuObject(const std::u16string& device, int32_t& sector, int32_t& code);

// The FAT link of `block`; kEmuChainEnd for a block, or a link, beyond the
// FAT.
int32_t EmuFatLink(const ByteArray& fat, int64_t block);

// Appends the sectors of the chain from `firstBlock` (at most 1000 blocks);
// true when every link names the next block.
bool GetEmuChainSectors(const ByteArray& fat, const EmuDiskData& data, const int32_t& firstBlock,
    std::vector<int32_t>& sectors);

// Whether the FAT entries of the consecutive blocks from the object at
// `firstSector` stop counting up before a chain end.
bool IsEmuChainFragmented(const int32_t& firstSector, const EmuDiskData& data, const ByteArray& fat);

// The object length of the directory entry at `entry`, for blocks of
// `blockBytes` bytes.
int64_t GetEmuEntryLength(const ByteArray& directory, int64_t entry, int64_t blockBytes);

// Reads the blocks of `blocks` run by run into `image` behind 512 zero
// bytes; each block takes blockSize x 512 bytes, zeros where the disk gave
// nothing. A run that the medium gives only in part (an image file that
// ends inside it) ends the image there. 2, or 1 when the image would pass 2 GiB.
int32_t ReadEmuFragmented(const std::u16string& device, const std::vector<int32_t>& blocks, int32_t dataStart,
    int32_t blockSize, ByteArray& image);

// Builds the EFE image of the object: for the bank codes ObjLoc is its
// first sector; for the preset codes ObjLoc is the preset's byte offset in
// the bank at sector ParentLoc. 2 on success, 1 on failure; another code
// leaves the image as it is and gives 2.
int32_t ReadEmu(const std::u16string& device, ByteArray& image, int32_t objLoc, int32_t parentLoc, int32_t code);

} // namespace morvex
