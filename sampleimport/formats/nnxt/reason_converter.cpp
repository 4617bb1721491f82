/*
 * Loads a patch, walks its chunks once from front to back and writes one instrument at the end.
 * The sample number joins the two halves: references are numbered as they are located and stored
 * in the wave map, and the zone-sample table behind the zones names samples by that number. Zones
 * are collected in a list first, since round robins are assigned across the list before the writer
 * sees a zone. Each exit goes through the finish lambda, which reports the files written, and a
 * cancelled progress step ends the run as failed.
 */
#include "sampleimport/formats/nnxt/reason_converter.h"

#include "sampleimport/formats/nnxt/nnxt_zone.h"
#include "sampleimport/formats/nnxt/refe_chunk.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/search_list.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/round_robins.h"
#include "sampleimport/writer/sample_paths.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <memory>

namespace morvex {

namespace {

constexpr const char* kSxtConverterName = "ReasonToEXS";
constexpr int32_t kSxtSourceType = 278;

bool sxtFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && at + count <= static_cast<int64_t>(bytes.size());
}

// The chunk after the one at `at`; -1 when its head does not fit.
int64_t sxtNextChunk(const ByteArray& bytes, int64_t at)
{
    if (!sxtFits(bytes, at, 8))
        return -1;
    const int64_t size = static_cast<uint32_t>(GetFourMotorola(bytes, at + 4));
    // An odd size carries a pad byte: size 5 at 24 gives 24 + 8 + 5 + 1 = 38. As the size is read
    // unsigned, the result lies at least 8 bytes further on, so the reference loop cannot stand
    // still.
    const int64_t next = at + 8 + size + (size & 1);
    return next <= static_cast<int64_t>(bytes.size()) ? next : -1;
}

} // namespace

bool GetNNXTZoneSamples(const ByteArray& bytes, int64_t tablePos, int32_t zoneCount, std::vector<int32_t>& samples)
{
    // Zones without a sample get an entry too, so index n in the list stays zone n. On false the
    // list holds the entries read up to that point.
    samples.clear();
    int64_t at = tablePos;
    for (int32_t n = 0; n < zoneCount; ++n) {
        if (!sxtFits(bytes, at, 1))
            return false;
        if (bytes[at] == 1) {
            if (!sxtFits(bytes, at, 11))
                return false;
            samples.push_back(GetFourMotorola(bytes, at + 7));
            at += 11;
        } else {
            samples.push_back(-1);
            at += 1;
        }
    }
    return true;
}

int32_t GetNNXTZoneSample(const ByteArray& bytes, int64_t tablePos, int32_t zone)
{
    std::vector<int32_t> samples;
    // Entries differ in width, so the table has to be walked from its start. The result can be
    // ignored: a table that ends early leaves the list too short for the test below.
    GetNNXTZoneSamples(bytes, tablePos, zone + 1, samples);
    return zone >= 0 && zone < static_cast<int32_t>(samples.size()) ? samples[zone] : -1;
}

