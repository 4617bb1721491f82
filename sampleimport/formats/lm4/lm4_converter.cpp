/*
 * Turns the text of one drum kit into sampler zones in two passes over its pad lines. The first
 * pass resolves each pad's sample reference to a path, has every distinct one located and
 * converted, and enters the produced paths in a wave map. The second hands each pad line and that
 * map to the zone code, which finds the sample there by file name, so the map has to be complete
 * before the first zone is added. Once the writer exists, returns go through one lambda that
 * reports the written files.
 */
#include "sampleimport/formats/lm4/lm4_converter.h"

#include "sampleimport/formats/lm4/lm4_zone.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <memory>

namespace morvex {

namespace {

constexpr const char* kLM4ConverterName = "LM4ToEXS";
constexpr int32_t kLM4SourceType = 281;

// A reference of the kit text in the separator of the kit's own path.
std::u16string lm4Reference(const std::u16string& text, const std::u16string& separator)
{
    // Only a "/" separator triggers the change: "Samples\Kicks\" becomes "Samples/Kicks/". With
    // any other separator the text is returned as it stands.
    std::u16string out = text;
    if (separator == u"/")
        for (char16_t& c : out)
            if (c == u'\\')
                c = u'/';
    return out;
}

} // namespace

int32_t LM4ToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
                 const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*, CProgressContext& context,
                 CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    // Target and writer are settled before the kit is read or a folder created, so these two
    // failures return directly, with no list of written files to report.
    if (!HasTargetWriter(target, kLM4ConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kLM4SourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const bool ownFolder = options != nullptr && options->folderPerInstrument > 0;
    std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string programFolder = switches.outputFolder;
    if (ownFolder)
        programFolder = AddPathSeparator(programFolder) + name;

    StringVector written;
    // Captures the list by reference, so it reports whatever the list holds at the moment of the
    // return; on the exits before the writing step it is still empty.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(name, u"reading LM-4 file")))
        return finish(kStatusFailed);

    const std::u16string text = LoadTextFile(source);
    if (text.empty()) {
        WriteLog(QuoteStr(source) + u" could not be read!");
        return finish(kStatusFailed);
    }
    // The source's own name served until here; from now on the destination folder names the
    // instrument, so "kit.txt" converted into a folder "Kit A" gives "Kit A".
    name = StripExtension(GetFileNamePart(RemovePathSeparator(instrumentFolder)));
    std::u16string samples = ownFolder ? AddPathSeparator(sampleFolder) + name : sampleFolder;
    CreateFolder(RemovePathSeparator(programFolder), true);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    StringVector lines;
    SplitStr(text, u"\r\n", lines);
    for (std::u16string& line : lines)
        line = TrimControlChars(line);
    // The third line is read below without a further test, so this check has to come first.
    if (lines.size() < 3) {
        WriteLog(QuoteStr(source) + u" names no sample folder: not an LM-4 kit");
        return finish(kStatusFailed);
    }
    const std::u16string separator = GetPathSeparator(source);
    // With a kit in "/k" and a third line "Samples\", this gives "/k/Samples/", and dropping the
    // last character leaves "/k/Samples". The separator is added again when each pad's file name
    // is appended.
    std::u16string kitSamples = AddPathSeparator(GetFolderPart(source)) + lm4Reference(lines[2], separator);
    if (!kitSamples.empty())
        kitSamples.pop_back();
    std::vector<StringVector> pads;
    for (const std::u16string& line : lines) {
        StringVector fields;
        SplitStr(line, u",", fields);
        // The count must match exactly: a line of 14 or 16 fields is no pad. Every line is tested,
        // the first three included.
        if (fields.size() == kLM4PadFields)
            pads.push_back(std::move(fields));
    }

    if (ReportStep(owner, context, slots, 0, 0.35f, ConvertingText(name, u"referencing samples from source")))
        return finish(kStatusFailed);
    CWaveMap waveMap;
    StringVector located;
    StringVector searchFolders;
    // Holds the number of the last wave entered, so the first one gets 0 and a value still at -1
    // after the loop means that there were no pads.
    int32_t waveCount = -1;
    const std::u16string kitFolder = AddPathSeparator(GetFolderPart(source));
    for (const StringVector& fields : pads) {
        if (ReportStep(owner, context, slots, 0, -1.0f, u""))
            return finish(kStatusFailed);
        std::u16string reference = AddPathSeparator(kitSamples) + lm4Reference(fields[5], separator);
        // One call both tests and enters the full path, so a second pad on the same file neither
        // reaches the locator again nor uses up a wave number.
        if (FindOrAddString(located, reference) >= 0)
            continue;
        // Whether the sample is copied is the locator's to decide, from the
        // same options.
        std::u16string produced;
        const int32_t answer = LocateAndConvertSample(owner, reference, produced, name, waveCount + 1, samples,
                                                      kitFolder, source, kLM4SourceType, target, options,
                                                      searchFolders, sampleType);
        if (answer != kStatusConverted)
            return finish(answer);
        ++waveCount;
        // The zone code compares the file name part of this entry with the pad's field 5, so it is
        // the produced path that decides whether a pad finds its sample.
        waveMap.InsertOne(waveCount, CWaveMap::kName, produced);
        waveMap.InsertOne(waveCount, CWaveMap::kName2, u"");
        waveMap.SetValue(waveCount, 0, waveCount);
    }
    writer->AddWaveMap(waveMap);
    if (waveCount < 0)
        return finish(kStatusConverted);

    if (ReportStep(owner, context, slots, 0, 0.55f, ConvertingText(name, u"parsing LM-4 sample references")))
        return finish(kStatusFailed);
    bool zoneAdded = false;
    for (const StringVector& fields : pads) {
        AddLM4Zone(*writer, fields, waveMap);
        if (ReportStep(owner, context, slots, 0, -1.0f, u""))
            return finish(kStatusFailed);
        zoneAdded = true;
    }
    if (!zoneAdded)
        return finish(kStatusConverted);
    if (ReportStep(owner, context, slots, 0, 0.9f, MakeWritingProgressText(name, target)))
        return finish(kStatusFailed);
    writer->AddParameters(instrumentFolder, name, 1, written);
    return finish(kStatusConverted);
}

} // namespace morvex
