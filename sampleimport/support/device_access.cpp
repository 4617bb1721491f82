/*
 * Reads 512-byte blocks from CD drives or from image files and recognises the sampler family of a
 * medium by signatures in its first blocks. The block reads meet in readBlocks, where a path that
 * starts with a digit goes to readDrive and any other is loaded as an image. GetDeviceType also
 * notes images whose data starts 600 blocks in, and ReadDeviceData shifts its reads for those, so
 * the type must be asked for before the data is read. The folders and the image list each have
 * their own mutex, and the installed reader is atomic.
 */
#include "sampleimport/support/device_access.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace morvex {

namespace {

constexpr const char* kDeviceAccessSource = "sampleimport/BinAkaiOp";

constexpr int64_t kBlockBytes = 512;
constexpr int64_t kSectorBytes = 2048;
constexpr int64_t kBlocksPerSector = 4;
constexpr int64_t kChunkSectors = 60;
constexpr int64_t kChunkBytes = kChunkSectors * kSectorBytes; // 122,880
// Where the sampler data of an offset image starts.
constexpr int32_t kImageOffsetBlocks = 600;

// Guards the two folder names below. It is not recursive, so CdDevicePath must not be called while
// it is held.
std::mutex foldersMutex;
std::u16string deviceFolder = u"/dev";
std::u16string blockFolder = u"/sys/block";

std::mutex offsetImagesMutex;
// Filled by GetDeviceType and consulted by ReadDeviceData. An entry stays until
// ResetOffsetImagesForTests clears the list.
std::vector<std::u16string> offsetImages;

// Null stands for the system reader. The pointer is not owned, so an installed reader must outlive
// every read that uses it.
std::atomic<DriveReader*> installedReader { nullptr };

class SystemReader : public DriveReader {
public:
    int open(const std::u16string& device) override
    {
        std::string native;
        // A path that cannot be converted gives -1, the same answer as a failed open, so readDrive
        // needs one test. O_CLOEXEC keeps the descriptor out of programs the process starts.
        return ToNativePath(device, native) ? ::open(native.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    }
    uint64_t read(int handle, int64_t position, unsigned char* data, uint64_t count) override
    {
        return ReadAt(handle, position, data, count);
    }
    void close(int handle) override { ::close(handle); }
};

DriveReader& reader()
{
    DriveReader* installed = installedReader.load();
    return installed ? *installed : SystemDriveReader();
}

bool isDrivePath(const std::u16string& path) { return StartsWithDigit(path); }

bool isOffsetImage(const std::u16string& image)
{
    std::lock_guard lock(offsetImagesMutex);
    return std::find(offsetImages.begin(), offsetImages.end(), image) != offsetImages.end();
}

void enterOffsetImage(const std::u16string& image)
{
    std::lock_guard lock(offsetImagesMutex);
    // Search and insertion share one lock, so two threads cannot enter the same image twice.
    if (std::find(offsetImages.begin(), offsetImages.end(), image) == offsetImages.end())
        offsetImages.push_back(image);
}

// Rounds up to a multiple of four blocks: 5 gives 8, 4 stays 4 and 0 stays 0.
int64_t roundUpToSector(int64_t blocks) { return (blocks + kBlocksPerSector - 1) / kBlocksPerSector * kBlocksPerSector; }

// Reads whole sectors covering blocks first .. first + count - 1 of the
// drive (first >= 0, count > 0) and keeps the wanted blocks.
int32_t readDrive(const std::u16string& path, int64_t first, int64_t count, ByteArray& bytes)
{
    const std::size_t separator = path.find(u'\\');
    // The drive number is the text before the first backslash, and the mask keeps it within 0 to
    // 7, so 9 would name drive 1.
    const int32_t drive = ValInt(separator == std::u16string::npos ? path : path.substr(0, separator)) & 7;
    const std::u16string device = CdDevicePath(drive);

    // The block's place in its sector; the run of blocks read covers whole
    // sectors from the sector that holds the first block.
    const int64_t e = first % kBlocksPerSector;
    int64_t run = 0;
    if (e == 0) {
        run = roundUpToSector(count);
    } else {
        // Example: first 6 and count 5 give e = 2 and rest = 3, so the run is 4 + 4 = 8 blocks, 4
        // to 11, which covers 6 to 10. With first 5 and count 2 the rest is -1, and one sector is
        // enough.
        const int64_t rest = count - (kBlocksPerSector - e);
        run = kBlocksPerSector + (rest > 0 ? roundUpToSector(rest) : 0);
    }
    // Tested before the allocation: a run must stay below 2 GiB, whole sectors included.
    if (run * kBlockBytes > INT32_MAX) {
        AssertFailed(kDeviceAccessSource, "ReadDeviceBlocks", __LINE__);
        bytes.Clear();
        return 1;
    }
    ByteArray staging;
    try {
        staging.Allocate(static_cast<uint64_t>(run * kBlockBytes));
    } catch (const std::bad_alloc&) {
        AssertFailed(kDeviceAccessSource, "ReadDeviceBlocks", __LINE__);
        bytes.Clear();
        return 1;
    }

    DriveReader& drives = reader();
    const int handle = drives.open(device);
    // A drive that cannot be opened is logged and still ends in 2 with the full count of blocks.
    // The result 1 marks requests that were refused before the open.
    if (handle < 0) {
        WriteLog(u"Error opening " + device);
    } else {
        const int64_t start = first / kBlocksPerSector * kSectorBytes;
        const int64_t sectors = run / kBlocksPerSector;
        // Sectors are read in pieces of at most 60: 130 sectors make pieces of 60, 60 and 10,
        // while 120 make two full ones, the case where the remainder is 0.
        const int64_t chunks = (sectors + kChunkSectors - 1) / kChunkSectors;
        for (int64_t i = 0; i < chunks; ++i) {
            const int64_t last = sectors % kChunkSectors;
            const int64_t n = i + 1 < chunks || last == 0 ? kChunkSectors : last;
            // A short read leaves zeros: the medium's structures then show
            // nothing there.
            drives.read(handle, start + i * kChunkBytes, staging.data() + i * kChunkBytes,
                        static_cast<uint64_t>(n * kSectorBytes));
        }
        drives.close(handle);
    }
    // Moves the wanted blocks to the front, 1,024 bytes down when e is 2. This must come before
    // the resize, which cuts off the end where some of them may still lie.
    if (e > 0)
        staging.MoveMem(0, staging, static_cast<uint64_t>(e * kBlockBytes), static_cast<uint64_t>(count * kBlockBytes));
    staging.ResizePreserve(static_cast<uint64_t>(count * kBlockBytes));
    bytes = std::move(staging);
    WriteLog(u"OUT RB2");
    WriteLog(u"");
    return 2;
}

// Gives 2 for a request that was carried out and 1 for one that failed. The position is 64-bit so
// that neither the 600-block shift nor the product with 512 overflows.
int32_t readBlocks(const std::u16string& path, int64_t first, int32_t count, ByteArray& bytes)
{
    if (first < 0) {
        AssertFailed(kDeviceAccessSource, "ReadDeviceBlocks", __LINE__);
        bytes.Clear();
        return 1;
    }
    if (isDrivePath(path)) {
        // Nothing to read counts as success with an empty array, so callers that need data must
        // test for emptiness as well as for 2.
        if (count <= 0) {
            bytes.Clear();
            WriteLog(u"OUT RB2");
            WriteLog(u"");
            return 2;
        }
        return readDrive(path, first, count, bytes);
    }
    if (count <= 0) {
        bytes.Clear();
        return 2;
    }
    // Widened before the product: 4,194,304 blocks of 512 bytes are 2^31, one more than a 32-bit
    // int holds.
    return LoadFile(ImagePath(path), bytes, first * kBlockBytes, int64_t { count } * kBlockBytes) ? 2 : 1;
}

// True when the `text` stands at `offset`, its bytes read as
// GetStringFromByteArray reads them; false when they lie beyond the data.
bool textAt(const ByteArray& bytes, int64_t offset, const std::u16string& text)
{
    // Needed because a match must lie wholly inside the data. Texts read this way lose trailing
    // spaces, so a signature must not end in one.
    if (offset + static_cast<int64_t>(text.size()) > static_cast<int64_t>(bytes.size()))
        return false;
    return GetStringFromByteArray(bytes, offset, static_cast<int32_t>(text.size())) == text;
}

bool byteIs(const ByteArray& bytes, uint64_t offset, unsigned char value)
{
    return offset < bytes.size() && bytes.data()[offset] == value;
}

uint32_t fourIntelAt0(const ByteArray& bytes)
{
    // Unsigned, so that it can be compared with constants above 0x7FFFFFFF such as 0x8EC033FA.
    return bytes.size() >= 4 ? static_cast<uint32_t>(GetFourIntel(bytes, 0)) : 0;
}

// The family of a medium whose blocks base .. base + 2 are `head`; 0 when
// none is recognised. Two families need a further block, read from `base`
// on.
int32_t recognise(const std::u16string& path, int64_t base, const ByteArray& head)
{
    // The first match wins, so the order of these tests is part of the result.
    if (textAt(head, 0, u"EMU3") || textAt(head, 0, u"EMX2"))
        return 11;
    if (textAt(head, 128, u";4@AENJ") || textAt(head, 19, u"h-u2"))
        return 10;
    if (byteIs(head, 550, 73) && byteIs(head, 551, 68) && byteIs(head, 1052, 79) && byteIs(head, 1053, 83))
        return 12;
    if (textAt(head, 4, u"S770") || textAt(head, 4, u"DJ-70"))
        return 14;
    if (textAt(head, 1024, u"BD") || textAt(head, 512, u"PM") || textAt(head, 0, u"ER"))
        return 15;
    if (textAt(head, 0, u"YAMAHA_dev3") || textAt(head, 512, u"YAMAHA_dev3"))
        return 16;
    if (textAt(head, 0, u"Peavey  DPM-SP"))
        return 25;
    if (textAt(head, 2, u"ROLAND S-50") || textAt(head, 2, u"ROLAND S-550"))
        return 26;
    // This branch decides for good: when the further block does not confirm the family, the answer
    // is 0 and the tests below are not tried. The block counts from the base, so at base 600 it is
    // block 728.
    if (head.size() >= 2 && GetTwoIntelSigned(head, 0) == 128) {
        ByteArray block;
        readBlocks(path, base + 128, 1, block);
        return byteIs(block, 0, 99) ? 9 : 0;
    }
    if (textAt(head, 32, u"ASTE") || fourIntelAt0(head) == 0x00806E17u)
        return 24;
    if ((byteIs(head, 0, 0xEB) && textAt(head, 3, u"MPC2000")) || textAt(head, 43, u"MPC2KXL") ||
        (byteIs(head, 0, 0xE9) && textAt(head, 3, u"MPC-60")))
        return 8;
    if (textAt(head, 3, u"KCDM") || textAt(head, 3, u"KMSI") || textAt(head, 2, u"IINSIGNIA") ||
        textAt(head, 3, u"**Y>BIHC") || textAt(head, 3, u")bV11IHC") || textAt(head, 3, u"(H+xCIHC"))
        return 13;
    // Final in the same way as the branch above, with three blocks read from base + 32.
    if (fourIntelAt0(head) == 0x8EC033FAu) {
        ByteArray blocks;
        readBlocks(path, base + 32, 3, blocks);
        return textAt(blocks, 3, u"FWB, LLC") ? 13 : 0;
    }
    return 0;
}

} // namespace

int32_t ReadDeviceBlocks(const std::u16string& path, int32_t first, int32_t count, ByteArray& bytes)
{
    // Positions are taken as given, without the shift that ReadDeviceData applies to offset
    // images.
    return readBlocks(path, first, count, bytes);
}

int32_t ReadDeviceData(const std::u16string& path, int32_t first, int32_t count, ByteArray& bytes)
{
    int64_t start = first;
    // A negative position is left unshifted so that readBlocks still refuses it; -1 would
    // otherwise become block 599.
    if (first >= 0 && !isDrivePath(path) && isOffsetImage(ImagePath(path)))
        start += kImageOffsetBlocks;
    return readBlocks(path, start, count, bytes);
}

std::u16string ImagePath(const std::u16string& path) { return BraceContent(path); }

std::u16string GetDeviceType(const std::u16string& path)
{
    ByteArray head;
    const int32_t result = readBlocks(path, 0, 3, head);
    WriteLog(u"Return value in GetDeviceType: " + IntToStr(result));
    WriteLog(u"DeviceCode: " + path);
    // The text then carries the read result, 1 or 2. Family codes run from 8 to 26 and an unknown
    // medium gives 0, so the meanings do not collide.
    if (result != 2 || head.empty())
        return IntToStr(result);
    int32_t code = recognise(path, 0, head);
    // Only images get a second try, at byte 600 * 512 = 307,200. The image is entered only when a
    // family is found there, since the entry shifts later data reads.
    if (code == 0 && !isDrivePath(path)) {
        ByteArray later;
        if (readBlocks(path, kImageOffsetBlocks, 3, later) == 2 && !later.empty()) {
            code = recognise(path, kImageOffsetBlocks, later);
            if (code != 0)
                enterOffsetImage(ImagePath(path));
        }
    }
    return IntToStr(code);
}

void ResetOffsetImagesForTests()
{
    std::lock_guard lock(offsetImagesMutex);
    offsetImages.clear();
}

std::vector<int32_t> CdDriveNumbers()
{
    std::u16string blocks;
    {
        std::lock_guard lock(foldersMutex);
        // Copied so that the lock is not held while the folder is listed.
        blocks = blockFolder;
    }
    std::vector<int32_t> drives;
    for (const FolderEntry& entry : ListFolder(blocks)) {
        const std::u16string& name = entry.name;
        // At most nine digits after the prefix keep the number within 32 bits. Names with anything
        // but digits there are passed over.
        if (name.size() > 2 && name.size() <= 11 && name.starts_with(u"sr") &&
            std::all_of(name.begin() + 2, name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            drives.push_back(ValInt(name.substr(2)));
    }
    // Sorted as numbers, so sr2 comes before sr10.
    std::sort(drives.begin(), drives.end());
    return drives;
}

void EnumCdDrives(std::vector<std::u16string>& list)
{
    const std::vector<int32_t> drives = CdDriveNumbers();
    for (char16_t letter = u'C'; letter <= u'Z'; ++letter) {
        // C stays the system's letter; drives take D on.
        const std::size_t at = static_cast<std::size_t>(letter - u'D');
        const std::u16string device = letter >= u'D' && at < drives.size() ? CdDevicePath(drives[at]) : u"";
        const std::u16string drive = std::u16string(1, letter) + u":";
        WriteLog(drive + u": |" + device + u"|");
        // Entries are appended, such as D:/dev/sr0; what the list held before stays.
        if (!device.empty())
            list.push_back(drive + device);
    }
}

std::u16string CdDevicePath(int32_t drive)
{
    std::lock_guard lock(foldersMutex);
    return RemovePathSeparator(deviceFolder) + u"/sr" + IntToStr(drive);
}

void SetCdDeviceFolders(const std::u16string& devices, const std::u16string& blocks)
{
    std::lock_guard lock(foldersMutex);
    // An empty name restores the default. Both folders change under one lock.
    deviceFolder = devices.empty() ? u"/dev" : devices;
    blockFolder = blocks.empty() ? u"/sys/block" : blocks;
}

DriveReader& SystemDriveReader()
{
    // Built on first use and shared by all callers.
    static SystemReader system;
    return system;
}

// Hands back the reader that was installed before, or null, so a caller can restore it. A read
// that already fetched its reader finishes with that one.
DriveReader* SetDriveReader(DriveReader* reader) noexcept { return installedReader.exchange(reader); }

} // namespace morvex
