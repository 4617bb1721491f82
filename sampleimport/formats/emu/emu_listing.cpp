/*
 * Lists what E-mu disks and bank files contain, one level per call. ListEmu loads the disk header,
 * FAT and folder table and hands them to EmuDiskListing, whose run picks a method by the request's
 * type code: disk, folder, bank or preset. The offset, part and size put into an entry are what
 * run reads when that entry is the next request, so writer and reader must agree on them. Banks on
 * disk are read through EmuBankMap, since their blocks may be scattered, while ListEmuBank and
 * ListEosBank read files by byte position. Appending an entry returns true when the listing has to
 * stop.
 */
#include "sampleimport/formats/emu/emu_listing.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu/emu_disk.h"
#include "sampleimport/formats/emu/eos_bank.h"
#include "sampleimport/samples/header_fields.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/collection.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {
namespace {

using emu::fits;
using emu::s16be;
using emu::u16le;
using emu::u32be;
using emu::u32le;
using emu::u8;

constexpr const char* kEmuListingSource = "..\\CDirectory";
constexpr int32_t kEmuDiskRequest = 11;
constexpr int32_t kEmuFolderEntry = 43;
constexpr int32_t kEmuBankSample = 42;
constexpr int32_t kEmuEosSampleChunk = 46;
constexpr int32_t kEmuEmaxSample = 9;
// In the Emulator III pointer tables a value from here up points to a sample, counted from this
// number; smaller values point to presets.
constexpr int64_t kEmuSamplePointer = 0x400000;
// Subtracted from an EMULATOR THREE preset pointer to get its byte position in the bank.
constexpr int64_t kEmuE3PresetBias = 106420;
constexpr int64_t kEmuEmaxHeadBytes = 0x7000;
constexpr int64_t kEmuEmaxSampleArea = 0x4000;
// The most sectors one listing read asks for (32 MiB): TOC lengths and
// preset sizes come from the disk.
constexpr int64_t kEmuListingMostSectors = 65536;


// Gives an empty array for a negative sector, which is what EmuBankMap::sector returns past a
// chain, so callers can pass that result straight in. The device status is not handed on, so
// callers check the size or use fits before trusting a position.
ByteArray emuSectors(const std::u16string& device, int64_t first, int64_t count)
{
    ByteArray bytes;
    if (first < 0 || first > INT32_MAX || count <= 0)
        return bytes;
    ReadDeviceData(device, static_cast<int32_t>(first), SaturateToInt32(std::min(count, kEmuListingMostSectors)), bytes);
    return bytes;
}

std::u16string emuName(const ByteArray& bytes, int64_t at, int32_t length = 16)
{
    return fits(bytes, at, 1) ? GetStringFromByteArray(bytes, at, length) : std::u16string();
}

bool emuTag(const ByteArray& bytes, int64_t at, const char* tag) { return emu::tagAt(bytes, at, tag); }

// The device sectors of a bank in bank order, found block by block along
// the FAT from its first sector.
class EmuBankMap {
public:
    // Starts at the block that contains firstSector. A sector before the data area, or a block
    // size of 0, leaves the map empty, and sector() then gives -1 for any position.
    EmuBankMap(const ByteArray& fat, const EmuDiskData& disk, int64_t firstSector) : disk_(disk)
    {
        if (disk.BlockSize <= 0 || firstSector < disk.DataStart)
            return;
        int64_t block = (firstSector - disk.DataStart) / disk.BlockSize + 1;
        // The same limit as in the disk reader, so a circular chain ends here too.
        for (int32_t walked = 0; walked < kEmuLargestChain; ++walked) {
            blocks_.push_back(block);
            const int32_t link = EmuFatLink(fat, block);
            if (link == kEmuChainEnd)
                break;
            block = link;
        }
    }
    // The device sector holding bank byte `at`; -1 past the chain.
    int64_t sector(int64_t at) const
    {
        if (at < 0 || disk_.BlockSize <= 0)
            return -1;
        // With 64 sectors per block, bank byte 40000 lies in bank sector 78, which is the chain's
        // second block (78 / 64 = 1), sector 14 in it.
        const int64_t index = at / 512;
        const auto k = static_cast<std::size_t>(index / disk_.BlockSize);
        if (k >= blocks_.size())
            return -1;
        return disk_.DataStart + (blocks_[k] - 1) * disk_.BlockSize + index % disk_.BlockSize;
    }

private:
    // Only a reference is kept, so the disk data must outlive the map.
    const EmuDiskData& disk_;
    std::vector<int64_t> blocks_;
};

// What the listing methods share about one disk. A default one, with block size 0 and no FAT, is
// enough for listing an Emax II file.
struct EmuDisk {
    std::u16string path;
    EmuDiskData data;
    ByteArray fat;
    ByteArray folders;
};

class EmuDiskListing {
public:
    EmuDiskListing(const ListingCall& call, EmuDisk& disk) : call_(call), disk_(disk) {}

