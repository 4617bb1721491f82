/*
 * Converts one HALion file into a single instrument for the target format. The chunk list is built
 * once and drives what follows: a first run over it locates each distinct sample file and fills
 * the wave map, then the chunks are grouped into parts by key switch, and passes over the same
 * list turn them into zones for the writer. The wave map has to be complete before that, because
 * each zone conversion takes it as input. The instrument itself is written in the last step, so an
 * earlier stop ends the run without it.
 */
#include "sampleimport/formats/halion/halion_converter.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_zone.h"
#include "sampleimport/samples/preset_check.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/search_list.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <algorithm>
#include <memory>

namespace morvex {
namespace {

constexpr const char* kHALionConverterName = "HALionToEXS";

// An empty list gives 0 here instead of a division by zero.
float halionShare(int32_t k, int32_t count)
{
    return count > 0 ? static_cast<float>(k) / static_cast<float>(count) : 0.0f;
}

} // namespace

// Pairs each sample chunk with the latest HaPa chunk before it, or with the start of the list when
// none has come yet. HaPa at 100 and HaSm at 200 and 300 give { 200, 100 } and { 300, 100 }.
std::vector<HALionSampleChunk> ListHALionSampleChunks(const ByteArray& bytes)
{
    std::vector<HALionSampleChunk> chunks;
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t params = kHALionChunkList;
    for (int64_t p = kHALionChunkList; p > 0 && p < size - 4;) {
        // The size is unsigned and 8 is added to it, so p grows on every round and the walk must
        // end; in 64 bits the sum of a u32 size and p does not wrap.
        const int64_t next = p + 8 + int64_t { emu::u32be(bytes, p + 4) };
        // A length past the file's end ends the walk at that chunk.
        if (next > size)
            break;
        if (emu::tagAt(bytes, p, "HaPa"))
            params = p;
        else if (emu::tagAt(bytes, p, "HaSm"))
            chunks.push_back({ p, params });
        p = next;
    }
    return chunks;
}

// Gives each sample chunk the index of its part, 0 to count - 1. A count of 0 puts all chunks in
// part 0, which the caller has to treat as one part.
void AssignHALionParts(const ByteArray& bytes, int32_t version, std::vector<int32_t>& parts, int32_t& count,
    int32_t sampleChunks, bool typeSwitch, int32_t target)
{
    parts.clear();
    count = 0;
    if (sampleChunks <= 0)
        return;
    int32_t length = 0;
    // For the source types that depend on the flag, a false `typeSwitch` leaves the values and the
    // count at 0, so the instrument is not split by key switch.
    GetHALionSampleValues(bytes, version, parts, length, sampleChunks, count, target, typeSwitch ? 1 : 0);
    // Values the ranking leaves alone (outside 0 .. 128) would name parts
    // that do not exist: they join the first.
    for (int32_t& part : parts) {
        // Unranked values start at 129 and there are at most 129 ranks, so no leftover can pass
        // for a valid part; a value of 200 with 3 parts becomes 0.
        if (part < 0 || part >= count)
            part = 0;
    }
}

// A status from LocateAndConvertSample or from the writer's AddParameters is passed on as it is;
// the other failures give kStatusFailed.
int32_t HALionToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*, CProgressContext& context,
    CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    // This test and the next return directly, as there are no written files to report yet; later
    // exits go through `finish`.
    if (!HasTargetWriter(target, kHALionConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kHALionCode, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);

    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    // A name of dots only must not lead out of the destinations.
    const std::u16string subfolder = SanitizeFileName(name);
    const bool ownFolder = options != nullptr && options->folderPerInstrument > 0;
    const std::u16string outputFolder =
        ownFolder ? AddPathSeparator(switches.outputFolder) + subfolder : switches.outputFolder;

    StringVector written;
    // Reports the written files on failure as well as on success, which is why each return below
    // has to go through it.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    // A true result means the conversion has to stop; the callers answer it with kStatusFailed.
    const auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, ConvertingText(name, text));
    };
    if (step(0.0f, u"reading HALion file"))
        return finish(kStatusFailed);
    ByteArray bytes;
    if (!LoadFile(source, bytes) || !CheckSourceFile(bytes, kHALionCode))
        return finish(kStatusFailed);
    const std::u16string samples = ownFolder ? AddPathSeparator(sampleFolder) + subfolder : sampleFolder;
    const std::u16string sourceFolder = GetFolderPart(source);
    // The output folder is created only after the source has loaded and passed its check, so a
    // file that cannot be used does not leave a new folder behind.
    CreateFolder(outputFolder, true);

    const std::vector<HALionSampleChunk> chunks = ListHALionSampleChunks(bytes);
    const auto count = static_cast<int32_t>(chunks.size());
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    if (step(0.25f, u"referencing samples from source"))
        return finish(kStatusFailed);

    CWaveMap waveMap;
    StringVector referenced;
    for (int32_t k = 0; k < count; ++k) {
        if (step(0.25f + 0.40f * halionShare(k + 1, count), u"referencing samples from source"))
            return finish(kStatusFailed);
        std::u16string path;
        std::u16string sampleName;
        GetHALionSampleNames(bytes, chunks[static_cast<size_t>(k)].sample, path, sampleName);
        if (std::find(referenced.begin(), referenced.end(), path) != referenced.end())
            continue;
        // The index counts distinct paths, not chunks: paths A, B, A give 0 and 1 and skip the
        // third chunk, so the first chunk with a path supplies the sample name for it.
        const auto i = static_cast<int32_t>(referenced.size());
        referenced.push_back(path);
        std::u16string reference = path;
        std::u16string located;
        const int32_t answer = LocateAndConvertSample(owner, reference, located, name, i + 1, samples, sourceFolder,
            source, kHALionCode, target, options, SampleSearchList(), sampleType);
        // One sample without kStatusConverted ends the whole import, before any zone is read.
        if (answer != kStatusConverted)
            return finish(answer);
        waveMap.Set(i, located, sampleName, i, path);
    }
    writer->AddWaveMap(waveMap);

    if (step(0.55f, u"parsing HALion sample chunks"))
        return finish(kStatusFailed);
    std::vector<int32_t> parts;
    int32_t partCount = 0;
    // The first chunk's version is applied to all chunks when the parts are read.
    const int32_t version = count > 0 ? GetHALionVersion(bytes, chunks[0].sample) : 0;
    AssignHALionParts(bytes, version, parts, partCount, count, switches.typeSwitch != 0, target);
    // One pass per part, each converting the sample chunks of its part, so
    // that the zones of one part stand together; one instrument in any case.
    int32_t converted = 0;
    const int32_t passes = std::max(partCount, 1);
    // Parts 0, 1, 0, 2 convert chunks 0 and 2, then 1, then 3. With a part count of 0 the single
    // pass takes every chunk.
    for (int32_t pass = 0; pass < passes; ++pass) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t part = static_cast<size_t>(k) < parts.size() ? parts[static_cast<size_t>(k)] : 0;
            if (part != pass)
                continue;
            ReportProgress(context, slots, 0, 0.65f + 0.28f * halionShare(k, count),
                ConvertingText(name, u"Reference " + IntToStr(k + 1) + u" of " + IntToStr(count)));
            auto zone = std::make_unique<CZantrelStruct>();
            int64_t position = chunks[static_cast<size_t>(k)].sample;
            // A chunk that fails is left out and the rest go on; the import fails below only when
            // no chunk gave a zone, which includes a file without sample chunks.
            if (GetHALionParams2(*zone, bytes, waveMap, position, 0) != kStatusConverted)
                continue;
            writer->AddSample(*zone);
            ++converted;
        }
    }
    if (converted == 0)
        return finish(kStatusFailed);

    // Last point at which a stop is honoured before the writer is asked for the instrument.
    if (ReportStep(owner, context, slots, 0, 0.9f, MakeWritingProgressText(name, target)))
        return finish(kStatusFailed);
    // `written` goes to the writer here and is reported by `finish`, so the status is held until
    // that report is made.
    const int32_t status = writer->AddParameters(outputFolder, SanitizeFileName(name), 1, written);
    return finish(status);
}

} // namespace morvex
