#pragma once
// Small helpers of the sample tests: byte arrays from and to plain bytes.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

// A file-system path as the import library's texts carry it.
inline std::u16string u16(const std::filesystem::path& path)
{
    const std::string narrow = path.string();
    return std::u16string(narrow.begin(), narrow.end());
}

inline ByteArray bytesOf(const std::vector<uint8_t>& bytes)
{
    ByteArray array;
    array.Allocate(bytes.size());
    if (!bytes.empty())
        array.CopyMem(0, bytes.data(), bytes.size());
    return array;
}

inline std::vector<uint8_t> vectorOf(const ByteArray& array)
{
    return std::vector<uint8_t>(array.data(), array.data() + array.size());
}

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
