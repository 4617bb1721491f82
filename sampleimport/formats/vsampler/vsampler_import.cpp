/*
 * Reads VSampler banks and programs at fixed offsets and turns them into instruments through a
 * writer chosen by the target. The listing parses the reference records first, since programs are
 * searched for from where these end and zones are checked against their count. The converter
 * builds on that listing: it fills a wave map from the sample references, hands it to the writer,
 * then lists each program's zones, fills one zone from each record and has the writer produce the
 * instrument. Field reads are checked against the loaded bytes, so short data yields zeros or ends
 * a walk.
 */
#include "sampleimport/formats/vsampler/vsampler_import.h"

#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/search_list.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sample_paths.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <cstring>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr int64_t kVsbListRead = 32768;
constexpr int64_t kVsbProgramProbe = 2048;
// One budget for programs found and words skipped together. 8,192 words of four bytes are exactly
// one read of 32,768 bytes.
constexpr int32_t kVsbSearchSteps = 8192;
// Enough to cover the second length word at 1069 to 1072, the last header field used.
constexpr int64_t kVsbHeaderRead = 1100;
constexpr int64_t kVsbNameBytes = 1069;
constexpr int64_t kVsbFirstZone = 1073;

// The sum is formed in 64 bits, so a position plus a 32-bit count taken from the file does not
// wrap. A count of 0 at the very end fits.
bool vsbFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && at + count <= static_cast<int64_t>(bytes.size());
}

// A little-endian word; 0 outside the bytes.
int32_t vsbWord(const ByteArray& bytes, int64_t at)
{
    if (!vsbFits(bytes, at, 4))
        return 0;
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return static_cast<int32_t>(uint32_t { bytes[at] } | uint32_t { bytes[at + 1] } << 8
                                | uint32_t { bytes[at + 2] } << 16 | uint32_t { bytes[at + 3] } << 24);
}

uint8_t vsbByte(const ByteArray& bytes, int64_t at) { return vsbFits(bytes, at, 1) ? bytes[at] : 0; }

