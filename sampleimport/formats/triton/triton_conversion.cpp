/*
 * Turns Triton programs, KMPs and KSCs into instruments with sample files. TritonToEXS sets up one
 * TcRun and chooses by the request's type code between a single program, a KMP, a KSC and a walk
 * over a PCG's banks. Each route takes its entries from SubDirs_Triton, fills zones through
 * GetTritonParams, hands them to the writer and then writes the instrument. TcRun carries the KSC
 * lines, which turn slot numbers into KMP files, and the record of written samples, which lets
 * zones and programs share one sample file. The helpers that return bool use false for a cancel
 * only, so unusable input is skipped with true.
 */
#include "sampleimport/formats/triton/triton_conversion.h"

#include "sampleimport/formats/triton/triton_listing.h"
#include "sampleimport/formats/triton/triton_params.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <memory>

namespace morvex {

namespace {

constexpr const char* kTcSource = "Import_Triton";
constexpr float kTcLevelScale = 0.969697f; // 96 / 99

// Reads outside the array give 0, negative positions included. The keymap code relies on this when
// a KMP ends in the middle of a record or of its RLP2 chunk.
uint8_t tcByte(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && at < static_cast<int64_t>(bytes.size()) ? bytes[static_cast<uint64_t>(at)] : 0;
}

// The byte is read as two's complement, so 0xF4 gives -12 and not 244.
int32_t tcSigned(const ByteArray& bytes, int64_t at) { return static_cast<int8_t>(tcByte(bytes, at)); }

bool tcIsFile(const std::u16string& path) { return !path.empty() && FileExists(path) && !IsFolder(path); }

// A sample file path of the folder not yet used in this conversion: the
// name, then the name with " 2", " 3", ... so that two KSFs of one name
// keep two files.
std::u16string tcSamplePath(const std::u16string& folder, const std::u16string& name, int32_t sampleType,
                            const StringVector& used)
{
    // Only the name is cleaned. The folder is a real path, and its separators have to survive.
    const std::u16string base = AddPathSeparator(folder) + SanitizeFileName(name);
    const std::u16string extension = GetExtensionForType(sampleType);
    std::u16string path = base + extension;
    // The search covers the paths recorded in this conversion and not the files on disk. Failed
    // samples are recorded as empty strings, which never equal a built path.
    for (int32_t n = 2; std::find(used.begin(), used.end(), path) != used.end(); ++n)
        path = base + u" " + IntToStr(n) + extension;
    return path;
}

// Writes the sample file of the KSF `ksf` whose data lie in `dataFile`;
// `info` holds the KSF's description and takes the data values. The
// written path, or empty.
std::u16string tcWriteSample(const std::u16string& ksf, const std::u16string& dataFile, CWAVFileInfo& info,
                             const std::u16string& sampleFolder, int32_t sampleType, const StringVector& used,
                             TritonWrittenSamples::Data& values)
{
    if (!tcIsFile(dataFile))
        return {};
    CWAVFileInfo source = info;
    // With a reference, the position and length of the data must come from the file that holds
    // them, so that file is read into a fresh description. `info` keeps what the KSF itself says,
    // such as its name.
    if (dataFile != ksf) {
        int32_t code = kTritonKsfType;
        source = CWAVFileInfo();
        ReadWAVFileInfo(dataFile, source, code);
        values.fromOther = true;
    }
    if (source.dataOffset <= 0 || source.dataBytes <= 0)
        return {};
    ByteArray data;
    if (!LoadFile(dataFile, data, source.dataOffset, source.dataBytes))
        return {};
    // Only the whole 16-bit frames the file holds.
    const auto bytes = static_cast<int32_t>(data.size() & ~uint64_t { 1 });
    if (bytes <= 0)
        return {};
    data.ResizePreserve(static_cast<uint64_t>(bytes));
    info.dataBytes = bytes;
    // sampleEnd counts frames and `bytes` counts bytes, two to a frame. For 300 bytes the end can
    // be 150 at most, so a KSF that states more than it holds can't point past its data.
    info.sampleEnd = std::min(source.sampleEnd, bytes / 2);
    if (values.fromOther) {
        // A reference KSF carries no data chunk of its own.
        ByteArray head;
        LoadFile(ksf, head);
        // A result below 1 means that the tag wasn't found. A KSF that does have the chunk keeps
        // its own rate even when its data come from another file.
        if (FindTagInRange(head, u"SMD1", 0, true) < 1)
            info.sampleRate = source.sampleRate;
    }
    // Later zones that use the same KSF skip this function and take these three values from the
    // record, so they must match what is written here.
    values.dataBytes = info.dataBytes;
    values.sampleEnd = info.sampleEnd;
    values.sampleRate = info.sampleRate;

    ByteArray header;
    ByteArray trailer;
    if (WriteSampleHeader(header, trailer, 1, info, sampleType, 0) <= 0)
        return {};
    std::u16string name = info.name;
    if (name.empty())
        name = StripExtension(GetFileNamePart(ksf));
    const std::u16string path = tcSamplePath(sampleFolder, name, sampleType, used);
    // The 16-bit data arrive with the high byte first. WAV wants the low byte first, and the other
    // sample type takes the data as they are.
    if (sampleType == kSampleTypeWav)
        SwapArray(data, 16);
    if (WriteSampleFile(path, header, data, trailer, sampleType) != kStatusConverted)
        return {};
    return path;
}

// One conversion's state.
struct TcRun {
    void* owner = nullptr;
    CProgressContext* context = nullptr;
    // This points to the caller's own pointer, and step() follows it at each call, so it sees the
    // value the caller's variable has at that moment.
    CProgressInfo** slots = nullptr;
    // Not owned here. The writer belongs to the caller of TritonToEXS or, if the caller didn't ask
    // for it, to a local pointer there.
    CSampler* writer = nullptr;
    std::u16string source;
    ByteArray file;
    // The position in this list is the RAM multisample number that program slots refer to, so its
    // order must not change.
    StringVector kscLines;
    int32_t kscCount = 0;
    std::u16string sampleFolder;
    std::u16string outputFolder;
    std::u16string prefix;
    std::u16string suffix;
    int32_t sampleType = kSampleTypeWav;
    // Kept for the whole run and not per program, so a KSF used by several programs is written
    // once.
    TritonWrittenSamples samples;
    StringVector written;