    // Moves the list out, so a listing object serves one request.
    SamplerObjectList run()
    {
        const CSamplerObject& r = call_.request;
        switch (r.typeCode) {
        case 0:
        case kEmuDiskRequest: listDisk(); break;
        case kEmuFolderEntry: listFolder(r.part, r.size); break;
        case kEmuEOSBank: listEosBank(r.offset); break;
        case kEmuEOSPreset: listEosPreset(r.part, r.offset, r.size); break;
        // The head is 56 sectors (0x7000 bytes) and the sample area 32 sectors (0x4000 bytes). The
        // area starts 24 sectors (0x3000 bytes) in, so it is the tail of the same 0x7000 bytes.
        case kEmuEmaxBank: listEmaxBank(emuSectors(disk_.path, r.offset, 56), emuSectors(disk_.path, int64_t { r.offset } + 24, 32), r.offset); break;
        case kEmuEmaxPreset: listEmaxPreset(r.part, r.offset, r.size); break;
        case kEmuE3Bank: listE3Bank(r.offset); break;
        case kEmuE3Preset: listE3Preset(r.part, r.offset); break;
        case kEmuBankSample: AssertFailed(kEmuListingSource, "SubDirs", 1164); break;
        default: break;
        }
        return std::move(list_);
    }

    // The Emax II bank whose head (0x7000 bytes) and sample header area
    // (0x4000 bytes) are given; `bank` is its first sector.
    void listEmaxBank(const ByteArray& head, const ByteArray& area, int64_t bank)
    {
        // The head opens with 16-bit preset offsets, of which the low 15 bits count; each preset
        // ends where the next one starts. The loop covers 100 slots and reads one word more for
        // the last end. A slot whose successor is just 1 higher is empty and is skipped.
        for (int64_t v = 0; v <= 198; v += 2) {
            const int64_t at = u16le(head, v) & 0x7FFF;
            const int64_t next = u16le(head, v + 2) & 0x7FFF;
            if (next == at + 1)
                continue;
            SamplerObjectPtr entry = child(GetStringFromByteArray(head, at, 12));
            entry->typeCode = kEmuEmaxPreset;
            entry->offset = SaturateToInt32(at);
            entry->part = SaturateToInt32(bank);
            entry->size = SaturateToInt32(next - at);
            entry->hasContent = 0;
            if (append(std::move(entry)))
                return;
        }
        walkEmaxSamples(head, area, [&](int64_t w, int32_t number) {
            SamplerObjectPtr entry = child(u"Sample " + IntToStr(number));
            entry->typeCode = kEmuEmaxSample;
            // Turns an offset in the sample area into one in the bank head: w + 0x3000, so the
            // last record, at 0x3FE0, is at 0x6FE0.
            entry->offset = SaturateToInt32(w - kEmuEmaxSampleArea + kEmuEmaxHeadBytes);
            entry->part = SaturateToInt32(w);
            entry->size = emaxSampleBytes(area, w);
            entry->hasContent = 0;
            entry->isContainer = 0;
            return append(std::move(entry));
        });
    }

    // Hands over the entries when listEmaxBank was called directly and not through run.
    SamplerObjectList take() { return std::move(list_); }

private:
    SamplerObjectPtr child(const std::u16string& name)
    {
        SamplerObjectPtr entry = NewListingEntry(name, AddPathSeparator(WCharToStr(call_.request.path)) + name);
        entry->reference = DupWStr(name);
        return entry;
    }
    // True means stop: the calling method must return without adding more.
    bool append(SamplerObjectPtr entry) { return AppendListingEntry(list_, std::move(entry), call_.stopAfterFirst); }
    bool samplesWanted() const { return !call_.instrumentsOnly; }

    static bool folderInUse(const ByteArray& folders, int64_t at)
    {
        const uint32_t flag = u8(folders, at + 17);
        return flag == 0x80 || flag == 0x40;
    }
    // Counts the bank directory slots in use, up to the first whose low byte is 0xFF. Seven 16-bit
    // slots from byte 18 fill the 32-byte entry exactly.
    static int32_t folderSlots(const ByteArray& folders, int64_t at)
    {
        int32_t n = 0;
        while (n < 7 && u8(folders, at + 18 + 2 * n) != 0xFF)
            ++n;
        return n;
    }

    void listDisk()
    {
        // The header's folder length is bounded by the bytes that were really read.
        const int64_t length = std::min<int64_t>(int64_t { disk_.data.FolderLen } * 512, disk_.folders.size());
        std::vector<int64_t> used;
        for (int64_t at = 0; at + kEmuDirEntryBytes <= length; at += kEmuDirEntryBytes)
            if (folderInUse(disk_.folders, at))
                used.push_back(at);
        // A disk with a single folder shows that folder's banks directly, without a folder level
        // above them.
        if (used.size() == 1) {
            listFolder(used.front(), folderSlots(disk_.folders, used.front()));
            return;
        }
        if (used.size() < 2)
            return;
        std::u16string credit = ReadIniValue(u"EmuFactoryFolderName");
        // Folder names have 16 characters, so a longer setting is cut to that before the
        // comparison; a missing setting renames nothing.
        credit = credit == kNotThere ? std::u16string() : credit.substr(0, 16);
        for (const int64_t at : used) {
            std::u16string name = emuName(disk_.folders, at);
            if (!credit.empty() && name.substr(0, 16) == credit)
                name = u"Default Folder";
            SamplerObjectPtr entry = child(name);
            entry->typeCode = kEmuFolderEntry;
            entry->offset = SaturateToInt32(int64_t { disk_.data.FolderStart } * 512 + 32 * at);
            // run passes part and size back to listFolder as the entry's byte offset in the folder
            // table and its slot count.
            entry->part = SaturateToInt32(at);
            entry->volume = static_cast<int32_t>(u8(disk_.folders, at + 18));
            entry->size = folderSlots(disk_.folders, at);
            if (append(std::move(entry)))
                return;
        }
    }

