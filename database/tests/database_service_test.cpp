/*
 * Takes the database service through starts, stops, a reset and its content job in a private data
 * folder, and checks the outcome through the service's own state queries, the files on disk and
 * SQLite reading from outside. The service, its hooks and its request flags are process-wide, so
 * the fixture redirects the folders before a start and unwinds starts and hooks afterwards. Work
 * queued on the job thread counts as done only after drainJobThread, which therefore stands
 * between a background start or a content request and the checks on its result. The path variable
 * tests add fake libraries whose folders fill the tables under test.
 */
#include "database/database_service.h"

#include "database/bg_jobs.h"
#include "database/content_tables.h"
#include "database/scan_folders.h"
#include "database/sound_info_import.h"

#include "db_test_support.h"
#include "fake_content_libraries.h"
#include "import_test_support.h"

#include "engine/paths/program_folders.h"
#include "varave/gp/file_url.h"
#include "varave/qvxml/init_xml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace QV::DB;
namespace fs = std::filesystem;

// Runs a marker job on the database's thread and waits until it has run, so
// every job queued before it has finished.
void drainJobThread()
{
    SerialJobBGThread* thread = databaseJobThread();
    // A failed ASSERT returns from this helper only; the calling test goes on with its next line.
    ASSERT_NE(thread, nullptr);
    // Written on the job thread and polled on this one, hence atomic.
    std::atomic<bool> done{false};
    thread->push([&done] { done = true; });
    // The limit turns a job that hangs into a failed test after 30 seconds instead of a run that
    // never ends.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(done.load());
}

// A fresh local-data folder (XDG_DATA_HOME that does not exist yet) and a
// factory folder of the test's own; every start is undone at the end.
class ServiceTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The XML subsystem is started once per process and this fixture never stops it, so later
        // tests must skip the start.
        if (!QV::XML::isXmlSubsystemStarted())
            QV::XML::initXmlSubsystem(QV::XML::kXmlInterfaceVersion, QV::XML::kXmlBuildWord);
        const char* saved = std::getenv("XDG_DATA_HOME");
        // Copied into a string because setenv below may invalidate the pointer getenv gave. An
        // unset variable is kept as an empty text, which the XDG rules treat like an unset one
        // when TearDown puts it back.
        savedDataHome_ = saved ? saved : "";
        setenv("XDG_DATA_HOME", (dir / "fresh" / "data").c_str(), 1);
        fs::create_directories(factory());
        setFactoryDatabaseFolder(QV::GP::FileName(factory().string() + "/"));
    }
    void TearDown() override
    {
        // Starts are counted, so a test that started several times, or left early on a failed
        // assertion, is unwound here one stop at a time, without asking for a commit.
        while (databaseStartCount() > 0)
            stopDatabaseService(false);
        setFactoryDatabaseFolder({});
        installLocationHooks({}, {});
        installSoundInfoHooks({}, {});
        clearContentChangedFlag();
        clearOpenMessageFlag();
        setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
    }

    fs::path factory() const { return dir / "factory"; }
    // Spelled out independently of userDatabaseFolder(), so comparing the two checks the layout
    // the service chooses.
    fs::path userFolder() const { return dir / "fresh" / "data" / "Quorvane" / "Zantrel 5" / "Db"; }
    fs::path storage() const { return userFolder() / kDataStorageFileName; }
    fs::path older() const { return userFolder() / kOldDataStorageFileName; }
    Database& db() { return Database::instance(); }

    // A storage holding one item whose "URL" is `url`, written and closed.
    void makeStorage(const fs::path& path, const std::string& url)
    {
        fs::create_directories(path.parent_path());
        {
            // This first store only creates the file. Its scope ends before the process-wide store
            // opens the same path, so the two never hold the file together.
            SoundDatabase store("Zantrel", path.string(), false, false);
            ASSERT_FALSE(store.isReadOnly());
        }
        openSoundDatabase("Zantrel", path.string(), false, false);
        db().itemForEntry(db().textEntry(db().keyForPath("URL"), url));
        // No commit is called here: the tests that read the item back rely on the close having
        // written it, and on the service finding no store open when it starts.
        closeSoundDatabase();
    }
    // The "URL" texts of the open store, in item order.
    std::vector<std::string> urls()
    {
        std::vector<std::string> out;
        const int32_t key = db().keyForPath("URL");
        for (int32_t item : db().liveItems().members())
            out.push_back(db().entryValue(db().itemEntryForKey(item, key)).text());
        return out;
    }

    zt::TempDir dir;

