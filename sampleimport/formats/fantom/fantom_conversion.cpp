/*
 * Converts Fantom patches, rhythm kits and multis into instruments of the target sampler, writing
 * the user samples they play as separate files. FantomToEXS picks the programs, fcConvertProgram
 * walks the tones and samples of each, and BuildFantomZone makes one zone per sample. Settings
 * pass down from bank to program to tone to zone, and one FcRun carries the writer, folders and
 * written samples through the whole conversion. A single program is written as soon as its zones
 * are built, while a multi holds its zones back until the programs are done and then writes one
 * instrument per channel.
 */
#include "sampleimport/formats/fantom/fantom_conversion.h"

#include "sampleimport/formats/fantom/fantom_listing.h"
#include "sampleimport/formats/fantom/fantom_tone.h"
#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace morvex {
namespace {

constexpr const char* kFcSource = "Import_Fantom";
constexpr int32_t kFcSoundFileCode = 305;
constexpr int32_t kFcChannels = 16;

std::u16string fcText(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// These codes hold programs of their own and switch the run to one instrument per channel; the
// codes of fcIsProgram are converted directly.
bool fcIsMulti(int32_t code) { return code == 322 || code == 463 || code == 495; }
bool fcIsProgram(int32_t code) { return code == 323 || code == 464 || IsFantomRhythmCode(code); }

// Gives the word for progress texts. Rhythm codes are tested first, and a code not named here,
// such as 323 or 464, reads as a patch.
std::u16string fcKind(int32_t code)
{
    if (IsFantomRhythmCode(code))
        return u"Rhythm Kit";
    if (code == 322)
        return u"Performance";
    if (code == 463)
        return u"Studio Set";
    if (code == 495)
        return u"Live Set";
    return u"Patch";
}

// Pads to four digits: 7 gives "0007", 12345 stays as it is and a negative number gives "0000".
std::u16string fcFourDigits(int32_t value)
{
    std::u16string text = IntToStr(std::max(value, 0));
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), u'0');
    return text;
}

// A destination not yet used in this conversion: the name, then the name
// with " 2", " 3", ... so that two samples of one name keep two files (a
// file of an earlier conversion is replaced).
std::u16string fcSamplePath(const std::u16string& folder, const std::u16string& name, int32_t sampleType,
                            const StringVector& used)
{
    const std::u16string base = AddPathSeparator(folder) + SanitizeFileName(name);
    const std::u16string extension = GetExtensionForType(sampleType);
    std::u16string path = base + extension;
    for (int32_t n = 2; std::find(used.begin(), used.end(), path) != used.end(); ++n)
        path = base + u" " + IntToStr(n) + extension;
    return path;
}

// Writes the user sample at `source` as a file of `sampleType` in
// `folder`; `info` takes its wave information. The written path, or empty.
std::u16string fcWriteSample(const std::u16string& source, const std::u16string& folder, int32_t sampleType,
                             const StringVector& used, CWAVFileInfo& info)
{
    ByteArray bytes;
    // Besides missing and unreadable files this turns away folders and files under 12 bytes,
    // before the header is parsed.
    if (source.empty() || !FileExists(source) || IsFolder(source) || !LoadFile(source, bytes) || bytes.size() < 12)
        return {};
    int32_t type = kSampleTypeWav;
    ReadSampleInfo(bytes, info, type);
    // The sum is taken in 64 bits: an offset of 44 with 2147483640 data bytes would overflow 32
    // bits and could slip past the size check below.
    const int64_t end = int64_t { info.dataOffset } + info.dataBytes;
    if (info.dataOffset <= 0 || info.dataBytes <= 0 || end > static_cast<int64_t>(bytes.size()))
        return {};
    ByteArray data;
    ByteArray right;
    ExtractSampleData(kSampleTypeWav, sampleType, bytes, data, right, info, false);
    // The new header needs the byte count after the conversion to the target type, while the
    // caller's info keeps the count of the source. Hence the change goes into a copy.
    CWAVFileInfo out = info;
    out.dataBytes = static_cast<int32_t>(data.size());
    ByteArray header;
    ByteArray trailer;
    std::u16string name = info.name;
    // A sample without a name in its header, or with blanks only, takes the name of its source
    // file.
    if (RTrimStr(name).empty())
        name = StripExtension(GetFileNamePart(source));
    const std::u16string path = fcSamplePath(folder, RTrimStr(name), sampleType, used);
    // A header result of 0 means failure and ends the test at once, so no file is written without
    // a valid header.
    if (WriteSampleHeader(header, trailer, 1, out, sampleType, 0) == 0
        || WriteSampleFile(path, header, data, trailer, sampleType) != kStatusConverted) {
        WriteLog(u"The Fantom sample " + QuoteStr(path) + u" could not be written");
        return {};
    }
    return path;
}

