#include "services/databases/sqlite_database.h"

#include "varave/gp/file_system.h"

#include <sqlite3.h>

namespace QV::Pelvar {

namespace {

// A prepared statement, finalized on every path.
class PreparedStatement {
public:
    PreparedStatement(sqlite3* handle, const std::string& sql, const SQLiteDatabase::Parameters& parameters)
    {
        // The byte count includes the terminating zero.
        if (sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size() + 1), &statement_, nullptr) != SQLITE_OK
            || statement_ == nullptr)
            return;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (sqlite3_bind_text(statement_, int(i + 1), parameters[i].data(), int(parameters[i].size()),
                                  SQLITE_TRANSIENT)
                != SQLITE_OK)
                return;
        bound_ = true;
    }
    ~PreparedStatement() { sqlite3_finalize(statement_); }
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    bool ready() const { return statement_ != nullptr && bound_; }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
    bool bound_ = false;
};

} // namespace

SQLiteDatabase::SQLiteDatabase() = default;

SQLiteDatabase::~SQLiteDatabase() { close(); }

bool SQLiteDatabase::open(const GP::FileName& path, int flags)
{
    close();
    if ((flags & kOpenCreate) == 0 && !GP::exists(path))
        return false;
    sqlite3* handle = nullptr;
    // Serialised: one connection may be used from several threads.
    const int result = sqlite3_open_v2(path.fullPath().c_str(), &handle, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK || handle == nullptr) {
        sqlite3_close(handle); // a handle comes back on most failures too
        return false;
    }
    handle_ = handle;
    open_ = true;
    return true;
}

void SQLiteDatabase::close()
{
    if (handle_ == nullptr)
        return;
    if (sqlite3_close(handle_) == SQLITE_OK) {
        handle_ = nullptr;
        open_ = false;
    }
}

bool SQLiteDatabase::execute(const std::string& sql, const Parameters& parameters)
{
    if (!open_)
        return false;
    const PreparedStatement statement(handle_, sql, parameters);
    if (!statement.ready())
        return false;
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW)
        step = sqlite3_step(statement.get());
    return step == SQLITE_DONE;
}

template <class Column, class Read>
bool SQLiteDatabase::query(const std::string& sql, const Parameters& parameters, Column& out, Read read)
{
    if (!open_)
        return false;
    const PreparedStatement statement(handle_, sql, parameters);
    if (!statement.ready() || sqlite3_column_count(statement.get()) != 1)
        return false;
    out.clear();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        out.push_back(read(statement.get()));
    return step == SQLITE_DONE;
}

bool SQLiteDatabase::queryStrings(const std::string& sql, std::vector<std::string>& out, const Parameters& parameters)
{
    return query(sql, parameters, out, [](sqlite3_stmt* statement) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        return text ? std::string(reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(statement, 0)))
                    : std::string();
    });
}

bool SQLiteDatabase::queryInts(const std::string& sql, std::vector<std::int32_t>& out, const Parameters& parameters)
{
    return query(sql, parameters, out,
                 [](sqlite3_stmt* statement) { return std::int32_t(sqlite3_column_int(statement, 0)); });
}

bool SQLiteDatabase::queryInt(const std::string& sql, std::int32_t& out, const Parameters& parameters)
{
    std::vector<std::int32_t> values;
    if (!queryInts(sql, values, parameters) || values.size() != 1)
        return false;
    out = values.front();
    return true;
}

bool SQLiteDatabase::queryTextIntRows(const std::string& sql, std::vector<std::pair<std::string, std::int32_t>>& out,
                                      const Parameters& parameters)
{
    if (!open_)
        return false;
    const PreparedStatement statement(handle_, sql, parameters);
    if (!statement.ready() || sqlite3_column_count(statement.get()) != 2)
        return false;
    out.clear();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement.get(), 0);
        out.emplace_back(text ? std::string(reinterpret_cast<const char*>(text),
                                            std::size_t(sqlite3_column_bytes(statement.get(), 0)))
                              : std::string(),
                         std::int32_t(sqlite3_column_int(statement.get(), 1)));
    }
    return step == SQLITE_DONE;
}

bool SQLiteDatabase::queryResourceRows(const std::string& sql, std::vector<ResourceRow>& out,
                                       const Parameters& parameters)
{
    if (!open_)
        return false;
    const PreparedStatement statement(handle_, sql, parameters);
    if (!statement.ready() || sqlite3_column_count(statement.get()) != 4)
        return false;
    const auto textAt = [&statement](int column) {
        const unsigned char* text = sqlite3_column_text(statement.get(), column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  std::size_t(sqlite3_column_bytes(statement.get(), column)))
                    : std::string();
    };
    out.clear();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        out.push_back({textAt(0), textAt(1), textAt(2), std::int32_t(sqlite3_column_int(statement.get(), 3))});
    return step == SQLITE_DONE;
}

} // namespace QV::Pelvar
