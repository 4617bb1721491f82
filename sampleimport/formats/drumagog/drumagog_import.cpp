/*
 * Lists the samples of a Drumagog file, extracts them to sample files and builds an instrument
 * from them. DrumagogToEXS drives a conversion: it loads the header bytes, lets DrumagogToWAV
 * write the samples and fill a wave map, then has GetDrumagogParams turn each filled slot into a
 * zone for the writer. SubDirs_Drumagog reads the same header but only lists. Listing and
 * extraction both pass a sample through dgDescribe, which checks the header tables before they are
 * read. The sample number k ties the steps together as table index, wave map slot and source of
 * the key, so a skipped sample leaves a gap and does not shift the others.
 */
#include "sampleimport/formats/drumagog/drumagog_import.h"

#include "sampleimport/formats/drumagog/gog_file.h"
#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace morvex {

namespace {

constexpr const char* kDgSource = "Import_Drumagog";

// Returns the first offset behind everything the header tables hold for sample k. The maximum over
// all fields is needed because the tables have different strides: in version 1 the field at 2692
// reaches farthest for k = 0 (2696), but from k = 86 on the 31-byte records at 367 do (3064
// against 3040). The sums are 64-bit so that a large k cannot wrap them.
int64_t dgTablesEnd(int32_t version, int64_t k)
{
    int64_t end = 0;
    const auto field = [&](int64_t at, int64_t width) { end = std::max(end, at + width); };
    if (version == 1) {
        field(367 + 31 * k, 31);
        field(1856 + 4 * k, 4);
        field(2144 + 2 * k, 2);
        field(2240 + k, 1);
        field(2336 + k, 1);
        field(2641 + k, 1);
        field(2692 + 4 * k, 4);
    } else {
        field(14306 + 31 * k, 31);
        field(26210 + 4 * k, 4);
        field(28514 + k, 1);
        field(29666 + 4 * k, 4);
        field(31970 + k, 1);
        field(33506 + k, 1);
        field(33890 + k, 1);
    }
    return end;
}

std::u16string dgTranslating(const std::u16string& name) { return u"Translating Drumagog SampleSet " + QuoteStr(name); }

// Describes sample k; false (reported) when it cannot be used.
bool dgDescribe(const std::u16string& source, ByteArray& bytes, int32_t version, int32_t k, CWAVFileInfo& info)
{
    // Must come before GetGOGSampleInfo, which is given the header bytes and k without any further
    // check here.
    if (!IsUsableGogSample(bytes, version, k)) {
        AssertFailed(kDgSource, "dgDescribe", __LINE__);
        WriteLog(u"Drumagog sample " + IntToStr(k + 1) + u" of " + QuoteStr(source) + u" is damaged and skipped");
        return false;
    }
    // Position and hand are outputs that GetGOGSampleInfo asks for; they are dropped here.
    int32_t position = 0;
    int32_t hand = 0;
    info.Reset();
    GetGOGSampleInfo(source, bytes, k, info, position, hand);
    return true;
}

} // namespace

// The order of the tests matters: the table check has to pass before bytes is indexed with k
// below. Version 1 needs nothing more, while version 2 samples must also have a nonzero byte at
// 33506 + k and a fitting layer.
bool IsUsableGogSample(const ByteArray& bytes, int32_t version, int32_t k)
{
    if ((version != 1 && version != 2) || k < 0)
        return false;
    if (dgTablesEnd(version, k) > static_cast<int64_t>(bytes.size()))
        return false;
    if (version == 1)
        return true;
    if (bytes[33506 + static_cast<uint64_t>(k)] == 0)
        return false;
    const int32_t boundaries = GetTwoIntelSigned(bytes, 368);
    const int32_t layer = bytes[28514 + static_cast<uint64_t>(k)];
    // With one boundary or none the layer is not looked at. With 3 boundaries, layers 1 to 3 pass
    // and 0 or 4 make the sample unusable.
    return boundaries <= 1 || (layer >= 1 && layer <= boundaries);
}

