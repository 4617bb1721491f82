/*
 * Converts one Yamaha program into an instrument with its sample files. YamahaToEXS works in two
 * passes over the same listing: ConvertYamahaSamples first writes the sample files and fills the
 * wave map, then GetYamahaParams turns each record into one or two zones that find their files in
 * that map by record name. The map therefore has to be complete before the first zone is built. A
 * cancel in either pass, or a first pass that converts nothing, ends the run before an instrument
 * is written.
 */
#include "sampleimport/formats/yamaha/yamaha_conversion.h"

#include "sampleimport/formats/yamaha/yamaha_zone.h"
#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>

namespace morvex {
namespace {

constexpr const char* kYamahaSource = "Import_Yamaha";
constexpr int32_t kYamahaFormatWord = 3;

// The program's entries, listed through the source listing as a session
// lists them.
SamplerObjectList listYamahaProgram(const std::u16string& program)
{
    // The request needs the program's type code besides its path. Both passes call this function,
    // so they see the records in the same order.
    SamplerObjectPtr request = NewListingEntry(program, program);
    request->typeCode = kYamahaProgramType;
    const uint8_t no = 0;
    return SubDirs(*request, &no, &no, nullptr);
}

std::u16string yamahaStep(const std::u16string& program, const std::u16string& step)
{
    return u"Translating Yamaha Program " + QuoteStr(program) + u"; " + step + u"...";
}

// One wave of a record: its description from the SMPL header and its data.
bool loadYamahaWave(const ByteArray& record, int64_t at, const CCollection* waves, ByteArray& data,
                    CWAVFileInfo& info)
{
    // The caller reuses its buffers from record to record. Clearing them before the lookup keeps a
    // record without this wave from inheriting the data of the one before.
    data.Clear();
    info.Reset();
    const std::u16string name = YamahaName(record, at);
    std::u16string path;
    // A blank name is turned away before the lookup, because a catalogue may hold blank padding
    // entries that would match it.
    if (name.empty() || !CollectionGet(waves, name, path))
        return false;
    int32_t type = kYamahaRecordType;
    ReadWAVFileInfo(path, info, type);
    info.name = name;
    if (info.dataBytes > 0)
        LoadFile(path, data, info.dataOffset, info.dataBytes);
    // The description describes the data read, however short the file.
    info.dataBytes = static_cast<int32_t>(data.size());
    // True means that the catalogue knows the wave; its data can still be empty.
    return true;
}

// Header and trailer are built from info, so info must already describe the data exactly as it is
// passed in.
int32_t writeYamahaFile(const std::u16string& path, CWAVFileInfo& info, const ByteArray& data, int32_t sampleType)
{
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 2, info, sampleType, 0);
    return WriteSampleFile(path, header, data, trailer, sampleType);
}

} // namespace

bool LoadYamahaWaves(const std::u16string& recordPath, ByteArray& left, ByteArray& right, CWAVFileInfo& leftInfo,
                     CWAVFileInfo& rightInfo, std::unique_ptr<CCollection>& waves)
{
    ByteArray record;
    // 152 is the end of the right wave name, which starts at 136 and has 16 characters.
    LoadYamahaFile(recordPath, record, 152);
    // The wave catalogue is read on the first call and handed back through waves, so later records
    // of the same tree do not read it again. A caller that moves to another tree has to pass an
    // empty pointer.
    if (!waves) {
        YamahaCatalogs maps;
        ReadYamahaCatalogs(YamahaRootOf(recordPath), maps, kYamahaWaves);
        waves = std::move(maps.waves);
    }
    const bool haveLeft = loadYamahaWave(record, 120, waves.get(), left, leftInfo);
    loadYamahaWave(record, 136, waves.get(), right, rightInfo);
    // The left wave alone decides the result. A missing right wave shows as an empty right buffer,
    // which makes the sample mono.
    return haveLeft;
}

