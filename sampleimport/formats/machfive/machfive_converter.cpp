/*
 * Converts a single preset, or a multi whose 16 slots name presets, into one instrument. A sample
 * pass walks the keygroups of each preset, merges two-reference keygroups of mono files into one
 * stereo file where it can, and has every distinct sample located and converted. A preset changed
 * by a merge is saved to the temp folder and its list entry redirected, so the zone pass that
 * follows loads the rewritten copy and makes one zone per remaining reference. Both passes step
 * through the same variable-length records, so their offset arithmetic has to stay in agreement.
 */
#include "sampleimport/formats/machfive/machfive_converter.h"

#include "sampleimport/formats/machfive/machfive_zone.h"
#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/search_list.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/collection.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <vector>

namespace morvex {

namespace {

constexpr const char* kM5cConverterName = "MachFiveToEXS";
constexpr int32_t kM5cSourceType = 292;
constexpr int64_t kM5cCountAt = 3660;
constexpr int64_t kM5cFirstKeygroup = 3664;
constexpr int64_t kM5cPlainKeygroup = 968;
constexpr int64_t kM5cReferenceHead = 28;
constexpr int32_t kM5cSlots = 16;
constexpr int64_t kM5cFirstSlot = 1324;
constexpr int64_t kM5cSlotBytes = 864;
constexpr int32_t kM5cSd2Type = 218;
constexpr int32_t kM5cAiffType = 199;
constexpr int32_t kM5cWavType = 198;
// A cancel once samples may have been written.
constexpr int32_t kM5cCancelledLate = 3;

// The sum is made in 64 bits, so adding a 32-bit length read from the file cannot wrap round to a
// small value. Negative offsets and counts are refused, and a count of 0 at the very end fits.
bool m5cFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && at + count <= static_cast<int64_t>(bytes.size());
}

// The bounds are tested first, so a tag looked for past the end of the data is simply absent and
// ends or skips a walk instead of reading outside the array.
bool m5cTag(const ByteArray& bytes, int64_t at, const char16_t* tag)
{
    return m5cFits(bytes, at, 4) && GetStringFromByteArray(bytes, at, 4) == tag;
}

// A name field of a multi slot: up to its first zero byte, trimmed.
std::u16string m5cSlotText(const ByteArray& multi, int64_t at)
{
    return TrimControlChars(GetStringFromByteArray(multi, at, 32, 1, false, true));
}

// One sample reference: its text (with its length) and the path it names.
struct M5cReference {
    // Counts the bytes stored in the preset, whereas the text is trimmed and may be shorter; steps
    // to the next record must use this value.
    int32_t length = -1; // -1: the reference does not fit in the preset
    std::u16string text;
    std::u16string path;
};

// A record is a 28-byte head, whose last four bytes hold the text length, followed by the text: a
// length of 9 makes 37 bytes. The result keeps its -1 until head and text are both known to fit,
// and callers test for that before using the path.
M5cReference m5cReference(const ByteArray& preset, int64_t at, const std::u16string& bank)
{
    M5cReference ref;
    if (!m5cFits(preset, at, kM5cReferenceHead))
        return ref;
    const int32_t length = GetFourMotorola(preset, at + 24);
    if (length < 0 || !m5cFits(preset, at + kM5cReferenceHead, length))
        return ref;
    ref.length = length;
    ref.text = length > 0 ? RTrimStr(GetStringFromByteArray(preset, at + kM5cReferenceHead, length, 1, false, true))
                          : std::u16string();
    const std::u16string separator = GetPathSeparator(bank);
    std::u16string relative = ref.text;
    // The stored text is taken to use "/" between folders, so it is only translated where the
    // bank's path uses another separator.
    if (separator != u"/")
        relative = ReplaceStr(relative, u"/", u"\\", true);
    ref.path = AddPathSeparator(bank) + relative;
    return ref;
}

// The description and the sample data of one file of a split pair.
bool m5cReadMono(const std::u16string& path, CWAVFileInfo& info, ByteArray& data, int32_t& type)
{
    type = GetFileTypeCode(path);
    // A file of this type is loaded whole as sample data, without reading a header. Its bit depth
    // is left to the caller, which falls back to 16.
    if (type == kM5cSd2Type) {
        info.Reset();
        info.dataBytes = static_cast<int32_t>(std::min<int64_t>(FileLen(path), INT32_MAX));
        return LoadFile(path, data);
    }
    ReadWAVFileInfo(path, info, type);
    // Only a mono file with a known size and bit depth can become one side of a pair; a stereo
    // file fails here and the keygroup keeps its two references.
    if (info.dataBytes <= 0 || info.bitsPerSample <= 0 || info.channels != 1)
        return false;
    // Loads just the sample data, since header bytes would be interleaved as if they were audio.
    return LoadFile(path, data, int64_t { info.dataOffset }, info.dataBytes);
}

// Writes the stereo file of a split pair; false leaves nothing behind.
bool m5cWriteCombined(const std::u16string& left, const std::u16string& right, const std::u16string& combined)
{
    CWAVFileInfo leftInfo;
    CWAVFileInfo rightInfo;
    ByteArray leftData;
    ByteArray rightData;
    int32_t leftType = 0;
    int32_t rightType = 0;
    if (!m5cReadMono(left, leftInfo, leftData, leftType) || !m5cReadMono(right, rightInfo, rightData, rightType))
        return false;
    const int32_t bits = leftInfo.bitsPerSample > 0 ? leftInfo.bitsPerSample : 16;
    // AIFF and Sound Designer II files store the high byte of a sample first, so they need another
    // mode than WAV data.
    const int32_t mode = leftType == kM5cSd2Type || leftType == kM5cAiffType ? 3 : 0;
    Interleave(leftData, rightData, bits, mode);
    // The left file's description becomes that of the result. Size and channel count must be
    // updated after interleaving and before the header is built from them: two sides of 1000 bytes
    // give 2000 bytes in 2 channels.
    leftInfo.bitsPerSample = bits;
    leftInfo.dataBytes = static_cast<int32_t>(std::min<uint64_t>(leftData.size(), INT32_MAX));
    leftInfo.channels = 2;
    ByteArray header;
    ByteArray trailer;
    WriteSampleHeader(header, trailer, 1, leftInfo, kM5cWavType, 0);
    return WriteSampleFile(combined, header, leftData, trailer, kM5cWavType) == kStatusConverted;
}

// The reference text's bytes, 8 bits per character.
ByteArray m5cTextBytes(const std::u16string& text)
{
    ByteArray bytes;
    bytes.Allocate(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<unsigned char>(text[i] & 0xFF);
    return bytes;
}

// Replaces the two references at `at` by one naming `combinedName` in the
// folder of the first one's text.
void m5cRewritePair(ByteArray& preset, int64_t keygroup, int64_t at, const M5cReference& first,
                    const M5cReference& second, const std::u16string& combinedName)
{
    // Keeps the folder part with its closing slash, so "Samples/Pad.L.wav" is replaced by
    // "Samples/Pad.S.wav"; a text without a slash gives the bare name.
    std::u16string folderText;
    const std::size_t slash = first.text.find_last_of(u"/\\");
    if (slash != std::u16string::npos)
        folderText = first.text.substr(0, slash + 1);
    const ByteArray text = m5cTextBytes(folderText + combinedName);
    ByteArray replacement;
    replacement.Allocate(kM5cReferenceHead + text.size());
    // The head is copied from the first reference because it also carries the "SRf1" tag, at
    // keygroup offset 840. Without it the zone pass would take the keygroup for a plain one and
    // step by the wrong size.
    for (int64_t i = 0; i < kM5cReferenceHead; ++i)
        replacement[i] = preset[at + i];
    SetFourMotorola(replacement, 24, static_cast<int32_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i)
        replacement[kM5cReferenceHead + i] = text[i];
    // The reference count drops to 1 to match the single record that now follows it.
    SetFourMotorola(preset, keygroup + 832, 1);
    // Uses the stored lengths, not those of the trimmed texts. Two references of 10 bytes each
    // take 76 bytes; a new text of 10 needs 38, so all that follows moves forward by 38 bytes.
    const int64_t removed = 2 * kM5cReferenceHead + first.length + second.length;
    preset.ReplaceRange(replacement, static_cast<int32_t>(at), static_cast<int32_t>(removed));
}

} // namespace

// Names the stereo file after the left one: "Pad.L.wav" gives "Pad.S.wav" and "Pad-R.aif" gives
// "Pad-S.wav". Left marks are tested first, so a name holding both kinds is treated as a left one.
std::u16string MachFiveCombinedName(const std::u16string& leftName)
{
    std::u16string name;
    if (leftName.find(u".L") != std::u16string::npos || leftName.find(u"-L") != std::u16string::npos) {
        name = ReplaceStr(ReplaceStr(leftName, u".L", u".S", false), u"-L", u"-S", false);
    } else if (leftName.find(u".R") != std::u16string::npos || leftName.find(u"-R") != std::u16string::npos) {
        name = ReplaceStr(ReplaceStr(leftName, u".R", u".S", false), u"-R", u"-S", false);
    } else {
        // Without a capital mark the ".S" goes before the extension: "Pad.wav" becomes
        // "Pad.S.wav".
        const std::u16string extension = GetExtension(leftName, false);
        name = leftName.substr(0, leftName.size() - extension.size()) + u".S" + extension;
    }
    // A known audio extension is replaced, since the combined file is always written as WAV. Any
    // other ending stays part of the name, so "Pad.S" becomes "Pad.S.wav".
    const std::u16string extension = GetExtension(name, true);
    if (extension == u".aif" || extension == u".aiff" || extension == u".wav" || extension == u".sd2")
        return name.substr(0, name.size() - extension.size()) + u".wav";
    return name + u".wav";
}

int32_t MachFiveToEXS(void* owner, std::u16string& source, int32_t&, const std::u16string& instrumentFolder,
                      const std::u16string& sampleFolder, int32_t& target, ScratchList&, void*,
                      CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                      SamplerObjectList& results, uint8_t& session)
{
    // Preparation.
    static_cast<void>(ShouldCopySamples(sampleFolder, options));
    const std::u16string combineSetting = ReadIniValue(u"MachFiveCombineSplitSamples");
    if (combineSetting != kNotThere) {
        const std::u16string value = LCaseStr(TrimControlChars(combineSetting));
        // Logged only: split pairs are combined whatever the setting says.
        if (value == u"yes" || value == u"true" || value == u"1")
            WriteLog(u"MachFiveCombineSplitSamples is true");
    }
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const std::u16string name = TrimControlChars(StripExtension(GetFileNamePart(source)));
    std::u16string programFolder = switches.outputFolder;
    std::u16string samples = sampleFolder;
    if (options != nullptr && options->folderPerInstrument > 0) {
        programFolder = AddPathSeparator(programFolder) + name;
        samples = AddPathSeparator(sampleFolder) + SanitizeFileName(name);
    }
    const std::u16string sourceFolder = AddPathSeparator(GetFolderPart(source));
    CreateFolder(RemovePathSeparator(programFolder), true);
    if (!HasTargetWriter(target, kM5cConverterName))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kM5cSourceType, writer) != kStatusConverted)
        return kStatusFailed;

    StringVector written;
    // The list is captured by reference, so each later return reports what it holds by then.
    const auto finish = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    if (ReportStep(owner, context, slots, 0, 0.0f, ConvertingText(name, u"reading MachFive file")))
        return finish(kStatusFailed);
    ByteArray multi;
    const bool isMulti = GetExtension(source, false) == u".m5m";
    if (isMulti && !LoadFile(source, multi))
        return finish(kStatusFailed);
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    const std::u16string bank = FindM5bFolder(source);
    // The folder that holds the bank: for "/Banks/Piano.m5b" this is "/Banks", where the other
    // banks named by a multi are looked for.
    const std::u16string banksRoot = RemovePathSeparator(GetFolderPart(RemovePathSeparator(bank)));
    const std::u16string separator = GetPathSeparator(source);

    // The preset list.
    std::vector<std::u16string> presets;
    if (!isMulti) {
        presets.push_back(source);
    } else {
        // One entry per slot, filled or not. The zone pass computes the slot's offset from the
        // index, so unused slots stay as empty strings and must not be removed.
        presets.assign(kM5cSlots, std::u16string());
        std::u16string scannedBank;
        bool scanned = false;
        std::vector<std::u16string> files;
        for (int32_t n = 0; n < kM5cSlots; ++n) {
            const int64_t slot = kM5cFirstSlot + kM5cSlotBytes * n;
            if (!m5cFits(multi, slot, kM5cSlotBytes) || GetTwoMotorolaSigned(multi, slot + 108) != 0)
                continue;
            // Bank and preset names are 32-byte fields at offsets 4 and 36. The check that the
            // whole slot fits covers both, as m5cSlotText does no test of its own.
            const std::u16string slotBank = m5cSlotText(multi, slot + 4) + u".m5b";
            const std::u16string wanted = LCaseStr(m5cSlotText(multi, slot + 36) + u".m5p");
            // The file list is kept while consecutive slots name the same bank, so slots of banks
            // A, A, B, A cause three scans.
            if (!scanned || slotBank != scannedBank) {
                scanned = true;
                scannedBank = slotBank;
                std::u16string folder = banksRoot + separator + slotBank + separator + u"Presets";
                // If the named bank has no such folder beside the source's bank, the presets of
                // the source's own bank are searched instead.
                if (!IsFolder(folder))
                    folder = AddPathSeparator(bank) + u"Presets";
                files.clear();
                ScanFolder(folder, { u".m5p" }, files, 0);
            }
            // Names are compared in lower case and the first match wins. A slot without a match
            // stays empty and is passed over by both passes.
            for (const std::u16string& file : files)
                if (LCaseStr(GetFileNamePart(file)) == wanted) {
                    presets[n] = file;
                    break;
                }
        }
    }
    if (ReportStep(owner, context, slots, 0, 0.35f, ConvertingText(name, u"referencing samples from source")))
        return finish(kStatusFailed);

    // Sample pass.
    StringVector converted;
    // Each entry holds the first path, the second path and the combined path.
    std::vector<std::array<std::u16string, 3>> pairs;
    StringVector& searchFolders = SampleSearchList();
    CWaveMap waveMap;
    int32_t counter = 0;
    // Taken by reference because a rewritten preset replaces its entry with the path of the temp
    // copy.
    for (std::u16string& presetPath : presets) {
        if (presetPath.empty())
            continue;
        ByteArray preset;
        if (!LoadFile(presetPath, preset) || !m5cFits(preset, kM5cCountAt, 4))
            return finish(kStatusFailed);
        const int32_t keygroups = GetFourMotorola(preset, kM5cCountAt);
        bool changed = false;
        int64_t at = kM5cFirstKeygroup;
        // The stored count is only an upper limit: the walk also ends at the first position
        // without a "keyg" tag. A count of 0 or less gives no round at all.
        for (int32_t i = 0; i < keygroups; ++i) {
            if (!m5cTag(preset, at, u"keyg"))
                break;
            // A match also proves that the reference count at offset 832 lies inside the data. A
            // keygroup without the tag has a fixed size and is stepped over.
            if (!m5cTag(preset, at + 840, u"SRf1")) {
                at += kM5cPlainKeygroup;
                continue;
            }
            const int64_t keygroup = at;
            const int32_t count = GetFourMotorola(preset, keygroup + 832);
            int64_t r = keygroup + 836;
            bool walked = true;
            for (int32_t j = 0; j < count; ++j) {
                M5cReference ref = m5cReference(preset, r, bank);
                if (ref.length < 0) {
                    walked = false;
                    break;
                }
                std::u16string samplePath = ref.path;
                bool combinedPair = false;
                // Only a keygroup of exactly two references is rewritten:
                // with more, the references behind the pair would be left
                // where the next keygroup is looked for.
                if (count == 2 && j == 0) {
                    // The second record starts right behind the first one's text; its length is -1
                    // if it does not fit, which rules out the merge.
                    const M5cReference second = m5cReference(preset, r + kM5cReferenceHead + ref.length, bank);
                    if (second.length >= 0 && !ReferenceLeavesFolder(ref.text) && !ReferenceLeavesFolder(second.text)
                        && !IsFolder(ref.path) && !IsFolder(second.path) && FileExists(ref.path)
                        && FileExists(second.path)) {
                        std::u16string combined;
                        // Later keygroups that start with the same first file reuse the combined
                        // path already chosen for it.
                        for (const auto& pair : pairs)
                            if (pair[0] == ref.path) {
                                combined = pair[2];
                                break;
                            }
                        if (combined.empty()) {
                            combined = GetFolderPart(ref.path) + MachFiveCombinedName(GetFileNamePart(ref.path));
                            pairs.push_back({ ref.path, second.path, combined });
                        }
                        // A combined file that already exists is used as it is; only a missing one
                        // is written.
                        bool ready = FileExists(combined);
                        if (!ready)
                            ready = m5cWriteCombined(ref.path, second.path, combined);
                        if (ready) {
                            m5cRewritePair(preset, keygroup, r, ref, second, GetFileNamePart(combined));
                            samplePath = combined;
                            changed = true;
                            combinedPair = true;
                        } else {
                            // Nothing in the preset has changed at this point, so the loop goes on
                            // with both references as two separate samples.
                            WriteLog(QuoteStr(combined) + u" could not be written!");
                        }
                    }
                }
                // Keygroups often share samples; only a path not met before in this conversion is
                // counted, reported and passed to the locator.
                if (FindOrAddString(converted, samplePath) < 0) {
                    ++counter;
                    const std::u16string display = StripExtension(GetFileNamePart(samplePath));
                    const float percent = keygroups > 0 ? static_cast<float>(i) / static_cast<float>(keygroups) : 0.0f;
                    if (ReportStep(owner, context, slots, 0, percent,
                                   ConvertingText(name, u"referencing " + QuoteStr(display))))
                        return finish(kM5cCancelledLate);
                    // The locator takes its reference by non-const reference, so it is given a
                    // copy.
                    std::u16string reference = samplePath;
                    std::u16string result;
                    const int32_t status
                        = LocateAndConvertSample(owner, reference, result, display, counter, samples, sourceFolder,
                                                 source, kM5cSourceType, target, options, searchFolders, sampleType);
                    if (status != kStatusConverted)
                        return finish(status);
                }
                // The length is read again from the preset because a merge has replaced the
                // record. With a text of 10 bytes, r moves by 38 to the end of the new record,
                // where the next keygroup starts; ref.length would still describe the old one.
                r += kM5cReferenceHead + GetFourMotorola(preset, r + 24);
                // The second reference is gone from the data, but count still says 2, so another
                // round would read the next keygroup as a reference.
                if (combinedPair)
                    break;
            }
            // The next keygroup starts where the last reference ends, so a reference that does not
            // fit leaves no known place to go on from. What was done so far is kept.
            if (!walked)
                break;
            at = r;
        }
        if (changed) {
            // Renamed over an older copy, so a file (or link) of that name
            // in the shared folder is replaced, never written through.
            presetPath = GetTempFolder() + GetFileNamePart(presetPath);
            // Only the copy in the temp folder is written; the source preset keeps its two
            // references.
            SaveFileReplace(presetPath, preset);
        }
    }

    // Zone pass.
    writer->AddWaveMap(waveMap);
    for (std::size_t k = 0; k < presets.size(); ++k) {
        if (presets[k].empty())
            continue;
        const std::u16string presetName = StripExtension(GetFileNamePart(presets[k]));
        if (ReportStep(owner, context, slots, 0, 0.55f, ConvertingText(name, u"parsing " + QuoteStr(presetName))))
            return finish(kM5cCancelledLate);
        // Loaded afresh from the list entry, so a preset with merged pairs is read in its
        // rewritten form.
        ByteArray preset;
        if (!LoadFile(presets[k], preset) || !m5cFits(preset, kM5cCountAt, 4))
            return finish(kStatusFailed);
        const int32_t keygroups = GetFourMotorola(preset, kM5cCountAt);
        int64_t at = kM5cFirstKeygroup;
        for (int32_t i = 0; i < keygroups; ++i) {
            if (!m5cTag(preset, at, u"keyg"))
                break;
            if (!m5cTag(preset, at + 840, u"SRf1")) {
                at += kM5cPlainKeygroup;
                continue;
            }
            // For a merged keygroup this is now 1, so the stereo file gives one zone instead of
            // two.
            const int32_t count = GetFourMotorola(preset, at + 832);
            int64_t r = at + 836;
            bool walked = true;
            for (int32_t j = 0; j < count; ++j) {
                // The same limits as in m5cReference, repeated here because this pass needs the
                // length alone.
                if (!m5cFits(preset, r, kM5cReferenceHead)) {
                    walked = false;
                    break;
                }
                const int32_t length = GetFourMotorola(preset, r + 24);
                if (length < 0 || !m5cFits(preset, r + kM5cReferenceHead, length)) {
                    walked = false;
                    break;
                }
                // Maps the keygroups of each preset onto 0.55 to 0.9: keygroup index 10 of 20
                // gives 0.725.
                const float percent
                    = 0.55f + 0.35f * (keygroups > 0 ? static_cast<float>(i) / static_cast<float>(keygroups) : 0.0f);
                if (ReportStep(owner, context, slots, 0, percent,
                               ConvertingText(name, u"converting KeyGroup " + IntToStr(i + 1) + u" of "
                                                        + IntToStr(keygroups))))
                    return finish(kM5cCancelledLate);
                MachFiveZoneRef ref;
                ref.sampleFolder = bank;
                ref.keygroupPos = at;
                ref.sampleRecordPos = r;
                // The slot's offset in the multi, for example 1324 + 2 * 864 = 3052 for the third
                // slot. For a single preset k is 0 and the multi array passed along is empty.
                ref.perfPos = kM5cFirstSlot + kM5cSlotBytes * static_cast<int64_t>(k);
                ref.sampleIndex = j;
                ref.sampleCount = count;
                AddMachFiveZone(*writer, preset, multi, ref);
                r += kM5cReferenceHead + length;
            }
            if (!walked)
                break;
            at = r;
        }
    }

    // Writing.
    if (ReportStep(owner, context, slots, 0, 0.9f, ConvertingText(name, u"creating and writing Zantrel file")))
        return finish(kM5cCancelledLate);
    // Comes after all zones have been handed over; the list passed here is the one that finish
    // reports.
    writer->AddParameters(programFolder, name, 1, written);
    LogMessageHook(session, name);
    return finish(kStatusConverted);
}

} // namespace morvex