    void listFolder(int64_t at, int64_t slots)
    {
        // The slot count only decides whether there is anything to list; the loop below looks at
        // all seven slots itself and skips those with the top bit set.
        if (slots < 1 || !fits(disk_.folders, at, kEmuDirEntryBytes))
            return;
        const int64_t blockBytes = int64_t { disk_.data.BlockSize } * 512;
        bool first = true;
        int32_t code = 0;
        for (int32_t s = 0; s < 7; ++s) {
            const int32_t slot = static_cast<int16_t>(u16le(disk_.folders, at + 18 + 2 * s));
            if (slot < 0)
                continue;
            // Each slot names one directory sector, which holds 16 entries of 32 bytes.
            const ByteArray directory = emuSectors(disk_.path, slot, 1);
            for (int64_t e = 0; e + kEmuDirEntryBytes <= static_cast<int64_t>(directory.size()); e += kEmuDirEntryBytes) {
                const int64_t length = GetEmuEntryLength(directory, e, blockBytes);
                // Entries not in use and those shorter than 4001 bytes are passed over. An entry
                // without one of the two E4 type texts must also have a kind below 100.
                if ((u8(directory, e + 26) & 0x80) == 0 || length < 4001)
                    continue;
                if (!emuTag(directory, e + 28, "E4B0") && !emuTag(directory, e + 28, "E4Br") && u8(directory, e + 17) >= 100)
                    continue;
                const int64_t firstBlock = u16le(directory, e + 18);
                const int64_t bank = (firstBlock - 1) * disk_.data.BlockSize + disk_.data.DataStart;
                // Only the first bank that can be identified is read to find its type; the entries
                // after it in the folder take the same code, which saves a device read for each.
                // Entries before it that cannot be identified are left out.
                if (first) {
                    int32_t sector = SaturateToInt32(bank);
                    if (bank < 0 || bank > INT32_MAX || !IdentifyEmuObject(disk_.path, sector, code))
                        continue;
                    first = false;
                } else if (firstBlock < 1) {
                    continue;
                }
                SamplerObjectPtr entry = child(emuName(directory, e));
                entry->typeCode = code;
                entry->offset = SaturateToInt32(bank);
                entry->size = SaturateToInt32(length);
                entry->part = SaturateToInt32(at);
                // The byte position of the directory entry on the disk: slot sector 20, fourth
                // entry, gives 20 x 512 + 96 = 10336.
                entry->volume = SaturateToInt32(int64_t { static_cast<uint16_t>(slot) } * 512 + e);
                if (append(std::move(entry)))
                    return;
            }
        }
    }

    // A preset or sample of the bank at sector `bank`: not opened further,
    // and a sample is not converted on its own.
    void bankEntry(const std::u16string& name, int32_t type, bool preset, int64_t offset, int64_t bank, int64_t size)
    {
        SamplerObjectPtr entry = child(name);
        entry->typeCode = type;
        entry->offset = SaturateToInt32(offset);
        entry->part = SaturateToInt32(bank);
        entry->size = SaturateToInt32(size);
        entry->hasContent = 0;
        if (!preset)
            entry->isContainer = 0;
        // The result is kept in stopped_ because this method returns nothing; callers test it
        // after each entry.
        stopped_ = append(std::move(entry));
    }
    void eosEntry(const std::u16string& name, bool preset, int64_t offset, int64_t size, int64_t bank)
    {
        bankEntry(name, preset ? kEmuEOSPreset : kEmuEosSampleChunk, preset, offset, bank, size);
    }

