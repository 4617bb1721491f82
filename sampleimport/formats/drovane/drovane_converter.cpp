/*
 * Converts a Drovane map into an instrument of the target format in two passes over its entries.
 * The head of the map gives the byte order, the entry count and the offset of the first entry. The
 * first pass stores or locates each entry's sample and records it in a wave map; the second starts
 * again at the same offset and passes the parameter blocks to ConvertDrovaneEntry. The two are
 * joined by entryWave, whose item k is the wave-map index of entry k. The writer gets the wave map
 * between the passes and is told to write at the end.
 */
#include "sampleimport/formats/drovane/drovane_converter.h"

#include "sampleimport/formats/drovane/drovane_path.h"
#include "sampleimport/formats/drovane/drovane_zone.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/sample_rewrap.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kDrovaneConverterName = "DrovaneToEXS";
constexpr int32_t kDrovaneSourceType = 221;
constexpr int64_t kDrovaneMapHead = 1024;
constexpr int32_t kDrovaneOldMostEntries = 126;
constexpr int32_t kDrovaneNewMostEntries = 255;
constexpr int32_t kDrovaneStoredBits = 24;

// Where the entries of a map lie.
struct DrovaneMapLayout {
    int32_t order = 0; // 1 big-endian
    int32_t version = 0;
    bool tagged = false;
    // Offset of the first entry in the map; a negative value means that none was found, and the
    // count is then 0.
    int64_t first = -1;
    int32_t count = 0;
    // Bytes in the parameter block that ends an entry: 64 in an untagged map, 88 or 92 in a tagged
    // one.
    int32_t block = 64;
};

// Reads a four-byte word, or gives 0 if it does not lie wholly inside the bytes. With 1024 bytes,
// offset 1020 is the last that can be read; 1021 gives 0.
int32_t drovaneWord(const ByteArray& bytes, int64_t at, int32_t order)
{
    return at >= 0 && at + 4 <= static_cast<int64_t>(bytes.size()) ? GetFourByOrder(bytes, at, order) : 0;
}

DrovaneMapLayout drovaneMapLayout(const ByteArray& head, const std::u16string& folder)
{
    DrovaneMapLayout layout;
    // Settled first, because the word and path reads below depend on the byte order.
    layout.order = head[0] == 1 || head[3] == 1 ? 1 : 0;
    layout.version = drovaneWord(head, 4, layout.order);
    layout.tagged = GetStringFromByteArray(head, 8, 9) == u"QVMapFile";
    std::u16string path;
    int32_t kind = 0;
    int32_t most = kDrovaneOldMostEntries;
    if (layout.tagged) {
        // The path record starts at 17, right after the nine tag characters at 8. The offset
        // returned is the base for the first entry: an own of 60 gives 88 from version 426 on and
        // 84 before it.
        const int32_t own = GetDrovanePath(head, 17, folder, path, kind, layout.order, layout.version);
        if (layout.version > 621 && head[21] == 1)
            layout.first = 50;
        else if (own >= 0)
            layout.first = own + (layout.version >= 426 ? 28 : 24);
        // The count is the word just before the first entry, so an entry offset of 88 puts it at
        // 84. Without an entry offset the count is 0.
        layout.count = layout.first >= 4 ? drovaneWord(head, layout.first - 4, layout.order) : 0;
        layout.block = layout.order == 1 && layout.version < 355 ? 88 : 92;
        most = kDrovaneNewMostEntries;
    } else {
        layout.count = drovaneWord(head, 8, layout.order);
        layout.first = GetDrovanePath(head, 24, folder, path, kind, layout.order, layout.version);
    }
    // A count out of range is logged and limited, not refused: 300 becomes 255 in a tagged map and
    // 126 in an untagged one, and a negative count becomes 0.
    if (layout.count < 0 || layout.count > most) {
        WriteLog(u"Drovane map states " + IntToStr(layout.count) + u" entries; at most " + IntToStr(most) +
                 u" are read");
        layout.count = std::clamp(layout.count, 0, most);
    }
    if (layout.first < 0)
        layout.count = 0;
    return layout;
}

// One entry read: its bytes (path record, size word, stored sample,
// parameter block), its sample path, where its size word and its
// parameter block lie in the bytes, and its stored size.
struct DrovaneMapEntry {
    ByteArray bytes;
    std::u16string path;
    int64_t sizeWord = 0;
    int64_t stored = 0;
    int64_t block = 0;
    int64_t length = 0; // from the entry's start to the next entry's
};

// Reads the entry at a map offset and works out where its parts lie. The fields may be partly
// filled when it returns false, so the caller must not use them then.
bool readDrovaneEntry(const std::u16string& map, int64_t position, const DrovaneMapLayout& layout,
                      const std::u16string& folder, DrovaneMapEntry& entry)
{
    // The path reader takes a 32-bit offset, so a larger position is refused before the cast.
    if (position < 0 || position > INT32_MAX)
        return false;
    int32_t kind = 0;
    const int32_t at = static_cast<int32_t>(position);
    const int32_t t = GetDrovanePathFILE(map, entry.bytes, at, layout.block, folder, entry.path, kind, layout.order,
                                         layout.version);
    if (t < 0)
        return false;
    entry.sizeWord = t;
    entry.stored = drovaneWord(entry.bytes, t, layout.order);
    // The offsets count from the entry's start, not from the start of the map. With the size word
    // at 40, 1000 stored bytes and a block of 92, the block lies at 1044 and the next entry starts
    // 1136 bytes on.
    entry.block = t + 4 + entry.stored;
    entry.length = entry.block + layout.block;
    // A negative size, or a block that reaches past the bytes loaded, makes the entry unreadable.
    return entry.stored >= 0 && entry.length <= static_cast<int64_t>(entry.bytes.size());
}

