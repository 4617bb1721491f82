#pragma once
// Numbers inside byte arrays, in either byte order. "Intel" is
// little-endian (least significant byte first), "Motorola" big-endian.
// "Swap" marks big-endian words of 3 or 4 bytes chosen by a width, "SwapNo"
// the little-endian 3-byte word. Every reader, converter and writer of the
// import library goes through these accessors instead of casting pointers.
//
// Indexes are 0-based byte positions. Every byte touched is checked through
// the array's operator []: a byte outside the array is reported to
// AssertFailed, reads as 0 and is not written. GetFourIntel and
// GetIntelBytes check the range themselves and give 0 without a report.
//
// Integer readers give 32-bit integers; writers store the low bytes of a
// 32-bit integer. For a negative value the most significant byte of a
// 2-byte or big-endian 3-byte word always has its top bit set: it is
// ((v >> 8) & 0x7F) | 0x80, respectively ((v >> 16) & 0x7F) | 0x80, which is
// the plain two's complement byte whenever the value fits the word.
//
// Threads: as the array.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// ---- Integer readers ----

// b0 + b1·2^8 + b2·2^16 + b3·2^24; 0 when the 4 bytes are not all inside.
int32_t GetFourIntel(const ByteArray& array, int64_t index);
// b0·2^24 + b1·2^16 + b2·2^8 + b3.
int32_t GetFourMotorola(const ByteArray& array, int64_t index);
// 0 .. 65,535.
int32_t GetTwoIntel(const ByteArray& array, int64_t index);
int32_t GetTwoMotorola(const ByteArray& array, int64_t index);
// -32,768 .. 32,767.
int32_t GetTwoIntelSigned(const ByteArray& array, int64_t index);
int32_t GetTwoMotorolaSigned(const ByteArray& array, int64_t index);
// The n bytes (1 to 4) little-endian, zero-extended, except that n = 3 is a
// signed 24-bit value. 0 when fewer than n bytes remain at the index; n
// outside 1 .. 4 is reported and gives 0.
int32_t GetIntelBytes(const ByteArray& array, int64_t index, int32_t n);
// Width 4: the signed big-endian 32-bit value; width 3: the big-endian
// 24-bit value, sign-extended. Other widths are reported and give 0.
int32_t GetFourSwap(const ByteArray& array, int64_t index, int32_t width);
// Reads 8 bytes big-endian and gives the low 32 bits (b4 .. b7), signed.
int32_t GetEightMotorola(const ByteArray& array, int64_t index);

// Byte-order dispatchers: the Motorola form when `motorola` is non-zero,
// else the Intel form.
int32_t GetFourByOrder(const ByteArray& array, int64_t index, int32_t motorola);
int32_t GetTwoSignedByOrder(const ByteArray& array, int64_t index, int32_t motorola);
void SetFourByOrder(ByteArray& array, int64_t index, int32_t value, int32_t motorola);
void SetTwoByOrder(ByteArray& array, int64_t index, int32_t value, int32_t motorola);

// ---- Floating-point readers (IEEE 754, bits reinterpreted) ----

float GetFloatIntel(const ByteArray& array, int64_t index);
float GetFloatMotorola(const ByteArray& array, int64_t index);
double GetDoubleIntel(const ByteArray& array, int64_t index);
double GetDoubleMotorola(const ByteArray& array, int64_t index);

// ---- Integer writers ----

void SetFourIntel(ByteArray& array, int64_t index, int32_t value);
void SetFourMotorola(ByteArray& array, int64_t index, int32_t value);
void SetTwoIntel(ByteArray& array, int64_t index, int32_t value);
void SetTwoMotorola(ByteArray& array, int64_t index, int32_t value);
// Width 4: as SetFourMotorola; width 3: v >> 16, v >> 8, v. Other widths
// are reported and the 3-byte form is written.
void SetFourSwap(ByteArray& array, int64_t index, int32_t value, int32_t width);
// v, v >> 8, v >> 16 (3 bytes little-endian, for every sign of v). A width
// other than 3 is reported and the 3-byte form is written.
void SetFourSwapNo(ByteArray& array, int64_t index, int32_t value, int32_t width);

// ---- Floating-point writers ----

// The little-endian forms copy through CopyMem: a value not wholly inside
// the array is reported and nothing is written.
void SetFloatIntel(ByteArray& array, int64_t index, float value);
void SetDoubleIntel(ByteArray& array, int64_t index, double value);
void SetFloatMotorola(ByteArray& array, int64_t index, float value);
void SetDoubleMotorola(ByteArray& array, int64_t index, double value);
// The integer converted to a float.
void SetFloatIntelFromInt(ByteArray& array, int64_t index, int32_t value);
void SetFloatMotorolaFromInt(ByteArray& array, int64_t index, int32_t value);
// The integer times `scale` in single precision (the writers use 0.001 and
// 0.0001 for floats, 0.001 and 1 for doubles), stored as a float or, widened,
// as a big-endian double.
void SetFloatIntelFromIntScaled(ByteArray& array, int64_t index, int32_t value, float scale);
void SetFloatMotorolaFromIntScaled(ByteArray& array, int64_t index, int32_t value, float scale);
void SetDoubleMotorolaFromIntScaled(ByteArray& array, int64_t index, int32_t value, float scale);

