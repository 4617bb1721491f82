/*
 * Reads E-mu disks by sector, follows banks through the FAT and builds an in-memory image of a
 * bank behind a 512-byte header. ReadEmu drives the work: ReadEmuDiskInfo supplies block size and
 * FAT, the walk over the links gives the block list, and one long read or ReadEmuFragmented fills
 * the image. The bank directory comes last, since its entry supplies the header bytes and the
 * length the image is trimmed to. An EOS bank without a TOC gets one before trimming, so the
 * inserted bytes count towards its length. Preset codes branch off early to their own readers.
 */
#include "sampleimport/formats/emu/emu_disk.h"

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu/emu_presets.h"
#include "sampleimport/formats/emu/eos_bank.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace morvex {
namespace {

using namespace emu;

constexpr const char* kEmuDiskSource = "E3E4";
constexpr int32_t kLargestExponent = 15;

std::u16string decimal(int64_t value)
{
    return Utf8ToWide(std::to_string(value));
}

// Inverse of the 2^(e+6) block size: the smallest e whose block holds blockSize sectors. 64 gives
// 0, 128 gives 1 and 512 gives 3; the limit of 30 ends the loop for sizes no exponent reaches.
int32_t exponentOf(int32_t blockSize)
{
    int32_t e = 0;
    while (e < 30 && (int64_t { 1 } << (e + 6)) < blockSize)
        ++e;
    return e;
}

// The bank directory entry in use whose first block is `first`, -1 when none.
int64_t findEntry(const ByteArray& directory, int32_t first)
{
    // Entries not marked in use are passed over even when their block number matches, so a deleted
    // bank's entry cannot lend its name or length. The disk field has 16 bits, so a first block
    // above 65535 or below 0 matches nothing.
    for (int64_t e = 0; fits(directory, e, kEmuDirEntryBytes); e += kEmuDirEntryBytes) {
        if (u8(directory, e + 26) >= 0x80 && u16le(directory, e + 18) == static_cast<uint32_t>(first))
            return e;
    }
    return -1;
}

bool startsWith(const ByteArray& sector, const char* text)
{
    const std::u16string wanted = Utf8ToWide(text);
    const std::u16string found = GetStringFromByteArray(sector, 0, static_cast<int32_t>(wanted.size()));
    return TrimControlChars(found) == wanted;
}

// Inserts a table of contents into an EOS bank image that has none; the
// number of bytes the bank grew by.
int64_t insertTOC(ByteArray& image)
{
    // BuildEOSTOC works on a copy of the form's first sector (image bytes 512 to 1023) and leaves
    // in w the FORM header followed by the TOC chunk.
    ByteArray w;
    w.Allocate(512);
    copyPart(w, 0, image, 512, 512);
    int32_t start = 512;
    BuildEOSTOC(u"FILE", start, w, image);
    const int64_t tocLength = u32be(w, 16);
    // The bank grows by the TOC data, its 8-byte chunk header and the multimap chunk that follows
    // it.
    const int64_t growth = tocLength + 8 + kEOSMultimapBytes;
    const int64_t old = static_cast<int64_t>(image.size());
    image.ResizePreserve(static_cast<uint64_t>(old + growth));
    // The chunks behind the 12-byte FORM header (512 + 12 = 524) must move up before the TOC is
    // copied in, or the copy would overwrite them.
    if (old > 524)
        image.MoveMem(static_cast<uint64_t>(524 + growth), image, 524, static_cast<uint64_t>(old - 524));
    // tocLength + 20 covers the FORM header (12), the TOC chunk header (8) and the entries. With
    // 64 bytes of entries this ends at 512 + 84 = 596, which is where the multimap goes (64 +
    // 532).
    copyPart(image, 512, w, 0, tocLength + 20);
    ByteArray multimap;
    MakeE4MaChunk(multimap);
    copyPart(image, tocLength + 532, multimap, 0, kEOSMultimapBytes);
    for (int64_t k = 1; k * kEOSTocEntryBytes < tocLength; ++k) {
        const int64_t at = 532 + kEOSTocEntryBytes * k + 8;
        put32be(image, at, u32be(image, at) + static_cast<uint32_t>(growth));
    }
    // The form's own length field must cover the inserted chunks too, since a chunk walk uses it
    // as its end.
    put32be(image, 516, u32be(image, 516) + static_cast<uint32_t>(growth));
    return growth;
}

// Failure exit of ReadEmu and ReadEmuFragmented: the caller gets status 1 and never a half-built
// image.
int32_t refuse(ByteArray& image)
{
    image.Clear();
    return 1;
}

} // namespace

