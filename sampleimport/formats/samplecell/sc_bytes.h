#pragma once
// The big-endian byte builder of the SampleCell readers: images, chunks and
// instruments are built in a byte vector and handed over as a ByteArray.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::samplecell {

class ByteBuilder {
public:
    std::vector<uint8_t> bytes;

    int64_t size() const { return static_cast<int64_t>(bytes.size()); }
    void u8(uint32_t value) { bytes.push_back(static_cast<uint8_t>(value)); }
    void u16(uint32_t value)
    {
        u8(value >> 8);
        u8(value);
    }
    void u32(uint32_t value)
    {
        u16(value >> 16);
        u16(value);
    }
    // The low byte of each character.
    void text(const std::u16string& value)
    {
        for (char16_t c : value)
            u8(c);
    }
    void ascii(const char* value)
    {
        while (*value != 0)
            u8(static_cast<uint8_t>(*value++));
    }
    void zeros(int64_t count) { bytes.insert(bytes.end(), static_cast<size_t>(count), 0); }
    void append(const ByteArray& source, int64_t at, int64_t count)
    {
        if (count > 0)
            bytes.insert(bytes.end(), source.data() + at, source.data() + at + count);
    }
    void put16(int64_t at, uint32_t value)
    {
        bytes[static_cast<size_t>(at)] = static_cast<uint8_t>(value >> 8);
        bytes[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(value);
    }
    void put32(int64_t at, uint32_t value)
    {
        put16(at, value >> 16);
        put16(at + 2, value);
    }
    ByteArray array() const
    {
        ByteArray out;
        out.Allocate(bytes.size());
        if (!bytes.empty())
            out.CopyMem(0, bytes.data(), bytes.size());
        return out;
    }
};

} // namespace morvex::samplecell
