#pragma once
// Emulator III, Emulator 3X and ESi-32 banks (little-endian), held as EFE
// images: a 512-byte EFE header followed by the bank. The bank starts with
// its type text, sizes at 48 (sample area start - 75) and 52 (sample area
// length), a preset offset table T, a sample offset table S and the preset
// area B:
//
//                        Emulator III          Emulator 3X, ESi-32
//   preset table T       108, 101 entries      6090, 257 entries
//   preset bias          108286                0
//   sample table S       512, 100 + end (912)  7118, 1000 + end (11118)
//   preset area B        1866                  11122
//
// Preset k lies from T[k] - bias up to the next different entry. Sample
// table entry n holds (header position - sample area start) + 0x400000.
//
// A preset: name at 0, ESi-32 layer velocities at 45 .. 48, velocity split
// (signed, + 64) at 50, zone count n at 53, an 88-key map at 54, 4-byte zone
// records at 142 (byte 0: layer mode in bits 0-2, upper layer in bit 3;
// byte 2: voice of layer 1; byte 3: voice of layer 0; 0xFF none) and 48-byte
// voices from 142 + 4n. A voice's sample number is byte 1, with bit 8 in
// bit 6 of byte 45 (Emulator 3X) or of byte 2 (ESi-32).
//
// A sample header: name at 1, left and right start, end, loop start and
// loop end positions at 21 .. 52, rate at 53, mode byte at 59 (high nibble:
// the channel class, ClassifyHighNibble). Inside an EOS "E3S1" chunk the
// same header starts 9 bytes in. A position p is the frame (p - 92) / 2.
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/samples/header_fields.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kEmuEfeHeaderBytes = 512;
inline constexpr int32_t kEmuSampleTableBias = 0x400000;

enum EmuBankType : int32_t {
    kEmuBankEmaxII = 0,
    kEmuBankEmulatorIII = 1,
    kEmuBankEmulator3X = 2,
    kEmuBankESi32 = 3,
    kEmuBankEOS = 4,
    kEmuBankUnknown = 12,
};

// The bank type of an EFE image, from its bytes at 512: "EMULATOR THREE",
// "EMULATOR 3X", "EMU SI-32 v3", "FORM" (in this order), then 0xAC 0x81 for
// an Emax II bank, else kEmuBankUnknown.
int32_t GetEmuBankType(const ByteArray& image);

// Where things lie in an E3-family EFE image (image positions).
struct E3BankLayout {
    int32_t bankType = 0;
    int32_t presetArea = 0;
    int32_t presetTable = 0; // preset table entry 1
    int32_t presetBias = 0;
    int32_t sampleTable = 0;
    int32_t sampleArea = 0;  // (the value at image 560) + 587
    int32_t presetCount = 0;
    int32_t sampleCount = 0;
};

void GetE3BankLayout(const ByteArray& image, E3BankLayout& layout);

// The sample number of the voice at `voice` for the bank type, -1 for none
// (0) and for a type other than 1, 2 and 3 (reported).
int32_t GetESiSampleNum(const ByteArray& image, const int64_t& voice, const int32_t& bankType);
// Writes the number (low, high byte) into the voice: byte 1 the low byte,
// the high byte's low bits into bits 7-6 of byte 45 (Emulator 3X) or of
// byte 2 (every other type).
void SetESiSampleNum(ByteArray& image, const int64_t& voice, uint8_t low, uint8_t high, const int32_t& bankType);

// Start, end, loop start and loop end frames of the sample header at
// `position` (an "E3S1" chunk, or a raw header): end - 3, loop start - 4,
// loop end - 3; the right channel's set for right samples and for stereo
// samples whose left start is not below the right start.
inline void GetE3SamplePoints(const ByteArray& image, const int64_t& position, int32_t& start, int32_t& end,
    int32_t& loopStart, int32_t& loopEnd)
{
    GetEmuLoopPoints(image, position, start, end, loopStart, loopEnd);
}

// The velocity range of `layer` (0 or 1) of the zone record at `zone` of
// the preset at `preset`: a velocity split (mode 2) divides at the preset's
// split byte + 64, the upper range going to the layer that bit 3 names;
// ESi-32 mode 6 takes the preset's own pair. 0 .. 127 otherwise.
void GetE3VelocityRange(const ByteArray& image, const int64_t& preset, const int64_t& zone, const int32_t& layer,
    int32_t& low, int32_t& high);

} // namespace morvex