    // False means that the user confirmed a cancel, and each caller passes it straight up.
    bool step(float fraction, const std::u16string& text) const
    {
        return ReportStep(owner, *context, *slots, 0, fraction, text);
    }

    void writeInstrument(const std::u16string& name)
    {
        // Each instrument reports its own files.
        StringVector files;
        // The prefix and suffix are put around the name after it has been cleaned, so they reach
        // the writer unchanged.
        writer->AddParameters(outputFolder, prefix + SanitizeFileName(name) + suffix, 1, files);
        written.insert(written.end(), files.begin(), files.end());
    }
};

// The sample entries of a KMP (its listing).
SamplerObjectList tcKmpSamples(const std::u16string& kmpPath, const ByteArray& kmp)
{
    CSamplerObject request {};
    InitSamplerObject(request);
    SetItemNameAndPath(request, TrimControlChars(GetStringFromByteArray(kmp, 8, 12)), kmpPath);
    request.typeCode = kTritonKmpType;
    // Going through the listing keeps the conversion in step with the browser: empty records and
    // names outside the KMP's folder never become zones. Each entry also brings the position and
    // number of its keymap record, which GetTritonParams needs.
    SamplerObjectList entries = SubDirs_Triton(request, nullptr);
    ClearSamplerObject(request);
    return entries;
}

// The zones of one multisample, made into `zones`. False on a confirmed
// cancel.
bool tcConvertMultisample(TcRun& run, const std::u16string& kmpPath, const ByteArray& record,
                          CZantrelStruct& programTemplate, float fraction,
                          std::vector<std::unique_ptr<CZantrelStruct>>& zones)
{
    // A missing KMP gives no zones and isn't a cancel, so a program's other multisamples are still
    // converted.
    if (!tcIsFile(kmpPath))
        return true;
    // Each multisample gets a fresh template. The first sample fills it from the program record,
    // and the others copy it without reading the record again.
    auto multisampleTemplate = std::make_unique<CZantrelStruct>();
    ByteArray kmp;
    LoadFile(kmpPath, kmp);
    for (const SamplerObjectPtr& entry : tcKmpSamples(kmpPath, kmp)) {
        if (entry->typeCode != kTritonKsfType) {
            AssertFailed(kTcSource, "TritonToEXS", __LINE__);
            continue;
        }
        if (run.step(fraction, u"Converting Korg Sample " + QuoteStr(WCharToStr(entry->name)) + u"..."))
            return false;
        auto zone = std::make_unique<CZantrelStruct>();
        // A sample that fails is left out, and the remaining ones still form the instrument.
        if (GetTritonParams(*zone, programTemplate, *multisampleTemplate, record, kmp, *entry, run.sampleFolder,
                            run.samples, run.sampleType)
            == kStatusConverted)
            zones.push_back(std::move(zone));
    }
    return true;
}

// One program record of the loaded file. False on a confirmed cancel.
bool tcConvertProgram(TcRun& run, int64_t position, int64_t size, int32_t index, int32_t count)
{
    // A record stated past the end of the file is refused whole.
    if (position < 0 || size <= 0 || position + size > static_cast<int64_t>(run.file.size()))
        return true;
    ByteArray record;
    record.Allocate(static_cast<uint64_t>(size));
    record.CopyMem(0, run.file, static_cast<uint64_t>(position), static_cast<uint64_t>(size));
    std::u16string name = GetStringFromByteArray(record, 0, 16);
    // This is the program's place within its bank: the fourth of twelve gives 3 / 12 = 0.25. The
    // test on `count` avoids a division by zero.
    const float fraction = count > 0 ? static_cast<float>(index) / static_cast<float>(count) : 0.0f;
    if (run.step(fraction, u"Converting Korg Program " + QuoteStr(name) + u"..."))
        return false;
    if (name.empty())
        name = TrimControlChars(StripExtension(GetFileNamePart(run.source)));
    auto programTemplate = std::make_unique<CZantrelStruct>();
    std::vector<std::unique_ptr<CZantrelStruct>> zones;
    for (const TritonSlot& slot : TritonSlotsInUse(record)) {
        // Bank 1 marks RAM, and ROM slots have no KMP to read. The number is used as an index into
        // the KSC lines, so it must stay below their count: with six lines, 5 is the last one
        // allowed.
        if (slot.bank != 1 || slot.number >= run.kscCount
            || slot.number >= static_cast<int32_t>(run.kscLines.size()))
            continue;
        const std::u16string kmpPath
            = TritonMemberPath(run.source, run.kscLines[static_cast<std::size_t>(slot.number)]);
        // The zones of all slots gather in one vector, so a program with several multisamples
        // still becomes a single instrument.
        if (!tcConvertMultisample(run, kmpPath, record, *programTemplate, fraction, zones))
            return false;
    }
    programTemplate.reset();
    if (zones.empty())
        return true;
    // The zones have to reach the writer before writeInstrument below, which writes out what the
    // writer has been given.
    for (const std::unique_ptr<CZantrelStruct>& zone : zones) {
        zone->Finalize();
        run.writer->AddSample(*zone);
    }
    run.writeInstrument(name);
    return true;
}

// The banks of a PCG and their qualifying programs. False on a cancel.
bool tcWalkPcg(TcRun& run, int32_t target)
{
    const ByteArray& f = run.file;
    const auto fileSize = static_cast<int64_t>(f.size());
    // The size is taken as unsigned and widened to 64 bits. A stated size of 0xFFFFFFF0 thus moves
    // `at` far past the end of the file and not backwards, which would make the walk loop.
    const auto word = [&](int64_t at) { return int64_t { static_cast<uint32_t>(GetFourMotorola(f, at)) }; };
    // With a DIV1 chunk the first bank lies at 40 plus its stated size, so a 16-byte chunk gives
    // 56.
    int64_t at = GetStringFromByteArray(f, 24, 4) == u"DIV1" ? 40 + word(28) : 32;
    const std::u16string name = StripExtension(GetFileNamePart(run.source));
    bool converted = false;
    while (at < fileSize) {
        const std::u16string tag = GetStringFromByteArray(f, at, 4);
        // The walk ends at the first chunk of another kind; later chunks aren't searched for
        // banks.
        if (tag != u"PBK1" && tag != u"CMB1")
            break;
        CSamplerObject bank {};
        InitSamplerObject(bank);
        SetItemNameAndPath(bank, name, run.source);
        // The listing takes a 32-bit offset, so a position beyond that range is held at the
        // maximum and doesn't wrap to a negative one.
        bank.offset = static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX));
        bank.typeCode = kTritonBankType;
        const SamplerObjectList programs = SubDirs_Triton(bank, nullptr);
        ClearSamplerObject(bank);
        const auto count = static_cast<int32_t>(programs.size());
        for (int32_t j = 0; j < count; ++j) {
            if (!tcConvertProgram(run, programs[j]->offset, programs[j]->size, j, count))
                return false;
            converted = true;
        }
        if (converted)
            LogMessageHook(target, name);
        // The stated size leaves out the 8 bytes of tag and length. A chunk at 32 that states 4872
        // bytes puts the next one at 4912. Each round moves on by at least 8, so the loop ends.
        at += 8 + word(at + 4);
    }
    return true;
}

