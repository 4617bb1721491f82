/*
 * Runs SearchFilesJob over small generated folders and checks which files it enters, in which
 * order, and what the database holds afterwards. ScanProxy, a sample kind registered for the test,
 * records the files handed to it and can fail or call back in the middle of a step. The FileScan
 * fixture installs FileScanImport as the database's per-file import, and walked files end in the
 * proxy's enterFile. Tests register their kinds first, then start the job and step it until step
 * returns false. Import hook, clock and kinds are shared by the process, so the fixture resets
 * them after a test.
 */
#include "database/file_scan.h"
#include "database/scan_folders.h"
#include "database/file_type_proxies.h"

#include "file_kinds_test_support.h"

#include "db_test_support.h"
#include "job_test_support.h"
#include "varave/gp/clock.h"
#include "varave/gp/file_info.h"
#include "varave/gp/file_system.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace QV::DB;
namespace GP = QV::GP;
namespace fs = std::filesystem;

// A sample kind over given folders whose entering can be made to fail and
// watched file by file.
class ScanProxy : public FileTypeProxyWithFunctions<AudioFileTypeProxy> {
public:
    // The folder names are captured by value, so the proxy does not depend on the caller's
    // strings. An empty factory name means no factory folder: the function returns false, and
    // whatever it left in the output does not count.
    ScanProxy(const std::string& name, std::string factory, std::vector<std::string> users)
        : FileTypeProxyWithFunctions(
            GP::getFileTypeGroup(GP::kFileTypeGroupAudio), name,
            [factory](GP::FileName& out) {
                out = GP::FileName(factory + "/");
                return !factory.empty();
            },
            [users] { return static_cast<uint32_t>(users.size()); },
            [users](uint32_t index, GP::FileName& out) {
                // Valid indexes run from 0 to users.size() - 1: with two folders, index 2 returns
                // false and leaves the output alone.
                if (index >= users.size())
                    return false;
                out = GP::FileName(users[index] + "/");
                return true;
            })
    {
    }
    bool enterFile(const GP::FileName& file, int32_t item) override
    {
        // Noted before the outcome is known, so a failed read counts as entered too, and onEnter
        // already finds the current file in the list.
        entered.push_back(file.fullPath());
        if (onEnter)
            onEnter();
        // While failing is set the base class is not called, so it stores nothing about the file.
        return !failing && AudioFileTypeProxy::enterFile(file, item);
    }
    bool failing = false;
    std::vector<std::string> entered;
    std::function<void()> onEnter;
};

class FileScan : public dbtest::FileKindsTest {
public:
    void SetUp() override
    {
        FileKindsTest::SetUp();
        Database::setFileImport(&FileScanImport::instance());
    }
    void TearDown() override
    {
        // Hook and clock are withdrawn before the base fixture destroys the kinds, the reverse of
        // the order in SetUp.
        Database::setFileImport(nullptr);
        setCurrentClock(nullptr);
        FileKindsTest::TearDown();
    }
    ScanProxy& add(const std::string& name, const std::string& factory, std::vector<std::string> users = {})
    {
        // The registry takes ownership, so the reference is bound before the move. It stays good
        // until the kinds are destroyed or the kind table is rebuilt.
        auto proxy = std::make_unique<ScanProxy>(name, factory, std::move(users));
        ScanProxy& kept = *proxy;
        registerFileTypeProxy(std::move(proxy));
        return kept;
    }
    std::string folder(const std::string& name, int files, const std::string& extension = "wav")
    {
        const fs::path path = dir / name;
        fs::create_directories(path);
        // Counting from 1000 keeps the names at four digits, so they sort in the order they were
        // made: 5,001 files run from 1000 to 6000.
        for (int i = 0; i < files; ++i)
            std::ofstream(path / (std::to_string(1000 + i) + "." + extension)) << "x";
        return path.string();
    }
    // Starts the job and steps it to the end; the number of steps.
    int run(SearchFilesJob& job)
    {
        if (!job.start())
            return 0;
        // Counts the calls of step, including the last one that returns false, so a job that ends
        // in its first step gives 1. A refused start gives 0. The limit keeps a job that never
        // ends from hanging the test.
        int steps = 1;
        while (job.step() && steps < 100000)
            ++steps;
        return steps;
    }
    int32_t itemFor(const std::string& path)
    {
        // Searches the stored URL values instead of asking for the file's item, which would create
        // one; -1 thus shows that no item was stored for the path.
        const int32_t entry = db().findValueEntry(db().keyForPath("URL"), PropertyValue(path));
        return entry < 0 ? -1 : db().itemForEntry(entry);
    }
    int32_t storedItems() { return std::stoi(dbtest::sqliteRows((dir / "zantreldb2_56").string(), "SELECT count(*) FROM Items")); }
};

