/*
 * Runs the registry store against real SQLite files in a temporary folder and checks the result
 * from two sides. One side is the Key interface in this process. The other is the sqlite3
 * command-line tool, a separate process that sees just what has been committed. Dropping the
 * cached connections between a write and a read makes the read come from the file, provided no Key
 * still holds the old connection. The environment and the forced machine rights are process-wide,
 * so the fixture sets them anew around each test.
 */
#include "platform/registry/registry_store.h"
#include "platform/registry/elevated_registry.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace reg = platform::registry;

namespace {

// Points both hives at a fresh folder for each test.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("QV_MACHINE_DIR", (dir_.path() / "machine").c_str(), 1);
        // The slots for the hives are static and outlive a test, so a connection to the previous
        // test's folder is dropped here.
        reg::closeStore();
        reg::setMachineWriteRights(std::nullopt);
    }
    void TearDown() override
    {
        // Keys local to the test body are gone by now, so this releases the cached connections
        // before `dir_` is destroyed.
        reg::closeStore();
        // A test may end with the rights forced to false; left in place, that would make later
        // machine hive writes fail with accessDenied.
        reg::setMachineWriteRights(std::nullopt);
    }

    // Returns the tool's raw output: one line per row, columns joined by '|'. The query stands in
    // double quotes on a shell command line, so it may use single quotes but must not contain
    // double quotes.
    std::string sql(reg::Hive hive, const std::string& query)
    {
        const auto r = zt::runCommand("sqlite3 '" + reg::hiveFilePath(hive) + "' \"" + query + "\"");
        // The fatal ASSERT macros need a function returning void; this one returns a string, so a
        // failure is recorded and the test goes on.
        EXPECT_EQ(r.exitCode, 0) << query;
        return r.output;
    }

    zt::TempDir dir_;
};

// Gives a braced list a type, since the assertion macros cannot take a bare one. The call's
// parentheses also keep the commas from splitting the macro's arguments.
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

} // namespace

TEST_F(RegistryStoreTest, HiveFilesFollowTheEnvironment)
{
    EXPECT_EQ(reg::hiveFilePath(reg::Hive::currentUser),
              (dir_.path() / "config/Quorvane/registry-user.sqlite").string());
    // QV_MACHINE_DIR is the folder itself, whereas the user hive adds "Quorvane" below the
    // configuration folder.
    EXPECT_EQ(reg::hiveFilePath(reg::Hive::localMachine),
              (dir_.path() / "machine/registry-machine.sqlite").string());
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase)
{
    reg::Key k;
    ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "Software\\Quorvane\\Zantrel 5", k),
              reg::Status::ok);
    ASSERT_EQ(k.setValue("LastPath", reg::ValueType::dword, bytes({1, 0, 0, 0})), reg::Status::ok);
    // Both names fold to "lastpath", so this hits the same row. The conflict clause updates the
    // type and data but not the name, which is why "LastPath" is expected below with the data of
    // the second write.
    ASSERT_EQ(k.setValue("LASTPATH", reg::ValueType::dword, bytes({2, 0, 0, 0})), reg::Status::ok);

    reg::Key again;
    ASSERT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "SOFTWARE\\quorvane\\zantrel 5", false, again),
              reg::Status::ok);
    reg::Value v;
    ASSERT_EQ(again.queryValue("lastpath", v), reg::Status::ok);
    EXPECT_EQ(v.name, "LastPath");
    EXPECT_EQ(v.type, reg::ValueType::dword);
    EXPECT_EQ(v.data, bytes({2, 0, 0, 0}));

    // Re-creating with another case reuses the key and keeps its stored name.
    reg::Key other;
    ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "software\\QUORVANE", other), reg::Status::ok);
    // Three rows in order of creation: the second create found both of its components by their
    // folded names and inserted nothing.
    EXPECT_EQ(sql(reg::Hive::currentUser, "SELECT name FROM keys ORDER BY id"), "Software\nQuorvane\nZantrel 5\n");
    EXPECT_EQ(sql(reg::Hive::currentUser, "SELECT name, type, hex(data) FROM entries"), "LastPath|4|02000000\n");
}