SamplerObjectList SubDirs_Drumagog(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    const std::u16string path = request.path != nullptr ? std::u16string(request.path) : std::u16string();
    ByteArray bytes;
    // An empty path and a failed load both go on with an empty array, so the version test below is
    // the single exit for them.
    if (path.empty() || !LoadFile(path, bytes, 0, kGogHeaderBytes))
        bytes.Clear();
    const int32_t version = GetGogVersion(bytes);
    if (version == 0) {
        AssertFailed(kDgSource, "SubDirs_Drumagog", 401);
        return list;
    }
    // Read once before the loop, so the whole listing works with the value found here.
    const bool stop = stopFlag != nullptr && *stopFlag != 0;
    const int32_t n = GetGognumSamples(bytes, version);
    for (int32_t k = 0; k < n; ++k) {
        CWAVFileInfo info;
        if (!dgDescribe(path, bytes, version, k, info))
            continue;
        SamplerObjectPtr entry = NewListingEntry(info.name, path);
        entry->typeCode = kDrumagogSampleType;
        // The file offset of the sample's 31-byte record: for k = 2 in version 2 it is 14306 + 62
        // = 14368.
        entry->part = (version == 1 ? 367 : 14306) + 31 * k;
        // The listing fields carry other things than their names say: volume holds where the data
        // start in the file, and offset holds the sample number counted from 1.
        entry->volume = info.dataOffset;
        entry->offset = k + 1;
        entry->size = std::max(info.dataBytes, 0);
        // The entry owns its reference as a heap string, so the one it came with is released
        // before the copy of the path takes its place.
        free(entry->reference);
        entry->reference = DupWStr(path);
        entry->hasContent = 0;
        entry->isContainer = 0;
        if (AppendListingEntry(list, std::move(entry), stop))
            break;
    }
    return list;
}

