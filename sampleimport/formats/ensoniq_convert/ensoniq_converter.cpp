/*
 * Reads one Ensoniq instrument into a byte image, writes its wave samples and turns the key ranges
 * of its layers into zones for one writer object. The wave map joins these steps: the extraction
 * fills it by wave number, the naming pass edits its names, and the zone walk looks up its files.
 * The names and the count of patch selects in use must be settled before the first zone is added,
 * because zones are built from both. Once the progress helpers exist, each exit goes through one
 * helper that hands the written files to the caller.
 */
#include "sampleimport/formats/ensoniq_convert/ensoniq_converter.h"

#include "sampleimport/formats/emu_convert/emu_convert_frame.h"
#include "sampleimport/formats/ensoniq/ensoniq_disk.h"
#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/formats/ensoniq/ensoniq_samples.h"
#include "sampleimport/formats/ensoniq/ensoniq_zone.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <memory>

namespace morvex {

namespace {

// Four-byte pointers, one per wave: wave 5 has its entry at 644 + 4 * 5 = 664.
constexpr int64_t kEnsoniqWaveTable = 644;
constexpr int32_t kEnsoniqWaves = 128;
constexpr int32_t kEnsoniqNameLength = 12;
constexpr int32_t kEnsoniqFirstMidiKey = 21;

// A position outside the image reads as 0, so callers may compute positions from file data without
// checking them first. A result of 0 can therefore mean a stored zero or no byte at all.
int32_t ensConvByte(const ByteArray& image, int64_t at)
{
    return at >= 0 && at < static_cast<int64_t>(image.size()) ? image[uint64_t(at)] : 0;
}

// The first key range of the layer from `key` on: false when none is left.
bool ensConvRange(const ByteArray& image, int32_t layer, int32_t& key, int32_t& high, int32_t& root, int32_t& fine)
{
    // The bound is tested first, so a walk that has passed the last key ends without another
    // lookup. The lookup moves `key` up to the start of the range it finds.
    return key < kEnsoniqKeys && GetEnsoniqKeyRange(image, layer, key, high, root, fine);
}

} // namespace

void NameEnsoniqWaves(CWaveMap& waveMap, const std::u16string& instrument)
{
    const int32_t count = waveMap.GetLen();
    // Holds a name for each index, inactive entries included, so that the second pass compares
    // against the complete set.
    std::vector<std::u16string> names(static_cast<std::size_t>(std::max(count, 0)));
    for (int32_t j = 0; j < count; ++j) {
        std::u16string name = waveMap.Get(j, CWaveMap::kName2);
        if (LeftStr(name, 7) == u"UNNAMED") {
            const std::u16string number = CStrInt(j);
            // The number is the map index, so whatever followed "UNNAMED" is dropped: index 7
            // called "UNNAMED 07" ends in " 7".
            name = LeftStr(instrument, kEnsoniqNameLength - static_cast<int32_t>(number.size())) + u" " + number;
            if (waveMap.Active(j))
                waveMap.InsertOne(j, CWaveMap::kName2, name);
        }
        names[std::size_t(j)] = name;
    }
    // Names of the lower indexes only, so the first bearer keeps its name. With "SAME" at 2, 4 and
    // 5, entry 2 stays and entries 4 and 5 are renamed. Empty names are left alone and may repeat.
    StringVector used;
    for (int32_t j = 0; j < count; ++j) {
        std::u16string name = names[std::size_t(j)];
        if (!name.empty() && std::find(used.begin(), used.end(), name) != used.end()) {
            // Checked against `names`, which also holds the waves still to come. The result is
            // stored back there at once, so the next duplicate cannot be given the same name.
            MakeUniqueNameMax(name, names, kEnsoniqNameLength);
            names[std::size_t(j)] = name;
            if (waveMap.Active(j))
                waveMap.InsertOne(j, CWaveMap::kName2, name);
        }
        FindOrAddString(used, name);
    }
}

int32_t EnsoniqToEXS(void* owner, std::u16string& source, int32_t&, int32_t& directoryBlock,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& bulk,
    CSamplerObject* request, void*, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
    SamplerObjectList& results, uint8_t&)
{
    // 1 - 3.
    if (!HasTargetWriter(target, "EnsoniqToEXS"))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kEnsoniqSourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const CImportOptions& opts = emu_convert::OptionsOrDefault(options);
    const bool perInstrument = opts.folderPerInstrument > 0;

    // 4 - 7. The folder takes the name as given, everything later the name
    // without an ".efe".
    std::u16string name = emu_convert::RequestName(request, source);
    std::u16string outputFolder = switches.outputFolder;
    if (perInstrument && bulk == 0)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);
    // Only ".efe" is cut: "Brass.efe" becomes "Brass", while "Brass.efa" keeps its ending.
    if (GetExtension(name, true) == u".efe")
        name = StripExtension(name);
    const std::u16string extension = GetExtension(source, true);
    const std::u16string temporary = emu_convert::TemporaryFolder(opts);

