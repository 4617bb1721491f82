#pragma once
// Roland sampler values shared by the disk readers, the sample extraction
// and the parameter translation: the sample-rate codes, the level table in
// decibels, the 12-bit sample packing of S-50 family data, the cluster
// totals of an object image, the S-50 patch rewrite into the 256-byte S-550
// form, and the reading of wave clusters from a disk.
//
// Disk geometry: wave data lies in clusters of 9,216 bytes (18 blocks of
// 512 bytes); cluster e of a list (numbered from 0) starts at block
// 5,548 + 18e. All numbers of these structures are little-endian.
//
// Threads: the caller's; nothing here keeps state.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

inline constexpr int32_t kRolandClusterBytes = 9216;
inline constexpr int32_t kRolandClusterBlocks = 18;
inline constexpr int32_t kRolandWaveBlock = 5548;

// Hz of a rate code 0 .. 7 (48,000, 44,100, 24,000, 22,050, 30,000, 15,000,
// 32,000, 16,000); any other code gives 44,100.
int32_t GetRolandSampleRate(int32_t code);

// Decibels of a level, clamped to 0 .. 127 first (-96 at 0, 0 at 127).
float GetRolandLevelDB(const int32_t* level);

// Rewrites the cluster totals (offset 30 of the 32-byte list entries) of an
// object image from its block pointers (offsets 32 + 4k, k = 0 .. 9) and
// counts (76, 78, 80, 82), in four passes:
//  1. each partial (count at 82): the sizes of the samples its four sample
//     slots name (16-bit signed at 16 + 16n of its record; negative: none);
//  2. each patch (80): the sizes of the distinct partials its 88 key slots
//     name (the low byte of each slot);
//  3. each performance (78): the sizes of the patches its 32 part slots
//     name (low bytes), repeats counted again;
//  4. each record of count 76 (the volume flag of an image): the sizes of
//     the partial entries its 64 slots (16-bit signed at 32 + 2n) name.
// Bytes outside the array read 0 and are not written (reported).
void UpdateS700DirSizes(ByteArray& image);
inline void SumRolandClusterCounts(ByteArray& image) { UpdateS700DirSizes(image); }

// Replaces a 512-byte S-50 patch record (at least 317 bytes; missing bytes
// read 0) by the 256-byte S-550 form: bytes 0 .. 16 kept, 17 .. 234 0xDF,
// 235 .. 255 from 296 .. 316, then bytes 26 .. 243 from 50 .. 267 where the
// source byte is below 31, 0xDF elsewhere.
void ConvertS50ParamRecord(ByteArray& record);
inline void ConvertS50Patch(ByteArray& record) { ConvertS50ParamRecord(record); }

// Unpacks 12-bit samples, three bytes b0 b1 b2 to two 16-bit little-endian
// words b0·256 + (b1 AND 0xF0) and b2·256 + (b1 AND 0x0F)·16. The array of
// n bytes becomes DivRoundAway(n, 3)·4 bytes (a last group of fewer than 3
// bytes stays 0), padded with zeros to a multiple of 9,216.
void UnpackTwelveBitSamples(ByteArray& samples);
inline void Unpack12Bit(ByteArray& samples) { UnpackTwelveBitSamples(samples); }
// The four bytes of one group as a little-endian 32-bit value.
uint32_t UnpackTwelveBitPair(const uint8_t* bytes);

// Unless `stateFlags` is non-zero: with *mode 256 bytes 256 .. 511 of the
// 512-byte record move to 0 .. 255; bytes 256 .. 511 become 0; then the
// signed bytes 32 .. 119 are written as 16-bit values at 256 + 2i.
void ConvertRolandKeyBytes(ByteArray& record, int32_t stateFlags, const int32_t* mode);

// `output` becomes count × 9,216 bytes: cluster list entry d at
// 9,216·d, each run of consecutive numbers read in one ReadDeviceData call
// of 18 blocks per cluster from block 5,548 + 18·(first of the run). The
// count is cut to the list's size. 2 when every read came back; 1 when one
// failed (the output then holds what was read before it, zeros after).
// Bytes the medium does not have (past an image's end) stay 0.
int32_t ReadS50SampleSegments(const std::u16string& path, const std::vector<int32_t>& segments, int32_t count,
    ByteArray& output);
inline int32_t ReadRolandSegments(const std::u16string& path, const std::vector<int32_t>& segments,
    int32_t count, ByteArray& output)
{
    return ReadS50SampleSegments(path, segments, count, output);
}

} // namespace morvex
