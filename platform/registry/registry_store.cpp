#include "platform/registry/registry_store.h"

#include "platform/text/utf_text.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

namespace platform::registry {

namespace {

std::string foldName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Splits a backslash-separated key path into its components. Empty
// components (doubled or trailing separators) are skipped, as the registry
// does for a trailing one.
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string envOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::mutex gRightsMutex;
std::optional<bool> gMachineRights;
std::optional<bool> gAlreadyElevated;

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& bind(int i, int64_t v)
    {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, std::string_view v)
    {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, std::span<const uint8_t> v)
    {
        // A zero-length blob must still be a blob, not NULL.
        static const uint8_t none = 0;
        sqlite3_bind_blob(stmt_, i, v.empty() ? &none : v.data(), static_cast<int>(v.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const
    {
        const auto* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::vector<uint8_t> blob(int col) const
    {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
        const int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Commits on success, rolls back otherwise. Inside a write batch (a
// transaction already open on the connection) it joins that one: the batch
// commits.
class Transaction {
public:
    explicit Transaction(sqlite3* db)
        : db_(db), joined_(sqlite3_get_autocommit(db) == 0), begun_(joined_ || exec(db, "BEGIN IMMEDIATE"))
    {
    }
    ~Transaction()
    {
        if (begun_ && !joined_ && !done_)
            exec(db_, "ROLLBACK");
    }
    bool begun() const { return begun_; }
    bool commit()
    {
        done_ = true;
        return joined_ || exec(db_, "COMMIT");
    }

private:
    sqlite3* db_;
    bool joined_;
    bool begun_;
    bool done_ = false;
};

// The names damaged hive files were kept under, until they are told.
std::mutex gSetAsideMutex;
std::string gSetAside[2];

} // namespace

// One hive file with its connection. The connection is opened lazily: reads
// of a hive whose file does not exist see an empty hive and create nothing.
class HiveFile {
public:
    HiveFile(Hive hive, std::string path) : hive_(hive), path_(std::move(path)) {}
    ~HiveFile() { sqlite3_close_v2(db_); }
    const std::string& path() const { return path_; }
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    Hive hive() const { return hive_; }
    // Recursive: a write batch holds it while the writes it gathers take it.
    std::recursive_mutex& mutex() { return mutex_; }

    bool canWrite()
    {
        if (hive_ == Hive::currentUser)
            return true;
        return machineWritableAt(path_);
    }

    // The connection for reading, or null when the hive has no file yet.
    sqlite3* reader()
    {
        if (db_)
            return db_;
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0)
            return nullptr;
        openConnection(false);
        return db_;
    }

    // The connection for writing, creating the file and its folder; null when
    // that is not possible.
    sqlite3* writer()
    {
        if (!canWrite())
            return nullptr;
        if (db_ && !readOnly_)
            return db_;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
        openConnection(true);
        return readOnly_ ? nullptr : db_;
    }

    static bool machineWritableAt(const std::string& path)
    {
        {
            std::lock_guard lock(gRightsMutex);
            if (gMachineRights)
                return *gMachineRights;
        }
        // The file and its folder must be writable (the journal lives
        // beside the file); a missing folder must be creatable in the
        // nearest existing folder above it.
        std::error_code ec;
        const std::filesystem::path file(path);
        if (std::filesystem::exists(file, ec))
            return ::access(file.c_str(), W_OK) == 0 && ::access(file.parent_path().c_str(), W_OK) == 0;
        for (auto p = file.parent_path(); !p.empty(); p = p.parent_path()) {
            if (std::filesystem::exists(p, ec))
                return std::filesystem::is_directory(p, ec) && ::access(p.c_str(), W_OK) == 0;
            if (p == p.parent_path())
                break;
        }
        return false;
    }

private:
    // A file that is not a whole store (cut short, overwritten) fails every
    // read and every write: nothing set from then on would ever be kept, not
    // even the audio device, so the program could not get past its audio
    // setup. The file is renamed aside, with its journal, and the hive starts
    // empty; a folder that cannot be written keeps it as it is.
    void openConnection(bool create)
    {
        openSqlite(create);
        if (!db_ || !damaged() || !setAsideDamagedFile())
            return;
        openSqlite(true);
    }

    bool damaged()
    {
        Statement check(db_, "PRAGMA quick_check");
        if (!check.ok())
            return isDamageCode(sqlite3_errcode(db_));
        int rc = check.step();
        if (rc != SQLITE_ROW)
            return isDamageCode(rc);
        return check.text(0) != "ok";
    }

    static bool isDamageCode(int rc)
    {
        rc &= 0xff;
        return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
    }

    bool setAsideDamagedFile()
    {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        std::error_code ec;
        std::string aside = path_ + ".damaged";
        for (int n = 2; std::filesystem::exists(aside, ec) && n < 1000; ++n)
            aside = path_ + ".damaged-" + std::to_string(n);
        if (std::rename(path_.c_str(), aside.c_str()) != 0)
            return false;
        // A journal left beside a new file would be played into it.
        const std::string journal = path_ + "-journal";
        if (std::filesystem::exists(journal, ec))
            std::rename(journal.c_str(), (aside + "-journal").c_str());
        std::lock_guard lock(gSetAsideMutex);
        gSetAside[hive_ == Hive::currentUser ? 0 : 1] = aside;
        return true;
    }

    void openSqlite(bool create)
    {
        int flags = SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                  : SQLITE_OPEN_READWRITE);
        readOnly_ = false;
        if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
            if (create || sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                          nullptr) != SQLITE_OK) {
                sqlite3_close_v2(db_);
                db_ = nullptr;
                return;
            }
            readOnly_ = true;
        }
        sqlite3_busy_timeout(db_, 5000);
        // A rollback journal with full syncs: every commit is atomic and
        // durable, and a reader needs no write access to the folder.
        exec(db_, "PRAGMA synchronous=FULL");
        if (!readOnly_) {
            exec(db_, "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, "
                      "name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold))");
            exec(db_, "CREATE TABLE IF NOT EXISTS entries(key INTEGER NOT NULL, name TEXT NOT NULL, "
                      "fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, "
                      "PRIMARY KEY(key, fold))");
        }
    }

    Hive hive_;
    std::string path_;
    std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;
};

namespace {

std::mutex gStoreMutex;
std::shared_ptr<HiveFile> gHives[2];

std::shared_ptr<HiveFile> hiveFile(Hive hive)
{
    std::lock_guard lock(gStoreMutex);
    auto& slot = gHives[hive == Hive::currentUser ? 0 : 1];
    // A connection made while the environment named another file is not
    // the hive's any more: it is dropped (keys still open keep theirs).
    std::string path = hiveFilePath(hive);
    if (!slot || slot->path() != path)
        slot = std::make_shared<HiveFile>(hive, std::move(path));
    return slot;
}

// Looks up one child key; 0 when missing or on error.
int64_t childId(sqlite3* db, int64_t parent, std::string_view name)
{
    Statement q(db, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    q.bind(1, parent).bind(2, foldName(name));
    return q.step() == SQLITE_ROW ? q.int64(0) : 0;
}

// Runs `write` on the hive's connection for writing, under the hive's lock.
// badArgument without a hive; accessDenied for a handle that may not write or
// a hive that cannot be written; ioError when the file cannot be opened.
template <class Write> Status withWriter(HiveFile* hive, bool writable, Write&& write)
{
    if (!hive)
        return Status::badArgument;
    if (!writable)
        return Status::accessDenied;
    std::lock_guard lock(hive->mutex());
    sqlite3* db = hive->writer();
    if (!db)
        return hive->canWrite() ? Status::ioError : Status::accessDenied;
    return write(db);
}

// Runs `read` on the hive's connection for reading, under the hive's lock.
// badArgument without a hive; notFound when the hive has no file yet.
template <class Read> Status withReader(HiveFile* hive, Read&& read)
{
    if (!hive)
        return Status::badArgument;
    std::lock_guard lock(hive->mutex());
    sqlite3* db = hive->reader();
    if (!db)
        return Status::notFound;
    return read(db);
}

// The outcome of stepping a query that answers one row.
Status rowStatus(int rc)
{
    if (rc == SQLITE_DONE)
        return Status::notFound;
    return rc == SQLITE_ROW ? Status::ok : Status::ioError;
}

} // namespace

std::string viewPath(Hive hive, View view, std::string_view path)
{
    std::string out(path);
    if (hive != Hive::localMachine || view != View::bits32)
        return out;
    auto parts = splitPath(path);
    if (parts.empty() || foldName(parts[0]) != "software")
        return out;
    if (parts.size() > 1 && foldName(parts[1]) == "wow6432node")
        return out;
    std::string result(parts[0]);
    result += "\\Wow6432Node";
    for (size_t i = 1; i < parts.size(); ++i) {
        result += '\\';
        result += parts[i];
    }
    return result;
}

std::vector<uint8_t> valueDataFromText(std::u16string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    for (char16_t u : text) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

bool isTextType(ValueType t)
{
    return t == ValueType::sz || t == ValueType::expandSz || t == ValueType::multiSz;
}

std::vector<uint8_t> valueDataFromDword(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::u16string textFromValueData(std::span<const uint8_t> data)
{
    std::u16string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (u == 0)
            break;
        out += u;
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) { return platform::text::utf16FromUtf8(text); }

std::string utf8FromUtf16(std::u16string_view s) { return platform::text::utf8FromUtf16(s); }

std::string hiveFilePath(Hive hive)
{
    if (hive == Hive::currentUser) {
        const std::string config = envOr("XDG_CONFIG_HOME", envOr("HOME", "/tmp") + "/.config");
        return config + "/Quorvane/registry-user.sqlite";
    }
    return envOr("QV_MACHINE_DIR", "/var/lib/Quorvane") + "/registry-machine.sqlite";
}

std::string takeSetAsideFile(Hive hive)
{
    std::shared_ptr<HiveFile> file = hiveFile(hive);
    {
        std::lock_guard lock(file->mutex());
        file->reader();
    }
    std::lock_guard lock(gSetAsideMutex);
    return std::exchange(gSetAside[hive == Hive::currentUser ? 0 : 1], std::string());
}

void closeStore()
{
    std::lock_guard lock(gStoreMutex);
    gHives[0].reset();
    gHives[1].reset();
}

WriteBatch::WriteBatch(Hive hive) : hive_(hiveFile(hive))
{
    hive_->mutex().lock();
    sqlite3* db = hive_->writer();
    // Within an outer batch the writes already gather there.
    open_ = db && sqlite3_get_autocommit(db) != 0 && exec(db, "BEGIN IMMEDIATE");
}

WriteBatch::~WriteBatch()
{
    if (open_) {
        sqlite3* db = hive_->writer();
        if (db && !exec(db, "COMMIT"))
            exec(db, "ROLLBACK");
    }
    hive_->mutex().unlock();
}

void setMachineWriteRights(std::optional<bool> allowed)
{
    std::lock_guard lock(gRightsMutex);
    gMachineRights = allowed;
}

bool machineHiveWritable()
{
    return hiveFile(Hive::localMachine)->canWrite();
}

void setAlreadyElevated(std::optional<bool> elevated)
{
    std::lock_guard lock(gRightsMutex);
    gAlreadyElevated = elevated;
}

bool alreadyElevated()
{
    std::lock_guard lock(gRightsMutex);
    return gAlreadyElevated ? *gAlreadyElevated : ::geteuid() == 0;
}

Status Key::open(Hive hive, View view, std::string_view path, bool forWriting, Key& out)
{
    Key root;
    root.hive_ = hiveFile(hive);
    return root.openSubKey(viewPath(hive, view, path), forWriting, out);
}

Status Key::create(Hive hive, View view, std::string_view path, Key& out)
{
    out.close();
    auto file = hiveFile(hive);
    return withWriter(file.get(), true, [&](sqlite3* db) {
        Transaction tx(db);
        if (!tx.begun())
            return Status::ioError;
        int64_t id = 0;
        const std::string full = viewPath(hive, view, path);
        for (auto part : splitPath(full)) {
            int64_t child = childId(db, id, part);
            if (child == 0) {
                Statement ins(db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
                ins.bind(1, id).bind(2, part).bind(3, foldName(part));
                if (ins.step() != SQLITE_DONE)
                    return Status::ioError;
                child = sqlite3_last_insert_rowid(db);
            }
            id = child;
        }
        if (!tx.commit())
            return Status::ioError;
        out.hive_ = std::move(file);
        out.id_ = id;
        out.writable_ = true;
        return Status::ok;
    });
}

void Key::close()
{
    hive_.reset();
    id_ = 0;
    writable_ = false;
}

Status Key::queryValue(std::string_view name, Value& out) const
{
    return withReader(hive_.get(), [&](sqlite3* db) {
        Statement q(db, "SELECT name, type, data FROM entries WHERE key=?1 AND fold=?2");
        q.bind(1, id_).bind(2, foldName(name));
        const Status status = rowStatus(q.step());
        if (status != Status::ok)
            return status;
        out.name = q.text(0);
        out.type = static_cast<ValueType>(q.int64(1));
        out.data = q.blob(2);
        return Status::ok;
    });
}

Status Key::setValue(std::string_view name, ValueType type, std::span<const uint8_t> data)
{
    return withWriter(hive_.get(), writable_, [&](sqlite3* db) {
        // The key may have been deleted through another handle meanwhile.
        if (id_ != 0) {
            Statement k(db, "SELECT 1 FROM keys WHERE id=?1");
            k.bind(1, id_);
            if (k.step() != SQLITE_ROW)
                return Status::notFound;
        }
        // An existing value keeps the case of its name, as the registry does.
        Statement up(db, "INSERT INTO entries(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                         "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
        up.bind(1, id_).bind(2, name).bind(3, foldName(name)).bind(4, static_cast<int64_t>(type)).bindBlob(5, data);
        return up.step() == SQLITE_DONE ? Status::ok : Status::ioError;
    });
}

Status Key::deleteValue(std::string_view name)
{
    return withWriter(hive_.get(), writable_, [&](sqlite3* db) {
        Statement del(db, "DELETE FROM entries WHERE key=?1 AND fold=?2");
        del.bind(1, id_).bind(2, foldName(name));
        if (del.step() != SQLITE_DONE)
            return Status::ioError;
        return sqlite3_changes(db) > 0 ? Status::ok : Status::notFound;
    });
}

Status Key::openSubKey(std::string_view path, bool forWriting, Key& out) const
{
    if (!hive_)
        return Status::badArgument;
    auto file = hive_;
    const int64_t base = id_;
    out.close();
    std::lock_guard lock(file->mutex());
    if (forWriting && !file->canWrite())
        return Status::accessDenied;
    sqlite3* db = file->reader();
    int64_t id = base;
    for (auto part : splitPath(path)) {
        id = db ? childId(db, id, part) : 0;
        if (id == 0)
            return Status::notFound;
    }
    out.hive_ = std::move(file);
    out.id_ = id;
    out.writable_ = forWriting;
    return Status::ok;
}

Status Key::subKeyName(size_t index, std::string& out) const
{
    return withReader(hive_.get(), [&](sqlite3* db) {
        Statement q(db, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2");
        q.bind(1, id_).bind(2, static_cast<int64_t>(index));
        const Status status = rowStatus(q.step());
        if (status == Status::ok)
            out = q.text(0);
        return status;
    });
}

Status Key::valueNames(std::vector<std::string>& out) const
{
    out.clear();
    return withReader(hive_.get(), [&](sqlite3* db) {
        Statement q(db, "SELECT name FROM entries WHERE key=?1 ORDER BY fold");
        q.bind(1, id_);
        int step = q.step();
        for (; step == SQLITE_ROW; step = q.step())
            out.push_back(q.text(0));
        return step == SQLITE_DONE ? Status::ok : Status::ioError;
    });
}

Status Key::deleteSubKey(std::string_view path)
{
    // An empty path names the key itself, which is no sub-key.
    const auto parts = splitPath(path);
    if (parts.empty())
        return Status::badArgument;
    return withWriter(hive_.get(), writable_, [&](sqlite3* db) {
        Transaction tx(db);
        if (!tx.begun())
            return Status::ioError;
        int64_t id = id_;
        for (auto part : parts) {
            id = childId(db, id, part);
            if (id == 0)
                return Status::notFound;
        }
        Statement kids(db, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
        kids.bind(1, id);
        if (kids.step() == SQLITE_ROW)
            return Status::hasSubKeys;
        Statement delValues(db, "DELETE FROM entries WHERE key=?1");
        delValues.bind(1, id);
        Statement delKey(db, "DELETE FROM keys WHERE id=?1");
        delKey.bind(1, id);
        if (delValues.step() != SQLITE_DONE || delKey.step() != SQLITE_DONE)
            return Status::ioError;
        return tx.commit() ? Status::ok : Status::ioError;
    });
}

Status Key::flush() const
{
    return hive_ ? Status::ok : Status::badArgument;
}

} // namespace platform::registry
