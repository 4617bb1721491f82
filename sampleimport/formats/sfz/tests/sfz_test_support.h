#pragma once
// Helpers of the SFZ reader's tests: a private session log the tests can
// read back, and files written into a temporary folder.

#include "sampleimport/support/session_log.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex::test {

inline std::u16string u16(const std::string& utf8)
{
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        int extra = 0;
        if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        if (c >= 0x10000) {
            c -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
    }
    return text;
}
inline std::u16string u16(const std::filesystem::path& path) { return u16(path.string()); }

// A temporary folder with the session log opened inside it.
class SfzTest : public ::testing::Test {
protected:
    SfzTest()
    {
        ResetSessionLogForTests();
        OpenSessionLog(u"SFZ test", u16(dir_.path()));
    }
    ~SfzTest() override { ResetSessionLogForTests(); }

    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = dir_.path() / name;
        std::filesystem::create_directories(path.parent_path());
        zt::writeFile(path, text);
        return path;
    }

    // The log written so far (one byte per UTF-16 unit).
    std::string log() const
    {
        const std::u16string path = SessionLogPath();
        const std::vector<uint8_t> bytes = zt::readFile(std::filesystem::path(path.begin(), path.end()));
        return std::string(bytes.begin(), bytes.end());
    }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    zt::TempDir dir_;
};

} // namespace morvex::test