float vsbFloat(const ByteArray& bytes, int64_t at)
{
    const uint32_t word = static_cast<uint32_t>(vsbWord(bytes, at));
    float value = 0.0f;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// A text field up to its first zero byte, as far as the bytes reach.
std::u16string vsbText(const ByteArray& bytes, int64_t at, int32_t length)
{
    if (!vsbFits(bytes, at, 1))
        return {};
    const int64_t reach = std::min<int64_t>(length, static_cast<int64_t>(bytes.size()) - at);
    return GetStringFromByteArray(bytes, at, static_cast<int32_t>(reach), 1, false, true);
}

// Empties `bytes` first, so a refused negative start cannot leave the previous record in a reused
// buffer.
bool vsbRead(const std::u16string& path, int64_t start, int64_t count, ByteArray& bytes)
{
    bytes.Clear();
    return start >= 0 && LoadFile(path, bytes, start, count);
}

// `at` is the record's file position and `length` the stored size of its fixed part, which leaves
// out the path and one further byte.
struct VsbReference {
    int64_t at = 0;
    int32_t length = 0;
    std::u16string name;
    std::u16string path;
    bool locate = false;
};

// A reference path seen from the source: one that climbs or is a bare name
// starts from the source's folder, any other lies below it.
std::u16string vsbResolve(const std::u16string& source, const std::u16string& reference)
{
    if (reference.empty())
        return {};
    // "..\lib\c.wav" and "c.wav" are resolved against the source path itself, "drums\c.wav"
    // against its folder. Both kinds of separator count.
    if (reference.rfind(u"..", 0) == 0 || reference.find_first_of(u"\\/") == std::u16string::npos)
        return ResolveRelativePath(source, reference);
    return ResolveRelativePath(RemovePathSeparator(GetFolderPart(source)), reference);
}

// The reference records of the first 32,768 bytes; `end` the position
// behind the last one read whole.
std::vector<VsbReference> vsbReferences(const std::u16string& source, const ByteArray& head, int64_t& end)
{
    std::vector<VsbReference> refs;
    const int32_t count = vsbWord(head, 9);
    int64_t at = 13;
    end = at;
    // The count comes from the file, so the loop also ends at the first record that does not fit
    // in `head`. A negative count gives no pass and leaves `end` at 13.
    for (int32_t i = 0; i < count; ++i) {
        if (!vsbFits(head, at, 137))
            break;
        VsbReference ref;
        ref.at = at;
        ref.length = vsbWord(head, at);
        const uint8_t pathLength = head[at + 136];
        // A negative length could move the walk backwards. The path length is a single byte, at
        // most 255, and a record whose path is cut off is dropped.
        if (ref.length < 0 || !vsbFits(head, at + 137, pathLength))
            break;
        ref.name = vsbText(head, at + 22, 64);
        ref.locate = head[at + 110] == 1;
        ref.path = vsbResolve(source, pathLength > 0 ? vsbText(head, at + 137, pathLength) : std::u16string());
        refs.push_back(std::move(ref));
        // With length 136 and a path of 5 bytes, the record at 13 is followed by one at 155. The
        // length is read from the stored element because `ref` has been moved from.
        at += int64_t { refs.back().length } + 1 + pathLength;
        end = at;
    }
    return refs;
}

// One program of a bank: its position B and length.
struct VsbProgram {
    int64_t at = 0;
    int64_t length = 0;
    std::u16string name;
};

// Reads the header at `start`; when it does not reach through the second length word the result is
// false and `program` stays unchanged.
bool vsbProgramAt(const std::u16string& source, int64_t start, VsbProgram& program)
{
    ByteArray header;
    if (!vsbRead(source, start, kVsbHeaderRead, header) || !vsbFits(header, 1069, 4))
        return false;
    program.at = start;
    // Both lengths are taken as unsigned and added in 64 bits, so large values neither turn
    // negative nor wrap. Lengths of 1,065 and 200 give a program of 1,273 bytes.
    program.length = int64_t { static_cast<uint32_t>(vsbWord(header, 0)) }
        + static_cast<uint32_t>(vsbWord(header, 1069)) + 8;
    program.name = TrimControlChars(vsbText(header, 13, 64));
    return true;
}

// Walks from program to program, `at` being the end of the one before. Each pass that goes on uses
// at least one step and moves at least 12 bytes ahead, so damaged input cannot keep it running. A
// missing marker word or short header ends the walk and keeps the programs found so far.
std::vector<VsbProgram> vsbPrograms(const std::u16string& source, int64_t start, bool stopAfterFirst)
{
    std::vector<VsbProgram> programs;
    int64_t at = start;
    ByteArray block;
    for (int32_t step = 0; step < kVsbSearchSteps;) {
        if (!vsbRead(source, at, kVsbProgramProbe, block) || !vsbFits(block, 0, 4))
            break;
        int64_t found = -1;
        if (vsbWord(block, 0) >= 1) {
            found = at;
            ++step;
        } else {
            // Other bytes lie here: the next word of 1 or more, four bytes
            // at a time, within one read.
            if (!vsbRead(source, at, kVsbListRead, block))
                break;
            // Offsets count from the end of the previous program, not from a multiple of four in
            // the file. Behind 12 zero bytes the marker is met at offset 12, after three steps.
            for (int64_t offset = 0; vsbFits(block, offset, 4) && step < kVsbSearchSteps; offset += 4, ++step)
                if (vsbWord(block, offset) >= 1) {
                    found = at + offset;
                    break;
                }
        }
        VsbProgram program;
        if (found < 0 || !vsbProgramAt(source, found + 4, program))
            break;
        programs.push_back(program);
        if (stopAfterFirst)
            break;
        at = found + 4 + program.length;
    }
    return programs;
}

// The zones of a program: each record's position in the file, length and
// sample number.
struct VsbZone {
    int64_t at = 0;
    int32_t length = 0;
    int32_t sample = -1;
};

// Loads the whole program and walks its entries, taking the length from the header when the caller
// gives 0 or less. The first entry that is unmarked, too short or runs past the bytes ends the
// walk; the zones before it are kept.
std::vector<VsbZone> vsbZones(const std::u16string& source, int64_t start, int64_t length)
{
    std::vector<VsbZone> zones;
    if (length <= 0) {
        VsbProgram program;
        if (!vsbProgramAt(source, start, program))
            return zones;
        length = program.length;
    }
    ByteArray bytes;
    if (!vsbRead(source, start, length, bytes))
        return zones;
    for (int64_t at = kVsbFirstZone; vsbFits(bytes, at, 8) && vsbWord(bytes, at) >= 1;) {
        const int32_t size = vsbWord(bytes, at + 4);
        // The size counts its own four bytes, so less than 4 is invalid; a size of -4 would keep
        // the walk on the same entry.
        if (size < 4 || !vsbFits(bytes, at + 4, size))
            break;
        // The position is made absolute because the converter reads the record again from the
        // file. An entry at 1073 with size 300 has its record at 1077 and the next entry at 1377.
        zones.push_back({ start + at + 4, size, GetVSamplerSampleIndex(bytes, at + 4) });
        at += 4 + int64_t { size };
    }
    return zones;
}

} // namespace

