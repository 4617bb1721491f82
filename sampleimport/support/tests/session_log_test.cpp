/*
 * Runs the session log in a temporary folder under a hand-set clock and reads back the files it
 * leaves. Each test starts from a log folder with old files, fixes the time, opens a session and
 * compares what remains on disk. The log is one per process: a second open within a test meets the
 * state the first one left.
 */
#include "sampleimport/support/session_log.h"

#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvex {
namespace {

using test::readText;
using test::u16;

// The tests set the clock to this plus some seconds. Seven days are 604,800 seconds, so at 600,000
// the log named after this time is still young, and at 700,000 it is too old.
constexpr int64_t kNamed = 1'000'000'000; // the time an old log is named after

class SessionLog : public ::testing::Test {
protected:
    // A log folder holding an old log, a note, a "morvexlog" file, a log
    // named after a later time, a log in a sub-folder and a sample.
    void SetUp() override
    {
        std::filesystem::create_directories(logs() / "sub");
        for (const std::string& name : { std::to_string(kNamed) + ".log", std::string("notes.txt"),
                                         std::string("morvexlog.txt"), std::to_string(kNamed + 800'000) + ".log",
                                         "sub/" + std::to_string(kNamed) + ".log", std::string("keep.wav") })
            zt::writeFile(logs() / name, std::string("old"));
    }
    std::filesystem::path logs() const { return dir_ / "Morvex Logs"; }
    // Goes into sub-folders and sorts the names, because the order of a directory iteration is
    // unspecified and the tests compare whole lists.
    std::vector<std::string> remaining() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs()))
            if (entry.is_regular_file())
                names.push_back(entry.path().lexically_relative(logs()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::FreshSessionLog fresh_;
    zt::TempDir dir_;
};

TEST_F(SessionLog, OldLogsGoAfterSevenDays)
{
    test::ManualClock clock(kNamed + 700'000);
    WriteLog(u"before opening");
    EXPECT_EQ(SessionLogPath(), u"");
    OpenSessionLog(u"Starting Morvex session...", u16(dir_.path()));
    const std::string log = std::to_string(kNamed + 700'000) + ".log";
    EXPECT_EQ(remaining(), (std::vector<std::string> { log, "keep.wav", "sub/" + std::to_string(kNamed) + ".log" }))
        << "the old log, the note, the morvexlog file and a time to come go; a sub-folder and other files stay";
    EXPECT_EQ(readText(logs() / log), "Starting Morvex session...\r\n") << "nothing was written before opening";
    EXPECT_EQ(SessionLogPath(), u16(logs() / log));
}

TEST_F(SessionLog, YoungerLogsStay)
{
    test::ManualClock clock(kNamed + 600'000);
    zt::writeFile(logs() / (std::to_string(kNamed + 600'000) + ".log"), std::string("same second"));
    OpenSessionLog(u"first", u16(dir_.path()));
    const std::string log = std::to_string(kNamed + 600'000) + ".log";
    // The log named after kNamed + 800'000 is gone here too: with the clock at kNamed + 600'000
    // that time still lies ahead.
    EXPECT_EQ(remaining(), (std::vector<std::string> { std::to_string(kNamed) + ".log", log, "keep.wav",
                                                       "sub/" + std::to_string(kNamed) + ".log" }));
    EXPECT_EQ(readText(logs() / log), "first\r\n") << "an old file of the new name is replaced";
}

TEST_F(SessionLog, LaterSessionsAppend)
{
    test::ManualClock clock(kNamed + 700'000);
    OpenSessionLog(u"one", u16(dir_.path()));
    // Written only after the first open, whose clean-up would have taken it.
    zt::writeFile(logs() / "notes.txt", std::string("new"));
    clock.set(kNamed + 900'000);
    zt::TempDir other;
    OpenSessionLog(u"two", u16(other.path()));
    // U+0141 keeps its low byte 0x41 and reads back as A. Each call adds its own line break, even
    // to text that is empty or already ends in one, and the flag's value 1 does not reach the
    // file.
    WriteLog(u"\u0141\u00E9");
    WriteLog(u"line\r\n");
    WriteLog(u"");
    WriteLogFlag(u"flag", 1);
    WriteLog(u"object", nullptr);
    EXPECT_EQ(readText(logs() / (std::to_string(kNamed + 700'000) + ".log")),
              "one\r\ntwo\r\nA\xE9\r\nline\r\n\r\n\r\nflag\r\nobject\r\n")
        << "one file for the process; each unit written as its low byte";
    EXPECT_TRUE(std::filesystem::exists(logs() / "notes.txt")) << "a later session deletes nothing";
    EXPECT_FALSE(std::filesystem::exists(other.path() / "Morvex Logs"));
}

TEST_F(SessionLog, WindowsFolderWhenNothingElse)
{
    test::ManualClock clock(kNamed);
    OpenSessionLog(u"first", u"");
    // The test needs this variable set in its environment; the folder it names plays the Windows
    // folder.
    const char* windows = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(windows, nullptr);
    const auto log = std::filesystem::path(windows) / "Morvex Logs" / (std::to_string(kNamed) + ".log");
    EXPECT_EQ(readText(log), "first\r\n") << "no install folder value and no default folder on disk";
}

} // namespace
} // namespace morvex
