/*
 * Turns an EOS bank into instrument files: the image is loaded or read from a disk, its samples
 * are extracted into a wave map, and each wanted preset in the table of contents is walked voice
 * by voice into the writer. The samples come first because the zone parameters are worked out with
 * the wave map. Positions count from the start of an image that has its 512-byte header, so chunk
 * offsets taken from the table get 512 added. Names of written files are gathered on the way and
 * handed to the results on leaving, also after a cancel.
 */
#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu/emu_disk.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/eos_bank.h"
#include "sampleimport/formats/emu/eos_samples.h"
#include "sampleimport/formats/emu/eos_zone.h"
#include "sampleimport/formats/emu_convert/emu_converters.h"
#include "sampleimport/formats/emu_convert/emu_convert_frame.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/note_names.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <memory>

namespace morvex {

namespace {

constexpr int64_t kEOSHeader = 512;
constexpr int64_t kEOSTocLength = 528;
constexpr int64_t kEOSTocStart = 532;
constexpr int32_t kEOSBankNameBytes = 8;
// EmuSamplesToWAV's header mode and naming scheme.
constexpr int32_t kEOSTagMode = 2;
constexpr int32_t kEOSNaming = 3;

// Table-of-contents entry k, when it lies wholly in the table and the image.
bool eosTocEntry(const ByteArray& image, int64_t k, int64_t& entry)
{
    // Callers count k up from 0 until this answers false, so a false result is their loop end.
    // With 32-byte entries and a length of 96, k = 0, 1 and 2 pass (k = 2 at 532 + 64 = 596), and
    // k = 3 ends the loop because 96 is not below 96.
    const int64_t length = emu::u32be(image, kEOSTocLength);
    entry = kEOSTocStart + kEOSTocEntryBytes * k;
    return kEOSTocEntryBytes * k < length && emu::fits(image, entry, kEOSTocEntryBytes);
}

// One preset being walked: its chunk, the window it is walked over, the
// next voice and whether that voice's link was looked at already.
struct EOSPresetFrame {
    int64_t preset;
    EmuRange range;
    int32_t voiceCount;
    int32_t voiceIndex = 0;
    // Position of the current voice. Voices differ in length with their zone counts, so it can
    // only be reached by stepping over the voices before it.
    int64_t voice;
    // A frame is resumed at the same voice once a linked preset is done; without this flag the
    // link would be looked at again instead of the voice's own zones being added.
    bool linkSeen = false;
};

EOSPresetFrame eosFrame(const ByteArray& image, int64_t preset, const EmuRange& range)
{
    // The voice count is a single byte at 29 of the chunk, so a preset has at most 255 voices.
    return EOSPresetFrame { preset, range, static_cast<int32_t>(emu::u8(image, preset + 29)), 0,
                            preset + kEOSFirstVoice };
}

EmuRange narrowed(const EmuRange& outer, int32_t keyLow, int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh)
{
    return EmuRange { std::max(keyLow, outer.keyLow), std::min(keyHigh, outer.keyHigh),
                      std::max(velocityLow, outer.velocityLow), std::min(velocityHigh, outer.velocityHigh) };
}

// The zones of the voice at `voice` (voice number `index` of its preset).
void addEOSVoiceZones(const ByteArray& image, CSampler& writer, const CWaveMap& waveMap, const EOSPresetFrame& frame,
                      bool& converted)
{
    const int64_t voice = frame.voice;
    const int32_t zones = static_cast<int32_t>(emu::u8(image, voice + 2));
    const int32_t offset = emu::s8(image, voice + 32);
    for (int32_t z = 0; z < zones; ++z) {
        const int64_t zone = voice + kEOSVoiceBytes + int64_t { kEOSZoneBytes } * z;
        // Zones follow their voice back to back, so once one leaves the image the later ones do
        // too.
        if (!emu::fits(image, zone, kEOSZoneBytes))
            break;
        const int16_t number = static_cast<int16_t>(emu::s16be(image, zone + 8));
        if (GetEOSPtr(image, number, u"E3S1") <= 0)
            continue;
        // Set as soon as the bank holds the sample, before GetEmuParams has its say: the preset
        // then counts as converted even if that call yields no zone.
        converted = true;
        int32_t keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127;
        GetEOSZoneRanges(image, voice, z, keyLow, keyHigh, velocityLow, velocityHigh, 0);
        const EmuRange r = narrowed(frame.range, keyLow, keyHigh, velocityLow, velocityHigh);
        EOSZoneRef ref;
        ref.voice = voice;
        ref.zone = zone;
        // Low bounds of 1 to 3 are widened to 0, while 4 and above stay as they are.
        ref.lowVelocity = r.velocityLow < 4 ? 0 : r.velocityLow;
        ref.highVelocity = r.velocityHigh;
        // The voice's signed offset moves the window the opposite way: keys 48..60 with offset -12
        // become 60..72. The clamp keeps shifted keys in 0..127, so 0..10 with offset 12 becomes
        // 0..0.
        ref.lowKey = std::clamp(r.keyLow - offset, 0, 127);
        ref.highKey = std::clamp(r.keyHigh - offset, 0, 127);
        auto model = std::make_unique<CZantrelStruct>();
        model->groupName = u"Voice " + IntToStr(frame.voiceIndex + 1) + u", " + KeyRange(ref.lowKey) + u"-"
            + KeyRange(ref.highKey);
        int64_t sampleChunk = 0;
        if (GetEmuParams(*model, image, waveMap, ref, sampleChunk) == 2)
            writer.AddSample(*model);
    }
}

} // namespace

void PrependBankHeader(ByteArray& image, const std::u16string& name, int32_t nameBytes)
{
    ByteArray extended;
    extended.Allocate(image.size() + kEOSHeader);
    // The smallest of the three limits wins, and a negative nameBytes counts as 0. A 12-character
    // name with nameBytes 8 puts 8 characters into the header.
    const std::size_t count = std::min<std::size_t>({ name.size(), static_cast<std::size_t>(std::max(nameBytes, 0)),
                                                      static_cast<std::size_t>(kEOSHeader) });
    for (std::size_t i = 0; i < count; ++i)
        extended[i] = static_cast<uint8_t>(name[i]);
    if (image.size() > 0)
        extended.CopyMem(kEOSHeader, image, 0, image.size());
    // The image is replaced last because the copy above still reads from it.
    image = std::move(extended);
}

// Scans the table from its start on each call, so the first entry wins when two carry the same
// number. The stored offset does not count the header: 1000 in the entry means image position
// 1512.
int64_t FindEOSPreset(const ByteArray& image, int32_t number)
{
    int64_t entry = 0;
    for (int64_t k = 0; eosTocEntry(image, k, entry); ++k)
        if (emu::tagAt(image, entry, "E4P1") && emu::s16be(image, entry + 12) == number)
            return int64_t { emu::u32be(image, entry + 8) } + kEOSHeader;
    return 0;
}

// Each turn of the loop looks at the top frame: it drops a finished preset, enters the current
// voice's link, or adds that voice's zones and steps to the next voice. `visited` only grows
// during the walk, so a preset linked by two voices is entered for the first one only, and a
// circle of links such as 1 to 2 to 1 comes to an end.
void ConvertEmuPreset(const ByteArray& image, CSampler& writer, const CWaveMap& waveMap, int64_t preset,
                      const EmuRange& range, std::vector<int32_t>& visited, bool& converted)
{
    // The walk keeps its own stack: a chain of links as long as the bank
    // allows must not run the thread out of stack. A linked preset's zones
    // come before the zones of the voice that links it, as in a recursion.
    std::vector<EOSPresetFrame> stack { eosFrame(image, preset, range) };
    while (!stack.empty()) {
        // This reference points into the vector and may dangle after a push_back, which is why the
        // link branch goes straight back to the top of the loop after pushing.
        EOSPresetFrame& frame = stack.back();
        if (frame.voiceIndex >= frame.voiceCount || !emu::fits(image, frame.voice, kEOSVoiceBytes)) {
            stack.pop_back();
            continue;
        }
        const int64_t voice = frame.voice;
        if (!frame.linkSeen) {
            frame.linkSeen = true;
            const int32_t linked = emu::s16be(image, voice + 28);
            if (emu::u8(image, voice + 24) == 1
                && std::find(visited.begin(), visited.end(), linked) == visited.end()) {
                // Noted before the search, so a number without a preset in the bank is not
                // searched for again by later voices.
                visited.push_back(linked);
                const int64_t target = FindEOSPreset(image, linked);
                if (target > 0) {
                    const auto byte = [&](int64_t at) { return static_cast<int32_t>(emu::u8(image, voice + at)); };
                    // The voice's bytes 12 and 15 bound the keys and 16 and 19 the velocities
                    // under which the linked preset sounds, cut down to the window this preset is
                    // itself walked over.
                    const EmuRange window = narrowed(frame.range, byte(12), byte(15), byte(16), byte(19));
                    stack.push_back(eosFrame(image, target, window));
                    continue;
                }
            }
        }
        addEOSVoiceZones(image, writer, waveMap, frame, converted);
        // The next voice begins behind this one's zones, so the step depends on the zone count at
        // byte 2, also when some of those zones were skipped.
        frame.voice = voice + kEOSVoiceBytes + int64_t { kEOSZoneBytes } * emu::u8(image, voice + 2);
        ++frame.voiceIndex;
        frame.linkSeen = false;
    }
}

// Runs in a fixed order: writer and options, folders, bank image, samples, presets, then the
// bank-wide file. Failures to get a writer or to read the bank return directly, since no
// instrument has been written by then; exits after that go through `stop`.
int32_t EOSToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& first, int32_t& second,
                 const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                 uint8_t&, CSamplerObject* request, void*, CProgressContext& context, CProgressInfo*& slots,
                 CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    if (!HasTargetWriter(target, "EOSToEXS"))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kEOSSourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const CImportOptions& opts = emu_convert::OptionsOrDefault(options);

