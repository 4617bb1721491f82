/*
 * Converts a kit in two passes over the same text. The first pass finds the distinct sample
 * references, has each one located and converted, and records it in the wave map under its running
 * number. The second pass walks the slots, looks up each sample marker in that map by its resolved
 * path, and hands the writer one zone per marker together with the cursors from which its
 * attributes are read. The instrument is written at the very end, once the writer holds the wave
 * map and the zones.
 */
#include "sampleimport/formats/zorazid/zorazid_converter.h"

#include "sampleimport/formats/zorazid/zorazid_cell.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sample_paths.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <memory>

namespace morvex {

namespace {

constexpr const char* kZorazidConverterName = "ZorazidToEXS";
constexpr int32_t kZorazidSourceType = 263;
constexpr const char16_t* kZorazidSampleMarker = u"<Sample file=";
constexpr const char16_t* kZorazidSlotMarker = u"<SampleSlot index=";
constexpr const char16_t* kZorazidSlotEnd = u"</SampleSlot>";

// One slot: the 1-based position of its marker and where it ends (the next
// slot's marker or, for the last, its closing marker; 0 runs to the end).
struct ZorazidSlotRange {
    int32_t start = 0;
    int32_t end = 0;
};

// A slot's end becomes known when the next marker turns up, so each new marker closes the slot
// before it. Markers at 10 and 200 with a closing marker at 350 give 10..200 and 200..350. A kit
// without slots gives an empty list.
std::vector<ZorazidSlotRange> zorazidSlots(const std::u16string& kit)
{
    std::vector<ZorazidSlotRange> slots;
    // Searching from at + 1 steps past the marker just found; from at itself the same one would be
    // found again.
    for (int32_t at = InStrFrom(1, kit, kZorazidSlotMarker); at != 0; at = InStrFrom(at + 1, kit, kZorazidSlotMarker)) {
        if (!slots.empty())
            slots.back().end = at;
        slots.push_back({ at, 0 });
    }
    if (!slots.empty())
        slots.back().end = InStrFrom(slots.back().start + 1, kit, kZorazidSlotEnd);
    return slots;
}

} // namespace

int32_t ZorazidToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
                     const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*, CProgressContext& context,
                     CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    if (!HasTargetWriter(target, kZorazidConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kZorazidSourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const bool ownFolder = options != nullptr && options->folderPerInstrument > 0;
    const std::u16string sourceName = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string programFolder = switches.outputFolder;
    if (ownFolder)
        programFolder = AddPathSeparator(programFolder) + sourceName;

    StringVector written;
    // Later exits pass their status through here, so the written files are reported on each of
    // those paths. The list stays empty until AddParameters receives it at the end.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    const std::u16string kit = LoadTextFile(source);
    if (kit.empty()) {
        WriteLog(QuoteStr(source) + u" could not be read!");
        return finish(kStatusFailed);
    }
    // The trailing separator is removed first, so that the last folder, and not what follows the
    // separator, becomes the name.
    const std::u16string name = StripExtension(GetFileNamePart(RemovePathSeparator(instrumentFolder)));
    if (ReportStep(owner, context, slots, 0, 0.0f, u"Converting " + QuoteStr(name)))
        return finish(kStatusFailed);
    const std::u16string samples = ownFolder ? AddPathSeparator(sampleFolder) + name : sampleFolder;
    const std::u16string kitFolder = AddPathSeparator(GetFolderPart(source));
    CreateFolder(RemovePathSeparator(programFolder), true);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    if (ReportStep(owner, context, slots, 0, 0.5f, u"Reading Sample References; please wait..."))
        return finish(kStatusFailed);
    CWaveMap waveMap;
    // Holds the resolved references met so far, so a sample shared by several slots is converted
    // once.
    StringVector handled;
    StringVector searchFolders;
    // Both the number of samples converted so far and the next free row of the wave map.
    int32_t count = 0;
    const int32_t length = StrLen(kit);
    // The search itself moves position forward, so the continue below can't loop on the same
    // marker. A position of 1 after a search means that no marker is left.
    for (int32_t position = 1; position < length;) {
        const std::u16string value = GetXMLTagValue(kit, kZorazidSampleMarker, position);
        if (position == 1)
            break;
        std::u16string reference = ResolveKitSamplePath(value, source);
        if (reference.empty() || FindOrAddString(handled, reference) >= 0)
            continue;
        const std::u16string display = StripExtension(GetFileNamePart(reference));
        std::u16string produced;
        // Taken before the locator receives reference, so the map keeps the very path that the
        // slot pass resolves again and compares.
        std::u16string resolved = reference;
        const int32_t answer = LocateAndConvertSample(owner, reference, produced, name, count, samples, kitFolder,
                                                      source, kZorazidSourceType, target, options, searchFolders,
                                                      sampleType);
        // One sample that can't be converted ends the whole kit with the locator's answer, before
        // the instrument is written.
        if (answer != kStatusConverted)
            return finish(answer);
        // kName holds the converted file, which later becomes the zone's sample path; kPath holds
        // the resolved reference, which is the key for the lookup.
        waveMap.InsertOne(count, CWaveMap::kName, produced);
        waveMap.InsertOne(count, CWaveMap::kName2, display);
        waveMap.InsertOne(count, CWaveMap::kPath, resolved);
        waveMap.SetValue(count, 0, count);
        ++count;
    }
    writer->AddWaveMap(waveMap);

    if (ReportStep(owner, context, slots, 0, 0.5f, u"Translating references; please wait..."))
        return finish(kStatusFailed);
    bool zoneAdded = false;
    // Without a sample the map has no rows for a zone to refer to, so the slots are not walked at
    // all.
    if (count > 0) {
        const std::vector<ZorazidSlotRange> ranges = zorazidSlots(kit);
        int32_t number = 0;
        for (std::size_t slot = 0; slot < ranges.size(); ++slot) {
            const ZorazidSlotRange& range = ranges[slot];
            // Markers before the first slot or after the last slot's end give no zone. An end of 0
            // lifts the upper limit.
            for (int32_t at = InStrFrom(range.start, kit, kZorazidSampleMarker);
                 at != 0 && (range.end == 0 || at < range.end); at = InStrFrom(at + 1, kit, kZorazidSampleMarker)) {
                // A copy, because reading the value moves the cursor, while at must stay on the
                // marker for the range test and the next search.
                int32_t cursor = at;
                const std::u16string reference = ResolveKitSamplePath(GetXMLTagValue(kit, kZorazidSampleMarker, cursor), source);
                // Both sides are lowered before the comparison, and the first matching row wins.
                const std::u16string wanted = LCaseStr(reference);
                for (int32_t i = 0; i < count; ++i)
                    if (LCaseStr(waveMap.Get(i, CWaveMap::kPath)) == wanted) {
                        number = i;
                        break;
                    }
                ZorazidLayerRef ref;
                ref.waveMapIndex = number;
                ref.samplePath = waveMap.Get(number, CWaveMap::kName);
                // Both cursors stand one past their marker's start, as the cell reader expects: a
                // slot at 100 with a sample marker at 120 gives 101 and 121.
                ref.cellCursor = range.start + 1;
                ref.layerCursor = at + 1;
                // The group number is the slot's place in the text, so a slot without samples
                // still uses up a number.
                ref.cellNumber = static_cast<int32_t>(slot);
                AddKitSlotZone(*writer, kit, ref);
                zoneAdded = true;
            }
        }
    }
    if (ReportStep(owner, context, slots, 0, 0.8f, u"Compiling object; please wait..."))
        return finish(kStatusFailed);
    // A kit whose sample markers all lie outside its slots gets here without a zone and ends as
    // converted, with no instrument written.
    if (zoneAdded)
        writer->AddParameters(instrumentFolder, name, 1, written);
    return finish(kStatusConverted);
}

} // namespace morvex
