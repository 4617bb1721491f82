#include "services/databases/engine_db.h"

#include "varave/gp/string_utils.h"
#include "varave/gp/uuid.h"

namespace QV::Pelvar {

namespace {

// The schema, issued on every start; the tables are made when missing.
const char* const kInstStateSchema =
    "                                 CREATE TABLE IF NOT EXISTS inst_state (                                    upid    varchar(36) NOT NULL,                                   version varchar(16) NOT NULL,                                   PRIMARY KEY (upid)                                 );";
const char* const kResourceCacheSchema =
    "                      CREATE TABLE IF NOT EXISTS rsrc_cache (                         level_1 varchar(64) NOT NULL,                        type    varchar(32) NOT NULL,                        version varchar(16) NOT NULL,                        PRIMARY KEY (level_1, type)                      );";
const char* const kUpdateCacheSchema =
    "                      CREATE TABLE IF NOT EXISTS upd_cache (                       update_id    varchar(32) NOT NULL,                      PRIMARY KEY (update_id)                      );";

std::string engineVersionText(const qv::commons::VersionNumber& version)
{
    return qv::commons::VersionNumber::toString(version, 4);
}

qv::commons::VersionNumber storedVersion(const std::string& text)
{
    return qv::commons::VersionNumber::fromString(GP::toASCII(text));
}

bool namesResource(const ResourceEntry& resource) { return !resource.name.empty() && !resource.type.empty(); }

} // namespace

std::string makeResourceCacheKey(const ResourceEntry& resource)
{
    return resource.vendor.empty() ? resource.name : resource.vendor + "|" + resource.name;
}

EngineDB::EngineDB(const GP::FileName& path)
    : SupportsLogging(0)
{
    if (!database_.open(path, SQLiteDatabase::kOpenReadWrite | SQLiteDatabase::kOpenCreate))
        return;
    ready_ = database_.execute(kInstStateSchema) && database_.execute(kResourceCacheSchema)
        && database_.execute(kUpdateCacheSchema);
}

EngineDB::~EngineDB() { database_.close(); }

std::int32_t EngineDB::getInstalledVersion(const qv::commons::UPID& upid, qv::commons::VersionNumber& out)
{
    std::vector<std::string> versions;
    if (!database_.queryStrings("SELECT version FROM inst_state WHERE upid=?1;", versions, { GP::uuidToString(upid) })
        || versions.empty())
        return kNotFound;
    out = storedVersion(versions.front());
    return kOk;
}

bool EngineDB::hasInstalledVersion(const qv::commons::UPID& upid)
{
    std::int32_t count = 0;
    return database_.queryInt("SELECT COUNT(*) FROM inst_state WHERE upid=?1;", count, { GP::uuidToString(upid) })
        && count > 0;
}

std::int32_t EngineDB::setInstalledVersion(const qv::commons::UPID& upid, const qv::commons::VersionNumber& version)
{
    const std::string upidText = GP::uuidToString(upid);
    const bool stored = hasInstalledVersion(upid)
        ? database_.execute("UPDATE inst_state set version = ?1 WHERE upid = ?2;", { engineVersionText(version), upidText })
        : database_.execute("INSERT INTO inst_state ( upid, version ) values(?1, ?2);",
                            { upidText, engineVersionText(version) });
    return stored ? kOk : kDatabaseFailure;
}

bool EngineDB::isResourceUpToDate(const ResourceEntry& resource)
{
    if (!namesResource(resource))
        return false;
    std::vector<std::string> versions;
    if (!database_.queryStrings("SELECT version FROM rsrc_cache WHERE level_1=?1 AND type=?2;", versions,
                                { makeResourceCacheKey(resource), resource.type })
        || versions.empty())
        return false;
    return resource.version <= storedVersion(versions.front());
}

bool EngineDB::hasResourceVersion(const ResourceEntry& resource)
{
    if (!namesResource(resource))
        return false;
    std::int32_t count = 0;
    return database_.queryInt("SELECT COUNT(*) FROM rsrc_cache WHERE level_1=?1 AND type=?2;", count,
                              { makeResourceCacheKey(resource), resource.type })
        && count > 0;
}

std::int32_t EngineDB::setResourceVersion(const ResourceEntry& resource)
{
    if (!namesResource(resource))
        return kInvalidData;
    const std::string key = makeResourceCacheKey(resource);
    const bool stored = hasResourceVersion(resource)
        ? database_.execute("UPDATE rsrc_cache SET version=?1 WHERE level_1=?2 AND type=?3;",
                            { engineVersionText(resource.version), key, resource.type })
        : database_.execute("INSERT INTO rsrc_cache ( level_1, type, version ) VALUES (?1, ?2, ?3);",
                            { key, resource.type, engineVersionText(resource.version) });
    return stored ? kOk : kDatabaseFailure;
}

std::int32_t EngineDB::clearResourceCache()
{
    return database_.execute("DELETE FROM rsrc_cache") ? kOk : kDatabaseFailure;
}

} // namespace QV::Pelvar
