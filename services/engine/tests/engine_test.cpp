// The service engine through its own start-up: settings in stand-in registry
// hives of a temporary folder, folders below it, scans played by a scan
// double that reports as a product scan does.

#include "services/engine/engine.h"
#include "services/engine/communicator.h"
#include "services/engine/content_product_service.h"
#include "services/engine/network_settings.h"
#include "services/engine/static_communicator.h"
#include "services/download/download_manager2.h"
#include "services/operations/operation_manager.h"
#include "services/operations/service_engine_parts.h"
#include "services/registry/tests/registry_test_support.h"
#include "services/registry/product.h"
#include "services/registry/product_db.h"
#include "services/registry/product_info_db.h"
#include "services/support/service_log.h"
#include "services/support/text_scrambling.h"
#include "services/updates/update_db.h"

#include "platform/registry/registry_store.h"
#include "ui/window/picture.h"
#include "testsupport/test_support.h"
#include "varave/gp/registry.h"
#include "varave/gp/uuid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <utility>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using QV::Pelvar::Engine;
using QV::Pelvar::Operation;
using QV::Pelvar::ReadWriteSpinLock;
using QV::PA::SNPID;

// The putUser helpers create this path below the current-user hive, in the 64-bit view.
// FoldersFromSettingsAndTheirFallbacks expects the same text in the engine's warning about the
// system key, so a change here moves both the settings the tests write and the message they look
// for.
constexpr const char* kServiceKey = "Software\\Quorvane\\Dremmon";

// Every notification and operation update a client gets, with the client's
// name, in one journal shared by the clients of a test.
struct JournalClient : QV::PA::ClientBase {
    // The journal is held by reference, so it must be declared before the client and outlive it.
    // Several clients writing into one vector is what lets a test check the order between them.
    // Nothing locks the vector, so clients sharing it must not be called from two threads at once.
    JournalClient(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) {}
    void onNotification(std::int32_t code, QV::PA::NotificationData&) override
    {
        journal.push_back(name + " notified " + std::to_string(code));
    }
    void onOperationUpdate(const QV::PA::OperationUpdate& update, std::int32_t result,
                           const QV::PA::OperationData*) override
    {
        // Builds id/kind/update kind and then the result: a product scan double that ends with
        // result 5 gives "r update 42/2/3 5" for a client named r. Tests compare the whole text,
        // so a change of the format breaks their expectations.
        journal.push_back(name + " update " + std::to_string(update.operationId) + "/" +
                          std::to_string(update.operationKind) + "/" + std::to_string(update.updateKind) + " " +
                          std::to_string(result));
    }
    std::string name;
    std::vector<std::string>& journal;
};

// A scan of the given kind that runs until the test finishes it, then
// reports as the older operations do: the finished update, then state 3.
class ScanDouble : public Operation {
public:
    // A non-zero startError makes start answer that number and leaves the state at 0, which plays
    // a scan that could not begin. With the default 0 the double stays in state 1 until the test
    // calls finish.
    explicit ScanDouble(std::uint32_t kind, std::uint32_t startError = 0) : kind_(kind), startError_(startError) {}
    // Derived from the kind so that tests can write the id down beforehand: kind 2 is 42 and kind
    // 3 is 43. Two doubles of one kind therefore share an id, and tests that run several of them
    // must finish one before the next.
    std::uint32_t id() const override { return 40 + kind_; }
    std::uint32_t kind() const override { return kind_; }
    std::uint32_t start(QV::Pelvar::EngineBase& engine) override
    {
        // Stored first, also when the start is going to fail, because finish reports through this
        // pointer. It is atomic since a test may poll started() on its own thread while the engine
        // starts the scan on another. It can be seen set a moment before state_ becomes 1.
        engine_.store(&engine);
        if (startError_ == 0)
            state_ = 1;
        return startError_;
    }
    // Whether the engine has started it (a scan is made before it starts,
    // on the starting thread).
    bool started() const { return engine_.load() != nullptr; }
    // Records the request and does not end the scan. That lets a test tell being asked to stop
    // from being removed: after cancelOperations(0, false) the flag is set while the engine still
    // counts one pending operation.
    void requestAbort(bool) override { aborted = true; }
    std::int32_t state() const override { return state_; }
    std::int32_t result() const override { return result_; }
    void finish(std::int32_t result)
    {
        // Must follow start, since the engine pointer is null before it. The result is stored
        // before the update goes out, so an engine that reads result() during the call finds the
        // final value.
        result_ = result;
        engine_.load()->onOperationUpdate(*this, kStateFinished, result, nullptr);
        // Set last, after the engine has returned from the update, so during that call state()
        // still answers 1. Whoever sees 3 here can also read result_, which is a plain integer
        // written before this atomic store.
        state_ = kStateFinished;
    }
    std::atomic<bool> aborted {false};

private:
    std::uint32_t kind_;
    std::uint32_t startError_;
    std::atomic<QV::Pelvar::EngineBase*> engine_ {nullptr};
    std::atomic<std::int32_t> state_ {0};
    std::int32_t result_ = 0;
};

// The messages of a log file, unscrambled, without stamps.
std::vector<std::string> logMessages(const fs::path& file)
{
    // Expects a readable header that ends with a blank line, such as the "Test\n\n" of
    // openTestLog, and skips past it. What follows is scrambled line by line, so the text is split
    // first and each line turned back by itself.
    const std::string text = zt::readTextFile(file);
    std::vector<std::string> messages;
    std::istringstream rest(text.substr(text.find("\n\n") + 2));
    for (std::string line; std::getline(rest, line);) {
        std::string clear = QV::Pelvar::scrambleText(line, QV::Pelvar::ServiceLog::kDefaultKey, true);
        // Finds the seam between two bracketed stamps and then the end of the second one. For "[a]
        // [b] Text" the seam is at 2, the search from 5 finds the closing bracket at 6, and the
        // first non-space after it is at 8, which leaves "Text".
        const std::size_t stamp = clear.find("] [");
        const std::size_t body = stamp == std::string::npos ? 0 : clear.find(']', stamp + 3);
        if (body != std::string::npos && body + 1 < clear.size())
            clear = clear.substr(clear.find_first_not_of(' ', body + 1));
        messages.push_back(clear);
    }
    return messages;
}

// Compares whole messages, including a prefix such as "WARNING: ". Where a message ends in
// something variable, as with the unusable log path, the test searches by prefix itself.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ServiceEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment variables are already set here, because the fixture's members are built
        // before SetUp runs. The log and the registry store are process-wide and may still be open
        // from an earlier test. Closing them makes the next access open the files of this sandbox.
        // The two rights are forced to true so that results do not depend on the account running
        // the tests.
        registry_test::startXml();
        QV::GP::registerPredefinedFileTypes();
        QV::Pelvar::ServiceLog::instance().close();
        reg::closeStore();
        reg::setMachineWriteRights(true);
        reg::setAlreadyElevated(true);
    }
    void TearDown() override
    {
        // The engine goes first, since it still logs while shutting down and the log and registry
        // are closed right after. A deInit on an engine that is not initialised does nothing, so a
        // test may have called it already. Passing nullopt takes back the forced rights, which
        // would otherwise stay in force for later tests of the process.
        engine.deInit();
        QV::Pelvar::ServiceLog::instance().close();
        QV::GP::closeRegistry();
        reg::closeStore();
        reg::setMachineWriteRights(std::nullopt);
        reg::setAlreadyElevated(std::nullopt);
    }

    // Writes a text setting, creating the key when it is missing. The ASSERT macros return from
    // this helper and not from the calling test, so a failed write is reported but the test
    // carries on.
    static void putUser(const std::string& name, const std::string& text)
    {
        reg::Key key;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, kServiceKey, key), reg::Status::ok);
        ASSERT_EQ(key.setValue(name, reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(text))),
                  reg::Status::ok);
    }
    // The overload for numbers stores a dword, the one above stores text; the argument's type
    // picks between them. LogLevel and ProxyPort go this way, ProxyHost and the folders the other.
    static void putUser(const std::string& name, std::uint32_t value)
    {
        reg::Key key;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, kServiceKey, key), reg::Status::ok);
        ASSERT_EQ(key.setValue(name, reg::ValueType::dword, reg::valueDataFromDword(value)), reg::Status::ok);
    }
    // Opens the key without creating it, so that asking does not itself change the registry. A
    // missing key and a missing value both answer false.
    static bool userValueExists(const std::string& name)
    {
        reg::Key key;
        reg::Value value;
        return reg::Key::open(reg::Hive::currentUser, reg::View::bits64, kServiceKey, false, key) == reg::Status::ok &&
               key.queryValue(name, value) == reg::Status::ok;
    }
    // Where the engine puts its own files when no setting says otherwise: pelvar.log, pal.db and
    // Products.db are expected here. The path follows from XDG_DOCUMENTS_DIR, which the fixture
    // points into the sandbox.
    fs::path userData() const { return sandbox_ / "documents" / "Quorvane" / "Dremmon"; }

    // Opens the process's log on a file of its own, to read what the engine
    // logs without the registry's log settings.
    fs::path openTestLog()
    {
        // The header's blank line is what logMessages looks for when it reads the file back. Tests
        // close the log before reading it. Because the log is process-wide, it also takes messages
        // from an engine that was never initialised.
        const fs::path file = sandbox_ / "test.log";
        EXPECT_TRUE(QV::Pelvar::ServiceLog::instance().open(QV::GP::FileName(file.string()), 7, "Test\n\n"));
        return file;
    }

    // A complete scan that has ended, so that the queries answer.
    void finishCompleteScan()
    {
        // Starts and ends a scan of kind 3 on the calling thread, so on return the product lock is
        // free and both the product infos and the products count as scanned. It adds no products:
        // queries see what the test put into the databases. The engine must be initialised first.
        auto scan = std::make_shared<ScanDouble>(3);
        std::uint32_t id = 0;
        ASSERT_EQ(engine.startScan(nullptr, id, scan, false), 0u);
        scan->finish(0);
    }

    // Declared before the variables that take their paths from it, and the engine comes last.
    // Members are destroyed in reverse, so the engine goes first, then the environment is
    // restored, and the folder is removed when nothing uses it any more.
    zt::TempDir sandbox_;
    zt::ScopedEnv user_ {"XDG_CONFIG_HOME", (sandbox_ / "user").c_str()};
    zt::ScopedEnv machine_ {"QV_MACHINE_DIR", (sandbox_ / "machine").c_str()};
    zt::ScopedEnv documents_ {"XDG_DOCUMENTS_DIR", (sandbox_ / "documents").c_str()};
    zt::ScopedEnv desktop_ {"XDG_DESKTOP_DIR", (sandbox_ / "desktop").c_str()};
    Engine engine;
};

TEST_F(ServiceEngine, InitAndDeInitKeepTheirOrderAndNotifyOnlyTheStart)
{
    std::vector<std::string> journal;
    JournalClient client("a", journal);
    // Added before init on purpose: the notification 0 is sent from within init, so a client
    // registered afterwards would miss it.
    EXPECT_EQ(engine.addListener(&client), 0u);

    engine.deInit(); // not initialised: nothing
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(engine.state(), 0);

    EXPECT_EQ(engine.init(), 0u);
    EXPECT_EQ(engine.state(), Engine::kStateReady);
    EXPECT_EQ(journal, std::vector<std::string> {"a notified 0"});
    EXPECT_EQ(engine.init(), 0u); // a second init changes nothing
    EXPECT_EQ(journal.size(), 1u);

    engine.deInit(); // shuts down without notifying
    EXPECT_EQ(engine.state(), 0);
    EXPECT_FALSE(engine.initialised());
    EXPECT_EQ(journal.size(), 1u);
    std::string host;
    std::int32_t port = 0;
    // Out of service the query answers 3. The same question gets an answer once init has run, as
    // DownloadFolderProxyAndIdentification shows.
    EXPECT_EQ(engine.getProxySettings(host, port), 3u);

    // Listeners belong to the engine and not to one run of it. The client is still registered
    // after deInit, so the second init adds a second "a notified 0" without a new addListener.
    EXPECT_EQ(engine.init(), 0u);
    EXPECT_EQ(journal, (std::vector<std::string> {"a notified 0", "a notified 0"}));
    // The client is a local while the engine lives on in the fixture and is shut down in TearDown,
    // so the client is taken out before it goes out of scope.
    EXPECT_EQ(engine.removeListener(&client), 0u);
}

TEST_F(ServiceEngine, StateChangesOnlyFromOrIntoReady)
{
    const fs::path log = openTestLog();
    std::vector<std::string> journal;
    JournalClient client("a", journal);
    engine.addListener(&client);

    // From state 0 neither the old nor the new state is ready, so the change is refused, the state
    // stays 0 and a warning is logged. The next call goes into ready and is accepted.
    EXPECT_FALSE(engine.setState(Engine::kStateInitialising, true));
    EXPECT_EQ(engine.state(), 0);
    EXPECT_TRUE(engine.setState(Engine::kStateReady, true));
    EXPECT_TRUE(engine.setState(Engine::kStateReady, true)); // the same state: nothing sent
    EXPECT_EQ(journal, std::vector<std::string> {"a notified 0"});
    QV::Pelvar::ServiceLog::instance().close();
    const auto lines = logMessages(log);
    EXPECT_TRUE(contains(lines, "WARNING: Engine::setState - could not set state"));
    // The engine logs its own number for ready, which is 2. The facade's getEngineState uses
    // another numbering and answers 1 for the same state.
    EXPECT_TRUE(contains(lines, "Engine::setState 2"));
    engine.removeListener(&client);
}

