/*
 * Turns the presets of one SoundFont bank, or a single requested preset, into instrument files for
 * the target program. The bank image is loaded and checked first, then the samples are extracted
 * into a wave map, and then each preset's zones are mapped into a layer table, cut into rectangles
 * and handed to the writer. The order matters, because a zone counts only when it is converted
 * against the wave map that the extraction filled. A bank or request that is refused removes the
 * folders made for it, and a run that yields no instrument also deletes its samples, while a
 * cancel keeps and reports the instrument files already written.
 */
#include "sampleimport/formats/sf2/sf2_converter.h"

#include "sampleimport/formats/sf2/sf2_listing.h"
#include "sampleimport/formats/sf2/sf2_samples.h"
#include "sampleimport/formats/sf2/sf2_zone.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <algorithm>
#include <memory>

namespace morvex {
namespace {

constexpr int32_t kSoundFontSource = 206;

// What one preset zone says about its instrument. The instrumentGenerator in limits starts as 0,
// which is no usable record position, so it may be read only when hasInstrument is true.
struct PresetZone {
    SoundFontZoneLimits limits;
    bool hasInstrument = false;
};

// Scans the zone's generator list once, and the first key range, velocity range and instrument
// generator win over later repeats. A missing range keeps the full 0 to 127. A zone without an
// instrument generator comes back with hasInstrument false, and both callers pass over it.
PresetZone readPresetZone(const SoundFontBank& bank, const SoundFontZoneSpan& span)
{
    PresetZone zone;
    bool keys = false;
    bool velocities = false;
    const ByteArray& image = bank.image();
    for (int64_t p = span.position; p + kGeneratorSize <= span.position + span.bytes; p += kGeneratorSize) {
        const int32_t op = bank.generatorOperator(p);
        // A range record keeps its low limit in byte 2 and its high limit in byte 3, after the
        // 16-bit operator. Amount bytes 36 and 60 give keys 36 to 60, and a high byte of 200 is
        // cut to 127 so that it stays inside the 128-wide table. A range with low above high is
        // kept as it is, and MapSoundFontZones then maps nothing for it.
        const int32_t low = std::min<int32_t>(image[uint64_t(p + 2)], 127);
        const int32_t high = std::min<int32_t>(image[uint64_t(p + 3)], 127);
        if (op == kGenKeyRange && !keys) {
            keys = true;
            zone.limits.lowKey = low;
            zone.limits.highKey = high;
        } else if (op == kGenVelRange && !velocities) {
            velocities = true;
            zone.limits.lowVelocity = low;
            zone.limits.highVelocity = high;
        } else if (op == kGenInstrument && !zone.hasInstrument) {
            zone.hasInstrument = true;
            zone.limits.instrumentGenerator = p;
        }
    }
    return zone;
}

// The selection of a single-preset request: every sample skipped but those
// the listing finds for the preset.
ByteArray presetSelection(const std::u16string& source, const SoundFontBank& bank, int32_t pdta, int32_t location)
{
    ByteArray selection;
    // At least one byte, so that even a bank without samples gives a selection that differs from
    // the empty array passed for a whole bank.
    selection.Allocate(static_cast<uint64_t>(std::max(bank.sampleCount(), 1)));
    for (uint64_t i = 0; i < selection.size(); ++i)
        selection.data()[i] = 1;
    // Runs the listing again for just this preset, addressed by the same pdta position and header
    // position as the request, and takes its sample entries as the answer.
    SamplerObjectPtr request = NewListingEntry(u"", source);
    request->typeCode = kSoundFontPresetItem;
    request->part = pdta;
    request->offset = location;
    const ListingCall call { *request, {}, kSoundFontPresetItem, false, false };
    for (const SamplerObjectPtr& item : ListSoundFont(call)) {
        // Turns an entry's position back into a sample index. With "shdr" at 1000, an entry at
        // 1100 gives 1100 - 1000 - 8 = 92, and 92 / 46 is sample 2. Positions before the first
        // record, between two records or at the terminal record are ignored, which also keeps the
        // write below inside the array.
        const int64_t offset = int64_t(item->offset) - bank.shdr() - 8;
        if (item->typeCode == kSoundFontSampleEntry && offset >= 0 && offset % kSampleHeaderSize == 0 &&
            offset / kSampleHeaderSize < bank.sampleCount())
            selection.data()[offset / kSampleHeaderSize] = 0;
    }
    return selection;
}

// One byte per sample: 1 where a zone of the presets first .. end - 1
// plays the sample without a loop.
ByteArray unloopedSamples(const SoundFontBank& bank, int32_t first, int32_t end)
{
    // Bytes are only ever set to 1 here, so one unlooped use is enough: a sample that loops in one
    // zone and plays without a loop in another ends up marked.
    ByteArray unlooped;
    unlooped.Allocate(static_cast<uint64_t>(std::max(bank.sampleCount(), 1)));
    for (int32_t h = first; h < end; ++h) {
        int32_t firstBag = 0;
        int32_t bagEnd = 0;
        bank.presetBags(h, firstBag, bagEnd);
        for (int32_t z = firstBag; z < bagEnd; ++z) {
            const PresetZone zone = readPresetZone(bank, bank.presetZone(z));
            // The mask keeps the instrument index in 0 to 65535. An index past the bank's
            // instruments has no bags, so it marks nothing.
            if (zone.hasInstrument)
                MarkUnloopedSoundFontSamples(bank, bank.generatorAmount(zone.limits.instrumentGenerator) & 0xFFFF,
                                             unlooped);
        }
    }
    return unlooped;
}

// The pdta chunks the bank lacks, by name ("phdr", "pbag and igen").
std::u16string missingChunks(const SoundFontBank& bank)
{
    const std::pair<int64_t, const char16_t*> chunks[] = {
        { bank.phdr(), u"phdr" }, { bank.pbag(), u"pbag" }, { bank.pgen(), u"pgen" }, { bank.inst(), u"inst" },
        { bank.ibag(), u"ibag" }, { bank.igen(), u"igen" }, { bank.shdr(), u"shdr" },
    };
    std::vector<std::u16string> missing;
    // A chunk id never sits at position 0 of a usable bank, so 0 or less stands for a chunk that
    // was not found.
    for (const auto& [position, tag] : chunks)
        if (position <= 0)
            missing.emplace_back(tag);
    std::u16string text;
    // Puts " and " before the last name and commas before the others: three missing chunks read
    // "phdr, pbag and igen", a single one just "phdr".
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i == 0 ? u"" : i + 1 == missing.size() ? u" and " : u", ") + missing[i];
    return text;
}

} // namespace

