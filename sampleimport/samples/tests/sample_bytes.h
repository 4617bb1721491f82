#pragma once
// Small helpers of the sample tests: builders of the chunked files the
// readers walk and readers of the fields the writers store. ByteArrays from
// and to plain bytes (make, contents) and paths as UTF-16 texts (u16) come
// from the support tests' helpers.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

inline void putText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
// Appends the low `n` bytes (1 to 8) of `v`, least / most significant first.
inline void putLe(Bytes& out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putBe(Bytes& out, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes a 32-bit value at `at`, growing the bytes when they end before it.
inline void setLe32(Bytes& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4);
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void setBe32(Bytes& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4);
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
// A RIFF (little-endian) or IFF (big-endian) chunk: identifier, size, body
// and, with `pad`, a pad byte after an odd body.
inline Bytes chunk(const std::string& id, const Bytes& body, bool bigEndian, bool pad = true)
{
    Bytes out;
    putText(out, id);
    if (bigEndian)
        putBe(out, body.size(), 4);
    else
        putLe(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (pad && (body.size() & 1) != 0)
        out.push_back(0);
    return out;
}
inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline std::vector<uint8_t> slice(const ByteArray& array, uint64_t from, uint64_t count)
{
    std::vector<uint8_t> out;
    for (uint64_t i = from; i < from + count && i < array.size(); ++i)
        out.push_back(array[i]);
    return out;
}

inline std::string textAt(const ByteArray& array, uint64_t from, uint64_t count)
{
    std::string out;
    for (uint64_t i = from; i < from + count && i < array.size(); ++i)
        out.push_back(static_cast<char>(array[i]));
    return out;
}

inline uint32_t le32(const ByteArray& a, uint64_t at)
{
    return a[at] | (a[at + 1] << 8) | (a[at + 2] << 16) | (static_cast<uint32_t>(a[at + 3]) << 24);
}
inline uint32_t le16(const ByteArray& a, uint64_t at) { return a[at] | (a[at + 1] << 8); }
inline uint32_t be32(const ByteArray& a, uint64_t at)
{
    return (static_cast<uint32_t>(a[at]) << 24) | (a[at + 1] << 16) | (a[at + 2] << 8) | a[at + 3];
}
inline uint32_t be16(const ByteArray& a, uint64_t at) { return (a[at] << 8) | a[at + 1]; }

} // namespace morvex::test
