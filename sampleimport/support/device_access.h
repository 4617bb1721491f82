#pragma once
// Raw sampler media: CD-ROMs in the machine's drives and disk-image files,
// read in 512-byte blocks whatever the medium's own sector size, and the
// recognition of the sampler family whose file system a medium carries.
//
// A source path names its medium in one of three forms:
// - a drive path starts with a decimal digit: the number before the first
//   "\" (the whole path without one), truncated, AND 7, is the CD drive
//   ("10\x" is drive 2); the rest names levels inside the medium;
// - an image path "{image file}rest": the file between the braces;
// - any other text: the whole text is the image file.
//
// CD drives are the kernel's SCSI CD-ROM devices: drive n is the device file
// "sr<n>" in the device folder (normally /dev; any file there serves, which
// is how tests put a drive in place) and shows in the block-device folder
// (normally /sys/block) as "sr<n>". A drive is read in whole 2,048-byte
// sectors, in chunks of at most 60 sectors, through the installed
// DriveReader.
//
// Some images carry their sampler data 600 blocks into the file. When
// GetDeviceType finds a family only there, it enters the image in a
// process-wide list, and every later ReadDeviceData of that image starts 600
// blocks further.
//
// Results: 2 when a read is done, 1 when it failed. Drive reads log "OUT
// RB2" and an empty line to the session log; a drive that cannot be opened
// logs "Error opening <device>" and reads as zeros.
//
// Threads: any thread; the offset-image list is guarded. Set the folders and
// the reader while no session runs.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// ---- Reading ----

// `count` blocks from block `first` of the medium into `bytes`, with the
// offset of an image that GetDeviceType entered in the offset-image list.
int32_t ReadDeviceData(const std::u16string& path, int32_t first, int32_t count, ByteArray& bytes);

// `count` blocks from block `first` of the medium as it lies:
// - a drive: `bytes` becomes count × 512 bytes (zeros where the drive gave
//   nothing), result 2. Count 0 or less gives an empty array and 2.
// - an image: count × 512 bytes from byte first × 512, fewer when the file
//   ends first (none from a position past its end); 2 when read, 1 (the
//   array unchanged, the path logged as unreadable) when the file cannot be
//   read. Count 0 or less gives an empty array and 2.
// A negative first block, and a drive run of more than 2^31 - 1 bytes, are
// reported to AssertFailed and give an empty array and 1.
int32_t ReadDeviceBlocks(const std::u16string& path, int32_t first, int32_t count, ByteArray& bytes);

// The image file of an image path: the text between "{" and "}", or the
// whole path.
std::u16string ImagePath(const std::u16string& path);

// ---- Recognition ----

// The sampler family of the medium, as decimal text: "0" not recognised,
// "1" an image that cannot be read, "2" an empty image; "8" Akai MPC, "9"
// Synclavier, "10" Akai, "11" E-mu, "12" Ensoniq, "13" Kurzweil, "14" Roland
// S-770 family, "15" Macintosh HFS, "16" Yamaha, "24" Fairlight, "25" Peavey
// DPM-SP, "26" Roland S-50/S-550. Reads blocks 0 to 2 (and a few more for
// some families) and logs "Return value in GetDeviceType: <read result>"
// and "DeviceCode: <path>". Only bytes that exist are tested.
std::u16string GetDeviceType(const std::u16string& path);

// Forgets the offset-image list. For tests only; never while a session runs.
void ResetOffsetImagesForTests();

// ---- Drives ----

// Appends "<letter>:<device>" for each CD drive ("D:/dev/sr0"): letters from
// D on in drive order, so a device's last character is its drive number.
// Logs one line "<letter>:: |<device>|" per letter C to Z (an empty device
// for letters without a drive).
void EnumCdDrives(std::vector<std::u16string>& list);
inline void ListCdDrives(std::vector<std::u16string>& list) { EnumCdDrives(list); }

// The numbers n of the CD drives ("sr<n>" in the block-device folder),
// ascending. Logs nothing.
std::vector<int32_t> CdDriveNumbers();

// The device file of drive n: "<device folder>/sr<n>".
std::u16string CdDevicePath(int32_t drive);

// Where drives are found: the device folder (default "/dev") and the
// block-device folder (default "/sys/block"). An empty text restores the
// default.
void SetCdDeviceFolders(const std::u16string& deviceFolder, const std::u16string& blockFolder);

// Opens and reads a drive's device file. Tests install one that records.
class DriveReader {
public:
    virtual ~DriveReader() = default;
    // A handle of the device opened for reading, or -1 when it cannot be
    // opened.
    virtual int open(const std::u16string& device) = 0;
    // Reads up to `count` bytes at byte `position`; the count read.
    virtual uint64_t read(int handle, int64_t position, unsigned char* data, uint64_t count) = 0;
    virtual void close(int handle) = 0;
};

// The reader of the device files themselves.
DriveReader& SystemDriveReader();
// Installs `reader` (null restores the system reader) and returns the one
// it replaces. The reader must outlive its installation.
DriveReader* SetDriveReader(DriveReader* reader) noexcept;

} // namespace morvex
