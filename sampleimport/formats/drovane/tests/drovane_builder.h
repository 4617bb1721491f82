#pragma once
// Drovane sample-map path records built from their byte layout, in either
// byte order, for the reader's tests and the fuzz seeds.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::test {

class DrovaneRecord {
public:
    explicit DrovaneRecord(bool big) : big_(big) {}
    DrovaneRecord& four(int64_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (big_ ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    DrovaneRecord& text(const std::string& value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    DrovaneRecord& counted(const std::string& value) { return four(static_cast<int64_t>(value.size())).text(value); }
    DrovaneRecord& zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    DrovaneRecord& fill(size_t count, uint8_t value)
    {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
    // A URL entry: its kind word, the bytes up to the text (the first of
    // them not 0), the text and its zero byte; kind 2 adds the count and
    // the 16-bit characters.
    DrovaneRecord& url(int32_t kind, int32_t version, const std::string& value, int32_t characters = 0)
    {
        four(kind).fill(version >= 622 ? 7 : 6, 0x20).text(value).zeros(1);
        if (kind == 2)
            four(characters).zeros(2 * static_cast<size_t>(characters));
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    bool big_;
};

} // namespace morvex::test