TEST_F(FileScan, UserOnlyScansNeverWalkFactoryFolders)
{
    // Expected for the user-only scan: 2 + 1 files from the user folders and none of the 3 factory
    // files.
    ScanProxy& first = add("Instrument", folder("factory", 3), {folder("user1", 2), folder("user2", 1)});
    // No user folders: done after its factory folder.
    ScanProxy& second = add("Monolith", folder("factory2", 2));
    dbtest::RecordingIndicator indicator;
    {
        // The block ends this job before the full scan below is created.
        SearchFilesJob job(&indicator, true);
        run(job);
    }
    EXPECT_EQ(first.entered.size(), 3u);
    EXPECT_TRUE(second.entered.empty());
    ASSERT_FALSE(indicator.texts.empty());
    for (const std::string& text : indicator.texts)
        EXPECT_EQ(text.rfind("Searching User ", 0), 0u) << text;
    EXPECT_EQ(itemFor((dir / "factory" / "1000.wav").string()), -1);

    first.entered.clear();
    SearchFilesJob all(nullptr, false);
    ASSERT_TRUE(all.start());
    EXPECT_EQ(all.folderIndex(), 0u);
    // Kind and folder index are noted before each step, so the step that returns false has its
    // folder in the list too. Index 0 is the factory folder, and user folders follow from 1.
    std::vector<std::pair<std::string, uint32_t>> walked;
    do
        walked.emplace_back(all.currentProxy() ? all.currentProxy()->name() : "none", all.folderIndex());
    while (all.step());
    // One step per folder here: the factory folder, both user folders, then
    // the second kind's factory folder and the end.
    EXPECT_EQ(walked, (std::vector<std::pair<std::string, uint32_t>>{
                          {"Instrument", 0}, {"Instrument", 1}, {"Instrument", 2}, {"Monolith", 0}}));
    // The user folders' files are unchanged and cost a date comparison only.
    EXPECT_EQ(first.entered.size(), 3u);
    EXPECT_EQ(first.entered.front(), (dir / "factory" / "1000.wav").string());
    EXPECT_EQ(second.entered.size(), 2u);
    EXPECT_NE(itemFor((dir / "factory" / "1000.wav").string()), -1);
}

TEST_F(FileScan, NothingRegisteredMeansNoJob)
{
    SearchFilesJob job(nullptr, false);
    EXPECT_FALSE(job.start());
    // Stepping a job whose start was refused is allowed and reports the end at once.
    EXPECT_FALSE(job.step());
}

TEST_F(FileScan, AFailedReadIsRetriedAndLosesNothing)
{
    ScanProxy& proxy = add("Sample", folder("s", 1));
    const std::string file = (dir / "s" / "1000.wav").string();
    proxy.failing = true;
    SearchFilesJob first(nullptr, false);
    run(first);
    // The item exists although its file could not be read. It is marked invalid and gets no date,
    // so the next scan cannot take the file for unchanged.
    const int32_t item = itemFor(file);
    ASSERT_GE(item, 0);
    EXPECT_TRUE(db().itemHasAttribute(item, "Invalid File"));
    EXPECT_TRUE(value(item, "Date Modified").isEmpty());

    proxy.failing = false;
    SearchFilesJob second(nullptr, false);
    run(second);
    EXPECT_FALSE(db().itemHasAttribute(item, "Invalid File"));
    EXPECT_EQ(value(item, "Name").text(), "1000.wav");
    GP::FileInfo info;
    ASSERT_TRUE(GP::getFileInfo(GP::FileName(file), info));
    const boost::posix_time::ptime stored = value(item, "Date Modified").dateTime();
    // The stored date has whole seconds, so the fraction of the file's own time is cut off before
    // comparing.
    EXPECT_EQ(stored, boost::posix_time::ptime(info.modified.date(),
                                               boost::posix_time::seconds(info.modified.time_of_day().total_seconds())));
    EXPECT_EQ(proxy.entered.size(), 2u);

    // Unchanged: not entered again. Touched: entered again.
    SearchFilesJob third(nullptr, false);
    run(third);
    EXPECT_EQ(proxy.entered.size(), 2u);
    // A shift of five seconds survives the rounding to whole seconds, so the date comparison is
    // sure to see it.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    SearchFilesJob fourth(nullptr, false);
    run(fourth);
    EXPECT_EQ(proxy.entered.size(), 3u);
}