ByteArray ReadEmuSectors(const std::u16string& device, int64_t first, int64_t count, bool* complete)
{
    ByteArray bytes;
    if (complete != nullptr)
        *complete = false;
    // The device call takes 32-bit sectors and counts, and INT32_MAX / 512 keeps the byte count
    // within 32 bits as well. A request outside these ranges gives an empty array with `complete`
    // false.
    if (first < 0 || first > INT32_MAX || count < 0 || count > INT32_MAX / 512)
        return bytes;
    if (ReadDeviceData(device, static_cast<int32_t>(first), static_cast<int32_t>(count), bytes) != 2) {
        bytes.Clear();
        return bytes;
    }
    // A short read still counts as success here; only `complete` tells the caller that fewer than
    // count x 512 bytes arrived.
    if (complete != nullptr)
        *complete = static_cast<int64_t>(bytes.size()) >= count * 512;
    return bytes;
}

int32_t ReadEmuDiskInfo(const std::u16string& device, EmuDiskData& data, ByteArray& fat, ByteArray& folders)
{
    // Reset first, so that after a failed header read or a refused exponent BlockSize is 0, which
    // the chain helpers and the listing test for before they divide.
    data = EmuDiskData {};
    ByteArray header;
    const int32_t status = ReadDeviceData(device, 0, 1, header);
    if (status != 2)
        return status;
    const uint32_t exponent = u8(header, 40);
    if (exponent > kLargestExponent)
        return 1;
    data.Header4 = static_cast<int32_t>(u32le(header, 4));
    // Exponent 3 gives 2^9 = 512 sectors, or 256 KiB; the largest one allowed, 15, gives 2^21
    // sectors, or 1 GiB.
    data.BlockSize = static_cast<int32_t>(std::pow(2.0f, static_cast<float>(exponent + 6)));
    data.FolderStart = static_cast<int32_t>(u8(header, 8));
    data.FolderLen = static_cast<int32_t>(u8(header, 12));
    data.Status = status;
    data.FATLen = static_cast<int32_t>(u8(header, 28));
    data.BankStart = static_cast<int32_t>(u32le(header, 16));
    data.BankLen = static_cast<int32_t>(u32le(header, 20));
    data.DataStart = static_cast<int32_t>(u32le(header, 32));
    data.Header36 = static_cast<int32_t>(u32le(header, 36));
    fat.Clear();
    // The folder table is read only once the FAT has arrived; when the FAT read fails, `folders`
    // keeps what the caller passed in and the FAT's status is returned.
    int32_t result = ReadDeviceData(device, static_cast<int32_t>(u8(header, 24)), data.FATLen, fat);
    if (result == 2) {
        folders.Clear();
        result = ReadDeviceData(device, data.FolderStart, data.FolderLen, folders);
    }
    return result;
}

bool IdentifyEmuObject(const std::u16string& device, int32_t& sector, int32_t& code)
{
    ByteArray bytes;
    if (ReadDeviceData(device, sector, 1, bytes) != 2)
        return false;
    if (startsWith(bytes, "FORM")) {
        code = kEmuEOSBank;
        return true;
    }
    // The family names are compared after control characters are trimmed from the sector's text,
    // and `code` is written only on a match.
    for (const char* text : { "EMULATOR THREE", "EMULATOR 3X", "EMU SI-32 v3" }) {
        if (startsWith(bytes, text)) {
            code = kEmuE3Bank;
            return true;
        }
    }
    if (fits(bytes, 0, 2) && u8(bytes, 0) == 0xAC && u8(bytes, 1) == 0x81) {
        code = kEmuEmaxBank;
        return true;
    }
    return false;
}

