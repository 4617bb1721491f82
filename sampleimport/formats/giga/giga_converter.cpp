/*
 * Converts one GigaStudio file in two phases that hand over through the `samples` records and the
 * wave map. The sample phase goes through the wave pool by sample index, writes, finds or only
 * references a sound file, and enters it in the map. The instrument phase then lets a
 * GigaInstrumentWalk turn the requested instruments into files. The map must be filled before the
 * writer gets it, and the records must outlive the walk, which holds plain pointers into them.
 * From the first progress step on, a cancel or failure still hands the finished part to `results`
 * through `finish`.
 */
#include "sampleimport/formats/giga/giga_converter.h"

#include "sampleimport/formats/giga/giga_dimensions.h"
#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/giga_regions.h"
#include "sampleimport/formats/giga/giga_samples.h"
#include "sampleimport/formats/giga/giga_zone.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace morvex {
namespace {

constexpr const char* kGigaConverterName = "GigaToEXS";
constexpr const char* kGigaConverterSource = "sampleimport/DeliveryFunctions";
// A wave list shorter than its header and one chunk header holds nothing.
constexpr int64_t kGigaSmallestWave = 20;

// The slot `fromEnd` places before the last (0 the last) of the session's
// slots; the first slot when there are fewer.
int32_t gigaSlot(const CProgressContext& context, int32_t fromEnd)
{
    // The last slot is named by -1, not by its index. With 6 slots, 1 gives slot 4 and 2 gives
    // slot 3; with 2 slots, 2 would come out as -1 and so name the last slot, hence the floor at
    // 0.
    return fromEnd == 0 ? -1 : std::max(context.slotCount - 1 - fromEnd, 0);
}

// The sample group of a wave list: the 16-bit value of its "3gix" chunk,
// else the list's last 32-bit value.
int32_t gigaWaveGroup(const ByteArray& wave)
{
    const int64_t size = static_cast<int64_t>(wave.size());
    // The search starts at 12 to pass the list's own header, and a match needs 10 bytes: 8 of
    // chunk header and 2 of value. The result is raw file data, so the caller clamps it to the
    // groups there are.
    const int64_t index = FindTagInRange(wave, u"3gix", 12, size, false);
    if (index > 0 && index + 10 <= size)
        return GetTwoIntel(wave, index + 8);
    return size >= 4 ? GetFourIntel(wave, size - 4) : 0;
}

std::u16string gigaDecimal(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// What the sample phase keeps of one sample for the instrument phase.
struct GigaSampleRecord {
    bool skip = false;
    // Null unless a file was written or found. The walk borrows the pointer, so the record must
    // keep the object until the instruments are done.
    std::unique_ptr<CWAVFileInfo> info;
    int32_t frames = 0;
};

} // namespace

// Returns before `finish` is defined leave `results` as it came; those after it go through
// `finish`, so that items and files already made are reported.
int32_t GigaToEXS(void* owner, std::u16string& source, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, ByteArray& instruments, int32_t& noSubfolder, int32_t& location,
    int32_t& target, CImportOptions* options, void*, CProgressContext& context, CProgressInfo*& slots,
    SamplerObjectList& results)
{
    // ---- Setup ----
    std::u16string samplesRoot = RTrimStr(sampleFolder);
    GigaBasics basics;
    if (!GetGigaFileBasics(source, basics)) {
        WriteLog(QuoteStr(source)
            + (basics.pointerTableFits ? u" is not a GigaStudio file that can be read."
                                       : u": its sample pointer table holds entries of neither 4 nor 8 bytes; not converted."));
        return kStatusFailed;
    }
    int32_t instrumentCount = 0;
    int64_t instrumentsPosition = 0;
    // A failed load does not end the call: the instruments are dropped and the samples are still
    // converted.
    if (!LoadFileGiga(source, instruments, instrumentCount, instrumentsPosition)) {
        instruments.Clear();
        instrumentCount = 0;
    }
    const int32_t slotCount = basics.slotCount;
    const bool version3 = slotCount == kGigaSlotsVersion3;
    const int32_t sampleCount = std::max(basics.listedSamples(), 0);
    std::vector<GigaSampleRecord> samples(static_cast<size_t>(sampleCount));

    const std::vector<int64_t> starts = ListGigaInstruments(instruments, instrumentCount);
    std::vector<int32_t> requested;
    if (location >= 1) {
        for (size_t k = 0; k < starts.size(); ++k) {
            // `location` counts from the start of the file, `starts` from the start of the loaded
            // list: with the list at 1000, an instrument at 5000 answers to 6000. Without a match
            // `requested` stays empty and no sample is skipped.
            if (starts[k] + instrumentsPosition != location)
                continue;
            requested.push_back(static_cast<int32_t>(k));
            ByteArray skipped;
            skipped.Allocate(static_cast<uint64_t>(sampleCount));
            IntVector used;
            GetGigaRegionSamples(instruments, starts[k], used, skipped, target, slotCount);
            // All samples are marked first, then the mark is cleared on those the instrument uses.
            // The indexes come from the file, so those outside the table are passed over.
            for (GigaSampleRecord& sample : samples)
                sample.skip = true;
            for (const int32_t s : used) {
                if (s >= 0 && s < sampleCount)
                    samples[static_cast<size_t>(s)].skip = false;
            }
            break;
        }
    } else {
        for (size_t k = 0; k < starts.size(); ++k)
            requested.push_back(static_cast<int32_t>(k));
    }

    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const std::u16string fileName = GetFileNamePart(source);
    const std::u16string name = TrimControlChars(StripExtension(fileName));
    std::u16string programFolder = switches.outputFolder;
    CreateFolder(programFolder, true);
    CreateFolder(samplesRoot, true);
    if (!HasTargetWriter(target, kGigaConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kGigaCode, writer) != kStatusConverted)
        return kStatusFailed;

    std::u16string joined;
    GigaTextList instrumentNames;
    GigaTextList groupNames;
    GigaTextList sampleNames;
    // Copies, so that instrumentCount, tested below for the subfolder, keeps its loaded value
    // whatever the call does.
    int32_t namesCount = instrumentCount;
    int64_t namesPosition = instrumentsPosition;
    GetGigaNames(source, instruments, namesCount, namesPosition, joined, instrumentNames, groupNames, sampleNames,
        kGigaInstrumentNames | kGigaGroupNames | kGigaSampleNames);
    const auto groupCount = static_cast<int32_t>(groupNames.size());

    // Folders: one per source when it holds several instruments or groups,
    // one per group when there are several groups.
    if (noSubfolder == 0 && (groupCount > 1 || instrumentCount > 1)) {
        const std::u16string own = SanitizeFileName(name);
        programFolder = AddPathSeparator(programFolder) + own;
        samplesRoot = AddPathSeparator(samplesRoot) + own;
        CreateFolder(programFolder, true);
        CreateFolder(samplesRoot, true);
    }
    std::vector<std::u16string> groupFolders;
    std::vector<bool> groupFolderMade;
    std::vector<bool> groupUsed(static_cast<size_t>(std::max(groupCount, 0)), false);
    if (groupCount > 1) {
        for (const std::u16string& group : groupNames) {
            std::u16string leaf = SanitizeFileName(group);
            // A name with nothing left after cleaning would point at the samples folder itself.
            if (leaf.empty())
                leaf = u"_";
            const std::u16string folder = AddPathSeparator(samplesRoot) + leaf;
            // Asked before the folder is created, since afterwards it would exist in any case; the
            // cleanup after the sample loop removes only folders noted here as new.
            groupFolderMade.push_back(!FileExists(folder));
            CreateFolder(folder, true);
            groupFolders.push_back(folder);
        }
    }
    const uint8_t byIndex = 0;
    writer->SetSamplesByIndex(&byIndex);
    const std::u16string extension = switches.writeAiff != 0 ? u".aif" : u".wav";

    StringVector written;
    SamplerObjectList sampleItems;
    // Moves the sample items out, so it may run only once, as part of a return; a second run would
    // append moved-from items.
    const auto finish = [&](int32_t status) {
        for (SamplerObjectPtr& item : sampleItems)
            results.push_back(std::move(item));
        ReportWrittenFiles(results, written);
        return status;
    };
    if (ReportStep(owner, context, slots, gigaSlot(context, 2), 0.0f, u"Converting " + fileName))
        return finish(kStatusFailed);
    if (ReportStep(owner, context, slots, gigaSlot(context, 1), 0.0f, u"Converting samples..."))
        return finish(kStatusFailed);

    std::u16string poolPath;
    GigaTextList poolFiles;
    int32_t poolIndex = 0;
    // Working copies: in a split set the pool can lie in other files, and the lookups may then
    // replace the table, the bounds and the file index.
    ByteArray pointerTable = basics.pointerTable;
    int64_t poolStart = basics.wavePoolStart;
    int64_t poolSize = basics.wavePoolSize;
    int64_t poolEnd = 0;
    int64_t pointerTablePosition = basics.pointerTablePosition;
    GetGigaSplitFiles(source, poolPath, poolFiles, poolIndex, pointerTable, poolStart, poolSize, poolEnd);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    if (groupCount < 1)
        AssertFailed(kGigaConverterSource, kGigaConverterName, __LINE__);

    // ---- Samples ----
    CWaveMap waveMap;
    // Without a pool file the sample loop does not run, the wave map stays empty and the
    // instruments are still walked.
    FileHandle pool = poolPath.empty() ? kInvalidFileHandle : OpenFileXKWLarge(poolPath);
    if (pool == kInvalidFileHandle)
        AssertFailed(kGigaConverterSource, kGigaConverterName, __LINE__);
    const bool reference = switches.referenceSourceSamples != 0;
    std::map<std::u16string, StringVector> takenNames;
    // The item of the sample before, whose size waits for this offset.
    CSamplerObject* previousItem = nullptr;
    int64_t previousEnd = 0;
    int32_t previousFile = -1;
    int32_t status = kStatusConverted;
    for (int32_t i = 0; i < sampleCount && pool != kInvalidFileHandle; ++i) {
        GigaSampleRecord& sample = samples[static_cast<size_t>(i)];
        const std::u16string sampleName =
            static_cast<size_t>(i) < sampleNames.size() ? sampleNames[static_cast<size_t>(i)] : std::u16string();
        // Finds where sample i starts. In a split set it may put another file behind `pool`,
        // `poolIndex` and the bounds, so these are looked at afresh after it.
        const int64_t Z = GetGigaSamplePtr(pool, i, basics.entrySize(), basics.entryOffset(), poolIndex, poolPath,
            poolFiles, pointerTable, pointerTablePosition, poolStart, poolSize, poolEnd);
        if (pool == kInvalidFileHandle)
            break;
        // A sample without a position gets neither an item nor a map entry, but its index is still
        // used up, so later samples keep their numbers.
        if (Z <= 0) {
            WriteLog(u"After ->WAV");
            continue;
        }
        if (previousItem != nullptr) {
            // Offset 1000 followed by 5000 in the same file gives size 4000. If the next sample
            // lies in another file, or not further on, the pool end noted for the earlier sample
            // is used instead.
            const int64_t end = previousFile == poolIndex && Z > previousItem->offset ? Z : previousEnd;
            previousItem->size = static_cast<int32_t>(std::clamp<int64_t>(end - previousItem->offset, 0, INT32_MAX));
        }
        const float share = 0.05f + 0.45f * static_cast<float>(i) / static_cast<float>(sampleCount);
        const std::u16string offsetText = gigaDecimal(Z);
        std::u16string path;
        if (reference) {
            if (ReportStep(owner, context, slots, -1, share, u"Referencing Sample #" + IntToStr(i + 1))) {
                status = kStatusFailed;
                break;
            }
            // The index makes the entries distinct although many samples share one file: sample 7
            // is entered as 7.varnell below the source path. The skip mark is not looked at in
            // this mode.
            waveMap.Set(i, AddPathSeparator(source) + IntToStr(i) + u".varnell", sampleName, i, offsetText);
            path = poolPath;
        } else {
            bool found = false;
            bool entered = false;
            // The folder of the sample's group, and a file name no other
            // sample of this call has in it.
            const auto pathIn = [&](const std::u16string& folder) {
                // Cleaning comes before the uniqueness test, because two different names can
                // become one by it. Each call reserves the name it returns, so it must run at most
                // once per sample.
                std::u16string leaf = SanitizeFileName(sampleName);
                if (leaf.empty())
                    leaf = u"Sample " + IntToStr(i + 1);
                StringVector& taken = takenNames[folder];
                leaf = MakeUniqueName(leaf, taken, -1);
                taken.push_back(leaf);
                return AddPathSeparator(folder) + leaf + extension;
            };
            if (sample.skip) {
                // Not needed by the instrument asked for: neither read nor
                // written.
            } else if (Z + 128 < poolEnd) {
                // The 8-byte header is read first to learn the length: a size field of 4088 means
                // 4096 bytes. The field is widened as unsigned, or 2 GB and more would turn
                // negative. A failed read leaves 0, which fails the length test below.
                ByteArray head;
                head.Allocate(8);
                int64_t listBytes = 0;
                if (Get_HANDLE(pool, Z, head))
                    listBytes = int64_t { static_cast<uint32_t>(GetFourIntel(head, 4)) } + 8;
                ByteArray wave;
                bool haveWave = false;
                // Tested before memory is taken: the list must lie whole inside the pool, so a
                // wrong size field cannot ask for more than the pool holds.
                if (listBytes >= kGigaSmallestWave && Z + listBytes <= poolEnd) {
                    wave.Allocate(static_cast<uint64_t>(listBytes));
                    haveWave = Get_HANDLE(pool, Z, wave);
                }
                int32_t group = haveWave ? gigaWaveGroup(wave) : 0;
                // An unread wave counts as group 0, and a number past the last group goes to the
                // last. With no groups the clamp gives 0, and the next test keeps the empty
                // groupUsed from being indexed.
                group = std::clamp(group, 0, std::max(groupCount - 1, 0));
                if (group < groupCount)
                    groupUsed[static_cast<size_t>(group)] = true;
                path = pathIn(groupCount > 1 ? groupFolders[static_cast<size_t>(group)] : samplesRoot);
                // The path alone decides: a file already there is used as it is, and the wave just
                // read is dropped.
                if (FileExists(path)) {
                    found = true;
                } else if (haveWave) {
                    if (ReportStep(owner, context, slots, -1, share,
                            u"Writing Sample " + IntToStr(i + 1) + u" of " + IntToStr(sampleCount) + u" - "
                                + QuoteStr(sampleName))) {
                        status = 3;
                        break;
                    }
                    auto info = std::make_unique<CWAVFileInfo>();
                    int32_t frames = 0;
                    int32_t dataBytes = 0;
                    if (GigaSingleSampleToWAV(wave, sampleType, path, frames, dataBytes, *info) == kStatusConverted) {
                        // Fallback when no frame count came back: 176400 bytes at 16 bits and 2
                        // channels are 44100 frames. Below 8 bits the division would be by zero.
                        if (frames <= 0 && info->channels > 0 && info->bitsPerSample >= 8)
                            frames = dataBytes / (info->bitsPerSample / 8) / info->channels;
                        sample.frames = frames;
                        sample.info = std::move(info);
                        waveMap.Set(i, path, sampleName, i, offsetText);
                        entered = true;
                    } else {
                        WriteLog(QuoteStr(path) + u" could not be written!");
                    }
                }
            } else if (groupCount <= 1) {
                // Too near the pool end to be read, so the group is unknown. An earlier file can
                // be looked up only when there is a single folder to look in.
                path = pathIn(samplesRoot);
                found = FileExists(path);
            }
            if (found) {
                if (ReportStep(owner, context, slots, -1, share,
                        u"Checking Sample #" + IntToStr(i + 1) + u"; " + QuoteStr(sampleName))) {
                    status = 3;
                    break;
                }
                auto info = std::make_unique<CWAVFileInfo>();
                int32_t type = GetFileTypeCode(path);
                ReadWAVFileInfo(path, *info, type);
                const int32_t bytesPerValue = info->bitsPerSample / 8;
                sample.frames = info->dataBytes > 0 && bytesPerValue > 0 && info->channels > 0
                    ? info->dataBytes / bytesPerValue / info->channels
                    : 0;
                sample.info = std::move(info);
                WriteLog(u"Found Sample #" + IntToStr(i) + u": " + sampleName);
                waveMap.Set(i, path, sampleName, i, offsetText);
                entered = true;
            }
            // A sample skipped or not written keeps its place without a file.
            if (!entered)
                waveMap.Set(i, u"", sampleName, i, offsetText);
        }
        SamplerObjectPtr item = NewSamplerObject();
        SetItemNameAndPath(*item, sampleName, path);
        item->typeCode = kGigaSampleItem;
        // The field has 32 bits, so offsets past 2147483647 are held there; the text in the wave
        // map keeps the full number.
        item->offset = static_cast<int32_t>(std::clamp<int64_t>(Z, 0, INT32_MAX));
        item->reference = DupWStr(sampleName);
        item->translate = 0;
        item->hasContent = 0;
        item->isContainer = 0;
        // Taken before the move below. It stays valid as the list grows, because only the owning
        // pointers move, not the object.
        previousItem = item.get();
        // Provisional end, 4 bytes before the pool's. The last sample of a file keeps it;
        // otherwise the next sample's offset replaces it.
        previousEnd = poolStart + poolSize - 4;
        previousFile = poolIndex;
        previousItem->size = static_cast<int32_t>(std::clamp<int64_t>(previousEnd - Z, 0, INT32_MAX));
        sampleItems.push_back(std::move(item));
        WriteLog(u"After ->WAV");
    }
    CloseFileHandle(pool);
    // Group folders this call made and no sample went into.
    for (size_t g = 0; g < groupFolders.size(); ++g) {
        // In reference mode no group is marked as used, so the group folders made above go again.
        if (groupFolderMade[g] && !groupUsed[g])
            RemoveFolder(groupFolders[g]);
    }
    if (status != kStatusConverted)
        return finish(status);

    // ---- Instruments ----
    writer->AddWaveMap(waveMap);
    GigaInstrumentWalk walk(owner, context, slots, *writer, instruments, waveMap);
    walk.version3 = version3;
    walk.slotCount = slotCount;
    walk.keyboardSplit = switches.typeSwitch != 0;
    walk.programFolder = programFolder;
    walk.sampleInfo.resize(samples.size());
    walk.sampleFrames.resize(samples.size());
    for (size_t s = 0; s < samples.size(); ++s) {
        // Null, with 0 frames, where no file was written or found. `samples` must not be resized
        // while the walk lives.
        walk.sampleInfo[s] = samples[s].info.get();
        walk.sampleFrames[s] = samples[s].frames;
    }
    // The files hold every frame of their samples: nothing is trimmed.
    walk.startTrims.assign(samples.size(), 0);
    if (ReportStep(owner, context, slots, gigaSlot(context, 1), 0.0f, u"Converting Instruments..."))
        return finish(kStatusFailed);
    for (size_t j = 0; j < requested.size(); ++j) {
        const auto k = static_cast<size_t>(requested[j]);
        // k counts in the whole list, not in the request, so name and number fit the file even
        // when one instrument is asked for.
        std::u16string instrumentName = k < instrumentNames.size() ? instrumentNames[k] : std::u16string();
        if (instrumentName.empty())
            instrumentName = name;
        if (ReportStep(owner, context, slots, gigaSlot(context, 1),
                static_cast<float>(j) / static_cast<float>(requested.size()),
                u"Converting " + QuoteStr(instrumentName) + u" (Instrument #" + IntToStr(static_cast<int32_t>(k) + 1)
                    + u")"))
            return finish(kStatusFailed);
        // The next instrument in the file bounds this one, requested or not; the last runs to the
        // end of the loaded bytes.
        const int64_t end = k + 1 < starts.size() ? starts[k + 1] : static_cast<int64_t>(instruments.size());
        // `written` gathers the files of all instruments, so those finished before a stop are
        // still reported.
        const int32_t answer = walk.convert(starts[k], end, instrumentName, written);
        if (answer != kStatusConverted)
            return finish(answer);
    }
    if (ReportStep(owner, context, slots, -1, 1.0f, u"Finished translating " + QuoteStr(name)))
        return finish(kStatusFailed);
    return finish(kStatusConverted);
}

} // namespace morvex
