#pragma once
// Akai sampler name and tune fields: the 12-character names in the Akai
// character set and the tune word in 1/256 semitone steps, as the Akai
// sample headers store them.
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The Akai code of one character: "A".."Z" 11..36, space 10, "0".."9" 0..9,
// "#" 37, "+" 38, "-" 39, "." 40; anything else (lower case included) 0.
uint8_t AsciiToAkaiChar(uint32_t character);

// The character of one Akai code: 11..36 "A".."Z", 0..9 the digits, 37..40
// "#", "+", "-", "."; every other code (10 included) a space.
char16_t AkaiCharToAscii(uint8_t code);
// The same character as an 8-bit one.
inline char AkaiCharToAsciiAlt(uint8_t code) { return static_cast<char>(AkaiCharToAscii(code)); }

// The 12-character name at `position` decoded from the Akai character set,
// trailing spaces removed. Bytes past the array's end read as spaces.
std::u16string GetAkaiName(const ByteArray& array, int64_t position);
// The same 12 characters with their trailing spaces kept.
std::u16string GetAkaiNameUntrimmed(const ByteArray& array, int64_t position);

// Writes 12 Akai codes at index..index+11: the text's first 12 characters,
// each reduced to 7 bits; positions past the text's end get 10 (a space).
// Bytes outside the array are not written.
void SetAkaiName(ByteArray& array, int64_t index, const std::u16string& text);

// Writes trunc(cents × 2.56) as a little-endian 16-bit value at the index.
void SetAkaiTune(ByteArray& array, int64_t index, int32_t cents);
inline void WriteTuneUnits(ByteArray& array, int64_t index, int32_t cents) { SetAkaiTune(array, index, cents); }

} // namespace morvex