private:
    std::string savedDataHome_;
};

TEST_F(ServiceTest, FirstStartCreatesEveryFolderLevelAndOpensAtOnce)
{
    // With the topmost level missing, each folder found below it later must come from the start.
    ASSERT_FALSE(fs::exists(dir / "fresh"));
    startDatabaseService(false);
    EXPECT_TRUE(fs::is_directory(userFolder()));
    EXPECT_TRUE(fs::exists(storage()));
    EXPECT_EQ(userDatabaseFolder().fullPath(), userFolder().string() + "/");
    EXPECT_TRUE(isDatabaseEnabled());
    EXPECT_FALSE(isDatabaseReadOnly());
    EXPECT_FALSE(isDatabaseCorrupt());
    EXPECT_EQ(databaseStartCount(), 1);
    stopDatabaseService(false);
    EXPECT_FALSE(isDatabaseEnabled());
    EXPECT_FALSE(isDatabaseOpen());
    // With the count back at zero the job thread is gone as well, so drainJobThread would fail
    // from here on.
    EXPECT_EQ(databaseJobThread(), nullptr);
}

// A store whose file is damaged is corrupt once the start ends, and the
// start asks the database tab for the notice that says so; a sound store
// asks nothing. The background start asks once its last job has run.
TEST_F(ServiceTest, ADamagedStoreAsksForTheCorruptNoticeAtTheStart)
{
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground);
        clearDatabaseRequests();
        startDatabaseService(inBackground);
        // Needed for the background round; a foreground start has a job thread too, so the same
        // line serves both.
        drainJobThread();
        EXPECT_FALSE(isDatabaseCorrupt());
        EXPECT_FALSE(corruptDatabaseNoticeRequested());
        stopDatabaseService(false);

        // The stop above has closed the store, so the file can be cut. 5000 is no multiple of an
        // SQLite page size, which is a power of two from 512 up, so the file ends in the middle of
        // a page.
        fs::resize_file(storage(), 5000);
        startDatabaseService(inBackground);
        drainJobThread();
        EXPECT_TRUE(isDatabaseCorrupt());
        EXPECT_TRUE(corruptDatabaseNoticeRequested());
        stopDatabaseService(false);
        // Without this the background round would begin with the damaged file and fail its checks
        // for a sound store.
        fs::remove(storage());
    }
    // The fixture's TearDown does not clear these requests, so the last notice would otherwise
    // reach the next test.
    clearDatabaseRequests();
}

TEST_F(ServiceTest, OnlyTheOlderStorageIsCopiedAndKept)
{
    makeStorage(older(), "/old/Piano.zqi");
    startDatabaseService(false);
    // The older file must survive as it is a copy, not a rename, that gives the current name its
    // content.
    EXPECT_TRUE(fs::exists(older()));
    EXPECT_EQ(urls(), std::vector<std::string>{"/old/Piano.zqi"});
    // SQLite itself reads the copy's rows under the current name.
    EXPECT_EQ(dbtest::python("db = sqlite3.connect(sys.argv[1])\n"
                             "print(sorted(bytes(r[0]).decode() for r in db.execute('SELECT Value FROM PropertyStrings_B')))",
                             {storage().string()}),
              "['/old/Piano.zqi']\n");
}

