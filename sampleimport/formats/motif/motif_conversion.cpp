/*
 * Converts a Motif file, or the part of it that a request names, into instruments of the target
 * sampler. The options and the writer come first, then the image, then the list of voices, and the
 * folders once it is known how many voices there are. Each voice gathers its zones from the key
 * banks of its waveforms, or straight from its own key banks for a drum voice, and only then
 * passes them to the writer and has the instrument written. The caller's writer slot is replaced
 * on the way, and a stop request ends the run between steps.
 */
#include "sampleimport/formats/motif/motif_conversion.h"

#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/formats/motif/motif_listing.h"
#include "sampleimport/formats/motif/motif_params.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kMotifConversionSource = "Import_Motif";

// These codes name one voice, so the request itself serves as the list and nothing is expanded.
bool isSingleVoice(int32_t code) { return code == 314 || code == 447 || code == 502; }
bool isSingleDrum(int32_t code) { return code == 315 || code == 448 || code == 503; }

std::u16string mcText(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Pads on the left and never cuts: 7 at width 4 gives "0007", while 12345 stays whole.
std::u16string mcDigits(int32_t value, size_t width)
{
    std::u16string text = IntToStr(value);
    while (text.size() < width)
        text.insert(text.begin(), u'0');
    return text;
}

// The listing request that names what a conversion request covers.
SamplerObjectPtr expandedRequest(const CSamplerObject& request, const std::u16string& source, int32_t sourceType,
                                 const ByteArray& image, const std::u16string& name)
{
    SamplerObjectPtr list = NewListingEntry(name, source);
    const int32_t code = request.typeCode;
    list->typeCode = code;
    list->volume = request.volume;
    list->offset = request.offset;
    switch (code) {
    // These requests already carry the positions to list from, so their code, volume and offset
    // pass through unchanged. Other codes are widened below to a listing that depends on the file
    // type.
    case 310: case 311: case 443: case 444: case 498: case 499: case 442: case 497:
    case 446: case 501:
        return list;
    default: break;
    }
    switch (sourceType) {
    case 279: case 376: case 426: case 427:
        list->typeCode = 310;
        // `volume` and `offset` carry block positions in these listings. Here only the offset is
        // used, and it comes from the fixed directory.
        list->volume = 0;
        list->offset = GetMotifFixedBlockLoc(image, u"DNVC");
        break;
    case 421: case 422: case 507: case 508:
        // The code follows the file type, while both pairs take the "DVCE" position in `volume`
        // and the "EVCE" position in `offset`.
        list->typeCode = sourceType == 421 || sourceType == 422 ? 443 : 498;
        list->volume = GetMotifBlockLoc(image, u"DVCE");
        list->offset = GetMotifBlockLoc(image, u"EVCE");
        break;
    default: AssertFailed(kMotifConversionSource, "MotifToEXS", __LINE__); break;
    }
    return list;
}

} // namespace