// One conversion's state.
struct FcRun {
    // The pointers are borrowed: owner, context and slots belong to the caller, and the writer to
    // FantomToEXS or, once handed over, to its caller. They must stay valid for the whole run.
    void* owner = nullptr;
    CProgressContext* context = nullptr;
    CProgressInfo** slots = nullptr;
    CSampler* writer = nullptr;
    std::u16string source;
    ByteArray file;
    std::u16string bankName;
    std::u16string programFolder;
    std::u16string sampleFolder;
    int32_t sampleType = kSampleTypeWav;
    bool multi = false;
    // Samples already handled in this run, shared by its programs, so that a sample used by
    // several zones is written once.
    FantomWrittenSamples samples;
    // Paths of the instrument files, reported at the end; sample files are not listed here.
    StringVector written;
    CZantrelStruct bank;
    std::array<std::u16string, kFcChannels> channelNames;
    // Multi mode: each zone with the channel of its program.
    std::vector<std::pair<int32_t, std::unique_ptr<CZantrelStruct>>> channelZones;

    // True means that the user has cancelled, and callers must then stop and pass the cancel up.
    bool step(float fraction, const std::u16string& text) const
    {
        return ReportStep(owner, *context, *slots, 0, fraction, text);
    }

    // Writes the instrument under a cleaned file name and notes the files it made. The zones must
    // have gone to the writer through AddSample before this call.
    void writeInstrument(const std::u16string& name)
    {
        StringVector files;
        writer->AddParameters(programFolder, SanitizeFileName(name), 1, files);
        written.insert(written.end(), files.begin(), files.end());
    }
};

struct FcSample {
    std::u16string path;
    std::u16string name;
    int32_t lowKey;
    int32_t highKey;
};

// The samples a tone entry plays, each with its keys.
std::vector<FcSample> fcToneSamples(const FcRun& run, const CSamplerObject& program, const CSamplerObject& tone)
{
    std::vector<FcSample> samples;
    if (tone.typeCode == 325 || tone.typeCode == 466) {
        SamplerObjectList entries;
        std::vector<int32_t> lows;
        std::vector<int32_t> highs;
        ListSampleSetSamples(run.file, tone.offset, tone.typeCode == 466, run.source, entries, lows, highs,
                             nullptr);
        // The three lists run in parallel, and the shortest one sets the end, so an entry without
        // both keys is left out.
        for (std::size_t i = 0; i < entries.size() && i < lows.size() && i < highs.size(); ++i)
            samples.push_back({ fcText(entries[i]->path), fcText(entries[i]->name), lows[i], highs[i] });
        return samples;
    }
    // A rhythm wave plays on its key block's note.
    const int64_t block = int64_t { tone.part } - program.offset - 176;
    // The key blocks start 176 bytes into the program, and the tone's part is its position in the
    // file. A position before the first block, inside a block or past the last key gives no
    // sample. With two whole blocks in between, the note is kFantomKitFirstNote + 2.
    if (block < 0 || block % kFantomKitKeyBlock != 0 || block / kFantomKitKeyBlock >= kFantomKitKeys)
        return samples;
    const auto note = static_cast<int32_t>(kFantomKitFirstNote + block / kFantomKitKeyBlock);
    samples.push_back({ fcText(tone.path), fcText(tone.name), note, note });
    return samples;
}