    void listEosBank(int64_t bank)
    {
        ByteArray head = emuSectors(disk_.path, bank, 2);
        const int64_t form = u32be(head, 4);
        if (emuTag(head, 12, "TOC1")) {
            const int64_t length = u32be(head, 16);
            if (length >= 1025)
                head = emuSectors(disk_.path, bank, (length + 12 + 511) / 512);
            // TOC entries take 32 bytes from byte 20: tag at 0, length at 4, bank offset at 8,
            // sample number at 12, name at 14. fits ends the loop when the TOC claims more entries
            // than were read.
            for (int64_t i = 0; i < length / 32 && fits(head, 20 + 32 * i, 32); ++i) {
                const int64_t at = 20 + 32 * i;
                const bool preset = emuTag(head, at, "E4P1");
                if (!preset && !emuTag(head, at, "E3S1"))
                    continue;
                eosEntry(emuName(head, at + 14), preset, u32be(head, at + 8), int64_t { u32be(head, at + 4) } + 2, bank);
                if (stopped_)
                    return;
            }
            return;
        }
        // Without a TOC the chunks are walked from behind the 12-byte form header, each position
        // being translated through the FAT.
        const EmuBankMap map(disk_.fat, disk_.data, bank);
        ByteArray window;
        int64_t windowAt = -1;
        for (int64_t at = 12; at < form;) {
            // A new window is read only when the 26 header bytes (tag, length, number, name) are
            // not all in the present one. Two sectors are taken so that a header starting at byte
            // 500 of a sector is still whole.
            if (windowAt < 0 || at < windowAt || at + 26 > windowAt + static_cast<int64_t>(window.size())) {
                const int64_t sector = map.sector(at);
                window = emuSectors(disk_.path, sector, 2);
                windowAt = at / 512 * 512;
                // A chunk header the disk does not hold ends the walk.
                if (sector < 0 || at + 26 > windowAt + static_cast<int64_t>(window.size()))
                    return;
            }
            const int64_t local = at - windowAt;
            const int64_t length = u32be(window, local + 4);
            const bool preset = emuTag(window, local, "E4P1");
            if (preset || emuTag(window, local, "E3S1")) {
                eosEntry(emuName(window, local + 10), preset, at, length, bank);
                if (stopped_)
                    return;
            }
            // The stored length excludes the 8 bytes of tag and length, so even an empty chunk
            // moves the walk on.
            at += length + 8;
        }
    }

    void listEosPreset(int64_t bank, int64_t offset, int64_t size)
    {
        const EmuBankMap map(disk_.fat, disk_.data, bank);
        // The size is rounded up to sectors and one more is added because the preset starts inside
        // its first sector. A preset of 1000 bytes starting at byte 500 spans 1500 bytes, and
        // three sectors are read.
        const ByteArray preset = emuSectors(disk_.path, map.sector(offset), std::max<int64_t>(size, 0) / 512 + (size % 512 != 0) + 1);
        const int64_t p = offset % 512;
        ByteArray toc = emuSectors(disk_.path, bank, 2);
        // Zones name samples by number, and the TOC is what links a number to a place and a name,
        // so a bank without one has it built first.
        if (!emuTag(toc, 12, "TOC1")) {
            int32_t start = SaturateToInt32(bank);
            BuildEOSTOC(disk_.path, start, toc, ByteArray {});
        } else if (u32be(toc, 16) >= 1005) {
            toc = emuSectors(disk_.path, bank, (int64_t { u32be(toc, 16) } + 511) / 512);
        }
        // Zones often share samples; each number is looked up once, whether or not the TOC knows
        // it.
        std::vector<int32_t> seen;
        const int32_t voices = static_cast<int32_t>(u8(preset, p + 29));
        // Voices differ in length, so each has to be stepped over in turn: its zone count, at byte
        // 2, decides where the next one starts.
        int64_t voice = p + kEOSFirstVoice;
        for (int32_t v = 0; v < voices && fits(preset, voice, 3); ++v) {
            const int32_t zones = static_cast<int32_t>(u8(preset, voice + 2));
            for (int32_t z = 0; z < zones; ++z) {
                const int32_t number = s16be(preset, voice + 22 * z + 292);
                if (std::find(seen.begin(), seen.end(), number) != seen.end())
                    continue;
                seen.push_back(number);
                const int64_t entries = u32be(toc, 16) / 32;
                for (int64_t at = 20; at < 20 + 32 * entries && fits(toc, at, 32); at += 32) {
                    if (s16be(toc, at + 12) != number || !emuTag(toc, at, "E3S1"))
                        continue;
                    bankEntry(emuName(toc, at + 14), kEmuBankSample, false, u32be(toc, at + 8), bank,
                        int64_t { u32be(toc, at + 4) } + 2);
                    if (stopped_)
                        return;
                    break;
                }
            }
            voice += int64_t { zones } * kEOSZoneBytes + kEOSVoiceBytes;
        }
    }

    static int32_t emaxSampleBytes(const ByteArray& area, int64_t w)
    {
        // Start and end are stored in units of 2 bytes: 1000 to 5000 is 8000 bytes.
        return SaturateToInt32(int64_t { u32le(area, w + 8) } * 2 - int64_t { u32le(area, w + 4) } * 2);
    }

    // The 32-byte sample records from the end of the area down, until the
    // one whose end the head's value at 424 names; `visit` gets each
    // record's offset and its number from the end (1 the last) and returns
    // true to stop.
    template <typename Visit> static void walkEmaxSamples(const ByteArray& head, const ByteArray& area, Visit visit)
    {
        const uint32_t end = u32le(head, 424);
        const int64_t last = kEmuEmaxSampleArea - 32;
        for (int64_t w = last; w >= 0; w -= 32) {
            // w + 40 is byte 8, the end field, of the record just visited above this one. The walk
            // therefore stops after the record that matches. The topmost record has none above it,
            // and the test would reach past the area.
            if (w != last && u32le(area, w + 40) == end)
                return;
            if (visit(w, static_cast<int32_t>((last - w) / 32 + 1)))
                return;
        }
    }