// Writes every usable sample to its own file and records it in waveMap. A damaged, misplaced or
// unwritable sample is logged and skipped, and the result is still kStatusConverted; failure means
// an unknown version, no samples or a stop by ReportStep.
int32_t DrumagogToWAV(void* owner, const std::u16string& source, ByteArray& bytes, const std::u16string& sampleFolder,
                      CWaveMap& waveMap, int32_t sampleType, const std::u16string& programName,
                      CProgressContext& context, CProgressInfo*& slots, int32_t formatWord)
{
    const int32_t macNames
        = GetRegistryInt(kConverterApplicationA, kConverterSection, u"MacNameLengths", 0, kRegistryText);
    std::u16string batchPath;
    std::u16string batchName;
    std::u16string batchText;
    int32_t counter = 0;
    PrepareBatchWaves(sampleFolder, batchPath, batchName, batchText, waveMap, sampleType, counter);
    std::u16string extension;
    GetSampleExtension(formatWord, sampleType, extension);
    // Slots left from an earlier use would look like extracted samples to GetDrumagogParams, which
    // goes by a nonempty path.
    waveMap.Clear();

    // The caller's header bytes are used when there are any. Since bytes is a reference, a load
    // done here also reaches the caller.
    if (bytes.empty() && !LoadFile(source, bytes, 0, kGogHeaderBytes))
        bytes.Clear();
    const int32_t version = GetGogVersion(bytes);
    if (version == 0) {
        AssertFailed(kDgSource, "DrumagogToWAV", 501);
        return kStatusFailed;
    }
    const int32_t n = GetGognumSamples(bytes, version);
    if (n < 1)
        return kStatusFailed;
    const int64_t fileLength = FileLen(source);
    // Lives across the loop so that MakeSampleFileName gets the same list for each sample of this
    // run.
    StringVector usedNames;
    for (int32_t k = 0; k < n; ++k) {
        CWAVFileInfo info;
        if (!dgDescribe(source, bytes, version, k, info))
            continue;
        // A true result means stop, which ends the extraction; files already written stay. The
        // casts keep k / n from being an integer division, which would give 0 at each step.
        if (ReportStep(owner, context, slots, 0, static_cast<float>(k) / static_cast<float>(n),
                       dgTranslating(programName) + u"; extracting " + QuoteStr(info.name) + u"..."))
            return kStatusFailed;
        // The data must lie inside the file before anything is allocated
        // for them.
        const int64_t dataEnd = int64_t{ info.dataOffset } + std::max(info.dataBytes, 0);
        // The end was summed in 64 bits, since an offset and a length that each fit in 32 bits can
        // exceed them together. An empty sample is skipped as well.
        if (info.dataOffset < 1 || info.dataBytes <= 0 || dataEnd > fileLength) {
            AssertFailed(kDgSource, "DrumagogToWAV", __LINE__);
            WriteLog(u"The data of Drumagog sample " + QuoteStr(info.name) + u" lie outside " + QuoteStr(source));
            continue;
        }
        const std::u16string sampleName = info.name.empty() ? u"Sample " + IntToStr(k + 1) : info.name;
        std::u16string path;
        std::u16string name = sampleName;
        int32_t nameResult = 0;
        MakeSampleFileName(path, name, sampleFolder, programName, sampleType, GetSampleExistFlags(sampleType),
                           formatWord, macNames, false, info, counter, extension, usedNames, nameResult);

        // From here two descriptions exist: from names the Drumagog file as the place to read the
        // data, while info goes on to describe the file being written.
        CWAVFileInfo from = info;
        from.name = source;
        from.spare2 = 1;
        ByteArray data;
        ByteArray right;
        PrepareSampleData(kDrumagogSampleType, sampleType, bytes, data, right, from, false);
        // Samples of 32 bits are stored as 24-bit integers, in the byte order of the target: 1 for
        // AIFF, 0 otherwise. The depth in info has to change with the data, because the header is
        // built from it.
        if (info.bitsPerSample >= 32) {
            const int32_t order = sampleType == kSampleTypeAiff ? 1 : 0;
            Float32ToInt24(data, order, order);
            info.bitsPerSample = 24;
        }
        // The length after preparation and conversion replaces the one from the source, and must
        // be set before WriteSampleHeader uses info.
        info.dataBytes = static_cast<int32_t>(data.size());
        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, 1, info, sampleType, 0);
        if (WriteSampleFile(path, header, data, trailer, sampleType) != kStatusConverted) {
            WriteLog(u"The Drumagog sample " + QuoteStr(path) + u" could not be written");
            continue;
        }
        // Reached only after the file was written. The slot is k and not a running count, so if
        // sample 1 fails, samples 0 and 2 still sit in slots 0 and 2.
        waveMap.Set(k, path, sampleName, k, path);
    }
    return kStatusConverted;
}

// Fills the zone for sample k, or returns false when its slot is empty because it was not
// extracted. A filled slot also means that k has passed dgDescribe, which is why the tables are
// read again here without a check; bytes must be the same header.
bool GetDrumagogParams(CZantrelStruct& zone, ByteArray& bytes, const std::u16string& source, const CWaveMap& waveMap,
                       int32_t k)
{
    const std::u16string path = waveMap.Get(k, CWaveMap::kName);
    if (path.empty())
        return false;
    int32_t position = 0;
    int32_t hand = 0;
    GetGOGSampleInfo(source, bytes, k, zone.sample, position, hand);
    if (zone.sample.sampleEnd <= 0)
        AssertFailed(kDgSource, "GetDrumagogParams", 222);
    CWAVFileInfo& s = zone.sample;
    s.csoIndex = k;
    zone.sampleFile = path;
    s.coarseTune = 0;
    s.fineTune = 0;
    zone.keyTracking = 0;
    zone.keyTrackingPercent = 0;
    zone.oneShot = 1;
    // Each sample gets a single key that is also its root, so it sounds at its own pitch. The keys
    // start over after kDrumagogKeys samples: sample kDrumagogKeys shares the first key with
    // sample 0, both over the full velocity range.
    const int32_t key = kDrumagogFirstKey + k % kDrumagogKeys;
    s.lowKey = key;
    s.highKey = key;
    s.rootKey = key;
    s.lowVelocity = 0;
    s.highVelocity = 127;
    // Comes last, once all fields of the zone are set.
    zone.Finalize();
    return true;
}

