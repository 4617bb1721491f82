#pragma once
// The service engine's small persistent store, "pal.db": which version of
// each installed product the engine has seen (table inst_state, by UPID),
// and which version of each product resource is up to date (table
// rsrc_cache, by cache key and type). The table upd_cache is created with
// the schema and holds nothing.
//
// Versions are stored as four dotted parts ("5.6.8.0") and read back after
// the text is reduced to plain ASCII (a text with another byte reads as the
// zero version). UPIDs are stored in their 36-character form. Every value is
// a bound statement parameter, so a quote in a vendor, name or type is
// stored and found as it is.
//
// The store opens (and creates) its file on construction and creates the
// three tables when they are missing. A file that cannot be opened or
// created, and one that is no SQLite database, leave the store failing
// every call: getInstalledVersion answers 20, the tests false, the writers
// 25; nothing is thrown and nothing logged. isReady says whether the schema
// was there, so that the engine may make the file anew (it is a cache).
//
// Result codes: 0 success, 12 invalid data, 20 not found, 25 database
// failure.
//
// Thread safety: as SQLiteDatabase (serialised); a count and the insert or
// update that follows it are not one transaction.

#include "services/databases/resource_entry.h"
#include "services/databases/sqlite_database.h"
#include "services/support/service_log.h"
#include "services/support/upid.h"

#include "varave/gp/file_name.h"
#include "varave/gp/version_number.h"

#include <cstdint>
#include <string>

namespace QV::Pelvar {

// The vendor, "|" and the name, or the name alone without a vendor.
std::string makeResourceCacheKey(const ResourceEntry& resource);

class EngineDB : public SupportsLogging {
public:
    static constexpr const char* kFileName = "pal.db";

    static constexpr std::int32_t kOk = 0;
    static constexpr std::int32_t kInvalidData = 12;
    static constexpr std::int32_t kNotFound = 20;
    static constexpr std::int32_t kDatabaseFailure = 25;

    // Opens the file read-write, creating it, then creates the tables.
    explicit EngineDB(const GP::FileName& path);
    ~EngineDB() override;
    EngineDB(const EngineDB&) = delete;
    EngineDB& operator=(const EngineDB&) = delete;

    // Open, with the three tables there.
    bool isReady() const { return ready_; }

    // 0 with `out` set from the product's row; 20 (`out` unchanged) when
    // there is none or the query failed.
    std::int32_t getInstalledVersion(const qv::commons::UPID& upid, qv::commons::VersionNumber& out);
    bool hasInstalledVersion(const qv::commons::UPID& upid);
    // Updates the product's row or inserts one: 0, or 25 when the statement
    // failed.
    std::int32_t setInstalledVersion(const qv::commons::UPID& upid, const qv::commons::VersionNumber& version);

    // False for an empty name or type; otherwise whether a row of the cache
    // key and type holds a version not below the resource's.
    bool isResourceUpToDate(const ResourceEntry& resource);
    bool hasResourceVersion(const ResourceEntry& resource);
    // 12 (nothing written) for an empty name or type; otherwise updates or
    // inserts the row: 0, or 25.
    std::int32_t setResourceVersion(const ResourceEntry& resource);
    // Empties rsrc_cache: 0, or 25.
    std::int32_t clearResourceCache();

    // The names the registry's code calls the writers by.
    std::int32_t storeInstalledVersion(const qv::commons::UPID& upid, const qv::commons::VersionNumber& version)
    {
        return setInstalledVersion(upid, version);
    }
    std::int32_t storeResourceVersion(const ResourceEntry& resource) { return setResourceVersion(resource); }

private:
    SQLiteDatabase database_;
    bool ready_ = false;
};

} // namespace QV::Pelvar
