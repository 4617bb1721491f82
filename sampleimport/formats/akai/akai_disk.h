#pragma once
// Akai S1000/S3000 hard disks, CD-ROMs and their images: the master
// partition table, the partition header with its volume list and file
// allocation table, and the copy of one volume (or one program with the
// samples it uses, or one sample) into an Akai volume image
// (akai_directory.h).
//
// Units: a sector is 512 bytes (the unit of ReadDeviceData), a block 8,192
// bytes (16 sectors). All numbers on the disk are little-endian.
//
// Disk layout:
// - master partition table, sector 34: the signed 16-bit value at byte
//   258 + 2k is the size of partition k in blocks (k = 0 is partition A).
//   Partition k starts at sector 16 x the sum of the sizes of partitions 0
//   to k-1, each with the low seven bits of its low byte cleared;
// - partition header, from the partition's first sector: the volume list of
//   100 entries of 16 bytes at byte 202 (name, kind byte at 12: 1 S1000, 3
//   or 7 S3000; first directory block at 14), and the FAT, one 16-bit entry
//   per block, at byte 1802 (read as 30 sectors from partition sector 3
//   without their first 266 bytes). Entry n names the block after block n of
//   its object; 0xC000 marks an object's last block.
//
// Every read goes through ReadDeviceData (support/device_access.h), so the
// source path may name a CD drive or an image file, in any of its forms.
//
// Results: 2 when every read succeeded, otherwise the status of the read
// that failed. A read that comes back shorter than asked (an image that
// ends inside an object) counts as failed (1).
//
// Threads: the caller's; one call at a time per array.

#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

using super_private_interface_to_sample_import_lib::CImportOptions;

inline constexpr int32_t kAkaiMasterTableSector = 34;
inline constexpr int32_t kAkaiFatBytes = 15094;
inline constexpr uint16_t kAkaiLastBlock = 0xC000;
// ReadAkaiAll's mode for one sample; any other mode reads programs and
// samples.
inline constexpr int32_t kAkaiSampleMode = 201;

// Where ReadAkaiAll reports how far it got.
class AkaiReadProgress {
public:
    virtual ~AkaiReadProgress() = default;
    // 0 .. 50: the share of the volume's objects read so far, halved (the
    // conversion that follows takes the other half).
    virtual void setPercent(int32_t percent) = 0;
};

// Copies objects of one volume from the medium into `image`.
// - `sourcePath` names the medium (a drive or image path), `requestPath`
//   the volume or object: its components (SplitPath) are the medium, the
//   partition ("Partition B": the letter after "partition", any case; A
//   when the word is missing), the volume and, when there are exactly four,
//   the object.
// - `directoryLocation`: the volume directory's first sector from the
//   partition start.
// - With four components, mode 201 reads the first sample of that name and
//   stops; another mode reads the first program of that name and the
//   samples its zones name (the source listing of the program tells them).
//   Otherwise every program and sample of the volume is read.
// - An entry is taken when its type is 0x70, 0x73, 0xF0 or 0xF3, its size
//   141 to 31,999,999 bytes and its first block from 1 to 16 x the
//   partition's size. When its signature differs from the first taken
//   entry's, the name in the object's first sector must match the
//   directory's. Once the first object is read, an S1000 object (0x70,
//   0x73) limits the walk to the first 125 entries (a 3,000-byte directory).
// - `results` gains one record per sample read (not in mode 201): type 37
//   (S1000) or 36 (S3000), part = partition start sector, volume =
//   directory location, offset = first block x 16, the sample's name, and
//   the request path (a volume) or its folder (one object) with the name.
// - `progress` may be null; `options` is not read.
// After a failed read the image holds only its directory area.
int32_t ReadAkaiAll(const std::u16string& sourcePath, ByteArray& image, const std::u16string& requestPath,
    int32_t directoryLocation, int32_t mode, SamplerObjectList& results, AkaiReadProgress* progress,
    const CImportOptions* options);

// The first sector of the partition at `index` (0 = A) by the master
// partition table `table` (sector 34), and in `bound` 16 x that partition's
// own (unmasked) size. Indexes beyond the table read sizes of 0.
int64_t AkaiPartitionStart(const ByteArray& table, int32_t index, int64_t& bound);

// Reads the object of `size` bytes whose first block is `firstBlock` of the
// partition at sector `partitionStart` into `out`, padded with zeros to a
// multiple of 8,192: one device read when its blocks are consecutive (or the
// FAT chain is broken, which is logged), else one read per run of
// consecutive blocks. A size of 0 or less gives an empty array and 2.
int32_t ReadAkaiObject(const std::u16string& devicePath, const ByteArray& fat, int64_t partitionStart,
    int32_t firstBlock, int32_t size, ByteArray& out);

// Fills `chain` (sized by the caller to the object's block count, at least
// 1) with the object's blocks from `firstBlock` along the FAT. True when
// they are consecutive, and also when the chain is broken: it does not end
// within the chain's length ("did not find EOF") or it leaves the FAT
// ("chain exceeding size of FAT"), both logged; the object is then read as
// one run. A chain that ends early leaves the remaining elements -1.
bool GetFileChain(const ByteArray& fat, std::vector<int32_t>& chain, int32_t firstBlock);

// Reads the blocks of `chain` into `out` (chain length x 8,192 bytes), one
// device read per run of consecutive block numbers (sector partitionStart
// + block x 16, run length x 16 sectors) placed at the run's place. Blocks
// of -1 (a chain that ended early) stay zero. 2, or the status of the first
// failed read (1 for a short one), which leaves `out` empty.
int32_t ReadAkaiBlockRuns(const std::u16string& devicePath, int64_t partitionStart,
    const std::vector<int32_t>& chain, ByteArray& out);

} // namespace morvex
