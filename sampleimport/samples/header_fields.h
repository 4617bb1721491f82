#pragma once
// Small field readers of the hardware samplers' sample headers (E-mu, Alesis,
// Kurzweil-style nibble fields), shared by the header readers and the
// hardware-format extraction.
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// The channel class of an E-mu channel byte: 1 below 0x40 (left), 2 for
// 0x40..0x5F (right), 3 from 0x60 (stereo).
int32_t ClassifyHighNibble(uint8_t value);

// Sample start and end and loop start and end (frames) of an E-mu sample
// header at `position` (or 9 bytes before it when the 4 bytes there are not
// "E3S1"). Fields outside the array read as 0.
void GetEmuLoopPoints(const ByteArray& bytes, int64_t position, int32_t& sampleStart, int32_t& sampleEnd,
                      int32_t& loopStart, int32_t& loopEnd);

// A 32-bit value from eight bytes that each carry one 4-bit digit (the low
// nibble), most significant first; bytes past the end read as 0.
int32_t GetNibbleValue(const ByteArray& bytes, int64_t position);

// Swaps the two bytes of every whole 16-bit word from byte 8 on.
void SwapHeaderWords(ByteArray& bytes);

} // namespace morvex
