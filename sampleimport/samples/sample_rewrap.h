#pragma once
// Samples that are neither WAV nor AIFF rewrapped as WAV (198) or AIFF (199)
// files directly: Sound Designer I files (a 1336-byte big-endian header
// before 16-bit mono data), planar 32-bit float blocks inside drum-kit
// files, and the float samples of Drovane sample maps.
//
// Floats become integers by truncation of x × 2^(bits − 1), clipped to the
// target width's range (+1.0 gives the largest value, not a wrapped one).
// Counts read from a header are bounded by the bytes present; files are
// written through WriteSampleFile (a temporary file renamed over the
// target), and a file that cannot be written is logged and answered with 1.
//
// Threads: plain functions; any thread, on the caller's arrays and paths.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The Sound Designer I file at `path` (or `bytes` when the path is empty)
// as a whole WAV or AIFF image in `image`; 1 (image untouched) when there
// is no source at all or it states a rate of 0 (logged), else 2.
int32_t ConvertSoundDesignerSample(const std::u16string& path, const ByteArray& bytes, ByteArray& image,
                                   int32_t type);
inline int32_t ConvertSFILToSample(const std::u16string& path, const ByteArray& bytes, ByteArray& image,
                                   int32_t type)
{
    return ConvertSoundDesignerSample(path, bytes, image, type);
}

// The float block at `position` of the source file (channels at +4, frames
// at +8, planar floats from +12, little-endian) as a 24-bit file at
// targetPath. 2 when written; 1, logged, when the block cannot be read or
// the file cannot be written.
int32_t ConvertFloatSampleBlock(const std::u16string& sourcePath, const std::u16string& targetPath,
                                int64_t position, int32_t type);
inline int32_t ConvertFloatSample(const std::u16string& sourcePath, const std::u16string& targetPath,
                                  int64_t position, int32_t type)
{
    return ConvertFloatSampleBlock(sourcePath, targetPath, position, type);
}
inline int32_t ConvertDR008Sample(const std::u16string& sourcePath, const std::u16string& targetPath,
                                  int64_t position, int32_t type)
{
    return ConvertFloatSampleBlock(sourcePath, targetPath, position, type);
}

// The Drovane sample at `position` of `bytes` (a 28-byte header, the
// floats, a loop trailer placed by `headerVariant` 0 or 1; fields in the
// order `byteOrder` gives: 0 little-, 1 big-endian) as a file of
// `targetBits` (16, 24 or 32; with 32, `toInteger` 0 keeps the floats) at
// targetPath, its folder created. Inconsistent header and loop fields are
// reported and corrected. 2 when written, 1 (logged) otherwise.
int32_t ConvertDrovaneSample(const ByteArray& bytes, const std::u16string& targetPath, int64_t position,
                             int32_t type, int32_t targetBits, bool toInteger, int32_t headerVariant,
                             int32_t byteOrder);

} // namespace morvex
