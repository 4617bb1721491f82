/*
 * Keeps declared views as SQLite tables and hands out prepared statements that go back to a cache
 * when their holder is destroyed. Opening goes through openFlags, checks that an existing file
 * reads as a database and, except for read-only use, makes sure that _Structure exists. declare
 * brings the tables and the _Structure rows up to date and relies on positions that run from 0
 * without gaps, which restructure restores by renumbering. A writable storage works inside a
 * transaction that commit ends and reopens, while close rolls back what is left. Errors surface as
 * false or as an invalid SqlQuery that yields no rows.
 */
#include "database/sql_storage.h"

#include "database/view_description.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

namespace QV::DB {

namespace {

// A writer that waits longer than this for another connection gives up.
constexpr int kBusyMilliseconds = 5000;

// Each definition pairs NOT NULL with a constant default because SQLite refuses to add a NOT NULL
// column without one. Rows that already exist then read as 0, empty text or empty bytes in the new
// column.
const char* columnDefinition(char type)
{
    switch (type) {
    case 'B':
        return "BLOB NOT NULL DEFAULT x''";
    case 'S':
        return "TEXT NOT NULL DEFAULT ''";
    default:
        return "INTEGER NOT NULL DEFAULT 0";
    }
}

} // namespace

std::string sqlName(const std::string& name)
{
    // Quoted as SQL quotes identifiers, so no name can end the quote early
    // (callers pass checked names; this keeps it safe for any other).
    std::string quoted = "\"";
    // Doubling an inner quote keeps it part of the name: a"b becomes "a""b".
    for (const char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// ------------------------------------------------------------------ SqlQuery

SqlQuery::~SqlQuery()
{
    if (!statement_)
        return;
    // A cached statement is reset and unbound before its mark is cleared, so the next holder
    // starts at the first row with no old parameters. One without a mark belongs to this holder
    // and is finalised. A moved-from holder has no statement and has already returned.
    if (busy_) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        *busy_ = false;
    } else {
        sqlite3_finalize(statement_);
    }
}

SqlQuery& SqlQuery::bind(int index, int64_t value)
{
    if (statement_)
        sqlite3_bind_int64(statement_, index, value);
    return *this;
}

SqlQuery& SqlQuery::bindBlob(int index, const std::string& bytes)
{
    // An empty blob is still a blob (a null pointer would bind NULL).
    static const char kNoBytes = 0;
    if (statement_)
        sqlite3_bind_blob64(statement_, index, bytes.empty() ? &kNoBytes : bytes.data(), bytes.size(),
                            SQLITE_TRANSIENT);
    return *this;
}

SqlQuery& SqlQuery::bindText(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may be a temporary
    // that is gone before the first step.
    if (statement_)
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

bool SqlQuery::step()
{
    // False stands for the end of the rows as well as for an error; run tells the two apart.
    return statement_ && sqlite3_step(statement_) == SQLITE_ROW;
}

bool SqlQuery::run()
{
    if (!statement_)
        return false;
    int rc;
    // Rows are drained and dropped, so that the final code shows whether the statement completed
    // or failed.
    while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

int64_t SqlQuery::integer(int column) const
{
    return statement_ ? sqlite3_column_int64(statement_, column) : 0;
}

std::string SqlQuery::bytes(int column) const
{
    if (!statement_)
        return {};
    // The blob pointer is fetched before its size, the order SQLite advises, since fetching can
    // convert the value. The bytes are copied out because the pointer is valid only until the next
    // step or reset.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (!data || size <= 0)
        return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// ---------------------------------------------------------------- SqlStorage

bool SqlStorage::openFlags(const std::string& path, int flags)
{
    close();
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it has to be closed
        // as well.
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    return true;
}

bool SqlStorage::readsAsDatabase()
{
    // Opening succeeds on any file; the first read of the schema tells
    // whether it is a database, and the quick check finds damaged pages.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    // With no in-use mark the holder finalises the statement itself, so this check never enters
    // the cache. An intact database answers with the single row "ok".
    SqlQuery own(statement, nullptr);
    return own.step() && own.bytes(0) == "ok";
}

bool SqlStorage::openWritable(const std::string& path)
{
    if (!openFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX))
        return false;
    if (!readsAsDatabase()) {
        close();
        return false;
    }
    // Set before BEGIN, so that a failure further down makes close roll the transaction back.
    // _Structure is created inside that transaction and reaches the file only with the first
    // commit.
    writable_ = true;
    // Changes stay in memory until a commit: a spill would write pages
    // early and hold the file's exclusive lock, shutting out the read-only
    // instances that copy it.
    if (!exec("PRAGMA cache_spill = OFF") || !exec("BEGIN") || !ensureStructureTable()) {
        close();
        return false;
    }
    return true;
}

bool SqlStorage::openReadOnly(const std::string& path)
{
    if (!openFlags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX))
        return false;
    if (!readsAsDatabase()) {
        close();
        return false;
    }
    return true;
}

bool SqlStorage::openMemoryCopy(const std::string& path)
{
    sqlite3* file = nullptr;
    if (sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (file)
            sqlite3_close(file);
        // A missing file reads as an empty storage.
        return openEmptyMemory();
    }
    sqlite3_busy_timeout(file, kBusyMilliseconds);
    if (!openFlags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX)) {
        sqlite3_close(file);
        return false;
    }
    // The in-memory connection is the destination and the file the source. A step of -1 copies
    // every page in one call, and the backup must be finished before the file is closed, as SQLite
    // will not close a connection with a backup still running on it.
    sqlite3_backup* backup = sqlite3_backup_init(db_, "main", file, "main");
    bool copied = false;
    if (backup) {
        copied = sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        sqlite3_backup_finish(backup);
    }
    sqlite3_close(file);
    // writable_ stays false for a memory copy, so commit refuses it and close has nothing to roll
    // back.
    if (!copied || !readsAsDatabase() || !ensureStructureTable()) {
        close();
        return false;
    }
    return true;
}

bool SqlStorage::openEmptyMemory()
{
    if (!openFlags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX))
        return false;
    if (!ensureStructureTable()) {
        close();
        return false;
    }
    return true;
}

void SqlStorage::close()
{
    // Statements go first, because sqlite3_close refuses a connection that still has unfinalised
    // ones. Their in-use marks live in the map and vanish with clear, which is why no holder may
    // outlast this call.
    for (auto& [sql, cached] : statements_)
        sqlite3_finalize(cached.statement);
    statements_.clear();
    if (db_) {
        if (writable_ && !sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    db_ = nullptr;
    writable_ = false;
}

bool SqlStorage::commit()
{
    if (!db_ || !writable_)
        return false;
    if (sqlite3_get_autocommit(db_))
        return exec("BEGIN");
    if (!exec("COMMIT"))
        return false;
    return exec("BEGIN");
}

bool SqlStorage::exec(const std::string& sql)
{
    return db_ && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqlQuery SqlStorage::query(const std::string& sql)
{
    if (!db_)
        return SqlQuery(nullptr, nullptr);
    // A cached statement serves one holder at a time. If the same SQL is asked for while its rows
    // are still being read, the second caller gets a statement of its own, so the outer loop keeps
    // its place.
    auto it = statements_.find(sql);
    if (it != statements_.end() && !it->second.busy) {
        it->second.busy = true;
        return SqlQuery(it->second.statement, &it->second.busy);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return SqlQuery(nullptr, nullptr);
    }
    if (it != statements_.end())
        return SqlQuery(statement, nullptr);
    // Holders keep a pointer to this entry's mark. That works because inserting into a std::map
    // does not move the entries already there.
    Cached& cached = statements_[sql];
    cached.statement = statement;
    cached.busy = true;
    return SqlQuery(statement, &cached.busy);
}

bool SqlStorage::ensureStructureTable()
{
    return exec("CREATE TABLE IF NOT EXISTS _Structure(_pos INTEGER PRIMARY KEY, description TEXT NOT NULL)");
}

std::vector<std::string> SqlStorage::declaredDescriptions()
{
    // The list is copied out in full before it is returned, so callers can drop tables or rewrite
    // _Structure without a half-read statement in the way.
    std::vector<std::string> out;
    SqlQuery q = query("SELECT description FROM _Structure ORDER BY _pos");
    while (q.step())
        out.push_back(q.bytes(0));
    return out;
}

std::string SqlStorage::structure()
{
    std::string joined;
    for (const std::string& description : declaredDescriptions()) {
        if (!joined.empty())
            joined += ',';
        joined += description;
    }
    return joined;
}

bool SqlStorage::declare(const std::string& description)
{
    const std::optional<ViewDescription> view = parseViewDescription(description);
    if (!view || !db_)
        return false;
    const std::string table = sqlName(view->name);
    std::string create = "CREATE TABLE IF NOT EXISTS " + table + "(_row INTEGER PRIMARY KEY";
    // Nested columns ('V') get no column here but a table of their own below. A view T with one
    // 'S' column N gives "T"(_row INTEGER PRIMARY KEY, "N" TEXT NOT NULL DEFAULT '').
    for (const ColumnDescription& column : view->columns)
        if (column.type != 'V')
            create += ", " + sqlName(column.name) + " " + columnDefinition(column.type);
    create += ")";
    if (!exec(create))
        return false;

    // CREATE TABLE IF NOT EXISTS leaves an older table as it was, so its real columns are read
    // back and the loop below adds those it lacks.
    std::set<std::string> present;
    {
        SqlQuery info = query("SELECT name FROM pragma_table_info(?)");
        info.bindText(1, view->name);
        while (info.step())
            present.insert(info.bytes(0));
    }
    for (const ColumnDescription& column : view->columns) {
        if (column.type == 'V') {
            const std::string nested = view->nestedTable(column.name);
            const bool usedBy = column.name == "UsedBy";
            std::string sql = "CREATE TABLE IF NOT EXISTS " + sqlName(nested) + "(_row INTEGER NOT NULL";
            if (!usedBy)
                sql += ", _pos INTEGER NOT NULL";
            for (const ColumnDescription& inner : column.columns)
                sql += ", " + sqlName(inner.name) + " " + columnDefinition(inner.type);
            sql += ")";
            if (!exec(sql))
                return false;
            std::vector<std::string> nestedColumns;
            {
                SqlQuery info = query("SELECT name FROM pragma_table_info(?)");
                info.bindText(1, nested);
                while (info.step())
                    nestedColumns.push_back(info.bytes(0));
            }
            for (const ColumnDescription& inner : column.columns)
                if (std::find(nestedColumns.begin(), nestedColumns.end(), inner.name) == nestedColumns.end()
                    && !exec("ALTER TABLE " + sqlName(nested) + " ADD COLUMN " + sqlName(inner.name) + " "
                             + columnDefinition(inner.type)))
                    return false;
            // The index covers the owner and then the list order, so one owner's entries can be
            // found and read in sequence without a sort.
            const bool indexed =
                usedBy ? ensureIndex(nested + "_at", nested, {"_row", "Item"})
                       : ensureIndex(nested + "_at", nested, {"_row", "_pos"});
            if (!indexed)
                return false;
        } else if (!present.count(column.name)) {
            if (!exec("ALTER TABLE " + table + " ADD COLUMN " + sqlName(column.name) + " "
                      + columnDefinition(column.type)))
                return false;
        }
    }

    // Record the description: in place of the same view's, else appended.
    std::vector<std::string> declared = declaredDescriptions();
    // The vector index doubles as _pos, which holds as long as positions have no gaps. With rows
    // at 0, 1 and 2, a changed description of the second view updates _pos 1, and a new view is
    // inserted at 3.
    for (std::size_t i = 0; i < declared.size(); ++i) {
        const std::optional<ViewDescription> old = parseViewDescription(declared[i]);
        if (old && old->name == view->name) {
            if (declared[i] == description)
                return true;
            SqlQuery update = query("UPDATE _Structure SET description = ? WHERE _pos = ?");
            update.bindText(1, description).bind(2, static_cast<int64_t>(i));
            return update.run();
        }
    }
    SqlQuery insert = query("INSERT INTO _Structure(_pos, description) VALUES (?, ?)");
    insert.bind(1, static_cast<int64_t>(declared.size())).bindText(2, description);
    return insert.run();
}

bool SqlStorage::dropViewTables(const std::string& description)
{
    const std::optional<ViewDescription> view = parseViewDescription(description);
    if (!view)
        return true; // nothing of ours can be named by it
    bool ok = exec("DROP TABLE IF EXISTS " + sqlName(view->name));
    // exec stands before `&& ok`, so the remaining tables are still dropped after one drop has
    // failed.
    for (const ColumnDescription& column : view->columns)
        if (column.type == 'V')
            ok = exec("DROP TABLE IF EXISTS " + sqlName(view->nestedTable(column.name))) && ok;
    return ok;
}

bool SqlStorage::restructure(const std::string& structure)
{
    if (!db_)
        return false;
    const std::vector<std::string> kept = splitStructure(structure);
    std::set<std::string> keptNames;
    for (const std::string& description : kept)
        if (const auto view = parseViewDescription(description))
            keptNames.insert(view->name);
    bool ok = true;
    // Views are matched by name alone: one that stays with a different description keeps its table
    // and rows. Tables for newly listed views are not created here; declare does that.
    for (const std::string& description : declaredDescriptions()) {
        const auto view = parseViewDescription(description);
        if (!view || !keptNames.count(view->name))
            ok = dropViewTables(description) && ok;
    }
    // The rows are written anew from 0, which gives the order of `structure` and closes gaps left
    // by dropped views.
    ok = exec("DELETE FROM _Structure") && ok;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SqlQuery insert = query("INSERT INTO _Structure(_pos, description) VALUES (?, ?)");
        insert.bind(1, static_cast<int64_t>(i)).bindText(2, kept[i]);
        ok = insert.run() && ok;
    }
    return ok;
}

bool SqlStorage::ensureIndex(const std::string& index, const std::string& table,
                             const std::vector<std::string>& columns)
{
    // Names are checked even though sqlName quotes them. An index that already exists under this
    // name is kept as it is, even if its columns differ.
    if (!isPlainName(index) || !isPlainName(table) || columns.empty())
        return false;
    std::string sql = "CREATE INDEX IF NOT EXISTS " + sqlName(index) + " ON " + sqlName(table) + "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!isPlainName(columns[i]))
            return false;
        sql += (i ? ", " : "") + sqlName(columns[i]);
    }
    return exec(sql + ")");
}

int32_t SqlStorage::rowCount(const std::string& table)
{
    // An empty table has no maximum, so coalesce gives -1 and the count is 0; rows 0 to 4 give 5.
    // A missing table fails to prepare and also counts as 0.
    SqlQuery q = query("SELECT coalesce(max(_row), -1) + 1 FROM " + sqlName(table));
    return q.step() ? static_cast<int32_t>(q.integer(0)) : 0;
}

} // namespace QV::DB