// Progress while walking: the text after 37 files of the first folder, and
// a step that ends at a multiple of 20 files once the clock passed 1,000 ms.
TEST_F(FileScan, ProgressTextAndTheStepBudget)
{
    BManualClock clock;
    setCurrentClock(&clock);
    ScanProxy& proxy = add("Instrument", folder("f", 60), {folder("u", 1)});
    dbtest::RecordingIndicator indicator;
    SearchFilesJob job(&indicator, false);
    std::string after37;
    // The clock moves only here: 34 files make 1,020 ms, the first total above 1,000, and the step
    // then runs on to the next multiple of 20, which is 40.
    proxy.onEnter = [&] {
        clock.advance(30'000); // 30 ms a file: 1,000 ms pass at the 34th
        if (job.count() == 37)
            after37 = job.progressText();
    };
    EXPECT_FALSE(fileScanRunning());
    ASSERT_TRUE(job.start());
    EXPECT_TRUE(fileScanRunning());
    EXPECT_EQ(indicator.texts.back(), "Searching Factory Instrument files...");
    ASSERT_TRUE(job.step());
    EXPECT_EQ(job.count(), 40u);
    EXPECT_EQ(after37, "Searching Factory Instrument files...\n(37 found)");
    job.reportProgress();
    EXPECT_EQ(indicator.texts.back(), "Searching Factory Instrument files...\n(40 found)");
    // The rest of the folder takes 600 ms: the step goes on to its end.
    ASSERT_TRUE(job.step());
    EXPECT_EQ(job.count(), 60u);
    // The count runs on over folders while the index and the text have already moved to the user
    // folder, whose single file is entered by the last step.
    EXPECT_EQ(job.folderIndex(), 1u);
    EXPECT_EQ(job.progressText(), "Searching User Instrument files...\n(60 found)");
    EXPECT_FALSE(job.step());
    EXPECT_FALSE(fileScanRunning()) << "the last step ends the scan";
    EXPECT_EQ(proxy.entered.size(), 61u);
}

// The store is committed after 5,000 files and at the end; what another
// connection reads from the storage file shows when.
TEST_F(FileScan, CommitsEveryFiveThousandFilesAndAtTheEnd)
{
    // One file more than a commit interval, so that the 5,001st is entered after the first commit
    // and is itself stored by the final one.
    ScanProxy& proxy = add("Sample", folder("many", 5001));
    std::vector<int32_t> onDisk;
    proxy.onEnter = [&] {
        const std::size_t n = proxy.entered.size();
        if (n == 4999 || n == 5001)
            onDisk.push_back(storedItems());
    };
    SearchFilesJob job(nullptr, false);
    run(job);
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[0], 0);
    EXPECT_GE(onDisk[1], 5000);
    EXPECT_EQ(storedItems(), 5001);
}

// importFile without a kind: the registered one for the type, or nothing.
TEST_F(FileScan, ImportFindsTheKindByType)
{
    // Set before the table is built, because the build decides from it whether ".wav" gets a kind.
    gPreferences.dbSearchSamples = false;
    BuildFileKindTable();
    zt::writeFile(dir / "a.wav", std::string(2048, 'x'));
    zt::writeFile(dir / "b.zqx", std::string(2048, 'x'));
    // Asks the database directly: the fixture's itemOf would remove the import hook under test.
    const int32_t sample = db().itemForFile(GP::FileName((dir / "a.wav").string()), nullptr);
    const int32_t monolith = db().itemForFile(GP::FileName((dir / "b.zqx").string()), nullptr);
    EXPECT_TRUE(value(sample, "Name").isEmpty());
    EXPECT_EQ(value(monolith, "Name").text(), "b.zqx");
    EXPECT_EQ(value(monolith, "Size").integer(), 2);
    EXPECT_TRUE(db().itemHasAttribute(monolith, kKindMonolith));
}

TEST_F(FileScan, AKindRebuildWaitsWhileAScanRunsAndTheNextScanTakesIt)
{
    const auto names = [] {
        std::vector<std::string> out;
        for (const FileTypeProxy* proxy : fileTypeProxies())
            out.push_back(proxy->name());
        return out;
    };
    ScanProxy& walked = add("Walked", folder("factory", 3));
    // "Sample" is missing from the present table, so its appearance below proves that the rebuild
    // took place.
    gPreferences.dbSearchSamples = true;
    {
        SearchFilesJob job(nullptr, false);
        ASSERT_TRUE(job.start());
        ASSERT_TRUE(fileScanRunning());
        rebuildFileKindTableWhenIdle();
        EXPECT_TRUE(fileKindRebuildPending());
        EXPECT_EQ(names(), std::vector<std::string>{"Walked"}) << "the running scan keeps its kinds";
        while (job.step()) {
        }
        EXPECT_EQ(walked.entered.size(), 3u) << "walked to its end";
    }
    // The end of the scan does not carry out the waiting rebuild; the start of the next one does.
    // The reference walked is not used from there on, since a rebuild replaces the kinds.
    EXPECT_TRUE(fileKindRebuildPending());
    SearchFilesJob next(nullptr, false);
    next.start();
    EXPECT_FALSE(fileKindRebuildPending());
    const std::vector<std::string> rebuilt = names();
    EXPECT_NE(std::find(rebuilt.begin(), rebuilt.end(), "Sample"), rebuilt.end());

    // With no scan running the rebuild is at once.
    while (next.step()) {
    }
    gPreferences.dbSearchSamples = false;
    rebuildFileKindTableWhenIdle();
    EXPECT_FALSE(fileKindRebuildPending());
    const std::vector<std::string> without = names();
    EXPECT_EQ(std::find(without.begin(), without.end(), "Sample"), without.end());
}

} // namespace
