#include "sampleimport/session/sample_file_instrument.h"

#include "sampleimport/samples/loop_slices.h"
#include "sampleimport/samples/sample_lookup.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/collection.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

namespace morvex {
namespace {

constexpr const char16_t* kNotReferenced =
    u" is not referenced properly and does not exist where the control file says it is. This object will not be "
    u"imported.";

// A ".ksf" file shorter than this is a link to another sample file.
constexpr uint64_t kKorgLinkSize = 200;

void logNotReferenced(const std::u16string& path) { WriteLog(QuoteStr(path) + kNotReferenced); }

std::u16string fileBaseName(const std::u16string& path) { return StripExtension(GetFileNamePart(path)); }

struct SliceMapping {
    bool on = false;
    int32_t lowKey = 36;
    int32_t highKey = 96;
    bool white = true;
};

int32_t nextKey(int32_t key, bool white, int32_t low, int32_t high)
{
    return white ? NextWhiteKey(key, low, high) : NextBlackKey(key, low, high);
}

// A mapping key from the settings file: 35 when missing, the fraction cut
// off, limited to the keyboard; then the first key of the colour at or
// above it.
int32_t mappingKey(const char16_t* name, bool white)
{
    const std::u16string text = ReadIniValue(name);
    const int32_t read = text == kNotThere ? 35 : ClampInt(ValInt(text), 0, 127);
    return nextKey(read - 1, white, INT32_MIN, 0);
}

SliceMapping readSliceMapping()
{
    SliceMapping mapping;
    const std::u16string map = ReadIniValue(u"MapSlices");
    mapping.on = map != kNotThere && map != u"0";
    if (!mapping.on)
        return mapping;
    const std::u16string mode = LCaseStr(ReadIniValue(u"MapSlicesMode"));
    mapping.white = mode.find(u"white") != std::u16string::npos || mode.find(u"black") == std::u16string::npos;
    mapping.lowKey = mappingKey(u"MapSlicesLoKey", mapping.white);
    mapping.highKey = mappingKey(u"MapSlicesHiKey", mapping.white);
    return mapping;
}

// Keeps only `count` bytes from `offset` of `bytes`, cut to the bytes that
// are there. Done in place: a sample can be hundreds of megabytes.
ByteArray keepRange(ByteArray&& bytes, int64_t offset, int64_t count)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t start = std::clamp<int64_t>(offset, 0, size);
    const int64_t length = std::clamp<int64_t>(count, 0, size - start);
    if (length == 0)
        return ByteArray();
    if (start > 0)
        bytes.MoveMem(0, bytes, static_cast<uint64_t>(start), static_cast<uint64_t>(length));
    bytes.ResizePreserve(static_cast<uint64_t>(length));
    return std::move(bytes);
}

// The sample a Korg link names: in the folder that holds the link's folder,
// else in the folders below it. Only a plain file name is looked for: a
// name with separators, "." or ".." would reach outside that folder. Empty
// when it is found nowhere.
std::u16string korgLinkTarget(const std::u16string& link, const std::u16string& name)
{
    if (!IsPlainFileName(name))
        return std::u16string();
    const std::u16string folder = GetFolderPart(RemovePathSeparator(GetFolderPart(link)));
    const std::u16string beside = AddPathSeparator(folder) + name;
    if (FileExists(beside))
        return beside;
    return GetKSFCopyFile(name, folder);
}

// Reads the sample at `path` (of `type`) into `info` and `data`; a Korg
// link is followed to the sample it names. False when a link's sample is
// found nowhere.
bool readSampleToConvert(const std::u16string& path, int32_t type, CWAVFileInfo& info, ByteArray& data)
{
    ByteArray bytes;
    LoadFile(path, bytes);
    int32_t readType = type;
    ReadSampleInfo(bytes, info, readType);
    if (type == 217 && bytes.size() < kKorgLinkSize) {
        const int64_t tag = FindTagInRange(bytes, u"SMF1", 0, true);
        if (tag > 0) {
            const std::u16string target = korgLinkTarget(path, GetStringFromByteArray(bytes, tag + 8, 12));
            if (target.empty())
                return false;
            ByteArray linked;
            LoadFile(target, linked);
            CWAVFileInfo linkedInfo;
            int32_t linkedType = GetFileTypeCode(target);
            ReadSampleInfo(linked, linkedInfo, linkedType);
            info.sampleEnd = linkedInfo.sampleEnd;
            info.dataBytes = linkedInfo.dataBytes;
            // The link carries no data chunk, so no rate of its own.
            info.sampleRate = linkedInfo.sampleRate;
            data = keepRange(std::move(linked), linkedInfo.dataOffset, linkedInfo.dataBytes);
            return true;
        }
    }
    data = keepRange(std::move(bytes), info.dataOffset, info.dataBytes);
    return true;
}

std::u16string sliceText(const std::vector<int32_t>& starts)
{
    std::u16string text;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (i > 0)
            text += u"|";
        text += IntToStr(starts[i]);
    }
    return text;
}

} // namespace