// A KMP as one instrument. False on a cancel.
bool tcConvertKmp(TcRun& run, const std::u16string& kmpPath, const std::u16string& displayName)
{
    std::u16string name = StripExtension(displayName);
    if (name.empty())
        name = StripExtension(GetFileNamePart(kmpPath));
    CZantrelStruct programTemplate;
    std::vector<std::unique_ptr<CZantrelStruct>> zones;
    // The empty record tells GetTritonParams that there is no program, so the zones get level 1
    // and their settings from the KMP and KSF alone.
    if (!tcConvertMultisample(run, kmpPath, ByteArray(), programTemplate, 0.0f, zones))
        return false;
    if (zones.empty())
        return true;
    for (const std::unique_ptr<CZantrelStruct>& zone : zones) {
        zone->Finalize();
        run.writer->AddSample(*zone);
    }
    run.writeInstrument(name);
    return true;
}

// A KSC as one instrument. False on a cancel.
bool tcConvertKsc(TcRun& run, const CSamplerObject& request)
{
    const std::u16string name = StripExtension(GetFileNamePart(run.source));
    const SamplerObjectList kmps = SubDirs_Triton(request, nullptr);
    CZantrelStruct programTemplate;
    CZantrelStruct multisampleTemplate;
    const ByteArray noRecord;
    int32_t zones = 0;
    const auto count = static_cast<int32_t>(kmps.size());
    for (int32_t i = 0; i < count; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(count);
        if (run.step(fraction, u"Converting Korg Keymaps " + QuoteStr(WCharToStr(kmps[i]->name)) + u"..."))
            return false;
        const std::u16string kmpPath = WCharToStr(kmps[i]->path);
        ByteArray kmp;
        LoadFile(kmpPath, kmp);
        const SamplerObjectList samples = tcKmpSamples(kmpPath, kmp);
        // The two templates live for the whole KSC. Clearing their flags makes the first sample of
        // each KMP build them anew.
        programTemplate.paramsApplied = 0;
        multisampleTemplate.paramsApplied = 0;
        for (const SamplerObjectPtr& sample : samples) {
            if (run.step(fraction, u"Converting Korg Sample " + QuoteStr(WCharToStr(sample->name)) + u"..."))
                return false;
            CZantrelStruct zone;
            if (GetTritonParams(zone, programTemplate, multisampleTemplate, noRecord, kmp, *sample,
                                run.sampleFolder, run.samples, run.sampleType)
                != kStatusConverted)
                continue;
            zone.Finalize();
            // Zones go to the writer at once, and the instrument is written only after the last
            // KMP, so all keymaps end up in one instrument. After a cancel, sample files may exist
            // without an instrument.
            run.writer->AddSample(zone);
            ++zones;
        }
    }
    if (zones > 0)
        run.writeInstrument(name);
    return true;
}

} // namespace

