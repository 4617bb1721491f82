/*
 * Brings any supported source into one in-memory Akai volume image and then works only on byte
 * offsets into that image. The directory is read once into a list of entries, which serves the
 * sample listing, the sample extraction and the program loops alike. Samples are extracted before
 * any program is read, because each zone refers to its sample through the wave map that the
 * extraction fills. The writer holds the same waves by index and is kept in step when a zone
 * brings in a new one. Once the writer exists and the file list is set up, every exit goes through
 * one closure that reports the written files and handles the temporary samples.
 */
#include "sampleimport/formats/akai_convert/akai_converter.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_disk.h"
#include "sampleimport/formats/akai/akai_files.h"
#include "sampleimport/formats/akai/akai_samples.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <memory>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kAkaiConverterName = "AkaiToEXS";
// Result-list kinds of the volume's samples.
constexpr int32_t kAkaiConvS1000SampleItem = 37;
constexpr int32_t kAkaiConvS3000SampleItem = 36;
// The mode AkaiToWAV is given for the sample headers it writes.
constexpr int32_t kAkaiConvTagMode = 2;
constexpr int32_t kAkaiConvChannels = 16;
constexpr int32_t kAkaiConvPrograms = 128;
// Needs its own test in the channel match: as an ordinary channel byte it would mean channel 256,
// which the loop never reaches.
constexpr uint8_t kAkaiConvOmni = 255;

bool akaiConvIsProgram(uint8_t type) { return type == kAkaiS1000Program || type == kAkaiS3000Program; }
bool akaiConvIsSample(uint8_t type) { return type == kAkaiS1000Sample || type == kAkaiS3000Sample; }

// One directory entry as the converter reads it.
struct AkaiConvEntry {
    int64_t at = 0; // the entry's place in the directory
    uint8_t type = 0;
    std::u16string name;
    int32_t size = 0;
    int64_t data = 0; // start block x 8,192
};

