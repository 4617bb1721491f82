#pragma once
// The owner of one SQLite connection, with the statement helpers the
// service's databases run their statements through: execute, and queries of
// one result column as texts or integers.
//
// Every value that comes from a caller or a data file is passed as a bound
// text parameter (?1, ?2, ... in the statement), never pasted into the
// statement text; only internal names (tables, columns) are part of it.
//
// Thread safety: the connection is opened in SQLite's serialised mode, so
// statements from several threads on one connection are kept apart by
// SQLite itself. Statements that belong together (a count and the insert
// that follows) are not one transaction. Opening and closing are for one
// thread while no other uses the connection.

#include "varave/gp/file_name.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace QV::Pelvar {

class SQLiteDatabase {
public:
    // SQLite's open flags, as callers pass them.
    static constexpr int kOpenReadOnly = 0x1;
    static constexpr int kOpenReadWrite = 0x2;
    static constexpr int kOpenCreate = 0x4;

    using Parameters = std::vector<std::string>;

    SQLiteDatabase();
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Opens the file (its full UTF-8 path) with the flags. Without the create
    // flag the file must exist already, else false without asking SQLite. An
    // open connection is closed first. False, the object closed, on failure.
    bool open(const GP::FileName& path, int flags);
    // Closes an open connection; the object counts as closed only when
    // SQLite reports success.
    void close();
    bool isOpen() const { return open_; }

    // Prepares the statement, binds the parameters as texts, steps until no
    // row comes and finalizes. True only when the last step reported
    // completion. False at once when not open.
    bool execute(const std::string& sql, const Parameters& parameters = {});
    // A query of exactly one result column (false, `out` unchanged,
    // otherwise): `out` is cleared, then receives column 0 of every row in
    // order. True when the last step reported completion.
    bool queryStrings(const std::string& sql, std::vector<std::string>& out, const Parameters& parameters = {});
    bool queryInts(const std::string& sql, std::vector<std::int32_t>& out, const Parameters& parameters = {});
    // queryInts with exactly one row: true and `out` set; false otherwise,
    // `out` unchanged.
    bool queryInt(const std::string& sql, std::int32_t& out, const Parameters& parameters = {});
    // A query of exactly two result columns, a text and an integer (false,
    // `out` unchanged, otherwise); a NULL text reads as empty.
    bool queryTextIntRows(const std::string& sql, std::vector<std::pair<std::string, std::int32_t>>& out,
                          const Parameters& parameters = {});
    // Three texts and an integer per row, likewise (four result columns).
    struct ResourceRow {
        std::string location;
        std::string name;
        std::string value;
        std::int32_t seqidx = 0;
    };
    bool queryResourceRows(const std::string& sql, std::vector<ResourceRow>& out, const Parameters& parameters = {});
    // The name the registry's code uses for queryStrings.
    bool queryColumn(const std::string& sql, std::vector<std::string>& out, const Parameters& parameters = {})
    {
        return queryStrings(sql, out, parameters);
    }

private:
    template <class Column, class Read>
    bool query(const std::string& sql, const Parameters& parameters, Column& out, Read read);

    sqlite3* handle_ = nullptr;
    bool open_ = false;
};

} // namespace QV::Pelvar