int32_t EmuFatLink(const ByteArray& fat, int64_t block)
{
    // Links are 16 bits wide, so block n sits at byte 2n. A FAT of 1024 bytes holds blocks 0 to
    // 511: asking for block 512, or finding a link to it, gives the chain end.
    if (block < 0 || !fits(fat, 2 * block, 2))
        return kEmuChainEnd;
    const int32_t link = static_cast<int32_t>(u16le(fat, 2 * block));
    // A link to a block that the FAT does not hold ends the chain.
    return fits(fat, 2 * int64_t { link }, 2) ? link : kEmuChainEnd;
}

bool GetEmuChainSectors(const ByteArray& fat, const EmuDiskData& data, const int32_t& firstBlock,
    std::vector<int32_t>& sectors)
{
    bool contiguous = true;
    int64_t block = firstBlock;
    // The cap on blocks also ends a chain whose links run in a circle.
    for (int32_t walked = 0; walked < kEmuLargestChain; ++walked) {
        // Blocks count from 1: with DataStart 100 and 64 sectors per block, block 3 covers sectors
        // 228 to 291.
        const int64_t first = int64_t { data.DataStart } + (block - 1) * data.BlockSize;
        for (int64_t i = 0; i < data.BlockSize; ++i) {
            const int64_t sector = first + i;
            // Sectors already appended stay in the vector when a later one leaves the 32-bit
            // range.
            if (sector < INT32_MIN || sector > INT32_MAX)
                return false;
            sectors.push_back(static_cast<int32_t>(sector));
        }
        const int32_t link = EmuFatLink(fat, block);
        if (link == kEmuChainEnd)
            break;
        if (link != block + 1)
            contiguous = false;
        block = link;
    }
    return contiguous;
}

bool IsEmuChainFragmented(const int32_t& firstSector, const EmuDiskData& data, const ByteArray& fat)
{
    if (data.BlockSize <= 0)
        return false;
    int64_t k = (int64_t { firstSector } - data.DataStart) / data.BlockSize + 1;
    if (EmuFatLink(fat, k) == kEmuChainEnd)
        return false;
    // Each step moves one entry on, so the walk ends at the end of the FAT.
    for (;;) {
        // Neighbouring FAT entries are compared; the links are not followed. Entries 5 to 7
        // holding 6, 7 and the end mark are unfragmented, while entry 5 holding 6 and entry 6
        // holding 9 is a break.
        const int32_t next = EmuFatLink(fat, k + 1);
        if (next == kEmuChainEnd)
            return false;
        if (next != EmuFatLink(fat, k) + 1)
            return true;
        ++k;
        if (EmuFatLink(fat, k) == kEmuChainEnd)
            return false;
    }
}

int64_t GetEmuEntryLength(const ByteArray& directory, int64_t entry, int64_t blockBytes)
{
    // The last block and the last sector count only as far as they are used. Three blocks of 32768
    // bytes, 2 sectors in the last and 100 bytes in the last sector give 65536 + 512 + 100 =
    // 66148. An entry of zeros gives a negative length, which callers must expect.
    return int64_t { u16le(directory, entry + 24) } + blockBytes * (int64_t { u16le(directory, entry + 20) } - 1)
        + 512 * int64_t { u16le(directory, entry + 22) } - 512;
}

int32_t ReadEmuFragmented(const std::u16string& device, const std::vector<int32_t>& blocks, int32_t dataStart,
    int32_t blockSize, ByteArray& image)
{
    const int64_t blockBytes = int64_t { blockSize } * 512;
    const int64_t size = kEmuEfeHeaderBytes + static_cast<int64_t>(blocks.size()) * blockBytes;
    if (blockSize <= 0 || size > kLargestImage)
        return refuse(image);
    // The runs are read first, and a run the medium gives only in part ends
    // the bank: the image holds what the medium holds, so a chain naming
    // blocks beyond a small image (or huge blocks) never asks for the
    // memory of data that is not there.
    std::vector<std::pair<int64_t, ByteArray>> runs;
    int64_t end = kEmuEfeHeaderBytes;
    for (size_t d = 0; d < blocks.size();) {
        // Blocks with consecutive numbers are joined into one device read: 5, 6, 7, 12 takes two
        // reads, of three blocks and of one.
        size_t n = 1;
        while (d + n < blocks.size() && int64_t { blocks[d + n] } == int64_t { blocks[d] } + static_cast<int64_t>(n))
            ++n;
        ByteArray run = ReadEmuSectors(device, int64_t { dataStart } + (int64_t { blocks[d] } - 1) * blockSize,
            static_cast<int64_t>(n) * blockSize);
        const int64_t at = kEmuEfeHeaderBytes + static_cast<int64_t>(d) * blockBytes;
        const int64_t length = std::min<int64_t>(static_cast<int64_t>(run.size()), static_cast<int64_t>(n) * blockBytes);
        if (length > 0) {
            end = std::max(end, at + length);
            runs.emplace_back(at, std::move(run));
        }
        if (length < static_cast<int64_t>(n) * blockBytes)
            break;
        d += n;
    }
    // With nothing read, `end` is still the header size, so the image is just the header and the
    // status is still 2.
    image.Allocate(static_cast<uint64_t>(std::min(size, end)));
    for (const auto& [at, run] : runs)
        copyPart(image, at, run, 0, std::min<int64_t>(static_cast<int64_t>(run.size()), size - at));
    return 2;
}

