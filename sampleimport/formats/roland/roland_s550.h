#pragma once
// S-50 and S-550 sound disks turned into an S-7x object image (see
// roland_disk.h), so that the rest of the Roland conversion knows only one
// kind of object.
//
// Sound data (offsets from its start; addresses big-endian): patches at 0
// (16 of 256 bytes; 8 of 512 in the S-50 layout), tones at 4,608 (32 of 128
// bytes), the tone table at 8,704 (32 of 16 bytes; tone t in use when byte
// 13 of its entry is 0 or 1), wave data from 9,216 in segments of 24,576
// bytes (raw disk data) or 18,432 bytes of packed 12-bit samples (file
// form), 18 segments a bank.
//
// Tone fields: name 0 (8), 12 copied to sample byte 45, wave bank 13, first
// segment 14, segment count 15 (0: no wave data), start 16, end 19, loop
// start 22 (24-bit), loop mode 25, 36 and 37 copied to partial bytes 21 and
// 22, 105 (signed, × 8) to partial byte 18.
//
// Image written (blocks): header 0, patch list 1, partial list 2, sample
// list 4, patch records 6, partial records 22, sample records 30, wave data
// from 36. Names written begin with "S50:".
//
// Threads: the caller's; nothing survives a call.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// Converts the sound data into an object image. An empty path: `data`
// holds the raw disk data; a folder's path is reported and taken the same
// way; any other path is the file to load (the file form: "S-50 M" at bytes
// 4 .. 9 selects the S-50 layout, then the first 64,512 bytes are dropped).
// 2 when at least one named patch was converted (`data` becomes the image);
// 1 otherwise, `data` then holding the sound data as loaded and cut (or
// unchanged when the file could not be read).
int32_t S50toS700(const std::u16string& path, const std::u16string& sourceName, ByteArray& data);

// Replaces the 128 tone bytes by a partial record: the template, the tone's
// name padded with spaces to 16, the sample index at 16 (16-bit), bytes 18,
// 21 and 22 from the tone.
void ConvertS50Tone(ByteArray& tone, const ByteArray& partialTemplate, int32_t sampleIndex);
// The partial template of the conversion (128 bytes).
ByteArray S50PartialTemplate();

// Replaces the tone bytes by a 48-byte sample record: start, loop start,
// end, loop start and end at 17, 21, 25, 29 and 33 (32-bit little-endian
// each, the next overwriting the previous one's top byte), loop mode 2 for
// tone mode 2, 4 for mode 1, else 0 (logged "S50 loop: <mode>"), 4 at 44,
// tone byte 12 at 45.
void ConvertS50Sample(ByteArray& tone);

} // namespace morvex
