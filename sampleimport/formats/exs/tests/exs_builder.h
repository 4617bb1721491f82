#pragma once
// EXS24 files for the tests, built from their byte layout.

#include "sampleimport/support/smart_array.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::test {

// An EXS24 file: objects of an 84-byte header and a payload, in either
// byte order.
class ExsBuilder {
public:
    explicit ExsBuilder(bool little, const char* tag = "JBOS") : little_(little), tag_(tag) {}

    // Appends an object; its position.
    int64_t object(int kind, uint32_t size, int64_t payload)
    {
        const int64_t at = static_cast<int64_t>(bytes.size());
        bytes.resize(static_cast<size_t>(at + 84 + payload), 0);
        bytes[at] = little_ ? 1 : 0;
        bytes[at + 3] = static_cast<uint8_t>(kind);
        put32(at + 4, size);
        std::copy_n(tag_, 4, bytes.begin() + at + 16);
        return at;
    }
    void put32(int64_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + (little_ ? i : 3 - i)] = static_cast<uint8_t>(value >> (8 * i));
    }
    void text(int64_t at, const std::string& value)
    {
        if (at + static_cast<int64_t>(value.size()) <= static_cast<int64_t>(bytes.size()))
            std::copy(value.begin(), value.end(), bytes.begin() + at);
    }
    ByteArray array() const
    {
        ByteArray out;
        out.Allocate(bytes.size());
        out.CopyMem(0, bytes.data(), bytes.size());
        return out;
    }

    std::vector<uint8_t> bytes;

private:
    bool little_;
    const char* tag_;
};

} // namespace morvex::test