// One program. False on a confirmed cancel.
bool fcConvertProgram(FcRun& run, const CSamplerObject& request, const CSamplerObject& program, int32_t index,
                      int32_t count)
{
    const std::u16string display = fcText(program.name);
    if (run.multi) {
        // A part outside 0 to 15 has no channel to go to; the program is passed over and the run
        // goes on. The check also guards the array index here and in fcWriteChannels.
        if (program.part < 0 || program.part >= kFcChannels)
            return true;
        std::u16string& channel = run.channelNames[static_cast<std::size_t>(program.part)];
        channel = channel.empty() ? (display.size() > 4 ? display.substr(4) : display) : std::u16string();
    }
    // Drops the four characters in front of the name, so "A01 Piano" becomes "Piano". A name of
    // four characters or fewer is kept whole.
    const std::u16string name = display.size() > 4 ? display.substr(4) : display;
    const std::u16string heading = u"Converting Fantom " + fcKind(program.typeCode) + u" " + QuoteStr(name);
    // Progress moves per program: the second of four stands at 0.25. The tone and sample steps
    // below change the text but not the fraction.
    const float fraction = count > 0 ? static_cast<float>(index) / static_cast<float>(count) : 0.0f;
    if (run.step(fraction, heading + u"..."))
        return false;

    // Holds the program's settings for all its tones. BuildFantomZone fills it at the first
    // sample, and later calls reuse it.
    CZantrelStruct model;
    std::vector<std::unique_ptr<CZantrelStruct>> zones;
    for (const SamplerObjectPtr& tone : SubDirs_Fantom(program, nullptr)) {
        const int32_t code = tone->typeCode;
        // Only these four tone codes carry samples: 325 and 466 are sample sets with key ranges,
        // while 198 and 199 are single waves placed by their key block.
        if (code != 198 && code != 199 && code != 325 && code != 466)
            continue;
        const std::u16string toneName = fcText(tone->name);
        const std::vector<FcSample> samples = fcToneSamples(run, program, *tone);
        if (code == 325 || code == 466) {
            if (run.step(fraction, heading + u"; MS " + QuoteStr(toneName) + u"..."))
                return false;
        }
        if (samples.empty())
            continue;
        // The number after the name keeps tones of the same name in separate folders: "Piano" with
        // number 12 gives "Piano 0012".
        const std::u16string folder = AddPathSeparator(run.sampleFolder)
            + RTrimStr(SanitizeFileName(toneName)) + u" " + fcFourDigits(tone->volume);
        CreateFolder(folder, true);
        CZantrelStruct toneModel;
        for (const FcSample& sample : samples) {
            // A cancel here drops the zones gathered for this program before any reaches the
            // writer; sample files already written stay on disk.
            if (run.step(fraction, heading + u"; MS " + QuoteStr(toneName) + u"; Sample " + QuoteStr(sample.name)
                                       + u"..."))
                return false;
            auto zone = std::make_unique<CZantrelStruct>();
            // A sample that gives no zone is left out, and the rest of the tone is still
            // converted.
            if (BuildFantomZone(*zone, run.bank, model, toneModel, request, program, *tone, run.file, sample.path,
                                folder, sample.lowKey, sample.highKey, run.samples, run.sampleType)
                == kStatusConverted)
                zones.push_back(std::move(zone));
        }
    }
    if (run.multi) {
        // Several programs may share a channel, so their zones wait here until the last program is
        // done. The zones move to the run, which owns them from now on.
        for (std::unique_ptr<CZantrelStruct>& zone : zones)
            run.channelZones.emplace_back(program.part, std::move(zone));
        return true;
    }
    int32_t taken = 0;
    for (const std::unique_ptr<CZantrelStruct>& zone : zones)
        if (run.writer->AddSample(*zone) == kStatusConverted)
            ++taken;
    // No instrument is written when the writer took none of the zones.
    if (taken > 0)
        run.writeInstrument(name);
    return true;
}

// Multi mode: one instrument per channel that holds zones.
void fcWriteChannels(FcRun& run)
{
    std::array<bool, kFcChannels> used {};
    for (const auto& [channel, zone] : run.channelZones)
        used[static_cast<std::size_t>(channel)] = true;
    // Counts the channels with zones. With just one, the instrument takes the bank's name instead
    // of a channel name.
    const auto holding = std::count(used.begin(), used.end(), true);
    for (int32_t k = 0; k < kFcChannels; ++k) {
        int32_t taken = 0;
        // Zones go to the writer channel by channel and, within a channel, in the order the
        // programs were converted.
        for (const auto& [channel, zone] : run.channelZones)
            if (channel == k && run.writer->AddSample(*zone) == kStatusConverted)
                ++taken;
        if (taken == 0)
            continue;
        const std::u16string& named = run.channelNames[static_cast<std::size_t>(k)];
        if (holding == 1)
            run.writeInstrument(run.bankName);
        else if (!named.empty())
            run.writeInstrument(named);
        else
            run.writeInstrument(run.bankName + u" MIDI" + IntToStr(k + 1));
    }
    run.channelZones.clear();
}