// Serves a record inside a loaded program as well as one loaded alone at position 0. The sample
// number has no fixed offset, as it follows nine blocks of varying length that count their own
// length words: nine blocks of 20 bytes put it at position + 249. It is returned without a range
// check, which is left to the callers.
int32_t GetVSamplerSampleIndex(const ByteArray& bytes, int64_t position)
{
    const int32_t size = vsbWord(bytes, position);
    if (size < 4 || !vsbFits(bytes, position, size))
        return -1;
    const int64_t end = position + size;
    int64_t at = position + 69;
    for (int32_t block = 0; block < 9; ++block) {
        // Also catches the block before, whose length may have led past the record; the 64-bit
        // position does not wrap.
        if (at + 4 > end)
            return -1;
        const int32_t length = vsbWord(bytes, at);
        if (length < 4)
            return -1;
        at += length;
    }
    if (at + 4 > end)
        return -1;
    return vsbWord(bytes, at);
}

// The order matters: the sample file's information goes into zone.sample first, then the record's
// values replace or adjust it. With a length of 0 or less the record stays empty, so no sample is
// looked up and the key, velocity and tuning fields become 0.
int32_t GetVSamplerZoneParams(CZantrelStruct& zone, const std::u16string& path, const CWaveMap& waveMap, const void*,
                              int64_t position, int32_t length)
{
    ByteArray record;
    if (length > 0)
        vsbRead(path, position, length, record);
    const int32_t sample = GetVSamplerSampleIndex(record, 0);
    CWAVFileInfo& s = zone.sample;
    if (sample >= 0 && sample < waveMap.GetLen()) {
        zone.sampleFile = waveMap.Get(sample, CWaveMap::kName);
        int32_t type = GetFileTypeCode(zone.sampleFile);
        ReadWAVFileInfo(zone.sampleFile, s, type);
        s.name = waveMap.Get(sample, CWaveMap::kName2);
        s.csoIndex = sample;
    }
    // Without this flag the loop fields stay as they are at this point.
    if (vsbByte(record, 185) != 0) {
        s.loopCount = 1;
        s.loopFlag = 1;
        s.loopMode = 2;
        s.loopStart = vsbWord(record, 186);
        s.loopEnd = vsbWord(record, 190);
    }
    // Both words trim the range already in `s`: from 0 to 1,000, a start word of 100 and an end
    // word of 50 leave 100 to 950.
    s.sampleStart += vsbWord(record, 206);
    s.sampleEnd -= vsbWord(record, 210);
    s.lowKey = vsbByte(record, 165);
    s.highKey = vsbByte(record, 169);
    s.rootKey = vsbByte(record, 173);
    s.lowVelocity = vsbByte(record, 226);
    s.highVelocity = vsbByte(record, 230);
    s.fineTune = vsbWord(record, 73);
    s.coarseTune = vsbWord(record, 90);
    // A straight line, not a logarithm: level 1.0 gives 0, 0.5 gives -48, and 0, which a missing
    // field also reads as, gives -96.
    zone.zoneVolume = vsbFloat(record, 85) * 96.0f - 96.0f;
    zone.pan = 0;
    zone.Finalize();
    return 2;
}

int32_t VSamplerReserved()
{
    return 2;
}

