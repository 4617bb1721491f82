#pragma once
// Alesis Fusion program headers built from their byte layout
// (little-endian), for the reader's tests and the fuzz seeds.

#include <cstdint>
#include <cstring>
#include <vector>

namespace morvex::test {

class FusionProgram {
public:
    explicit FusionProgram(const char* kind, size_t size = 2048) : bytes(size, 0) { std::memcpy(&bytes[12], kind, 4); }
    FusionProgram& two(size_t at, int32_t value)
    {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
        return *this;
    }
    FusionProgram& four(size_t at, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// The old layout: first-table records of the given kinds and indexes.
inline FusionProgram fusionOldProgram(const char* kind, const std::vector<std::pair<int32_t, int32_t>>& records)
{
    FusionProgram p(kind);
    p.two(48, static_cast<int32_t>(records.size()));
    for (size_t r = 0; r < records.size(); ++r)
        p.four(52 + 108 * r, records[r].first).four(52 + 108 * r + 4, records[r].second);
    return p;
}

} // namespace morvex::test