TEST_F(ServiceTest, WithBothStoragesTheOlderIsIgnored)
{
    makeStorage(older(), "/old/Piano.zqi");
    makeStorage(storage(), "/new/Organ.zqi");
    startDatabaseService(false);
    // Different texts in the two files tell them apart: a copy over the newer file would show the
    // piano, a merge would show both.
    EXPECT_EQ(urls(), std::vector<std::string>{"/new/Organ.zqi"});
}

// An observer of the counting step.
struct QueuedCounter : DbBGJobCallback {
    void jobQueued() override { ++queued; }
    void jobFinished() override {}
    int queued = 0;
};

TEST_F(ServiceTest, BackgroundStartIsThreeJobsAndEnablesAfterTheLast)
{
    // Held at its gate, the thread shows the state before any job ran.
    SerialJobBGThread* thread = createDatabaseJobThread(true);
    QueuedCounter counter;
    addJobListener(&counter);
    const int before = counter.queued;
    startDatabaseService(true);
    // The counter is a plain int, so the listener goes before the thread is resumed and jobs begin
    // to run.
    removeJobListener(&counter);
    EXPECT_EQ(counter.queued - before, 3);
    // The start must take over the thread that already exists. On a second, ungated thread the
    // three jobs could run at once and the checks below would race with them.
    EXPECT_EQ(databaseJobThread(), thread);
    EXPECT_FALSE(isDatabaseEnabled());
    EXPECT_FALSE(isDatabaseOpen());
    // Before the store is open the service answers read-only but not corrupt, so waiting is not
    // mistaken for damage.
    EXPECT_TRUE(isDatabaseReadOnly());
    EXPECT_FALSE(isDatabaseCorrupt());
    EXPECT_FALSE(isDatabaseReady());
    commitDatabase(); // nothing to commit and nothing happens

    // Has to come before the drain: the marker job queues behind the three and would wait out its
    // limit on a held thread.
    thread->handle.resume();
    drainJobThread();
    EXPECT_TRUE(isDatabaseOpen());
    EXPECT_TRUE(isDatabaseEnabled());
    EXPECT_FALSE(isDatabaseReadOnly());
    EXPECT_TRUE(isDatabaseReady()) << "enabled, and no folder scan runs";
}

TEST_F(ServiceTest, StopCommitsFirstOnlyWhenAskedAndEnabledAndClosesOnlyAtTheLast)
{
    startDatabaseService(false);
    startDatabaseService(false);
    startDatabaseService(false);
    // A connection of its own sees committed rows only, so "0" means the item exists just in the
    // service's open transaction.
    const auto committedItems = [&] { return dbtest::sqliteRows(storage().string(), "SELECT count(*) FROM Items"); };
    db().itemForEntry(db().textEntry(db().keyForPath("URL"), "/a/Piano.zqi"));

    stopDatabaseService(false);
    EXPECT_EQ(committedItems(), "0\n");
    EXPECT_TRUE(isDatabaseOpen()); // the other starts still use it
    EXPECT_TRUE(isDatabaseEnabled());

    // While disabled, a stop that asks for a commit still lowers the count, here from 2 to 1, but
    // writes nothing.
    setDatabaseEnabled(false);
    stopDatabaseService(true);
    EXPECT_EQ(committedItems(), "0\n");
    EXPECT_TRUE(isDatabaseOpen());

    setDatabaseEnabled(true);
    // Raises the count from 1 to 2 so that the next stop is not the last one. The row found
    // afterwards then comes from the commit and not from closing the store.
    startDatabaseService(false);
    stopDatabaseService(true);
    EXPECT_EQ(committedItems(), "1\n");
    EXPECT_EQ(databaseStartCount(), 1);
}

