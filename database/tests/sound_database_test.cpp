// Opening the content database: the instance lock between program
// instances, the read-only reasons and their warning texts, commits, and the
// closed store.

#include "db_test_support.h"

#include "database/instance_lock.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using dbtest::python;
using QV::DB::SqlStorage;
using QV::DB::Database;
using QV::DB::ProcessFacts;

// Supplies the two ends of the instance lock: one helper plants a row as if another instance had
// written it, the other reads back what the lock file holds. Tests open the database in between
// and compare its read-only state, its warning text and the row.
class SoundDatabaseOpen : public dbtest::StoreTest {
protected:
    // A lock row as another instance left it.
    void writeLockRow(int pid, const std::string& name)
    {
        // The lock table lives in a file of its own beside the database, named by adding "Lock" to
        // the path.
        QV::DB::SqlStorage lock;
        ASSERT_TRUE(lock.openWritable(path + "Lock"));
        ASSERT_TRUE(lock.declare(QV::DB::kLockViewDescription));
        ASSERT_TRUE(lock.query("INSERT INTO \"Lock\"(_row, PID, Name, Debug) VALUES (0, ?, ?, ?)")
                        .bind(1, pid)
                        .bindBlob(2, name)
                        .bindText(3, name)
                        .run());
        // The row has to be in the file before this storage goes out of scope, as the database
        // under test reads it through its own connection.
        ASSERT_TRUE(lock.commit());
    }
    // Gives one "pid|name" line for each row and an empty string when the table has none, which is
    // what a closed instance leaves.
    std::string lockRows() { return dbtest::sqliteRows(path + "Lock", "SELECT PID, Name FROM Lock ORDER BY _row"); }
};

const char* const kAnotherInstance =
    "Another instance of Zantrel appears to be running.\nChanges made to the database in this instance will not be saved.";

TEST_F(SoundDatabaseOpen, SecondInstanceIsReadOnlyAndWritesNothing)
{
    // One process plays both instances. That works because flock belongs to the open file and not
    // to the process, so the second open is refused all the same.
    auto first = std::make_unique<QV::DB::SoundDatabase>("Zantrel", path, false, false);
    ASSERT_FALSE(first->isReadOnly());
    // Both hashes are taken while the first instance is open, so its own lock row is already part
    // of the state that must not change.
    const std::string data = dbtest::sha256(path);
    const std::string lock = dbtest::sha256(path + "Lock");

    open();
    EXPECT_TRUE(db().isReadOnly());
    // The name matches, so the read-only state comes from the lock alone.
    EXPECT_TRUE(db().nameMatched());
    EXPECT_EQ(QV::DB::databaseWarningText(), kAnotherInstance);
    // Its changes live in memory only.
    const int32_t item = db().itemForEntry(db().textEntry(db().keyForPath("URL"), "/a/Piano.zqi"));
    db().addItemAttribute(item, "Warm");
    db().commit();
    EXPECT_EQ(db().itemAttributes(item), std::vector<std::string>{"Warm"});
    QV::DB::closeSoundDatabase();

    // Compared after the close, so that a write during closing would be noticed as well as one
    // during commit.
    EXPECT_EQ(dbtest::sha256(path), data);
    EXPECT_EQ(dbtest::sha256(path + "Lock"), lock);
    // Both instances share this process id, so the row cannot tell which of them wrote it; the
    // unchanged hash above does that.
    EXPECT_EQ(lockRows(), std::to_string(::getpid()) + "|"
                              + std::filesystem::read_symlink("/proc/self/exe").filename().string() + "\n");
    // Destroying the holder empties its row, in contrast to a killed one.
    first.reset();
    EXPECT_EQ(lockRows(), "");
}

TEST_F(SoundDatabaseOpen, KilledHolderLeavesItsRowAndTheNextOpenTakesOver)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A real second process is needed, because only a kill ends the holder without running its
    // destructor.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        QV::DB::SoundDatabase held("Zantrel", path, false, false);
        // Killed in the middle of a change: its journal is left behind.
        held.tables().storage().exec("INSERT INTO \"PropertyKeys\"(_row, Key) VALUES (0, x'41')");
        // The byte carries two facts: that the change has begun, and whether the child got the
        // database writable.
        const char byte = held.isReadOnly() ? 'r' : 'w';
        // _exit skips the exit handlers and static destructors that the child inherited from the
        // test program.
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // Blocks until the child has opened the database and begun its change. The parent has closed
    // its own write end, so if the child dies early the read returns 0 and the assertion fails
    // instead of hanging.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, 'w');
    ::kill(child, SIGKILL);
    // The child is waited for before anything is checked, so it has ended and the kernel has
    // dropped its lock by the time the database is opened.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_NE(lockRows().find(std::to_string(child)), std::string::npos) << "the killed holder's row stays";

    // The journal shows that the kill hit an open transaction. The next open uses it to roll back,
    // otherwise key 0 would read "A", the text of x'41'.
    EXPECT_TRUE(std::filesystem::exists(path + "-journal"));
    open();
    EXPECT_FALSE(db().isReadOnly());
    EXPECT_EQ(QV::DB::databaseWarningText(), "");
    EXPECT_EQ(db().keyName(0), "") << "the unfinished change was rolled back";
    // Searching with rfind from position 0 tests for a prefix: the row must begin with this
    // process's id, replacing the child's.
    EXPECT_EQ(lockRows().rfind(std::to_string(::getpid()) + "|", 0), 0u) << lockRows();
}