    void listEmaxPreset(int64_t bank, int64_t at, int64_t size)
    {
        const ByteArray head = emuSectors(disk_.path, bank, 56);
        const ByteArray area = emuSectors(disk_.path, bank + 24, 32);
        // Collects the samples first and lists them afterwards, so that each appears once and in
        // the order of the walk. The area holds at most 512 records, well within the table's 1000
        // places.
        std::vector<bool> used(1000, false);
        if (at >= 0 && size > 0) {
            const int64_t k = u8(head, at + 35);
            // Each of the k 4-byte items holds two references in bytes 2 and 3, with 0xFF for
            // none. A reference b leads to the 32-byte record behind the items: with k = 2 and b =
            // 1 the sample number is at 8 + 32 + 137 = 177, which must lie inside the preset.
            for (int64_t i = 0; i < k; ++i)
                for (int64_t side : { 2, 3 }) {
                    const int64_t b = u8(head, at + 124 + 4 * i + side);
                    if (b == 0xFF || 4 * k + 32 * b + 137 >= size)
                        continue;
                    const uint32_t sample = u8(head, at + 4 * k + 32 * b + 137);
                    if (sample < used.size())
                        used[sample] = true;
                }
        }
        walkEmaxSamples(head, area, [&](int64_t w, int32_t number) {
            // The preset counts samples from 0, the walk from 1.
            if (!used[static_cast<std::size_t>(number - 1)])
                return false;
            SamplerObjectPtr entry = child(u"Sample " + IntToStr(number));
            entry->typeCode = kEmuEmaxSample;
            entry->part = entry->offset = SaturateToInt32(w);
            entry->size = emaxSampleBytes(area, w);
            entry->hasContent = 0;
            entry->isContainer = 0;
            return append(std::move(entry));
        });
    }

    // The name of the E3 family object at bank byte `at`, `skip` bytes in.
    std::u16string e3Name(const EmuBankMap& map, int64_t at, int64_t skip)
    {
        const int64_t sector = map.sector(at);
        if (sector < 0)
            return {};
        // Two sectors are read so that a name crossing a sector boundary is complete.
        return emuName(emuSectors(disk_.path, sector, 2), at % 512 + skip);
    }

    static bool isEmulatorThree(const ByteArray& first)
    {
        return TrimControlChars(emuName(first, 0, 15)) == u"EMULATOR THREE";
    }

    void e3Entry(const std::u16string& name, bool preset, int64_t offset, int64_t bank, int64_t size = 0)
    {
        bankEntry(name, preset ? kEmuE3Preset : kEmuBankSample, preset, offset, bank, size);
    }