int32_t WAVToEXS(void* owner, std::u16string& source, std::u16string& controlFile, int32_t&,
                 const std::u16string& instrumentDestination, const std::u16string& sampleDestination, int32_t& target,
                 ScratchList&, void*, CProgressContext&, CProgressInfo*&, CImportOptions* options,
                 SamplerObjectList& results, uint8_t&)
{
    if (!HasTargetWriter(target, "WAVToEXS"))
        return kStatusFailed;

    // Where the sample is: at its path, else beside the file that referred
    // to it. Found nowhere, nothing is written.
    std::u16string sample = source;
    if (!FileExists(sample)) {
        const std::u16string beside =
            controlFile.empty() ? std::u16string() : GetFolderPart(controlFile) + GetFileNamePart(source);
        if (beside.empty() || !FileExists(beside)) {
            logNotReferenced(source);
            return kStatusFailed;
        }
        sample = beside;
    }
    int32_t sampleType = GetFileTypeCode(sample);
    if (IsRexType(sampleType)) {
        WriteLog(QuoteStr(sample) + u" is a ReCycle loop: the ReCycle library is not available on this system.");
        return kStatusFailed;
    }

    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kSampleTypeWav, writer) != kStatusConverted)
        return kStatusFailed;

    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentDestination, u"", switches);
    std::u16string instrumentFolder = switches.outputFolder;
    std::u16string sampleFolder = sampleDestination;
    // A name of dots only ("...wav" gives "..") must not lead out of the
    // destinations: both sub-folders are made file-safe.
    const std::u16string subfolder = SanitizeFileName(TrimControlChars(fileBaseName(sample)));
    if (options && options->folderPerInstrument > 0) {
        instrumentFolder = AddPathSeparator(instrumentFolder) + subfolder;
        sampleFolder = AddPathSeparator(sampleFolder) + subfolder;
    }
    CreateFolder(instrumentFolder, true);
    CreateFolder(sampleFolder, true);
    const std::u16string instrumentName = fileBaseName(sample);

    const int32_t sliceType = GetSampleFileType(target, switches.writeAiff != 0);
    const uint8_t noZoneIndex = 0;
    writer->SetZoneIndexOption(&noZoneIndex);
    const SliceMapping mapping = readSliceMapping();

    StringVector samples;
    std::vector<int32_t> sliceStarts;
    std::vector<int32_t> sliceEnds;
    float tempo = 120.0f;
    const int32_t beat = 0;
    int32_t rootKey = 60;
    int32_t meterNumerator = 4;
    int32_t meterDenominator = 4;
    CWAVFileInfo info;
    const int32_t sliced = ExtractSlices(sample, sampleFolder, samples, sliceStarts, sliceEnds, sampleType, sliceType,
                                         mapping.on, tempo, rootKey, meterNumerator, meterDenominator, info);
    if (samples.empty()) {
        WriteLog(QuoteStr(sample) + u" holds no sample to convert.");
        return kStatusFailed;
    }

    // Samples the instrument must not reference as they are become WAV
    // files in the instrument folder.
    const bool noExtension = GetExtension(sample, false).empty();
    const bool convert = sampleType == 240 || sampleType == 217 || sampleType == 201 ||
                         (noExtension && sampleType != kSampleTypeWav && sampleType != 218);
    if (convert) {
        CWAVFileInfo converted;
        ByteArray data;
        if (!readSampleToConvert(sample, sampleType, converted, data)) {
            logNotReferenced(sample);
            return kStatusFailed;
        }
        converted.dataBytes = static_cast<int32_t>(std::min<uint64_t>(data.size(), INT32_MAX));
        if (sampleType == 217 || sampleType == kSampleTypeAiff)
            SwapArray(data, converted.bitsPerSample);
        const std::u16string wav = AddPathSeparator(instrumentFolder) + fileBaseName(sample) + u".wav";
        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, 1, converted, kSampleTypeWav, 0);
        if (WriteSampleFile(wav, header, data, trailer, kSampleTypeWav) != 2) {
            WriteLog(QuoteStr(wav) + u" could not be written!");
            return kStatusFailed;
        }
        sample = wav;
        samples[0] = sample;
        AddFileItem(results, sample, -1);
    } else if (noExtension && sampleType == kSampleTypeWav) {
        const std::u16string copy = AddPathSeparator(instrumentFolder) + GetFileNamePart(sample) + u".wav";
        if (!CopyFileTo(sample, copy)) {
            WriteLog(QuoteStr(copy) + u" could not be written!");
            return kStatusFailed;
        }
        sample = copy;
        samples[0] = sample;
        AddFileItem(results, sample, -1);
    }

    CWaveMap map;
    if (!mapping.on && sliced != kSlicesDone) {
        map.Set(0, sample, fileBaseName(sample), 0, u"");
    } else {
        for (std::size_t k = 0; k < samples.size(); ++k)
            map.Set(static_cast<int32_t>(k), samples[k], fileBaseName(samples[k]), static_cast<int32_t>(k), u"");
    }
    writer->AddWaveMap(map);

    if (sliced == kSlicesDone && mapping.on) {
        // The whole loop on key 0, the slices from the lowest key on, one
        // key of the colour apart, starting again after the highest.
        int32_t key = 0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            AddSliceSample(*writer, samples[k], static_cast<int32_t>(k), key, true, 0, 0);
            key = nextKey(key, mapping.white, mapping.lowKey, mapping.highKey);
        }
    } else if (sliced == kSlicesDone) {
        auto zone = std::make_unique<CZantrelStruct>();
        zone->sampleFile = sampleType == 364 ? samples[0] : sample;
        int32_t zoneType = GetFileTypeCode(zone->sampleFile);
        ReadWAVFileInfo(zone->sampleFile, zone->sample, zoneType);
        zone->sliceMode = 1;
        zone->sliceText = sliceText(sliceStarts);
        zone->sliceTempo = tempo;
        zone->spareR = beat;
        zone->meterNumerator = meterNumerator;
        zone->meterDenominator = meterDenominator;
        zone->sample.rootKey = rootKey;
        const std::u16string tracking = ReadIniValue(u"SliceTracking");
        const bool tracked = tracking == u"1" || tracking == u"yes";
        zone->keyTracking = tracked ? 1 : 0;
        zone->keyTrackingPercent = tracked ? 100 : 0;
        zone->sample.csoIndex = 0;
        if (zone->sample.loopCount == 0) {
            zone->sample.loopCount = 1;
            zone->sample.loopMode = 2;
            zone->sample.loopFlag = 1;
            zone->sample.loopStart = 0;
            zone->sample.loopEnd = zone->sample.sampleEnd - 1;
        }
        writer->AddSample(*zone);
    } else {
        AddSliceSample(*writer, samples[0], -1, -1, mapping.on, 0, 0);
    }

    StringVector written;
    writer->AddParameters(instrumentFolder, instrumentName, 1, written);
    if (!written.empty())
        ReportWrittenFiles(results, written);
    return kStatusConverted;
}

} // namespace morvex
