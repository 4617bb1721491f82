/*
 * Cuts one preset out of an E-mu bank on a device and builds in `image` a small bank with that
 * preset and the samples it plays, behind a 512-byte header. Both entry points load the preset and
 * the bank's tables, collect the sample numbers the voices name, append those samples and patch
 * offsets and lengths once the final sizes are known. The EOS path folds linked presets in and
 * keeps sample numbers; the other renumbers samples from 1 and hands an EOS bank over to the EOS
 * path. Both return 2 for a finished bank and 1 for none.
 */
#include "sampleimport/formats/emu/emu_presets.h"

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu/eos_bank.h"
#include "sampleimport/samples/header_fields.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>
#include <vector>

namespace morvex {
namespace {

using namespace emu;

constexpr const char* kEmuPresetSource = "E3E4";
// Sample numbers 0 to 999 index the per-number vectors below, so a number outside that range must
// be dropped before it is used as an index.
constexpr int32_t kSampleSlots = 1000;
constexpr int32_t kEOSFormExtra = 9346;

// The `count` bytes at byte `offset` of the bank at sector `bank`, zeros
// where a failed read gave none; `complete` tells whether all came. A failed
// read is reported and logged. When the medium ends before the bytes do, the
// length that asked for them is false: nothing is returned (empty for any
// `count` above 0), rather than zeros standing for bytes never there.
ByteArray readBankBytes(const std::u16string& device, int64_t bank, int64_t offset, int64_t count,
    int64_t extraSectors, bool& complete)
{
    ByteArray out;
    complete = false;
    if (count < 0 || count > kLargestImage || offset < 0)
        return out;
    const int64_t sector = bank + offset / 512;
    const int64_t i = offset % 512;
    // The division drops up to 511 bytes and the start may lie up to 511 bytes into its sector, so
    // the callers ask for at least 2 extra sectors. With i = 500 and count = 1000, 1 + 2 sectors
    // give 1536 bytes for the 1500 needed.
    const int64_t sectors = count / 512 + extraSectors;
    ByteArray bytes;
    const bool read = sector >= 0 && sector <= INT32_MAX && sectors <= INT32_MAX / 512
        && ReadDeviceData(device, static_cast<int32_t>(sector), static_cast<int32_t>(sectors), bytes) == 2;
    if (read && static_cast<int64_t>(bytes.size()) - i < count) {
        AssertFailed(kEmuPresetSource, "ReadEmu", __LINE__);
        WriteLog(u"EMU: object past the end of the disk at sector " + IntToStr(static_cast<int32_t>(sector)));
        return out;
    }
    if (!read)
        bytes.Clear();
    out.Allocate(static_cast<uint64_t>(count));
    complete = copyPart(out, 0, bytes, i, count) == count;
    if (!complete) {
        AssertFailed(kEmuPresetSource, "ReadEmu", __LINE__);
        WriteLog(u"EMU: incomplete read at sector " + IntToStr(static_cast<int32_t>(sector)));
    }
    return out;
}

// The whole chunk at byte `offset` of the bank (its length from its own
// header); empty when it cannot be read whole.
ByteArray readEOSChunk(const std::u16string& device, int64_t bank, int64_t offset)
{
    const int64_t sector = bank + offset / 512;
    const int64_t i = offset % 512;
    ByteArray first = ReadEmuSectors(device, sector, 20);
    // The stored length leaves out the tag and the length field itself, hence the 8 bytes more.
    const int64_t n = int64_t { u32be(first, i + 4) } + 8;
    if (!fits(first, i, 8) || n > kLargestImage)
        return {};
    // The 20 sectors already read hold 10240 bytes, so a chunk of up to 9729 bytes is served from
    // them wherever it starts in its sector; a longer one costs a second read.
    if (n <= static_cast<int64_t>(first.size()) - i) {
        ByteArray chunk;
        chunk.Allocate(static_cast<uint64_t>(n));
        copyPart(chunk, 0, first, i, n);
        return chunk;
    }
    bool complete = false;
    ByteArray chunk = readBankBytes(device, bank, offset, n, 2, complete);
    return complete ? chunk : ByteArray {};
}

// Walks the voices of an EOS preset chunk that lie wholly inside it.
template <typename Visit>
void eachEOSVoice(const ByteArray& preset, Visit visit)
{
    int64_t voice = kEOSFirstVoice;
    for (uint32_t k = 0; k < u8(preset, 29); ++k) {
        // A voice's length depends on its zone count in byte 2, so voices can only be reached by
        // walking from the first. With 2 zones a voice takes 284 + 44 = 328 bytes, and the one
        // after a first voice at 92 starts at 420.
        const int64_t size = kEOSVoiceBytes + kEOSZoneBytes * int64_t { u8(preset, voice + 2) };
        if (!fits(preset, voice, size))
            return;
        visit(voice);
        voice += size;
    }
}

// The length at 16 counts from byte 20, where the entries start. Capping it at the bytes held
// keeps the entry loops inside `head` when the stated length is larger.
int64_t tocEnd(const ByteArray& head)
{
    return std::min<int64_t>(int64_t { u32be(head, 16) } + 20, static_cast<int64_t>(head.size()));
}

bool hasSampleEntry(const ByteArray& head, int32_t number)
{
    for (int64_t e = 20; e + kEOSTocEntryBytes <= tocEnd(head); e += kEOSTocEntryBytes) {
        if (s16be(head, e + 12) == number && tagAt(head, e, "E3S1"))
            return true;
    }
    return false;
}

// The sample number a voice of an E3 family preset plays, as the copy and
// the renumbering both take it.
int32_t e3Sample(const ByteArray& image, int64_t voice, int32_t type, const ByteArray& source, int64_t sampleTable)
{
    // A number of 256 or more whose table entry is zero falls back to its low byte: 300 with an
    // empty entry becomes 44. The table consulted is the source bank's, so both passes must be
    // given the same `source` to arrive at the same number.
    int32_t s = GetESiSampleNum(image, voice, type);
    if (s >= 256 && u32le(source, sampleTable + 4 * int64_t { s }) == 0)
        s &= 0xFF;
    return s;
}

} // namespace

// Link voices are merged before samples are collected, so that samples played only by a linked
// preset come along. The new bank is laid out as bank header, TOC, multimap, preset, samples, and
// its offsets count from image byte 512. A fragmented chain or a negative objLoc returns 1 with
// `image` as it was; an unreadable preset chunk clears it.
int32_t ReadEmuEOSPreset(const std::u16string& device, ByteArray& image, int32_t objLoc, int32_t parentLoc,
    const EmuDiskData& data, const ByteArray& fat)
{
    if (IsEmuChainFragmented(parentLoc, data, fat) || objLoc < 0)
        return 1;
    ByteArray preset = readEOSChunk(device, parentLoc, objLoc);
    if (preset.empty()) {
        image.Clear();
        return 1;
    }
    const int64_t presetLength = static_cast<int64_t>(preset.size());
    // The preset becomes number 0 of the new bank; its TOC entry gets the same number further
    // down, and the two must agree.
    put16be(preset, 8, 0);

    ByteArray head = ReadEmuSectors(device, parentLoc, 12);
    if (!tagAt(head, 12, "TOC1")) {
        int32_t start = parentLoc;
        BuildEOSTOC(device, start, head, ByteArray {});
    } else {
        const int64_t end = int64_t { u32be(head, 16) } + 20;
        if (end > static_cast<int64_t>(head.size()) + 12 && end <= kLargestImage)
            head = ReadEmuSectors(device, parentLoc, end / 512 + 2);
        // The search for the preset's entry below runs to the end of `head`, so whatever follows
        // the TOC is cut off here and cannot be taken for an entry.
        if (end < static_cast<int64_t>(head.size()))
            head.ResizePreserve(static_cast<uint64_t>(end));
    }

    // Link voices: the walk re-reads the count, which grows with each merge.
    int64_t voice = kEOSFirstVoice;
    for (uint32_t k = 0; k < u8(preset, 29); ++k) {
        const int64_t size = kEOSVoiceBytes + kEOSZoneBytes * int64_t { u8(preset, voice + 2) };
        if (!fits(preset, voice, size))
            break;
        if (u8(preset, voice + 24) == 1) {
            // Starting with -1 makes a link voice whose number is 0xFFFF merge nothing. The list
            // is fresh for each link voice, so a preset named by two of them is merged once for
            // each.
            std::vector<int32_t> visited { -1 };
            int32_t number = s16be(preset, voice + 28);
            int32_t bank = parentLoc;
            MergeLinkedPresets(device, bank, preset, head, number, visited);
            // The link is resolved, so the voice is turned into one without a link. Merging
            // appends at the end of `preset`, which leaves `voice` and `size` valid for the step
            // to the next voice.
            put8(preset, voice + 24, 0);
            put16be(preset, voice + 28, 0xFFFF);
        }
        voice += size;
    }

    image.Allocate(1024);
    // The 52 bytes are the 12-byte bank header, the 8-byte TOC head and the first TOC entry. The
    // preset's entry follows at 512 + 52 = 564 and the samples' entries start at 596.
    copyPart(image, 512, head, 0, 52);
    for (int64_t e = 0; fits(head, e + 20, kEOSTocEntryBytes); e += kEOSTocEntryBytes) {
        if (u32be(head, e + 28) == static_cast<uint32_t>(objLoc)) {
            copyPart(image, 564, head, e + 20, kEOSTocEntryBytes);
            put16be(image, 576, 0);
            break;
        }
    }

    // -1 marks a number no zone plays, 0 one to be copied. Numbers without a sample entry in the
    // TOC stay at -1.
    std::vector<int32_t> wanted(kSampleSlots, -1);
    eachEOSVoice(preset, [&](int64_t v) {
        for (uint32_t z = 0; z < u8(preset, v + 2); ++z) {
            const int32_t s = s16be(preset, v + 292 + kEOSZoneBytes * int64_t { z });
            if (s >= 0 && s < kSampleSlots && wanted[static_cast<size_t>(s)] == -1 && hasSampleEntry(head, s))
                wanted[static_cast<size_t>(s)] = 0;
        }
    });

    std::vector<ByteArray> pool;
    int64_t p = 596;
    for (int64_t e = 20; e + kEOSTocEntryBytes <= tocEnd(head); e += kEOSTocEntryBytes) {
        const int32_t s = s16be(head, e + 12);
        if (!tagAt(head, e, "E3S1") || s < 0 || s >= kSampleSlots || wanted[static_cast<size_t>(s)] != 0)
            continue;
        const int64_t offset = u32be(head, e + 8);
        // Two sectors are enough to check the tag and learn the length before the whole sample is
        // read, even when the chunk head crosses a sector boundary.
        const ByteArray start = ReadEmuSectors(device, int64_t { parentLoc } + offset / 512, 2);
        const int64_t j = offset % 512;
        if (start.empty()) {
            AssertFailed(kEmuPresetSource, "ReadEmu", __LINE__);
            continue;
        }
        if (!tagAt(start, j, "E3S1"))
            continue;
        const int64_t n = int64_t { u32be(start, j + 4) } + 8;
        if (n > kLargestImage) {
            AssertFailed(kEmuPresetSource, "ReadEmu", __LINE__);
            continue;
        }
        bool complete = false;
        ByteArray sample = readBankBytes(device, parentLoc, offset, n, 3, complete);
        if (sample.empty())
            continue; // runs past the end of the disk
        // The pool and the TOC entries grow together, and a skipped sample adds to neither, so
        // pool[k] always belongs to the entry at 596 + 32k. The patch loop at the end relies on
        // this.
        pool.push_back(std::move(sample));
        image.ResizePreserve(static_cast<uint64_t>(p + kEOSTocEntryBytes));
        copyPart(image, p, head, e, kEOSTocEntryBytes);
        p += kEOSTocEntryBytes;
    }
    image.ResizePreserve(static_cast<uint64_t>(p));
    // The TOC length counts the entries alone. With two samples p is 660 and the length 128, which
    // is four entries of 32 bytes: multimap, preset and two samples.
    put32be(image, 528, static_cast<uint32_t>(p - 532));

    ByteArray multimap;
    MakeE4MaChunk(multimap);
    // Bytes 540 and 572 are the offset fields of the first and the preset entry. Each is set just
    // before its chunk is appended, while the end of the image is still the place where that chunk
    // will start.
    put32be(image, 540, static_cast<uint32_t>(p - 512));
    image.Append(multimap);
    put32be(image, 572, static_cast<uint32_t>(image.size() - 512));
    put32be(image, 568, static_cast<uint32_t>(presetLength));
    image.Append(preset);
    for (size_t k = 0; k < pool.size(); ++k) {
        const int64_t r = static_cast<int64_t>(image.size());
        // Byte 604 is the offset field and 600 the length field of the first sample's entry at
        // 596. The offset has to be taken before the append below moves the end of the image.
        put32be(image, 604 + 32 * static_cast<int64_t>(k), static_cast<uint32_t>(r - 512));
        put32be(image, 600 + 32 * static_cast<int64_t>(k), u32be(pool[k], 4) - 2);
        image.Append(pool[k]);
    }
    put32be(image, 516, static_cast<uint32_t>(image.size() + kEOSFormExtra));
    // Bytes 578 to 593 are the name in the preset's TOC entry, which also opens the 512-byte
    // header.
    copyPart(image, 0, image, 578, 16);
    WriteLog(u"Out of Emu Read...");
    return 2;
}

// These banks have a fixed header with a preset offset table and a sample offset table, followed
// by the presets and then the samples. The preset is placed first in its area and its samples
// behind it, and both tables are written anew. Voices are given their new sample numbers in a
// second pass, when it is known which samples were copied.
int32_t ReadEmuE3Preset(const std::u16string& device, ByteArray& image, int32_t objLoc, int32_t parentLoc,
    const EmuDiskData& data, const ByteArray& fat)
{
    if (IsEmuChainFragmented(parentLoc, data, fat))
        return 1;
    ByteArray source = ReadEmuSectors(device, parentLoc, 4);
    int32_t type = kEmuBankESi32;
    if (tagAt(source, 0, "EMULATOR 3X"))
        type = kEmuBankEmulator3X;
    else if (tagAt(source, 0, "EMULATOR THREE"))
        type = kEmuBankEmulatorIII;
    else if (tagAt(source, 0, "FORM") && tagAt(source, 8, "E4B0"))
        return ReadEmuEOSPreset(device, image, objLoc, parentLoc, data, fat);

    // The tables lie back to back, and the preset table has one entry more than there are slots,
    // to close the last preset. For the Emulator III that is 108 + 4 * 101 = 512, then 512 + 4 *
    // 100 = 912 for the end entry; for the others 6090 + 4 * 257 = 7118, then 7118 + 4 * 1000 =
    // 11118. `bias` is what preset entries carry on top of the offset from `area`.
    const bool three = type == kEmuBankEmulatorIII;
    const int64_t tableT = three ? 108 : 6090;
    const int64_t slots = three ? 100 : 256;
    const int64_t bias = three ? 108286 : 0;
    const int64_t tableS = three ? 512 : 7118;
    const int64_t endEntry = three ? 912 : 11118;
    const int64_t area = three ? 1866 : 11122;
    const int64_t headBytes = three ? 2048 : 11264;
    const int64_t sampleSlots = three ? 100 : 1000;
    if (!three)
        source = ReadEmuSectors(device, parentLoc, 22);
    image.Allocate(static_cast<uint64_t>(headBytes + 512));
    copyPart(image, 512, source, 0, headBytes);
    if (three) {
        for (int64_t k = 0; k <= slots; ++k)
            put32le(image, 512 + tableT + 4 * k, static_cast<uint32_t>(bias));
        image.ZeroMem(1024, 404);
    } else {
        // Clears from the second preset entry, at 512 + 6094, up to the end entry at 512 + 11118.
        // Both tables are refilled below.
        image.ZeroMem(6606, 11630 - 6606);
    }

    // The preset's size: from its table entry to the next different one.
    const int64_t w = int64_t { objLoc } - area;
    int64_t size = 0;
    for (int64_t k = 0; k <= slots; ++k) {
        if (int64_t { u32le(source, tableT + 4 * k) } - bias != w)
            continue;
        // Entries equal to the preset's own are passed over, since only a different value can mark
        // its end. Offsets 0, 700, 700, 1500 give the preset at 700 a size of 800; a smaller value
        // next gives 0.
        for (int64_t j = k; j <= slots; ++j) {
            const int64_t value = int64_t { u32le(source, tableT + 4 * j) } - bias;
            if (value != w) {
                size = std::max<int64_t>(value - w, 0);
                break;
            }
        }
        break;
    }
    const int64_t presetAt = area + 512;
    if (size > kLargestImage - presetAt || objLoc < 0) {
        image.Clear();
        return 1;
    }
    bool complete = false;
    const ByteArray presetBytes = readBankBytes(device, parentLoc, objLoc, size, 2, complete);
    if (!complete) {
        image.Clear();
        return 1;
    }
    image.ResizePreserve(static_cast<uint64_t>(presetAt + size));
    copyPart(image, presetAt, presetBytes, 0, size);
    // Entry 0 spans the preset, and every later entry points at its end, which leaves the other
    // slots with a length of zero.
    for (int64_t k = 1; k <= slots; ++k)
        put32le(image, 512 + tableT + 4 * k, static_cast<uint32_t>(bias + size));

    // The field at 48 is 75 less than the sample area's offset in the bank. The value written to
    // 560 below keeps to this: presetEnd - 587 + 75 is presetEnd - 512.
    const int64_t sampleArea = int64_t { u32le(source, 48) } + 75;
    const int64_t zones = u8(presetBytes, 53);
    // Zone records of 4 bytes start at 142 and the 48-byte voices follow them. With 3 zones the
    // first voice is at 154, and voice 2 fits only if the preset has at least 154 + 48 * 3 = 298
    // bytes.
    const int64_t firstVoice = 142 + 4 * zones;
    const int64_t presetEnd = presetAt + size;
    // The voices of zone z that lie inside the preset, in the order the
    // zone names them.
    const auto zoneVoices = [&](int64_t z, std::array<int64_t, 2>& voices) {
        int count = 0;
        for (int64_t b : { 2, 3 }) {
            const int64_t c = u8(presetBytes, 142 + 4 * z + b);
            if (c != 0xFF && firstVoice + 48 * (c + 1) <= size)
                voices[static_cast<size_t>(count++)] = c;
        }
        return count;
    };
    const int64_t zoneCount = std::min<int64_t>(zones, std::max<int64_t>(size - 142, 0) / 4);

    // 0 means not copied. New numbers therefore start at 1, and voices whose sample could not be
    // copied end up with number 0.
    std::vector<int32_t> renumbered(kSampleSlots, 0);
    int32_t next = 1;
    for (int64_t z = 0; z < zoneCount; ++z) {
        std::array<int64_t, 2> voices {};
        const int count = zoneVoices(z, voices);
        for (int i = 0; i < count; ++i) {
            const int32_t s = e3Sample(presetBytes, firstVoice + 48 * voices[static_cast<size_t>(i)], type,
                source, tableS);
            if (s < 0 || s >= kSampleSlots || renumbered[static_cast<size_t>(s)] != 0)
                continue;
            const int64_t a = int64_t { u32le(source, tableS + 4 * int64_t { s }) } + sampleArea - kEmuSampleTableBias;
            if (a < 0) {
                AssertFailed(kEmuPresetSource, "ReadEmu", __LINE__);
                continue;
            }
            if (next >= sampleSlots) {
                AssertFailed(kEmuPresetSource, "ReadEmu", __LINE__);
                continue; // the sample table is full
            }
            const ByteArray head = ReadEmuSectors(device, int64_t { parentLoc } + a / 512, 2);
            const int64_t j = a % 512;
            const int32_t channel = ClassifyHighNibble(static_cast<uint8_t>(u8(head, j + 59)));
            const int64_t left = u32le(head, j + 29);
            const int64_t right = u32le(head, j + 33);
            // The copy runs from the sample's header to the end of the channel that reaches
            // furthest. A stereo sample with ends 5000 and 9000 takes 9002 bytes.
            const int64_t end = channel == 1 ? left : channel == 2 ? right : std::max(left, right);
            const int64_t length = end + 2;
            const int64_t o = static_cast<int64_t>(image.size());
            if (length > kLargestImage - o) {
                AssertFailed(kEmuPresetSource, "ReadEmu", __LINE__);
                continue;
            }
            const ByteArray sample = readBankBytes(device, parentLoc, a, length, 2, complete);
            if (sample.empty())
                continue; // runs past the end of the disk
            // The number is taken only once the bytes are there, so a skipped sample leaves no gap
            // in the new table.
            const int32_t m = next++;
            renumbered[static_cast<size_t>(s)] = m;
            image.Append(sample);
            put32le(image, 512 + tableS + 4 * int64_t { m },
                static_cast<uint32_t>(o - presetEnd + kEmuSampleTableBias));
        }
    }

    std::vector<bool> voiceDone(kSampleSlots, false);
    for (int64_t z = 0; z < zoneCount; ++z) {
        std::array<int64_t, 2> voices {};
        const int count = zoneVoices(z, voices);
        for (int i = 0; i < count; ++i) {
            const int64_t c = voices[static_cast<size_t>(i)];
            if (voiceDone[static_cast<size_t>(c)])
                continue;
            voiceDone[static_cast<size_t>(c)] = true;
            // The old number is read from the untouched `presetBytes` and the new one goes into
            // `image`, low byte first: 300 is passed as 44 and 1.
            const int32_t s = e3Sample(presetBytes, firstVoice + 48 * c, type, source, tableS);
            if (s < 0 || s >= kSampleSlots)
                continue;
            const int32_t m = renumbered[static_cast<size_t>(s)];
            SetESiSampleNum(image, presetAt + firstVoice + 48 * c, static_cast<uint8_t>(m & 0xFF),
                static_cast<uint8_t>(m >> 8), type);
        }
    }

    // Closes the sample table with the position behind the last sample, biased like the other
    // entries.
    put32le(image, 512 + endEntry, static_cast<uint32_t>(static_cast<int64_t>(image.size()) - presetEnd
        + kEmuSampleTableBias));
    copyPart(image, 0, image, presetAt, 16);
    copyPart(image, 526, image, presetAt, 16);
    copyPart(image, 588, image, presetAt, 16);
    const int32_t presetSize = static_cast<int32_t>(presetEnd - 587);
    const int32_t sampleSize = static_cast<int32_t>(static_cast<int64_t>(image.size()) - presetEnd);
    put32le(image, 560, static_cast<uint32_t>(presetSize));
    put32le(image, 564, static_cast<uint32_t>(sampleSize));
    const int32_t presetSectors = DivRoundAway(presetSize, 512);
    const int32_t sampleSectors = DivRoundAway(sampleSize, 512);
    put32le(image, 572, static_cast<uint32_t>(presetSectors));
    put32le(image, 576, static_cast<uint32_t>(sampleSectors));
    put32le(image, 584, static_cast<uint32_t>(presetSectors + sampleSectors));
    // Clears the 512-byte header behind the 16 bytes just copied to its start. The byte at 28 lies
    // in that range and so has to be set afterwards.
    image.ZeroMem(16, 496);
    image[28] = 0x81;
    WriteLog(u"Out of Emu Read...");
    return 2;
}

} // namespace morvex