    void listE3Bank(int64_t bank)
    {
        const ByteArray first = emuSectors(disk_.path, bank, 1);
        const EmuBankMap map(disk_.fat, disk_.data, bank);
        // The two layouts place their tables differently: EMULATOR THREE has one pointer table for
        // presets and samples in the first sectors, the others have separate tables from sector 11
        // on.
        if (isEmulatorThree(first)) {
            const ByteArray head = emuSectors(disk_.path, bank, 4);
            std::vector<int64_t> objects;
            int64_t bias = 0;
            int64_t previous = 1;
            // Presets come first, up to a zero. The value before that zero marks their end: it
            // sets the bias and is itself taken out of the list. For 106420, 107000, 108000, 0 the
            // bias is 1580 and two presets remain, at bytes 0 and 580. Later values get the bias
            // added, so a pointer of 0x400000 leads to byte 1580, right behind the presets.
            // Repeated values become -1, which keeps them from being listed.
            for (int64_t at = 108; at <= 908; at += 4) {
                const int64_t value = u32le(head, at);
                if (value != previous && value > 0) {
                    objects.push_back(value + bias);
                } else if (value == 0 && bias == 0) {
                    bias = int64_t { u32le(head, at - 4) } - kEmuE3PresetBias;
                    if (!objects.empty())
                        objects.back() = -1;
                } else {
                    objects.push_back(-1);
                }
                previous = value;
            }
            // The last value is not listed; it only closes the table.
            for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
                const int64_t v = objects[i];
                if (v == -1)
                    continue;
                if (v < kEmuSamplePointer) {
                    const int64_t p = v - kEmuE3PresetBias;
                    if (p >= 0)
                        e3Entry(e3Name(map, p, 0), true, p, bank);
                } else if (samplesWanted() && v >= bias + kEmuSamplePointer) {
                    const int64_t s = v - kEmuSamplePointer;
                    e3Entry(e3Name(map, s, 1), false, s, bank);
                }
                if (stopped_)
                    return;
            }
            return;
        }
        const ByteArray tables = emuSectors(disk_.path, bank + 11, 12);
        const int64_t area = int64_t { u32le(first, 48) } - 11047;
        // The area is read from sector 21 while the presets start 370 bytes
        // into it: the read reaches those 370 bytes further, so that the
        // last presets keep their names.
        const ByteArray presets = emuSectors(disk_.path, bank + 21, (area + 370 + 511) / 512);
        std::vector<int64_t> offsets;
        // Neither 0 nor -1 equals -2, so the first value is always taken as new.
        int64_t last = -2;
        // 257 preset offsets. An empty slot repeats the value of its neighbour and drops out here,
        // and the last distinct value is only the end of the presets.
        for (int64_t at = 458; at <= 1482; at += 4) {
            const int64_t value = static_cast<int32_t>(u32le(tables, at));
            if (value != last)
                offsets.push_back(last = value);
        }
        for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
            if (offsets[i] < 0)
                continue;
            // 11122 is sector 21 of the bank (10752) plus the 370 bytes before the first preset.
            e3Entry(emuName(presets, offsets[i] + 370), true, offsets[i] + 11122, bank);
            if (stopped_)
                return;
        }
        if (!samplesWanted())
            return;
        // Sample pointers count from the end of the preset area, which the value at byte 48 of the
        // bank's first sector gives.
        const int64_t base = int64_t { u32le(first, 48) } + 75;
        // The sample table directly follows the preset offsets (1482 + 4 = 1486). Entries below
        // the sample mark are unused.
        for (int64_t k = 0; k < 1000; ++k) {
            const int64_t a = u32le(tables, 1486 + 4 * k);
            if (a < kEmuSamplePointer)
                continue;
            const int64_t s = a + base - kEmuSamplePointer;
            const int64_t sector = map.sector(s);
            const ByteArray header = emuSectors(disk_.path, sector, 2);
            const int64_t h = s % 512;
            // The class of byte 59's high nibble decides which of two length fields applies; the
            // second is stored 4 short of the size shown.
            const int64_t size = ClassifyHighNibble(static_cast<uint8_t>(u8(header, h + 59))) == 1
                ? int64_t { u32le(header, h + 29) }
                : int64_t { u32le(header, h + 33) } + 4;
            if (sector < 0)
                continue;
            e3Entry(emuName(header, h + 1), false, s, bank, size);
            if (stopped_)
                return;
        }
    }

    void listE3Preset(int64_t bank, int64_t offset)
    {
        const ByteArray first = emuSectors(disk_.path, bank, 1);
        const bool three = isEmulatorThree(first);
        // For the banks with separate tables, sector 13 plus 462 is the same place as sector 11
        // plus 1486 in listE3Bank, the first sample pointer. For EMULATOR THREE, sector 1 plus 4
        // is byte 516, slot 102 of the pointer table at 108.
        const ByteArray table = three ? emuSectors(disk_.path, bank + 1, 3) : emuSectors(disk_.path, bank + 13, 9);
        const int64_t position = three ? 4 : 462;
        const int64_t base = int64_t { u32le(first, 48) } + 75;
        const EmuBankMap map(disk_.fat, disk_.data, bank);
        const int64_t sector = map.sector(offset);
        if (sector < 0)
            return;
        const int64_t u = offset % 512;
        ByteArray preset = emuSectors(disk_.path, sector, 6);
        const int64_t k = u8(preset, u + 53);
        // The preset's item count k is known only after the first read; this is the number of
        // sectors that k makes necessary, and a large preset is read again in full.
        const int64_t need = (u + 100 * k + 142 + 511) / 512;
        if (need >= 11)
            preset = emuSectors(disk_.path, sector, need);
        std::vector<bool> listed(256, false);
        for (int64_t i = 0; i < k; ++i)
            for (int64_t side : { 2, 3 }) {
                // Bytes 2 and 3 of each 4-byte item refer to 48-byte records behind the items,
                // with 0xFF for none. Byte 1 of a record is the index into the sample table, so
                // 256 flags cover any index.
                const int64_t b = u8(preset, u + 142 + 4 * i + side);
                if (b == 0xFF)
                    continue;
                const uint32_t index = u8(preset, u + 4 * k + 142 + 48 * b + 1);
                const int64_t a = int64_t { u32le(table, position + 4 * int64_t { index }) } - kEmuSamplePointer;
                // A pointer below the sample mark is an empty table slot. The flags keep a sample
                // used by several records to one entry.
                if (a < 0 || listed[index])
                    continue;
                listed[index] = true;
                e3Entry(e3Name(map, base + a, 1), false, base + a, bank);
                if (stopped_)
                    return;
            }
    }

    // Both are references: the call and the disk must outlive the listing object.
    const ListingCall& call_;
    EmuDisk& disk_;
    SamplerObjectList list_;
    bool stopped_ = false;
};