// The file name of a stored sample, inside the sample folder.
std::u16string drovaneStoredName(const std::u16string& path, const std::u16string& instrument, int32_t number,
                                 const std::u16string& extension)
{
    // With the extension ".wav", both "kick.aif" and "kick" become "kick.wav". A path without a
    // file name falls back to the instrument name and the entry's number, counted from 1.
    const std::u16string file = GetFileNamePart(path);
    if (file.empty())
        return SanitizeFileName(instrument + u"Entry " + IntToStr(number) + extension);
    if (GetExtension(file, false).empty())
        return SanitizeFileName(file + extension);
    return SanitizeFileName(StripExtension(file) + extension);
}

} // namespace

int32_t DrovaneToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
                     const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*, CProgressContext& context,
                     CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    if (!HasTargetWriter(target, kDrovaneConverterName))
        return kStatusFailed;
    // Owned here, so the writer is destroyed on each way out of the function.
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kDrovaneSourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string programFolder = switches.outputFolder;
    std::u16string samples = sampleFolder;
    // Samples and program each get a subfolder named after the instrument, so "/out/inst" becomes
    // "/out/inst/Kit" for a map named Kit.
    if (options != nullptr && options->folderPerInstrument > 0) {
        programFolder = AddPathSeparator(programFolder) + SanitizeFileName(name);
        samples = AddPathSeparator(samples) + SanitizeFileName(name);
    }

    StringVector written;
    // The exits from here on go through this helper, so the result list learns of the files in
    // `written` whatever the status.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    // A true answer from ReportStep ends the conversion with kStatusFailed, here and at the later
    // steps.
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(name, u"reading Drovane File")))
        return finish(kStatusFailed);
    ByteArray head;
    // The layout reads the words at 4 and 8 without asking for the tag first, so fewer than 12
    // bytes cannot be a map.
    if (!LoadFile(source, head, 0, kDrovaneMapHead) || head.size() < 12) {
        WriteLog(QuoteStr(source) + u" could not be read!");
        return finish(kStatusFailed);
    }
    const std::u16string folder = GetFolderPart(source);
    const std::u16string sourceFolder = AddPathSeparator(folder);
    CreateFolder(RemovePathSeparator(programFolder), true);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    const DrovaneMapLayout layout = drovaneMapLayout(head, folder);

    if (ReportStep(owner, context, slots, 0, 0.35f, ConvertingText(name, u"extracting samples from source")))
        return finish(kStatusFailed);
    CWaveMap waveMap;
    StringVector externals;
    // Runs parallel to `externals`: item n is the wave of external path n. The two stay in step
    // because a failure between adding the path and adding the index leaves the function.
    std::vector<int32_t> externalWave; // the wave-map index of each of them
    StringVector searchFolders;
    std::vector<int32_t> entryWave; // the wave-map index each entry plays
    int32_t index = -1;
    int64_t position = layout.first;
    for (int32_t i = 0; i < layout.count; ++i) {
        DrovaneMapEntry entry;
        // An unreadable entry ends the pass but not the conversion; the entries before it are
        // kept.
        if (!readDrovaneEntry(source, position, layout, folder, entry))
            break;
        if (ReportStep(owner, context, slots, 0, -1.0f, u""))
            return finish(kStatusFailed);
        const std::u16string sampleName = StripExtension(GetFileNamePart(entry.path));
        // This pass covers the first half of the progress range: entry 3 of 12 reports 0.125.
        const float share = 0.5f * static_cast<float>(i) / static_cast<float>(layout.count);
        if (ReportStep(owner, context, slots, 0, share, ConvertingText(name, u"extracting sample " + QuoteStr(sampleName))))
            return finish(kStatusFailed);
        // A stored size above 0 means that the sample lies in the map itself; 0 means that the
        // path names an outside file.
        if (entry.stored > 0) {
            CreateFolder(RemovePathSeparator(samples), true);
            const std::u16string file = AddPathSeparator(samples) +
                drovaneStoredName(entry.path, name, i + 1, GetExtensionForType(sampleType));
            if (ConvertDrovaneSample(entry.bytes, file, entry.sizeWord, sampleType, kDrovaneStoredBits, true,
                                     layout.tagged ? 1 : 0, layout.order) != kStatusConverted)
                return finish(kStatusFailed);
            ++index;
            waveMap.Set(index, file, sampleName, index, IntToStr(i));
            AddFileItem(results, file, -1);
            entryWave.push_back(index);
        } else {
            // A negative answer means that the path is new and was just added. A known path shares
            // its wave: if entries 0 and 2 name the same file and entry 1 another, entryWave
            // becomes 0, 1, 0.
            const int32_t known = FindOrAddString(externals, entry.path);
            if (known >= 0) {
                entryWave.push_back(externalWave[static_cast<std::size_t>(known)]);
            } else {
                ++index;
                std::u16string reference = entry.path;
                std::u16string produced;
                const int32_t answer = LocateAndConvertSample(owner, reference, produced, name, index, samples,
                                                              sourceFolder, source, kDrovaneSourceType, target,
                                                              options, searchFolders, sampleType);
                // The locator's own status goes back to the caller, so its different ways of
                // ending are not merged into kStatusFailed.
                if (answer != kStatusConverted)
                    return finish(answer);
                waveMap.Set(index, produced, sampleName, index, IntToStr(i));
                externalWave.push_back(index);
                entryWave.push_back(index);
            }
        }
        position += entry.length;
    }
    // Must come before the second pass, whose entries refer to waves by their index in this map.
    writer->AddWaveMap(waveMap);

    if (ReportStep(owner, context, slots, 0, 0.55f, ConvertingText(name, u"parsing Drovane map entries")))
        return finish(kStatusFailed);
    // Can be lower than the stated count when the first pass stopped early; the second pass goes
    // no further than this.
    const int32_t read = static_cast<int32_t>(entryWave.size());
    if (read == 0)
        return finish(kStatusConverted);
    position = layout.first;
    DrovaneMapEntry entry;
    bool have = readDrovaneEntry(source, position, layout, folder, entry);
    bool converted = false;
    for (int32_t k = 0; k < read && have; ++k) {
        DrovaneEntryRef ref;
        ref.mapFolder = folder;
        ref.waveIndex = entryWave[static_cast<std::size_t>(k)];
        ref.byteOrder = layout.order;
        DrovaneMapEntry next;
        bool last = k + 1 >= read;
        if (layout.tagged) {
            // A tagged entry states both ends of its key range, so the next entry does not affect
            // it.
            ref.lowKey = drovaneWord(entry.bytes, entry.block + 12, layout.order);
            ref.highKey = drovaneWord(entry.bytes, entry.block + 16, layout.order);
            if (!last)
                have = readDrovaneEntry(source, position + entry.length, layout, folder, next);
        } else {
            // An untagged entry states just its low key. Its range ends one below the next entry's
            // low key: 36 followed by 40 gives 36 to 39. The last entry runs up to 127.
            ref.lowKey = drovaneWord(entry.bytes, entry.block, layout.order);
            ref.highKey = 127;
            if (!last) {
                have = readDrovaneEntry(source, position + entry.length, layout, folder, next);
                // Widened to 64 bits before the subtraction, so that the lowest 32-bit value
                // cannot overflow.
                const int64_t high = have ? int64_t { drovaneWord(next.bytes, next.block, layout.order) } - 1 : -1;
                // Low keys have to rise from entry to entry. If the next one cannot be read or
                // breaks that order, the current entry keeps 127 as its high key and is the last
                // to be converted.
                if (!have || high < ref.lowKey || high > 127)
                    have = false;
                else
                    ref.highKey = static_cast<int32_t>(high);
            }
        }
        const std::u16string sampleName = StripExtension(GetFileNamePart(entry.path));
        // The second pass runs from 0.5 to just under 0.8333: the second of two entries reports
        // about 0.667.
        const float share = 0.5f + 0.33333334f * static_cast<float>(k) / static_cast<float>(read);
        if (ReportStep(owner, context, slots, 0, share,
                       ConvertingText(name, u"reading paramters from sample " + QuoteStr(sampleName))))
            return finish(kStatusFailed);
        // An entry that fails does not stop the others; one success is enough for the instrument
        // to be written.
        if (ConvertDrovaneEntry(*writer, entry.bytes, head, waveMap, ref) == kStatusConverted)
            converted = true;
        if (ReportStep(owner, context, slots, 0, -1.0f, u""))
            return finish(kStatusFailed);
        if (last)
            break;
        // Has to come before the fields are replaced, because it needs the length of the entry
        // just finished.
        position += entry.length;
        // Moved rather than copied, since the bytes can include a whole stored sample; `next` is
        // made anew in each round.
        entry.bytes = std::move(next.bytes);
        entry.path = next.path;
        entry.sizeWord = next.sizeWord;
        entry.stored = next.stored;
        entry.block = next.block;
        entry.length = next.length;
    }
    // With no entry converted there is nothing to write, yet the status is still kStatusConverted;
    // samples stored in the first pass stay in place.
    if (!converted)
        return finish(kStatusConverted);
    if (ReportStep(owner, context, slots, 0, 0.9f, MakeWritingProgressText(name, target)))
        return finish(kStatusFailed);
    if (ReportStep(owner, context, slots, 0, -1.0f, u""))
        return finish(kStatusFailed);
    // Takes `written` to collect the file names, so finish has to run after it to report them.
    writer->AddParameters(programFolder, name, 1, written);
    return finish(kStatusConverted);
}

} // namespace morvex
