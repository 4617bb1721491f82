/*
 * Drives the process-wide service log through a small client class, then reads the file back to
 * check levels, indentation, opening and closing, enciphering and use from several threads.
 * Because the log is one shared instance, the fixture sets it up before each test and closes and
 * resets it afterwards. A test opens the log, writes through Logger and closes it, which adds the
 * end marker. readLog then splits the file into its clear header and scrambled lines, and
 * clearLines deciphers those.
 */
#include "services/support/service_log.h"
#include "services/support/text_scrambling.h"

#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"
#include "varave/gp/file_type.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace {

using QV::Pelvar::ServiceLog;
using QV::Pelvar::SupportsLogging;

// Must stay in step with the time and number that SetUp feeds to the log.
const std::string kStamp = "[2016-May-03 14:07:09] [4242]";

struct LogFile {
    std::string header;
    std::vector<std::string> lines; // as stored, scrambled
    bool endsWithLineFeed = false;
};

// A text without a blank line gives an empty header, and all of it is then treated as lines.
LogFile readLog(const std::filesystem::path& path)
{
    const std::vector<uint8_t> bytes = zt::readFile(path);
    const std::string text(bytes.begin(), bytes.end());
    LogFile log;
    log.endsWithLineFeed = !text.empty() && text.back() == '\n';
    // The header ends at its blank line; everything after is one scrambled
    // line per line feed.
    const std::size_t body = text.find("\n\n");
    // The two line feeds are kept, so the header compares equal to the text passed to open.
    log.header = body == std::string::npos ? std::string() : text.substr(0, body + 2);
    std::istringstream rest(body == std::string::npos ? text : text.substr(body + 2));
    // getline drops the line feeds and reports no empty last line, which is why the final line
    // feed is recorded separately above.
    for (std::string line; std::getline(rest, line);)
        log.lines.push_back(line);
    return log;
}

// Uses the program's own scrambling code with the log's default key, so it cannot reveal an error
// made alike in both directions. PythonDeciphersEveryLine covers that.
std::vector<std::string> clearLines(const LogFile& log)
{
    std::vector<std::string> clear;
    for (const std::string& line : log.lines)
        clear.push_back(QV::Pelvar::scrambleText(line, ServiceLog::kDefaultKey, true));
    return clear;
}

QV::GP::FileName nameOf(const std::filesystem::path& path) { return QV::GP::FileName(path.string()); }

class Logger : public SupportsLogging {
public:
    explicit Logger(int32_t offset = 0) : SupportsLogging(offset) {}
};

// The process's log with a fixed stamp, closed again after each test.
class ServiceLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QV::GP::registerPredefinedFileTypes(); // as the program's start does
        ServiceLog::instance().setStampSources(
            [this] {
                ++stamps;
                std::tm time {};
                // tm counts years from 1900 and months from 0, so 116 and 4 stand for May 2016.
                time.tm_year = 116;
                time.tm_mon = 4;
                time.tm_mday = 3;
                time.tm_hour = 14;
                time.tm_min = 7;
                time.tm_sec = 9;
                return time;
            },
            [] { return std::uint64_t { 4242 }; });
    }
    void TearDown() override
    {
        ServiceLog::instance().close();
        // The time source captures this fixture, which is destroyed after the test, so it must not
        // stay in the shared log. Null sources bring back the real ones.
        ServiceLog::instance().setStampSources(nullptr, nullptr);
    }

    std::filesystem::path open(int32_t level, const std::string& header = "Banner\n\n")
    {
        // The tests do not create the logs folder themselves, so opening the log has to.
        const auto path = dir / "logs" / ServiceLog::kFileName;
        EXPECT_TRUE(ServiceLog::instance().open(nameOf(path), level, header));
        return path;
    }

    zt::TempDir dir;
    // Counts how often a stamp was requested, which shows whether a dropped message cost any work.
    std::atomic<int> stamps { 0 };
};

