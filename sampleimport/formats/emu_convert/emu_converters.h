#pragma once
// The E-mu bank converters of the dispatcher (argument row
// DiskObjectConverter2, converter_frame.h): every selected preset of a bank
// becomes one instrument file (".zqi") named after the preset.
//
// EOSToEXS: EIV/EOS banks (".eos", ".e4b", and banks and presets on E-mu
// disks). A bank is held behind a 512-byte header (the disk reader puts
// one in front; a file that starts with "FORM" gets one here), so its table
// of contents lies at 528 (length, big-endian) and 532 (32-byte entries);
// entry k names a chunk at its offset (bytes 8-11) + 512. A preset's voices
// may link other presets, which join the preset's zones over the key and
// velocity window of the link.
//
// ESiToEXS: Emulator III, Emulator 3X and ESi-32 banks (".esi" images with
// their header; ".e3b", ".e3x", ".em1", ".emx" files without one, which get
// a header holding the file's base name; an ".em1" file's first line of
// text is dropped first) and Emax II banks, converted into the Emulator III
// layout first. A preset may link one other preset.
//
// Both leave a copy of the bank read in the library's temporary folder
// ("Morvex Temp"), replacing an older copy of the same name.
//
// Positions read from banks (presets, voices, zones, links, key maps) are
// checked against the image; link walks keep the presets already entered.
//
// Threads: the session's thread.

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The source codes the two converters give their writer.
inline constexpr int32_t kEOSSourceType = 210;
inline constexpr int32_t kESiSourceType = 209;

// ---- EOS ----

// `first` is the request's location (0: the whole bank file; else a
// preset's table-of-contents position, + 512 on a disk), `second` its
// parent location (the bank's sector on a disk). 2 when done; 1 for a
// target without a writer, a bank that cannot be read or a confirmed
// cancel; the sample extraction's own status when it fails.
int32_t EOSToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& first, int32_t& second,
                 const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                 uint8_t& bulk, CSamplerObject* request, void* spare, CProgressContext& context,
                 CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t& session);

// Puts 512 zero bytes in front of `image`, with the first `nameBytes`
// characters of `name` (their low bytes) at 0.
void PrependBankHeader(ByteArray& image, const std::u16string& name, int32_t nameBytes);

// The window a preset is walked over.
struct EmuRange {
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 127;
};

// Adds the zones of the EOS preset whose chunk lies at `preset` (an image
// position), and of the presets its voices link, to `writer`. `visited`
// holds the preset numbers entered so far (the preset's own first): a link
// to one of them, or to a number no "E4P1" entry carries, is not followed.
// `converted` is set by the first zone whose sample the bank holds.
void ConvertEmuPreset(const ByteArray& image, CSampler& writer, const CWaveMap& waveMap, int64_t preset,
                      const EmuRange& range, std::vector<int32_t>& visited, bool& converted);

// The image position of the "E4P1" chunk whose table entry carries
// `number`, 0 when none does.
int64_t FindEOSPreset(const ByteArray& image, int32_t number);

// ---- ESi ----

// `first` is the request's location (0: every preset; else the image
// position of one preset), `second` the item's part word (for type 48 the
// bank's position on the disk). Answers the last AddParameters result, 0
// when no preset was written; 1 for a target without a writer, a bank that
// cannot be read, an EOS or unknown bank, or a confirmed cancel; the
// status of the bank conversion or the sample extraction when it fails.
int32_t ESiToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& first, int32_t& second,
                 const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                 uint8_t& bulk, CSamplerObject* request, void* spare, CProgressContext& context,
                 CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results, uint8_t& session);

// One present preset of an Emulator III family bank.
struct ESiPresetEntry {
    int32_t index = 0;
    int64_t start = 0;
    std::u16string name;
};

// The bank's present presets in table order: preset i is present when its
// table end, less the table's base, is above 0 and above the entry before
// it (the value just before the table for preset 0). The walk stops where
// the table or a preset's name leaves the image.
std::vector<ESiPresetEntry> ListESiPresets(const ByteArray& image, const E3BankLayout& layout);

// Adds the zones of the preset at `preset` to `writer`: its linked preset
// first (unless its index is in `visited`, which starts with the preset's
// own index), then one zone per run of keys of one voice entry and per
// layer whose sample lies in the bank (its table entry at least 0x400000).
// `content` is set when a zone was tried, here or in the linked preset.
// Returns 2.
int32_t ESiPresetToEXS(const ByteArray& image, CSampler& writer, int64_t preset, const E3BankLayout& layout,
                       std::vector<int32_t>& visited, bool& content, const CWaveMap& waveMap, int32_t depth);

} // namespace morvex
