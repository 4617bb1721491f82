#pragma once
// The WAV writer: stores a sample as a RIFF WAVE file with the loops that
// play until the end or until release.
//
// Layout (little-endian): "RIFF" size "WAVE"; "fmt " of 20 bytes up to two
// channels (tag 1 PCM or 3 IEEE float, channels, rate, byte rate, block
// align, bits, extra size 0, two zero bytes) or of 40 bytes above two
// channels (tag 0xFFFE, the same fields, extra size 22, valid bits, channel
// mask 0, the PCM or IEEE-float sub-format); "data" with the interleaved
// frames and a pad byte when its size is odd; "smpl" (36 + 24n bytes) only
// when one of the first eight loops has mode 3 or 4: every field 0 except the
// sample period (1e9 / rate), the loop count n and, per such loop in loop
// order, its start and end (start + length - 1). The RIFF size counts every
// chunk with its pad byte.
//
// Output format: the requested bits (8, 16, 24, 32), or the sample's own for
// 0. 32 bits are IEEE float unless the sample's data is integer (an integer
// format code), then 32-bit integer PCM.
//
// Threads: control threads; the frames are read through the cached frame
// reader. Never the audio thread.

#include "engine/paths/path.h"

#include <cstdint>

class BFileBase;
class BLoop;
class BSample;

struct WavSampleFormat {
    static constexpr int32_t kOk = 0;
    // The file could not be created or written, or the format or size cannot
    // be stored.
    static constexpr int32_t kFailed = 1;
    // Values converted per piece, per channel.
    static constexpr int32_t kPieceFrames = 24576;
};

// Writes the WAV content into the stream: 0, or 1 when a write came short,
// the bit depth cannot be written or the sizes exceed the 32-bit fields.
// `loops` is nine loop records or null (the loops stored in the sample's
// file, none when they cannot be read).
int32_t encodeWavSample(const BSample& sample, BFileBase& file, int32_t bits, const BLoop* loops);

// Writes the sample as a WAV file at `path`, whole or not at all: 0 or 1.
// Without `replaceExisting` a file already at `path` is never written over
// (answer 1); a file marked read-only never is (answer 1).
int32_t writeWavSample(const BSample& sample, const BPath& path, int32_t bits, const BLoop* loops,
                       bool replaceExisting = true);