TEST_F(ServiceLogTest, LevelsFilterIndentAndPrefix)
{
    const auto path = open(5);
    Logger logger;
    logger.log("too fine", 7);
    EXPECT_EQ(stamps.load(), 0) << "the level is tested before the stamp is made";
    logger.log("broken", 1);
    logger.log(std::string("odd"), 2);
    logger.log("entry", 5);
    // Empty and null texts write no line at all, not even a stamp, as the expected list shows.
    logger.log("", 1);
    logger.log(static_cast<const char*>(nullptr), 1);
    // The byte E9 is converted and ends up in the file as the UTF-8 pair C3 A9. A std::string, by
    // contrast, is taken as UTF-8 already.
    logger.log("caf\xe9", 3); // the C form is text in the ANSI code page
    ServiceLog::instance().close();

    const LogFile log = readLog(path);
    EXPECT_EQ(log.header, "Banner\n\n");
    // The indent is two spaces per level, so level 5 gets ten, and only levels 1 and 2 add a word
    // before the text.
    EXPECT_EQ(clearLines(log),
              (std::vector<std::string> { kStamp + "  ERROR: broken", kStamp + "    WARNING: odd",
                                          kStamp + "          entry", kStamp + "      caf\xc3\xa9",
                                          ServiceLog::kEndMarker }));
    EXPECT_TRUE(log.endsWithLineFeed);
}

TEST_F(ServiceLogTest, LevelOffsetShiftsAllButErrorsAndWarnings)
{
    const auto path = open(6);
    Logger shifted(2);
    shifted.log("four", 4);  // counts as 6: written
    shifted.log("five", 5);  // counts as 7: dropped
    shifted.log("error", 1); // not shifted
    shifted.log("warning", 2);
    Logger copy(shifted); // copies keep the offset
    copy.log("copied", 4);
    EXPECT_EQ(copy.logLevelOffset(), 2);
    ServiceLog::instance().close();

    // The indent follows the shifted level: 4 plus an offset of 2 gives 6 and so twelve spaces,
    // while the error keeps its two.
    EXPECT_EQ(clearLines(readLog(path)),
              (std::vector<std::string> { kStamp + std::string(12, ' ') + "four", kStamp + "  ERROR: error",
                                          kStamp + "    WARNING: warning", kStamp + std::string(12, ' ') + "copied",
                                          ServiceLog::kEndMarker }));
}