int32_t ConvertYamahaSamples(void* owner, const std::u16string& programPath, const std::u16string& sampleFolder,
                             CWaveMap& waveMap, int32_t sampleType, const std::u16string& programName,
                             CProgressContext& context, CProgressInfo*& slots, int32_t formatWord)
{
    const int32_t existFlags = GetSampleExistFlags(sampleType);
    SetOutputSampleType(sampleType, formatWord);
    int32_t counter = 0;
    FindNextSampleNumber(sampleFolder, counter, formatWord & 0xFF);
    {
        std::u16string batchPath;
        std::u16string batchName;
        std::u16string batchText;
        PrepareBatchWaves(sampleFolder, batchPath, batchName, batchText, waveMap, sampleType, counter);
    }
    std::u16string extension;
    GetSampleExtension(formatWord, sampleType, extension);

    // index counts map entries and number counts converted records. They drift apart after a split
    // pair, which takes two entries but one number: records mono, split, mono give indexes 0, 1,
    // 2, 3 and base numbers 0, 1, 1, 2.
    int32_t index = -1;
    int32_t number = -1;
    ByteArray left;
    ByteArray right;
    CWAVFileInfo leftInfo;
    CWAVFileInfo rightInfo;
    std::unique_ptr<CCollection> waves;
    StringVector usedNames;
    int32_t converted = 0;

    const SamplerObjectList entries = listYamahaProgram(programPath);
    const int32_t count = static_cast<int32_t>(entries.size());
    for (int32_t k = 0; k < count; ++k) {
        const CSamplerObject& entry = *entries[k];
        if (entry.typeCode != kYamahaRecordType)
            continue;
        const std::u16string listed = entry.name != nullptr ? std::u16string(entry.name) : std::u16string();
        // The division is safe from zero, as the loop body runs only when count is at least 1.
        if (ReportStep(owner, context, slots, 0, static_cast<float>(k) / static_cast<float>(count),
                       yamahaStep(programName, u"Converting Sample " + QuoteStr(listed))))
            return kStatusFailed;

        std::u16string name = SanitizeFileName(listed);
        std::u16string planned;
        {
            CWAVFileInfo naming;
            int32_t answer = 0;
            std::u16string plannedExtension;
            MakeSampleFileName(planned, name, sampleFolder, programName, sampleType, existFlags, formatWord, 0,
                               false, naming, counter, plannedExtension, usedNames, answer);
        }

        // A record without its left wave has nothing to describe: no file,
        // no entry, so no zone plays data of another record.
        const std::u16string recordPath = entry.path != nullptr ? std::u16string(entry.path) : std::u16string();
        if (!LoadYamahaWaves(recordPath, left, right, leftInfo, rightInfo, waves)) {
            WriteLog(u"Yamaha sample record " + QuoteStr(listed) + u" has no wave data; skipped");
            continue;
        }

        // Both counters move only after the waves were found, so a skipped record leaves no gap in
        // the map.
        ++index;
        ++number;
        waveMap.InsertOne(index, CWaveMap::kName2, name);
        waveMap.SetValue(index, 0, number);
        waveMap.InsertOne(index, CWaveMap::kPath, planned);

        const bool stereo = !right.empty();
        // One file can hold one loop for both channels, so a pair is split when the left wave has
        // a loop and the right one starts or ends elsewhere. With loop starts at 10 and 12 the
        // pair is split; if the left wave has no loop, the pair is joined whatever the right one
        // has.
        const bool split = stereo && leftInfo.loopCount == 1
            && (leftInfo.loopStart != rightInfo.loopStart || leftInfo.loopEnd != rightInfo.loopEnd);
        if (stereo && !split) {
            // Both halves are brought to equal length before they are put together, so that the
            // right channel begins exactly in the middle. Waves of 200 and 240 bytes become 240
            // each and 480 together.
            const uint64_t longest = std::max(left.size(), right.size());
            left.ResizePreserve(longest);
            right.ResizePreserve(longest);
            left.Append(right);
            right.Clear();
            leftInfo.channels = 2;
            leftInfo.name = LeftStr(leftInfo.name, static_cast<int32_t>(leftInfo.name.size()) - 2);
            leftInfo.dataBytes = static_cast<int32_t>(left.size());
        }

        // The offset referred to the source file, but the data now starts at the beginning of the
        // buffer.
        leftInfo.dataOffset = 0;
        ByteArray out;
        ByteArray second;
        PrepareSampleData(kYamahaRecordType, sampleType, left, out, second, leftInfo, false);

        if (split) {
            const std::u16string folder = GetFolderPart(planned);
            // The planned path lends only its folder here. The two halves are named after their
            // waves, as they cannot share the one planned name.
            const std::u16string leftPath = folder + SanitizeFileName(leftInfo.name) + extension;
            waveMap.InsertOne(index, CWaveMap::kName, leftPath);
            // Replaces the plain number set above. The raised number marks the entry as half of a
            // pair and is the same for both halves.
            waveMap.SetValue(index, 0, number + kYamahaSplitNumber);
            writeYamahaFile(leftPath, leftInfo, out, sampleType);

            ++index;
            const std::u16string rightPath = folder + SanitizeFileName(rightInfo.name) + extension;
            waveMap.InsertOne(index, CWaveMap::kName, rightPath);
            // The right half is entered under the same record name as the left, so that the zone
            // lookup can reach both.
            waveMap.InsertOne(index, CWaveMap::kName2, name);
            waveMap.SetValue(index, 0, number + kYamahaSplitNumber);
            waveMap.InsertOne(index, CWaveMap::kPath, planned);
            // The right half does not go through PrepareSampleData, so its byte order is handled
            // here. The source words have the high byte first: WAV needs them swapped, AIFF takes
            // them as they are.
            if (sampleType == kSampleTypeWav)
                SwapArray16(right);
            rightInfo.dataOffset = 0;
            writeYamahaFile(rightPath, rightInfo, right, sampleType);
        } else {
            waveMap.InsertOne(index, CWaveMap::kName, planned);
            writeYamahaFile(planned, leftInfo, out, sampleType);
        }
        ++converted;
    }
    return converted > 0 ? kStatusConverted : kStatusFailed;
}