TEST_F(ServiceEngine, ListenersAreCheckedAndNotifiedInSetOrder)
{
    std::vector<std::string> journal;
    JournalClient first("first", journal), second("second", journal);
    JournalClient never("never", journal);
    // One error number covers a null client, a client that is already there and one that was not
    // registered. 12 therefore means the set was left as it was.
    EXPECT_EQ(engine.addListener(nullptr), 12u);
    EXPECT_EQ(engine.addListener(&first), 0u);
    EXPECT_EQ(engine.addListener(&first), 12u);
    EXPECT_EQ(engine.addListener(&second), 0u);
    EXPECT_EQ(engine.removeListener(&never), 12u);
    EXPECT_EQ(engine.removeListener(nullptr), 12u);

    ASSERT_EQ(engine.init(), 0u);
    std::vector<std::string> expected;
    // The expected order is read from the engine's own collection. It need not match the order of
    // the addListener calls, so a fixed list "first, second" would be wrong to expect. The
    // downcast holds because this test registers nothing but JournalClients.
    for (const QV::PA::ClientBase* client : engine.clients())
        expected.push_back(static_cast<const JournalClient*>(client)->name + " notified 0");
    EXPECT_EQ(journal, expected);
    engine.removeListener(&first);
    engine.removeListener(&second);
}

TEST_F(ServiceEngine, LogLevelZeroOrMissingWritesNoLog)
{
    // The pass without the value has to come first, because the value written in the second pass
    // stays in the sandbox's registry. The deInit at the end of the pass is needed too, since a
    // second init on a running engine changes nothing.
    for (const bool withZero : {false, true}) {
        SCOPED_TRACE(withZero);
        if (withZero)
            putUser("LogLevel", 0u);
        ASSERT_EQ(engine.init(), 0u);
        EXPECT_FALSE(QV::Pelvar::ServiceLog::instance().isOpen());
        EXPECT_FALSE(fs::exists(userData() / "pelvar.log"));
        std::string folder;
        EXPECT_EQ(engine.getDownloadDir(folder), 0u); // the service runs all the same
        engine.deInit();
    }
}

TEST_F(ServiceEngine, LogFileChoosesTheFolderOnlyAndOnlyAnAbsoluteUsableOne)
{
    // A non-zero level is needed here, because without one no log file is written and the checks
    // below would have nothing to read.
    putUser("LogLevel", 6u);
    // Of this setting the engine keeps the folder and puts its own file name in place of the last
    // part: "D:\logs\x.txt" becomes "D:\logs\pelvar.log".
    putUser("LogFile", "D:\\logs\\x.txt");
    EXPECT_EQ(engine.logFilePath().fullPath(), "D:\\logs\\pelvar.log");

    // Neither a drive path nor a relative one reaches the disk: the log
    // goes to the user-data folder, saying so.
    // A folder below a file cannot be made either.
    zt::writeFile(sandbox_ / "afile", std::string("x"));
    // Three kinds of unusable value: a drive path, a relative path, and a folder that cannot be
    // made because its parent is a plain file. In each case init must still answer 0 and the log
    // must appear in the user-data folder.
    for (const std::string& value : {std::string("D:\\logs\\x.txt"), std::string("logs/x.txt"),
                                    (sandbox_ / "afile" / "x.txt").string()}) {
        SCOPED_TRACE(value);
        putUser("LogFile", value);
        ASSERT_EQ(engine.init(), 0u);
        engine.deInit();
        const fs::path log = userData() / "pelvar.log";
        ASSERT_TRUE(fs::exists(log));
        const auto lines = logMessages(log);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("ERROR: Unusable log file path", 0) == 0;
        }));
        EXPECT_TRUE(contains(lines, "Engine initialized"));
        // Looked up relative to the working directory of the test process. A folder here would
        // mean that the relative setting had been used as a path.
        EXPECT_FALSE(fs::exists("logs"));
        // Removed between the rounds; otherwise the messages of one value could satisfy the checks
        // of the next.
        fs::remove(log);
    }

    // Neither "newly" nor "made" exists yet, so this also shows that missing folders on the way to
    // an absolute path are created.
    const fs::path wanted = sandbox_ / "newly" / "made" / "x.txt";
    putUser("LogFile", wanted.string());
    ASSERT_EQ(engine.init(), 0u);
    engine.deInit();
    const std::string text = zt::readTextFile(wanted.parent_path() / "pelvar.log");
    // The header is readable without unscrambling and begins with the client identification.
    // Searching backwards from position 0 is a starts-with test, so what follows "Win " may differ
    // between machines.
    EXPECT_EQ(text.rfind("Dremmon 0.11.16.0 (64bit) Win ", 0), 0u);
    EXPECT_TRUE(contains(logMessages(wanted.parent_path() / "pelvar.log"), "Engine de-initialized"));
}

TEST_F(ServiceEngine, EngineDatabaseLiesBesideTheProductDatabase)
{
    // The paths can be asked for before init. Without a "Database" setting the engine's file lies
    // in the user-data folder. With one, the folder of the named file is taken and the file name
    // replaced, so p.db in D:\data gives pal.db beside it.
    EXPECT_EQ(engine.engineDatabasePath().fullPath(), (userData() / "pal.db").string());
    putUser("Database", "D:\\data\\p.db");
    EXPECT_EQ(engine.engineDatabasePath().fullPath(), "D:\\data\\pal.db");
    ASSERT_EQ(engine.init(), 0u); // not a path of this machine: the user-data folder
    EXPECT_TRUE(fs::exists(userData() / "pal.db"));
    engine.deInit();

    // A path this machine can use is followed: the folder "data" is not there beforehand, and init
    // creates it together with pal.db.
    putUser("Database", (sandbox_ / "data" / "p.db").string());
    ASSERT_EQ(engine.init(), 0u);
    EXPECT_TRUE(fs::exists(sandbox_ / "data" / "pal.db"));
}

TEST_F(ServiceEngine, FoldersFromSettingsAndTheirFallbacks)
{
    const fs::path log = openTestLog();
    QV::GP::FileName folder;
    // Checked before the first question so that the next lines prove the folder is made by
    // getFolder itself and not by init, which this test does not call.
    EXPECT_FALSE(fs::exists(userData()));
    ASSERT_TRUE(engine.getFolder(QV::Pelvar::UserDataFolder, folder));
    EXPECT_TRUE(fs::is_directory(userData()));
    // Folders come back with a closing separator, while the database below comes back as a plain
    // file path. Callers may append a file name to a folder directly.
    EXPECT_EQ(folder.fullPath(), userData().string() + "/");

    // With no "DownloadLocation" set, the desktop is the answer. The setting written next takes
    // precedence over it, even though its folder was not created beforehand.
    fs::create_directories(sandbox_ / "desktop");
    ASSERT_TRUE(engine.getFolder(QV::Pelvar::DownloadFolder, folder));
    EXPECT_EQ(folder.fullPath(), (sandbox_ / "desktop").string() + "/");
    putUser("DownloadLocation", (sandbox_ / "dl").string());
    ASSERT_TRUE(engine.getFolder(QV::Pelvar::DownloadFolder, folder));
    EXPECT_EQ(folder.fullPath(), (sandbox_ / "dl").string() + "/");

    ASSERT_TRUE(engine.getFolder(QV::Pelvar::ProductDatabaseFile, folder));
    EXPECT_EQ(folder.fullPath(), (userData() / "Products.db").string());
    EXPECT_FALSE(engine.getFolder(QV::Pelvar::InstallFolder, folder)); // no "InstallDir"
    // A folder number the engine does not know answers false. After the two failures the name is
    // none and no longer the Products.db path of the question before, so an old answer cannot be
    // taken for a new one.
    EXPECT_FALSE(engine.getFolder(12, folder));
    EXPECT_TRUE(folder.isNone());
    QV::Pelvar::ServiceLog::instance().close();
    const auto lines = logMessages(log);
    EXPECT_TRUE(contains(lines, "Could not read the user folder from the registry"));
    EXPECT_TRUE(contains(lines, std::string("WARNING: Could not open the system service key ") + kServiceKey));
}

TEST_F(ServiceEngine, DownloadFolderProxyAndIdentification)
{
    fs::create_directories(sandbox_ / "dl");
    putUser("DownloadLocation", (sandbox_ / "dl").string());
    putUser("ProxyHost", "proxy.local");
    putUser("ProxyPort", 3128u);
    ASSERT_EQ(engine.init(), 0u);
    // The network settings are process-wide and get their identification during init. It begins
    // with the same product, version and platform text as the header of the log file.
    const std::string identification = QV::Pelvar::NetworkSettings::instance().clientIdentification();
    EXPECT_EQ(identification.rfind("Dremmon 0.11.16.0 (64bit) Win ", 0), 0u) << identification;

    std::string folder;
    ASSERT_EQ(engine.getDownloadDir(folder), 0u);
    EXPECT_EQ(folder, (sandbox_ / "dl").string() + "/");
    // An empty name and a folder that does not exist are both refused with 12, and the folder in
    // use stays. The accepted folder comes back as it was given, without the closing separator
    // that the one from the registry had.
    EXPECT_EQ(engine.setDownloadDir(""), 12u);
    EXPECT_EQ(engine.setDownloadDir((sandbox_ / "missing").string()), 12u);
    engine.getDownloadDir(folder);
    EXPECT_EQ(folder, (sandbox_ / "dl").string() + "/");
    EXPECT_EQ(engine.setDownloadDir(sandbox_.path().string()), 0u);
    engine.getDownloadDir(folder);
    EXPECT_EQ(folder, sandbox_.path().string());

    std::string host;
    std::int32_t port = 0;
    ASSERT_EQ(engine.getProxySettings(host, port), 0u);
    EXPECT_EQ(host, "proxy.local");
    EXPECT_EQ(port, 3128);
    // Removes the user registry with the proxy values written at the start. The store is then
    // closed so that the next access opens a new, empty one. Without this, ProxyHost would still
    // exist and the check after the call with store set to false would prove nothing.
    fs::remove(sandbox_ / "user" / "Quorvane" / "registry-user.sqlite");
    reg::closeStore();
    // With store set to false the values hold for the running engine and leave the registry alone;
    // the next call with true writes both values as well.
    EXPECT_EQ(engine.setProxySettings("other", 8080, false), 0u);
    EXPECT_FALSE(userValueExists("ProxyHost"));
    engine.getProxySettings(host, port);
    EXPECT_EQ(host, "other");
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(engine.setProxySettings("stored", 81, true), 0u);
    EXPECT_TRUE(userValueExists("ProxyHost"));
    EXPECT_TRUE(userValueExists("ProxyPort"));

    bool elevation = false;
    EXPECT_EQ(engine.setUseElevation(false), 0u);
    EXPECT_EQ(engine.getUseElevation(elevation), 0u);
    EXPECT_FALSE(elevation);
}

TEST_F(ServiceEngine, AFinishingScanReleasesTheProductLockMarksAndNotifies)
{
    std::vector<std::string> journal;
    JournalClient client("a", journal), requester("r", journal);
    engine.addListener(&client);
    ASSERT_EQ(engine.init(), 0u);
    journal.clear();

    auto scan = std::make_shared<ScanDouble>(2);
    std::uint32_t id = 0;
    ASSERT_EQ(engine.startScan(&requester, id, scan, false), 0u);
    EXPECT_EQ(id, 42u);
    // The first scan holds the product lock, and with no wait allowed a second scan is turned away
    // at once with 11. It is not queued.
    EXPECT_EQ(engine.startScan(nullptr, id, std::make_shared<ScanDouble>(3), false), 11u);
    EXPECT_FALSE(engine.productLock().lockShared(false));
    // A real second thread, because lockShared(true) blocks until the scan ends. It gives its hold
    // back before returning. The future is read after finish; reading it earlier would block this
    // thread, which is the one that has to end the scan.
    auto waiter = std::async(std::launch::async, [this] {
        const bool taken = engine.productLock().lockShared(true);
        engine.productLock().unlockShared();
        return taken;
    });
    std::vector<qv::commons::UPID> added;
    // The file does not exist, yet the answer is 11: the held lock is met before the path is
    // looked at. After the scan the same call with a bare folder gets as far as the path and
    // answers 2.
    EXPECT_EQ(engine.addProducts("/nonexistent.zqx", added, false), 11u);
    EXPECT_FALSE(engine.productsScanned());

    // A result other than 0 still ends the scan: the products are marked as scanned and the lock
    // is released. Kind 2 does not load product infos, so that mark stays false.
    scan->finish(5);
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(engine.productsScanned());
    EXPECT_FALSE(engine.productInfosLoaded());
    EXPECT_FALSE(engine.productLock().heldExclusively());
    // The client that asked for the scan gets its update before the listeners are notified. Its
    // text holds id 42, kind 2, update 3 and the scan's own result 5.
    EXPECT_EQ(journal, (std::vector<std::string> {"r update 42/2/3 5", "a notified 4"}));
    EXPECT_EQ(engine.addProducts(sandbox_.path().string() + "/", added, false), 2u);
    EXPECT_TRUE(added.empty());
    engine.removeListener(&client);
}

TEST_F(ServiceEngine, ScansThatFailToStartOrAreRemovedGiveTheLockBack)
{
    ASSERT_EQ(engine.init(), 0u);
    std::uint32_t id = 0;
    // The scan's own start error is passed on unchanged. The lock had been taken for it, and
    // unless it is given back no later scan could start.
    EXPECT_EQ(engine.startScan(nullptr, id, std::make_shared<ScanDouble>(1, 21), false), 21u);
    EXPECT_FALSE(engine.productLock().heldExclusively());

    auto scan = std::make_shared<ScanDouble>(1);
    ASSERT_EQ(engine.startScan(nullptr, id, scan, false), 0u);
    EXPECT_EQ(engine.cancelOperations(0, false), 0u); // asks, removes nothing
    EXPECT_TRUE(scan->aborted);
    EXPECT_EQ(engine.pendingCount(), 1u);
    // The double never reports an end, so the engine has to drop it and release its lock itself.
    // Being dropped does not count as finishing: the product infos stay not loaded.
    engine.deInit(); // removes it
    EXPECT_EQ(engine.pendingCount(), 0u);
    EXPECT_FALSE(engine.productLock().heldExclusively());
    EXPECT_FALSE(engine.productInfosLoaded());
}