// Settings pass down in layers: the program template is copied into the multisample template, the
// program record is applied there, and the result is copied into the zone. The KSF's description
// and the KMP's keymap record then set what belongs to this sample alone. Both templates are
// filled on the first call and reused until their paramsApplied is 0 again.
int32_t GetTritonParams(CZantrelStruct& zone, CZantrelStruct& programTemplate, CZantrelStruct& multisampleTemplate,
                        const ByteArray& record, const ByteArray& kmp, const CSamplerObject& sample,
                        const std::u16string& sampleFolder, TritonWrittenSamples& written, int32_t sampleType)
{
    if (programTemplate.paramsApplied == 0 && !record.empty())
        programTemplate.paramsApplied = 1;
    if (multisampleTemplate.paramsApplied == 0) {
        CopyZantrelStruct(multisampleTemplate, programTemplate);
        // Without a record nothing sets a level, and the keymap level below is multiplied by this
        // one, so it has to be 1 to have no effect.
        if (record.empty())
            multisampleTemplate.zoneVolume = 1.0f;
        else
            GetTritonProgramParams(record, multisampleTemplate);
    }
    // This overwrites the whole zone, so it has to come before anything that is set for the single
    // sample.
    CopyZantrelStruct(zone, multisampleTemplate);

    const std::u16string ksf = WCharToStr(sample.path);
    const std::u16string dataFile = sample.part == 0 ? ksf : WCharToStr(sample.reference);
    if (dataFile.empty())
        AssertFailed(kTcSource, "GetTritonParams", __LINE__);
    CWAVFileInfo& info = zone.sample;
    int32_t code = kTritonKsfType;
    // A negative result means that the path was new and has just been added. The new entry then
    // needs its partner in samplePaths and data, or the three lists would no longer share their
    // indexes.
    const int32_t found = FindOrAddString(written.ksfPaths, ksf);
    std::u16string samplePath;
    if (found < 0) {
        TritonWrittenSamples::Data values;
        if (tcIsFile(ksf)) {
            ReadWAVFileInfo(ksf, info, code);
            samplePath = tcWriteSample(ksf, dataFile, info, sampleFolder, sampleType, written.samplePaths, values);
        }
        // A failed sample is recorded too, with an empty path. That keeps the lists in step, and
        // the next zone with this KSF fails at once without another attempt.
        written.samplePaths.push_back(samplePath);
        written.data.push_back(values);
    } else {
        samplePath = written.samplePaths[static_cast<std::size_t>(found)];
        if (!samplePath.empty()) {
            // The zone has a description of its own, so the KSF is read again. The length, end and
            // rate are then replaced by those of the file already written, which can differ from
            // what the KSF states.
            ReadWAVFileInfo(ksf, info, code);
            const TritonWrittenSamples::Data& values = written.data[static_cast<std::size_t>(found)];
            info.dataBytes = values.dataBytes;
            info.sampleEnd = values.sampleEnd;
            info.sampleRate = values.sampleRate;
        }
    }
    if (samplePath.empty())
        return kStatusFailed;
    zone.sampleFile = samplePath;

    const int64_t q = sample.offset;
    const int32_t index = sample.volume;
    // A record stores only its top key, so the low key is one above the top key of the record
    // before it. Records are 18 bytes long, which puts that byte at q - 18 + 1 = q - 17. With top
    // keys 40 and 50, record 1 covers 41 to 50, and record 0 starts at key 0.
    info.lowKey = index == 0 ? 0 : tcByte(kmp, q - 17) + 1;
    info.highKey = tcByte(kmp, q + 1);
    // One byte holds two values: the low seven bits are the root key, and a set top bit turns key
    // tracking off. 0xBC gives root 60 without tracking.
    info.rootKey = tcByte(kmp, q) & 0x7F;
    zone.keyTracking = (tcByte(kmp, q) & 0x80) == 0 ? 1 : 0;
    zone.keyTrackingPercent = 100 * zone.keyTracking;
    info.fineTune = tcSigned(kmp, q + 2);
    // With a template level of 1, a byte of 10 gives about 9.7, while 99 would give 96 and is held
    // at 12.
    zone.zoneVolume = std::clamp(static_cast<float>(tcSigned(kmp, q + 3)) * kTcLevelScale, -96.0f, 12.0f)
        * multisampleTemplate.zoneVolume;
    const int64_t rlp2 = FindTagInRange(kmp, u"RLP2", 0, true);
    // RLP2 has an 8-byte head and then 4 bytes for each keymap record, the first of which is the
    // transposition. For record 3 it lies 8 + 12 = 20 bytes behind the tag. A KMP without this
    // chunk isn't transposed.
    const int32_t transpose = rlp2 >= 1 ? tcSigned(kmp, rlp2 + 8 + 4 * int64_t { index }) : 0;
    info.Transpose(transpose);
    return kStatusConverted;
}