// Keeps directory order and drops entries that are neither program nor sample. The walk ends at
// the stated directory size or the end of the image, whichever comes first, and an entry that does
// not fit whole is not read.
std::vector<AkaiConvEntry> akaiConvDirectory(const ByteArray& image)
{
    std::vector<AkaiConvEntry> entries;
    const int64_t directory = GetAkaiVolumeDirSize(image);
    for (int64_t at = 0; at + kAkaiEntryBytes <= directory && at + kAkaiEntryBytes <= int64_t(image.size());
         at += kAkaiEntryBytes) {
        AkaiConvEntry entry;
        entry.at = at;
        entry.type = AkaiByte(image, at + 16);
        if (!akaiConvIsProgram(entry.type) && !akaiConvIsSample(entry.type))
            continue;
        entry.name = GetAkaiName(image, at);
        entry.size = AkaiSize3(image, at + 17);
        // The start block is a 16-bit little-endian number. The highest, 65535, gives 536,862,720,
        // so the offset also fits the 32-bit fields of the result list.
        entry.data = int64_t { AkaiByte(image, at + 20) | AkaiByte(image, at + 21) << 8 } * kAkaiBlockBytes;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

// Only 0 needs a value that the general rule would not give, since 0 | 3 is 3. For 1 and 2 the
// rule already yields 3; 4, for example, becomes 7.
int32_t AkaiStereoOptionWord(int32_t option)
{
    if (option == 0)
        return 0x103;
    if (option == 1 || option == 2)
        return 0x003;
    return option | 3;
}

// The two returns before `finish` is defined come before any folder or file is made. From there on
// use finish(), or files already written go unreported.
int32_t AkaiToEXS(void* owner, std::u16string& source, int32_t&, int32_t& word,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void*,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results)
{
    // 1. Settings.
    const bool considerPan = GetRegistryInt(kConverterApplicationB, kConverterSection, u"AkaiConsiderPan", 1,
                                 kRegistryText)
        != 0;
    const int32_t stereoWord = AkaiStereoOptionWord(
        GetRegistryInt(kConverterApplicationB, kConverterSection, u"StereoConflictOption", 2, kRegistryText));
    const int32_t nameFlags
        = GetRegistryInt(kConverterApplicationC, kConverterSection, u"ForceEXSUnique", 1, kRegistryText) == 1
        ? kNameNumberWhenTaken
        : 8;

    // 2, 3. Target and writer.
    if (!HasTargetWriter(target, kAkaiConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kAkaiVolumeFileCode, writer) != kStatusConverted)
        return kStatusFailed;

    // 4. Options and names.
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    // May be replaced further down by the program's own name when a volume file is narrowed to one
    // program.
    std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    const bool perInstrument = options && options->folderPerInstrument > 0;
    std::u16string programFolder = switches.outputFolder;
    if (perInstrument)
        programFolder = AddPathSeparator(programFolder) + SanitizeFileName(name);
    // Stands in when the caller passes no options, since the folder lookup takes a reference.
    const CImportOptions noOptions {};
    const std::u16string tempFolder = GetTargetInstallDir(options ? *options : noOptions);
    CreateFolder(tempFolder, true);

    std::vector<std::u16string> written;
    CWaveMap waveMap;
    // Called on success, failure and cancel alike. It captures `written`, `waveMap` and `writer`
    // by reference, so it sees their state at the moment of the exit, and a cancel in the middle
    // still reports the instruments finished so far.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        if (writer->GetDeleteTempSamples() != 0)
            waveMap.Kill();
        return status;
    };

    // 5.
    if (ReportStep(owner, context, slots, 0, 0.0f, u"Converting " + QuoteStr(name)))
        return finish(kStatusFailed);

    // 6. The volume image.
    ByteArray image;
    // Starts as failed so that a volume file that cannot be loaded needs no branch of its own.
    int32_t status = kStatusFailed;
    const std::u16string extension = GetExtension(source, true);
    bool assembled = false;
    if (extension == u".ak1" || extension == u".ak3") {
        if (LoadFile(source, image)) {
            status = kStatusConverted;
            // The reduction changes `image` itself, so the directory read later is already the
            // narrowed one. An empty program name leaves the source's name in place.
            if (word > 0) {
                std::u16string programName;
                ReduceAkaiDirToProgram(image, word, programName);
                if (!programName.empty())
                    name = programName;
            }
        }
    } else if (extension == u".p" || extension == u".sts") {
        status = LoadAkaiProgramFile(source, image, results);
        assembled = true;
    } else if (extension == u".prg" || extension == u".s3p" || extension == u".sp" || !IsVirtualPath(source)) {
        // Every ordinary path not matched above ends up here, whatever its extension. Only virtual
        // paths with none of the listed extensions reach the disk reader below.
        status = MESAToAkai(source, image, results);
        assembled = true;
    } else {
        status = ReadAkaiAll(source, image, source, word, 0, results, nullptr, options);
        const uint8_t keep = 0;
        // Turns off the writer's flag that `finish` tests, so the wave map is not killed after a
        // conversion from a disk.
        writer->SetDeleteTempSamples(&keep);
        assembled = true;
    }
    // The copy replaces an earlier one of the same name: appended to it, it
    // would be no volume image.
    std::u16string tempCopy;
    // Only images put together by a reader are saved; a volume file already exists as such.
    // `tempCopy` stays empty when there is no copy, and a failed save does not stop the conversion
    // because all later steps read `image` from memory.
    if (assembled && status == kStatusConverted) {
        tempCopy = tempFolder + SanitizeFileName(name) + u".ak1";
        if (SaveFileReplace(tempCopy, image) != kStatusConverted)
            tempCopy.clear();
    }

    // 7.
    if (ReportStep(owner, context, slots, 0, 0.5f, u"Converting " + QuoteStr(name)))
        return finish(kStatusFailed);
    if (status != kStatusConverted)
        return finish(status);

    // 8. The volume's samples, when nothing was listed before.
    const std::vector<AkaiConvEntry> entries = akaiConvDirectory(image);
    // A reader may have listed the samples already; adding them again would show each one twice.
    if (results.empty()) {
        for (const AkaiConvEntry& entry : entries) {
            if (!akaiConvIsSample(entry.type))
                continue;
            SamplerObjectPtr item = NewSamplerObject();
            SetItemNameAndPath(*item, entry.name, source);
            item->typeCode = entry.type == kAkaiS1000Sample ? kAkaiConvS1000SampleItem : kAkaiConvS3000SampleItem;
            item->size = entry.size;
            // Both fields carry the byte offset of the sample's data in the image, while `part`
            // carries the offset of its directory entry.
            item->volume = item->offset = static_cast<int32_t>(entry.data);
            item->part = static_cast<int32_t>(entry.at);
            item->hasContent = 0;
            item->isContainer = 0;
            results.push_back(std::move(item));
        }
    }

    // 9. Folders. The sample folder is made for every kind of source: the
    // extraction below writes into it.
    std::u16string samples = sampleFolder;
    if (perInstrument)
        samples = AddPathSeparator(samples) + name;
    CreateFolder(programFolder, true);
    CreateFolder(samples, true);

    // 10. Programs and the keygroup stride of the volume.
    int32_t programCount = 0;
    for (const AkaiConvEntry& entry : entries)
        programCount += akaiConvIsProgram(entry.type) ? 1 : 0;
    // The type byte of the first directory entry decides for the whole volume. Akai types are
    // below 0x80 on the S1000 and above it on the S3000, and the format fixes 150 or 192 bytes per
    // keygroup. Masking with 0xF0 makes a sample entry count too: 0x73 gives 0x70, the S1000
    // program type.
    const int64_t stride = AkaiByte(image, 16) < 0x80 ? 150 : 192;
    const int32_t formatCode = (AkaiByte(image, 16) & 0xF0) == kAkaiS1000Program ? kAkaiS1000Code : kAkaiS3000Code;
    bool writeFailed = false;
    // When programs are not combined, each instrument is written as soon as its zones are in;
    // otherwise the writer gathers them all and one file is written at the end.
    const bool writeNow = switches.combinePrograms == 0;

    // A volume without programs extracts no samples either and goes straight to the final step,
    // still counting as converted.
    if (programCount > 0) {
        // 11. Samples.
        std::vector<std::u16string> sampleNames;
        for (const AkaiConvEntry& entry : entries)
            if (akaiConvIsSample(entry.type) && !entry.name.empty())
                sampleNames.push_back(entry.name);
        const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
        WriteLog(u"Before converting to .ebl files");
        // Fills `waveMap`, which the zones below look their samples up in, so it has to run before
        // the first program.
        const int32_t extracted
            = AkaiToWAV(image, kAkaiConvTagMode, AddPathSeparator(samples), waveMap, sampleType, stereoWord);
        if (ReportStep(owner, context, slots, 0, 0.75f, u"Converting Programs"))
            return finish(kStatusFailed);
        WriteLog(u"Out of converting to .ebl files");
        // Tested after the progress step, so a cancel takes precedence over the extraction's own
        // status.
        if (extracted != kStatusConverted) {
            // Nothing of this conversion may look converted: the image
            // copy goes with it.
            if (!tempCopy.empty())
                KillFile(tempCopy);
            return finish(extracted);
        }

        // 12. One instrument per (channel, program number).
        int32_t writerWaves = writer->AddWaveMap(waveMap);
        int32_t combined = 0;
        bool nameChecked = false;
        // Channels and program numbers run from 1 here but are stored from 0, so byte 0 means 1.
        // The entries are searched anew for each of the 16 x 128 pairs, which collects programs
        // that share a pair wherever they stand in the directory.
        for (int32_t channel = 1; channel <= kAkaiConvChannels; ++channel) {
            for (int32_t number = 1; number <= kAkaiConvPrograms; ++number) {
                bool zoneAdded = false;
                int32_t matched = 0;
                std::u16string programName;
                for (const AkaiConvEntry& program : entries) {
                    if (!akaiConvIsProgram(program.type))
                        continue;
                    const int64_t header = program.data;
                    const uint8_t programChannel = AkaiByte(image, header + 16);
                    if (AkaiByte(image, header + 15) + 1 != number)
                        continue;
                    // An omni program plays on every channel: it is one
                    // instrument, at channel 1.
                    if (programChannel == kAkaiConvOmni ? channel != 1 : programChannel + 1 != channel)
                        continue;
                    WriteLog(u"Got Program " + program.name);
                    if (ReportStep(owner, context, slots, 0, 0.75f, u"Converting " + QuoteStr(program.name)))
                        return finish(kStatusFailed);
                    // Counts matching programs even if they give no zone, so two matches lead to a
                    // combined name even when only one of them contributes.
                    ++matched;
                    programName = program.name;
                    const int32_t keygroups = AkaiByte(image, header + 42);
                    for (int32_t k = 1; k <= keygroups; ++k) {
                        // The program header fills the first stride, so keygroup 1 starts one
                        // stride in. With a header at 24,576 and a stride of 150, keygroup 1 is at
                        // 24,726 and keygroup 2 at 24,876.
                        const int64_t keygroup = header + stride * k;
                        // The keygroup count comes from the file and may promise more than the
                        // image holds; a keygroup that does not fit whole ends the program.
                        if (keygroup + stride > int64_t(image.size()))
                            break;
                        for (int32_t z = 0; z < 4; ++z) {
                            // Four zone records of 24 bytes each, at 34, 58, 82 and 106 in the
                            // keygroup. A record starts with the sample name; its byte 13 is the
                            // top velocity, and 0 marks a zone that is left out.
                            const int64_t zone = keygroup + 34 + 24 * int64_t { z };
                            const std::u16string sample = GetAkaiName(image, zone);
                            int32_t listed = 0;
                            if (sample.empty() || !FindStringIndex(sampleNames, sample, listed)
                                || AkaiByte(image, zone + 13) == 0)
                                continue;
                            const int32_t wave
                                = GetAkaiWaveIndex(waveMap, sample, considerPan, image, z, keygroup);
                            // With 10 waves known, indexes 0 to 9 pass and index 10 is added to
                            // the writer, whose new count replaces the old. A negative index
                            // cannot get in here, even with no waves at all, since -1 > -1 is
                            // false; it is dropped just below.
                            if (wave > writerWaves - 1)
                                writerWaves = writer->AddWave(waveMap.Get(wave, CWaveMap::kName),
                                    waveMap.Get(wave, CWaveMap::kName2), waveMap.Get(wave, CWaveMap::kPath));
                            if (wave < 0)
                                continue;
                            int64_t sampleData = 0;
                            // The first sample entry of that name supplies the header position, so
                            // with duplicate names the later ones are not used.
                            for (const AkaiConvEntry& entry : entries)
                                if (akaiConvIsSample(entry.type) && entry.name == sample) {
                                    sampleData = entry.data;
                                    break;
                                }
                            zoneAdded = true;
                            WriteLog(u"Writing Reference to " + sample);
                            // Runs once per conversion, at the first zone of all, because the flag
                            // lives outside the channel and program loops.
                            if (!nameChecked) {
                                // The writer names its files itself; the
                                // check only tells what the name would be.
                                std::u16string checked = AddPathSeparator(programFolder)
                                    + TrimControlChars(SanitizeFileName(programName)) + u".zqi";
                                CheckFileExist(checked, u".zqi", nameFlags);
                                nameChecked = true;
                            }
                            // All positions are offsets into `image`, so the image must stay
                            // unchanged until the last zone is added.
                            AkaiZoneRef ref;
                            ref.programPos = header;
                            ref.keygroupPos = keygroup;
                            ref.zoneNumber = z;
                            ref.formatCode = formatCode;
                            ref.sampleHeaderPos = sampleData;
                            ref.waveMapIndex = wave;
                            AddAkaiZone(*writer, image, ref, waveMap, AkaiPartSettings {});
                        }
                    }
                }
                // Every program that gave a zone has a channel (omni ones
                // count as channel 1), so a pair with zones is always
                // written and no zone passes into the next instrument.
                if (!zoneAdded)
                    continue;
                // With a single match this is that program's name. The counter rises only for
                // pairs that got a zone, so the combined names are numbered without gaps: Cmbd 1,
                // Cmbd 2 and so on.
                std::u16string instrument = programName;
                if (matched > 1)
                    instrument = name + u" Cmbd " + IntToStr(++combined);
                WriteLog(u"Returning object without writing files 2");
                // Each instrument reports its own files.
                StringVector files;
                // A failed instrument does not stop the others; the failure is remembered and
                // decides the result at the end. The files reported for it are still added to the
                // list.
                if (writer->AddParameters(programFolder, instrument, writeNow ? 1 : 0, files) != kStatusConverted)
                    writeFailed = true;
                written.insert(written.end(), files.begin(), files.end());
            }
        }
    }

    // 13.
    if (ReportStep(owner, context, slots, 0, 0.9f, u"Cleaning up..."))
        return finish(kStatusFailed);
    WriteLog(u"Writing .zqi file");
    status = kStatusConverted;
    if (!writeNow) {
        StringVector files;
        // Writes everything gathered from the loops under one name, the source's or that of the
        // single program chosen.
        status = writer->WriteFile(programFolder, name, files);
        written.insert(written.end(), files.begin(), files.end());
    }
    // Comes last so that a successful WriteFile cannot hide an instrument that failed earlier.
    if (writeFailed)
        status = kStatusFailed;
    return finish(status);
}

} // namespace morvex
