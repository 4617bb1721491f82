/*
 * Turns a SampleCell bank image into programs by way of a table with one cell per layer, key and
 * velocity. SampleCellToEXS obtains the image, fills the wave map and walks the instrument list;
 * for each instrument FillSampleCellTable paints the slots into the table, and CutSampleCellTable
 * reads a copy of it back as rectangles that become zones in the writer. The wave map has to be
 * complete before a table is filled, because cells store indexes into it. Programs gather in the
 * writer and reach the disk through one WriteFile at the end, so a cancel before that leaves them
 * unwritten.
 */
#include "sampleimport/formats/samplecell_convert/samplecell_converter.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu_convert/emu_convert_frame.h"
#include "sampleimport/formats/samplecell/samplecell_samples.h"
#include "sampleimport/formats/samplecell/samplecell_zone.h"
#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell/sc_disk_bank.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <memory>

namespace morvex {

namespace {

constexpr int32_t kScKeys = 128;
constexpr int32_t kScVelocities = 128;
// The fields read from a file entry are the file ID at +28, the counted name at +32 and the
// four-character type at +64, which ends the entry at 68.
constexpr int64_t kScFileEntryBytes = 68;
constexpr int64_t kScKeySlotBytes = 64;
// Two slot indexes at +0 and +4, then the start velocity in steps of 8 at +8.
constexpr int64_t kScVelocityEntryBytes = 18;
// The top key at +0 and the number of velocity entries at +4; the velocity entries follow
// directly.
constexpr int64_t kScKeyEntryHead = 6;
// The instrument-list entry when the list does not give a usable width: it
// must hold the channel and the two keys (+8 .. +13).
constexpr int64_t kScListEntryBytes = 18;
// The last byte needed is +13, so a narrower declared width cannot be used.
constexpr int64_t kScListEntryLeast = 14;
constexpr int32_t kScLongestName = 255;

// Reads of one byte order, bounded by [0, limit) of the image: what lies
// outside reads as 0.
struct ScReader {
    // Held by reference: the image must outlive the reader and keep its size, since the limit is
    // not updated.
    const ByteArray& image;
    bool big;
    int64_t limit;

