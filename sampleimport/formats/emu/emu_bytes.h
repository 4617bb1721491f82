#pragma once
// Quiet field readers of the E-mu readers: disk structures, bank headers,
// presets and voices come from outside, so a field that lies (partly)
// beyond the bytes reads as 0 without a report, and every walk checks its
// own bounds with `fits`.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex::emu {

inline bool fits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && count >= 0 && at <= static_cast<int64_t>(bytes.size())
        && count <= static_cast<int64_t>(bytes.size()) - at;
}

inline uint32_t u8(const ByteArray& bytes, int64_t at)
{
    return fits(bytes, at, 1) ? bytes.data()[at] : 0u;
}

inline int32_t s8(const ByteArray& bytes, int64_t at)
{
    return static_cast<int8_t>(static_cast<uint8_t>(u8(bytes, at)));
}

inline uint32_t u16le(const ByteArray& bytes, int64_t at)
{
    return u8(bytes, at) | (u8(bytes, at + 1) << 8);
}

inline uint32_t u32le(const ByteArray& bytes, int64_t at)
{
    return u16le(bytes, at) | (u16le(bytes, at + 2) << 16);
}

inline uint32_t u32be(const ByteArray& bytes, int64_t at)
{
    return (u8(bytes, at) << 24) | (u8(bytes, at + 1) << 16) | (u8(bytes, at + 2) << 8) | u8(bytes, at + 3);
}

inline int32_t s16be(const ByteArray& bytes, int64_t at)
{
    return static_cast<int16_t>(static_cast<uint16_t>((u8(bytes, at) << 8) | u8(bytes, at + 1)));
}

inline void put32be(ByteArray& bytes, int64_t at, uint32_t value)
{
    if (!fits(bytes, at, 4))
        return;
    for (int i = 0; i < 4; ++i)
        bytes.data()[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline void put32le(ByteArray& bytes, int64_t at, uint32_t value)
{
    if (!fits(bytes, at, 4))
        return;
    for (int i = 0; i < 4; ++i)
        bytes.data()[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void put16be(ByteArray& bytes, int64_t at, uint32_t value)
{
    if (!fits(bytes, at, 2))
        return;
    bytes.data()[at] = static_cast<uint8_t>(value >> 8);
    bytes.data()[at + 1] = static_cast<uint8_t>(value);
}

inline void put8(ByteArray& bytes, int64_t at, uint32_t value)
{
    if (fits(bytes, at, 1))
        bytes.data()[at] = static_cast<uint8_t>(value);
}

// True when the `tag` stands at `at` (all of it inside the bytes).
inline bool tagAt(const ByteArray& bytes, int64_t at, const char* tag)
{
    int64_t n = 0;
    while (tag[n] != 0)
        ++n;
    if (!fits(bytes, at, n))
        return false;
    for (int64_t i = 0; i < n; ++i) {
        if (bytes.data()[at + i] != static_cast<uint8_t>(tag[i]))
            return false;
    }
    return true;
}

// Copies up to `count` bytes from `source` at `from` to `target` at `to`,
// as many as both arrays hold; the count copied.
inline int64_t copyPart(ByteArray& target, int64_t to, const ByteArray& source, int64_t from, int64_t count)
{
    if (to < 0 || from < 0 || count <= 0)
        return 0;
    const int64_t room = static_cast<int64_t>(target.size()) - to;
    const int64_t have = static_cast<int64_t>(source.size()) - from;
    const int64_t n = count < room ? (count < have ? count : have) : (room < have ? room : have);
    if (n <= 0)
        return 0;
    target.MoveMem(static_cast<uint64_t>(to), source, static_cast<uint64_t>(from), static_cast<uint64_t>(n));
    return n;
}

// Sizes taken from the disk or a bank above this are refused: they would
// not fit the 32-bit positions of the images.
inline constexpr int64_t kLargestImage = int64_t { 1 } << 31;

} // namespace morvex::emu
