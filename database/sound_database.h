#pragma once
// SoundDatabase: the open content database of the process: its data storage
// (ContentTables over an SQLite file, or over a private memory copy when
// this instance may not write), the instance lock, the open-state flags and
// the caches of queries and sorts.
//
// openSoundDatabase / closeSoundDatabase keep the one database of the
// process; every store operation (QV::DB::Database) holds the database
// critical section, which is re-entrant and lives for the whole process, so
// a thread waiting in it while another closes the database wakes to a
// closed store (whose operations answer -1, empty or false).
//
// Threads: construction, destruction and every member under the database
// critical section (openSoundDatabase and closeSoundDatabase take it).

#include "database/content_tables.h"
#include "database/instance_lock.h"
#include "database/item_set.h"
#include "database/lru_cache.h"
#include "database/query.h"
#include "database/sql_storage.h"

#include "varave/gp/critical_section.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV::DB {

// One cached sort order: the items placed so far, in order, and the set of
// those items.
struct SortOrder {
    Query::SortKey sortKey;
    std::vector<int32_t> order;
    ItemSet covered;
};

class SoundDatabase {
public:
    // Opens the data storage at `path` and the lock storage at `path` +
    // "Lock". readOnly asks never to write; checkName makes a stored
    // product name other than `productName` read-only ("corrupt"). A data
    // storage SQLite cannot read gives an empty read-only store; its file is
    // left as it is.
    SoundDatabase(const std::string& productName, const std::string& path, bool checkName, bool readOnly);
    // A writable instance empties its lock row and commits both storages.
    ~SoundDatabase();
    SoundDatabase(const SoundDatabase&) = delete;
    SoundDatabase& operator=(const SoundDatabase&) = delete;

    bool isReadOnly() const { return readOnly_; }
    bool nameMatched() const { return nameMatched_; }
    bool newerVersion() const { return newerVersion_; }
    bool readOnlyRequested() const { return readOnlyRequested_; }
    // Another instance held the write lock at the open.
    bool lockRefused() const { return lockRefused_; }
    // The version stored before this open's upgrade (13 for a new storage).
    int32_t openedVersion() const { return openedVersion_; }

    // Commits the data storage; nothing when read-only.
    void commit();

    ContentTables& tables() { return tables_; }

    // --- caches (Database and the query code use them) --------------------
    LruCache<std::string, ItemSet>& textCache() { return textCache_; }
    LruCache<int32_t, ItemSet>& criteriaCache() { return criteriaCache_; }
    LruCache<int32_t, SortOrder>& sortCache() { return sortCache_; }
    // Per key: item -> its entry for that key (-1 when none).
    std::unordered_map<int32_t, std::unordered_map<int32_t, int32_t>>& valueCache() { return valueCache_; }
    // Collation ranks of the string rows: (upper-case text, row) in order,
    // and each row's position there.
    std::vector<std::pair<std::string, int32_t>>& rankedTexts() { return rankedTexts_; }
    std::vector<int32_t>& ranks() { return ranks_; }

private:
    SqlStorage data_;
    ContentTables tables_{data_};
    InstanceLock lock_;
    bool readOnly_ = false;
    bool readOnlyRequested_ = false;
    bool nameMatched_ = true;
    bool newerVersion_ = false;
    bool lockRefused_ = false;
    int32_t openedVersion_ = kCurrentVersion;

    LruCache<int32_t, SortOrder> sortCache_{10};
    LruCache<std::string, ItemSet> textCache_{30};
    LruCache<int32_t, ItemSet> criteriaCache_{20};
    std::unordered_map<int32_t, std::unordered_map<int32_t, int32_t>> valueCache_;
    std::vector<std::pair<std::string, int32_t>> rankedTexts_;
    std::vector<int32_t> ranks_;
};

// The database critical section: created on first use, never destroyed.
QV::GP::CriticalSection& databaseLock();

// Opens the process's database once; a second call while open does nothing.
// Sets the warning text when the instance is read-only.
void openSoundDatabase(const std::string& productName, const std::string& path, bool checkName, bool readOnly);
// Closes it (committing a writable instance); nothing when closed.
void closeSoundDatabase();
// True while open.
bool isDatabaseOpen();
// The open database, or null. Only under databaseLock().
SoundDatabase* currentSoundDatabase();
// What to tell the user about this instance's changes; empty when nothing.
std::string databaseWarningText();

// At start: when the folder has no current data storage but one under the
// earlier name, copies it to the current name (never over an existing file;
// the old file stays). True when copied.
bool copyOldDataStorage(const std::string& folder);

} // namespace QV::DB
