/*
 * Converts an EXS instrument by resolving its sample records into a wave map, translating its
 * zones against that map and passing them to a writer. The record index ties the two halves
 * together: record i fills map entry i, and a zone names its sample by the same number. The loaded
 * bytes are a working copy that is edited on the way, first by the embedded audio step and then by
 * the group and record rewrites. The layout must therefore be read again after those rewrites and
 * before zones are addressed. Progress steps can stop the run, and files listed as written by then
 * are still reported.
 */
#include "sampleimport/formats/exs/exs_converter.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/exs/exs_file.h"
#include "sampleimport/formats/exs/exs_model.h"
#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/exs_params.h"
#include "sampleimport/writer/round_robins.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kExsConverterName = "EXSToEXS";
// The least a sample record must hold to be read, and also the part that a long record's stored
// size does not include.
constexpr int64_t kExsConverterChunkHeader = 84;
constexpr int32_t kExsConverterParamKind = 4;
// The folder text takes bytes 164 to 419 of a sample record.
constexpr int64_t kExsConverterFolderField = 164;
constexpr int64_t kExsConverterFolderBytes = 256;

// The word is returned signed, so a stored 0xFFFFFFFF becomes -1, which the zone loop treats as no
// sample or no group.
int32_t exsConverterWord(const ByteArray& bytes, int64_t at, bool bigEndian)
{
    return static_cast<int32_t>(bigEndian ? emu::u32be(bytes, at) : emu::u32le(bytes, at));
}

// The record's name as one file name in the sample folder: the reader has
// already turned "/" into ":", and a name that would address a folder
// becomes "_" characters.
std::u16string embeddedFileName(const std::u16string& name, int32_t number)
{
    // `number` counts from 1, so the first record without a name becomes "Sample 1.wav". A name of
    // ".." becomes "__".
    if (name.empty())
        return u"Sample " + IntToStr(number) + u".wav";
    return name == u"." || name == u".." ? std::u16string(name.size(), u'_') : name;
}

// "INTERNAL;" tag ";" offset ";" length: the offset and the length, or
// false when the reference is not of that form.
bool embeddedRange(const std::u16string& reference, int64_t& offset, int64_t& length)
{
    std::vector<std::u16string> fields;
    size_t from = 0;
    for (size_t at = reference.find(u';'); at != std::u16string::npos; at = reference.find(u';', from)) {
        fields.push_back(reference.substr(from, at - from));
        from = at + 1;
    }
    // The last field has no ";" after it, so the loop leaves it to be added here.
    fields.push_back(reference.substr(from));
    // "INTERNAL;x;1000;5000" gives offset 1000 and length 5000. A further ";" makes five fields
    // and the reference is refused.
    if (fields.size() != 4 || fields[0] != u"INTERNAL")
        return false;
    offset = ValInt(fields[2]);
    length = ValInt(fields[3]);
    // The offset counts from the start of the record, so 0 would point at the record itself.
    return offset > 0 && length > 0;
}

// Writes the audio stored in the record at `record` into the sample folder
// and points the record's folder field at it; the written path, or empty.
std::u16string writeEmbeddedAudio(ByteArray& bytes, int64_t record, const std::u16string& reference,
    const std::u16string& fileName, const std::u16string& sampleFolder)
{
    int64_t offset = 0;
    int64_t length = 0;
    // Both tests come before the copy: the range is read from the file and may reach past its end.
    // A refused range leaves `bytes` unchanged.
    if (!embeddedRange(reference, offset, length) || !emu::fits(bytes, record + offset, length)) {
        WriteLog(u"EXS24 sample " + QuoteStr(fileName) + u": the stored audio lies outside the file.");
        return {};
    }
    ByteArray audio;
    audio.Allocate(static_cast<uint64_t>(length));
    audio.CopyMem(0, bytes.data() + record + offset, static_cast<uint64_t>(length));
    const std::u16string path = AddPathSeparator(sampleFolder) + fileName;
    if (SaveFileReplace(path, audio) != 2) {
        WriteLog(QuoteStr(path) + u" could not be written!");
        return {};
    }
    const std::u16string folder = GetFolderPart(path).substr(0, kExsConverterFolderBytes - 1);
    // A record too short for the folder field keeps its bytes, but the written path is still
    // returned. The field is cleared first so that no tail of a longer old folder stays behind the
    // new text.
    if (emu::fits(bytes, record + kExsConverterFolderField, kExsConverterFolderBytes)) {
        bytes.ZeroMem(static_cast<uint64_t>(record + kExsConverterFolderField), kExsConverterFolderBytes);
        WriteTextToBytes(bytes, record + kExsConverterFolderField, folder);
    }
    return path;
}

} // namespace

