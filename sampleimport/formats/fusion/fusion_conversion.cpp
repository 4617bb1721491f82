#include "sampleimport/formats/fusion/fusion_conversion.h"

#include "sampleimport/formats/fusion/fusion_listing.h"
#include "sampleimport/formats/fusion/fusion_modulation.h"
#include "sampleimport/formats/fusion/fusion_program.h"
#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kFusionConversionSource = "Import_Fusion";
constexpr int32_t kFusionSampleCheckBytes = 512;

int32_t fusionClampKey(int32_t key) { return std::clamp(key, 0, 127); }

int32_t fusionToInt(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

std::u16string fusionProgramText(const std::u16string& program) { return u"Converting Fusion Program " + QuoteStr(program); }

// The destination of a source sample, written the first time it is met.
// Empty when the write fails.
std::u16string fusionSampleDestination(const std::u16string& source, const std::u16string& sampleFolder,
                                       StringVector& converted, StringVector& written, int32_t sampleType)
{
    for (std::size_t k = 0; k < converted.size() && k < written.size(); ++k)
        if (converted[k] == source)
            return written[k];
    const std::u16string destination
        = AddPathSeparator(sampleFolder) + StripExtension(GetFileNamePart(source)) + GetExtensionForType(sampleType);
    ByteArray image;
    bool saved = LoadFile(source, image);
    if (saved) {
        ConvertSampleFormat(image, kFusionSampleType, sampleType);
        saved = !image.empty() && SaveFileReplace(destination, image) == kStatusConverted;
    }
    if (!saved) {
        WriteLog(u"Fusion sample " + QuoteStr(source) + u" could not be written to " + QuoteStr(destination));
        return u"";
    }
    converted.push_back(source);
    written.push_back(destination);
    return destination;
}

// A request with the given type and path, for the listing.
CSamplerObject fusionRequest(int32_t type, const std::u16string& path)
{
    CSamplerObject request {};
    InitSamplerObject(request);
    SetItemNameAndPath(request, StripExtension(GetFileNamePart(path)), path);
    request.typeCode = type;
    return request;
}

SamplerObjectList fusionList(int32_t type, const std::u16string& path)
{
    CSamplerObject request = fusionRequest(type, path);
    const uint8_t stop = 0;
    SamplerObjectList list = SubDirs_Fusion(request, &stop);
    ClearSamplerObject(request);
    return list;
}

std::u16string fusionText(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

} // namespace

bool IsConvertibleFusionSample(const std::u16string& path)
{
    ByteArray head;
    if (!FileExists(path) || !LoadFile(path, head, 0, kFusionSampleCheckBytes))
        return false;
    const std::u16string mark = GetStringFromByteArray(head, 20, 4);
    return !mark.empty() && mark != u"amtt";
}

void ConvertFusionProgram(const ByteArray& image, CZantrelStruct& model)
{
    if (model.paramsApplied != 0)
        return;
    model.paramsApplied = 1;
    const bool old = GetFusionTableSizes(image).oldLayout;
    // The old layout has the same fields 32 bytes earlier, and neither the
    // patch mode nor the voice count.
    const int64_t shift = old ? -32 : 0;
    if (!old) {
        model.monoMode = FusionByte(image, 48);
        const int32_t voices = FusionByte(image, 52);
        model.maxVoices = voices == 0 ? 256 : voices;
    }
    const float bend = static_cast<float>(FusionByte(image, 61 + shift));
    model.bendUp = bend;
    model.bendDown = bend;
    const int32_t key = fusionClampKey(60 + FusionSignedByte(image, 62 + shift));
    model.sample.lowKey = key;
    model.sample.highKey = key;
    model.sample.rootKey = key;
    model.sample.coarseTune = FusionSignedByte(image, 63 + shift);
    model.sample.fineTune = FusionSignedByte(image, 64 + shift);
    model.zoneVolume = FusionFloat(image, 72 + shift);
    model.pan = std::clamp(FloatToInt(FusionFloat(image, 76 + shift) * 20000.0f), 0, 20000);

    const int64_t filter = FindFusionOscLoc(image, 4);
    model.filterOn = FusionByte(image, filter);
    model.filterPoles = std::clamp(FusionWord(image, filter + 2) * 2, 1, 8);
    model.filterType = FusionByte(image, filter + 4);
    model.filterCutoff = FloatToInt(FusionFloat(image, filter + 8) * 20000.0f);
    model.filterResonance = FloatToInt(FusionFloat(image, filter + 12) * 127.0f);
}

void ConvertFusionOsc(const ByteArray& image, int32_t oscillator, CZantrelStruct& model)
{
    if (model.paramsApplied != 0)
        return;
    model.paramsApplied = 1;
    const int64_t at = FindFusionOscLoc(image, oscillator);
    model.levelSpare = FloatToInt(FusionFloat(image, at + 72) * 10000.0f);
    model.sample.Transpose(FusionByte(image, at + 76));
    model.sample.SetTuneCents(fusionToInt(int64_t{ model.sample.coarseTune } * 100 + model.sample.fineTune
                                          + int64_t{ FusionSignedByte(image, at + 77) } * 100
                                          + FusionSignedByte(image, at + 78)));
    model.releaseTrigger = FusionByte(image, at + 79) != 0 ? 1 : 0;
    const float level = FusionFloat(image, at + 88);
    model.zoneVolume *= level;
    model.pan = std::clamp(FloatToInt(level * static_cast<float>(model.pan)), 0, 20000);
    model.ampEnvIntensity = 127;
    model.ampAttack = 0.0f;
    model.ampDecay = 0.0f;
    model.ampSustain = 127;
    model.ampRelease = 0.3f;
    if (FusionByte(image, at + 100) != 0) {
        model.filterOn = 1;
        model.filterCutoff = FloatToInt(level * 20000.0f);
        model.filterResonance = 0;
        model.filterPoles = 2;
        model.filterType = 0;
    }
    ConvertFusionRoutes(image, oscillator, model);
}

int32_t ConvertFusionZone(CZantrelStruct& zone, CZantrelStruct* program, CZantrelStruct& oscillatorModel,
                          const ByteArray& programImage, const ByteArray& entryImage, int32_t oscillator,
                          int64_t entryAt, int32_t entryBytes, const std::u16string& sourceSample,
                          const std::u16string& sampleFolder, StringVector& converted, StringVector& written,
                          int32_t sampleType, uint8_t flags)
{
    if (entryBytes > 0 && (entryAt < 0 || entryAt > static_cast<int64_t>(entryImage.size()) - entryBytes)) {
        AssertFailed(kFusionConversionSource, "ConvertFusionZone", __LINE__);
        return kStatusFailed;
    }
    if (!IsConvertibleFusionSample(sourceSample))
        return kStatusFailed;
    if (program != nullptr) {
        ConvertFusionProgram(programImage, *program);
        if (oscillatorModel.paramsApplied == 0) {
            CopyZantrelStruct(oscillatorModel, *program);
            oscillatorModel.paramsApplied = 0;
            ConvertFusionOsc(programImage, oscillator, oscillatorModel);
        }
    } else {
        oscillatorModel.zoneVolume = 1.0f;
        oscillatorModel.pan = 10000;
    }
    CopyZantrelStruct(zone, oscillatorModel);

    std::u16string path = sourceSample;
    if ((flags & 1) == 0) {
        path = fusionSampleDestination(sourceSample, sampleFolder, converted, written, sampleType);
        if (path.empty())
            return kStatusFailed;
    }
    zone.sampleFile = path;

    const CWAVFileInfo oscillatorSample = oscillatorModel.sample;
    int32_t type = kFusionSampleType;
    ReadWAVFileInfo(sourceSample, zone.sample, type);
    CWAVFileInfo& s = zone.sample;
    const int64_t e = entryAt;
    const int32_t root = FusionByte(entryImage, e + 72);
    if (root < 128)
        s.rootKey = root;
    s.lowKey = FusionByte(entryImage, e);
    s.highKey = FusionByte(entryImage, e + 1);
    s.lowVelocity = FusionByte(entryImage, e + 2);
    s.highVelocity = FusionByte(entryImage, e + 3);
    s.Transpose(oscillatorSample.rootKey - 60);

    const float fraction = static_cast<float>(oscillatorModel.levelSpare) * 0.0001f;
    const int32_t start = FloatToInt(static_cast<float>(s.sampleEnd) * 0.1f * fraction);
    s.sampleStart = fusionToInt(int64_t{ start } + FusionLong(entryImage, e + 84));

    s.SetTuneCents(fusionToInt((int64_t{ s.coarseTune } + oscillatorSample.coarseTune) * 100
                               + oscillatorSample.fineTune + s.fineTune + FusionSignedByte(entryImage, e + 73)));

    zone.zoneVolume = FusionFloat(entryImage, e + 76) * 96.0f * oscillatorModel.zoneVolume - 96.0f;
    const int64_t pan = int64_t{ FloatToInt((FusionFloat(entryImage, e + 80) * 2.0f - 1.0f) * 127.0f) }
        + FloatToInt((static_cast<float>(oscillatorModel.pan) * 0.0001f - 1.0f) * 127.0f);
    zone.pan = static_cast<int32_t>(std::clamp<int64_t>(pan, -127, 127));

    zone.reverse = FusionByte(entryImage, e + 74);
    const int32_t loopStart = FusionLong(entryImage, e + 88);
    const int32_t loopEnd = FusionLong(entryImage, e + 92);
    if (loopStart != 0 || loopEnd != 0) {
        s.loopStart = loopStart;
        s.loopEnd = loopEnd;
        if (s.loopMode == 0) {
            s.loopMode = 2;
            s.loopCount = 1;
        }
    }
    // A drum layer record ends before the loop tuning of an entry.
    if (entryBytes == 0 || entryBytes > 96)
        s.loopTuning = FusionSignedByte(entryImage, e + 96);
    zone.Finalize();
    return kStatusConverted;
}

int32_t FusionToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    CSampler** writerSlot, void*, CProgressContext& context, CProgressInfo*& slots,
                    CImportOptions* options, SamplerObjectList& results, uint8_t& session)
{
    if (IsFolder(source)) {
        WriteLog(u"The Fusion folder " + QuoteStr(source) + u" is not converted: convert its programs one by one");
        return kStatusFailed;
    }
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const std::u16string name = StripExtension(GetFileNamePart(source));
    std::u16string outputFolder = switches.outputFolder;
    if (options != nullptr && options->folderPerInstrument > 0)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);

    std::unique_ptr<CSampler> created;
    if (GetClassObj(target, kFusionProgramType, created) != kStatusConverted) {
        AssertFailed(kFusionConversionSource, "FusionToEXS", __LINE__);
        return kStatusFailed;
    }
    CSampler* writer = created.get();
    if (writerSlot != nullptr)
        *writerSlot = created.release();
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    ByteArray image;
    LoadFusionImage(source, image);
    const bool drum = IsFusionDrumProgram(image);
    const std::u16string intro = drum ? u"Converting Fusion Drum Program " + QuoteStr(name) : fusionProgramText(name);
    if (ReportStep(owner, context, slots, 0, 0.0f, fusionProgramText(name) + u"..."))
        return kStatusFailed;

    const int32_t type = request != nullptr ? request->typeCode : GetFileTypeCode(source);
    std::vector<std::unique_ptr<CZantrelStruct>> zones;
    StringVector converted;
    StringVector written;
    const auto fraction = [](std::size_t k, std::size_t n) {
        return n == 0 ? 0.0f : static_cast<float>(k) / static_cast<float>(n);
    };
    // One zone, kept when it was made.
    const auto zoneStep = [&](CZantrelStruct* program, CZantrelStruct& oscillator, const ByteArray& entries,
                              const CSamplerObject& entry, int32_t entryBytes) {
        auto zone = std::make_unique<CZantrelStruct>();
        if (ConvertFusionZone(*zone, program, oscillator, image, entries, entry.offset, entry.volume, entryBytes,
                              fusionText(entry.path), sampleFolder, converted, written, sampleType, 0)
            == kStatusConverted)
            zones.push_back(std::move(zone));
    };

    if (type == kFusionMultisampleType) {
        CZantrelStruct oscillator;
        const std::u16string multisample = name;
        const SamplerObjectList list = fusionList(kFusionMultisampleType, source);
        for (std::size_t k = 0; k < list.size(); ++k) {
            const CSamplerObject& entry = *list[k];
            if (entry.typeCode != kFusionSampleType)
                continue;
            const std::u16string text = fusionProgramText(name) + u"; MS " + QuoteStr(multisample) + u"; Sample "
                + QuoteStr(fusionText(entry.name)) + u"...";
            if (ReportStep(owner, context, slots, 0, fraction(k, list.size()), text))
                return kStatusFailed;
            zoneStep(nullptr, oscillator, image, entry, 0);
        }
    } else {
        CZantrelStruct program;
        const SamplerObjectList list = fusionList(type, source);
        for (std::size_t k = 0; k < list.size(); ++k) {
            const CSamplerObject& entry = *list[k];
            if (drum && entry.typeCode == kFusionSampleType) {
                if (ReportStep(owner, context, slots, 0, fraction(k, list.size()),
                               intro + u"; Sample " + QuoteStr(fusionText(entry.name)) + u"..."))
                    return kStatusFailed;
                CZantrelStruct oscillator;
                zoneStep(&program, oscillator, image, entry, kFusionLayerBytes);
            } else if (!drum && entry.typeCode == kFusionMultisampleType) {
                const std::u16string multisample = fusionText(entry.name);
                const std::u16string text = fusionProgramText(name) + u"; MS " + QuoteStr(multisample);
                if (ReportStep(owner, context, slots, 0, fraction(k, list.size()), text + u"..."))
                    return kStatusFailed;
                // The common block is converted again for every multisample.
                program.paramsApplied = 0;
                ByteArray entries;
                LoadFusionImage(fusionText(entry.path), entries);
                const SamplerObjectList samples = fusionList(kFusionMultisampleType, fusionText(entry.path));
                CZantrelStruct oscillator;
                for (std::size_t j = 0; j < samples.size(); ++j) {
                    CSamplerObject sample {};
                    CopySamplerObject(sample, *samples[j]);
                    sample.offset = entry.offset;
                    const bool isSample = sample.typeCode == kFusionSampleType;
                    bool cancelled = false;
                    if (isSample) {
                        cancelled = ReportStep(owner, context, slots, 0, fraction(j, samples.size()),
                                               text + u"; Sample " + QuoteStr(fusionText(sample.name)) + u"...");
                        if (!cancelled)
                            zoneStep(&program, oscillator, entries, sample, 0);
                    }
                    ClearSamplerObject(sample);
                    if (cancelled)
                        return kStatusFailed;
                }
            }
        }
    }

    for (const auto& zone : zones)
        writer->AddSample(*zone);
    zones.clear();
    StringVector files;
    const int32_t status = writer->AddParameters(outputFolder, name, 1, files);
    ReportWrittenFiles(results, files);
    if (status != kStatusConverted)
        return kStatusFailed;
    LogMessageHook(session, IntToStr(target) + u" " + name);
    return kStatusConverted;
}

} // namespace morvex