// The writer left in `writerSlot` belongs to the caller. Returns 0 when the options cannot be set
// up, a failed status for missing arguments, no writer or a stop, and otherwise the converted
// status, even if no voice gave a zone.
int32_t MotifToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                   const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                   CSampler** writerSlot, void*, CProgressContext& context, CProgressInfo*& slots,
                   CImportOptions* options, SamplerObjectList& results, uint8_t& session)
{
    std::u16string prefix;
    std::u16string suffix;
    int32_t counter = 0;
    ResetConversionTexts(prefix, suffix, counter);
    uint8_t firstFlag = 0;
    uint8_t secondFlag = 0;
    ResetConversionFlags(firstFlag, secondFlag);
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string programFolder = switches.outputFolder;
    if (options != nullptr && options->folderPerInstrument > 0)
        programFolder = AddPathSeparator(programFolder) + SanitizeFileName(name);

    const int32_t sourceType = GetTypeFromExtension(GetExtension(source, true));
    std::unique_ptr<CSampler> made;
    // The null tests come first so that no writer is made without a slot to keep it. The code
    // below uses both pointers unchecked.
    if (request == nullptr || writerSlot == nullptr || GetClassObj(target, sourceType, made) != kStatusConverted) {
        AssertFailed(kMotifConversionSource, "MotifToEXS", __LINE__);
        return kStatusFailed;
    }
    // The old writer goes only after a new one exists, so a failed GetClassObj leaves the caller's
    // writer in place.
    delete *writerSlot;
    *writerSlot = made.release();
    CSampler& writer = **writerSlot;
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    ByteArray image;
    std::u16string dataPath = source;
    // These types hold their wave data in the file itself, so the image can leave them out and
    // `dataPath` stays the source. The others are loaded whole and take their wave data from a
    // separate file.
    if (sourceType == 421 || sourceType == 422 || sourceType == 507 || sourceType == 508) {
        int32_t waveData = 0;
        LoadMotifWithoutWaveData(source, image, waveData);
    } else {
        LoadFile(source, image);
        dataPath = MotifWaveFilePath(source);
    }

    StringVector writtenFiles;
    // Returns from here on go through `finish`, so that files written before a stop are still
    // reported.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, writtenFiles);
        return status;
    };

    SamplerObjectList voices;
    const bool single = isSingleVoice(request->typeCode) || isSingleDrum(request->typeCode);
    if (single) {
        // The list owns its entries and the request belongs to the caller, hence a copy.
        SamplerObjectPtr copy = NewSamplerObject();
        CopySamplerObject(*copy, *request);
        voices.push_back(std::move(copy));
    } else {
        const SamplerObjectPtr listing = expandedRequest(*request, source, sourceType, image, name);
        const uint8_t all = 0;
        voices = SubDirs_Motif(*listing, &all);
    }
    if (voices.empty())
        AssertFailed(kMotifConversionSource, "MotifToEXS", __LINE__);
    std::u16string samples = sampleFolder;
    // Several voices share a subfolder named after the file. A single voice is written straight
    // into the given folders.
    if (voices.size() > 1) {
        programFolder = AddPathSeparator(programFolder) + SanitizeFileName(name);
        samples = AddPathSeparator(samples) + SanitizeFileName(name);
    }
    CreateFolder(RemovePathSeparator(programFolder), true);
    CreateFolder(RemovePathSeparator(samples), true);

    // Kept outside the voice loop, so that what is recorded for one voice is still there for the
    // next.
    MotifWrittenSamples written;
    bool anyZones = false;
    const uint8_t all = 0;
    const float count = static_cast<float>(voices.size());
    for (size_t i = 0; i < voices.size(); ++i) {
        const CSamplerObject& voice = *voices[i];
        const bool drum = isSingleDrum(voice.typeCode);
        const std::u16string text = mcText(voice.name);
        const size_t close = text.find(u')');
        // The name starts after the bracket and three more characters: in "(001) - Piano" the
        // bracket is at 4, so the text from 8 on, "Piano", remains. The minimum keeps substr from
        // throwing when the text ends sooner: "12)" gives an empty name.
        const std::u16string voiceName = close == std::u16string::npos ? text : text.substr(std::min(close + 4, text.size()));
        // A true answer means stop. The fraction counts finished voices, so the third of four
        // reports 0.5.
        if (ReportStep(owner, context, slots, 0, static_cast<float>(i) / count,
                       u"Converting Motif " + std::u16string(drum ? u"Drum" : u"Voice") + u" " + QuoteStr(voiceName)
                           + u"..."))
            return finish(kStatusFailed);

        // One `group` serves all zones of the voice, while `element` below starts afresh for each
        // waveform.
        CZantrelStruct group;
        // Zones are held back until the whole voice is read, so a stop among its key banks adds
        // none of them to the writer.
        std::vector<std::unique_ptr<CZantrelStruct>> zones;
        // Normal voices: one pass per waveform; drum voices: one pass.
        SamplerObjectList waveforms;
        if (!drum)
            waveforms = SubDirs_Motif(voice, &all);
        const size_t passes = drum ? 1 : waveforms.size();
        for (size_t w = 0; w < passes; ++w) {
            CZantrelStruct element;
            const CSamplerObject* waveform = drum ? nullptr : waveforms[w].get();
            const std::u16string waveName = drum ? u"MS" : mcText(waveform->name);
            // The folder number is one above the waveform's `volume`: 11 gives "0012". Drum voices
            // have no waveform and use 0, which makes the folder "MS 0000".
            const int32_t m = drum ? 0 : waveform->volume + 1;
            const SamplerObjectList keyBanks = SubDirs_Motif(drum ? voice : *waveform, &all);
            // Tested before the folder is made, so a waveform without key banks leaves no empty
            // folder behind.
            if (keyBanks.empty())
                continue;
            const std::u16string folder
                = AddPathSeparator(samples) + SanitizeFileName(RTrimStr(waveName)) + u" " + mcDigits(m, 4);
            CreateFolder(folder, true);
            const float banks = static_cast<float>(keyBanks.size());
            for (size_t k = 0; k < keyBanks.size(); ++k) {
                if (ReportStep(owner, context, slots, 0, drum ? 0.0f : static_cast<float>(k) / banks,
                               u"Converting Motif Voice " + QuoteStr(voiceName) + u"; " + mcText(keyBanks[k]->name)
                                   + u"..."))
                    return finish(kStatusFailed);
                auto zone = std::make_unique<CZantrelStruct>();
                // A key bank that fails is dropped and the voice goes on with the others.
                // `waveform` is null for drum voices.
                if (GetMotifParams(*zone, group, element, image, sourceType, waveName, static_cast<int32_t>(k), voice,
                                   waveform, *keyBanks[k], dataPath, folder, written, sampleType)
                    == kStatusConverted)
                    zones.push_back(std::move(zone));
            }
        }
        // Zones enter the writer in the order they were read, and they must be there before
        // AddParameters writes the instrument.
        for (const auto& zone : zones)
            writer.AddSample(*zone);
        if (ReportStep(owner, context, slots, 0, 0.9f,
                       u"Converting Motif Voice " + QuoteStr(voiceName) + u"; Cleaning up..."))
            return finish(kStatusFailed);
        // Without zones no instrument is written, and the next voice follows.
        if (zones.empty())
            continue;
        anyZones = true;
        // Each instrument is written with a list of its own.
        StringVector files;
        writer.AddParameters(programFolder, prefix + voiceName + suffix, 1, files);
        // Collected over the voices, because `finish` reports them together at the end.
        writtenFiles.insert(writtenFiles.end(), files.begin(), files.end());
    }
    // Logged once for the run, under the file's name, and only when at least one voice gave zones.
    if (anyZones)
        LogMessageHook(session, prefix + name + suffix);
    return finish(kStatusConverted);
}

} // namespace morvex