int32_t TritonToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    CSampler** writer, void*, CProgressContext& context, CProgressInfo*& slots,
                    CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    TcRun run;
    int32_t counter = 0;
    ResetConversionTexts(run.prefix, run.suffix, counter);
    uint8_t firstFlag = 0;
    uint8_t secondFlag = 0;
    ResetConversionFlags(firstFlag, secondFlag);
    ConversionSwitches switches;
    if (!GetConversionOptions(owner, options, target, instrumentFolder, u"", switches))
        return 0;
    // The path in the request wins over `source`, which counts only when no request or no path is
    // given.
    run.source = request != nullptr && request->path != nullptr ? WCharToStr(request->path) : source;
    const std::u16string instrumentName = TrimControlChars(StripExtension(GetFileNamePart(run.source)));
    run.outputFolder = switches.outputFolder;
    if (options != nullptr && options->folderPerInstrument > 0)
        run.outputFolder = AddPathSeparator(run.outputFolder) + SanitizeFileName(instrumentName);
    // Other modules keep temporary files there; a program folder that
    // cannot be written to is no failure.
    CreateFolder(RemovePathSeparator(AddPathSeparator(GetAppPath()) + AddPathSeparator(u"Morvex Temp")), true);

    std::unique_ptr<CSampler> made;
    if (GetClassObj(target, kTritonPcgType, made) != kStatusConverted) {
        AssertFailed(kTcSource, "TritonToEXS", __LINE__);
        return kStatusFailed;
    }
    run.writer = made.get();
    // From here the caller owns the writer. Without a `writer` argument it stays with `made` and
    // is destroyed on return, so run.writer is valid until the end of this call in both cases.
    if (writer != nullptr)
        *writer = made.release();
    // The files written so far are reported after a cancel as well, since they are already on
    // disk.
    const auto finish = [&](bool completed) {
        ReportWrittenFiles(results, run.written);
        return completed ? kStatusConverted : kStatusFailed;
    };

    run.owner = owner;
    run.context = &context;
    run.slots = &slots;
    run.sampleFolder = sampleFolder;
    run.sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    LoadFile(run.source, run.file);
    // The KSC is looked for beside the source under the same name. If it is missing the count is
    // 0, no slot of a program passes its range check, and no instrument is made from a PCG.
    run.kscCount = ReadKSCList(StripExtension(run.source) + u".KSC", run.kscLines);

    CSamplerObject empty {};
    InitSamplerObject(empty);
    const CSamplerObject& item = request != nullptr ? *request : empty;
    switch (item.typeCode) {
    case kTritonProgramType:
    case kTritonProgramAltType: return finish(tcConvertProgram(run, item.offset, item.size, 0, 1));
    // An item holds no samples to convert, so it counts as done without any output.
    case kTritonItemType: return finish(true);
    case kTritonKmpType: return finish(tcConvertKmp(run, run.source, WCharToStr(item.name)));
    case kTritonKscType: return finish(tcConvertKsc(run, item));
    // Each other code, that of a single bank included, converts all qualifying programs of the
    // PCG.
    default: return finish(tcWalkPcg(run, target));
    }
}

} // namespace morvex