TEST_F(RegistryStoreTest, ValuesSurviveReopeningTheStore)
{
    {
        // The key must go out of scope before closeStore: it shares ownership of the hive file,
        // and would otherwise keep the old connection alive.
        reg::Key k;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "A\\B", k), reg::Status::ok);
        ASSERT_EQ(k.setValue("text", reg::ValueType::sz, bytes({'h', 0, 'i', 0, 0, 0})), reg::Status::ok);
        // The data column is NOT NULL, so this succeeds only because an empty value is bound as a
        // zero-length blob and not as NULL.
        ASSERT_EQ(k.setValue("empty", reg::ValueType::binary, {}), reg::Status::ok);
    }
    reg::closeStore();
    reg::Key k;
    ASSERT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "a\\b", false, k), reg::Status::ok);
    reg::Value v;
    ASSERT_EQ(k.queryValue("TEXT", v), reg::Status::ok);
    EXPECT_EQ(v.type, reg::ValueType::sz);
    EXPECT_EQ(v.data, bytes({'h', 0, 'i', 0, 0, 0}));
    ASSERT_EQ(k.queryValue("empty", v), reg::Status::ok);
    EXPECT_TRUE(v.data.empty());
    EXPECT_EQ(k.queryValue("missing", v), reg::Status::notFound);
    EXPECT_EQ(sql(reg::Hive::currentUser, "PRAGMA integrity_check"), "ok\n");
}

// A settings file cut short or overwritten fails every read and write: the
// program could never keep its audio device again. It is kept aside under
// another name, the hive starts afresh and new values are kept.
TEST_F(RegistryStoreTest, ADamagedHiveFileIsKeptAsideAndTheHiveStartsAfresh)
{
    const std::string file = reg::hiveFilePath(reg::Hive::currentUser);
    // Stores 40 values of 300 bytes, 12000 bytes of data, so that the file is large enough to be
    // damaged beyond its first 4096 bytes. An ASSERT inside the lambda leaves the lambda only, not
    // the test.
    auto writeSome = [](const char* name) {
        reg::Key k;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "Software\\Quorvane", k),
                  reg::Status::ok);
        for (uint8_t i = 0; i < 40; ++i)
            ASSERT_EQ(k.setValue(std::string(name) + std::to_string(i), reg::ValueType::binary,
                                 std::vector<uint8_t>(300, i)),
                      reg::Status::ok);
    };
    writeSome("old");
    reg::closeStore();
    EXPECT_EQ(reg::takeSetAsideFile(reg::Hive::currentUser), "") << "a whole file is used as it is";

    // The order matters: the second case damages the file that replaced the first one. By then
    // ".damaged" is taken, so the search for a free name goes on to ".damaged-2".
    const struct {
        const char* damage;
        const char* keptAs;
    } cases[] = {{"cut short", ".damaged"}, {"overwritten", ".damaged-2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        // Damage is looked for only when a connection is opened. With the cached one still in
        // place the changed file would not be examined.
        reg::closeStore();
        std::vector<uint8_t> damaged = zt::readFile(file);
        // Above 8192 bytes, half the file is still more than 4096 bytes. Both kinds of damage
        // therefore keep the SQLite header, and the fault has to be found in the content behind
        // it.
        ASSERT_GT(damaged.size(), 8192u);
        if (std::string(c.damage) == "cut short")
            damaged.resize(damaged.size() / 2);
        else
            std::fill(damaged.begin() + 4096, damaged.end(), uint8_t{0x5a});
        zt::writeFile(file, damaged);

        // The first create in here opens the connection, which finds the damage, renames the file
        // and starts an empty one before anything is written.
        writeSome("new");
        reg::Key k;
        ASSERT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "software\\quorvane", false, k),
                  reg::Status::ok);
        reg::Value v;
        EXPECT_EQ(k.queryValue("new3", v), reg::Status::ok);
        EXPECT_EQ(k.queryValue("old3", v), reg::Status::notFound);
        EXPECT_EQ(sql(reg::Hive::currentUser, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(zt::readFile(file + c.keptAs), damaged) << "the damaged file is kept whole";
        // The name was recorded at the rename and is swapped for an empty string when taken, so
        // the second call has nothing to give.
        EXPECT_EQ(reg::takeSetAsideFile(reg::Hive::currentUser), file + c.keptAs);
        EXPECT_EQ(reg::takeSetAsideFile(reg::Hive::currentUser), "") << "told once";
    }
    EXPECT_TRUE(std::filesystem::exists(file + ".damaged")) << "an earlier damaged file is not replaced";
}

