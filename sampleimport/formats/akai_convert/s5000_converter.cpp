/*
 * Turns one program, or the programs a multi names, into programs of a single instrument held by
 * one writer. A usable part is walked up to three times through S5kProgram: to count its named
 * zones, to locate their samples, and to hand the zones to ConvertAkaiZone. The wave map and the
 * list of names already met live outside the part loop, so parts share their samples. The writer
 * gets the wave map before a part's zones, AddParameters after them and WriteFile at the end;
 * paths of written files are gathered on the way and reported on leaving.
 */
#include "sampleimport/formats/akai_convert/s5000_converter.h"

#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/formats/akai/sts_program.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kS5000ConverterName = "S5000ToEXS";
constexpr int32_t kS5000SourceCode = 232;
constexpr int32_t kS5000DefaultParts = 32;

// Signed, so that comparing it with a position of -1 does not turn that position into a huge
// unsigned number.
int64_t s5kSize(const ByteArray& bytes) { return static_cast<int64_t>(bytes.size()); }

// The byte at `at`, 0 outside the bytes.
int32_t s5kByte(const ByteArray& bytes, int64_t at) { return at >= 0 && at < s5kSize(bytes) ? bytes[uint64_t(at)] : 0; }
// Reads the byte as two's complement: 0xFE gives -2, and a place outside the bytes still gives 0.
int32_t s5kSigned(const ByteArray& bytes, int64_t at) { return static_cast<int8_t>(s5kByte(bytes, at)); }
// The unsigned 32-bit little-endian value at `at`; bytes outside read 0.
int64_t s5kFour(const ByteArray& bytes, int64_t at)
{
    int64_t value = 0;
    // Runs from the highest byte down: the bytes 50 01 00 00 (hex) give 0x150 = 336. The 64-bit
    // sum keeps sizes of 2^31 and more positive, so a position advanced by one never moves
    // backwards.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | s5kByte(bytes, at + i);
    return value;
}

// Gives the position of the chunk's id, searching from `from` on. A result of 0 or less becomes
// -1, so callers need only test for a negative value.
int64_t s5kChunk(const ByteArray& bytes, const char16_t* tag, int64_t from)
{
    const int64_t at = FindTagInRange(bytes, tag, from, false);
    return at > 0 ? at : -1;
}

// A name read from a program or multi becomes a file name in the source's
// folder; a name that would reach out of it names no file.
bool s5kNameStaysInFolder(const ByteArray& bytes, int64_t at, int32_t length)
{
    // Tests the text as stored, not the converted form the callers build their paths from. ".." is
    // refused at any place, so a name like "a..b" fails too.
    const std::u16string raw = GetStringFromByteArray(bytes, at, length);
    return raw.find(u'/') == std::u16string::npos && raw.find(u'\\') == std::u16string::npos
        && raw.find(u"..") == std::u16string::npos;
}

// The program of one part, walked the same way by every pass.
struct S5kProgram {
    // -1 stands for not found. When either chunk is missing the constructor leaves early and
    // `keygroups` stays 0, so loops over the layout do nothing; testing `kgrp` alone tells whether
    // the layout is usable.
    int64_t prg = -1;
    int64_t kgrp = -1;
    int64_t keygroupStride = 0;
    int64_t zoneStride = 0;
    int32_t keygroups = 0;