    const std::u16string bankName = emu_convert::RequestName(request, source);
    const std::u16string outputFolder = emu_convert::ItemFolder(switches.outputFolder, bankName, opts);
    const std::u16string temporary = emu_convert::TemporaryFolder(opts);

    StringVector written;
    auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, text);
    };
    // Reports the files written so far whatever the status, so a cancel halfway still leaves the
    // finished instruments in the results.
    auto stop = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    if (step(0.0f, ConvertingText(bankName, u"reading Bank")))
        return stop(kStatusFailed);

    const std::u16string extension = GetExtension(source, true);
    const bool virtualSource = IsVirtualPath(source);
    int32_t location = first;
    ByteArray image;
    if (extension != u".eos" && extension != u".e4b") {
        if (ReadEmu(GetDevicePart(source), image, location, second, typeCode) != 2)
            return kStatusFailed;
        // Replaced, never appended: a second conversion of the bank must
        // leave one copy of it.
        SaveFileReplace(temporary + SanitizeFileName(bankName) + u".eos", image);
    } else {
        if (!LoadFile(source, image))
            return kStatusFailed;
        // A file starting with "FORM" has no header yet. Adding one moves everything by 512, so a
        // requested position of 1000 must become 1512 to match the presets below; 0 must stay 0
        // because it asks for the whole bank.
        if (emu::tagAt(image, 0, "FORM")) {
            PrependBankHeader(image, bankName, kEOSBankNameBytes);
            if (location != 0)
                location += static_cast<int32_t>(kEOSHeader);
        }
    }

    if (step(0.5f, ConvertingText(bankName, u"extracting samples from source")))
        return stop(kStatusFailed);
    const std::u16string samples = emu_convert::ItemFolder(sampleFolder, bankName, opts);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);
    CWaveMap waveMap;
    const int32_t sampleType = GetSampleFileType(target, switches.writeAiff != 0);
    const int32_t extracted =
        EmuSamplesToWAV(image, kEOSTagMode, AddPathSeparator(samples), waveMap, sampleType, kEOSNaming);
    if (extracted != kStatusConverted)
        return stop(extracted);
    writer->AddWaveMap(waveMap);

    const bool singlePreset = !virtualSource && location != 0;
    int64_t entry = 0;
    for (int64_t k = 0; eosTocEntry(image, k, entry); ++k) {
        if (!emu::tagAt(image, entry, "E4P1"))
            continue;
        const int64_t preset = int64_t { emu::u32be(image, entry + 8) } + kEOSHeader;
        // The location is compared with the chunk position including the header. On a virtual path
        // it selects nothing, and the loop goes through every preset.
        if (!virtualSource && location != 0 && location != preset)
            continue;
        const std::u16string presetName = GetStringFromByteArray(image, entry + 14, 16);
        if (step(0.5f, ConvertingText(bankName, u"parsing " + QuoteStr(presetName))))
            return stop(kStatusFailed);
        // Starts with the preset's own number, so a link leading back to it is not followed.
        std::vector<int32_t> visited { emu::s16be(image, entry + 12) };
        bool converted = false;
        ConvertEmuPreset(image, *writer, waveMap, preset, EmuRange {}, visited, converted);
        // A preset without a single zone whose sample is in the bank gets no instrument file.
        if (converted) {
            // The writer enters a stored file only into an empty list.
            StringVector stored;
            writer->AddParameters(outputFolder, SanitizeFileName(presetName), 1, stored);
            written.insert(written.end(), stored.begin(), stored.end());
            if (singlePreset)
                break;
        }
    }

    if (step(0.9f, MakeWritingProgressText(bankName, target)))
        return stop(kStatusFailed);
    // Only a request for the whole bank also gets a file under the bank's name.
    if (location == 0) {
        StringVector stored;
        writer->WriteFile(outputFolder, SanitizeFileName(bankName), stored);
        written.insert(written.end(), stored.begin(), stored.end());
    }
    if (step(0.0f, ConvertingText(bankName, u"")))
        return stop(kStatusFailed);
    return stop(kStatusConverted);
}

} // namespace morvex