int32_t ReasonToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
                    const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*,
                    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                    SamplerObjectList& results, uint8_t&)
{
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    const bool ownFolder = options != nullptr && options->folderPerInstrument > 0;
    std::u16string programFolder = switches.outputFolder;
    if (ownFolder)
        programFolder = AddPathSeparator(programFolder) + name;
    static_cast<void>(ShouldCopySamples(sampleFolder, options));

    StringVector written;
    // Holds the list by reference, so it reports what has been written by the time it is called.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(name, u"reading Reason NN-XT file")))
        return finish(kStatusFailed);
    if (!HasTargetWriter(target, kSxtConverterName))
        return finish(kStatusFailed);
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kSxtSourceType, writer) != kStatusConverted)
        return finish(kStatusFailed);

    ByteArray patch;
    if (!LoadFile(source, patch) || !sxtFits(patch, 16, 4))
        return finish(kStatusFailed);
    const std::u16string samples = ownFolder ? AddPathSeparator(sampleFolder) + SanitizeFileName(name) : sampleFolder;
    const std::u16string patchFolder = AddPathSeparator(GetFolderPart(source));
    CreateFolder(RemovePathSeparator(programFolder), true);
    if (ReportStep(owner, context, slots, 0, 0.35f, ConvertingText(name, u"referencing samples from source")))
        return finish(kStatusFailed);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    // The sample references.
    const int64_t referencesEnd = int64_t { static_cast<uint32_t>(GetFourMotorola(patch, 16)) } + 20;
    CWaveMap waveMap;
    StringVector& searchFolders = SampleSearchList();
    int32_t count = 0;
    int64_t at = 24;
    do {
        // Finding the next chunk first also proves that this one fits before it is parsed. The
        // loop body runs once before the end is tested, so a patch without a reference chunk at 24
        // fails. Parse takes a 32-bit position, which the second test guards.
        const int64_t next = sxtNextChunk(patch, at);
        if (next < 0 || at > INT32_MAX)
            return finish(kStatusFailed);
        CREFEChunk chunk;
        if (!chunk.Parse(patch, static_cast<int32_t>(at), source))
            return finish(kStatusFailed);
        std::u16string chosen = chunk.GetAbsolutePath();
        if (chosen.empty() || IsFolder(chosen) || !FileExists(chosen)) {
            // A path that climbs starts from the patch's folder; any other
            // lies inside it.
            const std::u16string relative = chunk.GetRelativePath();
            chosen = relative.empty()                ? std::u16string()
                : relative.rfind(u"..", 0) == 0 ? ResolveRelativePath(source, relative)
                                                 : ResolveRelativePath(patchFolder, relative);
            // The last resort is not tested for existence; LocateAndConvertSample gets the path as
            // it is.
            if (chosen.empty() || IsFolder(chosen) || !FileExists(chosen))
                chosen = patchFolder + GetFileNamePart(chunk.GetFileName());
        }
        std::u16string reference = chosen;
        std::u16string result;
        const int32_t status = LocateAndConvertSample(owner, reference, result, chunk.GetFileName(), count, samples,
                                                      patchFolder, source, kSxtSourceType, target, options,
                                                      searchFolders, sampleType);
        // One sample with another status ends the whole patch, and that status is passed on.
        if (status != kStatusConverted)
            return finish(status);
        waveMap.InsertOne(count, CWaveMap::kName, result);
        waveMap.InsertOne(count, CWaveMap::kName2, chunk.GetFileName());
        waveMap.InsertOne(count, CWaveMap::kPath, chosen);
        // The number that the zone-sample table refers to; the zone loop finds it again with
        // GetValue. References count from 0 in chunk order.
        waveMap.SetValue(count, 0, count);
        ++count;
        at = next;
    } while (at < referencesEnd);
    writer->AddWaveMap(waveMap);

    // The patch name.
    if (!sxtFits(patch, at, 18))
        return finish(kStatusFailed);
    const int32_t nameLength = GetFourMotorola(patch, at + 14);
    std::u16string patchName;
    if (nameLength >= 1) {
        if (!sxtFits(patch, at + 18, nameLength))
            return finish(kStatusFailed);
        patchName = RTrimStr(SanitizeFileName(GetStringFromByteArray(patch, at + 18, nameLength)));
    }
    // The patch name appears in the progress text; the instrument itself is named after the source
    // file.
    if (patchName.empty())
        patchName = StripExtension(GetFileNamePart(source));
    if (ReportStep(owner, context, slots, 0, 0.55f, ConvertingText(name, u"parsing " + QuoteStr(patchName))))
        return finish(kStatusFailed);

    // The zone chunk: behind the name chunk, an "AUTH" chunk and one more.
    at = sxtNextChunk(patch, at);
    if (at >= 0 && sxtFits(patch, at, 4) && GetStringFromByteArray(patch, at, 4) == u"AUTH")
        at = sxtNextChunk(patch, at);
    // A -1 from an earlier move is carried through, so the one test below covers the moves
    // together.
    at = at < 0 ? -1 : sxtNextChunk(patch, at);
    if (at < 0 || !sxtFits(patch, at, 22))
        return finish(kStatusFailed);
    const int32_t recordSize = patch[at + 14] < 3 ? 7 : 8;
    const int64_t recordCount = static_cast<uint32_t>(GetFourMotorola(patch, at + 18));
    const int64_t recordsBytes = recordCount * recordSize;
    // Five bytes lie between the group records and the zone count: two 7-byte records put the
    // count at at + 41 and the zones at at + 45.
    if (!sxtFits(patch, at + 22, recordsBytes) || !sxtFits(patch, at + 27 + recordsBytes, 4))
        return finish(kStatusFailed);
    const int64_t zoneCount = static_cast<uint32_t>(GetFourMotorola(patch, at + 27 + recordsBytes));
    const int64_t zonesStart = at + 31 + recordsBytes;
    // The division keeps the zones' byte total within 32 bits, and with it the casts of zoneCount
    // to int32_t below.
    if (zoneCount > INT32_MAX / kNNXTZoneBytes || !sxtFits(patch, zonesStart, zoneCount * kNNXTZoneBytes))
        return finish(kStatusFailed);
    std::vector<int32_t> zoneSamples;
    if (!GetNNXTZoneSamples(patch, zonesStart + zoneCount * kNNXTZoneBytes, static_cast<int32_t>(zoneCount),
                            zoneSamples))
        return finish(kStatusFailed);

    NNXTZoneList zones;
    bool anySample = false;
    for (int32_t n = 0; n < static_cast<int32_t>(zoneCount); ++n) {
        const float percent = static_cast<float>(n) / static_cast<float>(zoneCount);
        if (ReportStep(owner, context, slots, 0, percent,
                       u"Converting " + QuoteStr(name) + u"; Reading Zone " + IntToStr(n + 1) + u" from source..."))
            return finish(kStatusFailed);
        const int32_t sample = zoneSamples[n];
        // Skipping a zone leaves n in step with the zone records.
        if (sample < 0)
            continue;
        anySample = true;
        int32_t wave = -1;
        for (int32_t i = 0; i < count; ++i)
            if (waveMap.GetValue(i) == sample) {
                wave = i;
                break;
            }
        // A number no reference carries names no sample: no zone.
        if (wave < 0)
            continue;
        NNXTZoneRef ref;
        ref.waveMapIndex = wave;
        ref.samplePath = waveMap.Get(wave, CWaveMap::kName);
        ref.sampleName = waveMap.Get(wave, CWaveMap::kName2);
        ref.groupTablePos = at + 22;
        ref.groupRecordSize = recordSize;
        // Has to agree with the table start that GetReasonBasics finds, because the round-robin
        // search in GetNNXTParams tells a zone from its partners by this position.
        ref.zonePos = zonesStart + int64_t { kNNXTZoneBytes } * n;
        // A zone whose group record does not fit leaves the list unchanged, and the loop goes on
        // with the next one.
        AddNNXTZone(zones, patch, ref);
    }

    if (anySample && !zones.empty()) {
        // Works on the complete list, so it runs after the last zone is collected and before the
        // first one reaches the writer.
        AssignRoundRobins(zones, target);
        for (const auto& zone : zones)
            writer->AddSample(*zone);
        if (ReportStep(owner, context, slots, 0, 0.9f, ConvertingText(name, u"creating and writing Zantrel file")))
            return finish(kStatusFailed);
        writer->AddParameters(programFolder, name, 1, written);
    }
    return finish(kStatusConverted);
}

} // namespace morvex