int32_t SoundFontToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
                       const std::u16string& sampleFolder, int32_t& target, void*, CProgressContext& context,
                       CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    if (!HasTargetWriter(target, "SoundFontToEXS"))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kSoundFontSource, writer) != kStatusConverted)
        return kStatusFailed;
    writer->SetTargetType(&target);
    const int32_t sourceType = kSoundFontSource;
    writer->SetSourceFileType(&sourceType);
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);

    const bool wholeFile = location == 0;
    std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string outputFolder = switches.outputFolder;
    std::u16string samples = sampleFolder;
    // A whole bank goes into a folder named after it. The session has made
    // that folder already unless it was asked to write straight into the
    // destinations (a batch conversion): it is never nested twice.
    if (wholeFile && switches.folderSwitch) {
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);
        samples = AddPathSeparator(samples) + SanitizeFileName(name);
    }

    StringVector written;
    // True means that the run is to stop, and the caller must then leave through cancelled().
    // Inside the cutting callback this takes two steps: the callback returns false, and the check
    // of finished after it leaves the function.
    auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, text);
    };
    auto cancelled = [&]() {
        if (!written.empty())
            ReportWrittenFiles(results, written);
        return kStatusFailed;
    };

    if (step(-1.0f, ConvertingText(name, u"reading SoundFont file")))
        return cancelled();
    const uint8_t byIndex = 0;
    writer->SetSamplesByIndex(&byIndex);
    // What this call made, removed again when it writes no instrument.
    const bool madeOutputFolder = !FileExists(outputFolder);
    // Both checks must come before the CreateFolder calls. Afterwards both folders would exist,
    // and removeFolders could no longer tell its own from those that were there before.
    const bool madeSampleFolder = !FileExists(samples);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);
    const auto removeFolders = [&] {
        if (madeSampleFolder)
            RemoveFolder(samples);
        if (madeOutputFolder)
            RemoveFolder(outputFolder);
    };
    // For refusals before the extraction, when no sample file exists yet and only the folders have
    // to go. From the extraction on, nothingWritten takes its place.
    const auto refused = [&](const std::u16string& why) {
        WriteLog(QuoteStr(source) + u" is not a SoundFont bank that can be converted: " + why);
        removeFolders();
        return kStatusFailed;
    };
    if (step(0.35f, ConvertingText(name, u"extracting samples from source")))
        return cancelled();

    ByteArray image;
    int32_t sampleData = 0;
    int32_t pdta = 0;
    if (!LoadFileSoundFont(source, image, sampleData, pdta))
        return refused(u"it holds no sample data list followed by a preset data list.");
    int32_t firstPreset = 0;
    int32_t presetEnd = 0;
    ByteArray selection;
    {
        // The bank keeps a reference to image and the positions it found when it was built, so it
        // lives only in this block and ends before image is passed to the extraction.
        const SoundFontBank bank(image);
        if (!bank.valid())
            return refused(u"its preset data lack " + missingChunks(bank) + u".");
        presetEnd = bank.presetCount();
        if (!wholeFile) {
            // The request names the file position of one preset header.
            const int64_t offset = int64_t(sampleData - 20) + (int64_t(location) - pdta) - bank.phdr() - 8;
            // The header's distance from pdta in the file is carried over to the image, where the
            // same data start at sampleData - 20. If that start is 500, the distance 92 and "phdr"
            // at 508, the offset is 500 + 92 - 508 - 8 = 76, and 76 / 38 is preset 2. A position
            // between two headers or at the terminal record is refused.
            if (offset < 0 || offset % kPresetHeaderSize != 0 || offset / kPresetHeaderSize >= bank.presetCount())
                return refused(u"the preset asked for is not one of its presets.");
            firstPreset = static_cast<int32_t>(offset / kPresetHeaderSize);
            presetEnd = firstPreset + 1;
            selection = presetSelection(source, bank, pdta, location);
        }
    }

    ByteArray unlooped;
    {
        const SoundFontBank bank(image);
        unlooped = unloopedSamples(bank, firstPreset, presetEnd);
    }
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    CWaveMap waveMap;
    // Set through progress when the user cancels. Extraction reports a cancel and a failure alike
    // by a status other than kStatusConverted, and only the failure may go on to nothingWritten.
    bool cancelledSamples = false;
    const SoundFontProgress progress { owner, &context, &slots, &cancelledSamples };
    const std::size_t resultsBefore = results.size();
    const int32_t extracted = SoundFontToWAV(source, image, samples, selection, waveMap, sampleType, name, progress,
                                             results, unlooped);
    // Nothing usable: the samples written for it go again, with their
    // records.
    const auto nothingWritten = [&](const std::u16string& why) {
        WriteLog(QuoteStr(source) + u": " + why);
        // Files are deleted one by one by name, because removeFolders leaves a folder that existed
        // before this call, and the samples would stay behind in it.
        for (int32_t i = 0; i < waveMap.GetLen(); ++i)
            if (waveMap.Active(i) && !waveMap.Get(i, CWaveMap::kName).empty())
                KillFile(waveMap.Get(i, CWaveMap::kName));
        results.resize(resultsBefore);
        removeFolders();
        return kStatusFailed;
    };
    if (extracted != kStatusConverted)
        return cancelledSamples ? extracted : nothingWritten(u"no sample of it could be converted: nothing written.");
    // Built anew after the extraction, so that the positions and counts used from here on match
    // image as it is now.
    const SoundFontBank bank(image);
    if (!bank.valid())
        return kStatusFailed;

    if (step(-1.0f, u""))
        return cancelled();
    writer->AddWaveMap(waveMap);
    // A virtual destination is used exactly as given, without the bank's sub-folder that was added
    // above. The samples keep their own folder.
    if (IsVirtualPath(instrumentFolder))
        outputFolder = instrumentFolder;

    // Two tables are needed because cutting empties the one it works on, while
    // ConvertSoundFontZone still reads the cells of table. Each holds 16 × 128 × 128 × 6 values,
    // about 6 MB, so both are made once and reused, and only their used layers are cleared.
    SoundFontZoneTable table;
    SoundFontZoneTable work;
    std::u16string presetName;
    int32_t programs = 0;
    for (int32_t h = firstPreset; h < presetEnd; ++h) {
        presetName = GetStringFromByteArray(image, bank.presetRecord(h), 20);
        const std::u16string parsing = u"parsing " + QuoteStr(presetName);
        if (step(0.55f, ConvertingText(name, parsing + u"; " + IntToStr(h + 1) + u" of " +
                                                 IntToStr(bank.presetCount()))))
            return cancelled();
        // Converted without the zones a cut file lost, the instrument would
        // seem whole: it is not written, and the program says the file
        // could not be loaded.
        if (bank.presetLosesRecords(h)) {
            WriteLog(QuoteStr(presetName) + u": the file ends inside the records it needs: no instrument written");
            continue;
        }
        int32_t zones = 0;
        int32_t instrumentZones = 0;
        int32_t firstBag = 0;
        int32_t bagEnd = 0;
        bank.presetBags(h, firstBag, bagEnd);
        for (int32_t z = firstBag; z < bagEnd; ++z) {
            const SoundFontZoneSpan span = bank.presetZone(z);
            const PresetZone presetZone = readPresetZone(bank, span);
            if (!presetZone.hasInstrument)
                continue;
            ++instrumentZones;
            // Each preset zone starts with an empty table, so the limit of 16 overlapping layers
            // applies to one preset zone at a time and not to the whole preset.
            table.Reset();
            // The position and length of the preset zone's generators go into every filled cell,
            // so that a cell alone is enough to resolve the preset and instrument values together.
            MapSoundFontInstrument(bank, table, presetZone.limits, static_cast<int32_t>(span.position), span.bytes);
            work.CopyFrom(table);
            // A full-range instrument zone and a second one on keys 60 to 72 lie in layers 0 and 1
            // and give two rectangles. Only rectangles that ConvertSoundFontZone accepts count
            // towards zones.
            const bool finished = CutSoundFontTable(work, [&](const SoundFontCut& cut) {
                if (step(0.55f, ConvertingText(name, parsing + u"; " + KeyRange(cut.lowKey) + u"-" +
                                                         KeyRange(cut.highKey))))
                    return false;
                const SoundFontRectangle rectangle { cut.layer, cut.lowKey, cut.highKey, cut.lowVelocity,
                                                     cut.highVelocity };
                if (ConvertSoundFontZone(*writer, bank, table, waveMap, rectangle) == kStatusConverted)
                    ++zones;
                return true;
            });
            if (!finished)
                return cancelled();
        }
        if (zones == 0) {
            WriteLog(QuoteStr(presetName)
                     + (instrumentZones == 0 ? u" has no zone that names an instrument"
                                             : u": none of its zones plays a sample that was converted")
                     + u": no instrument written");
            continue;
        }
        ++programs;
        if (step(-1.0f, u""))
            return cancelled();
        // The writer enters a stored file only into an empty list: each
        // program gets its own.
        StringVector stored;
        if (wholeFile)
            writer->AddParameters(outputFolder, FileSafeProgramName(presetName), 1, stored);
        else
            writer->AddParameters(outputFolder, presetName, 0, stored);
        // Collected after each preset, so that a cancel during a later one still reports the files
        // stored so far.
        written.insert(written.end(), stored.begin(), stored.end());
    }

    if (programs == 0)
        return nothingWritten(wholeFile ? u"none of its presets could be converted: nothing written."
                                        : u"the preset could not be converted: nothing written.");
    // The loop ran exactly once for a single preset, so presetName still holds its name here.
    if (!wholeFile) {
        if (step(0.9f, MakeWritingProgressText(presetName, target)))
            return cancelled();
        writer->WriteFile(outputFolder, SanitizeFileName(presetName), written);
    }
    if (!written.empty())
        ReportWrittenFiles(results, written);
    return kStatusConverted;
}

} // namespace morvex