// Both kinds of request need the references from the head of the file, so these are parsed before
// the type is looked at. An empty path or a failed read gives an empty list.
SamplerObjectList SubDirs_VSampler(const CSamplerObject& request, const uint8_t* stopFlag)
{
    SamplerObjectList list;
    const bool stop = stopFlag != nullptr && *stopFlag != 0;
    const std::u16string source = WCharToStr(request.path);
    ByteArray head;
    if (source.empty() || !vsbRead(source, 0, kVsbListRead, head))
        return list;
    int64_t end = 0;
    const std::vector<VsbReference> refs = vsbReferences(source, head, end);
    if (request.typeCode == kVSamplerProgramType) {
        for (const VsbZone& zone : vsbZones(source, request.offset, request.size)) {
            // Keeps the index below valid; the -1 of a record that could not be walked is dropped
            // here as well.
            if (zone.sample < 0 || zone.sample >= static_cast<int32_t>(refs.size()))
                continue;
            const std::u16string& path = refs[zone.sample].path;
            SamplerObjectPtr entry = NewListingEntry(GetFileNamePart(path), path);
            entry->volume = request.offset;
            // `part` and `size` carry the record's position and length to the converter, which
            // passes them to GetVSamplerZoneParams.
            entry->part = static_cast<int32_t>(zone.at);
            entry->offset = 0;
            entry->size = zone.length;
            entry->typeCode = GetFileTypeCode(path);
            entry->reference = DupWStr(source);
            entry->hasContent = 0;
            entry->isContainer = 0;
            if (AppendListingEntry(list, std::move(entry), stop))
                return list;
        }
        return list;
    }
    for (const VsbReference& ref : refs) {
        SamplerObjectPtr entry = NewListingEntry(ref.name, ref.path);
        entry->volume = entry->part = static_cast<int32_t>(ref.at);
        // Offset 0 tells the converter to locate the file. Records start at 13, so a real position
        // is never 0 and the two cases stay distinct.
        entry->offset = ref.locate ? 0 : static_cast<int32_t>(ref.at);
        entry->size = ref.length;
        entry->typeCode = GetFileTypeCode(ref.path);
        entry->reference = DupWStr(source);
        entry->hasContent = 0;
        entry->isContainer = 0;
        if (AppendListingEntry(list, std::move(entry), stop))
            return list;
    }
    // When no reference could be read, `end` is 13 and the search starts at 33.
    for (const VsbProgram& program : vsbPrograms(source, end + 20, stop)) {
        SamplerObjectPtr entry = NewListingEntry(program.name, source);
        // The entry is given 32-bit values; the clamp keeps a larger position or length from
        // turning negative.
        entry->offset = static_cast<int32_t>(std::min<int64_t>(program.at, INT32_MAX));
        entry->size = static_cast<int32_t>(std::min<int64_t>(program.length, INT32_MAX));
        entry->typeCode = kVSamplerProgramType;
        entry->reference = DupWStr(source);
        entry->hasContent = 1;
        entry->isContainer = 0;
        if (AppendListingEntry(list, std::move(entry), stop))
            return list;
    }
    return list;
}

