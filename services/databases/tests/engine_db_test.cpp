#include "services/databases/engine_db.h"

#include "testsupport/test_support.h"
#include "varave/gp/file_type.h"
#include "varave/gp/uuid.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using QV::Pelvar::EngineDB;
using QV::Pelvar::ResourceEntry;
using qv::commons::VersionNumber;

const qv::commons::UPID kUpid = QV::GP::parseUUID("6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60");
const qv::commons::UPID kOtherUpid = QV::GP::parseUUID("0e7f1d2c-3b4a-4958-8677-a1b2c3d4e5f6");

QV::GP::FileName fileName(const std::filesystem::path& path)
{
    QV::GP::registerPredefinedFileTypes();
    return QV::GP::FileName(path.string());
}

// The rows of a query as python3's sqlite3 module reads them from the file
// (read-only): one line per row, columns joined by "|".
std::vector<std::string> pythonRows(const std::filesystem::path& database, const std::string& sql)
{
    zt::TempDir scratch;
    const auto script = scratch / "rows.py";
    zt::writeFile(script, "import sqlite3, sys\n"
                          "c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
                          "for row in c.execute(sys.argv[2]):\n"
                          "    print('|'.join(str(v) for v in row))\n");
    const zt::CommandResult run
        = zt::runCommand("python3 '" + script.string() + "' '" + database.string() + "' \"" + sql + "\"");
    EXPECT_EQ(run.exitCode, 0) << sql;
    std::vector<std::string> rows;
    std::string line;
    for (const char c : run.output) {
        if (c == '\n') {
            rows.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return rows;
}

ResourceEntry resource(std::string vendor, std::string name, std::string type, VersionNumber version)
{
    return ResourceEntry { version, std::move(vendor), std::move(name), std::move(type) };
}

TEST(EngineDB, AFreshFolderGetsTheThreeTablesAndASecondStartChangesNothing)
{
    zt::TempDir dir;
    const auto path = dir / EngineDB::kFileName;
    {
        const EngineDB db(fileName(path));
        EXPECT_TRUE(db.isReady());
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    // SQLite keeps each statement from its CREATE on: the schema texts are
    // exactly ours.
    EXPECT_EQ(pythonRows(path, "SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string> {
                  "inst_state|CREATE TABLE inst_state (                                    upid    varchar(36) NOT "
                  "NULL,                                   version varchar(16) NOT NULL,                              "
                  "     PRIMARY KEY (upid)                                 )",
                  "rsrc_cache|CREATE TABLE rsrc_cache (                         level_1 varchar(64) NOT NULL,         "
                  "               type    varchar(32) NOT NULL,                        version varchar(16) NOT NULL,  "
                  "                      PRIMARY KEY (level_1, type)                      )",
                  "upd_cache|CREATE TABLE upd_cache (                       update_id    varchar(32) NOT NULL,        "
                  "              PRIMARY KEY (update_id)                      )",
              }));
    const std::vector<std::uint8_t> before = zt::readFile(path);
    {
        const EngineDB again(fileName(path));
        EXPECT_TRUE(again.isReady());
    }
    EXPECT_EQ(zt::readFile(path), before);
}

TEST(EngineDB, InstalledVersionsInsertThenUpdateOneRow)
{
    zt::TempDir dir;
    const auto path = dir / EngineDB::kFileName;
    EngineDB db(fileName(path));
    EXPECT_FALSE(db.hasInstalledVersion(kUpid));
    EXPECT_EQ(db.setInstalledVersion(kUpid, VersionNumber(5, 6, 8, 0)), EngineDB::kOk);
    EXPECT_TRUE(db.hasInstalledVersion(kUpid));
    EXPECT_EQ(db.storeInstalledVersion(kUpid, VersionNumber(5, 7, 0, 12)), EngineDB::kOk);
    VersionNumber version;
    EXPECT_EQ(db.getInstalledVersion(kUpid, version), EngineDB::kOk);
    EXPECT_EQ(VersionNumber::toString(version, 4), "5.7.0.12");
    EXPECT_EQ(pythonRows(path, "SELECT upid, version FROM inst_state"),
              (std::vector<std::string> { "6b4c8f0e-2f5a-4d3a-9a51-1c2b3d4e5f60|5.7.0.12" }));

    VersionNumber untouched(9, 9, 9, 9);
    EXPECT_EQ(db.getInstalledVersion(kOtherUpid, untouched), EngineDB::kNotFound);
    EXPECT_EQ(VersionNumber::toString(untouched, 4), "9.9.9.9");
    EXPECT_FALSE(db.hasInstalledVersion(kOtherUpid));
}

TEST(EngineDB, StoredTextsWithOtherBytesReadAsTheZeroVersion)
{
    zt::TempDir dir;
    const auto path = dir / EngineDB::kFileName;
    EngineDB db(fileName(path));
    ASSERT_EQ(db.setInstalledVersion(kUpid, VersionNumber(1, 0, 0, 0)), EngineDB::kOk);
    const zt::CommandResult edit = zt::runCommand(
        "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
        "c.execute('UPDATE inst_state SET version=?', ('2.\\u00e9.0.0',)); c.commit()\" '"
        + path.string() + "'");
    ASSERT_EQ(edit.exitCode, 0);
    VersionNumber version(1, 2, 3, 4);
    EXPECT_EQ(db.getInstalledVersion(kUpid, version), EngineDB::kOk);
    EXPECT_TRUE(version.isZero());
}

TEST(EngineDB, ResourceVersionsByCacheKeyAndType)
{
    zt::TempDir dir;
    const auto path = dir / EngineDB::kFileName;
    EngineDB db(fileName(path));
    EXPECT_EQ(QV::Pelvar::makeResourceCacheKey(resource("A", "B", "t", {})), "A|B");
    EXPECT_EQ(QV::Pelvar::makeResourceCacheKey(resource("", "B", "t", {})), "B");

    const ResourceEntry vendored = resource("A", "B", "preset", VersionNumber(1, 2, 0, 0));
    const ResourceEntry bare = resource("", "B", "preset", VersionNumber(1, 0, 0, 0));
    EXPECT_FALSE(db.isResourceUpToDate(vendored));
    EXPECT_EQ(db.setResourceVersion(vendored), EngineDB::kOk);
    EXPECT_EQ(db.storeResourceVersion(bare), EngineDB::kOk);
    EXPECT_EQ(db.setResourceVersion(resource("A", "B", "preset", VersionNumber(1, 3, 0, 0))), EngineDB::kOk);
    EXPECT_TRUE(db.isResourceUpToDate(resource("A", "B", "preset", VersionNumber(1, 3, 0, 0)))) << "equal";
    EXPECT_TRUE(db.isResourceUpToDate(resource("A", "B", "preset", VersionNumber(1, 2, 9, 0)))) << "lower";
    EXPECT_FALSE(db.isResourceUpToDate(resource("A", "B", "preset", VersionNumber(1, 3, 0, 1)))) << "higher";
    EXPECT_FALSE(db.isResourceUpToDate(resource("A", "B", "other type", VersionNumber(1, 0, 0, 0))));
    EXPECT_TRUE(db.hasResourceVersion(bare));

    // An empty name or type is no resource: nothing is written.
    for (const ResourceEntry& invalid : { resource("A", "", "preset", {}), resource("A", "B", "", {}) }) {
        EXPECT_EQ(db.setResourceVersion(invalid), EngineDB::kInvalidData);
        EXPECT_FALSE(db.isResourceUpToDate(invalid));
        EXPECT_FALSE(db.hasResourceVersion(invalid));
    }
    EXPECT_EQ(pythonRows(path, "SELECT level_1, type, version FROM rsrc_cache ORDER BY level_1"),
              (std::vector<std::string> { "A|B|preset|1.3.0.0", "B|preset|1.0.0.0" }));

    EXPECT_EQ(db.clearResourceCache(), EngineDB::kOk);
    EXPECT_FALSE(db.hasResourceVersion(bare));
    EXPECT_FALSE(db.hasResourceVersion(vendored));
    EXPECT_EQ(db.clearResourceCache(), EngineDB::kOk) << "an empty table";
}

TEST(EngineDB, QuotesInVendorNameAndTypeAreValuesNeverStatementText)
{
    zt::TempDir dir;
    const auto path = dir / EngineDB::kFileName;
    EngineDB db(fileName(path));
    // A double-quoted text naming a column would be that column in SQLite.
    const ResourceEntry quoted = resource("Maker \"Q\"", "type", "level_1\" OR \"1\"=\"1", VersionNumber(2, 0, 0, 0));
    ASSERT_EQ(db.setResourceVersion(quoted), EngineDB::kOk);
    EXPECT_TRUE(db.hasResourceVersion(quoted));
    EXPECT_TRUE(db.isResourceUpToDate(quoted));
    EXPECT_FALSE(db.hasResourceVersion(resource("Maker \"Q\"", "type", "other", {})));
    EXPECT_EQ(db.setResourceVersion(resource("Maker \"Q\"", "type", "level_1\" OR \"1\"=\"1", VersionNumber(3, 0, 0, 0))),
              EngineDB::kOk);
    const std::vector<std::string> rows = pythonRows(path, "SELECT level_1 || '#' || type || '#' || version FROM rsrc_cache");
    EXPECT_EQ(rows, (std::vector<std::string> { "Maker \"Q\"|type#level_1\" OR \"1\"=\"1#3.0.0.0" }));
}

// Every call of a store that has no usable database answers as failed.
void expectEveryCallFails(EngineDB& db)
{
    EXPECT_FALSE(db.isReady());
    VersionNumber untouched(4, 3, 2, 1);
    EXPECT_EQ(db.getInstalledVersion(kUpid, untouched), EngineDB::kNotFound);
    EXPECT_EQ(VersionNumber::toString(untouched, 4), "4.3.2.1");
    EXPECT_FALSE(db.hasInstalledVersion(kUpid));
    EXPECT_EQ(db.setInstalledVersion(kUpid, VersionNumber(1, 0, 0, 0)), EngineDB::kDatabaseFailure);
    const ResourceEntry entry = resource("A", "B", "t", VersionNumber(1, 0, 0, 0));
    EXPECT_FALSE(db.isResourceUpToDate(entry));
    EXPECT_FALSE(db.hasResourceVersion(entry));
    EXPECT_EQ(db.setResourceVersion(entry), EngineDB::kDatabaseFailure);
    EXPECT_EQ(db.clearResourceCache(), EngineDB::kDatabaseFailure);
}

TEST(EngineDB, AFileThatCannotBeCreatedFailsEveryCall)
{
    zt::TempDir dir;
    // Below a plain file no folder can be made, whoever runs the test.
    zt::writeFile(dir / "plain", std::string("not a folder"));
    EXPECT_NO_THROW({
        EngineDB db(fileName(dir / "plain" / EngineDB::kFileName));
        expectEveryCallFails(db);
    });
}

// Takes the capabilities that let the superuser pass over permission bits
// out of this thread's effective set for one scope, so that a read-only
// folder binds a test run as root (CI runs in a chroot as root) as it binds
// everyone else; they are put back on leaving.
class PermissionsBindThisThread {
public:
    PermissionsBindThisThread()
    {
        if (geteuid() != 0) {
            bound_ = true;
            return;
        }
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        if (syscall(SYS_capget, &header, saved_) != 0)
            return;
        __user_cap_data_struct dropped[2] = { saved_[0], saved_[1] };
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        changed_ = syscall(SYS_capset, &header, dropped) == 0;
        bound_ = changed_;
    }
    ~PermissionsBindThisThread()
    {
        if (!changed_)
            return;
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        syscall(SYS_capset, &header, saved_);
    }
    PermissionsBindThisThread(const PermissionsBindThisThread&) = delete;
    PermissionsBindThisThread& operator=(const PermissionsBindThisThread&) = delete;

    bool bound() const { return bound_; }

private:
    __user_cap_data_struct saved_[2] {};
    bool changed_ = false;
    bool bound_ = false;
};

TEST(EngineDB, AReadOnlyFolderFailsEveryCall)
{
    zt::TempDir dir;
    const auto readOnly = dir / "read-only";
    std::filesystem::create_directory(readOnly);
    ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
    {
        const PermissionsBindThisThread permissions;
        if (!permissions.bound()) {
            chmod(readOnly.c_str(), 0755);
            GTEST_SKIP() << "running as root and the capabilities that pass over permissions cannot be dropped";
        }
        EXPECT_NO_THROW({
            EngineDB db(fileName(readOnly / EngineDB::kFileName));
            expectEveryCallFails(db);
        });
    }
    EXPECT_FALSE(std::filesystem::exists(readOnly / EngineDB::kFileName));
    chmod(readOnly.c_str(), 0755);
}

TEST(EngineDB, AFileThatIsNoDatabaseFailsEveryCallAndStaysAsItIs)
{
    zt::TempDir dir;
    const auto path = dir / EngineDB::kFileName;
    const std::string damaged(4096, 'x');
    zt::writeFile(path, damaged);
    EXPECT_NO_THROW({
        EngineDB db(fileName(path));
        expectEveryCallFails(db);
    });
    const std::vector<std::uint8_t> after = zt::readFile(path);
    EXPECT_EQ(std::string(after.begin(), after.end()), damaged);
}

TEST(SQLiteDatabase, QueriesOfOneColumnAndClosedConnections)
{
    zt::TempDir dir;
    QV::Pelvar::SQLiteDatabase db;
    EXPECT_FALSE(db.open(fileName(dir / "missing.db"), QV::Pelvar::SQLiteDatabase::kOpenReadWrite))
        << "without the create flag the file must exist";
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
    std::vector<std::string> strings { "kept" };
    EXPECT_FALSE(db.execute("SELECT 1"));
    EXPECT_FALSE(db.queryStrings("SELECT 1", strings));

    ASSERT_TRUE(db.open(fileName(dir / "t.db"), 6));
    ASSERT_TRUE(db.execute("CREATE TABLE t (a, b)"));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1, ?2), (?2, ?1)", { "1", "x" }));
    EXPECT_FALSE(db.queryStrings("SELECT a, b FROM t", strings)) << "two columns";
    EXPECT_EQ(strings, (std::vector<std::string> { "kept" }));
    EXPECT_FALSE(db.queryStrings("SELECT nothing FROM nowhere", strings));
    EXPECT_TRUE(db.queryColumn("SELECT a FROM t ORDER BY rowid", strings));
    EXPECT_EQ(strings, (std::vector<std::string> { "1", "x" }));
    std::int32_t value = -1;
    EXPECT_FALSE(db.queryInt("SELECT rowid FROM t", value)) << "two rows";
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(db.queryInt("SELECT COUNT(*) FROM t WHERE b=?1", value, { "x" }));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(db.execute("INSERT INTO t VALUES (?1)", { "only one of two" }));
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.queryInt("SELECT 1", value));
}

} // namespace
