#pragma once
// Sample data transforms: bring sample data of a source sampler (either byte
// order, 8 to 32 bits or float, interleaved or planar stereo, a loop mode
// baked into the data) into the shape a WAV or AIFF file expects, before the
// sample writer wraps it. Every function works in place on the caller's
// arrays and keeps no state.
//
// Widths are in bits; a sample of b = bits / 8 bytes, sample k at k × b.
// Byte-order codes: 0 little-endian, 1 big-endian. Swap modes of the stereo
// functions: bit 0 reverses the bytes of the left samples, bit 1 those of the
// right samples (3 both).
//
// Sizes that do not fit (a shorter right array, a loop outside the data, a
// data range past the source) never read or write outside an array: missing
// samples read as zero.
//
// Threads: plain functions; any thread, on arrays it owns.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>

namespace morvex {

// Copies one sample's data out of a loaded source: `out` receives the data
// (the left channel when split), `right` the right channel when split, in
// the byte order of the target type. The data are [dataOffset, dataOffset +
// dataBytes) of `source`, cut to the bytes present; source types 258 and 424
// load them from the file named by info.name instead. Stereo data of types
// 198, 199, 289, 354 (and the file types) are interleaved in the source;
// those of 240, 363, 433, 434 are planar. Stereo of any other type gives
// zeros. info.spare2 is the source byte order (1 little-, 2 big-endian).
void ExtractSampleData(int32_t sourceType, int32_t targetType, const ByteArray& source, ByteArray& out,
                       ByteArray& right, const CWAVFileInfo& info, bool split);
inline void PrepareSampleData(int32_t sourceType, int32_t targetType, const ByteArray& source, ByteArray& out,
                              ByteArray& right, const CWAVFileInfo& info, bool split)
{
    ExtractSampleData(sourceType, targetType, source, out, right, info, split);
}

// Interleaved stereo in `data` → left samples in `data` (cut to half its
// size), right samples in `right`. A partial frame at the end is ignored.
void SplitStereo(ByteArray& data, ByteArray& right, int32_t bits, int32_t swapMode);

// Interleaved stereo → the left block then the right block in the same
// array (same size). Swap mode 1 swaps the left block, 2 the right, 3 both.
void SplitStereoInPlace(ByteArray& data, int32_t bits, int32_t swapMode);

// Left and right → `left` of twice its size. 8-bit data are interleaved
// whatever the mode. Mode bit 2 (4): planar output, left block then right
// block; with bit 0 / bit 1 also set the left / right block is swapped in
// 16-bit words. Otherwise interleaved; modes 1, 2, 3 reverse the bytes of the
// left, right or both samples for 16, 24 and 32 bits (other widths: the left
// data followed by zeros). Right samples past the right array's end are 0.
void Interleave(ByteArray& left, const ByteArray& right, int32_t bits, int32_t mode);

// Signed 24-bit samples → 32-bit samples (value × 256). Orders other than 0
// and 1 give zeros of the new size.
void Convert24To32(ByteArray& data, int32_t sourceOrder, int32_t targetOrder);

// 32-bit floats (±1.0 full scale) → signed 24-bit samples, rounded and
// clamped to −8,388,608..8,388,607. The array is cut to three quarters of its
// size even for order codes other than 0 and 1, which convert nothing.
void ConvertFloatTo24(ByteArray& data, int32_t sourceOrder, int32_t targetOrder);
inline void Float32ToInt24(ByteArray& data, int32_t sourceOrder, int32_t targetOrder)
{
    ConvertFloatTo24(data, sourceOrder, targetOrder);
}

// 8-bit samples (two's complement when `isSigned`, else offset by 128) →
// 16-bit samples × 256. Orders other than 0 and 1 give zeros.
void Convert8To16(ByteArray& data, int32_t targetOrder, bool isSigned);

// Bakes a forward-backward loop over frames loopStart..loopEnd (inclusive)
// of 16-bit data with `channels` channels into a forward loop: the data are
// cut after loopEnd and frames loopEnd − 1 down to loopStart + 1 are
// appended, so that the loop plays s..e..s+1 without a repeated or silent
// frame at either turn; loopEnd grows by (length − 2). A loop that does not
// fit (negative start, end before start, no channels) changes nothing.
void UnrollAlternatingLoop(ByteArray& data, int32_t loopStart, int32_t& loopEnd, int32_t channels);

// Renders the loop mode of a 48-byte Roland tone record at `recordOffset` of
// `source` into 16-bit data taken from `dataOffset` of the same array.
// Outputs: start, length (bytes), loop length and end (words). `out` holds 12
// bytes when nothing was rendered (the caller then copies `length` bytes from
// dataOffset itself). Reverse modes (5, 6) reverse the words in `source`;
// the alternating mode (4, with flag 0) renders into `out` and rewrites the
// record's fields. Words past the end of `source` read as zero.
void RenderRolandLoop(ByteArray& source, ByteArray& out, int64_t recordOffset, int64_t dataOffset, int32_t& start,
                      int32_t& length, int32_t& loopLength, int32_t& end, int32_t flag);

} // namespace morvex