// A lock storage whose file is damaged holds nothing but a row of an
// instance that has gone: with the file's lock taken it starts afresh, so the
// database opens writable instead of read-only at every start for good.
TEST_F(SoundDatabaseOpen, ADamagedLockStorageIsStartedAfreshWhileItsLockIsHeld)
{
    writeLockRow(4242, "zantrel");
    const std::string lock = path + "Lock";
    // Measured while the file is whole; the second pass writes a fresh row and cuts its file to
    // half this size.
    const std::uintmax_t whole = std::filesystem::file_size(lock);
    for (const char* damage : {"overwritten", "cut short"}) {
        SCOPED_TRACE(damage);
        if (std::string(damage) == "cut short") {
            writeLockRow(4242, "zantrel");
            std::filesystem::resize_file(lock, whole / 2);
        } else {
            // The file begins with the text of an SQLite header but goes on with filler, so it
            // resembles a database without being readable as one.
            std::ofstream(lock, std::ios::binary | std::ios::trunc) << "SQLite format 3" << std::string(5000, 'x');
        }
        {
            // The inner block ends the store's life before the row is checked again, since
            // emptying the row is part of closing.
            QV::DB::SoundDatabase store("Zantrel", path, false, false);
            EXPECT_FALSE(store.isReadOnly());
            EXPECT_FALSE(store.lockRefused());
            EXPECT_EQ(lockRows().rfind(std::to_string(::getpid()) + "|", 0), 0u) << lockRows();
        }
        EXPECT_EQ(lockRows(), "") << "the closed instance empties its row";
        // Removed so that the next pass can write its row into a new file.
        std::filesystem::remove(lock);
    }
}

// flock unsupported: the stored row and the process probe decide.
class NoFlockPlatform : public QV::DB::LockPlatform {
public:
    // Refuses to lock any file, which leaves the stored row and probeProcess() as the only
    // evidence of another instance.
    QV::DB::FileLockResult tryLockExclusive(std::FILE*) override { return QV::DB::FileLockResult::Unsupported; }
    // An id that is not in the map gets default ProcessFacts, so a test controls the outcome just
    // by filling in the map.
    ProcessFacts probeProcess(int32_t pid) override
    {
        const auto it = processes.find(pid);
        return it == processes.end() ? ProcessFacts{} : it->second;
    }
    int32_t currentProcessId() override { return 77; }
    // The entry for 77 describes the instance under test itself and agrees with the row
    // "77|zantrel" expected after it takes over.
    std::map<int32_t, ProcessFacts> processes{{77, {ProcessFacts::State::Running, "zantrel"}}};
};

TEST_F(SoundDatabaseOpen, WithoutFlockTheProbeDecides)
{
    struct Case {
        const char* name;
        ProcessFacts holder;
        bool readOnly;
    };
    // The holder counts as alive only if its id runs the same executable, since ids are reused by
    // unrelated programs. When the probe cannot tell, the database stays read-only, so doubt never
    // leads to two writers.
    const Case cases[] = {
        {"same executable running", {ProcessFacts::State::Running, "zantrel"}, true},
        {"another executable under that id", {ProcessFacts::State::Running, "editor"}, false},
        {"no such process", {ProcessFacts::State::NotRunning, ""}, false},
        {"cannot tell", {ProcessFacts::State::CannotTell, ""}, true},
    };
    NoFlockPlatform platform;
    // Only a pointer to this local object is installed, so it has to be reset before the test
    // returns.
    QV::DB::setLockPlatform(&platform);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLockRow(4242, "zantrel");
        platform.processes[4242] = c.holder;
        open();
        EXPECT_EQ(db().isReadOnly(), c.readOnly);
        // A refused open leaves the holder's row alone, while a successful one replaces it with
        // its own.
        EXPECT_EQ(lockRows(), c.readOnly ? "4242|zantrel\n" : "77|zantrel\n");
        EXPECT_EQ(QV::DB::databaseWarningText(), c.readOnly ? kAnotherInstance : "");
        QV::DB::closeSoundDatabase();
        // writeLockRow() inserts at row 0, so each case needs a lock file without the row left by
        // the case before.
        std::filesystem::remove(path + "Lock");
    }
    QV::DB::setLockPlatform(nullptr);
}