    // Subtracting count from the limit, rather than adding it to the position, keeps a huge
    // position from overflowing.
    bool fits(int64_t at, int64_t count) const { return at >= 0 && count >= 0 && at <= limit - count; }
    int32_t s16(int64_t at) const
    {
        if (!fits(at, 2))
            return 0;
        const uint32_t a = emu::u8(image, at), b = emu::u8(image, at + 1);
        // The cast to 16 bits restores the sign: FF FE in big-endian order gives -2, not 65534.
        return static_cast<int16_t>(big ? (a << 8) | b : (b << 8) | a);
    }
    int32_t s32(int64_t at) const
    {
        if (!fits(at, 4))
            return 0;
        return static_cast<int32_t>(big ? emu::u32be(image, at) : emu::u32le(image, at));
    }
    // Big-endian whatever the reader's own order is; the instrument count and the list's file IDs
    // are read this way.
    int32_t be32(int64_t at) const { return fits(at, 4) ? static_cast<int32_t>(emu::u32be(image, at)) : 0; }
    // A counted text (length byte, then the characters).
    std::u16string counted(int64_t at) const
    {
        if (!fits(at, 1))
            return {};
        // A length that runs past the limit is cut to what is left: a length byte of 40 with 10
        // bytes behind it gives 10 characters.
        const int64_t length = std::min<int64_t>(emu::u8(image, at), limit - at - 1);
        return length > 0 ? GetStringFromByteArray(image, at + 1, static_cast<int32_t>(length)) : std::u16string();
    }
    // The end of the chunk at `at` (its size in this byte order), or -1.
    int64_t chunkEnd(int64_t at) const
    {
        if (!fits(at, 8))
            return -1;
        // The size is taken as unsigned, so one of 0x80000000 or more cannot move the end
        // backwards; it is cut to the limit below instead.
        const int64_t end = at + 8 + int64_t { static_cast<uint32_t>(big ? emu::u32be(image, at + 4)
                                                                         : emu::u32le(image, at + 4)) };
        return std::min(end, limit);
    }
};

// The index of the first of a cell's values. The second value, at +1, is the position of the
// velocity entry that filled the cell and doubles as its occupied mark: above 0 is taken, -1 is
// free.
int64_t scCell(int32_t layer, int32_t key, int32_t velocity)
{
    return int64_t { FlatIndex4(layer, key, velocity, 0) };
}

// The name with an ".wav" or ".aif" ending removed, as the sample step
// names the waves it writes.
std::u16string scWaveName(const std::u16string& name)
{
    const std::u16string ending = GetExtension(name, true);
    return ending == u".wav" || ending == u".aif" ? StripExtension(name) : name;
}

// The wave of a sample: the first entry of that name and file ID, else the
// last of that name; -1 when there is none.
int32_t scFindWave(const CWaveMap& waveMap, const std::u16string& name, int32_t fileId)
{
    const std::u16string written = scWaveName(name);
    const auto same = [&](int32_t j) {
        // Waves without a second name are passed over, so a sample with an empty name finds no
        // wave.
        const std::u16string second = waveMap.Get(j, CWaveMap::kName2);
        return !second.empty() && (second == name || second == written);
    };
    for (int32_t j = 0; j < waveMap.GetLen(); ++j)
        if (same(j) && waveMap.GetValue(j) == fileId)
            return j;
    for (int32_t j = waveMap.GetLen() - 1; j >= 0; --j)
        if (same(j))
            return j;
    return -1;
}

// An instrument's name from its file-list entry: ".ins" or ".in" removed.
std::u16string scProgramName(const std::u16string& stored)
{
    const std::u16string ending = GetExtension(stored, true);
    return ending == u".ins" || ending == u".in" ? StripExtension(stored) : stored;
}

bool scIsInstrumentSource(const std::u16string& source)
{
    // The endings are compared as written; a name spelled otherwise passes only when its type code
    // is 227, the value of kSampleCellSourceType.
    return RightStr(source, 4) == u".ins" || RightStr(source, 3) == u".in" || GetFileTypeCode(source) == 227;
}

} // namespace

// Key entries store only their top key, so each range starts one above the top of the last entry
// used, beginning at lowKey. With lowKey 21, a transpose of 12 and stored tops 47, 38 and 60, the
// tops become 59, 50 and 72: keys 21-59 are filled, the second entry is skipped because 50 lies
// below 60, and the third fills 60-72.
int64_t FillSampleCellTable(const ByteArray& image, int64_t data, int32_t lowKey, int32_t kind,
    const CWaveMap& waveMap, std::vector<int32_t>& table, int64_t& paramPos)
{
    // Done before any return, so a caller that reuses the vector never sees cells of the previous
    // instrument.
    table.assign(size_t(kSampleCellTableCells), -1);
    paramPos = -1;
    const bool big = emu::tagAt(image, 512, "FORM");
    // The data chunk's size is always big-endian.
    const ScReader whole { image, big, static_cast<int64_t>(image.size()) };
    if (!whole.fits(data, 12))
        return 0;
    const int64_t end = std::min<int64_t>(data + 8 + int64_t { static_cast<uint32_t>(emu::u32be(image, data + 4)) },
        static_cast<int64_t>(image.size()));
    const ScReader in { image, big, end };
    const auto find = [&](const char16_t* tag) {
        const int64_t at = FindTagInRange(image, tag, data + 12, end, big);
        return at > data && in.fits(at, 8) ? at : -1;
    };
    const int64_t files = find(u"FILP"), slots = find(u"KeyS"), keys = find(u"KeyP"), general = find(u"GenP");
    if (files < 0 || slots < 0 || keys < 0)
        return 0;
    // The parameter chunk: the second chunk after "KeyS". Without one no
    // zone can be made (the zone translation refuses a negative position).
    const int64_t afterSlots = in.chunkEnd(slots);
    const int64_t second = afterSlots > 0 ? in.chunkEnd(afterSlots) : -1;
    paramPos = second > 0 && in.fits(second, 8) ? second : -1;

    // The stored count is capped by the entries that fit behind the 16-byte head, so an accepted
    // file index always has its whole entry inside the chunk.
    const int64_t fileCount = std::clamp<int64_t>(in.s32(files + 8), 0,
        std::max<int64_t>(0, (in.chunkEnd(files) - files - 16) / kScFileEntryBytes));
    const int64_t slotsEnd = in.chunkEnd(slots);
    const int64_t keysEnd = in.chunkEnd(keys);
    // The value at +16 counts in twelves and the one at +18 in single keys: 1 and 0 raise each
    // stored top key by 12. Without a "GenP" chunk nothing is shifted.
    const int32_t transpose = general > 0 ? in.s16(general + 16) * 12 + in.s16(general + 18) : 0;

    // The "FILP" entry a "KeyS" index names: -1 when outside either list.
    const auto slotFile = [&](int32_t slot, int64_t& slotPos) -> int64_t {
        if (slot < 0)
            return -1;
        slotPos = slots + 20 + kScKeySlotBytes * int64_t { slot };
        if (slotPos + kScKeySlotBytes > slotsEnd)
            return -1;
        const int64_t file = in.s32(slotPos);
        return file >= 0 && file < fileCount ? file : -1;
    };

    int64_t filled = 0;
    int32_t low = std::max(lowKey, 0);
    const int64_t keyCount = std::max(in.s16(keys + 8), 0);
    int64_t key = keys + 14;
    // The stored count may exceed the bytes present; the second condition ends the walk at the
    // chunk's end and keeps what was read before it.
    for (int64_t k = 0; k < keyCount && key + kScKeyEntryHead <= keysEnd; ++k) {
        const int64_t velocities = std::max(in.s16(key + 4), 0);
        const int64_t first = key + kScKeyEntryHead;
        const int64_t next = first + kScVelocityEntryBytes * velocities;
        const int32_t top = std::clamp(transpose + in.s16(key), 0, kScKeys - 1);
        if (top >= low && low < kScKeys) {
            for (int64_t e = 0; e < velocities; ++e) {
                const int64_t entry = first + kScVelocityEntryBytes * e;
                if (entry + kScVelocityEntryBytes > keysEnd)
                    break;
                const int32_t vLow = std::clamp(in.s16(entry + 8) * 8, 0, kScVelocities - 1);
                // An entry stores only its start, so it ends just below the start of the next one,
                // and the last whole entry runs to 127. Starts 0, 4 and 10 give 0-31, 32-79 and
                // 80-127.
                const int32_t vHigh = e + 1 == velocities || entry + 2 * kScVelocityEntryBytes > keysEnd
                    ? kScVelocities - 1
                    : std::clamp(in.s16(entry + kScVelocityEntryBytes + 8) * 8 - 1, -1, kScVelocities - 1);
                // Two entries with the same start leave the first without velocities: starts 0 and
                // 0 give vLow 0 and vHigh -1.
                if (vHigh < vLow)
                    continue;
                int64_t firstFile = -1;
                for (int32_t slot = 0; slot < 2; ++slot) {
                    int64_t slotPos = 0;
                    const int64_t file = slotFile(in.s32(entry + 4 * slot), slotPos);
                    // Files are compared, not slot indexes, since two slots can name the same
                    // file; the second would only double the first. If the first slot names no
                    // valid file, firstFile stays -1 and the second slot is still used.
                    if (file < 0 || (slot == 1 && file == firstFile))
                        continue;
                    if (slot == 0)
                        firstFile = file;
                    const int64_t at = files + 16 + kScFileEntryBytes * file;
                    const int32_t wave = scFindWave(waveMap, in.counted(at + 32), in.s32(at + 28));
                    if (wave < 0)
                        continue;
                    // The second slot of an entry normally lands one layer above the first, whose
                    // cells are already taken. Starts out of order overlap too: 0, 8 and 4 give
                    // 0-63, an empty range and 32-127, so the third entry's first slot moves to
                    // layer 1 when the first entry's filled layer 0.
                    int32_t layer = 0;
                    for (; layer < kSampleCellLayers; ++layer) {
                        bool free = true;
                        for (int32_t n = low; n <= top && free; ++n)
                            for (int32_t v = vLow; v <= vHigh && free; ++v)
                                free = table[size_t(scCell(layer, n, v) + 1)] <= 0;
                        if (free)
                            break;
                    }
                    if (layer == kSampleCellLayers) {
                        WriteLog(u"SampleCell slot dropped: no free layer for keys " + IntToStr(low) + u"-"
                            + IntToStr(top));
                        continue;
                    }
                    // The order is fixed: the entry position has to be second, because the layer
                    // search above and CutSampleCellTable both read it there as the mark.
                    const int32_t values[kSampleCellCellValues] = { static_cast<int32_t>(slotPos),
                        static_cast<int32_t>(entry), static_cast<int32_t>(files), slot, wave, kind };
                    for (int32_t n = low; n <= top; ++n)
                        for (int32_t v = vLow; v <= vHigh; ++v) {
                            std::copy(values, values + kSampleCellCellValues, table.begin() + scCell(layer, n, v));
                            ++filled;
                        }
                }
            }
            // Moves on even when the entry's slots were dropped or had no wave; those keys stay
            // empty and do not fall to the next entry.
            low = top + 1;
        }
        if (next <= key)
            break;
        key = next;
    }
    return filled;
}

// Cells belong together when their marks are equal, that is, when the same velocity entry filled
// them. Neighbouring key entries over one sample therefore stay separate zones.
void CutSampleCellTable(std::vector<int32_t>& work, const std::function<void(const SampleCellCut&)>& zone)
{
    const auto mark = [&](int32_t layer, int32_t key, int32_t velocity) -> int32_t& {
        return work[size_t(scCell(layer, key, velocity) + 1)];
    };
    for (int32_t layer = 0; layer < kSampleCellLayers; ++layer)
        for (int32_t k = 0; k < kScKeys; ++k)
            for (int32_t v = 0; v < kScVelocities;) {
                const int32_t value = mark(layer, k, v);
                if (value <= 0) {
                    ++v;
                    continue;
                }
                int32_t high = v;
                while (high + 1 < kScVelocities && mark(layer, k, high + 1) == value)
                    ++high;
                int32_t last = k;
                // Each row is compared with the one below it, which already matches the starting
                // value across v to high, so a single differing cell stops the growth in keys.
                for (bool same = true; same && last + 1 < kScKeys;) {
                    for (int32_t w = v; w <= high && same; ++w)
                        same = mark(layer, last + 1, w) == mark(layer, last, w);
                    if (same)
                        ++last;
                }
                // Freed before moving on, so the walk over the following keys does not report the
                // same rectangle again.
                for (int32_t n = k; n <= last; ++n)
                    for (int32_t w = v; w <= high; ++w)
                        mark(layer, n, w) = -1;
                zone(SampleCellCut { layer, k, last, v, high });
                // Continues on the same key above the rectangle. Three velocity ranges over keys
                // 21-59 thus come out together at key 21, and keys 22-59 then read as free.
                v = high + 1;
            }
}

int32_t SampleCellToEXS(void* owner, std::u16string& source, int32_t&, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results)
{
    // 1, 2.
    if (!HasTargetWriter(target, "SampleCellToEXS"))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kSampleCellSourceType, writer) != kStatusConverted)
        return kStatusFailed;

    // 3.
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const CImportOptions& opts = emu_convert::OptionsOrDefault(options);
    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    const std::u16string outputFolder = emu_convert::ItemFolder(switches.outputFolder, name, opts);

    StringVector written;
    const auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, text);
    };
    // Exits from here on go through this, so that files already written reach the results whatever
    // the status.
    const auto stop = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };

    // 4, 5.
    if (step(0.0f, u"Reading SampleCell Object " + QuoteStr(name) + u"..."))
        return stop(kStatusFailed);
    const std::u16string temporary = emu_convert::TemporaryFolder(opts);

    // 6, 7.
    const bool virtualPath = IsVirtualPath(source);
    ByteArray image;
    if (virtualPath) {
        // The full path is copied first because source, the caller's own string, is cut to its
        // root next; the name was taken from it earlier for the same reason.
        const std::u16string full = source;
        source = GetRootPart(source);
        const int32_t read = GetSCDiskBank(owner, source, image, full, location, opts, context, slots, spare);
        if (read != kStatusConverted)
            return stop(read);
    } else if (scIsInstrumentSource(source)) {
        if (!LoadFile(source, image) || image.size() == 0)
            return stop(kStatusFailed);
        int32_t wasBank = 0;
        MakeSCBankFromInst(source, image, wasBank);
        if (wasBank != 0)
            GetSCInsts(image, source);
    } else {
        return stop(kStatusFailed);
    }
    // Replaced, never appended: a second conversion leaves one copy.
    SaveFileReplace(temporary + SanitizeFileName(name) + u".ins", image);

    // 8.
    const bool big = emu::tagAt(image, 512, "FORM");
    // Made only after the image is wrapped or gathered, because the reader keeps the size it has
    // now.
    const ScReader bank { image, big, static_cast<int64_t>(image.size()) };
    const std::u16string samples = emu_convert::ItemFolder(sampleFolder, name, opts);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);

    // 9.
    const int64_t fileList = FindTagInRange(image, u"FILP", 524, big);
    const int64_t instrumentList = FindTagInRange(image, u"InsP", 524, big);
    if (instrumentList < 1 || !bank.fits(instrumentList, 16))
        return stop(kStatusFailed);
    // Entries are as wide as the list says; every entry read lies inside
    // the list chunk and names a file-list entry inside the image.
    const int64_t declaredWidth = bank.s32(instrumentList + 12);
    // This also keeps the division below away from a width of zero.
    const int64_t width = declaredWidth >= kScListEntryLeast ? declaredWidth : kScListEntryBytes;
    const int64_t listEnd = bank.chunkEnd(instrumentList);
    const int64_t fileEntries
        = fileList > 0 ? std::max<int64_t>(0, (bank.chunkEnd(fileList) - fileList - 16) / kScFileEntryBytes) : 0;
    // List entry i is paired with file entry i, so the count is held to the shorter of the two
    // lists. A list chunk with 90 bytes behind its head and a width of 18 allows 5. Without a file
    // list the count is 0, the loops do nothing and the conversion fails at the end.
    const int32_t count = static_cast<int32_t>(std::clamp<int64_t>(bank.be32(instrumentList + 8), 0,
        std::min(std::max<int64_t>(0, (listEnd - instrumentList - 16) / width), fileEntries)));
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    // 10.
    CWaveMap waveMap;
    if (virtualPath) {
        std::u16string objectName = name;
        ExtractSampleCellSamples(image, 2, AddPathSeparator(samples), waveMap, sampleType, objectName, 0);
    } else {
        std::vector<std::u16string> searchFolders;
        GetSCSampleFiles(source, image, waveMap, count, searchFolders, sampleFolder, results);
    }
    writer->AddWaveMap(waveMap);

    // 11.
    std::vector<int32_t> table, work;
    // Data positions already handled. Channel-0 entries match in each of the 16 passes, and this
    // list is what limits them to the first.
    std::vector<int64_t> converted;
    std::u16string lastParsed;
    bool handedOver = false;
    int32_t kind = 0;
    // The channel is the outer loop to give the program order: entries on channels 5, 0 and 2 come
    // out as 0, 2, 5.
    for (int32_t channel = 1; channel <= 16; ++channel)
        for (int32_t i = 0; i < count; ++i) {
            if (step(0.45f + 0.45f * static_cast<float>(i) / static_cast<float>(count),
                    u"Converting " + name + u"; checking Instrument " + IntToStr(i + 1) + u"..."))
                return stop(kStatusFailed);
            const int64_t slot = instrumentList + 16 + width * i;
            const int32_t own = bank.s16(slot + 8);
            bool parsed = false;
            if (own == channel || own == 0) {
                const int64_t entry = fileList + 16 + kScFileEntryBytes * i;
                const std::u16string type = GetStringFromByteArray(image, entry + 64, 4, 1, false, true);
                const int32_t fileId = bank.be32(entry + 28);
                const std::u16string stored = bank.counted(entry + 32).substr(0, kScLongestName);
                const int64_t data = FindSCEmbeddedFile(image, type, fileId, stored);
                if (data > 0 && std::find(converted.begin(), converted.end(), data) == converted.end()) {
                    // Recorded before the table is filled, so an instrument that yields no zone is
                    // not tried again in later passes.
                    converted.push_back(data);
                    if (emu::tagAt(image, data + 8, "SCin"))
                        kind = 0;
                    else if (emu::tagAt(image, data + 8, "SCsi"))
                        kind = 1;
                    int64_t paramPos = 0;
                    if (FillSampleCellTable(image, data, bank.s16(slot + 10), kind, waveMap, table, paramPos) > 0) {
                        // The cut erases marks as it goes, while AddSampleCellZone is still handed
                        // the table; hence the copy.
                        work = table;
                        int32_t zones = 0;
                        CutSampleCellTable(work, [&](const SampleCellCut& cut) {
                            SampleCellZoneRef ref;
                            ref.layer = cut.layer;
                            ref.keyLow = cut.lowKey;
                            ref.keyHigh = cut.highKey;
                            ref.velocityLow = cut.lowVelocity;
                            ref.velocityHigh = cut.highVelocity;
                            ref.paramPos = paramPos;
                            ref.midiChannel = own;
                            if (AddSampleCellZone(*writer, image, table, waveMap, ref) == kStatusConverted)
                                ++zones;
                        });
                        lastParsed = scProgramName(stored);
                        // A program without a zone is not handed over: it
                        // would stand empty in the file.
                        parsed = zones > 0;
                    }
                }
            }
            // Reported for each entry in each pass, converted or not, so the text can repeat the
            // last name. It comes before the hand-over, so a cancel here leaves the current
            // program out.
            if (step(0.85f, u"Converting " + name + u"; writing Instrument " + QuoteStr(lastParsed) + u"..."))
                return stop(kStatusFailed);
            if (parsed) {
                // The 0 makes the writer collect the program instead of writing it at once;
                // WriteFile below puts them all into one file.
                writer->AddParameters(outputFolder, lastParsed, 0, written);
                handedOver = true;
            }
        }

    // 12, 13.
    if (step(0.9f, ConvertingText(name, u"Cleaning up")))
        return stop(kStatusFailed);
    // Checked before WriteFile, so a bank that gave no program produces no empty file.
    if (!handedOver)
        return stop(kStatusFailed);
    writer->WriteFile(outputFolder, SanitizeFileName(name), written);
    return stop(kStatusConverted);
}

} // namespace morvex
