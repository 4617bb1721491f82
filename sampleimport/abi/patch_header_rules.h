#pragma once
// The byte rules of the 170-byte (generation-2) patch header that both the
// program and the import library apply: the field-by-field byte-order swap
// and the header checksum at offset 162. The program reads these headers
// and the import library writes them; both compile this one definition so
// that a header the library writes is one the program accepts.
//
// Pure functions over caller-owned bytes; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace patch_header_rules {

constexpr std::size_t kHeader170Size = 170;
constexpr std::size_t kChecksumOffset = 162;
constexpr std::size_t kBuildOffset = 166;

inline void swap16At(uint8_t* bytes, std::size_t offset) { std::swap(bytes[offset], bytes[offset + 1]); }

inline void swap32At(uint8_t* bytes, std::size_t offset)
{
    std::swap(bytes[offset], bytes[offset + 3]);
    std::swap(bytes[offset + 1], bytes[offset + 2]);
}

// Reverses, in place, the fields 0 to 161 that the 170- and 222-byte
// headers share. Applied twice it restores the header.
inline void swapSharedFields(uint8_t* header)
{
    for (std::size_t offset : {0, 4, 10, 16, 20, 24, 38, 42, 46, 50, 54, 158})
        swap32At(header, offset);
    for (std::size_t offset : {8, 14, 28, 30, 32, 34, 36, 154, 156})
        swap16At(header, offset);
}

// Reverses the 170-byte header field by field, the checksum at 162 and the
// build word at 166 included. Applied twice it restores the header.
inline void swapHeader170(uint8_t* header)
{
    swapSharedFields(header);
    swap32At(header, kChecksumOffset);
    swap32At(header, kBuildOffset);
}

// The checksum of a 170-byte header: taken over the header in the other
// byte order with the checksum field read as zero. `header170` is not
// changed.
inline uint32_t checksumGen2(const uint8_t* header170)
{
    uint8_t b[kHeader170Size];
    std::memcpy(b, header170, sizeof b);
    std::memset(b + kChecksumOffset, 0, 4);
    swapHeader170(b);
    uint32_t s = 0;
    for (uint32_t i = 1; i <= kHeader170Size; ++i) {
        const uint32_t j = i - 1;
        const uint32_t a = b[j];
        const uint32_t c1 = i < 170 ? b[j + 1] : a;
        const uint32_t c2 = i < 169 ? b[j + 2] : c1;
        const uint32_t c3 = i < 168 ? b[j + 3] : c2;
        const uint32_t k = (i + 8) % 7;
        s += a << ((i - 1) % 13);
        s += c1 << k;
        s += c2 << (i % 18);
        s += c3 << ((i + k - 1) % 17);
    }
    return s;
}

} // namespace patch_header_rules
