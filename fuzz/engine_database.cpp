// The engine database over a file of the input: "pal.db" opened (its schema
// made when missing), every query and writer run on it, a second connection
// to the written file, and the one-column queries on the raw connection.

#include "fuzz_support.h"

#include "services/databases/engine_db.h"
#include "services/databases/sqlite_database.h"

#include "varave/gp/file_type.h"
#include "varave/gp/uuid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace QV::Pelvar;

const qv::commons::UPID kUpid { 0x6b, 0x4c, 0x8f, 0x0e, 0x2f, 0x5a, 0x4d, 0x3a,
                                0x9a, 0x51, 0x1c, 0x2b, 0x3d, 0x4e, 0x5f, 0x60 };

void useStore(const QV::GP::FileName& path)
{
    EngineDB db(path);
    qv::commons::VersionNumber version;
    db.getInstalledVersion(kUpid, version);
    db.hasInstalledVersion(kUpid);
    db.setInstalledVersion(kUpid, qv::commons::VersionNumber(1, 2, 3, 4));
    db.getInstalledVersion(kUpid, version);
    const ResourceEntry entry { qv::commons::VersionNumber(2, 0, 0, 0), "Maker \"Q\"", "Library", "preset" };
    db.isResourceUpToDate(entry);
    db.hasResourceVersion(entry);
    db.setResourceVersion(entry);
    db.isResourceUpToDate(entry);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::GP::registerPredefinedFileTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QV::GP::FileName path(fuzz::writeScratchFile(EngineDB::kFileName, data, size));
    useStore(path);
    SQLiteDatabase raw;
    if (raw.open(path, SQLiteDatabase::kOpenReadOnly)) {
        std::vector<std::string> texts;
        raw.queryStrings("SELECT version FROM inst_state", texts);
        raw.queryStrings("SELECT level_1 || type || version FROM rsrc_cache", texts);
        std::vector<std::int32_t> numbers;
        raw.queryInts("SELECT COUNT(*) FROM upd_cache", numbers);
        std::int32_t count = 0;
        raw.queryInt("SELECT COUNT(*) FROM sqlite_master", count);
        raw.close();
    }
    useStore(path);
    EngineDB(path).clearResourceCache();
    return 0;
}
