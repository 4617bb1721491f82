#pragma once
// Emax II banks (little-endian, behind a 512-byte EFE header) converted
// into Emulator III banks of the same EFE form (e3_bank.h).
//
// Bank offsets: a preset table of 101 16-bit entries at 0 (bits 0-14 the
// preset's offset), the sample data's end value at 424, 512 sample records
// of 32 bytes stored from the end (record k at 28640 - 32k: start, end,
// loop start and loop end at 4 .. 19 in words from 28672, flags at 28, rate
// code at 29) and the sample data from 28672.
//
// An Emax II preset: name (12) at 0, six slot nibbles at 12 .. 14, two
// nibbles at 15, a byte at 16, the zone and voice count a at 35, an 88-key
// map at 36, 4-byte zone records at 124 and 32-byte voices from 124 + 4a.
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

// Replaces the Emax II EFE image with its Emulator III conversion, named
// `name`. Always 2.
int32_t ConvertEmaxBank(ByteArray& image, const std::u16string& name);
// One preset; voices that do not lie wholly in the input are left out.
int32_t ConvertEmaxPreset(const ByteArray& preset, ByteArray& out);
// One 32-byte voice into a 48-byte Emulator III voice.
int32_t ConvertEmaxVoice(const ByteArray& voice, ByteArray& out);
// One sample: an Emulator III mono sample header (name, positions, rate,
// mode byte from `info.spare6`, loop mode 3 marked in bit 3) and the data.
int32_t ConvertEmaxSample(const ByteArray& data, ByteArray& out, const CWAVFileInfo& info);

} // namespace morvex