TEST_F(ServiceTest, ResetDeletesBothStoragesWithSideFilesAndKeepsTheStartCount)
{
    startDatabaseService(false);
    startDatabaseService(false);
    db().itemForEntry(db().textEntry(db().keyForPath("URL"), "/a/Piano.zqi"));
    ASSERT_EQ(db().liveItems().size(), 1);
    // Small files under the older storage's name and under side file names of both storages; the
    // reset has to find them by name.
    for (const char* leaf : {"zantreldb", "zantreldb-journal", "zantreldb2_56-wal", "zantreldb2_56-shm"})
        zt::writeFile(userFolder() / leaf, "x");

    resetDatabase();
    // The reset opens a new store without counting it as a start, so the two starts made above
    // still need two stops.
    EXPECT_EQ(databaseStartCount(), 2);
    EXPECT_TRUE(isDatabaseEnabled());
    EXPECT_EQ(db().liveItems().size(), 0);
    for (const char* leaf : {"zantreldb", "zantreldb-journal", "zantreldb2_56-wal", "zantreldb2_56-shm"})
        EXPECT_FALSE(fs::exists(userFolder() / leaf)) << leaf;
    EXPECT_TRUE(fs::exists(storage()));
}

// --- Path variables -------------------------------------------------------------

class PathVariables : public ServiceTest {
public:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The tables are filled from the libraries known at the time of the build, so libraries
        // are added first, and a test that adds more has to build again.
        libraries.add(5, 0, "Strings", (dir / "lib").string() + "/");
        libraries.add(6, 0, "Brass", (dir / "caf\xC3\xA9").string() + "/");
        buildPathVariableTables();
    }
    dbtest::FakeContentLibraries libraries;
};

TEST_F(PathVariables, ContractAndExpand)
{
    const std::string presets = presetsFolder().toFileName().fullPath();
    ASSERT_FALSE(presets.empty());
    struct Case {
        std::string path;
        std::string variable;
        std::string rest;
        bool contracted;
    };
    const std::string libUrl = QV::GP::fileUrlFromPath(QV::GP::FileName((dir / "lib" / "a.zqi").string()));
    // The rest is in URL form: "sub/y z.zqp" becomes "sub/y%20z.zqp" and is decoded again on
    // expansion. A path below no known folder gives an empty variable and its whole file URL as
    // the rest.
    const Case cases[] = {
        {presets + "x.zqp", "presetsdir", "x.zqp", true},
        {presets + "sub/y z.zqp", "presetsdir", "sub/y%20z.zqp", true},
        {(factory() / "Default.vad").string(), "databasedir", "Default.vad", true},
        {(dir / "lib" / "a.zqi").string(), "librarydir", "a.zqi", true},
        {(dir / "nowhere" / "a.wav").string(), "",
         QV::GP::fileUrlFromPath(QV::GP::FileName((dir / "nowhere" / "a.wav").string())), false},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the case that is not contracted proves that the variable is
        // emptied and not just left alone.
        std::string variable = "stale";
        std::string rest;
        EXPECT_EQ(contractPathVariable(QV::GP::FileName(c.path), variable, rest), c.contracted) << c.path;
        EXPECT_EQ(variable, c.variable) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
        QV::GP::FileName back;
        const bool expanded = expandPathVariable(variable, rest, back);
        if (variable == "librarydir") {
            // Not a fixed variable: the caller gets no file name.
            EXPECT_FALSE(expanded);
            EXPECT_TRUE(back.isNone());
        } else {
            // This includes the case that was not contracted: an empty variable with a full file
            // URL expands to the same path.
            EXPECT_TRUE(expanded) << c.path;
            EXPECT_EQ(back.fullPath(), c.path);
        }
    }
}