TEST(ReadWriteSpinLockTest, HoldsAndBoundedWaits)
{
    ReadWriteSpinLock lock;
    ASSERT_TRUE(lock.lockShared(false));
    ASSERT_TRUE(lock.lockShared(false));
    // Two readers hold the lock together and keep a writer out. Both have to release it before the
    // exclusive hold further down succeeds.
    EXPECT_FALSE(lock.lockExclusive(false));
    lock.unlockShared();
    lock.unlockShared();
    // One release more than there were holds. The count has to stay at 0, since a count that is
    // not 0 would make the next lockExclusive fail.
    lock.unlockShared(); // below zero stays zero
    EXPECT_EQ(lock.readers(), 0u);
    ASSERT_TRUE(lock.lockExclusive(false));
    EXPECT_FALSE(lock.lockShared(false));

    // A wait that never ends gives up at its deadline, by the clock.
    auto now = std::chrono::steady_clock::time_point();
    int sleeps = 0;
    // The sleep function moves the clock instead of waiting. At 10 ms a step a bound of 30000 ms
    // is reached after 3000 sleeps, so the time-out is checked exactly and without delay. Both
    // functions refer to local variables, which therefore have to outlive their use by the lock.
    lock.setClock([&] { return now; }, [&] { now += std::chrono::milliseconds(10), ++sleeps; });
    EXPECT_FALSE(lock.lockShared(true, std::chrono::milliseconds(30000)));
    EXPECT_EQ(sleeps, 3000);
    lock.unlockExclusive();
    // On a free lock pass succeeds and leaves no exclusive hold behind, as the next check
    // confirms.
    EXPECT_TRUE(lock.pass(true, false));
    EXPECT_FALSE(lock.heldExclusively());
}

// The other subsystems' parts, each writing what the engine asks of it into
// one journal; the knobs make a start or a registration fail.
struct PartsDouble : QV::Pelvar::EngineParts {
    struct Worker : QV::Pelvar::EngineWorker {
        Worker(const char* name, std::vector<std::string>& journal) : name(name), journal(journal) {}
        bool start(unsigned maxThreads) override
        {
            journal.push_back(std::string(name) + " start " + std::to_string(maxThreads));
            // Answers true when the worker was stopped and false when it was already running, and
            // leaves it running either way. Setting the flag from a test is therefore enough to
            // make the next start fail.
            return !std::exchange(running, true);
        }
        void stop() override
        {
            journal.push_back(std::string(name) + " stop");
            running = false;
        }
        const char* name;
        std::vector<std::string>& journal;
        bool running = false;
    };
    struct Operations : QV::Pelvar::OperationService {
        explicit Operations(std::vector<std::string>& journal) : journal(journal) {}
        std::uint32_t initialise(QV::Pelvar::EngineBase&) override
        {
            // The call is written down before the answer is given, so a refused registration shows
            // in the journal too. A non-zero answer makes the engine's init fail.
            journal.push_back("operations initialise");
            return answer;
        }
        void shutDown() override { journal.push_back("operations shut down"); }
        std::vector<std::string>& journal;
        std::uint32_t answer = 0;
    };
    struct Updates : QV::Pelvar::UpdateStore {
        explicit Updates(std::vector<std::string>& journal) : journal(journal) {}
        const QV::Pelvar::UpdateRecord* getUpdateInfo(const qv::commons::DownloadID& id) const override
        {
            // The pointer leads into the map and holds until the record is removed. Tests can
            // change a record in place and the next query sees it. Null stands for an unknown id,
            // which the engine's getters turn into 12.
            const auto found = records.find(id);
            return found == records.end() ? nullptr : &found->second;
        }
        void clear() override
        {
            journal.push_back("updates clear");
            records.clear();
        }
        std::uint32_t readAnswer(std::string_view, QV::Pelvar::ReadWriteSpinLock&,
                                 const QV::Pelvar::InstalledProductsProvider&) override
        {
            // This store refuses any answer text and offers no downloads, which is enough for
            // tests that fill the records directly. UpdatePartsDouble puts the real database in
            // its place where reading an answer matters.
            return 12;
        }
        void getAvailableDownloads(std::int32_t, std::vector<qv::commons::DownloadID>& out) const override
        {
            out.clear();
        }
        void getAvailableDownloads(std::int32_t, std::vector<qv::commons::DownloadID>& out,
                                   const QV::Pelvar::InstalledProductsProvider&) const override
        {
            out.clear();
        }
        std::vector<std::string>& journal;
        std::map<qv::commons::DownloadID, QV::Pelvar::UpdateRecord> records;
    };
    struct Categories : QV::Pelvar::CategoryCache {
        std::uint32_t getCategoriesForProduct(const std::string& product, std::int32_t,
                                              std::vector<std::string>& out) override
        {
            // The replies repeat the question, so a test can see that the argument arrived and
            // that the list was replaced. The two queries below give the unlike errors 18 and 25,
            // which shows that the engine passes the cache's own result on.
            out = {"for " + product};
            return 0;
        }
        std::uint32_t getCategories(std::int32_t deviceType, std::vector<std::string>& out) override
        {
            out = {"device " + std::to_string(deviceType)};
            return 0;
        }
        std::uint32_t getProducts(std::int32_t, bool, std::vector<std::string>&) override { return 18; }
        std::uint32_t getProductsInCategory(const std::string&, std::int32_t, bool, std::vector<std::string>&) override
        {
            return 25;
        }
    };
    struct Resources : QV::Pelvar::ResourceStore, QV::Pelvar::MonolithResourceScanner {
        Resources(std::vector<std::string>& journal, bool withCategories)
            : journal(journal), withCategories(withCategories)
        {
        }
        // The store is its own scanner, so the pointer stays valid as long as the store does.
        QV::Pelvar::MonolithResourceScanner* monolithScanner() override { return this; }
        std::uint32_t scanMonolith(const QV::GP::FileName& file) override
        {
            journal.push_back("resources scan monolith " + file.fullPath());
            return 12; // the product is added whatever the scan answers
        }
        void registerResourceTypes() override { journal.push_back("resources register types"); }
        std::shared_ptr<QV::Pelvar::CategoryCache> makeCategoryCache() override
        {
            // Written down on success and on failure alike. Counting this entry shows whether the
            // engine keeps a cache it has built and asks again after getting none.
            journal.push_back("resources make category cache");
            return withCategories ? std::make_shared<Categories>() : nullptr;
        }
        std::vector<std::string>& journal;
        bool withCategories;
    };

    std::shared_ptr<QV::Pelvar::UpdateStore> makeUpdateStore() override
    {
        journal.push_back("make updates");
        // A second reference is kept so that tests can reach the records. It is set when the
        // engine asks for its store during init, so a test can fill records only after that.
        return updates = std::make_shared<Updates>(journal);
    }
    std::shared_ptr<QV::Pelvar::ResourceStore> makeResourceStore(
        const std::shared_ptr<QV::Pelvar::EngineDB>& engineDb) override
    {
        // The suffix records whether an engine database was handed over, which shows that it
        // exists by the time the resource store is made.
        journal.push_back(std::string("make resources") + (engineDb ? " on the engine database" : ""));
        return std::make_shared<Resources>(journal, withCategories);
    }
    QV::Pelvar::EngineWorker& connectionService() override { return connections; }
    QV::Pelvar::EngineWorker& downloadManager() override { return downloads; }
    QV::Pelvar::EngineWorker& taskScheduler() override { return tasks; }
    QV::Pelvar::OperationService& operationManager() override { return operations; }
    std::shared_ptr<QV::Pelvar::Operation> makeProductScan(std::uint32_t kind, const QV::PA::SNPID& product,
                                                           std::int32_t afterScan, const std::string& path) override
    {
        // Scanning product 0x12 with after-scan choice 1 and no path gives "make scan 2 of 012
        // after 1". The entry comes before the refusal below, so an attempt that builds nothing is
        // written down as well.
        journal.push_back("make scan " + std::to_string(kind) + " of " + product.toText() + " after " +
                          std::to_string(afterScan) + (path.empty() ? "" : " in " + path));
        if (!buildsScans)
            return nullptr;
        auto scan = std::make_shared<ScanDouble>(kind);
        // A plain pointer beside the shared one that goes to the engine. It holds only while the
        // engine keeps the scan, so tests take it out and finish the scan while it is pending. It
        // is atomic because the engine may build the scan on another thread than the one waiting
        // for it.
        lastScan = scan.get();
        return scan;
    }

    std::vector<std::string> journal;
    bool buildsScans = true;
    std::atomic<ScanDouble*> lastScan {nullptr};
    Worker connections {"connections", journal};
    Worker downloads {"downloads", journal};
    Worker tasks {"tasks", journal};
    Operations operations {journal};
    std::shared_ptr<Updates> updates;
    // Copied into the resource store when that is made during init, so a test has to change it
    // before init for it to have an effect. buildsScans, in contrast, is read at each request.
    bool withCategories = true;
};

// A product through the user's path: a monolith file added to the engine.
class ServiceEngineQueries : public ServiceEngine {
protected:
    void SetUp() override
    {
        ServiceEngine::SetUp();
        // Describes the one product these tests use: named Lib, of type Content, with the number
        // 012, which is hexadecimal and so equals SNPID(18) in the checks.
        zt::writeFile(sandbox_ / "hints.xml",
                      "<ProductHints><Product version=\"1\"><Name>Lib</Name><UPID>" + kUpid +
                          "</UPID><Type>Content</Type><RegKey>Lib</RegKey><SNPID>012</SNPID></Product>"
                          "</ProductHints>");
        monolith = (sandbox_ / "lib" / "Lib.zqx").string();
        fs::create_directories(sandbox_ / "lib");
        const auto script = zt::sourceDir() / "services/registry/tests/make_monolith.py";
        // The monolith is built by a Python script from the description above, with 1.4.0 as its
        // version, so the tests need python3 on the path. A failed build ends SetUp here and upid
        // stays nil.
        ASSERT_EQ(zt::runCommand("python3 '" + script.string() + "' '" + monolith + "' 1.4.0 '" +
                                 (sandbox_ / "hints.xml").string() + "'")
                      .exitCode,
                  0);
        upid = QV::GP::parseUUID(kUpid);
    }

    // Two installed plug-ins of application 9, 1.2.0.0 and 1.10.0.0, and a
    // third one equal to the second, found after it.
    void installApps()
    {
        // Needs an initialised engine. The records are taken from the info database and filled
        // before they are added, and the product is then made from the record. Each gets a
        // registry key of its own, App0 to App2.
        QV::Pelvar::ProductInfoDB& infos = *engine.productInfoDb();
        // 1.10 is above 1.2 when versions are compared part by part, but below it when compared as
        // text, so a wrong comparison would show. The equal third entry shows which one wins a
        // tie.
        const qv::commons::VersionNumber versions[] {{1, 2, 0, 0}, {1, 10, 0, 0}, {1, 10, 0, 0}};
        for (std::size_t i = 0; i < 3; ++i) {
            QV::Pelvar::ProductInfo* record = infos.takeRecord();
            record->upid = QV::GP::parseUUID(kAppUpids[i]);
            record->applicationId = 9;
            record->type = QV::Pelvar::kProductPlugin;
            record->regKey.setResolved("App" + std::to_string(i));
            infos.addProductInfo(record, false);
            auto product = engine.productDb()->createProduct(record);
            ASSERT_NE(product, nullptr);
            product->installState = QV::Pelvar::kInstalled;
            product->setTargetVersion(QV::Pelvar::kTargetVST, versions[i]);
            engine.productDb()->addProductToDB(product);
        }
    }

    // The engine started, the library added and a complete scan ended.
    void scanLibrary(QV::Pelvar::Product*& product)
    {
        // The product comes back through a reference because the ASSERT macros need a function
        // returning void. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, as a failure here
        // would otherwise leave them with a null product.
        ASSERT_EQ(engine.init(), 0u);
        std::vector<qv::commons::UPID> added;
        ASSERT_EQ(engine.addProducts(monolith, added, true), 0u);
        finishCompleteScan();
        ASSERT_EQ(engine.getDetectedProduct(upid, product, true), 0u);
    }

    static constexpr const char* kAppUpids[] {"00000000-0000-4000-8000-0000000000a1",
                                               "00000000-0000-4000-8000-0000000000a2",
                                               "00000000-0000-4000-8000-0000000000a3"};
    std::string monolith;
    const std::string kUpid = "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60";
    qv::commons::UPID upid {};
};