int32_t VSamplerToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                      const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                      void*, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                      SamplerObjectList& results, uint8_t&)
{
    static_cast<void>(ShouldCopySamples(sampleFolder, options));
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kVSamplerBankType, writer) != kStatusConverted) {
        AssertFailed("Import_VSampler", "VSamplerToEXS", 94);
        return kStatusFailed;
    }
    StringVector written;
    // Used by each return from here on, so instruments completed before a cancel or failure still
    // appear in the results.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return finish(0);
    const std::u16string sourceName = TrimControlChars(StripExtension(GetFileNamePart(source)));
    // The subfolder is named after the source file, so the instruments of one bank share it.
    std::u16string programFolder = switches.outputFolder;
    if (options != nullptr && options->folderPerInstrument > 0)
        programFolder = AddPathSeparator(programFolder) + sourceName;
    const CImportOptions noOptions {};
    CreateFolder(GetTargetInstallDir(options ? *options : noOptions), true);
    CreateFolder(RemovePathSeparator(programFolder), true);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    // The samples: every reference takes a wave index, located or not.
    CSamplerObject request {};
    request.path = DupWStr(source);
    // The bank listing is requested whatever `typeCode` says, because it is the one that contains
    // the references.
    request.typeCode = kVSamplerBankType;
    const SamplerObjectList listed = SubDirs_VSampler(request, nullptr);
    ClearSamplerObject(request);
    CWaveMap waveMap;
    StringVector& searchFolders = SampleSearchList();
    const std::u16string sourceFolder = AddPathSeparator(GetFolderPart(source));
    int32_t wave = -1;
    const auto count = static_cast<int32_t>(listed.size());
    for (int32_t j = 0; j < count; ++j) {
        const CSamplerObject& entry = *listed[j];
        if (!IsSampleFileType(entry.typeCode))
            continue;
        // A reference not to be located still uses up an index, so the samples behind it are not
        // shifted down; its map entry is simply not set.
        if (entry.offset != 0) {
            ++wave;
            continue;
        }
        const std::u16string name = WCharToStr(entry.name);
        if (ReportStep(owner, context, slots, 0, static_cast<float>(j) / static_cast<float>(count),
                       u"Locating VSampler Sample " + QuoteStr(name) + u"..."))
            return finish(kStatusFailed);
        std::u16string reference = WCharToStr(entry.path);
        std::u16string result;
        // The locator gets the index the sample is about to take, but `wave` moves on only after
        // success. Any status other than 2 ends the whole conversion.
        const int32_t status = LocateAndConvertSample(owner, reference, result, name, wave + 1, sampleFolder,
                                                      sourceFolder, source, kVSamplerBankType, target, options,
                                                      searchFolders, sampleType);
        if (status != kStatusConverted)
            return finish(status);
        ++wave;
        waveMap.Set(wave, result, name, wave, WCharToStr(entry.path));
    }
    // Done once, before zones are added, since all programs of the source share this map.
    writer->AddWaveMap(waveMap);

    // Turns one program into one instrument. False means a confirmed cancel: AddParameters is then
    // not reached and this program is not written. A program with no usable zone still goes to
    // AddParameters.
    const auto addZones = [&](int64_t at, int32_t length, const std::u16string& programName, bool report) {
        CSamplerObject zonesRequest {};
        zonesRequest.path = DupWStr(source);
        zonesRequest.typeCode = kVSamplerProgramType;
        zonesRequest.offset = static_cast<int32_t>(at);
        zonesRequest.size = length;
        const SamplerObjectList zones = SubDirs_VSampler(zonesRequest, nullptr);
        ClearSamplerObject(zonesRequest);
        const auto m = static_cast<int32_t>(zones.size());
        for (int32_t x = 0; x < m; ++x) {
            if (report
                && ReportStep(owner, context, slots, 0, static_cast<float>(x) / static_cast<float>(m),
                              u"Translating VSampler Program " + QuoteStr(programName) + u"; Converting Sample "
                                  + IntToStr(x + 1) + u"..."))
                return false;
            // A new zone for each record, so that trims and loop values of one do not carry over
            // into the next.
            CZantrelStruct zone;
            GetVSamplerZoneParams(zone, source, waveMap, nullptr, zones[x]->part, zones[x]->size);
            writer->AddSample(zone);
        }
        // Each instrument reports its own files.
        StringVector files;
        writer->AddParameters(programFolder, SanitizeFileName(programName), 1, files);
        written.insert(written.end(), files.begin(), files.end());
        return true;
    };
    std::u16string logName = sourceName;
    if (typeCode == kVSamplerProgramType) {
        ByteArray header;
        vsbRead(source, location, kVsbNameBytes, header);
        std::u16string programName = TrimControlChars(vsbText(header, 13, 64));
        if (programName.empty())
            programName = sourceName;
        logName = programName;
        // With reporting off there is no step to cancel at, so the result can be ignored.
        addZones(location, 0, programName, false);
    } else {
        // Reuses the listing made for the samples; its program entries already hold position,
        // length and trimmed name.
        for (const SamplerObjectPtr& entry : listed) {
            if (entry->typeCode != kVSamplerProgramType)
                continue;
            if (!addZones(entry->offset, entry->size, WCharToStr(entry->name), true))
                return finish(kStatusFailed);
        }
    }
    LogMessageHook(target, logName);
    return finish(kStatusConverted);
}

} // namespace morvex