    S5kProgram(const ByteArray& bytes)
    {
        prg = s5kChunk(bytes, u"prg", 12);
        if (prg < 0)
            return;
        kgrp = s5kChunk(bytes, u"kgrp", prg);
        if (kgrp < 0)
            return;
        // `kgrp` points at the chunk's id, so its size sits 4 bytes on, and the 8 bytes of id and
        // size are added: a size of 336 gives a stride of 344. The first keygroup's two strides
        // are used for the others as well.
        keygroupStride = s5kFour(bytes, kgrp + 4) + 8;
        zoneStride = s5kFour(bytes, kgrp + 132) + 8;
        keygroups = s5kByte(bytes, prg + 10);
    }
    int64_t keygroup(int32_t g) const { return kgrp + keygroupStride * g; }
    // The sample name of zone z of keygroup g: empty when the zone names
    // none, when its place lies past the bytes, and for a name that would
    // leave the folder (`unsafe` is then set).
    std::u16string zoneName(const ByteArray& bytes, int32_t g, int32_t z, bool& unsafe) const
    {
        unsafe = false;
        // With kgrp 100, a keygroup stride of 344 and a zone stride of 56, zone 1 of keygroup 2
        // has its length byte at 100 + 688 + 137 + 56 = 981 and its name from 982 on.
        const int64_t at = keygroup(g) + 137 + zoneStride * z;
        if (kgrp < 0 || at >= s5kSize(bytes))
            return {};
        const int32_t length = s5kByte(bytes, at);
        if (length == 0)
            return {};
        const std::u16string name = GetStringFromByteArray(bytes, at + 1, length, 1, true, false);
        // The name is returned even when it is unsafe: the zone then still counts and gets its
        // wave-map entry, and the caller skips only the search for the file.
        if (!name.empty() && !s5kNameStaysInFolder(bytes, at + 1, length))
            unsafe = true;
        return name;
    }
};

} // namespace