TEST_F(ServiceEngineQueries, ChecksComeBeforeTheGate)
{
    QV::Pelvar::Product* product = nullptr;
    EXPECT_EQ(engine.getInstalledProduct(SNPID(18), product, true), 3u);
    ASSERT_EQ(engine.init(), 0u);
    const fs::path log = openTestLog();
    std::vector<qv::commons::UPID> added;
    // Products can be added before any scan has ended; questions about them answer 7 until one
    // has.
    ASSERT_EQ(engine.addProducts(monolith, added, false), 0u);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], upid);

    // Before the first scan ends: 7, decided before the held gate is met.
    auto scan = std::make_shared<ScanDouble>(3);
    std::uint32_t id = 0;
    ASSERT_EQ(engine.startScan(nullptr, id, scan, false), 0u);
    EXPECT_EQ(engine.getInstalledProduct(SNPID(18), product, true), 7u);
    bool flag = false;
    // Targets 3 and 0 are refused with 12 although the scan holds the lock and waiting is allowed.
    // The argument is checked first, so a wrong call does not spend the waiting time.
    EXPECT_EQ(engine.productSetInstallDir(upid, 3, "/x", true), 12u);
    EXPECT_EQ(engine.productSetInstallDir(upid, 0, "/x", true), 12u);
    scan->finish(0);

    // A scan that never ends: no wait answers 11 at once, a wait gives up
    // after 30 s by the lock's clock.
    auto stuck = std::make_shared<ScanDouble>(2);
    ASSERT_EQ(engine.startScan(nullptr, id, stuck, false), 0u);
    EXPECT_EQ(engine.getInstalledProduct(SNPID(18), product, false), 11u);
    auto now = std::chrono::steady_clock::time_point();
    // The lock gets a clock that jumps 10 ms at each sleep, so the 30 s wait of the next call
    // passes at once. It refers to the local variable above and is taken out again before the test
    // ends.
    engine.productLock().setClock([&] { return now; }, [&] { now += std::chrono::milliseconds(10); });
    EXPECT_EQ(engine.getDetectedProduct(upid, product, true), 11u);
    EXPECT_EQ(engine.productSetInstallDir(upid, 3, "/x", true), 12u);
    EXPECT_EQ(engine.productIsBundle(upid, flag, false), 11u);
    stuck->finish(0);
    engine.productLock().setClock({}, {});

    EXPECT_EQ(engine.getInstalledProduct(SNPID(18), product, true), 0u);
    EXPECT_EQ(product->info->upid, upid);
    QV::Pelvar::ServiceLog::instance().close();
    EXPECT_TRUE(contains(logMessages(log), "Engine::getInstalledProduct 012"));

    // A new run starts unscanned again: 7, not the empty database's 20.
    engine.deInit();
    ASSERT_EQ(engine.init(), 0u);
    EXPECT_EQ(engine.getInstalledProduct(SNPID(18), product, true), 7u);
}

TEST_F(ServiceEngineQueries, AnswersAndTheirPresets)
{
    ASSERT_EQ(engine.init(), 0u);
    std::vector<qv::commons::UPID> added;
    ASSERT_EQ(engine.addProducts(monolith, added, true), 0u);
    finishCompleteScan();
    qv::commons::UPID unknown {};
    unknown[0] = 1;

    QV::Pelvar::Product* product = nullptr;
    EXPECT_EQ(engine.getDetectedProduct(unknown, product, true), 20u);
    EXPECT_EQ(engine.getInstalledProduct(SNPID(0x99), product, true), 20u);
    // Both flags start as the opposite of what is expected. That shows the query writes a preset
    // even when it fails with 20: true for the ZQS question, false for the bundle one.
    bool zqs = false, bundle = true;
    EXPECT_EQ(engine.productIsZQSEnabled(unknown, zqs, true), 20u);
    EXPECT_TRUE(zqs);
    EXPECT_EQ(engine.productIsBundle(unknown, bundle, true), 20u);
    EXPECT_FALSE(bundle);
    EXPECT_EQ(engine.productIsBundle(upid, bundle, true), 0u);
    EXPECT_FALSE(bundle);

    std::uint64_t count = 0;
    EXPECT_EQ(engine.getNumInstalledProducts(count, false, true), 0u);
    EXPECT_EQ(count, 1u);
    std::int32_t values = -1;
    EXPECT_EQ(engine.productGetNumProductSpecificValue(upid, values, true), 0u);
    EXPECT_EQ(values, 0);

    const fs::path folder = sandbox_ / "install";
    EXPECT_EQ(engine.productSetInstallDir(upid, 1, folder.string(), true), 0u);
    std::string text;
    EXPECT_EQ(engine.productGetInstallDir(upid, 1, text, true), 0u);
    // The folder was not created and was given without a closing separator; it comes back with
    // one. The content folder, until it is set, is the one the monolith lies in.
    EXPECT_EQ(text, folder.string() + "/");
    EXPECT_EQ(engine.productGetContentDir(upid, text, true), 0u);
    EXPECT_EQ(text, (sandbox_ / "lib").string() + "/");
    EXPECT_EQ(engine.productSetContentDir(upid, (sandbox_ / "moved").string(), true), 0u);
    engine.productGetContentDir(upid, text, true);
    EXPECT_EQ(text, (sandbox_ / "moved").string() + "/");
    EXPECT_EQ(engine.productSetInstallDir(unknown, 1, folder.string(), true), 20u);
    // Target 1 was accepted above, while 8 is refused with 12 like the 0 and 3 of the previous
    // test.
    EXPECT_EQ(engine.productSetInstallDir(upid, 8, folder.string(), true), 12u);

    EXPECT_EQ(engine.productGetProductName(upid, text, true), 0u);
    EXPECT_EQ(text, "Lib");
    SNPID number;
    EXPECT_EQ(engine.productGetSNPID(upid, number, true), 0u);
    EXPECT_EQ(number.value(), 18u);
    EXPECT_EQ(engine.productGetBundleParentID(upid, number, true), 12u); // in no bundle
    EXPECT_EQ(engine.productGetProductSpecificValue(upid, "Missing", values, true), 18u);
    EXPECT_EQ(engine.productGetRegistryKey(upid, text, true), 0u);
    EXPECT_EQ(text, "Lib");

    // The false presets stay on failure; no installed application of the
    // id makes the library incompatible with 20.
    bool compatible = true, native = true, part = true;
    EXPECT_EQ(engine.productIsCompatible(unknown, 3, compatible, true), 20u);
    EXPECT_FALSE(compatible);
    EXPECT_EQ(engine.productHasNativeContent(unknown, 3, qv::commons::VersionNumber(), native), 20u);
    EXPECT_FALSE(native);
    // Set back to true because the failed call above has cleared it; otherwise the check below
    // would pass without the query writing anything.
    compatible = true;
    EXPECT_EQ(engine.productIsCompatible(upid, 3, compatible, true), 20u);
    EXPECT_FALSE(compatible);
    // Not belonging to the bundle is a proper answer, so the result is 0 and the flag tells.
    // Asking for the parent of the same product gave 12, as there is none to return.
    EXPECT_EQ(engine.productIsPartOfBundle(upid, SNPID(18), part, true), 0u);
    EXPECT_FALSE(part);
}

TEST_F(ServiceEngineQueries, ApplicationsAndBundleMembersFromTheRecords)
{
    ASSERT_EQ(engine.init(), 0u);
    std::vector<qv::commons::UPID> added;
    ASSERT_EQ(engine.addProducts(monolith, added, true), 0u);
    std::string text = "before";
    // Adding a product does not count as loading the product infos. This question needs the infos,
    // not the scanned products, so its early answer is 6 and not 7.
    EXPECT_EQ(engine.getAuthAppFileExt(7, 0, text, true), 6u); // product infos not loaded yet
    finishCompleteScan();

    // Two records of one application, family versions 4 and 5.
    QV::Pelvar::ProductInfoDB& infos = *engine.productInfoDb();
    for (const auto& [family, extension, upidText] :
         {std::tuple {4u, "ext4", "00000000-0000-4000-8000-000000000004"},
          std::tuple {5u, "ext5", "00000000-0000-4000-8000-000000000005"}}) {
        QV::Pelvar::ProductInfo* record = infos.takeRecord();
        record->upid = QV::GP::parseUUID(upidText);
        record->applicationId = 7;
        record->productFamily.Version = family;
        record->fileExtension = extension;
        record->regKey.setResolved(std::string("App") + extension);
        infos.addProductInfo(record, false);
    }
    // Family version 0 sets no version and gives the extension of version 5. 4 picks its own
    // record, and 6, which no record has, answers 12 and empties the text.
    EXPECT_EQ(engine.getAuthAppFileExt(7, 0, text, true), 0u);
    EXPECT_EQ(text, "ext5");
    EXPECT_EQ(engine.getAuthAppFileExt(7, 4, text, true), 0u);
    EXPECT_EQ(text, "ext4");
    EXPECT_EQ(engine.getAuthAppFileExt(7, 6, text, true), 12u);
    EXPECT_EQ(text, "");
    QV::Pelvar::Product* app = nullptr;
    EXPECT_EQ(engine.getInstalledAuthApp(0, qv::commons::VersionNumber(), app, true), 20u);

    // The library is no bundle: no members, and no flavour names.
    std::vector<qv::commons::UPID> members(1);
    // The list went in with one nil entry and comes back empty with 0: the result replaces the
    // list, and having no members is no error. Asking for a flavour name within a product that is
    // no bundle is one, and gives 12.
    EXPECT_EQ(engine.productGetBundleMembers(upid, members, true), 0u);
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(engine.productGetBundleMemberFlavourName(upid, upid, text), 12u);

    // A bundle that declares the library: its member, and 20 for a member
    // it does not declare.
    QV::Pelvar::ProductInfo* bundle = infos.takeRecord();
    const auto bundleUpid = QV::GP::parseUUID("00000000-0000-4000-8000-0000000000bb");
    bundle->upid = bundleUpid;
    bundle->name = "Bundle";
    bundle->type = QV::Pelvar::kProductBundle;
    bundle->regKey.setResolved("Bundle");
    bundle->bundleMembers["012"] = {"012", SNPID(18)};
    infos.addProductInfo(bundle, false);
    // Answered from the records alone, as no product has been made for the bundle yet. The member
    // is found by its number 012 and has no flavours, so its own name "Lib" is given.
    EXPECT_EQ(engine.productGetBundleMemberFlavourName(bundleUpid, upid, text), 0u);
    EXPECT_EQ(text, "Lib");
    EXPECT_EQ(engine.productGetBundleMemberFlavourName(bundleUpid, QV::GP::parseUUID("00000000-0000-4000-8000-000000000004"), text),
              20u);
    QV::Pelvar::Product* product = nullptr;
    ASSERT_EQ(engine.getProduct(bundleUpid, product, true), 0u); // made from its record
    EXPECT_EQ(engine.productGetBundleMembers(bundleUpid, members, true), 0u);
    EXPECT_EQ(members, std::vector<qv::commons::UPID> {upid});
    EXPECT_EQ(engine.productGetPartsOfBundle(bundleUpid, members, true), 0u);
    EXPECT_EQ(members, std::vector<qv::commons::UPID> {upid}); // the library is installed

    // A bundle whose members are all missing has no parts.
    QV::Pelvar::ProductInfo* empty = infos.takeRecord();
    const auto emptyUpid = QV::GP::parseUUID("00000000-0000-4000-8000-0000000000bc");
    empty->upid = emptyUpid;
    empty->type = QV::Pelvar::kProductBundle;
    empty->regKey.setResolved("Empty");
    // The number 0xaa belongs to no record here, so the member can neither be found nor be
    // installed. The parts list comes back empty, still with 0.
    empty->bundleMembers["0aa"] = {"0aa", SNPID(0xaa)};
    infos.addProductInfo(empty, false);
    ASSERT_EQ(engine.getProduct(emptyUpid, product, true), 0u);
    EXPECT_EQ(engine.productGetPartsOfBundle(emptyUpid, members, true), 0u);
    EXPECT_TRUE(members.empty());

    std::string key;
    std::int32_t number = 0;
    EXPECT_EQ(engine.productGetProductSpecificKeyAndIntValue(upid, 0, key, number, true), 18u); // past the end
}

TEST_F(ServiceEngineQueries, TheHighestInstalledApplicationVersionWins)
{
    ASSERT_EQ(engine.init(), 0u);
    finishCompleteScan();
    installApps();
    QV::Pelvar::Product* app = nullptr;
    // With 1.0 as the minimum all three plug-ins qualify. 1.10 beats 1.2, and of the two at 1.10
    // the one added first is returned. With 2.0 none qualifies and the answer is 20.
    ASSERT_EQ(engine.getInstalledAuthApp(9, qv::commons::VersionNumber(1, 0, 0, 0), app, true), 0u);
    EXPECT_EQ(app->info->upid, QV::GP::parseUUID(kAppUpids[1]));
    EXPECT_EQ(engine.getInstalledAuthApp(9, qv::commons::VersionNumber(2, 0, 0, 0), app, true), 20u);
}

