/*
 * Turns Emulator III family and Emax II banks into instrument files, one for each wanted preset
 * that has content. The image is first brought into one form: a missing header is added and an
 * Emax II bank is converted. Only then are the samples extracted into the wave map and the layout
 * read, which the preset listing and the zone building both rely on. A preset's key map is cut
 * into runs of keys sharing a voice entry, and a run gives up to two zones, one per layer.
 */
#include "sampleimport/formats/emu/emax_bank.h"
#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/formats/emu/emu_disk.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/esi_samples.h"
#include "sampleimport/formats/emu/esi_zone.h"
#include "sampleimport/formats/emu_convert/emu_converters.h"
#include "sampleimport/formats/emu_convert/emu_convert_frame.h"
#include "sampleimport/samples/slice_zones.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <array>
#include <memory>

namespace morvex {

namespace {

constexpr int64_t kESiHeader = 512;
constexpr int64_t kESiLink = 49;
constexpr int64_t kESiEntryCount = 53;
constexpr int64_t kESiKeyMap = 54;
constexpr int32_t kESiKeys = 88;
// The voice entries begin where the key map ends: 54 + 88 = 142.
constexpr int64_t kESiEntries = 142;
constexpr int64_t kESiEntryBytes = 4;
// ESiToWAV's header mode and naming scheme.
constexpr int32_t kESiTagMode = 2;
constexpr int32_t kESiNaming = 3;
// A sample table entry below this names no sample data.
constexpr int64_t kESiFirstSamplePosition = 0x400000;
// The single-preset item of a disk, read as its bank (47).
constexpr int32_t kESiDiskPreset = 48;
constexpr int32_t kESiDiskBank = 47;

constexpr std::array<const char16_t*, 5> kESiFileEndings = { u".esi", u".e3b", u".e3x", u".em1", u".emx" };

// One zone per layer of the voice entry at `entry` over the key indexes
// `low` .. `high`.
void addESiRun(const ByteArray& image, CSampler& writer, const CWaveMap& waveMap, int64_t preset, int64_t entry,
               int64_t records, int32_t low, int32_t high, const E3BankLayout& layout, bool& content)
{
    for (int32_t layer = 0; layer < 2; ++layer) {
        // Layer 0 takes its voice record number from byte 3 of the entry and layer 1 from byte 2.
        // The byte is signed, and a negative one means the entry does not use that layer.
        const int32_t slot = emu::s8(image, entry + (layer == 0 ? 3 : 2));
        if (slot < 0)
            continue;
        const int64_t record = records + int64_t { kESiVoiceBytes } * slot;
        if (!emu::fits(image, record, kESiVoiceBytes))
            continue;
        const int32_t number = GetESiSampleNum(image, record, layout.bankType);
        if (number < 0)
            continue;
        const int64_t at = int64_t { layout.sampleTable } + 4 * int64_t { number };
        // Read as a signed value, so an entry with its top bit set turns negative and fails the
        // test below, just like one outside the image, which counts as 0.
        const int64_t position = emu::fits(image, at, 4) ? static_cast<int32_t>(emu::u32le(image, at)) : 0;
        if (position < kESiFirstSamplePosition)
            continue;
        // Set before AddESiSample and whatever comes of it, so a preset counts as having content
        // once a zone was tried.
        content = true;
        ESiVoiceRef ref;
        ref.preset = preset;
        ref.groupModePos = entry;
        ref.voiceTableStart = records;
        ref.voiceIndex = slot;
        // These are indexes into the 88-key map, 0 to 87, and not note numbers.
        ref.keyLowIndex = low;
        ref.keyHighIndex = high;
        GetE3VelocityRange(image, preset, entry, layer, ref.velocityLow, ref.velocityHigh);
        ref.first = layer == 0 ? 1 : 0;
        AddESiSample(writer, image, waveMap, ref, layout);
    }
}

// An ".em1" file's Emax II bank lies behind one line of text: the bytes
// through its first line feed within the first 512 (513 bytes without one,
// as the listing reads the file) go before the bank gets its header.
void dropEmaxTextLine(ByteArray& image)
{
    int64_t cut = kESiHeader + 1;
    for (int64_t i = 0; i < std::min<int64_t>(kESiHeader, static_cast<int64_t>(image.size())); ++i)
        if (image.data()[i] == '\n') {
            cut = i + 1;
            break;
        }
    // A line feed at index 20 removes 21 bytes. A file shorter than the cut ends up empty instead
    // of being cut past its end.
    image.RemoveRange(0, static_cast<int32_t>(std::min<int64_t>(cut, static_cast<int64_t>(image.size()))));
}

} // namespace

// The table holds where presets end, so a preset starts at the end of the entry before it. With a
// base of 1000 and the values 1000 (just before the table), 1400, 1400 and 1900, preset 0 starts
// at 0 in the preset area, preset 1 is absent because its end does not pass 400, and preset 2
// starts at 400.
std::vector<ESiPresetEntry> ListESiPresets(const ByteArray& image, const E3BankLayout& layout)
{
    std::vector<ESiPresetEntry> presets;
    const int64_t base = layout.presetBias;
    for (int32_t i = 0; i < layout.presetCount; ++i) {
        const int64_t at = int64_t { layout.presetTable } + 4 * int64_t { i };
        // Eight bytes from at - 4 cover both the previous entry and this one.
        if (!emu::fits(image, at - 4, 8))
            break;
        // Subtracted in 64 bits, so a table value below the base turns negative instead of
        // wrapping to a huge position.
        const int64_t previous = int64_t { emu::u32le(image, at - 4) } - base;
        const int64_t end = int64_t { emu::u32le(image, at) } - base;
        if (end <= 0 || end <= previous)
            continue;
        const int64_t start = int64_t { layout.presetArea } + previous;
        if (!emu::fits(image, start, 16))
            break;
        // The table index is kept, gaps included, because links name presets by it; the place in
        // the returned list would not match.
        presets.push_back({ i, start, RTrimStr(GetStringFromByteArray(image, start, 16, 1, false, true)) });
    }
    return presets;
}

// Recurses into the linked preset before adding its own zones. The link is one byte, so no more
// than 255 different indexes can be entered through links, and `visited` lets each in once, which
// bounds the recursion even when presets link in a circle.
int32_t ESiPresetToEXS(const ByteArray& image, CSampler& writer, int64_t preset, const E3BankLayout& layout,
                       std::vector<int32_t>& visited, bool& content, const CWaveMap& waveMap, int32_t depth)
{
    // The link is stored one higher than the index, leaving 0 for no link: 5 means preset 4.
    const int32_t link = static_cast<int32_t>(emu::u8(image, preset + kESiLink));
    if (link != 0) {
        const int32_t j = link - 1;
        const int64_t linked = GetE3ObjectPos(image, j, 0, layout);
        if (linked > 0 && std::find(visited.begin(), visited.end(), j) == visited.end()) {
            visited.push_back(j);
            // The linked preset's zones join this preset's file, so it
            // counts as content of this preset too.
            bool linkedContent = false;
            ESiPresetToEXS(image, writer, linked, layout, visited, linkedContent, waveMap, depth + 1);
            content = content || linkedContent;
        }
    }
    // Checked after the link, so a preset cut off by the end of the image still keeps the zones
    // its linked preset added.
    if (!emu::fits(image, preset, kESiEntries))
        return 2;
    const int64_t entries = static_cast<int64_t>(emu::u8(image, preset + kESiEntryCount));
    // The voice records begin behind the last 4-byte entry: with 3 entries they start at 142 + 12
    // = 154 from the preset.
    const int64_t records = preset + kESiEntries + kESiEntryBytes * entries;
    for (int32_t key = 0; key < kESiKeys;) {
        // A negative map byte marks a key without a voice entry.
        const int32_t v = emu::s8(image, preset + kESiKeyMap + key);
        if (v < 0) {
            ++key;
            continue;
        }
        int32_t last = key;
        // Extends the run while the next key names the same entry. A map starting 5, 5, 5, -1, 5
        // and then another value gives runs 0..2 and 4..4: a gap splits an entry's keys into
        // separate zones.
        while (last + 1 < kESiKeys && emu::s8(image, preset + kESiKeyMap + last + 1) == v)
            ++last;
        const int64_t entry = preset + kESiEntries + kESiEntryBytes * v;
        if (emu::fits(image, entry, kESiEntryBytes))
            addESiRun(image, writer, waveMap, preset, entry, records, key, last, layout, content);
        key = last + 1;
    }
    return 2;
}

// Prepares the image fully before anything is taken from it: reading, header, type check, Emax II
// conversion, then samples and presets. The order matters because the sample extraction and the
// layout both read the converted image.
int32_t ESiToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& first, int32_t& second,
                 const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                 uint8_t&, CSamplerObject* request, void*, CProgressContext& context, CProgressInfo*& slots,
                 CImportOptions* options, SamplerObjectList& results, uint8_t&)
{
    if (!HasTargetWriter(target, "ESiToEXS"))
        return kStatusFailed;
    std::unique_ptr<CSampler> writer;
    if (GetClassObj(target, kESiSourceType, writer) != kStatusConverted)
        return kStatusFailed;
    ConversionSwitches switches;
    GetConversionOptions(owner, options, target, instrumentFolder, u"", switches);
    const CImportOptions& opts = emu_convert::OptionsOrDefault(options);

    const std::u16string bankName = emu_convert::RequestName(request, source);
    const std::u16string outputFolder = emu_convert::ItemFolder(switches.outputFolder, bankName, opts);
    const std::u16string samples = emu_convert::ItemFolder(sampleFolder, bankName, opts);
    CreateFolder(outputFolder, true);
    CreateFolder(samples, true);
    const std::u16string temporary = emu_convert::TemporaryFolder(opts);

    StringVector written;
    auto step = [&](float percent, const std::u16string& text) {
        return ReportStep(owner, context, slots, 0, percent, text);
    };
    auto stop = [&](int32_t status) {
        ReportWrittenFiles(results, written);
        return status;
    };
    if (step(0.0f, ConvertingText(bankName, u"reading Bank")))
        return stop(kStatusFailed);

    const std::u16string extension = GetExtension(source, true);
    int32_t kind = typeCode;
    int32_t location = first;
    bool singlePreset = false;
    // For this type `second` holds the bank's position on the disk, so the bank is read as a type
    // 47 item from there, with a parent of 0.
    if (kind == kESiDiskPreset) {
        location = second;
        kind = kESiDiskBank;
        singlePreset = true;
    }
    ByteArray image;
    const bool bankFile = std::find_if(kESiFileEndings.begin(), kESiFileEndings.end(), [&](const char16_t* ending) {
                              return extension == ending;
                          }) != kESiFileEndings.end();
    if (bankFile) {
        if (!LoadFile(source, image))
            return kStatusFailed;
        // The text line has to go first; once the header is in front, the line would no longer be
        // at the start where it is looked for.
        if (extension == u".em1")
            dropEmaxTextLine(image);
        // The header gets the file's own base name, not bankName, which may come from the request.
        if (extension != u".esi")
            PrependBankHeader(image, StripExtension(GetFileNamePart(source)), static_cast<int32_t>(kESiHeader));
    } else {
        const int32_t parent = singlePreset ? 0 : second;
        if (ReadEmu(GetRootPart(source), image, location, parent, kind) != 2)
            return kStatusFailed;
    }

    // Tested before any copy is saved, so a refused bank leaves nothing in the temporary folder.
    const int32_t bankType = GetEmuBankType(image);
    if (bankType >= kEmuBankEOS)
        return kStatusFailed;
    // The copies are replaced, never appended: converting a bank twice
    // leaves one copy of it.
    const std::u16string copy = temporary + SanitizeFileName(bankName);
    // The ".emx" copy is saved before the conversion changes the image, so it holds the bank as
    // read, while the ".esi" copy below holds the converted one. `bankType` keeps its Emax II
    // value, which the preset choice further down depends on.
    if (bankType == kEmuBankEmaxII) {
        SaveFileReplace(copy + u".emx", image);
        const int32_t converted = ConvertEmaxBank(image, bankName);
        if (converted != 2)
            return converted;
    }
    SaveFileReplace(copy + u".esi", image);

    if (step(0.35f, ConvertingText(bankName, u"extracting samples from source")))
        return stop(kStatusFailed);
    CWaveMap waveMap;
    std::u16string extractedName = bankName;
    const int32_t extracted = ESiToWAV(image, kESiTagMode, AddPathSeparator(samples), waveMap,
                                       GetSampleFileType(target, switches.writeAiff != 0), extractedName, kESiNaming);
    if (extracted != kStatusConverted)
        return stop(extracted);
    writer->AddWaveMap(waveMap);

    E3BankLayout layout;
    GetE3BankLayout(image, layout);
    const bool virtualSource = IsVirtualPath(source);
    int32_t result = 0;
    for (const ESiPresetEntry& preset : ListESiPresets(image, layout)) {
        // In an Emax II bank a single preset is picked by its name, since `location` then holds
        // the bank's place on the disk and not a preset's start. Listed names have trailing blanks
        // trimmed, and the match with bankName must be exact.
        if (bankType == kEmuBankEmaxII && singlePreset) {
            if (preset.name != bankName)
                continue;
        } else if (location > 0 && !virtualSource && preset.start != location) {
            continue;
        }
        if (step(0.55f, ConvertingText(bankName, u"parsing " + QuoteStr(preset.name))))
            return stop(kStatusFailed);
        std::vector<int32_t> visited { preset.index };
        bool content = false;
        ESiPresetToEXS(image, *writer, preset.start, layout, visited, content, waveMap, 0);
        // Gives a cancel a chance before the preset is written; the zones gathered for it then
        // never reach a file.
        if (step(-1.0f, u""))
            return stop(kStatusFailed);
        if (content) {
            // The writer enters a stored file only into an empty list.
            StringVector stored;
            result = writer->AddParameters(outputFolder, SanitizeFileName(preset.name), 1, stored);
            // Added to the list before the next cancel check, so the file just written is still
            // reported.
            written.insert(written.end(), stored.begin(), stored.end());
            if (step(-1.0f, u""))
                return stop(kStatusFailed);
        }
        // With a location given, the first preset to get this far is the only one converted,
        // whether it had content or not.
        if (location > 0 && !virtualSource)
            break;
    }
    // Still 0 when no preset had content, which callers can tell from a failure status.
    return stop(result);
}

} // namespace morvex