int32_t S5000ToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*, CProgressContext& context,
    CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    // 1. Target and writer.
    if (!HasTargetWriter(target, kS5000ConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kS5000SourceCode, writer) != kStatusConverted)
        return kStatusFailed;

    // 2. Switches and names.
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const std::u16string trimmed = TrimControlChars(StripExtension(GetFileNamePart(source)));
    const bool perInstrument = options && options->folderPerInstrument > 0;
    std::u16string outputFolder = switches.outputFolder;
    if (perInstrument)
        outputFolder = AddPathSeparator(outputFolder) + SanitizeFileName(trimmed);

    std::vector<std::u16string> written;
    // Leaving through this keeps the results in step with the disk: files written before a failure
    // or a cancel are reported too. It captures by reference, so it sees whatever `written` holds
    // at that moment.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };

    // 3, 4.
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(trimmed, u"reading S-5000 .akp file")))
        return finish(kStatusFailed);
    ByteArray bytes;
    if (!LoadFile(source, bytes) || bytes.empty())
        return finish(kStatusFailed);
    const std::u16string extension = GetExtension(source, true);
    std::u16string samples = sampleFolder;
    if (perInstrument)
        samples = AddPathSeparator(samples) + SanitizeFileName(trimmed);
    const std::u16string sourceFolder = AddPathSeparator(GetFolderPart(source));
    CreateFolder(outputFolder, true);
    const std::u16string name = StripExtension(GetFileNamePart(source));
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);

    // 5.
    if (ReportStep(owner, context, slots, 0, 0.15f, ConvertingText(name, u"referencing samples from source")))
        return finish(kStatusFailed);

    // 6.
    const bool multi = extension == u".akm";
    const bool sts = extension == u".sts";
    int32_t partCount = 1;
    int64_t partPos = -1;
    if (sts) {
        // Rewrites the bytes in place, so the part loop can read them with the same offsets as an
        // .akp program.
        ConvertSTSToAkp(bytes);
    } else if (multi) {
        const int64_t mver = s5kChunk(bytes, u"mver", 12);
        // The count is only an upper limit. With the default of 32 the walk still ends at the
        // first part header that does not fit into the bytes.
        partCount = mver > 12 ? s5kByte(bytes, mver + 9) : kS5000DefaultParts;
        partPos = s5kChunk(bytes, u"part", 12);
    } else if (extension != u".akp") {
        // With no parts the loop is skipped and `sampleNumber` stays 0, so another extension ends
        // as converted with nothing written.
        partCount = 0;
    }

    // 7. The parts (a program on its own is part 0).
    std::vector<std::u16string> referenced;
    // Shared by the parts: a sample used by two programs of a multi is located once and keeps the
    // same index in both.
    CWaveMap waveMap;
    StringVector searchFolders;
    int32_t sampleNumber = 0;
    int32_t programsAdded = 0;
    for (int32_t p = 0; p < partCount; ++p) {
        ByteArray programBytes;
        const ByteArray* program = &bytes;
        std::u16string programPath = source;
        AkaiPartSettings settings;
        if (multi) {
            // A part whose header lies past the bytes ends the walk.
            if (partPos < 0 || partPos + 8 > s5kSize(bytes))
                break;
            const int64_t here = partPos;
            // Moves on before the checks below, so that a part skipped with `continue` does not
            // get read again. The step is at least 8, so the walk cannot stand still.
            partPos += s5kFour(bytes, here + 4) + 8;
            const int32_t length = s5kByte(bytes, here + 9);
            if (length == 0 || !s5kNameStaysInFolder(bytes, here + 10, length))
                continue;
            programPath = sourceFolder + GetStringFromByteArray(bytes, here + 10, length, 1, true, false) + u".akp";
            if (!FileExists(programPath) || IsFolder(programPath) || !LoadFile(programPath, programBytes))
                continue;
            program = &programBytes;
            // Level, keys, channel and output are read as 0 to 255, while pan, tune and transpose
            // can be negative. A program on its own keeps the defaults of AkaiPartSettings.
            settings.midiChannel = s5kByte(bytes, here + 42);
            settings.keyLow = s5kByte(bytes, here + 44);
            settings.keyHigh = s5kByte(bytes, here + 45);
            settings.level = s5kByte(bytes, here + 46);
            settings.panOffset = s5kSigned(bytes, here + 47);
            settings.fineTuneOffset = s5kSigned(bytes, here + 49);
            settings.transpose = s5kSigned(bytes, here + 43);
            settings.isPart = 1;
            settings.output = s5kByte(bytes, here + 52);
        }
        const S5kProgram layout(*program);
        if (layout.kgrp < 0)
            continue;
        const std::u16string programName = StripExtension(GetFileNamePart(programPath));

        // Count pass.
        int32_t total = 0;
        bool unsafe = false;
        // The passes ask the same zoneName over the same ranges, so this total matches the number
        // of zones they meet and can serve as the divisor of their progress.
        for (int32_t g = 0; g < layout.keygroups; ++g)
            for (int32_t z = 0; z < 4; ++z)
                total += layout.zoneName(*program, g, z, unsafe).empty() ? 0 : 1;

        // Reference pass.
        int32_t done = 0;
        for (int32_t g = 0; g < layout.keygroups; ++g) {
            for (int32_t z = 0; z < 4; ++z) {
                const std::u16string sample = layout.zoneName(*program, g, z, unsafe);
                if (sample.empty())
                    continue;
                // `total` is at least 1 here, since the same zone was counted before. The third of
                // 8 names reports 0.15 + 0.4 x 2 / 8 = 0.25.
                if (ReportStep(owner, context, slots, 0, 0.15f + 0.4f * float(done) / float(total),
                        ConvertingText(name, u"referencing " + QuoteStr(sample) + u" from source")))
                    return finish(kStatusFailed);
                ++done;
                std::u16string candidate = sourceFolder + sample + u".wav";
                if (sts) {
                    // The first ending that exists wins, so a .wav is preferred to an .aif of the
                    // same name. When none exists, the candidate stays the .wav path and
                    // LocateAndConvertSample still gets to look for it.
                    for (const char16_t* ending : { u".wav", u".aif", u"" })
                        if (FileExists(sourceFolder + sample + ending)) {
                            candidate = sourceFolder + sample + ending;
                            break;
                        }
                }
                if (std::find(referenced.begin(), referenced.end(), sample) != referenced.end())
                    continue;
                // Taken before the push, so the index equals the name's place in `referenced` and
                // in the wave map. `sampleNumber` runs one ahead of it, from 1.
                const int32_t index = static_cast<int32_t>(referenced.size());
                referenced.push_back(sample);
                ++sampleNumber;
                std::u16string located;
                if (!unsafe)
                    LocateAndConvertSample(owner, candidate, located, name, sampleNumber, samples, sourceFolder,
                        source, kS5000SourceCode, target, options, searchFolders, sampleType);
                // Set even when `located` is empty, as it is for an unsafe name, so that later
                // names keep indexes without gaps and the translation pass can find this one.
                waveMap.Set(index, located, sample, index, located);
            }
        }
        // A part without samples adds no program; the others go on.
        if (total == 0)
            continue;
        // The map also holds the entries of earlier parts, so the writer is handed the whole list
        // again for each part that names samples.
        writer->AddWaveMap(waveMap);
        if (ReportStep(owner, context, slots, 0, 0.55f, ConvertingText(name, u"parsing " + QuoteStr(programName))))
            return finish(kStatusFailed);

        // Translation pass.
        bool zonesAdded = false;
        int32_t count = 0;
        for (int32_t g = 0; g < layout.keygroups; ++g) {
            for (int32_t z = 0; z < 4; ++z) {
                const std::u16string sample = layout.zoneName(*program, g, z, unsafe);
                if (sample.empty())
                    continue;
                ++count;
                if (ReportStep(owner, context, slots, 0, 0.5f + 0.4f * float(count) / float(total),
                        u"Translating " + QuoteStr(name) + u"; parsing " + QuoteStr(programName) + u"; converting "
                            + QuoteStr(sample) + u"..."))
                    return finish(kStatusFailed);
                int32_t entry = -1;
                // Searches by the name stored in the program, not by the located path, which may
                // be empty or shared. The loop ends at the first match.
                for (int32_t i = 0; i < waveMap.GetLen() && entry < 0; ++i)
                    if (waveMap.Get(i, CWaveMap::kName2) == sample)
                        entry = i;
                if (entry < 0) {
                    WriteLog(u"Could not find " + QuoteStr(sample) + u" in WaveMap");
                    continue;
                }
                AkaiZoneRef ref;
                ref.programPos = layout.prg;
                ref.keygroupPos = layout.keygroup(g);
                ref.zoneNumber = z;
                ref.formatCode = kAkaiProgramFileCode;
                ref.waveMapIndex = entry;
                // A zone that fails does not stop the others; one converted zone is enough for the
                // part to become a program.
                if (ConvertAkaiZone(*writer, *program, ref, waveMap, settings) == kStatusConverted)
                    zonesAdded = true;
            }
        }
        // Each part decides for itself: one whose zones all failed adds no
        // program.
        if (!zonesAdded)
            continue;
        if (ReportStep(owner, context, slots, 0, 0.9f,
                u"Converting " + QuoteStr(name) + u"; Program " + QuoteStr(programName)
                    + u"; creating and writing Zantrel object..."))
            return finish(kStatusFailed);
        // Local to the part, so that paths from an earlier part are not added to `written` twice.
        StringVector files;
        writer->AddParameters(outputFolder, programName, 0, files);
        written.insert(written.end(), files.begin(), files.end());
        ++programsAdded;
    }

    // No sample named anywhere: nothing to write.
    if (sampleNumber == 0)
        return finish(kStatusConverted);
    // A file without a program would be no instrument.
    if (programsAdded == 0)
        return finish(kStatusFailed);

    // 8.
    if (ReportStep(owner, context, slots, 0, 0.9f, ConvertingText(name, u"writing Zantrel file")))
        return finish(kStatusFailed);
    StringVector files;
    const int32_t status = writer->WriteFile(outputFolder, name, files);
    // Added before the status is returned, so files are reported even if the writer answers with a
    // failure.
    written.insert(written.end(), files.begin(), files.end());
    return finish(status);
}

} // namespace morvex
