#pragma once
// Shared pieces of the content database tests: a fixture with a private
// storage folder, and python3 scripts (with the stored-form helpers of
// data/layout.py) as the outside view of what the store wrote.

#include "database/database.h"
#include "database/sound_database.h"

#include "testsupport/test_support.h"
#include "varave/gp/digest.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dbtest {

// Runs `body` under python3 with sys, sqlite3, hashlib and layout imported
// and argv[1:] = args; answers its standard output (a failed run fails the
// test).
inline std::string python(const std::string& body, const std::vector<std::string>& args = {})
{
    static int counter = 0;
    const std::filesystem::path script = zt::sandboxRoot() / ("db_script_" + std::to_string(++counter) + ".py");
    zt::writeFile(script, "import sys, sqlite3, hashlib, random\nsys.path.insert(0, '"
                              + zt::testDataDir().string() + "')\nimport layout\n" + body + "\n");
    std::string command = "python3 '" + script.string() + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    const zt::CommandResult result = zt::runCommandWithErrors(command);
    EXPECT_EQ(result.exitCode, 0) << result.transcript();
    return result.output;
}

inline std::string sha256(const std::string& path)
{
    if (!std::filesystem::exists(path))
        return "none";
    return QV::GP::digestHexOfVector(zt::readFile(path), QV::GP::kDigestSHA256);
}

// The rows of an SQL query on a storage file, read by SQLite directly (a
// connection of its own, read-only): "a|b" per row, each row ending in "\n".
inline std::string sqliteRows(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        out = std::string("error: ") + sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_blob(statement, i));
                out += (i ? "|" : "") + std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
            }
            out += "\n";
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

class StoreTest : public ::testing::Test {
public:
    void SetUp() override { path = (dir / QV::DB::kDataStorageFileName).string(); }
    void TearDown() override { QV::DB::closeSoundDatabase(); }

    void open(bool readOnly = false, bool checkName = false)
    {
        QV::DB::openSoundDatabase("Zantrel", path, checkName, readOnly);
    }
    QV::DB::Database& db() { return QV::DB::Database::instance(); }

    zt::TempDir dir;
    std::string path;
};

} // namespace dbtest