TEST_F(RegistryStoreTest, ReadingAMissingHiveCreatesNothing)
{
    reg::Key k;
    EXPECT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "Software", false, k), reg::Status::notFound);
    // The root path has no components to look up, so opening it for reading succeeds even without
    // a file; the query on it then reports notFound.
    ASSERT_EQ(reg::Key::open(reg::Hive::localMachine, reg::View::bits64, "", false, k), reg::Status::ok);
    reg::Value v;
    EXPECT_EQ(k.queryValue("x", v), reg::Status::notFound);
    EXPECT_FALSE(std::filesystem::exists(reg::hiveFilePath(reg::Hive::currentUser)));
    EXPECT_FALSE(std::filesystem::exists(reg::hiveFilePath(reg::Hive::localMachine)));
}

TEST_F(RegistryStoreTest, ThirtyTwoBitViewRedirectsBelowSoftware)
{
    // The inserted component follows the first one, whose case is kept. A path that already names
    // the 32-bit branch, in whatever case, is not redirected twice.
    const struct {
        reg::Hive hive;
        reg::View view;
        const char* in;
        const char* out;
    } cases[] = {
        {reg::Hive::localMachine, reg::View::bits32, "software\\x", "software\\Wow6432Node\\x"},
        {reg::Hive::localMachine, reg::View::bits32, "SOFTWARE", "SOFTWARE\\Wow6432Node"},
        {reg::Hive::localMachine, reg::View::bits32, "Software\\wow6432node\\x", "Software\\wow6432node\\x"},
        {reg::Hive::localMachine, reg::View::bits32, "System\\x", "System\\x"},
        {reg::Hive::localMachine, reg::View::bits64, "Software\\x", "Software\\x"},
        {reg::Hive::currentUser, reg::View::bits32, "Software\\x", "Software\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reg::viewPath(c.hive, c.view, c.in), c.out) << c.in;

    reg::Key k32;
    // Nothing has made the machine folder yet, so the right to write is judged by the nearest
    // existing folder above it, and the folder is created on this first write.
    ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits32, "Software\\Quorvane", k32), reg::Status::ok);
    ASSERT_EQ(k32.setValue("v", reg::ValueType::dword, bytes({7, 0, 0, 0})), reg::Status::ok);
    reg::Key k64;
    // The 64-bit view does not redirect, so it shows where the value really went: below
    // Wow6432Node, and not at the plain path tried afterwards.
    ASSERT_EQ(reg::Key::open(reg::Hive::localMachine, reg::View::bits64, "Software\\Wow6432Node\\Quorvane", false, k64),
              reg::Status::ok);
    reg::Value v;
    EXPECT_EQ(k64.queryValue("v", v), reg::Status::ok);
    EXPECT_EQ(reg::Key::open(reg::Hive::localMachine, reg::View::bits64, "Software\\Quorvane", false, k64),
              reg::Status::notFound);
}

