#pragma once
// Windows file times, as the stored files and the folder listings carry
// them: 100 ns units since 1601-01-01 (UTC).

#include <cstdint>

// 100 ns units between 1601-01-01 and 1970-01-01.
inline constexpr uint64_t kFileTimeEpochOffset = 116444736000000000ull;

// The file time of a POSIX time (seconds and nanoseconds since 1970); 0 for a
// time before 1970.
constexpr uint64_t fileTimeFromPosix(int64_t seconds, int64_t nanoseconds) noexcept
{
    if (seconds < 0)
        return 0;
    return static_cast<uint64_t>(seconds) * 10000000ull + static_cast<uint64_t>(nanoseconds) / 100
        + kFileTimeEpochOffset;
}
