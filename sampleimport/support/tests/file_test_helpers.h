#pragma once
// Files and paths for the tests of the file layer: paths as the library's
// UTF-16 texts, small files written and read back, and a session log opened
// in a folder of the test's own.

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/session_clock.h"
#include "sampleimport/support/session_log.h"

#include "testsupport/test_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

inline std::u16string u16(const std::filesystem::path& path) { return Utf8ToWide(path.string()); }
inline std::string utf8(const std::u16string& text) { return WideToUtf8(text); }

inline std::string readText(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = zt::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A clock that shows a set time.
class ManualClock : public SessionClock {
public:
    explicit ManualClock(int64_t seconds) : seconds_(seconds), previous_(SetSessionClock(this)) {}
    ~ManualClock() override { SetSessionClock(previous_); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    int64_t unixSeconds() const noexcept override { return seconds_; }
    void set(int64_t seconds) { seconds_ = seconds; }

private:
    int64_t seconds_;
    SessionClock* previous_;
};

// A session log that is closed again when the test ends, so that each test
// opens its own.
class FreshSessionLog {
public:
    FreshSessionLog() { ResetSessionLogForTests(); }
    ~FreshSessionLog() { ResetSessionLogForTests(); }
    FreshSessionLog(const FreshSessionLog&) = delete;
    FreshSessionLog& operator=(const FreshSessionLog&) = delete;
};

} // namespace morvex::test