TEST_F(PathVariables, FolderKeysAreFileUrlsWithHighBytesEncoded)
{
    const auto table = libraryFolderTable();
    ASSERT_EQ(table.size(), 2u);
    // Built by hand: the two bytes C3 A9 each become a percent escape, and the key ends in a
    // slash. The temporary folder's own path is inserted as it is, so it must need no escapes.
    const std::string brass = "file://" + dir.path().string() + "/caf%C3%A9/";
    EXPECT_EQ(table.count(brass), 1u);
    EXPECT_EQ(table.at(brass), "librarydir");
    std::string variable;
    std::string rest;
    EXPECT_TRUE(contractPathVariable(QV::GP::FileName((dir / "caf\xC3\xA9" / "b.zqi").string()), variable, rest));
    EXPECT_EQ(rest, "b.zqi");
    // The library (0, 0) and the demo content get fixed variables.
    libraries.add(0, 0, "Factory Library", (dir / "factorylib").string() + "/");
    libraries.setDemoFolder((dir / "demo").string() + "/");
    buildPathVariableTables();
    // Ordinary libraries share "librarydir", which names no single folder; these two have a
    // variable each and can therefore be expanded again.
    const auto fixed = pathVariableTable();
    EXPECT_EQ(fixed.at("file://" + dir.path().string() + "/factorylib/"), "zantrellibdir");
    EXPECT_EQ(fixed.at("file://" + dir.path().string() + "/demo/"), "zantreldemolibdir");
    QV::GP::FileName back;
    EXPECT_TRUE(expandPathVariable("zantreldemolibdir", "d.vdb", back));
    EXPECT_EQ(back.fullPath(), (dir / "demo" / "d.vdb").string());
}

TEST_F(PathVariables, ExpansionAnswersTheConversionsResult)
{
    // The earlier value shows that an unknown variable leaves the output untouched besides
    // answering false.
    QV::GP::FileName out(std::string("/kept.wav"));
    EXPECT_FALSE(expandPathVariable("nosuchdir", "a.wav", out));
    EXPECT_EQ(out.fullPath(), "/kept.wav");
    // An empty variable whose rest is no file URL must not pass as a location.
    EXPECT_FALSE(expandPathVariable("", "not a url", out));
    EXPECT_TRUE(expandPathVariable("", "file:///x/a%20b.wav", out));
    EXPECT_EQ(out.fullPath(), "/x/a b.wav");
}

// --- Content job ----------------------------------------------------------------

TEST_F(ServiceTest, ContentJobFlagsAnImportOnlyWhenSomethingIsNew)
{
    const std::string dumpText = dbtest::dump("<item><soundinfo version=\"400\"/></item>");
    struct Case {
        const char* what;
        bool newerLibraryCache;
        bool factoryDump;
        bool demoDump;
        bool expected;
    };
    // After the first, each case switches on exactly one source of new content, so a failure
    // points to that source.
    const Case cases[] = {
        {"nothing new", false, false, false, false},
        {"library db.cache newer", true, false, false, true},
        {"new factory dump", false, true, false, true},
        {"new demo dump", false, false, true, true},
    };
    for (const Case& c : cases) {
        zt::TempDir work;
        dbtest::FakeContentLibraries libraries;
        libraries.add(5, 0, "Strings", (work / "lib").string() + "/");
        libraries.setCacheNewer(5, c.newerLibraryCache);
        fs::create_directories(work / "demo");
        libraries.setDemoFolder((work / "demo").string() + "/");
        // Emptied for each case; otherwise the factory dump of the third case would still lie
        // there in the fourth, which is about the demo dump alone.
        fs::remove_all(factory());
        fs::create_directories(factory());
        if (c.factoryDump)
            zt::writeFile(factory() / "Factory.vdb", dumpText);
        if (c.demoDump)
            zt::writeFile(work / "demo" / "Demo.vdb", dumpText);

        startDatabaseService(false);
        prepareDatabaseContent();
        // The start ran in the foreground, but the content job is queued, so the flag means
        // nothing before this wait.
        drainJobThread();
        EXPECT_EQ(contentChangedFlag(), c.expected) << c.what;
        // The job also built the tables and installed the conversions.
        EXPECT_FALSE(libraryFolderTable().empty()) << c.what;
        EXPECT_TRUE(locationResolver() != nullptr) << c.what;
        stopDatabaseService(false);
        // The last three cases all expect true, so a flag left set would let a broken one pass.
        // The hooks are removed for the same reason, as the resolver check would find the previous
        // case's.
        clearContentChangedFlag();
        installLocationHooks({}, {});
    }
}

} // namespace
