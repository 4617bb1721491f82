#pragma once
// Small Akai and rate rules shared by the Akai readers, the listing and the
// translation of Akai programs: the object type bytes of an Akai directory,
// the directory size of a volume image, loop-point rounding, the split of
// a tune word into semitones and cents, the semitone distance of two rates
// and the index of a text in a list.
//
// Threads: stateless; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Object type bytes of an Akai S1000/S3000 directory entry (0 = empty slot).
inline constexpr uint8_t kAkaiS1000Program = 0x70; // "p"
inline constexpr uint8_t kAkaiS1000Sample = 0x73; // "s"
inline constexpr uint8_t kAkaiS3000Program = 0xF0;
inline constexpr uint8_t kAkaiS3000Sample = 0xF3;
inline constexpr uint8_t kAkaiS3000Multi = 0xED;

// The device family code of Akai S1000/S3000 media.
inline constexpr int32_t kAkaiFamily = 10;

// Directory sizes in bytes: 125 and 510 entries of 24 bytes.
inline constexpr int32_t kAkaiS1000DirSize = 3000;
inline constexpr int32_t kAkaiS3000DirSize = 12240;

// The listing's kind code of a directory type byte. With family 10: 0x70 35
// (S1000 program), 0xF0 34 (S3000 program), 0x73 37 (S1000 sample), 0xF3 36
// (S3000 sample), 0xED 38 (multi), 0xF4 39; any other byte, and any other
// family, 0.
int32_t AkaiTypeToFileType(uint8_t type, int32_t family);

// The directory size of an Akai volume image: 3,000 when the first-block
// field of its first entry (the unsigned 16-bit value at byte 20) is 0 or 1,
// else 12,240. Bytes that end before byte 22 read as 0 there.
int32_t GetAkaiVolumeDirSize(const ByteArray& volume);

// `value` truncated toward zero to a multiple of 64 for type 0x70, of 8 for
// 0xE8 and of 16 for any other type.
int32_t RoundAkaiLoopPoint(int32_t value, int32_t type);

// Reads the signed 16-bit little-endian tune word (1/256 semitone) at
// `sourcePosition` of `bytes`, converts it to cents (x 0.390625, truncated)
// and splits that into semitones and cents in -50 .. 50 (a remainder beyond
// 50 in magnitude moves one semitone; exactly 50 stays). Writes two bytes at
// `outputPosition` of `out`: semitones then cents with `centsFirst` 0,
// cents then semitones with 1. 0x0140 gives 1 and 25; 0x01C0 gives 2 and -25.
void SplitAkaiTune(const ByteArray& bytes, ByteArray& out, int64_t sourcePosition, int64_t outputPosition,
    int32_t centsFirst);

// 12 x log2(q) for the whole-number quotient q = a / b (truncated toward
// zero). A quotient of 0 or below (b = 0 included) has no finite logarithm
// and gives 0.
double RateToSemitones(int32_t a, int32_t b);

// The pitch of the Akai sample header at `header`: `sampleRate` its rate
// (+138; below 500, (bandwidth byte + 1) x 22,050), the cents between its
// nominal rate (44,100 with the bandwidth byte set, else 22,050) and its
// rate plus its tune (+20, 1/256 semitone) split into `rootKey` (the unity
// key +2 less the whole semitones, 0 .. 127) and `fineTune` (the remaining
// cents, with the sign of the total). A rate above the nominal one gives no
// rate correction.
void GetAkaiSamplePitch(const ByteArray& volume, int64_t header, int32_t& rootKey, int32_t& sampleRate,
    int32_t& fineTune);

// The first loop of the Akai sample header at `header`, when it plays (loop
// count +16 not 0, loop mode +19 below 2, dwell +48 not 0): the loop-at
// point (+38) rounded down to 64 words (type code 112, S1000), 8 (0xE8) or
// 16 (240, S3000, and any other code), m the smaller of that and the end
// marker (+34), `loopStart` m - the loop length (+44) or 0 when the length
// exceeds m, `loopEnd` m - 1.
// False (outputs unchanged) when the loop does not play.
bool GetAkaiLoopPoints(const ByteArray& volume, int64_t header, int32_t typeCode, int32_t& loopStart,
    int32_t& loopEnd);

// The loop of the "smpl" block `loopBlock` from that header: with a loop
// that plays, the block grows to at least 68 bytes, byte 36 becomes 1 and
// the 4-byte values at 52 and 56 the loop start and end; otherwise byte 36
// of a block of at least 40 bytes becomes 0. `data`, `dataOffset`,
// `fileType` and `flag` are the caller's, kept for its call.
void BuildAkaiLoopBlock(const ByteArray& volume, ByteArray& data, int64_t header, ByteArray& loopBlock,
    int64_t dataOffset, int32_t typeCode, int32_t fileType, int32_t flag);

// True with the 0-based index of the first entry equal to `text`; false
// (index unchanged) for an empty text or one not in the list.
bool FindStringIndex(const std::vector<std::u16string>& list, const std::u16string& text, int32_t& index);

} // namespace morvex