TEST_F(ServiceLogTest, OpeningTwiceClosingAndReopening)
{
    ServiceLog& log = ServiceLog::instance();
    // Success does not mean that a file is open; only isOpen tells the two apart.
    EXPECT_TRUE(log.open(nameOf(dir / "never.log"), 0, "X")) << "level 0 opens nothing";
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(std::filesystem::exists(dir / "never.log"));

    const auto path = open(4);
    // Opening while already open also reports success, but the first file stays in use and the
    // second is never created.
    EXPECT_TRUE(log.open(nameOf(dir / "other.log"), 4, "Second\n\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "other.log"));
    Logger logger;
    logger.log("one", 4);
    log.close();
    logger.log("after close", 1);
    // A second close must not write another end marker, which the expected lines confirm.
    log.close();

    LogFile file = readLog(path);
    EXPECT_EQ(file.header, "Banner\n\n");
    EXPECT_EQ(clearLines(file), (std::vector<std::string> { kStamp + "        one", ServiceLog::kEndMarker }));
    EXPECT_TRUE(file.endsWithLineFeed);

    // A new run overwrites the old log.
    open(4, "Next run\n\n");
    logger.log("two", 4);
    log.close();
    file = readLog(path);
    EXPECT_EQ(file.header, "Next run\n\n");
    EXPECT_EQ(clearLines(file), (std::vector<std::string> { kStamp + "        two", ServiceLog::kEndMarker }));
}

TEST_F(ServiceLogTest, AFileThatCannotBeOpenedLeavesTheLogClosed)
{
    // A plain file where a folder is needed makes the open fail.
    zt::writeFile(dir / "plain", std::string("a file, not a folder"));
    EXPECT_FALSE(ServiceLog::instance().open(nameOf(dir / "plain" / "pelvar.log"), 5, "Banner\n\n"));
    EXPECT_FALSE(ServiceLog::instance().isOpen());
    Logger().log("dropped", 1); // nothing to write to, nothing happens
}

TEST_F(ServiceLogTest, PythonDeciphersEveryLine)
{
    const auto path = open(8);
    Logger logger;
    std::vector<std::string> expected;
    for (unsigned level = 1; level <= 8; ++level) {
        const std::string text = "level " + std::to_string(level) + " \xe2\x82\xac";
        logger.log(text, level);
        expected.push_back(kStamp + std::string(level * 2, ' ') + (level == 1 ? "ERROR: " : level == 2 ? "WARNING: " : "")
                           + text);
    }
    ServiceLog::instance().close();
    expected.push_back(ServiceLog::kEndMarker);

    const LogFile log = readLog(path);
    // Deciphers without the program's own code: base64 decoding, then Blowfish, with the clear
    // text ending at the first zero byte. The strict decoding rejects stray characters in a line.
    // The two imports cover both modules in which the cryptography package may keep the cipher.
    const auto clear = zt::pythonMap(R"(
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
    from cryptography.hazmat.primitives.ciphers import Cipher, modes
    import base64, warnings
    warnings.simplefilter('ignore')
    cipher = Cipher(Blowfish(b'W7QM4T\0'), modes.ECB()).decryptor()
    padded = cipher.update(base64.b64decode(b, validate=True)) + cipher.finalize()
    return padded[:padded.index(b'\0')])",
                                     log.lines);
    EXPECT_EQ(clear, expected);
}

TEST_F(ServiceLogTest, ThreadsWriteWholeLines)
{
    // Replaces the fixed stamp of the fixture, so the lines below are checked by their text and
    // not against kStamp.
    ServiceLog::instance().setStampSources(nullptr, nullptr); // real clock and thread ids
    const auto path = open(5);
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            Logger logger;
            for (int i = 0; i < kLines; ++i)
                logger.log("thread " + std::to_string(t) + " line " + std::to_string(i), 4);
        });
    // All threads have to finish before the close, since messages logged after it are dropped and
    // the end marker must come last.
    for (auto& thread : threads)
        thread.join();
    ServiceLog::instance().close();

    const std::vector<std::string> clear = clearLines(readLog(path));
    // 8 threads with 1000 lines each plus the end marker make 8001 lines.
    ASSERT_EQ(clear.size(), std::size_t(kThreads * kLines + 1));
    EXPECT_EQ(clear.back(), ServiceLog::kEndMarker);
    std::set<std::string> messages;
    for (std::size_t i = 0; i + 1 < clear.size(); ++i) {
        // Level 4 puts eight spaces after the stamp's closing bracket. Together that is nine
        // characters, so text + 9 is where "thread" begins.
        const std::size_t text = clear[i].find("]        thread ");
        ASSERT_NE(text, std::string::npos) << clear[i];
        EXPECT_EQ(clear[i][0], '[');
        messages.insert(clear[i].substr(text + 9));
    }
    // The set merges equal messages, so a full count means that no line was lost, repeated or
    // mixed with another.
    EXPECT_EQ(messages.size(), std::size_t(kThreads * kLines));
}

TEST_F(ServiceLogTest, BannerNamesEngineVersionAndSystem)
{
    // The system version is filled up to four parts, so 10 and 3 appear as 10.3.0.0.
    EXPECT_EQ(QV::Pelvar::makeEngineBanner("Pelvar Service Engine", qv::commons::VersionNumber(1100016), 10, 3),
              "Pelvar Service Engine 0.11.16.0 (64bit) Win 10.3.0.0");
}

} // namespace
