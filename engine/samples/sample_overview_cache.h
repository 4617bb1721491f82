#pragma once
// The overview cache beside a sample: a file with the sample's name and the
// extension "qov" that holds the waveform overview (per point of 128 frames
// and per channel the smallest and largest value as int16), so that a
// display need not read the whole sample. The same record may also lie
// inside a sample file at a known offset.
//
// File layout, every value 32 bits in the byte order in which the magic
// reads correctly:
//   0   magic 0x0040179F
//   4   version: 256, or 272 with the extension field
//   8   bitsPerValue, channels, points, sampleRate, framesPerPoint
//   28  version 272 only: the sample's extension, up to 7 characters,
//       zero-padded to 8 bytes
//   28 or 36: channels x points entries of (minimum, maximum) int16 pairs,
//       point by point with the channels interleaved
//
// Threads: any control thread; it reads files only.

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

struct BSampleOverview;

namespace SampleOverviewCache {
inline constexpr uint32_t kMagic = 0x0040179F;
inline constexpr uint32_t kVersionPlain = 256;
inline constexpr uint32_t kVersionWithExtension = 272;
inline constexpr uint32_t kHeaderBytes = 28;
inline constexpr uint32_t kExtensionBytes = 8;
// More channels than a sample can have: such a file is damaged.
inline constexpr int32_t kMaxChannels = 64;
} // namespace SampleOverviewCache

// What a read found besides the overview itself.
struct SampleOverviewFileInfo {
    uint32_t version = 0;
    bool swapped = false;
    // The stored extension (version 272), empty otherwise.
    std::string sourceExtension;
};

// Reads the overview of the sample at samplePath into `overview`.
// offset <= 0: from the cache file beside the sample (the sample's path with
// the extension "qov"), which must not be older than the sample, must carry
// the sample's extension (version 272, compared without case; version 256
// and an empty stored extension match only a sample without one) and must
// hold exactly the points sampleFrames needs. offset > 0: from the sample
// file itself at that offset, with at most sampleFrames / 128 + 1 points.
// Either way at most 64 channels, a whole value block and at least one
// entry. False for anything else, with `overview` left without values;
// nothing is reported (the caller computes the overview instead).
bool readSampleOverview(BSampleOverview& overview, const BPath& samplePath, int64_t offset,
    int64_t sampleFrames, SampleOverviewFileInfo* info = nullptr);