int32_t DrumagogToEXS(void* owner, std::u16string& source, int32_t&, int32_t&, const std::u16string& instrumentFolder,
                      const std::u16string& sampleFolder, int32_t& target, CSampler** writerSlot, void*,
                      CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                      SamplerObjectList& results, uint8_t& session)
{
    CWaveMap waveMap;
    std::u16string prefix;
    std::u16string suffix;
    int32_t counter = 0;
    ResetConversionTexts(prefix, suffix, counter);
    uint8_t firstFlag = 0;
    uint8_t secondFlag = 0;
    ResetConversionFlags(firstFlag, secondFlag);
    ConversionSwitches switches;
    // Options that cannot be obtained end the conversion with 0 and not with kStatusFailed, before
    // any folder or writer is made.
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string outputFolder = switches.outputFolder;
    if (options != nullptr && options->folderPerInstrument > 0)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(name);

    if (ReportStep(owner, context, slots, 0, 0.0f, u"Translating " + QuoteStr(name) + u"; reading Drumagog file..."))
        return kStatusFailed;
    std::unique_ptr<CSampler> created;
    if (GetClassObj(target, kDrumagogType, created) != kStatusConverted) {
        AssertFailed(kDgSource, "DrumagogToEXS", 131);
        return kStatusFailed;
    }
    // The plain pointer is taken before release() empties created. With a writerSlot the caller
    // becomes the owner, also when a later step fails; without one, created deletes the writer on
    // return.
    CSampler* writer = created.get();
    if (writerSlot != nullptr)
        *writerSlot = created.release();

    const std::u16string subfolder = AddPathSeparator(sampleFolder) + SanitizeFileName(name);
    CreateFolder(RemovePathSeparator(outputFolder), true);
    CreateFolder(subfolder, true);
    ByteArray bytes;
    if (!LoadFile(source, bytes, 0, kGogHeaderBytes))
        bytes.Clear();
    const int32_t version = GetGogVersion(bytes);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    const int32_t extracted = DrumagogToWAV(owner, source, bytes, AddPathSeparator(subfolder), waveMap, sampleType,
                                            name, context, slots, 3);
    if (extracted != kStatusConverted)
        return extracted;

    // The zones added below refer to their waves by slot number through csoIndex, so the writer
    // gets the map first.
    writer->AddWaveMap(waveMap);
    const int32_t n = GetGognumSamples(bytes, version);
    for (int32_t k = 0; k < n; ++k) {
        if (ReportStep(owner, context, slots, 0, static_cast<float>(k) / static_cast<float>(n),
                       dgTranslating(name) + u"; converting sample " + IntToStr(k + 1) + u"..."))
            return kStatusFailed;
        const auto zone = std::make_unique<CZantrelStruct>();
        // Runs over all n samples, including those that were not extracted; they return false and
        // add nothing. The zone is freed at the end of each pass, so AddSample must not hold on to
        // the reference.
        if (GetDrumagogParams(*zone, bytes, source, waveMap, k))
            writer->AddSample(*zone);
    }
    if (ReportStep(owner, context, slots, 0, 0.9f,
                   dgTranslating(name) + u"; creating Zantrel File; please wait..."))
        return kStatusFailed;
    StringVector written;
    // Collects the names of the written files in written, which ReportWrittenFiles then turns into
    // results; the order of these calls must stay.
    writer->AddParameters(outputFolder, prefix + name + suffix, 1, written);
    LogMessageHook(session, name);
    ReportWrittenFiles(results, written);
    return kStatusConverted;
}

int32_t SetDrumagogMods()
{
    AssertFailed(kDgSource, "SetDrumagogMods", 298);
    return 2;
}

} // namespace morvex
