#pragma once
// QV::DB::ContentLibraries: what the content database needs to know about
// the registered content libraries (the instrument collections installed
// beside the program): lookups by id, the names of older libraries, a walk
// over the libraries, the demo content folder and whether a library's
// pre-built database ("db.cache") awaits its import.
//
// The library registry itself belongs to the program's base layer; the
// database reaches it only through this interface, installed once at start
// (setContentLibraries). Without an installation every lookup answers none.
//
// Threads: implementations answer from any thread (the "bg jobs" thread,
// loader threads, the GUI thread) and take no lock the caller could hold.
// setContentLibraries is called while no other thread uses the database.

#include "varave/gp/file_name.h"

#include <cstdint>
#include <optional>
#include <string>

namespace QV::DB {

// Library ids with a meaning of their own.
inline constexpr int32_t kFactoryLibraryId = 0;      // the program's own library
inline constexpr int32_t kLegacyLibraryId = 0x7fff;  // told apart by their sub-id
inline constexpr int32_t kLastLookedUpLibraryId = 0x5100; // higher ids (but 0x7fff) are never found

// One registered library, as a value.
struct LibraryRecord {
    int32_t id = 0;      // 16-bit id in 32 bits
    uint32_t subId = 0;  // the legacy code for id 0x7fff; 0 otherwise
    std::string name;    // UTF-8
    GP::FileName folder; // the library's folder; isNone() when it has none
};

class ContentLibraries {
public:
    virtual ~ContentLibraries() = default;

    // The library (id, subId); none for ids above 0x5100 other than 0x7fff
    // and for libraries not registered.
    virtual std::optional<LibraryRecord> find(int32_t id, uint32_t subId) const = 0;
    // The name of the older library whose 16-bit id is the upper half of
    // `identifier`; none when the table has no such library.
    virtual std::optional<std::string> olderLibraryName(uint32_t identifier) const = 0;
    // The library after `after` in map order (id, then sub-id), skipping ids
    // outside 1..0x4fff and up to 0x5100; the first such one for null; none
    // after the last.
    virtual std::optional<LibraryRecord> next(const LibraryRecord* after) const = 0;
    // The demo content folder; isNone() when there is none.
    virtual GP::FileName demoContentFolder() const = 0;
    // True when the library's id is 0x5100 or less, it has a "db.cache" and
    // that file is newer than the import recorded for the library, or no
    // import is recorded.
    virtual bool dbCacheImportNeeded(const LibraryRecord& library) const = 0;
};

// The installed libraries, or an empty registry (every lookup none, no demo
// folder, no import needed) when none is installed. Never null.
const ContentLibraries& contentLibraries();
// Installs the process's libraries; null goes back to the empty registry.
// The object must outlive its installation.
void setContentLibraries(const ContentLibraries* libraries);

} // namespace QV::DB