TEST_F(RegistryStoreTest, SubKeysAreListedAndDeletedLeafFirst)
{
    reg::Key root;
    ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "R\\b\\deep", root), reg::Status::ok);
    // The handle now refers to "R\A", so the value set next belongs to that key and has to vanish
    // when "a" is deleted.
    ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "R\\A", root), reg::Status::ok);
    ASSERT_EQ(root.setValue("v", reg::ValueType::dword, bytes({1, 0, 0, 0})), reg::Status::ok);
    // Opened for writing because deleteSubKey refuses a read-only handle.
    ASSERT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "r", true, root), reg::Status::ok);

    std::string name;
    ASSERT_EQ(root.subKeyName(0, name), reg::Status::ok);
    EXPECT_EQ(name, "A");
    ASSERT_EQ(root.subKeyName(1, name), reg::Status::ok);
    EXPECT_EQ(name, "b");
    EXPECT_EQ(root.subKeyName(2, name), reg::Status::notFound);

    // The check for children comes before any delete, so the refused call changes nothing and "b"
    // can go once "deep" is gone.
    EXPECT_EQ(root.deleteSubKey("B"), reg::Status::hasSubKeys);
    EXPECT_EQ(root.deleteSubKey("b\\DEEP"), reg::Status::ok);
    EXPECT_EQ(root.deleteSubKey("b"), reg::Status::ok);
    EXPECT_EQ(root.deleteSubKey("a"), reg::Status::ok);
    EXPECT_EQ(root.deleteSubKey("a"), reg::Status::notFound);
    // The deleted key's values went with it.
    EXPECT_EQ(sql(reg::Hive::currentUser, "SELECT count(*) FROM entries"), "0\n");
}

TEST_F(RegistryStoreTest, HandlesAreCheckedBeforeTheHive)
{
    reg::Key closed;
    reg::Key reader;
    reg::Value v;
    std::string name;
    // No hive file yet: a read finds nothing and creates nothing.
    EXPECT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "", false, reader), reg::Status::ok);
    EXPECT_EQ(reader.queryValue("v", v), reg::Status::notFound);
    EXPECT_EQ(reader.subKeyName(0, name), reg::Status::notFound);
    EXPECT_FALSE(std::filesystem::exists(reg::hiveFilePath(reg::Hive::currentUser)));

    struct Case {
        const char* what;
        reg::Key& key;
        std::function<reg::Status(reg::Key&)> call;
        reg::Status expected;
    };
    const auto set = [](reg::Key& k) { return k.setValue("v", reg::ValueType::dword, bytes({1, 0, 0, 0})); };
    // The expected codes follow the order of the checks: an empty path first, then a closed
    // handle, then a read-only one. The single backslash splits into no components, so it gives
    // badArgument and not accessDenied.
    const Case cases[] = {
        {"closed query", closed, [&](reg::Key& k) { return k.queryValue("v", v); }, reg::Status::badArgument},
        {"closed sub-key name", closed, [&](reg::Key& k) { return k.subKeyName(0, name); }, reg::Status::badArgument},
        {"closed set", closed, set, reg::Status::badArgument},
        {"closed delete value", closed, [](reg::Key& k) { return k.deleteValue("v"); }, reg::Status::badArgument},
        {"closed delete sub-key", closed, [](reg::Key& k) { return k.deleteSubKey("a"); }, reg::Status::badArgument},
        {"read-only set", reader, set, reg::Status::accessDenied},
        {"read-only delete value", reader, [](reg::Key& k) { return k.deleteValue("v"); }, reg::Status::accessDenied},
        {"read-only delete sub-key", reader, [](reg::Key& k) { return k.deleteSubKey("a"); },
         reg::Status::accessDenied},
        // An empty path names the key itself, whatever the handle may do.
        {"read-only delete of itself", reader, [](reg::Key& k) { return k.deleteSubKey("\\"); },
         reg::Status::badArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(c.key), c.expected);
    }
    // The refusals come before the connection for writing is asked for, and that is the step that
    // would create the file.
    EXPECT_FALSE(std::filesystem::exists(reg::hiveFilePath(reg::Hive::currentUser)));
}