// ---- Packed header fields of hardware samplers ----

// Size field: b0 = bits 4 .. 11, high nibble of b1 = bits 0 .. 3, b2 = bits
// 16 .. 23, high nibble of b3 = bits 12 .. 15. Round-trips below 2^24.
int32_t GetFourMotorolaSize(const ByteArray& array, int64_t index);
inline int32_t GetNibblePacked(const ByteArray& array, int64_t index) { return GetFourMotorolaSize(array, index); }
inline int32_t GetPacked24(const ByteArray& array, int64_t index) { return GetFourMotorolaSize(array, index); }
// Reports a field not wholly inside and a value whose low 4 bits are not 0,
// and writes all the same.
void SetFourMotorolaSize(ByteArray& array, int64_t index, int32_t value);

// Pointer field: b0 = bits 12 .. 19, b1 = 0, b2 = bits 4 .. 11, high nibble
// of b3 = bits 20 .. 23 (12 00 34 50 is 5,317,440). Round-trips below 2^24
// with the low 4 bits 0.
int32_t GetPacked20(const ByteArray& array, int64_t index);
void SetFourMotorolaPtr(ByteArray& array, int64_t index, int32_t value);

// Loop field of 8 bytes: b0 = bits 15 .. 22, b2 = bits 7 .. 14, b4 = bits
// 0 .. 6 shifted left by one with the top bit of a 4-bit fraction f in its
// lowest bit, b6 = the low 3 bits of f in its top 3 bits; b1, b3, b5, b7 = 0.
// Round-trips below 2^23 with f below 16.
int32_t GetFourMotorolaLoops(const ByteArray& array, int64_t index, int32_t& fraction);
int32_t GetFourMotorolaLoops(const ByteArray& array, int64_t index);
inline int32_t GetEnsoniqAddress(const ByteArray& array, int64_t index, int32_t& fraction)
{
    return GetFourMotorolaLoops(array, index, fraction);
}
inline int32_t GetPackedWordAddress(const ByteArray& array, int64_t index, int32_t& fraction)
{
    return GetFourMotorolaLoops(array, index, fraction);
}
// Reports a field not wholly inside and writes all the same.
void SetFourMotorolaLoops(ByteArray& array, int64_t index, int32_t value, int32_t fraction);

// Reports on every call, then writes 0x3FF00000 big-endian when |value| is
// 1 and 0 otherwise.
void SetFloatMotorolaLOOP(ByteArray& array, int64_t index, double value);

// ---- Bit fields ----

// The |count| bits from bit `first` on (bit 0 the most significant bit of
// byte base + offset, bit 8 that of the next byte), most significant first:
// bit a of the field is bit 7 - (a mod 8) of byte base + offset + floor(a / 8).
// A field may cross byte boundaries and start before the byte (negative
// `first`). Bits outside the array read as 0, unreported; only the lowest 32
// bits of a longer field are kept. AB CD with first 4, count 8 gives 0xBC.
uint32_t GetPackedBits(const ByteArray& array, int64_t base, int64_t offset, int32_t count, int32_t first);
inline uint32_t GetFantomBits(const ByteArray& array, int64_t base, int64_t offset, int32_t count, int32_t first)
{
    return GetPackedBits(array, base, offset, count, first);
}

// ---- Block addresses (8-byte sample-header field) ----

// e = byte index + 7, S = 2^(e + 6) as a 32-bit integer (-2,147,483,648
// from e = 25 on, where it no longer fits), a, b, c = GetTwoIntel at index,
// index + 2, index + 4. Result, in 64 bits: (a - 1)·S + (b - 1)·512 + c.
int64_t GetBlockAddress(const ByteArray& array, int64_t index);
inline int64_t GetFourIntelEmu(const ByteArray& array, int64_t index) { return GetBlockAddress(array, index); }
// Writes the field for `value` with exponent e: for a value >= 0,
// a = trunc(v / S) + 1, r = v - trunc(v / S)·S, b = trunc(r / 512) + 1 and
// c = r - trunc(r / 512)·512, so that every value whose a fits 16 bits reads
// back unchanged (1,000 with e = 0 gives 16, 1, 40). A negative value
// rounds its quotients away from zero when they leave a remainder. Byte
// index + 6 is left as it is; e goes to index + 7.
void SetBlockAddress(ByteArray& array, int64_t index, int32_t value, uint8_t exponent);
inline void SetFourIntelEmu(ByteArray& array, int64_t index, int32_t value, uint8_t exponent)
{
    SetBlockAddress(array, index, value, exponent);
}

} // namespace morvex