// Builds the entry that stands for the whole file when the caller did not ask for a multi or a
// program.
SamplerObjectPtr fcRequest(const std::u16string& name, const std::u16string& path, int32_t code, int32_t offset)
{
    SamplerObjectPtr entry = NewSamplerObject();
    SetItemNameAndPath(*entry, name, path);
    entry->typeCode = code;
    entry->offset = offset;
    return entry;
}

} // namespace

// Builds the zone of one sample. The bank, program and tone models are filled on first use and
// marked by paramsApplied, so the caller must pass the same models for samples of the same tone
// and fresh ones for a new tone or program. Returns kStatusFailed when the sample gives no zone.
int32_t BuildFantomZone(CZantrelStruct& zone, CZantrelStruct& bank, CZantrelStruct& program, CZantrelStruct& tone,
                        const CSamplerObject&, const CSamplerObject& programEntry, const CSamplerObject& toneEntry,
                        const ByteArray& file, const std::u16string& samplePath, const std::u16string& sampleFolder,
                        int32_t lowKey, int32_t highKey, FantomWrittenSamples& written, int32_t sampleType)
{
    const int32_t code = programEntry.typeCode;
    if (bank.paramsApplied == 0)
        bank.paramsApplied = 1;
    if (program.paramsApplied == 0) {
        // The program starts from the bank's settings, and the patch is then read over them. The
        // mark is cleared after the copy so that the bank's own mark cannot stand for a patch that
        // has not been read.
        CopyZantrelStruct(program, bank);
        program.paramsApplied = 0;
        GetFantomPatchParams(file, programEntry.offset, code, program);
    }
    if (tone.paramsApplied == 0) {
        CopyZantrelStruct(tone, program);
        tone.paramsApplied = 0;
        if (GetToneParams(file, programEntry.offset, toneEntry.part, toneEntry.volume, code, tone)
            != kFantomToneDone) {
            AssertFailed(kFcSource, "BuildFantomZone", __LINE__);
            // The mark stays clear after a failure, so the next sample of this tone reads the
            // parameters again instead of using a half-filled model.
            tone.paramsApplied = 0;
            return kStatusFailed;
        }
    }
    CopyZantrelStruct(zone, tone);

    // A tone keeps its own key range: the sample's keys are cut to it.
    const int32_t low = std::max({ lowKey, tone.sample.lowKey, 0 });
    const int32_t high = std::min({ highKey, tone.sample.highKey, 127 });
    // Sample keys 0 to 60 in a tone of 48 to 72 leave 48 to 60; keys 0 to 40 leave nothing.
    // Testing this before the sample is written avoids files that no zone of this tone would use.
    if (low > high)
        return kStatusFailed;

    const auto known = std::find(written.sources.begin(), written.sources.end(), samplePath);
    std::u16string destination;
    // The three lists of written samples are parallel and must grow together. A failed sample is
    // entered too, with an empty destination, so later zones fail at once without another attempt.
    if (known == written.sources.end()) {
        CWAVFileInfo info;
        destination = fcWriteSample(samplePath, sampleFolder, sampleType, written.destinations, info);
        written.sources.push_back(samplePath);
        written.destinations.push_back(destination);
        written.infos.push_back(info);
        zone.sample.Copy(info);
    } else {
        const auto at = static_cast<std::size_t>(known - written.sources.begin());
        destination = written.destinations[at];
        zone.sample.Copy(written.infos[at]);
    }
    // A sample that cannot be read or written gives no zone.
    if (destination.empty())
        return kStatusFailed;
    zone.sampleFile = destination;

    CWAVFileInfo& s = zone.sample;
    int32_t root = 0;
    // For rhythm kits the root key comes from the tone's wave if one is found; otherwise the root
    // from the sample file's information stays.
    if (IsFantomRhythmCode(code) && FantomWaveRootKey(file, toneEntry.part, toneEntry.volume, root))
        s.rootKey = root;
    // Keys and velocities are set after the file's information was copied in, so that the tone's
    // ranges hold whatever the file carried.
    s.lowKey = low;
    s.highKey = high;
    s.lowVelocity = tone.sample.lowVelocity;
    s.highVelocity = tone.sample.highVelocity;
    zone.fadeLowVelo = tone.fadeLowVelo;
    zone.fadeHighVelo = tone.fadeHighVelo;
    // The tuning of file and tone adds up in cents: coarse 1 and -2 with fine 30 and 10 give -100
    // + 40 = -60.
    s.SetTuneCents((s.coarseTune + tone.sample.coarseTune) * 100 + s.fineTune + tone.sample.fineTune);
    zone.Finalize();
    return kStatusConverted;
}

