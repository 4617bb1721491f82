#pragma once
// What the engine puts on its clipboard entries and reads back from them
// (engine_clipboard_access.h): the groups entry's framing of group copies
// (engine/patchio/patch_copies.h), and the sample entry's WAV image of one sample,
// written by the engine's WAV writer and read by its WAV reader. The bytes
// may come from another program: the reader checks the image's chunks,
// channel count, bit depth and frame count against the bytes present before
// anything is allocated.
//
// Threads: control thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class BSample;

// The groups entry: a 32-bit record count, 12 zero bytes, then per record a
// 32-bit length L, L bytes of one group copy and 3 padding bytes (all
// little-endian).
std::vector<uint8_t> packGroupClipRecords(const std::vector<std::vector<uint8_t>>& groups);
// The records of a groups entry; false with `groups` empty when the header
// or any record reaches past the bytes (a count is checked against the
// bytes before anything is reserved for it).
bool unpackGroupClipRecords(const uint8_t* bytes, std::size_t size, std::vector<std::vector<uint8_t>>& groups);

// The WAV image of the sample's audio; false when the writer fails.
bool writeSampleClipImage(const BSample& sample, std::vector<uint8_t>& bytes);
// Reads a WAV image into `sample` (a sample of the WAV kind holding no
// audio): false, the sample without audio, for an image that is damaged,
// holds no frames or is not a PCM or float WAV of 1 .. 64 channels of 8,
// 16, 24 or 32 bits.
bool readSampleClipImage(const uint8_t* bytes, std::size_t size, BSample& sample);