TEST_F(ServiceEngineQueries, PoweringFlavourUpgradeAndPictureComeFromTheRecord)
{
    QV::Pelvar::Product* product = nullptr;
    ASSERT_NO_FATAL_FAILURE(scanLibrary(product));
    // Refers to the live record, so the changes below are what the next query reads. Each part of
    // the test puts back, or builds on, what the one before it left.
    QV::Pelvar::ProductInfo& info = *product->info;
    qv::commons::UPID unknown {};
    unknown[0] = 1;

    // Content is powered by its application; other types by none.
    info.poweredByApplicationId = 9;
    std::int32_t number = -5;
    EXPECT_EQ(engine.productGetPoweredBy(upid, number, true), 0u);
    EXPECT_EQ(number, 9);
    // The application number 9 is still in the record, yet the answer turns to 0: the type decides
    // before the number is read.
    info.type = QV::Pelvar::kProductPlugin;
    EXPECT_EQ(engine.productGetPoweredBy(upid, number, true), 0u);
    EXPECT_EQ(number, 0);
    info.type = QV::Pelvar::kProductContent;
    info.poweredByApplicationId = 0;

    // Without flavours the record stands for its flavour; with them, the
    // one carrying the record's first number, not the first in the list.
    info.value = 7;
    std::string text;
    EXPECT_EQ(engine.productGetFlavourValue(upid, number, true), 0u);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(engine.productGetInstallName(upid, text, true), 0u);
    EXPECT_EQ(text, "Lib");
    // The record carries the numbers 0x12 and 0x13, the first being 0x12, which is 18. The flavour
    // with 0x13 stands first in the list, but the one holding 18 is chosen, which gives the value
    // 3 and the name "Lib Player".
    QV::Pelvar::ProductFlavour other(&info), own(&info);
    other.name = "Lib Demo";
    other.value = 1;
    other.productNumbers.insert(SNPID(0x13));
    own.name = "Lib Player";
    own.value = 3;
    own.productNumbers.insert(SNPID(18));
    info.productNumbers.insert(SNPID(0x13));
    info.flavours = {other, own};
    EXPECT_EQ(engine.productGetFlavourValue(upid, number, true), 0u);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(engine.productGetInstallName(upid, text, true), 0u);
    EXPECT_EQ(text, "Lib Player");

    // Installed 1.4.0: a family of version 2 offers an upgrade, 1 and none
    // do not.
    qv::commons::VersionNumber installed;
    ASSERT_EQ(engine.productGetInstalledVersion(upid, QV::Pelvar::kTargetHighest, installed, true), 0u);
    ASSERT_EQ(installed.getMajor(), 1u);
    // The family version is compared with the installed major version 1: 2 is higher and offers an
    // upgrade, 1 is not, and 0 stands for no family. The output starts as the opposite of what is
    // expected, so an unwritten flag would show.
    for (const auto& [family, upgradeable] :
         {std::pair {2u, true}, std::pair {1u, false}, std::pair {0u, false}}) {
        info.productFamily.Version = family;
        bool out = !upgradeable;
        EXPECT_EQ(engine.productIsUpgradeable(upid, out, true), 0u);
        EXPECT_EQ(out, upgradeable) << "family version " << family;
    }

    // A logo given as picture bytes comes back decoded; no icon is 18.
    info.logo.kind = QV::Pelvar::PictureKind::data;
    info.logo.data = registry_test::writePng(sandbox_ / "logo.png", 3, 2);
    std::shared_ptr<QV::UIA::Picture> picture;
    // Kind 0 asks for the icon, which the record lacks, and leaves the pointer null. Kind 2 asks
    // for the logo, whose 3 by 2 pixels are decoded from the bytes set above.
    EXPECT_EQ(engine.productGetImage(upid, 0, picture, true), 18u);
    EXPECT_EQ(picture, nullptr);
    ASSERT_EQ(engine.productGetImage(upid, 2, picture, true), 0u);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 3);

    bool flag = true;
    EXPECT_EQ(engine.productIsUpgradeable(unknown, flag, true), 20u);
    EXPECT_EQ(engine.productGetImage(unknown, 2, picture, true), 20u);
    // Comes last because product and info refer to data of the engine's databases; neither is
    // touched after this call.
    engine.deInit();
    EXPECT_EQ(engine.productGetInstallName(upid, text, true), 3u);
}

// A product whose record is gone answers 18 from every question about the
// record, its outputs untouched.
TEST_F(ServiceEngineQueries, NoRecordAnswers18)
{
    QV::Pelvar::Product* product = nullptr;
    ASSERT_NO_FATAL_FAILURE(scanLibrary(product));
    // Detaches the record while keeping a pointer to it, so that it can be put back at the end,
    // before the fixture shuts the engine down.
    QV::Pelvar::ProductInfo* record = std::exchange(product->info, nullptr);
    std::int32_t number = -5;
    std::string text = "kept";
    bool flag = true;
    // Building the vector makes all six calls before the first check runs. The outputs can
    // therefore be compared once afterwards, and a single query that wrote to one of them would be
    // noticed.
    for (const auto& [name, result] : std::vector<std::pair<const char*, std::uint32_t>> {
             {"specific values", engine.productGetNumProductSpecificValue(upid, number, true)},
             {"name", engine.productGetProductName(upid, text, true)},
             {"powered by", engine.productGetPoweredBy(upid, number, true)},
             {"flavour value", engine.productGetFlavourValue(upid, number, true)},
             {"install name", engine.productGetInstallName(upid, text, true)},
             {"upgradeable", engine.productIsUpgradeable(upid, flag, true)}})
        EXPECT_EQ(result, 18u) << name;
    EXPECT_EQ(number, -5);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(flag);
    product->info = record;
}

TEST_F(ServiceEngineQueries, TheProcessWideFacade)
{
    QV::PA::ProductHandle handle {nullptr, upid};
    // These functions work on a facade over Engine::instance(), not on the fixture's engine.
    // Without that facade they answer 3 and leave the handle alone; once it is connected, a failed
    // query clears the handle, as the check after the 7 shows.
    EXPECT_EQ(QV::PA::communicatorGetInstalledProduct(SNPID(18), handle, true), 3u);
    EXPECT_EQ(handle.upid, upid); // untouched
    EXPECT_EQ(QV::PA::communicatorDeliverOperationUpdates(), 3u);
    ASSERT_EQ(QV::PA::communicatorInit(), 0u);
    EXPECT_EQ(QV::PA::communicatorInit(), 0u);
    EXPECT_TRUE(QV::PA::communicatorReady());
    EXPECT_EQ(QV::PA::communicatorGetInstalledProduct(SNPID(18), handle, true), 7u); // nothing scanned
    EXPECT_EQ(handle.facade, nullptr);
    std::vector<std::string> journal;
    JournalClient listener("l", journal);
    EXPECT_EQ(QV::PA::communicatorAddListener(&listener), 0u);
    EXPECT_EQ(QV::PA::communicatorRemoveListener(&listener), 0u);
    // The process-wide engine outlives the test, so it has to be shut down here; the fixture's
    // TearDown only shuts down its own engine.
    EXPECT_EQ(QV::PA::communicatorExit(), 0u);
    EXPECT_FALSE(Engine::instance().initialised());
    EXPECT_EQ(QV::PA::communicatorGetInstalledProduct(SNPID(18), handle, true), 3u);
}

// What the content-library registry asks, through the process-wide facade:
// the installed content meant for the application, a product by number, the
// own product's number and the products of a descriptor.
TEST_F(ServiceEngineQueries, TheProcessWideProductService)
{
    QV::PA::FacadeProductService service(5, qv::commons::VersionNumber(6, 0, 0));
    std::vector<QV::PA::ProductHandle> handles(1);
    const qv::commons::VersionNumber version(6, 0, 0);
    // Without a facade both list functions answer 3 and leave the list at its one entry. The
    // service turns the same failure into an empty list of products, and its own product number is
    // available even so.
    EXPECT_EQ(QV::PA::communicatorGetInstalledProducts(5, version, handles), 3u);
    EXPECT_EQ(QV::PA::communicatorDescriptorProducts(monolith, handles), 3u);
    EXPECT_EQ(handles.size(), 1u);
    EXPECT_TRUE(service.installedContentProducts().empty());
    std::uint32_t own = 0;
    ASSERT_TRUE(service.ownProductNumber(own));
    EXPECT_EQ(own, 0x322u); // three hexadecimal digits
    EXPECT_EQ(service.ownProductNumber(), 0x322u);

    // A facade whose connection failed (a worker of the engine is still
    // running) is there but not ready: 4; the next init connects it.
    auto parts = std::make_shared<PartsDouble>();
    // A task worker that counts as running refuses to start, which makes the engine's init answer
    // 1 and leaves the facade unconnected.
    parts->tasks.running = true;
    Engine::instance().setParts(parts);
    EXPECT_EQ(QV::PA::communicatorInit(), 1u);
    // In this state the descriptor question answers 4, while the question for a product by number
    // below answers 3. Callers cannot rely on one number for a facade that is not ready.
    EXPECT_EQ(QV::PA::communicatorDescriptorProducts(monolith, handles), 4u);
    QV::PA::ProductHandle single;
    EXPECT_EQ(QV::PA::communicatorGetInstalledProduct(SNPID(18), single, true), 3u);
    Engine::instance().setParts(nullptr);

    ASSERT_EQ(QV::PA::communicatorInit(), 0u);
    EXPECT_EQ(QV::PA::communicatorDescriptorProducts((sandbox_ / "none.qvcnt").string(), handles), 2u);
    ASSERT_EQ(QV::PA::communicatorDescriptorProducts(monolith, handles), 0u);
    ASSERT_EQ(handles.size(), 2u); // appended
    EXPECT_EQ(handles[1].upid, upid);
    auto scan = std::make_shared<ScanDouble>(3);
    std::uint32_t id = 0;
    ASSERT_EQ(Engine::instance().startScan(nullptr, id, scan, false), 0u);
    scan->finish(0);

    // Meant for application 5 from any version on: listed for it, not for 6.
    QV::Pelvar::Product* product = nullptr;
    ASSERT_EQ(Engine::instance().getDetectedProduct(upid, product, true), 0u);
    // Makes the record relevant to application 5 for any version. Asking for application 6 then
    // succeeds with a list emptied of its two earlier entries, and asking for 5 lists the library.
    product->info->relevance[QV::Pelvar::VersionRange()].push_back({5, QV::Pelvar::VersionRange(), false});
    EXPECT_EQ(QV::PA::communicatorGetInstalledProducts(6, version, handles), 0u);
    EXPECT_TRUE(handles.empty());
    EXPECT_EQ(QV::PA::communicatorGetInstalledProducts(5, version, handles), 0u);
    ASSERT_EQ(handles.size(), 1u);
    const auto records = service.installedContentProducts();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, std::optional<std::string>("Lib"));
    InstalledContentProduct record;
    EXPECT_TRUE(service.installedProduct(18, record));
    EXPECT_TRUE(record.hasIdentifier);
    EXPECT_FALSE(service.installedProduct(0x99, record));

    // A handle kept past the exit still answers, with an error.
    EXPECT_EQ(QV::PA::communicatorExit(), 0u);
    SNPID number;
    EXPECT_NE(QV::PA::productNumber(handles[0], number), 0u);
    EXPECT_FALSE(service.installedProduct(18, record));
}

TEST_F(ServiceEngineQueries, TheStartupScanRunsOnTheProgramsPartsAndIsWaitedFor)
{
    Engine& process = Engine::instance();
    EXPECT_EQ(QV::PA::communicatorRunStartupScan(), 3u) << "no process-wide facade";
    // The parts are given the process-wide engine they are to work for, and are set before
    // communicatorInit, since the engine makes its stores and starts its workers during init.
    process.setParts(std::make_shared<QV::Pelvar::ServiceEngineParts>(process));
    ASSERT_EQ(QV::PA::communicatorInit(), 0u);
    EXPECT_EQ(QV::PA::communicatorRunStartupScan(), 0u);
    EXPECT_TRUE(process.productInfosLoaded());
    EXPECT_TRUE(process.productsScanned());

    EXPECT_EQ(QV::PA::communicatorExit(), 0u);

    // A scan that has not ended at the bound is left running.
    auto parts = std::make_shared<PartsDouble>();
    process.setParts(parts);
    ASSERT_EQ(QV::PA::communicatorInit(), 0u);
    // A bound of 0 ms gives up at once with 11. The scan goes on, which is why the test can take
    // it from the parts, end it itself and then see the products marked as scanned.
    EXPECT_EQ(QV::PA::communicatorRunStartupScan(std::chrono::milliseconds(0)), 11u);
    ScanDouble* left = parts->lastScan.exchange(nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->kind(), 3u);
    EXPECT_FALSE(process.productsScanned());
    left->finish(0);
    EXPECT_TRUE(process.productsScanned());
    EXPECT_EQ(QV::PA::communicatorExit(), 0u);
    // Takes this test's parts out of the process-wide engine, after its exit, so that later tests
    // do not start it with them.
    process.setParts(nullptr);
}

// The facade over an engine of its own, as the host reaches it.
class ServiceFacade : public ServiceEngineQueries {
protected:
    void TearDown() override
    {
        // The facade refers to the engine, so it is taken down while the engine is still up; the
        // base class shuts the engine down afterwards.
        facade.destroy();
        ServiceEngineQueries::TearDown();
    }
    QV::PA::StaticCommunicator facade {engine};
};

TEST_F(ServiceFacade, ConnectsOnceAndForwardsWhileConnected)
{
    std::string text;
    // Connecting needs create first, else 3. Created but not connected, forwarded questions answer
    // 4, the state is 0 and a text to translate comes back unchanged.
    EXPECT_EQ(facade.connect(), 3u); // not created
    EXPECT_EQ(facade.create(), 0u);
    EXPECT_EQ(facade.getDownloadDir(text), 4u);
    EXPECT_EQ(facade.getEngineState(), 0u);
    EXPECT_EQ(facade.translate("Text", "", "client"), "Text");
    ASSERT_EQ(facade.connect(), 0u);
    EXPECT_EQ(facade.connect(), 12u); // init answers 0, the registration 12
    EXPECT_EQ(facade.getEngineState(), 1u);
    // The engine's version is 0.11.16.0. Requiring exactly that is met with 0, requiring 0.12 is
    // more than it offers and gives 9.
    EXPECT_EQ(facade.checkEngineVersion(qv::commons::VersionNumber(0, 11, 16, 0)), 0u);
    EXPECT_EQ(facade.checkEngineVersion(qv::commons::VersionNumber(0, 12, 0, 0)), 9u);
    EXPECT_EQ(facade.getDownloadDir(text), 0u);

    // A listener of the facade hears the engine's notifications.
    std::vector<std::string> journal;
    JournalClient listener("l", journal);
    EXPECT_EQ(facade.addListener(&listener), 0u);
    EXPECT_EQ(facade.addListener(&listener), 12u);
    finishCompleteScan();
    // The scan ran on the engine directly, with no facade as its requester. The notification 4
    // still arrives, and without a delivery call, because notifications are passed on at once and
    // not queued.
    EXPECT_EQ(journal, std::vector<std::string> {"l notified 4"});

    EXPECT_EQ(facade.disconnect(), 0u);
    EXPECT_EQ(facade.getDownloadDir(text), 3u); // from the shut-down engine
    EXPECT_EQ(facade.disconnect(), 12u);
    EXPECT_EQ(facade.removeListener(&listener), 0u);
}

