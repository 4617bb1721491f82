#pragma once
// Korg Triton-family sound data: program files (".pcg"), multisample lists
// (".ksc"), multisamples (".kmp") and samples (".ksf"), and the listing of
// which banks, programs, multisamples and samples a source holds.
//
// Layouts (every number big-endian; a chunk is a 4-character tag, a 32-bit
// payload size and the payload; the next chunk starts at position + 8 +
// size):
// - PCG: "KORG" and 'P' at 0; at 24 "DIV1" followed by "PRG1", or "PRG1".
//   The payload of "PRG1" is a run of bank chunks ("PBK1"; the conversion
//   also walks "CMB1"): at +8 the number of program records, at +12 the
//   size of one record, at +16 the bank number (0 is bank A), records from
//   +20.
// - Program record: name (16 characters) at 0; byte 204 bit 0 set = two
//   oscillators; oscillator blocks of 154 bytes at 230 and 384. A block
//   holds multisample slots 0 and 1 at 0 and 4 (a 16-bit reference whose
//   value AND 0xCFFF is the multisample number, a bank byte at +2: 0 the
//   instrument's own memory, 1 a RAM multisample from a KMP file) and the
//   velocity split at 9 (the number of slots in use is it clamped to 1..2).
// - KSC: text lines separated by CR LF naming the RAM multisamples 0, 1,
//   ... as files of the folder named like the KSC without its extension;
//   empty lines and lines beginning with "#" are dropped.
// - KMP: name (16 characters) at 8, record count at 24, 18-byte keymap
//   records from "RLP1" + 8 (byte 0: bit 7 fixed pitch, bits 0-6 root key;
//   1 top key; 2 signed fine tune; 3 signed level; 6 the KSF name, 12
//   characters, "SKIPPEDSAMPL" for none) and 4-byte transpose records from
//   "RLP2" + 8. The KSFs lie in the folder named like the KMP without its
//   extension.
// - KSF: "SMP1" with the sample name (16 characters) at 8, then "SMD1"
//   with the data; a KSF shorter than 512 bytes names the KSF holding its
//   data in the 12 characters at its "SMF1" tag + 8.
//
// The locators of an entry are part (reference flag), volume (index),
// offset (position in the source file) and size.
//
// Hardening: every read stays inside the loaded bytes (a field beyond them
// reads as 0 or as an empty name); a bank's record loop is bounded by its
// chunk and the file; a program record that reaches past the file is
// refused; a KMP without "RLP1" lists nothing. KSF names of keymap records
// and KSC lines are plain file names of their folder: one with a path
// separator, ".", ".." or a drive colon names nothing.
//
// Threads: the caller's; nothing is kept between calls.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// File-type codes of the module.
inline constexpr int32_t kTritonKscType = 215;
inline constexpr int32_t kTritonKmpType = 216;
inline constexpr int32_t kTritonKsfType = 217;
inline constexpr int32_t kTritonItemType = 327;      // an item of a 328 bank
inline constexpr int32_t kTritonItemBankType = 328;  // a bank of 12-character named items
inline constexpr int32_t kTritonProgramType = 329;   // offset: record position, size: record size
inline constexpr int32_t kTritonBankType = 330;      // offset: position of the bank chunk
inline constexpr int32_t kTritonPcgType = 331;
inline constexpr int32_t kTritonFolderType = 452;    // a folder searched for ".kmp" files
inline constexpr int32_t kTritonProgramAltType = 496; // handled like 329

// Record layout used by the listing and the conversion.
inline constexpr int64_t kTritonOscillator1 = 230;
inline constexpr int64_t kTritonOscillator2 = 384;
inline constexpr int64_t kTritonModeByte = 204;
inline constexpr int64_t kTritonKeymapRecord = 18;
// Multisample numbers the bank test of the listing accepts.
inline constexpr int32_t kTritonRamLimit = 1024;

// The listing entry (ImportListing) for every code of IsTritonType; any
// other code gives an empty list. Ends after the first entry when the stop
// byte is set (null reads as 0).
SamplerObjectList SubDirs_Triton(const CSamplerObject& request, const uint8_t* stopFlag);

// The source listing's route for the Korg files (216, 327 to 331, 496).
SamplerObjectList ListTriton(const ListingCall& call);

// Reads the KSC at `path` into `lines` (every line left after dropping
// empty and "#" lines, in order); returns how many of them end in ".kmp"
// (compared in lower case). A missing or empty file gives 0 and no lines.
int32_t ReadKSCList(const std::u16string& path, StringVector& lines);

// Whether the program record at `position` of `pcg` (read as far as
// `recordSize` bytes and the data reach) uses a RAM multisample below
// `limit`: a slot in use with a non-zero bank byte.
bool ProgramUsesRAMMultisample(const ByteArray& pcg, int64_t position, int64_t recordSize, int32_t limit);
// Whether any program record of the bank chunk at `position` uses a RAM
// multisample below kTritonRamLimit.
bool BankUsesRAMMultisample(const ByteArray& pcg, int64_t position);

// One multisample slot of a program record.
struct TritonSlot {
    int32_t number = 0; // the reference AND 0xCFFF
    uint8_t bank = 0;   // 0 own memory, 1 RAM
};
// The slots in use of a program record (`record` holds the record alone):
// for each oscillator (two when bit 0 of byte 204 is set) slot 0, and slot
// 1 when the velocity split is 2 or more.
std::vector<TritonSlot> TritonSlotsInUse(const ByteArray& record);

// The KMP or KSF file `name` of the folder that `owner` (a KSC or KMP path)
// names without its extension; empty when the name is not a plain file
// name.
std::u16string TritonMemberPath(const std::u16string& owner, const std::u16string& name);

} // namespace morvex