// Returns the status of WriteFile once zones exist, and kStatusConverted when the file yields no
// zone. An unreadable or empty source, a target without a writer and a stopped progress step give
// kStatusFailed. An answer of LocateAndConvertSample other than kStatusConverted is passed on as
// it is.
int32_t EXSToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*, CProgressContext& context,
    CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    ByteArray bytes;
    if (!LoadFile(source, bytes) || bytes.empty())
        return kStatusFailed;
    // A source tagged this way is deleted once it is in memory. Its contents come from `bytes`
    // from here on, while its path still supplies the instrument name and the source folder.
    if (emu::tagAt(bytes, 12, "TEMP"))
        KillFile(source);
    EXSLayout layout;
    GetEXSLayout(bytes, layout);
    if (!HasTargetWriter(target, kExsConverterName))
        return kStatusFailed;

    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kEXSCode, writer) != kStatusConverted)
        return kStatusFailed;
    // The file's first parameter chunk, found once: each zone's translation
    // would otherwise walk the whole file for it again.
    CEXSParams params;
    const int32_t paramPos = FindEXSChunk(bytes, 0, kExsConverterParamKind);
    // The kind is in the low three bits of the byte at offset 3, so the higher bits are masked off
    // before the comparison. The position is tested again because the search result alone does not
    // prove a match; without one, `params` stays as constructed.
    if ((emu::u8(bytes, int64_t { paramPos } + 3) & 7) == kExsConverterParamKind) {
        // A chunk cut short by the end of the file is taken with the bytes that are there.
        const int64_t length =
            std::min<int64_t>(CEXSParams::kDefaultChunkSize, static_cast<int64_t>(bytes.size()) - paramPos);
        if (length > 0) {
            ByteArray chunk;
            chunk.Allocate(static_cast<uint64_t>(length));
            chunk.CopyMem(0, bytes.data() + paramPos, static_cast<uint64_t>(length));
            params.WriteChunk(chunk);
        }
    }
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);

    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string programFolder = switches.outputFolder;
    std::u16string samples = sampleFolder;
    if (options && options->folderPerInstrument > 0) {
        // A name of dots only must not lead out of the destinations.
        const std::u16string subfolder = SanitizeFileName(name);
        programFolder = AddPathSeparator(programFolder) + subfolder;
        samples = AddPathSeparator(samples) + subfolder;
    }

    StringVector written;
    // `written` is captured by reference and is still empty during the early steps. It is filled
    // near the end, and each exit from here on reports what it holds at that moment.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(name, u"reading Bank")))
        return finish(kStatusFailed);
    CreateFolder(programFolder, true);
    if (ReportStep(owner, context, slots, 0, 0.35f, ConvertingText(name, u"reading samples from source")))
        return finish(kStatusFailed);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    const std::u16string sourceFolder = GetFolderPart(source);

    CWaveMap waveMap;
    // One list serves all records, so it is declared outside the loop.
    StringVector searchFolders;
    int64_t record = layout.samplePos;
    const int32_t sampleCount = std::max(layout.sampleCount, 0);
    for (int32_t i = 0; i < sampleCount; ++i) {
        // Advancing at the top leaves record 0 at samplePos and reads the size from a record that
        // has already passed the bounds test. In a long layout a stored size of 336 moves on by
        // 336 + 84 = 420 bytes.
        if (i > 0)
            record += layout.longSamples
                ? int64_t { emu::u32le(bytes, record + 4) } + kExsConverterChunkHeader
                : int64_t { layout.sampleLength };
        // A count beyond the records the file holds ends the walk.
        if (record <= 0 || !emu::fits(bytes, record, kExsConverterChunkHeader))
            break;
        std::u16string fileName;
        std::u16string path = GetEXSSampleFileName(bytes, record, fileName);
        // Samples take the progress from 0.35 to 0.55: record 5 of 10 reports 0.45.
        if (ReportStep(owner, context, slots, 0, 0.35f + 0.2f * static_cast<float>(i) / static_cast<float>(sampleCount),
                ConvertingText(name, u"referencing " + QuoteStr(fileName))))
            return finish(kStatusFailed);
        std::u16string located;
        if (path.starts_with(u"INTERNAL;")) {
            CreateFolder(samples, true);
            path = writeEmbeddedAudio(bytes, record, path, embeddedFileName(fileName, i + 1), samples);
            // The zones find the written file by its path.
            located = path;
        } else {
            const int32_t answer = LocateAndConvertSample(owner, path, located, name, i + 1, samples, sourceFolder,
                source, kEXSCode, target, options, searchFolders, sampleType);
            // One sample that is not converted ends the whole instrument, unlike embedded audio
            // that cannot be written, which leaves an empty path and lets the walk go on.
            if (answer != kStatusConverted)
                return finish(answer);
        }
        // Entered even when the path is empty, so that map indexes stay equal to the sample
        // numbers stored in the zones.
        waveMap.InsertOne(i, CWaveMap::kName, located);
        waveMap.InsertOne(i, CWaveMap::kName2, fileName);
        waveMap.SetValue(i, 0, i);
        waveMap.InsertOne(i, CWaveMap::kPath, path);
    }
    writer->AddWaveMap(waveMap);

    if (ReportStep(owner, context, slots, 0, 0.55f, ConvertingText(name, u"parsing EXS-24 Zones")))
        return finish(kStatusFailed);
    {
        CEXS24 model;
        PrepareEXSGroups(model, bytes);
    }
    // Positions read before the group step are not reused, as that step works on `bytes` itself.
    GetEXSLayout(bytes, layout);
    if (layout.longSamples) {
        // Left as they were (an old layout): written back with the sample
        // records cut to their references, which now name the written
        // files, and each record then has one length.
        CEXS24 model;
        ReadEXSModel(model, bytes);
        WriteEXSModel(model, bytes);
        GetEXSLayout(bytes, layout);
    }

    const bool bigEndian = layout.bigEndian;
    int32_t zoneCount = 0;
    // Counts whole zones up to the first that passes the end of the file, so the loop and its
    // progress text use the number really present.
    while (zoneCount < layout.zoneCount && layout.zonePos > 0
        && emu::fits(bytes, layout.zonePos + int64_t { zoneCount } * layout.zoneLength, layout.zoneLength))
        ++zoneCount;
    ZoneList zones;
    for (int32_t z = 0; z < zoneCount; ++z) {
        const int64_t zonePos = layout.zonePos + int64_t { z } * layout.zoneLength;
        const int32_t sample = exsConverterWord(bytes, zonePos + 176, bigEndian);
        // A negative index means that the zone has no sample.
        if (sample < 0)
            continue;
        if (ReportStep(owner, context, slots, 0, 0.55f + 0.35f * static_cast<float>(z) / static_cast<float>(zoneCount),
                ConvertingText(name, u"parsing EXS24 Zone " + IntToStr(z + 1) + u" of " + IntToStr(zoneCount))))
            return finish(kStatusFailed);
        const int32_t group = exsConverterWord(bytes, zonePos + 172, bigEndian);
        EXSZoneRef ref;
        ref.zonePos = static_cast<int32_t>(zonePos);
        ref.groupNumber = group;
        // An index past the groups the file holds: no group.
        if (layout.groupPos > 0 && group >= 0 && group < layout.groupCount) {
            const int64_t at = layout.groupPos + int64_t { group } * layout.groupLength;
            ref.groupPos = emu::fits(bytes, at, layout.groupLength) ? static_cast<int32_t>(at) : 0;
        }
        // `sampleCount` comes from the first layout, the one the wave map was numbered by, so a
        // higher index has no entry there.
        if (sample >= sampleCount || layout.samplePos <= 0)
            continue;
        // Finding a record by multiplication needs records of equal length, which is why long ones
        // were rewritten above.
        const int64_t samplePos = layout.samplePos + int64_t { sample } * layout.sampleLength;
        if (!emu::fits(bytes, samplePos, kExsConverterChunkHeader))
            continue;
        ref.samplePos = static_cast<int32_t>(samplePos);
        std::u16string fileName;
        // A record without a reference has nothing to play, so its zone is left out.
        if (GetEXSSampleFileName(bytes, samplePos, fileName).empty())
            continue;
        // The block already holds the file's parameters (as AddEXSZone would
        // load them for each zone).
        CollectZone(zones, [&](CZantrelStruct& zone) {
            zone.paramsApplied = 1;
            return GetEXSParams2(zone, bytes, waveMap, ref, params);
        });
    }
    // With no zone left the writer is not asked to write, yet the result still counts as
    // converted.
    if (zones.empty())
        return finish(kStatusConverted);

    // Works on the whole list, so it has to wait for the last zone and run before the zones go to
    // the writer.
    AssignRoundRobins(zones, target);
    for (const auto& zone : zones)
        writer->AddSample(*zone);
    StringVector closed;
    writer->AddParameters(programFolder, name, 0, closed);
    // Taken over before the next progress step, so a stop there still reports these files.
    written = closed;
    if (ReportStep(owner, context, slots, 0, 0.9f, MakeWritingProgressText(name, target)))
        return finish(kStatusFailed);
    StringVector stored;
    const int32_t status = writer->WriteFile(programFolder, name, stored);
    // Appended whatever the status, so files stored before a failure are reported as well.
    written.insert(written.end(), stored.begin(), stored.end());
    return finish(status);
}

} // namespace morvex