int32_t ReadEmu(const std::u16string& device, ByteArray& image, int32_t objLoc, int32_t parentLoc, int32_t code)
{
    WriteLog(u"Entering ReadEmu");
    WriteLog(u"  DeviceCode: " + device);
    WriteLog(u"  ObjLoc: " + IntToStr(objLoc));
    WriteLog(u"  ParentLoc: " + IntToStr(parentLoc));
    EmuDiskData data;
    ByteArray fat;
    ByteArray folders;
    if (ReadEmuDiskInfo(device, data, fat, folders) != 2)
        return 1;
    switch (code) {
    case kEmuEOSBank:
    case kEmuE3Bank:
    case kEmuEmaxBank:
    case kEmuEmaxPreset:
        break;
    case kEmuEOSPreset:
        return ReadEmuEOSPreset(device, image, objLoc, parentLoc, data, fat);
    case kEmuE3Preset:
        return ReadEmuE3Preset(device, image, objLoc, parentLoc, data, fat);
    default:
        WriteLog(u"Out of Emu Read...");
        return 2;
    }

    const int64_t blockBytes = int64_t { data.BlockSize } * 512;
    // Status 2 from ReadEmuDiskInfo means BlockSize is at least 64, so this division is defined.
    const int64_t first = (int64_t { objLoc } - data.DataStart) / data.BlockSize + 1;
    std::vector<int32_t> blocks;
    bool fragmented = false;
    // Block numbers are collected, not sectors, because the fragmented read joins neighbours by
    // block number. One link that is not block + 1 is enough to choose that path.
    for (int64_t block = first; static_cast<int32_t>(blocks.size()) < kEmuLargestChain;) {
        if (block < INT32_MIN || block > INT32_MAX)
            return refuse(image);
        blocks.push_back(static_cast<int32_t>(block));
        const int32_t link = EmuFatLink(fat, block);
        if (link == kEmuChainEnd)
            break;
        if (link != block + 1)
            fragmented = true;
        block = link;
    }
    // Checked before any data is read, so an oversized chain costs no memory.
    if (static_cast<int64_t>(blocks.size()) * blockBytes + kEmuEfeHeaderBytes > kLargestImage)
        return refuse(image);

    if (!fragmented) {
        WriteLog(u"EMU: Contigious...");
        bool complete = false;
        const int64_t start = int64_t { data.DataStart } + (first - 1) * data.BlockSize;
        ByteArray bytes = ReadEmuSectors(device, start, static_cast<int64_t>(blocks.size()) * data.BlockSize, &complete);
        // A contiguous read that comes back short is kept; only one that yields nothing at all is
        // refused.
        if (bytes.empty() && !complete) {
            AssertFailed(kEmuDiskSource, "ReadEmu", __LINE__);
            return refuse(image);
        }
        WriteLog(u"EFE Size right after: " + decimal(static_cast<int64_t>(bytes.size())));
        image.Allocate(bytes.size() + kEmuEfeHeaderBytes);
        copyPart(image, kEmuEfeHeaderBytes, bytes, 0, static_cast<int64_t>(bytes.size()));
    } else {
        WriteLog(u"EMU: Non-Contigious...");
        WriteLog(u"Reading fragmented bank...");
        if (ReadEmuFragmented(device, blocks, data.DataStart, data.BlockSize, image) != 2)
            return 1;
    }
    WriteLog(u"Writing EMU header, for StartBlock: " + decimal(first));
    WriteLog(u"ParentLoc: " + IntToStr(parentLoc));

    ByteArray directory;
    const int32_t status = ReadDeviceData(device, data.BankStart, data.BankLen, directory);
    // Without a readable directory the image has no header data, so it is dropped and the device's
    // status is passed on.
    if (status != 2) {
        image.Clear();
        return status;
    }
    if (directory.empty())
        return 2;
    const int64_t entry = findEntry(directory, static_cast<int32_t>(first));
    if (entry >= 0) {
        // The 16 name bytes are padded with spaces in the image where the disk pads with zeros;
        // the entry's other 16 bytes are copied unchanged.
        for (int64_t i = 0; i < 16; ++i) {
            const uint32_t c = u8(directory, entry + i);
            image[static_cast<uint64_t>(i)] = static_cast<uint8_t>(c == 0 ? ' ' : c);
        }
        copyPart(image, 16, directory, entry + 16, 16);
    }
    WriteLog(u"Writing more EMU headers: Size Received: " + decimal(static_cast<int64_t>(image.size())));

    int64_t growth = 0;
    // Cuts the image to header plus directory length; false only when that size passes the limit.
    // With no matching entry the image stays as read. A negative length counts as 0 and leaves the
    // header alone.
    const auto exactSize = [&](int64_t length) {
        if (entry < 0)
            return true;
        const int64_t size = std::max<int64_t>(length, 0) + kEmuEfeHeaderBytes;
        if (size > kLargestImage)
            return false;
        // The entry's length only trims what was read: a length beyond it
        // (a damaged directory) would add nothing but zeros, and the memory
        // for them.
        if (size < static_cast<int64_t>(image.size()))
            image.ResizePreserve(static_cast<uint64_t>(size));
        return true;
    };
    if (!tagAt(image, 512, "FORM")) {
        WriteLog(u"Emu ESi exact size");
        // With entry -1 the length comes from the first directory entry, but it only reaches the
        // log, since exactSize then ignores it.
        const int64_t n = GetEmuEntryLength(directory, std::max<int64_t>(entry, 0), blockBytes);
        WriteLog(u"Was: " + decimal(static_cast<int64_t>(image.size())));
        WriteLog(u"Now: " + decimal(n + kEmuEfeHeaderBytes));
        if (!exactSize(n))
            return refuse(image);
    } else {
        WriteLog(u"Got Emu EOS FORM header");
        if (!tagAt(image, 524, "TOC1")) {
            WriteLog(u"No TOC, build one");
            growth = insertTOC(image);
        }
        WriteLog(u"DirBuff: " + decimal(static_cast<int64_t>(directory.size())));
        WriteLog(u"eData.BlockSize: " + IntToStr(data.BlockSize));
        WriteLog(u"TOCOffset: " + decimal(growth));
        const int64_t n = GetEmuEntryLength(directory, std::max<int64_t>(entry, 0), blockBytes);
        WriteLog(u"Got Emu length for Bank: " + decimal(growth + n));
        // The directory describes the bank as it lies on disk, so the inserted TOC bytes are
        // added; without them the end of the bank would be cut off.
        if (!exactSize(growth + n))
            return refuse(image);
    }
    const int32_t exponent = exponentOf(data.BlockSize);
    // Replaces the byte that came from the directory entry: blocks of 512 sectors store 3.
    image[27] = static_cast<uint8_t>(exponent);
    WriteLog(u"EFE size: " + decimal(static_cast<int64_t>(image.size())));
    WriteLog(u"EFE[27]: " + IntToStr(exponent));
    WriteLog(u"GetFourIntelEmu: " + decimal(GetFourIntelEmu(image, 20)));
    // The header's length field was copied from the directory and must grow with the inserted TOC.
    if (growth > 0)
        SetFourIntelEmu(image, 20, static_cast<int32_t>(GetFourIntelEmu(image, 20) + growth),
            static_cast<uint8_t>(exponent));
    WriteLog(u"Out of Emu Read...");
    return 2;
}

} // namespace morvex