// The ".em1" file: its Emax II bank lies behind the first line.
SamplerObjectList listEmaxFile(const ListingCall& call)
{
    const std::u16string path = WCharToStr(call.request.path);
    ByteArray line;
    LoadFile(path, line, 0, 512);
    // Without a line feed in the first 512 bytes the line is taken to be 512 bytes long.
    int64_t x = 512;
    for (int64_t i = 0; i < static_cast<int64_t>(line.size()); ++i)
        if (line.data()[i] == 10) {
            x = i;
            break;
        }
    ByteArray head;
    ByteArray area;
    // The bank starts one byte after the line feed. The sample area lies 24 sectors further, 1 +
    // 12288 = 12289, as in a bank on disk.
    LoadFile(path, head, x + 1, kEmuEmaxHeadBytes);
    LoadFile(path, area, x + 12289, kEmuEmaxSampleArea);
    // listEmaxBank works only from the two arrays, so an empty disk will do.
    EmuDisk none;
    EmuDiskListing listing(call, none);
    listing.listEmaxBank(head, area, call.request.offset);
    return listing.take();
}

// ---- Bank files ----

SamplerObjectList listEmuBankFile(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string path = WCharToStr(call.request.path);
    const std::u16string extension = GetExtension(path, true);
    const bool e3File = extension == u".e3x" || extension == u".e3b";
    const int64_t base = e3File ? 0 : 512;
    ByteArray block;
    if (e3File) {
        ByteArray head;
        LoadFile(path, head, 0, 512);
        block.Allocate(1024);
        block.ZeroMem(0, 1024);
        block.CopyMem(512, head, 0, head.size());
        block.CopyMem(0, block, 528, 16);
    } else {
        LoadFile(path, block, 512, 512);
    }
    const std::u16string bankName = TrimControlChars(emuName(block, 0));
    const int64_t at48 = u32le(block, 48);
    const int64_t tableLength = at48 - 11047;
    // 587 is the 75 used for banks on disk plus the 512 bytes in front of the bank, so sample
    // positions count from the start of the file.
    const int64_t sampleBase = at48 + 587;
    // Unlike disk entries, these carry the file's own path as path and reference; the position in
    // the file tells them apart. True means the listing has to stop.
    auto entry = [&](const std::u16string& name, int32_t type, int64_t offset, int64_t size, bool object) {
        SamplerObjectPtr e = NewListingEntry(name, path);
        e->typeCode = type;
        e->offset = SaturateToInt32(offset);
        e->size = SaturateToInt32(size);
        e->part = call.request.offset;
        e->reference = DupWStr(path);
        if (!object) {
            e->hasContent = 0;
            e->isContainer = 0;
        }
        return AppendListingEntry(list, std::move(e), call.stopAfterFirst);
    };
    // A table of negative length reads nothing and lists nothing.
    if (tableLength <= 0)
        return list;
    // Gives an empty array for a position before the file's start, so a damaged pointer leads to
    // an empty name and no read.
    auto read = [&](int64_t from, int64_t count) {
        ByteArray bytes;
        if (from >= 0 && count > 0)
            LoadFile(path, bytes, from, count);
        return bytes;
    };
    if (bankName == u"EMULATOR THREE") {
        const ByteArray table = read(base, tableLength);
        std::vector<int64_t> objects;
        int64_t b = 0;
        int64_t previous = 1;
        // The same pointer table as in listE3Bank: the first zero ends the presets, sets the bias
        // from the value before it and removes that value from the list.
        for (int64_t at = 108; at <= 908; at += 4) {
            const int64_t value = u32le(table, at);
            if (value != previous && value > 0) {
                objects.push_back(b + value);
            } else if (value != 0 || b != 0) {
                objects.push_back(-1);
            } else {
                b = int64_t { u32le(table, at - 4) } - kEmuE3PresetBias;
                if (!objects.empty())
                    objects.back() = -1;
            }
            previous = value;
        }
        for (const int64_t v : objects) {
            if (v == -1)
                continue;
            // Presets lie at their pointer less the preset bias, samples at theirs less the sample
            // mark. A sample's name starts one byte into its record, a preset's at the start.
            if (v < kEmuSamplePointer) {
                const int64_t at = base + v - kEmuE3PresetBias;
                if (entry(emuName(read(at, 128), 0), kEmuE3Preset, at, 0, true))
                    return list;
            } else if (v >= b + kEmuSamplePointer) {
                const ByteArray record = read(base + v - kEmuSamplePointer, 128);
                if (entry(emuName(record, 1), kEmuBankSample, v - kEmuSamplePointer + 512, 0, false))
                    return list;
            }
        }
        return list;
    }
    // 5632 is sector 11 of the bank, where the preset offsets and the sample pointers are.
    const ByteArray table = read(base + 5632, tableLength);
    std::vector<int64_t> offsets;
    int64_t last = -2;
    for (int64_t at = 458; at <= 1482; at += 4) {
        const int64_t value = static_cast<int32_t>(u32le(table, at));
        if (value != last)
            offsets.push_back(last = value);
    }
    // 11264 is sector 21 of the bank plus the 512 bytes before it. The read is rounded to sectors
    // with one to spare: a table length of 1166 gives 1024 / 512 + 1 = 3 sectors.
    const ByteArray names = read(11264, (DivRoundAway(SaturateToInt32(tableLength - 142), 512) + 1) * int64_t { 512 });
    // The last offset marks the end of the presets and is not listed; negative ones are unused
    // slots.
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        if (offsets[i] < 0)
            continue;
        // A stop ends the preset pass; the samples are still listed.
        if (entry(emuName(names, offsets[i] + 370), kEmuE3Preset, offsets[i] + base + 11122, 0, true))
            break;
    }
    for (int64_t k = 0; k < 1000; ++k) {
        const int64_t u = u32le(table, 1486 + 4 * k);
        if (u < kEmuSamplePointer)
            continue;
        const int64_t at = sampleBase + u - kEmuSamplePointer;
        // Each sample in use costs one read of 512 bytes for its name and length fields.
        const ByteArray header = read(at, 512);
        const int64_t size = ClassifyHighNibble(static_cast<uint8_t>(u8(header, 59))) == 1
            ? int64_t { u32le(header, 29) }
            : int64_t { u32le(header, 33) } + 4;
        if (entry(emuName(header, 1), kEmuBankSample, at, size, false))
            break;
    }
    return list;
}

} // namespace