    StringVector written;
    const auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, text);
    };
    // `written` is captured by reference, so files added later are reported too. The returns above
    // need no report, as nothing has been written by then.
    const auto stop = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };

    // 8 - 11.
    if (step(0.0f, ConvertingText(name, u"reading Ensoniq Instrument")))
        return stop(kStatusFailed);
    ByteArray image;
    // A failed read is not tested here: the extraction below then gives no sample and ends the
    // conversion with kStatusFailed.
    if (extension == u".efe" || extension == u".efa") {
        LoadFile(source, image);
    } else if (ReadEnsoniq(GetRootPart(source), image, directoryBlock, GetFileNamePart(source)) == kStatusConverted) {
        // Replaced, never appended: a second conversion leaves one copy.
        SaveFileReplace(temporary + SanitizeFileName(name) + u".efe", image);
    }

    // 12 - 15.
    if (step(0.35f, ConvertingText(name, u"extracting samples from source")))
        return stop(kStatusFailed);
    std::u16string samples = sampleFolder;
    if (perInstrument || bulk != 0)
        samples = AddPathSeparator(samples) + SanitizeFileName(name);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    CWaveMap waveMap;
    if (ExtractEnsoniqSamples(image, AddPathSeparator(samples), waveMap, sampleType, name) != kStatusConverted)
        return stop(kStatusFailed);
    writer->AddWaveMap(waveMap);

    // 16 - 18.
    if (step(0.55f, ConvertingText(name, u"parsing Patch Selects")))
        return stop(kStatusFailed);
    NameEnsoniqWaves(waveMap, name);

    // 19. The patch selects in use.
    int32_t selectsInUse = 0;
    // A select counts once, and only if one of its used layers has a key range; a used layer
    // without ranges does not count. Layer 0 in selects 0 and 2 gives 2, so its zones carry their
    // select's number.
    for (int32_t s = 0; s < 4; ++s)
        for (int32_t l = 0; l < kEnsoniqLayers; ++l) {
            int32_t layer = 0, key = 0, high = 0, root = 0, fine = 0;
            if (IsEnsoniqLayerUsed(image, layer, l, s) && ensConvRange(image, layer, key, high, root, fine)) {
                ++selectsInUse;
                break;
            }
        }

    // 20. The zones, select by select.
    const int64_t size = static_cast<int64_t>(image.size());
    for (int32_t s = 0; s < 4; ++s)
        for (int32_t l = 0; l < kEnsoniqLayers; ++l) {
            int32_t layer = 0;
            if (!IsEnsoniqLayerUsed(image, layer, l, s))
                continue;
            int32_t key = 0, high = 0, root = 0, fine = 0;
            while (ensConvRange(image, layer, key, high, root, fine)) {
                const int32_t first = key;
                // A range ends at or after its start: the walk always moves on.
                const int32_t last = std::clamp(high, first, kEnsoniqKeys - 1);
                // Moved on before the checks below, since a skipped range would otherwise be found
                // again without end.
                key = last + 1;
                // The layer's key table starts at byte 48 with two bytes per key: key 10 reads
                // layer + 68.
                const int32_t w = ensConvByte(image, int64_t { layer } + 48 + 2 * int64_t { first });
                if (w >= kEnsoniqWaves)
                    continue;
                const int64_t wave = EnsoniqPointer(image, kEnsoniqWaveTable + 4 * int64_t { w });
                // The 35 bytes cover the read at offset 34 below. The word at offset 4 holds 2112
                // + 64 * number: 2176 gives 1, and the division ignores a remainder below 64.
                if (wave <= 0 || wave + 35 > size || (GetTwoMotorolaSigned(image, wave + 4) - 2112) / 64 != w)
                    continue;
                int32_t sourceWave = w;
                // A wave without an extracted file may name another wave in byte 34. The zone then
                // takes that wave's map entry, while its sample number and wave position stay
                // those of `w`.
                if (waveMap.Get(w, CWaveMap::kName).empty() && ensConvByte(image, wave + 34) != 0)
                    sourceWave = ensConvByte(image, wave + 34);
                EnsoniqZoneRef ref;
                ref.sampleNumber = w;
                ref.layerPos = layer;
                ref.wavePos = wave;
                ref.fileEntry = sourceWave;
                ref.keyLow = first + kEnsoniqFirstMidiKey;
                ref.keyHigh = last + kEnsoniqFirstMidiKey;
                ref.rootKey = root;
                ref.pitch = fine;
                ref.patchSelect = selectsInUse == 1 ? -1 : s;
                AddEnsoniqZone(*writer, image, waveMap, ref);
            }
        }

    // 21 - 23.
    if (step(0.9f, MakeWritingProgressText(name, target)))
        return stop(kStatusFailed);
    writer->AddParameters(outputFolder, SanitizeFileName(name), 1, written);
    // The writer has already run, so a cancel here changes the returned status but the files in
    // `written` are still reported.
    if (step(0.0f, ConvertingText(name, u"")))
        return stop(kStatusFailed);
    return stop(kStatusConverted);
}

} // namespace morvex
