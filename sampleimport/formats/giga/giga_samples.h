#pragma once
// GigaStudio samples: a wave list of the wave pool ("LIST", size, "wave",
// then "fmt ", "data" and the format's own "smpl", "3gix" and, for
// compressed data, "ewav" chunks) turned into an ordinary WAV or AIFF file.
//
// Compressed data are blocks of 2048 frames; each starts with one mode
// byte per channel (the second 0 for mono): mode 0 holds plain 16-bit
// values, mode 1 a start value y and slope dy (16-bit each) and one signed
// 8-bit delta per value (dy −= delta, y −= dy). A stereo block holds the
// two channels' heads, then the frames:
//   modes (0,0) 8194 bytes, (1,0) and (0,1) 6150, (1,1) 4106;
//   mono (0,0) 4098, (1,0) 2054.
// The "ewav" chunk gives the frames per block at +16 and, at +20, the
// block count times the channel count.
//
// Threads: stateless.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

// Turns the wave list image into a file of type 198 (WAV) or 199 (AIFF),
// decompressing compressed data and dropping the empty loop and the
// format's own chunks, and writes it to `path`, replacing what was there.
// The file is written only once the conversion succeeded. `frames` is set
// for WAV output. 2 on success; 1 for a wave list without format or data,
// a channel count below 1, bits outside 1 .. 32, data under 32 bytes,
// compressed data that cannot be decoded, an AIFF conversion or a write
// that fails (nothing is then written).
int32_t GigaSingleSampleToWAV(ByteArray& image, int32_t targetType, const std::u16string& path, int32_t& frames,
                              int32_t& dataLength, CWAVFileInfo& info);

// Replaces compressed sample data of the RIFF WAVE image by 16-bit PCM and
// removes the "ewav" chunk. 2 when done or nothing was compressed; 1 when
// the blocks cannot be decoded (unknown modes, blocks past the data's end,
// counts the data cannot hold): the image is then unchanged.
int32_t DecompressGigaSample(ByteArray& image);

// Decodes the block at `position` of `source` into `values` 16-bit values
// of `out` (interleaved left, right for stereo). The block's length in
// bytes; 0 for unknown modes or a block whose values do not lie in
// `source` or do not fit `out` (nothing is written then).
int32_t DecompressGigaBlock(const ByteArray& source, int64_t position, ByteArray& out, int32_t values,
                            int32_t channels);

// Cuts the image at its "3gix" chunk (everything from it on goes) and
// corrects the RIFF size. 2.
int32_t RemoveGiga3gixChunk(ByteArray& image);

// A "smpl" chunk with a loop count of 0 loses its loop record. 2.
int32_t RemoveEmptySampleLoop(ByteArray& image);

} // namespace morvex