int32_t YamahaToEXS(void* owner, std::u16string& source, int32_t&, int32_t&, const std::u16string& instrumentFolder,
                    const std::u16string& sampleFolder, int32_t& target, void*, CProgressContext& context,
                    CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    CWaveMap waveMap;
    std::u16string prefix;
    std::u16string suffix;
    int32_t affixCounter = 0;
    ResetConversionTexts(prefix, suffix, affixCounter);

    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kYamahaProgramType, writer) != kStatusConverted) {
        AssertFailed(kYamahaSource, "YamahaToEXS", __LINE__);
        return kStatusFailed;
    }
    ConversionSwitches switches;
    // Options that are not accepted end the run with 0, a different value from kStatusFailed.
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    std::u16string outputFolder = switches.outputFolder;
    // The extra folder is named after the program's file, not after the name stored in the
    // program: a source file P1 gives a folder P1.
    if (options != nullptr && options->folderPerInstrument > 0) {
        const std::u16string folderName = TrimControlChars(StripExtension(GetFileNamePart(source)));
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(folderName);
    }
    CreateFolder(RemovePathSeparator(AddPathSeparator(GetAppPath()) + AddPathSeparator(u"Morvex Temp")), true);

    ByteArray program;
    // 128 is the end of the 8-character name at 120.
    LoadYamahaFile(source, program, 128);
    std::u16string programName = YamahaName(program, 120, 8);
    // A program without a name (a short or damaged file) is named after its
    // file, so that the instrument still gets a name.
    if (programName.empty())
        programName = TrimControlChars(StripExtension(GetFileNamePart(source)));
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    const int32_t samples = ConvertYamahaSamples(owner, source, AddPathSeparator(sampleFolder), waveMap, sampleType,
                                                 programName, context, slots, kYamahaFormatWord);
    // Leaving here keeps a cancelled or empty sample pass from producing an instrument without
    // samples.
    if (samples != kStatusConverted)
        return samples;
    writer->AddWaveMap(waveMap);

    // Records that the sample pass skipped are listed again here; they still get a zone, but one
    // without a sample file.
    const SamplerObjectList entries = listYamahaProgram(source);
    const int32_t count = static_cast<int32_t>(entries.size());
    for (int32_t j = 0; j < count; ++j) {
        if (ReportStep(owner, context, slots, 0, static_cast<float>(j) / static_cast<float>(count),
                       yamahaStep(programName, u"Converting Zone " + CStrInt(j + 1))))
            return kStatusFailed;
        const CSamplerObject& entry = *entries[j];
        if (entry.typeCode != kYamahaRecordType)
            continue;
        const std::u16string recordPath = entry.path != nullptr ? std::u16string(entry.path) : std::u16string();
        // Starts at 0 for each record, so a pair found for one record cannot affect the lookup for
        // the next.
        int32_t state = 0;
        {
            const auto zone = std::make_unique<CZantrelStruct>();
            GetYamahaParams(*zone, recordPath, waveMap, state);
            writer->AddSample(*zone);
        }
        // A state of 1 means that the first call took the left half of a split pair. The second
        // call continues from that state and takes the right half, using a fresh struct so that
        // nothing carries over from the left zone.
        if (state == 1) {
            const auto zone = std::make_unique<CZantrelStruct>();
            GetYamahaParams(*zone, recordPath, waveMap, state);
            writer->AddSample(*zone);
        }
    }

    StringVector written;
    const int32_t status = writer->AddParameters(outputFolder, prefix + SanitizeFileName(programName) + suffix, 1,
                                                 written);
    // The written files are reported before the status is judged, so files from a run that did not
    // fully succeed appear in the results too.
    ReportWrittenFiles(results, written);
    return status == kStatusConverted ? kStatusConverted : kStatusFailed;
}

} // namespace morvex