TEST_F(ServiceFacade, ProductsComeBackAsHandles)
{
    facade.create();
    ASSERT_EQ(facade.connect(), 0u);
    // Filled in beforehand so that the clearing is visible: a query that fails with 7 leaves
    // neither the facade nor the UPID in the handle.
    QV::PA::ProductHandle handle {&facade, upid};
    EXPECT_EQ(facade.getInstalledProduct(SNPID(18), handle, true), 7u);
    EXPECT_EQ(handle.facade, nullptr);
    EXPECT_TRUE(qv::commons::isNil(handle.upid));

    std::vector<QV::PA::ProductHandle> list(2);
    ASSERT_EQ(facade.addProducts(monolith, list), 0u);
    ASSERT_EQ(list.size(), 3u); // appended to what the list held
    EXPECT_EQ(list[2].facade, &facade);
    EXPECT_EQ(list[2].upid, upid);
    finishCompleteScan();
    ASSERT_EQ(facade.getInstalledProduct(SNPID(18), handle, true), 0u);
    EXPECT_EQ(handle.upid, upid);
    std::string folder;
    // The free functions find their way through the facade stored in the handle, so a handle may
    // be used only as long as its facade exists.
    EXPECT_EQ(QV::PA::productContentDir(handle, folder), 0u);
    EXPECT_EQ(folder, (sandbox_ / "lib").string() + "/");
    EXPECT_EQ(QV::PA::productName(handle, folder), 0u);
    EXPECT_EQ(folder, "Lib");
    SNPID number;
    EXPECT_EQ(QV::PA::productNumber(handle, number), 0u);
    EXPECT_EQ(number.value(), 18u);
    EXPECT_EQ(QV::PA::productSpecificText(handle, "Missing", folder), 18u);
    // Without a facade there is nobody to ask, so the answer is 14 and the outputs keep what they
    // held: the version stays 1.2.3 and the flag stays true.
    EXPECT_EQ(QV::PA::productContentDir(QV::PA::ProductHandle {}, folder), 14u);
    qv::commons::VersionNumber version(1, 2, 3);
    EXPECT_EQ(QV::PA::productInstalledVersion(QV::PA::ProductHandle {}, 1, version), 14u);
    EXPECT_EQ(version, qv::commons::VersionNumber(1, 2, 3));
    bool bundle = true;
    EXPECT_EQ(QV::PA::productIsBundle(QV::PA::ProductHandle {nullptr, upid}, bundle), 14u);
    EXPECT_TRUE(bundle); // nothing was called
}

// Every update a host client gets, with its payload's kind.
struct UpdateRecorder : QV::PA::ClientBase {
    void onNotification(std::int32_t, QV::PA::NotificationData&) override {}
    void onOperationUpdate(const QV::PA::OperationUpdate& update, std::int32_t result,
                           const QV::PA::OperationData* data) override
    {
        // Reduces the payload to one word: "none" when there is no data or it is empty, "errors"
        // when it carries an error stack, "other" for the rest. A failed installation thus reads
        // "8/14/3 24 errors".
        std::string payload = !data || !data->payload() ? "none" : data->errorStack() ? "errors" : "other";
        seen.push_back(std::to_string(update.operationId) + "/" + std::to_string(update.operationKind) + "/" +
                       std::to_string(update.updateKind) + " " + std::to_string(result) + " " + payload);
    }
    std::vector<std::string> seen;
};

TEST_F(ServiceFacade, OperationMessagesAreQueuedAsUpdates)
{
    facade.create();
    ASSERT_EQ(facade.connect(), 0u);
    UpdateRecorder host;
    // The comma expression sets the operation id and then returns 0 as the result. The facade
    // records the client under that id, 7 here and 8 below. The third start returns 21, so no
    // receiver is recorded for it.
    ASSERT_EQ(facade.startOperationForClient(&host, [](std::uint32_t& id) { return id = 7, 0u; }), 0u);
    ASSERT_EQ(facade.startOperationForClient(&host, [](std::uint32_t& id) { return id = 8, 0u; }), 0u);
    EXPECT_EQ(facade.startOperationForClient(&host, [](std::uint32_t&) { return 21u; }), 21u);

    auto errors = std::make_shared<QV::PA::MsgErrorData>(std::make_shared<QV::PA::ErrorStack>(6, "failed"));
    // The manager's kinds and codes are changed to the host's on the way in: a download becomes
    // kind 15 and an installer 14, progress becomes update 1, and an error message becomes the end
    // update 3 with its code 6 given as 24.
    facade.onOperationMessage(7, QV::PA::kDownloadOperation, QV::PA::kMessageProgress, 0, nullptr);
    facade.onOperationMessage(7, QV::PA::kDownloadOperation, QV::PA::kMessageStateChanged, 2, nullptr);
    facade.onOperationMessage(8, QV::PA::kInstallerOperation, QV::PA::kMessageError, 6, errors);
    facade.onOperationMessage(8, QV::PA::kInstallerOperation, QV::PA::kMessageProgress, 0, nullptr);
    EXPECT_EQ(facade.queuedUpdates(), 3u); // the state change to 2 is dropped
    facade.deliverOperationUpdates();
    // The update after the end of operation 8 finds no entry any more.
    EXPECT_EQ(host.seen, (std::vector<std::string> {"7/15/1 0 none", "8/14/3 24 errors"}));
    EXPECT_EQ(facade.queuedUpdates(), 0u);
}

TEST_F(ServiceFacade, ScansTheHostStartsAreBuiltByThePartsAndReportToItsClient)
{
    auto parts = std::make_shared<PartsDouble>();
    // Set before connect, because connecting initialises the engine, which then makes its stores
    // and starts its workers from these parts.
    engine.setParts(parts);
    facade.create();
    UpdateRecorder host;
    EXPECT_EQ(facade.startCompleteScanForClient(&host, false), 4u) << "not connected";
    EXPECT_EQ(QV::PA::communicatorRunCompleteScan(&host, false), 3u) << "no process-wide facade";
    ASSERT_EQ(facade.connect(), 0u);
    ASSERT_FALSE(engine.productInfosLoaded());
    std::uint32_t id = 0;
    EXPECT_EQ(engine.startProductScan(nullptr, id, QV::PA::SNPID(0x12), 1, "", false), 13u)
        << "no product information yet";

    // The host's start-up scan waits; its updates reach the host client at
    // the next delivery, in order, and the client's entry goes with the end.
    auto started = std::async(std::launch::async, [&] { return facade.startCompleteScanForClient(&host, true); });
    // Waits for two things in turn: the scan has been built, and the engine has started it. Ending
    // it between the two would use the engine pointer before start has stored it.
    while (parts->lastScan.load() == nullptr || !parts->lastScan.load()->started())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Takes the pointer out and leaves null, so that a pointer found later is known to belong to
    // the next scan.
    ScanDouble& complete = *parts->lastScan.exchange(nullptr);
    EXPECT_EQ(complete.kind(), 3u);
    engine.onOperationUpdate(complete, 1, 0, nullptr);
    complete.finish(0);
    // The starting thread returns once the scan has ended. Both updates are in the facade's queue
    // by then, but the client hears nothing until this thread delivers them.
    EXPECT_EQ(started.get(), 0u);
    EXPECT_TRUE(host.seen.empty()) << "nothing before the delivery";
    facade.deliverOperationUpdates();
    EXPECT_EQ(host.seen, (std::vector<std::string> {"43/3/1 0 none", "43/3/3 0 none"}));
    // Puts in a late progress update for the finished operation 43. The client's entry was removed
    // with the end update, so the delivery drops it and the count stays at 2.
    facade.queueOperationUpdate({43, 3, 1}, 0, nullptr);
    facade.deliverOperationUpdates();
    EXPECT_EQ(host.seen.size(), 2u) << "the entry went with the end update";
    EXPECT_TRUE(engine.productInfosLoaded());

    // A product scan with no client, the after-scan choice and an empty text.
    EXPECT_EQ(facade.startProductScanForClient(nullptr, QV::PA::SNPID(0x12), 1, false), 0u);
    ScanDouble* product = parts->lastScan.exchange(nullptr);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->kind(), 2u);
    EXPECT_EQ(parts->journal.back(), "make scan 2 of 012 after 1");
    EXPECT_EQ(facade.startCompleteScanForClient(nullptr, false), 11u) << "a scan holds the product lock";
    // Has to end before the next requests, since a scan that holds the lock would make them answer
    // 11 and hide the 22 they are meant to show.
    product->finish(0);

    // Without a part that builds scans nothing starts.
    parts->buildsScans = false;
    EXPECT_EQ(facade.startCompleteScanForClient(&host, false), 22u);
    EXPECT_EQ(engine.startProductScan(nullptr, id, QV::PA::SNPID(0x12), 0, "", false), 22u);
}

TEST_F(ServiceFacade, ScanUpdatesReachTheirHostClientAtDelivery)
{
    facade.create();
    ASSERT_EQ(facade.connect(), 0u);
    UpdateRecorder host;
    // The same steps with a host client and with none. Without a client the updates are queued and
    // taken out all the same, they just reach nobody. The casts give both list entries one type.
    for (QV::PA::ClientBase* client : {static_cast<QV::PA::ClientBase*>(&host), static_cast<QV::PA::ClientBase*>(nullptr)}) {
        SCOPED_TRACE(client ? "host client" : "no client");
        host.seen.clear();
        auto scan = std::make_shared<ScanDouble>(3);
        // The facade is named as the scan's requester, so the engine sends the updates to its
        // queue. The facade in turn remembers the host client under the id that startScan returns.
        ASSERT_EQ(facade.startOperationForClient(
                      client, [&](std::uint32_t& id) { return engine.startScan(&facade, id, scan, false); }),
                  0u);
        engine.onOperationUpdate(*scan, 1, 0, nullptr);

        // A service thread appends: that delivery pass hands out nothing.
        {
            std::lock_guard appending(facade.queueMutex());
            // Delivered from another thread because this one holds the queue's mutex, and a
            // std::mutex must not be taken again by its owner. Waiting for the result keeps the
            // mutex held until that pass has returned.
            std::async(std::launch::async, [this] { facade.deliverOperationUpdates(); }).get();
        }
        EXPECT_TRUE(host.seen.empty());
        scan->finish(0);
        // The pass that was turned away lost nothing: this one hands out both the progress update
        // from before it and the end update, in the order they were queued.
        facade.deliverOperationUpdates();
        if (client)
            EXPECT_EQ(host.seen, (std::vector<std::string> {"43/3/1 0 none", "43/3/3 0 none"}));
        else
            EXPECT_TRUE(host.seen.empty());
        EXPECT_EQ(facade.queuedUpdates(), 0u);
        // The entry went with the end update: a late one reaches nobody.
        facade.queueOperationUpdate({43, 3, 1}, 0, nullptr);
        facade.deliverOperationUpdates();
        EXPECT_EQ(host.seen.size(), client ? 2u : 0u);
    }
}