// Runs the whole conversion. Without a request, or with one that is neither a multi nor a program,
// it converts the programs listed for the file. Returns kStatusFailed when no writer can be made
// or the user cancels.
int32_t FantomToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    CSampler** writer, void*, CProgressContext& context, CProgressInfo*& slots,
                    CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    FcRun run;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    run.source = request != nullptr && request->path != nullptr ? fcText(request->path) : source;
    if (GetFileNamePart(run.source) == u"fangsnd.svd") {
        // The newer layout keeps one sound file per folder: the folder
        // names the bank.
        run.bankName = GetFileNamePart(RemovePathSeparator(GetFolderPart(run.source)));
    }
    if (run.bankName.empty())
        run.bankName = u"Fantom Bank";

    std::unique_ptr<CSampler> made;
    if (GetClassObj(target, kFcSoundFileCode, made) != kStatusConverted || made == nullptr) {
        AssertFailed(kFcSource, "FantomToEXS", __LINE__);
        return kStatusFailed;
    }
    run.writer = made.get();
    // With an out parameter the caller takes over the writer, even if the run is cancelled later.
    // Otherwise it is destroyed when this function returns; run.writer stays usable until then in
    // both cases.
    if (writer != nullptr)
        *writer = made.release();
    run.owner = owner;
    run.context = &context;
    run.slots = &slots;
    run.programFolder = switches.outputFolder;
    run.sampleFolder = sampleFolder;
    run.sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    LoadFile(run.source, run.file);

    // Reports the instruments written so far on a cancel as well, so finished ones still reach the
    // results.
    const auto finish = [&](bool completed) {
        ReportWrittenFiles(results, run.written);
        return completed ? kStatusConverted : kStatusFailed;
    };

    const int32_t code = request != nullptr ? request->typeCode : 0;
    // The programs list below holds plain pointers into the request or into these objects, so they
    // must live until the last program is converted.
    SamplerObjectPtr own;
    SamplerObjectList listed;
    std::vector<const CSamplerObject*> programs;
    const CSamplerObject* asked = request;
    if (fcIsMulti(code)) {
        run.multi = true;
        listed = SubDirs_Fantom(*request, nullptr);
    } else if (fcIsProgram(code)) {
        programs.push_back(request);
        // With a single program asked for, its own name replaces the bank name.
        run.bankName = fcText(request->name);
    } else {
        const bool svd4 = IsSVD4(run.file);
        own = fcRequest(run.bankName, run.source, svd4 ? 459 : 319, GetFantomChunkLoc(run.file, u"PATa"));
        asked = own.get();
        listed = SubDirs_Fantom(*own, nullptr);
    }
    for (const SamplerObjectPtr& entry : listed)
        if (fcIsProgram(entry->typeCode))
            programs.push_back(entry.get());

    // Several programs get a subfolder named after the bank, for instruments and samples alike; a
    // single one goes straight into the given folders.
    if (programs.size() > 1) {
        const std::u16string folder = RTrimStr(SanitizeFileName(run.bankName));
        run.programFolder = AddPathSeparator(run.programFolder) + folder;
        run.sampleFolder = AddPathSeparator(run.sampleFolder) + folder;
        CreateFolder(run.programFolder, true);
        CreateFolder(run.sampleFolder, true);
    }
    const auto n = static_cast<int32_t>(programs.size());
    for (int32_t i = 0; i < n; ++i)
        if (!fcConvertProgram(run, *asked, *programs[static_cast<std::size_t>(i)], i, n))
            return finish(false);
    // Reached only when no program was cancelled, so a cancelled multi writes no instrument at
    // all.
    if (run.multi)
        fcWriteChannels(run);
    return finish(true);
}

} // namespace morvex
