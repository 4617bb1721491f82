#pragma once
// Lookups of the E-mu listing, translation and sample conversion on E3
// family banks (e3_bank.h) and EOS preset voices (eos_bank.h): object
// positions, cutoff frequencies, tunings, key and velocity ranges and
// modulation sources in the target instrument's units.
//
// An EOS voice: zone count at 2, key low, low fade, high fade, high at
// 12 .. 15, the same for velocity at 16 .. 19, semitone offsets at 32 and 33
// (byte 36 non-zero: 33 alone), fine tune at 34; zones of 22 bytes from 284
// hold their key bytes at 0 .. 3, velocity bytes at 4 .. 7 and a fine tune
// at 11.
//
// Threads: plain functions; nothing is kept between calls.

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// The image position of preset n (kind 0) or sample n (kind 1) of an E3
// family EFE image; 0 for an empty preset (its next table entry equal) and
// for any other kind.
int32_t GetE3ObjectPos(const ByteArray& image, int32_t n, int32_t kind, const E3BankLayout& layout);

// The preset area's length of an Emulator 3X or ESi-32 bank (bank bytes, no
// EFE header): the value at 48 less 11047.
int32_t GetE3PresetAreaSize(const ByteArray& bank);

// The cutoff in Hz of an E3 filter byte (26 .. 20000).
int32_t LookupE3Cutoff(const uint8_t& value);
// The cutoff in Hz of an EOS filter byte (57 .. 20000).
int32_t LookupEOSCutoff(const uint8_t& value);
// When `built` is 0: sets it to 256 and fills a fresh `table` with the 256
// EOS cutoffs, strictly rising from 57 Hz to 20000 Hz (even steps of 2 to 9
// Hz up to entry 89, then about 2.2 % per entry). Nothing otherwise.
void BuildEOSCutoffTable(SmartArray<int>& table, int32_t& built);

// The target's modulation-source code of an E3 family source byte (0 for
// an unknown one).
int32_t MapEmuModSource(const int32_t& source);

// The tuning in cents of an E3 sample header, `position` being its byte 57
// (fine tune; coarse tune at + 1, rate at - 4).
int32_t GetE3SampleTuning(const ByteArray& image, int64_t position);
// The tuning in cents of an EOS voice and, when it has several zones, of
// the zone at `zone`.
int32_t GetEOSTuning(const ByteArray& image, const int64_t& voice, const int64_t& zone);
// The key and velocity ranges of zone `zone` of the EOS voice at `voice`
// (the voice's own when it has one zone or none). Conversion kind 256 takes
// the ranges inside their fades; zone ranges are held inside the voice's;
// a velocity low of 3 or less becomes 0.
void GetEOSZoneRanges(const ByteArray& image, const int64_t& voice, const int32_t& zone, int32_t& keyLow,
    int32_t& keyHigh, int32_t& velocityLow, int32_t& velocityHigh, const int32_t& kind);
// Whether the EOS driver converts the voice at `position`: always.
bool AcceptEOSZone(const ByteArray& image, const int64_t& position);

} // namespace morvex