TEST_F(RegistryStoreTest, MachineHiveWithoutRightsIsReadOnly)
{
    reg::Key k;
    ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits64, "Software\\Q", k), reg::Status::ok);
    ASSERT_EQ(k.setValue("v", reg::ValueType::dword, bytes({3, 0, 0, 0})), reg::Status::ok);

    reg::setMachineWriteRights(false);
    EXPECT_FALSE(reg::machineHiveWritable());
    // The handle was opened while writing was allowed and its connection is still cached, yet the
    // rights are asked again for each write, so it is refused.
    EXPECT_EQ(k.setValue("v", reg::ValueType::dword, bytes({4, 0, 0, 0})), reg::Status::accessDenied);
    reg::Key w;
    EXPECT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits64, "Software\\Q", w), reg::Status::accessDenied);
    EXPECT_EQ(reg::Key::open(reg::Hive::localMachine, reg::View::bits64, "Software\\Q", true, w), reg::Status::accessDenied);
    EXPECT_EQ(reg::createElevatedRegistry(), nullptr);

    reg::Key r;
    ASSERT_EQ(reg::Key::open(reg::Hive::localMachine, reg::View::bits64, "Software\\Q", false, r), reg::Status::ok);
    reg::Value v;
    ASSERT_EQ(r.queryValue("v", v), reg::Status::ok);
    EXPECT_EQ(v.data, bytes({3, 0, 0, 0}));
    EXPECT_EQ(r.setValue("v", reg::ValueType::dword, bytes({5, 0, 0, 0})), reg::Status::accessDenied);
}

TEST_F(RegistryStoreTest, MachineFolderThatCannotExistIsNotWritable)
{
    // Even for the superuser a folder cannot be made below a plain file.
    zt::writeFile(dir_.path() / "plain", std::string("x"));
    ::setenv("QV_MACHINE_DIR", (dir_.path() / "plain/sub").c_str(), 1);
    reg::closeStore();
    // The upward search stops at "plain", the nearest path that exists. It must be a directory as
    // well as writable, since a permission check alone would pass for the superuser.
    EXPECT_FALSE(reg::machineHiveWritable());
    reg::Key k;
    EXPECT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits64, "Software", k), reg::Status::accessDenied);
}

TEST_F(RegistryStoreTest, StoreBackedElevatedObjectWritesTheMachineHive)
{
    auto elevated = reg::createElevatedRegistry();
    ASSERT_NE(elevated, nullptr);
    // The parent has to be selected before openKey, whose name is taken relative to it.
    EXPECT_EQ(elevated->selectParent(u"SOFTWARE\\Quorvane"), 0);
    EXPECT_EQ(elevated->openKey(u"Zantrel 5"), 0);
    EXPECT_EQ(elevated->writeString(u"Name", u"h\u00e9"), 0);
    EXPECT_EQ(elevated->writeDword(u"Count", 0x01020304u), 0);
    std::u16string text = u"unchanged";
    // "Count" holds a number, so reading it as text fails and must leave the caller's string
    // alone.
    EXPECT_NE(elevated->readString(u"Count", text), 0);
    EXPECT_EQ(text, u"unchanged");
    EXPECT_EQ(elevated->readString(u"name", text), 0);
    EXPECT_EQ(text, u"h\u00e9");
    uint32_t n = 0;
    EXPECT_EQ(elevated->readDword(u"count", n), 0);
    EXPECT_EQ(n, 0x01020304u);
    EXPECT_EQ(elevated->deleteValue(u"Count"), 0);
    EXPECT_NE(elevated->deleteValue(u"Count"), 0);
    // The text is stored as UTF-16LE: 'h' is 68 00, U+00E9 is E9 00, and the terminating zero unit
    // adds 00 00.
    EXPECT_EQ(sql(reg::Hive::localMachine, "SELECT hex(data) FROM entries WHERE fold='name'"), "6800E9000000\n");
}