SamplerObjectList ListEmu(const ListingCall& call)
{
    // This type is an ordinary file with no disk header, so it has to branch off before
    // ReadEmuDiskInfo.
    if (call.request.typeCode == kEmaxBankFileType)
        return listEmaxFile(call);
    EmuDisk disk;
    disk.path = WCharToStr(call.request.path);
    // The status is not checked: when the header cannot be read, the folder table stays empty and
    // a disk request lists nothing.
    ReadEmuDiskInfo(disk.path, disk.data, disk.fat, disk.folders);
    WriteLog(u"Emu Bank Start: " + IntToStr(disk.data.BankStart));
    WriteLog(u"Emu BlockSize: " + IntToStr(disk.data.BlockSize));
    WriteLog(u"Emu DataStart: " + IntToStr(disk.data.DataStart));
    WriteLog(u"Emu FAT Len: " + IntToStr(disk.data.FATLen));
    WriteLog(u"Emu FolderLen: " + IntToStr(disk.data.FolderLen));
    WriteLog(u"Emu FolderStart: " + IntToStr(disk.data.FolderStart));
    return EmuDiskListing(call, disk).run();
}

SamplerObjectList ListEmuBank(const ListingCall& call) { return listEmuBankFile(call); }

SamplerObjectList ListEosBank(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string path = WCharToStr(call.request.path);
    // Files of type 210 have 512 bytes before the form; in the others the form starts the file.
    const int64_t bank = call.request.typeCode == 210 ? 512 : 0;
    ByteArray head;
    LoadFile(path, head, bank, 2048);
    // Kept in a variable because the chunk walk below reuses `head` for each chunk header.
    const int64_t form = u32be(head, 4);
    // The name is taken from `head` at the time of the call, so `head` must still hold the TOC or
    // chunk header that `at` refers to.
    auto entry = [&](int64_t at, bool preset, int64_t offset, int64_t size, int32_t part, bool fromToc) {
        SamplerObjectPtr e = NewListingEntry(emuName(head, at), path);
        e->typeCode = preset ? kEmuEOSPreset : kEmuBankSample;
        e->offset = SaturateToInt32(offset);
        e->part = part;
        e->size = SaturateToInt32(size);
        if (!preset || fromToc)
            e->hasContent = 0;
        if (!preset)
            e->isContainer = 0;
        return AppendListingEntry(list, std::move(e), call.stopAfterFirst);
    };
    if (emuTag(head, 12, "TOC1")) {
        const int64_t length = u32be(head, 16);
        // The first read of 2048 bytes holds the 20 bytes before the entries and up to 2028 bytes
        // of them; a longer TOC is read again in full.
        if (length >= 2029)
            LoadFile(path, head, bank, length + 20);
        // Two passes over the TOC put the presets before the samples, whatever their order in the
        // file. The tag's second character, 4 or 3, tells the passes apart.
        for (const char* tag : { "E4P1", "E3S1" })
            for (int64_t i = 0; i < length / 32 && fits(head, 20 + 32 * i, 32); ++i) {
                const int64_t at = 20 + 32 * i;
                // TOC offsets count from the start of the form, so the bytes before it are added
                // to get a file position.
                if (emuTag(head, at, tag)
                    && entry(at + 14, tag[1] == '4', int64_t { u32be(head, at + 8) } + bank,
                        int64_t { u32be(head, at + 4) } + 2, call.request.offset, true))
                    return list;
            }
        return list;
    }
    // The walk counts positions from the form's start and reads each chunk
    // header at its file position.
    for (int64_t at = 12; at < form;) {
        // 26 bytes reach from the tag to the end of the 16-character name at byte 10. A file that
        // ends inside a chunk header ends the list, and what was found before it is kept.
        if (!LoadFile(path, head, bank + at, 26) || head.size() < 26)
            break;
        const int64_t length = u32be(head, 4);
        const bool preset = emuTag(head, 0, "E4P1");
        if ((preset || emuTag(head, 0, "E3S1")) && entry(10, preset, bank + at, length, 12, false))
            break;
        // The 8 bytes of tag and length come on top of the stored length, so the walk moves on
        // even when that length is 0.
        at += length + 8;
    }
    return list;
}

} // namespace morvex
