#pragma once
// The writer of compressed sample files (extension "qcw").
//
// Layout (little-endian): a 120-byte header (magic 0xD69EA801, version 305,
// u16 channels, u16 bits of the source, u32 rate, u32 true frame count, u32
// table offset 120, u32 data offset 124 + 4R, u32 data size, u32 float flag,
// 84 reserved zero bytes), the block table (R + 1 u32 offsets relative to the
// block data, the last one the data size) and R rows of one block per
// channel. R = ceil(frames / 512); the last row is padded with zero samples.
// A block: u32 magic 0x3E9A0C16, i32 first sample, i16 width, u16 flags (2
// for float samples), u32 0, then 64 x |width| bytes: the 512 deltas
// x(i+1) - x(i) (wrap-around, the last one 0) packed in `width` bits least
// significant bit first into little-endian words, or, with width -bits, the
// raw samples in their low bits / 8 bytes.
//
// Samples are int32: integer sources scaled to their bit depth (x * 2^(bits-1),
// truncated and clamped; 32-bit integer data passes through float, so it
// keeps 24 significant bits and +1.0 becomes 2^31 - 1), float sources
// (format codes 0 and 8) as their bit patterns with the float flag set.
//
// Threads: control threads; the sample's frames are read through the cached
// frame reader. Never the audio thread.

#include "engine/paths/path.h"

#include <cstdint>
#include <vector>

class BFileBase;
class BSample;

// A sample prepared for encoding: per channel the samples of the padded
// frame count.
struct CompressedSampleSource {
    std::vector<std::vector<int32_t>> channels;
    int32_t frameCount = 0;
    int32_t paddedFrameCount = 0;
    int32_t channelCount = 0;
    int32_t bitsPerSample = 0;
    int32_t sampleRate = 0;
    bool isFloat = false;
};

struct CompressedSampleFormat {
    static constexpr uint32_t kFileMagic = 0xD69EA801;
    static constexpr uint32_t kVersion = 305;
    static constexpr uint32_t kBlockMagic = 0x3E9A0C16;
    static constexpr uint32_t kHeaderSize = 120;
    static constexpr int32_t kBlockFrames = 512;
    static constexpr uint32_t kBlockHeadSize = 16;
    static constexpr uint16_t kFloatBlockFlag = 2;
    // Results.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kCannotOpen = 1;
    static constexpr int32_t kCannotEncode = 6;
};

// The width of a block of 512 deltas: the smallest w >= 2 whose two's
// complement range holds the smallest (at most 0) and the largest (at least 0)
// delta; at most 32.
int32_t blockWidth(const int32_t* deltas) noexcept;

// Fills `source` from the sample (format, rate, channels and frames of its
// playback state; frames through the cached frame reader, unreadable ones 0).
// 6 when the bit depth is not 16, 24 or 32 or the channel or frame count
// cannot be encoded, else 0. The new arrays are made before the old ones
// go: on any failure `source` keeps what it held.
int32_t prepareCompressedSampleSource(CompressedSampleSource& source, const BSample& sample);
// The same load with the whole-sample loader's answer: 0 done, 1 refused
// (a depth other than 16, 24 or 32 bits, or no memory).
int32_t loadWholeSampleChannels(CompressedSampleSource& source, const BSample& sample);

// Writes the file content of a prepared source into the stream: 0, or 6 when
// a write came short or the sizes do not fit the 32-bit fields.
int32_t encodeCompressedSample(const CompressedSampleSource& source, BFileBase& file);

// Writes the sample as a compressed sample file at `path`, whole or not at
// all: 0 done, 1 the file could not be created (a file marked read-only at
// `path` is left as it is), 6 the sample cannot be encoded or a write failed.
int32_t writeCompressedSample(const BSample& sample, const BPath& path);