// Each query the facade forwards: 4 before the connection; after it the
// engine's own 20 for an unknown product (the facade has no 20 of its own),
// 12 for an unknown application and 22 from the category queries.
TEST_F(ServiceFacade, ForwardsEveryQueryWithWaitSet)
{
    qv::commons::UPID u {};
    u[0] = 1;
    QV::PA::StaticCommunicator& f = facade;
    std::string t, k;
    std::int32_t n = 0;
    bool b = false;
    SNPID s;
    std::vector<std::string> names;
    std::vector<QV::PA::ProductHandle> handles;
    std::shared_ptr<QV::UIA::Picture> picture;
    const qv::commons::VersionNumber v(1, 0, 0);
    // Name, call and the answer expected once connected. The calls share the output variables
    // above by reference and their values are not looked at, so the list checks forwarding and
    // result numbers. A new forwarded query needs an entry here to be covered.
    const std::vector<std::tuple<const char*, std::function<std::uint32_t()>, std::uint32_t>> queries {
        {"addProducts", [&] { return f.addProducts((sandbox_ / "none.qvcnt").string(), handles); }, 2},
        {"getAuthAppFileExt", [&] { return f.getAuthAppFileExt(77, 0, t); }, 12},
        {"productGetDisplayName", [&] { return f.productGetDisplayName(u, t); }, 20},
        {"productGetInternalName", [&] { return f.productGetInternalName(u, t); }, 20},
        {"productGetFamilyName", [&] { return f.productGetFamilyName(u, t); }, 20},
        {"productGetType", [&] { return f.productGetType(u, n); }, 20},
        {"productGetPoweredBy", [&] { return f.productGetPoweredBy(u, n); }, 20},
        {"productGetProductValue", [&] { return f.productGetProductValue(u, n); }, 20},
        {"productGetRegistryKey", [&] { return f.productGetRegistryKey(u, t); }, 20},
        {"productGetPluginID", [&] { return f.productGetPluginID(u, n, true); }, 20},
        {"productIsCompatible", [&] { return f.productIsCompatible(u, 3, b); }, 20},
        {"productHasNativeContent", [&] { return f.productHasNativeContent(u, 3, v, b); }, 20},
        {"productHasNativeContentForVersionsFrom",
         [&] { return f.productHasNativeContentForVersionsFrom(u, 3, v, b); }, 20},
        {"productGetCompany", [&] { return f.productGetCompany(u, t); }, 20},
        {"productGetVendor", [&] { return f.productGetVendor(u, t); }, 20},
        {"productGetWebsite", [&] { return f.productGetWebsite(u, t); }, 20},
        {"productGetShopLink", [&] { return f.productGetShopLink(u, t); }, 20},
        {"productGetBinaryName", [&] { return f.productGetBinaryName(u, 1, t); }, 20},
        {"productIsZQSEnabled", [&] { return f.productIsZQSEnabled(u, b); }, 20},
        {"productGetInstallName", [&] { return f.productGetInstallName(u, t); }, 20},
        {"productGetFlavourValue", [&] { return f.productGetFlavourValue(u, n); }, 20},
        {"productIsUpgradeable", [&] { return f.productIsUpgradeable(u, b); }, 20},
        {"productGetInstallDir", [&] { return f.productGetInstallDir(u, 1, t); }, 20},
        {"productSetInstallDir", [&] { return f.productSetInstallDir(u, 1, sandbox_.path().string()); }, 20},
        {"productSetContentDir", [&] { return f.productSetContentDir(u, sandbox_.path().string()); }, 20},
        {"productGetProductSpecificValue", [&] { return f.productGetProductSpecificValue(u, "Key", n); }, 20},
        {"productGetProductSpecificKeyAndStringValue",
         [&] { return f.productGetProductSpecificKeyAndStringValue(u, 0, k, t); }, 20},
        {"productGetProductSpecificKeyAndIntValue",
         [&] { return f.productGetProductSpecificKeyAndIntValue(u, 0, k, n); }, 20},
        {"productGetNumProductSpecificValue", [&] { return f.productGetNumProductSpecificValue(u, n); }, 20},
        {"productGetImage", [&] { return f.productGetImage(u, 0, picture); }, 20},
        {"productIsInstalledAsBundleMember", [&] { return f.productIsInstalledAsBundleMember(u, b); }, 20},
        {"productIsPartOfBundle", [&] { return f.productIsPartOfBundle(u, SNPID(18), b); }, 20},
        {"productGetBundleParentID", [&] { return f.productGetBundleParentID(u, s); }, 20},
        {"productGetPartsOfBundle", [&] { return f.productGetPartsOfBundle(u, handles); }, 20},
        {"productGetBundleMemberFlavourName", [&] { return f.productGetBundleMemberFlavourName(u, u, t); }, 20},
        {"getCategoriesForProduct", [&] { return f.getCategoriesForProduct("Lib", 0, names); }, 22},
        {"getCategories", [&] { return f.getCategories(0, names); }, 22},
        {"getCategoryProducts", [&] { return f.getCategoryProducts(0, false, names); }, 22},
        {"getProductsInCategory", [&] { return f.getProductsInCategory("Drums", 0, false, names); }, 22},
    };
    facade.create();
    // The first pass runs before connecting and expects 4 from each entry, whatever its third
    // field says.
    for (const auto& [name, query, answer] : queries)
        EXPECT_EQ(query(), 4u) << name;
    ASSERT_EQ(facade.connect(), 0u);
    std::vector<qv::commons::UPID> added;
    ASSERT_EQ(engine.addProducts(monolith, added, true), 0u);
    // A finished scan is needed before the second pass, as the product queries would otherwise
    // answer 7 and never reach the search that gives 20.
    finishCompleteScan();
    for (const auto& [name, query, answer] : queries)
        EXPECT_EQ(query(), answer) << name;

    // The known library's answers come through unchanged.
    EXPECT_EQ(facade.productGetInstallName(upid, t), 0u);
    EXPECT_EQ(t, "Lib");
    EXPECT_EQ(facade.productGetType(upid, n), 0u);
    EXPECT_EQ(n, QV::Pelvar::kProductContent);
    EXPECT_EQ(facade.productGetRegistryKey(upid, t), 0u);
    EXPECT_EQ(t, "Lib");
    ASSERT_EQ(facade.productSetInstallDir(upid, 1, (sandbox_ / "in").string()), 0u);
    EXPECT_EQ(facade.productGetInstallDir(upid, 1, t), 0u);
    EXPECT_EQ(t, (sandbox_ / "in").string() + "/");
}

TEST_F(ServiceFacade, HandleListsAreClearedOrAppendedTo)
{
    facade.create();
    ASSERT_EQ(facade.connect(), 0u);
    finishCompleteScan();
    installApps();
    std::vector<QV::PA::ProductHandle> list(2);
    // Order 59 appends (here: nothing, the product is unknown) and needs no
    // connection check; order 19 starts from an empty list.
    EXPECT_EQ(facade.productGetInstalledAuthApps(upid, list), 12u);
    EXPECT_EQ(list.size(), 2u);
    // The minimum 1.5 admits the two plug-ins at 1.10 and not the one at 1.2. Exactly two entries
    // means that the two handles already in the list were cleared, since appending would give
    // four. The order of the two is left open.
    ASSERT_EQ(facade.getInstalledAuthApps(9, qv::commons::VersionNumber(1, 5, 0), list), 0u);
    ASSERT_EQ(list.size(), 2u);
    for (const auto& handle : list)
        EXPECT_EQ(handle.facade, &facade);
    EXPECT_NE(list[0].upid, QV::GP::parseUUID(kAppUpids[0])); // below the minimum
    EXPECT_NE(list[1].upid, QV::GP::parseUUID(kAppUpids[0]));
}

} // namespace