TEST_F(RegistryStoreTest, AKilledWriterLeavesAWholeValue)
{
    // A child rewrites one large value over and over and is killed mid-way;
    // whatever it got to, the value read afterwards is one whole generation.
    constexpr size_t kSize = 256 * 1024;
    {
        reg::Key k;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "Crash", k), reg::Status::ok);
        ASSERT_EQ(k.setValue("blob", reg::ValueType::binary, std::vector<uint8_t>(kSize, 0)), reg::Status::ok);
    }
    // An SQLite connection must not be carried across a fork. The key above is already out of
    // scope, so this really closes it and each process opens its own.
    reg::closeStore();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this block: it exits at once when the key cannot be opened, or writes
    // until it is killed.
    if (child == 0) {
        reg::Key k;
        if (reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "Crash", true, k) != reg::Status::ok)
            ::_exit(2);
        // Each generation fills the whole value with one byte, so a mix of two would show. The
        // byte wraps, with generation 256 writing 0 again, which does no harm because only
        // uniformity is checked.
        for (unsigned gen = 1;; ++gen)
            k.setValue("blob", reg::ValueType::binary, std::vector<uint8_t>(kSize, static_cast<uint8_t>(gen)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Fails when the child ended by itself, as it does with code 2 if it could not open the key.
    ASSERT_TRUE(WIFSIGNALED(status));

    reg::Key k;
    // If the kill left a journal behind, SQLite rolls the unfinished transaction back on the first
    // read. That needs a writable connection, which the store tries first even for reading.
    ASSERT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "Crash", false, k), reg::Status::ok);
    reg::Value v;
    ASSERT_EQ(k.queryValue("blob", v), reg::Status::ok);
    ASSERT_EQ(v.data.size(), kSize);
    EXPECT_EQ(std::count(v.data.begin(), v.data.end(), v.data[0]), static_cast<long>(kSize));
    EXPECT_EQ(sql(reg::Hive::currentUser, "PRAGMA integrity_check"), "ok\n");
}

// Many values written inside a batch are one transaction: another process
// (sqlite3) sees none of them until the batch ends, then all; a nested batch
// commits with the outer one, and a key made inside the batch holds its
// values afterwards.
TEST_F(RegistryStoreTest, ABatchCommitsItsWritesTogetherAtItsEnd)
{
    reg::Key k;
    // Created before the batch, so that the file and its tables are already committed when the
    // other process queries them.
    ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "Batch", k), reg::Status::ok);
    const std::string count = "SELECT count(*) FROM entries";
    {
        // Holds the hive's lock until the block ends. The writes below take it again on the same
        // thread, which works because the mutex is recursive.
        reg::WriteBatch batch(reg::Hive::currentUser);
        for (uint8_t i = 0; i < 40; ++i)
            ASSERT_EQ(k.setValue("v" + std::to_string(i), reg::ValueType::dword, reg::valueDataFromDword(i)),
                      reg::Status::ok);
        {
            // A transaction is already open, so this batch begins none and its end commits
            // nothing; the create inside joins the outer one too.
            reg::WriteBatch inner(reg::Hive::currentUser);
            reg::Key made;
            ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, "Batch\\Inner", made), reg::Status::ok);
            ASSERT_EQ(made.setValue("w", reg::ValueType::dword, reg::valueDataFromDword(7)), reg::Status::ok);
        }
        EXPECT_EQ(sql(reg::Hive::currentUser, count), "0\n") << "nothing committed inside the batch";
        reg::Value v;
        ASSERT_EQ(k.queryValue("v39", v), reg::Status::ok) << "this process reads its own writes";
    }
    // 40 values from the loop and the one in the inner key.
    EXPECT_EQ(sql(reg::Hive::currentUser, count), "41\n");
    // `k` is still open and keeps its own connection; the open below gets a new one and so reads
    // what the file holds.
    reg::closeStore();
    reg::Key inner;
    ASSERT_EQ(reg::Key::open(reg::Hive::currentUser, reg::View::bits64, "batch\\inner", false, inner), reg::Status::ok);
    reg::Value v;
    ASSERT_EQ(inner.queryValue("w", v), reg::Status::ok);
    EXPECT_EQ(v.data, reg::valueDataFromDword(7));
    EXPECT_EQ(sql(reg::Hive::currentUser, "PRAGMA integrity_check"), "ok\n");
}
