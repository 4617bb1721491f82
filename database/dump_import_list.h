#pragma once
// The import list of database dumps and the cache file that lets the start
// decide cheaply whether any dump needs importing: "Factory.vdb.cache" in the
// user folder records, per dump, its location, its modification date and, for
// a dump that could not be imported when last seen, the header facts that
// stopped it (its base folder and required components).
//
// Threads: an import list belongs to the job that built it; the comparison
// runs on the "bg jobs" thread, the import steps on the GUI thread. Store
// access takes the store's lock per operation.

#include "varave/gp/file_name.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace QV::DB {

inline constexpr const char* kDumpCacheFile = "Factory.vdb.cache";
inline constexpr int32_t kFactoryDump = 1;
inline constexpr int32_t kUnloadableDump = 0; // kept out of the cache

struct ImportListEntry {
    GP::FileName file;
    GP::FileName baseFolder;          // isNone() when the header names none
    std::set<std::string> components; // required components
    int32_t kind = kFactoryDump;
    // Last-write time in UTC, whole seconds; not-a-date-time until read.
    boost::posix_time::ptime date{boost::date_time::not_a_date_time};
    bool dirty = true;     // must be imported
    bool decided = false;  // importability known; the header need not be read again
};

using ImportList = std::vector<ImportListEntry>;

// A file's last-write time in UTC cut to whole seconds; not-a-date-time when
// it cannot be read.
boost::posix_time::ptime fileLastWriteTime(const GP::FileName& file);

// Appends every dump directly inside `folder` (no sub-folders, no hidden
// entries), in name order, as new entries. True when any was added.
bool appendDumpFiles(const GP::FileName& folder, ImportList& list);
// appendDumpFiles for the factory definition folder.
bool buildDumpImportList(ImportList& list);
// Marks the entries that need importing against "Factory.vdb.cache". True
// when any does, or the cache says nothing; false for an empty list.
bool compareWithCache(ImportList& list);
// Decides whether the entry can be imported now.
void checkImportable(ImportListEntry& entry);
// One step of the import job; true when the entry was imported.
bool importListEntry(ImportListEntry& entry);
// Rewrites "Factory.vdb.cache" (a temporary beside it, renamed over it)
// from the list's factory entries. False when it could not be written.
bool writeCacheFile(ImportList& list);
// Appends the cached entries of one cache file; nothing for a missing,
// unparsable or wrong-version file.
void readCacheFile(const GP::FileName& file, ImportList& list);

} // namespace QV::DB