namespace {

TEST_F(ServiceEngine, PartsStartAndStopInTheirOrder)
{
    auto parts = std::make_shared<PartsDouble>();
    engine.setParts(parts);
    ASSERT_EQ(engine.init(), 0u);
    // The stores are made first, the workers start next, and the operation manager is registered
    // once they run. Shutting down goes the other way round: operations, tasks, downloads,
    // connections, and the update records last.
    EXPECT_EQ(parts->journal, (std::vector<std::string> {
                                  "make updates", "make resources on the engine database", "connections start 4",
                                  "downloads start 0", "tasks start 4", "operations initialise",
                                  "resources register types"}));
    parts->journal.clear();
    engine.deInit();
    EXPECT_EQ(parts->journal, (std::vector<std::string> {"operations shut down", "tasks stop", "downloads stop",
                                                         "connections stop", "updates clear"}));

    // A worker still running from before, or a refused registration, leaves
    // the engine uninitialised and unannounced; once it stops, init works.
    std::vector<std::string> notes;
    JournalClient client("c", notes);
    ASSERT_EQ(engine.registerClient(&client), 0u);
    // The start of a running worker answers false, so init gives up with 1. The flags are then set
    // back by hand, so that the next failure comes from the refused registration and not from a
    // worker.
    parts->tasks.running = true;
    EXPECT_EQ(engine.init(), 1u);
    EXPECT_FALSE(engine.initialised());
    parts->tasks.running = false;
    parts->connections.running = false;
    parts->operations.answer = 12;
    EXPECT_EQ(engine.init(), 1u);
    EXPECT_FALSE(engine.initialised());
    EXPECT_TRUE(notes.empty());
    parts->connections.running = parts->tasks.running = false;
    parts->operations.answer = 0;
    ASSERT_EQ(engine.init(), 0u);
    EXPECT_EQ(notes, std::vector<std::string> {"c notified 0"});
    EXPECT_EQ(engine.unregisterClient(&client), 0u);
}

TEST_F(ServiceEngine, CategoryQueriesAskTheCacheMadeOnFirstUse)
{
    auto parts = std::make_shared<PartsDouble>();
    engine.setParts(parts);
    ASSERT_EQ(engine.init(), 0u);
    parts->journal.clear();
    std::vector<std::string> out;
    EXPECT_EQ(engine.getCategoriesForProduct("Lib", 1, out), 0u);
    EXPECT_EQ(out, std::vector<std::string> {"for Lib"});
    EXPECT_EQ(engine.getCategories(2, out), 0u);
    EXPECT_EQ(out, std::vector<std::string> {"device 2"});
    EXPECT_EQ(engine.getProducts(2, true, out), 18u);
    EXPECT_EQ(engine.getProductsInCategory("Drums", 2, true, out), 25u);
    // Four queries and one entry: the cache is made at the first question and kept. The journal
    // was emptied after init so that nothing else is in it.
    EXPECT_EQ(parts->journal, std::vector<std::string> {"resources make category cache"}); // once

    // A resource manager that cannot build the cache: 22, asked again.
    engine.deInit();
    Engine other;
    auto without = std::make_shared<PartsDouble>();
    // Has to be set before init, as the resource store copies the choice when it is made.
    without->withCategories = false;
    other.setParts(without);
    ASSERT_EQ(other.init(), 0u);
    EXPECT_EQ(other.getCategories(2, out), 22u);
    EXPECT_EQ(other.getCategories(2, out), 22u);
    // Two failed queries, two attempts: a missing cache is not remembered, so the engine would
    // pick one up as soon as the store can build it.
    EXPECT_EQ(std::count(without->journal.begin(), without->journal.end(), "resources make category cache"), 2);
    other.deInit();
}

TEST_F(ServiceEngineQueries, AddingAMonolithScansItsResources)
{
    auto parts = std::make_shared<PartsDouble>();
    engine.setParts(parts);
    ASSERT_EQ(engine.init(), 0u);
    std::vector<qv::commons::UPID> added;
    ASSERT_EQ(engine.addProducts(monolith, added, false), 0u);
    EXPECT_EQ(added, std::vector<qv::commons::UPID> {upid}); // a failed resource scan keeps the product
    // Counted, not compared as a whole, because init has written its own entries into the same
    // journal. It must have been asked once and with the path given to addProducts.
    EXPECT_EQ(std::count(parts->journal.begin(), parts->journal.end(), "resources scan monolith " + monolith), 1);
    engine.deInit();
}

class ServiceEngineUpdates : public ServiceEngineQueries {
protected:
    void SetUp() override
    {
        ServiceEngineQueries::SetUp();
        engine.setParts(parts);
        // The update store is made during init, so parts->updates is null before it and the
        // records can only be filled afterwards.
        ASSERT_EQ(engine.init(), 0u);
        one = QV::GP::parseUUID("00000000-0000-4000-8000-00000000d001");
        two = QV::GP::parseUUID("00000000-0000-4000-8000-00000000d002");
        unknown = QV::GP::parseUUID("00000000-0000-4000-8000-00000000d0ff");
        QV::Pelvar::UpdateRecord& first = parts->updates->records[one];
        first.title = "Lib 1.5";
        first.releaseDay = 2451545; // 1 January 2000
        first.products = {upid};
        first.fileSets = {{"https://updates.invalid/lib.metalink", 10, 1, 2, "Lib.zqx"}};
        QV::Pelvar::UpdateRecord& second = parts->updates->records[two];
        // The second record covers the cases without a single answer: no release day, two products
        // and two file sets. The getters for one date, one icon or one metalink have to decide
        // what to do with it.
        second.releaseDay = -1;
        second.products = {upid, QV::GP::parseUUID(kAppUpids[0])};
        second.fileSets = {{"https://updates.invalid/a", 1, 0, 0, "a.zqi"},
                           {"https://updates.invalid/b", 2, 0, 0, "b.zqi"}};
    }
    std::shared_ptr<PartsDouble> parts = std::make_shared<PartsDouble>();
    qv::commons::DownloadID one {}, two {}, unknown {};
};

TEST_F(ServiceEngineUpdates, GettersReadTheRecordUnderTheUpdateLock)
{
    std::string text = "kept";
    std::vector<std::string> files {"already"};
    EXPECT_EQ(engine.updateGetTitle(one, text, true), 0u);
    EXPECT_EQ(text, "Lib 1.5");
    EXPECT_EQ(engine.updateGetDate(one, text, true), 0u);
    EXPECT_EQ(text, "2000-01-01");
    EXPECT_EQ(engine.updateGetDate(two, text, true), 0u);
    // A day of -1 has no date and gives "--" with the result 0, so a caller has to expect this
    // text as well as a year, month and day.
    EXPECT_EQ(text, "--");
    EXPECT_EQ(engine.updateGetMetalinkUrl(one, text, true), 0u);
    EXPECT_EQ(text, "https://updates.invalid/lib.metalink");
    // The record has two file sets and so no single metalink: the answer is 12 and the text keeps
    // the address read before.
    EXPECT_EQ(engine.updateGetMetalinkUrl(two, text, true), 12u);
    EXPECT_EQ(text, "https://updates.invalid/lib.metalink"); // unchanged
    EXPECT_EQ(engine.updateGetFiles(two, files, true), 0u);
    // File names are appended to the list, while the file sets and the products replace theirs:
    // three and five blank entries go in below, and one and two real ones come back.
    EXPECT_EQ(files, (std::vector<std::string> {"already", "a.zqi", "b.zqi"}));
    std::vector<QV::PA::DownloadFileSetInfo> sets(3);
    EXPECT_EQ(engine.updateGetFileSetInfos(one, sets, true), 0u);
    EXPECT_EQ(sets, parts->updates->records[one].fileSets);
    qv::commons::UPID first {};
    EXPECT_EQ(engine.updateGetUPID(one, first, true), 0u);
    EXPECT_EQ(first, upid);
    std::vector<qv::commons::UPID> products(5);
    EXPECT_EQ(engine.updateGetProducts(two, products), 0u);
    EXPECT_EQ(products.size(), 2u);

    // Several products: an empty icon; none: 18; the only one's icon asks
    // the product (not scanned yet here: 7).
    std::shared_ptr<QV::UIA::Picture> icon = std::make_shared<QV::UIA::Picture>();
    EXPECT_EQ(engine.updateGetIcon(two, icon, true), 0u);
    EXPECT_EQ(icon, nullptr);
    EXPECT_EQ(engine.updateGetIcon(one, icon, true), 7u);
    parts->updates->records[two].products.clear();
    EXPECT_EQ(engine.updateGetIcon(two, icon, true), 18u);
    EXPECT_EQ(engine.updateGetUPID(two, first, true), 18u);

    // An unknown id: 12 from every getter.
    std::int32_t type = 0;
    std::uint64_t size = 0;
    qv::commons::VersionNumber version;
    // The calls are made while the vector is built, before the loop checks them. The outputs still
    // hold earlier values, which is fine since only the results are compared.
    for (const auto& [name, result] : std::vector<std::pair<const char*, std::uint32_t>> {
             {"title", engine.updateGetTitle(unknown, text, true)},
             {"type", engine.updateGetType(unknown, type, true)},
             {"version", engine.updateGetVersion(unknown, version, true)},
             {"date", engine.updateGetDate(unknown, text, true)},
             {"size", engine.updateGetSize(unknown, size, true)},
             {"info", engine.updateGetInfo(unknown, text, true)},
             {"icon", engine.updateGetIcon(unknown, icon, true)},
             {"files", engine.updateGetFiles(unknown, files, true)},
             {"file sets", engine.updateGetFileSetInfos(unknown, sets, true)},
             {"metalink", engine.updateGetMetalinkUrl(unknown, text, true)},
             {"products", engine.updateGetProducts(unknown, products)},
             {"upid", engine.updateGetUPID(unknown, first, true)}})
        EXPECT_EQ(result, 12u) << name;

    // A refresh holds the update lock: no wait answers 11 at once, the
    // product list never waits, a wait gives up after 30 s by the clock.
    ASSERT_TRUE(engine.updateLock().lockExclusive(false));
    EXPECT_EQ(engine.updateGetTitle(one, text, false), 11u);
    // This getter takes no wait argument and answers 11 whenever a refresh holds the lock, so
    // callers have to ask again themselves.
    EXPECT_EQ(engine.updateGetProducts(one, products), 11u);
    auto now = std::chrono::steady_clock::time_point();
    engine.updateLock().setClock([&] { return now; }, [&] { now += std::chrono::milliseconds(10); });
    EXPECT_EQ(engine.updateGetSize(one, size, true), 11u);
    engine.updateLock().unlockExclusive();
    // Gives the lock its own clock back, because the functions set above refer to a variable that
    // ends with this test while the engine lives on.
    engine.updateLock().setClock({}, {});
    EXPECT_EQ(engine.updateGetTitle(one, text, false), 0u);

    engine.deInit();
    EXPECT_EQ(engine.updateGetTitle(one, text, true), 3u);
    EXPECT_TRUE(parts->updates->records.empty()); // emptied by deInit
}

TEST_F(ServiceEngineUpdates, TheFacadeForwardsTheUpdateGetters)
{
    QV::PA::StaticCommunicator facade(engine);
    std::string text;
    facade.create();
    EXPECT_EQ(facade.updateGetTitle(one, text), 4u);
    ASSERT_EQ(facade.connect(), 0u); // the engine is initialised already
    EXPECT_EQ(facade.updateGetTitle(one, text), 0u);
    EXPECT_EQ(text, "Lib 1.5");
    EXPECT_EQ(facade.updateGetDate(one, text), 0u);
    EXPECT_EQ(text, "2000-01-01");
    std::vector<std::string> files;
    EXPECT_EQ(facade.updateGetFiles(one, files), 0u);
    EXPECT_EQ(files, std::vector<std::string> {"Lib.zqx"});
    qv::commons::UPID first {};
    EXPECT_EQ(facade.updateGetUPID(unknown, first), 12u);
    // This facade is a local over the fixture's engine, so it is taken down here, before TearDown
    // shuts the engine down.
    facade.destroy();
}

// The engine over the real update database.
struct UpdatePartsDouble : PartsDouble {
    std::shared_ptr<QV::Pelvar::UpdateStore> makeUpdateStore() override
    {
        // Does not set the updates member of the base, which stays null: tests using these parts
        // fill the database through updateUpdateDB and not through records.
        return std::make_shared<QV::Pelvar::UpdateDB>();
    }
};

TEST_F(ServiceEngineQueries, UpdateAnswersBecomeAvailableDownloads)
{
    engine.setParts(std::make_shared<UpdatePartsDouble>());
    std::vector<qv::commons::DownloadID> out {qv::commons::DownloadID {}};
    EXPECT_EQ(engine.updateUpdateDB("{}"), 3u);
    EXPECT_EQ(engine.getAvailableDownloads(0, out, true), 3u);
    ASSERT_EQ(engine.init(), 0u);
    finishCompleteScan();
    installApps(); // plug-ins at 1.2 and 1.10 on target 2

    // Writes one artifact of the service's answer as JSON. The title also ends the file address,
    // so "Zeta" gives a metalink address ending in /Zeta, which the test checks later.
    const auto offer = [](const char* id, const char* upid, const char* title, const char* version) {
        return std::string(R"({"update_id": ")") + id + R"(", "upid": ")" + upid + R"(", "title": ")" + title +
               R"(", "version": ")" + version +
               R"(", "release_date": "2016-05-03", "type": "update_type", "files": {"url": "https://u.invalid/)" +
               title + R"("}})";
    };
    const std::string answer = std::string(R"({"response_body": {"artifacts": [)") +
                               offer("00000000-0000-4000-8000-00000000e001", kAppUpids[0], "Zeta", "1.5") + ", " +
                               offer("00000000-0000-4000-8000-00000000e002", kAppUpids[1], "Alpha", "1.5") + "]}}";
    ASSERT_EQ(engine.updateUpdateDB(answer), 0u);
    const auto first = QV::GP::parseUUID("00000000-0000-4000-8000-00000000e001");
    // The second plug-in has 1.10 already.
    EXPECT_EQ(engine.getAvailableDownloads(0, out, true), 0u);
    // Zeta offers 1.5 for the plug-in at 1.2 and is listed. Alpha offers 1.5 for the one at 1.10,
    // which is higher, so it is left out. The nil id the list held at the start is gone.
    EXPECT_EQ(out, std::vector<qv::commons::DownloadID> {first});
    std::string text;
    EXPECT_EQ(engine.updateGetTitle(first, text, true), 0u);
    EXPECT_EQ(text, "Zeta");
    EXPECT_EQ(engine.updateGetDate(first, text, true), 0u);
    EXPECT_EQ(text, "2016-05-03");
    EXPECT_EQ(engine.updateGetMetalinkUrl(first, text, true), 0u);
    EXPECT_EQ(text, "https://u.invalid/Zeta");

    // Asked with the caller's products: the second plug-in at 1.0 makes its
    // offer feasible, sorted by title, and the feasible list stays.
    const std::vector<std::pair<qv::commons::UPID, qv::commons::VersionNumber>> products {
        {QV::GP::parseUUID(kAppUpids[0]), {1, 0, 0, 0}},
        {QV::GP::parseUUID(kAppUpids[1]), {1, 0, 0, 0}},
        {QV::GP::parseUUID("00000000-0000-4000-8000-0000000000ff"), {1, 0, 0, 0}}};
    // At 1.0 both plug-ins are below 1.5, so both offers count, and Alpha comes before Zeta by
    // title although it stood second in the answer. The third product has no offer and adds
    // nothing. The next call shows that this did not change the list for the installed products.
    EXPECT_EQ(engine.getAvailableDownloads(0, products, out), 0u);
    EXPECT_EQ(out, (std::vector<qv::commons::DownloadID> {QV::GP::parseUUID("00000000-0000-4000-8000-00000000e002"),
                                                          first}));
    EXPECT_EQ(engine.getAvailableDownloads(0, out, true), 0u);
    EXPECT_EQ(out, std::vector<qv::commons::DownloadID> {first});

    EXPECT_EQ(engine.updateUpdateDB("not json"), 12u);
    EXPECT_EQ(engine.updateGetTitle(QV::GP::parseUUID("00000000-0000-4000-8000-00000000e0ff"), text, true), 12u);

    QV::PA::StaticCommunicator facade(engine);
    facade.create();
    EXPECT_EQ(facade.updateUpdateDB(answer), 4u);
    ASSERT_EQ(facade.connect(), 0u);
    EXPECT_EQ(facade.updateUpdateDB(answer), 0u);
    EXPECT_EQ(facade.getAvailableDownloads(0, out), 0u);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(facade.getAvailableDownloads(0, products, out), 0u);
    EXPECT_EQ(out.size(), 2u);
    facade.destroy();
}

// The engine on the program's own parts: real scans over the sandbox's
// databases, resource scans through the process-wide operation manager.
TEST_F(ServiceFacade, TheProgramsPartsRunTheScansAndTheScansThatFollow)
{
    engine.setParts(std::make_shared<QV::Pelvar::ServiceEngineParts>(engine));
    QV::Pelvar::OperationManager& manager = QV::Pelvar::OperationManager::instance();
    // Asks every 5 ms for at most 60 s and then once more, so running out of time gives false and
    // not an endless loop. Real scans work in the background here, so there is no double to
    // finish.
    const auto waitFinished = [&manager](std::uint32_t id) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!manager.isFinishedEntry(id) && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return manager.isFinishedEntry(id);
    };
    std::uint32_t id = 0;
    EXPECT_EQ(engine.startResourceScan(id), 3u) << "not initialised";
    facade.create();
    ASSERT_EQ(facade.connect(), 0u);
    // A product scan needs loaded product infos and a resource scan needs an ended product scan.
    // Both answer 13 until the complete scan below has run.
    EXPECT_EQ(engine.startProductScan(nullptr, id, SNPID(0x12), 1, "", false), 13u);
    EXPECT_EQ(engine.startResourceScan(id), 13u) << "no product scan has ended";

    // The host's start-up scan, waited for; a resource scan follows it.
    UpdateRecorder host;
    ASSERT_EQ(facade.startCompleteScanForClient(&host, true), 0u);
    EXPECT_TRUE(engine.productInfosLoaded());
    EXPECT_TRUE(engine.productsScanned());
    facade.deliverOperationUpdates();
    ASSERT_FALSE(host.seen.empty());
    // The id of a real scan is not known beforehand, so only the tail is compared: kind 3, update
    // 3 for the end, result 0 and no payload.
    EXPECT_NE(host.seen.back().find("/3/3 0 none"), std::string::npos) << host.seen.back();
    const std::uint32_t following = engine.lastResourceScanId();
    ASSERT_NE(following, 0u);
    ASSERT_TRUE(waitFinished(following));
    // Starting again once the following scan has finished must give a new id; the wait before it
    // matters, because a scan still running could be joined instead.
    ASSERT_EQ(engine.startResourceScan(id), 0u);
    EXPECT_NE(id, following) << "a finished scan is not joined";
    ASSERT_TRUE(waitFinished(id));

    // Text that is no metalink document starts nothing.
    const std::size_t running = manager.runningCount();
    std::uint32_t download = 0;
    // Three texts that fail at different points: one is cut off, one has another root element, and
    // one is well formed but names no file. None may start a download, so the manager's running
    // count and the id stay as they were.
    EXPECT_EQ(facade.startMetalinkDownloadForClient(&host, "<metalink><file name=", download), 12u);
    EXPECT_EQ(facade.startMetalinkDownloadForClient(&host, "<other/>", download), 12u);
    EXPECT_EQ(facade.startMetalinkDownloadForClient(&host, "<metalink/>", download), 12u) << "no file";
    EXPECT_EQ(manager.runningCount(), running);
    EXPECT_EQ(download, 0u);

    // A product-info scan of a folder, through the facade.
    fs::create_directories(sandbox_ / "infos");
    fs::copy_file(sandbox_ / "hints.xml", sandbox_ / "infos" / "Lib.xml");
    ASSERT_EQ(facade.startLoadProductInfosForClient(nullptr, (sandbox_ / "infos").string(), true), 0u);
    // The description copied into the folder was read: its record can be found by UPID although no
    // monolith was added in this test.
    EXPECT_NE(engine.productInfoDb()->findByUpid(upid), nullptr);
    EXPECT_EQ(facade.cancelThreadOperations(0, false), 0u);

    // Downloads go to the engine's download folder, also after a change.
    fs::create_directories(sandbox_ / "fetched");
    // The download manager is process-wide and has its own copy of the folder, so the facade's
    // change has to reach it as well as the engine.
    ASSERT_EQ(facade.setDownloadDir((sandbox_ / "fetched").string()), 0u);
    EXPECT_EQ(QV::Pelvar::DownloadManager2::instance().downloadDir(), (sandbox_ / "fetched").string());

    // An installation for a product the engine does not know ends with the
    // installer's error, reaching the host client at a delivery.
    QV::Pelvar::InstallRequest request;
    request.product = QV::GP::parseUUID("00000000-0000-4000-8000-0000000000d1");
    request.archiveName = "Missing.zip";
    std::uint32_t installation = 0;
    host.seen.clear();
    // The start itself succeeds and returns an id. That the product is unknown turns up later,
    // while the operation runs, and is reported as an update and not as the result of this call.
    ASSERT_EQ(facade.startInstallerForClient(&host, request, true, installation), 0u);
    ASSERT_NE(installation, 0u);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string ended = std::to_string(installation) + "/14/3 26 errors";
    // Delivers again and again, because the end update is queued by a service thread at a time the
    // test cannot know. The recorder is called from this thread inside the delivery, so seen can
    // be read here without a lock.
    while (std::find(host.seen.begin(), host.seen.end(), ended) == host.seen.end() &&
           std::chrono::steady_clock::now() < bound) {
        facade.deliverOperationUpdates();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(std::find(host.seen.begin(), host.seen.end(), ended), host.seen.end())
        << ::testing::PrintToString(host.seen);
}

} // namespace
