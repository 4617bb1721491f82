#pragma once
// Groove file keys: a groove file (type 364, ".zgr") is a sliced loop that
// names a WAV file and stores its slice positions, a grid value and a few
// musical settings under text keys inside binary data. These readers pull
// those values out. The stored positions are masked: callers combine each
// with GetGrooveGridKey's value by exclusive or.
//
// Each reader takes the groove's bytes; an empty array is first filled from
// the file at `sourcePath` (an unreadable file leaves it empty, and every
// reader gives its "not found" answer). A key is the first exact match of
// its text; a match at byte 0 counts as not found (except as stated).
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The sample file the groove names ("Wav Path"); when that file does not
// exist, the file of the same name beside the groove; else empty.
std::u16string GetGrooveWavPath(const std::u16string& sourcePath, ByteArray& bytes);

// The number of slice positions ("Positions": the count 9 bytes after the
// key, the positions from 13 bytes after it). `position` is set to the key's
// byte position when found (0 for a match at 0, which gives 0); otherwise the
// caller's preset is used. The count is bounded by the 32-bit values that
// follow it in the array.
int32_t GetGroovePositionCount(const std::u16string& sourcePath, ByteArray& bytes, int32_t& position);

// The grid value ("Zavo-D Grid", 43 bytes after the key's start) squared; 0
// when the key is missing.
int32_t GetGrooveGridKey(const std::u16string& sourcePath, ByteArray& bytes);

// Root key and the two meter values ("Extras 1", 12, 16 and 20 bytes after
// the key's start); 60, 4, 4 when the key is absent or a zero byte comes
// before it.
void GetGrooveExtras(const std::u16string& sourcePath, ByteArray& bytes, int32_t& first, int32_t& second,
                     int32_t& third);

inline std::u16string GetZeroXWavPath(const std::u16string& sourcePath, ByteArray& bytes)
{
    return GetGrooveWavPath(sourcePath, bytes);
}
inline int32_t GetZeroXPositions(const std::u16string& sourcePath, ByteArray& bytes, int32_t& position)
{
    return GetGroovePositionCount(sourcePath, bytes, position);
}
inline int32_t GetZeroXGridSquare(const std::u16string& sourcePath, ByteArray& bytes)
{
    return GetGrooveGridKey(sourcePath, bytes);
}

} // namespace morvex