TEST_F(SoundDatabaseOpen, ReadOnlyReasonsAndTheirTexts)
{
    struct Case {
        const char* name;
        bool readOnly;
        bool checkName;
        const char* warning;
    };
    // The position in this table matters: case i opens paths[i], and the script below fills those
    // files by the same order.
    const Case cases[] = {
        {"read-only argument", true, false, "Changes made to the database in this instance will not be saved."},
        {"newer version", false, false,
         "Your database is modified with a newer Version of Zantrel.\nChanges made to the database will not be saved."},
        {"another product's name checked", false, true, "Your database is corrupt!"},
        {"not a database", false, false, "Your database is corrupt!"},
    };
    std::vector<std::string> paths;
    // Every case uses the same fixed file name, so each one needs a folder of its own.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::filesystem::create_directories(dir / std::to_string(i));
        paths.push_back((dir / std::to_string(i) / QV::DB::kDataStorageFileName).string());
    }
    // The arguments from 2 to 4 are the files of cases 1 to 3, so the script puts nothing at the
    // path of case 0. Case 1 gets version 14, and case 2 gets version 13 under the name "Other".
    python(R"(db = layout.create(sys.argv[2], layout.CURRENT)
layout.add(db, 'Version', 0, Value=14, Name=b'Zantrel', Debug='Zantrel')
layout.add(db, 'PropertyKeys', 0, Key=b'Name', Category=5)
db.commit()
layout.old(sys.argv[3], 13, layout.CURRENT, name=b'Other').commit()
open(sys.argv[4], 'wb').write(b'this is no database file' * 100))",
           paths);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string before = dbtest::sha256(paths[i]);
        QV::DB::openSoundDatabase("Zantrel", paths[i], c.checkName, c.readOnly);
        EXPECT_TRUE(db().isReadOnly());
        EXPECT_EQ(QV::DB::databaseWarningText(), c.warning);
        if (i == 1) {
            // A newer layout's tables are used as they are.
            EXPECT_EQ(db().keyName(0), "Name");
            // Adding a key that exists returns its row, here 0, and needs no write.
            EXPECT_EQ(db().addKey("Name"), 0);
        }
        // A real change and a commit are attempted in every case, so the equal hashes below mean
        // that they were held back and not merely that nothing was tried.
        db().addKey("Extra");
        db().commit();
        QV::DB::closeSoundDatabase();
        EXPECT_EQ(dbtest::sha256(paths[i]), before);
        EXPECT_FALSE(std::filesystem::exists(paths[i] + "Lock")) << "a read-only instance takes no lock";
    }
}

TEST_F(SoundDatabaseOpen, CommitsAreVisibleToOtherReadersOnlyAfterCommit)
{
    open();
    const int32_t key = db().addKey("Name");
    db().setItemValue(db().itemForEntry(db().textEntry(db().keyForPath("URL"), "/a.zqi")), key, "Lead");
    // sqliteRows() looks at the file from outside, so an item that exists only in the open
    // transaction is not counted.
    EXPECT_EQ(dbtest::sqliteRows(path, "SELECT count(*) FROM Items"), "0\n");
    db().commit();
    EXPECT_EQ(dbtest::sqliteRows(path, "SELECT count(*) FROM Items"), "1\n");
}

TEST_F(SoundDatabaseOpen, ClosedStoreAnswersNothing)
{
    // This test runs before any open(), and db() still has to be callable: lookups answer -1, an
    // empty value or an empty list.
    EXPECT_FALSE(QV::DB::isDatabaseOpen());
    EXPECT_EQ(db().keyForPath("URL"), -1);
    EXPECT_EQ(db().textEntry(0, "x"), -1);
    EXPECT_TRUE(db().itemAttributes(0).empty());
    EXPECT_FALSE(db().itemHasAttribute(0, "x"));
    EXPECT_TRUE(db().isReadOnly());
    EXPECT_EQ(db().entryValue(0), QV::DB::PropertyValue());
    int32_t item = 3;
    db().removeItem(item);
    // removeItem() takes the number by reference and resets it even with no store behind it, so
    // the caller is not left holding 3.
    EXPECT_EQ(item, -1);
    // The result is an empty worker and not a null pointer, so callers can use it without a check.
    const auto result = db().queryResult(QV::DB::Query());
    EXPECT_EQ(result->size(), 0);
    // Opening again after a close works, and a second open while open is
    // ignored.
    open();
    // The second call asks for read-only, yet the store stays writable: it keeps the mode of the
    // open that came first.
    open(/*readOnly=*/true);
    EXPECT_FALSE(db().isReadOnly());
}

} // namespace
