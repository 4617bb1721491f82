#pragma once
// SqlStorage: one storage of the content database, kept in an SQLite file.
//
// A declared view is the table of its description's name: "_row" INTEGER
// PRIMARY KEY (the row's index, from 0, without gaps) and one column per
// declared column (I INTEGER, B BLOB, S TEXT). A nested column is the table
// "<view>_<column>" whose rows carry the owner's "_row" and their place
// "_pos" from 0; the nested "UsedBy" lists carry no place, their order is
// ascending "Item". The table "_Structure(_pos, description)" keeps the
// declared descriptions in order; restructuring to a shorter list drops the
// tables of the views left out.
//
// A writable storage keeps one transaction open between commits, so that
// nothing reaches the file before a commit. A memory copy is a private
// in-memory database filled from the file by SQLite's backup and never
// written back.
//
// Threads: one thread at a time (the database critical section serialises
// every caller). Nothing here throws; failures answer false, 0 or empty.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace QV::DB {

// One cached prepared statement, reset and unbound when the holder goes out
// of scope. An invalid holder (the SQL did not prepare) steps to nothing. A
// holder must not outlive its storage's close, and a statement still inside
// its rows keeps its tables from being dropped: finish or drop the holder
// first.
class SqlQuery {
public:
    // `busy` is the cache's in-use mark (null for a statement of its own,
    // finalised by the holder).
    SqlQuery(sqlite3_stmt* statement, bool* busy) noexcept : statement_(statement), busy_(busy) {}
    ~SqlQuery();
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;
    SqlQuery(SqlQuery&& other) noexcept : statement_(other.statement_), busy_(other.busy_)
    {
        other.statement_ = nullptr;
        other.busy_ = nullptr;
    }

    bool valid() const noexcept { return statement_ != nullptr; }
    // Parameters count from 1.
    SqlQuery& bind(int index, int64_t value);
    SqlQuery& bindBlob(int index, const std::string& bytes);
    SqlQuery& bindText(int index, const std::string& text);
    // True while a row is there.
    bool step();
    // Runs a statement that yields no rows; true when it finished cleanly.
    bool run();
    int64_t integer(int column) const;
    // The bytes of a BLOB or TEXT column.
    std::string bytes(int column) const;

private:
    sqlite3_stmt* statement_;
    bool* busy_;
};

class SqlStorage {
public:
    SqlStorage() = default;
    ~SqlStorage() { close(); }
    SqlStorage(const SqlStorage&) = delete;
    SqlStorage& operator=(const SqlStorage&) = delete;

    // Opens the file for writing, creating it when missing, and begins the
    // first transaction. False when SQLite cannot open it or it is no
    // database (nothing is then written to it).
    bool openWritable(const std::string& path);
    // Opens an existing file for reading only (to look at it before deciding
    // how to open it). False when missing or not a readable database.
    bool openReadOnly(const std::string& path);
    // Copies the file into private memory; a missing file gives an empty
    // storage. False when the file exists and cannot be read as a database.
    bool openMemoryCopy(const std::string& path);
    // An empty private storage in memory.
    bool openEmptyMemory();
    // Closes without committing: a writable storage's open transaction is
    // rolled back (callers commit first when they mean to keep changes).
    void close();
    bool isOpen() const { return db_ != nullptr; }
    bool isWritable() const { return writable_; }

    // Makes the changes since the last commit durable and opens the next
    // transaction. Nothing on a memory storage; false when SQLite refuses.
    bool commit();

    // Declares a view: creates its tables when missing, adds the missing
    // columns with empty values (0, empty bytes, empty text), and records the
    // description (in place of an earlier one of the same name, else at the
    // end). False for a malformed description.
    bool declare(const std::string& description);
    // The declared descriptions joined by ",".
    std::string structure();
    // Keeps exactly the descriptions of `structure`, in its order, and drops
    // the tables of every view no longer named there.
    bool restructure(const std::string& structure);

    // Creates an index (a hash map of the stored form, or a lookup aid) when
    // missing. Every name must be plain.
    bool ensureIndex(const std::string& index, const std::string& table, const std::vector<std::string>& columns);

    // Number of rows of a view's table (its largest "_row" + 1).
    int32_t rowCount(const std::string& table);

    // A prepared statement for the SQL, cached by its text. Table and column
    // names in the text must come from declared descriptions; every outside
    // value goes through a bound parameter.
    SqlQuery query(const std::string& sql);
    bool exec(const std::string& sql);

private:
    bool openFlags(const std::string& path, int flags);
    bool ensureStructureTable();
    bool readsAsDatabase();
    std::vector<std::string> declaredDescriptions();
    bool dropViewTables(const std::string& description);

    sqlite3* db_ = nullptr;
    bool writable_ = false;
    struct Cached {
        sqlite3_stmt* statement = nullptr;
        bool busy = false;  // a holder is using it; a nested use prepares its own
    };
    std::map<std::string, Cached> statements_;
};

// Quotes a plain name as an SQL identifier.
std::string sqlName(const std::string& name);

} // namespace QV::DB
