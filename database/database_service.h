#pragma once
// The content database service: bringing the database up at application
// start (folders, the storage file, the store opened and the attribute
// definitions loaded on the "bg jobs" thread), the content check that tells
// the database tab an import is due, the stop at exit, the reset that starts
// afresh, and the status queries.
//
// Stored locations are kept portable as a variable and a rest: the variable
// names a folder the program knows ("presetsdir", "databasedir",
// "zantrellibdir", "zantreldemolibdir", or "librarydir" for any content
// library), the rest is the file URL below it. expandPathVariable and
// contractPathVariable convert between that form and file names; the store
// uses them as its location resolver and splitter once the content job has
// built the tables.
//
// Threads: start, stop, reset and prepareDatabaseContent on the GUI thread
// (the start also from the thread that resets). The flags are atomic. The
// variable tables are written by the content job on "bg jobs" (or by the
// caller of buildPathVariableTables) under their own lock and read from any
// thread.

#include "database/dump_import_list.h"

#include "varave/gp/file_name.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace QV::DB {

// The folder below the program's folder in the user's local application data
// that holds the storage, and the folder below the program's folder in the
// common program files that holds the factory definitions and dumps.
inline constexpr const char* kUserDatabaseFolderName = "Db";
inline constexpr const char* kFactoryDatabaseFolderName = "Database";

// The variable names of stored locations.
inline constexpr const char* kPresetsVariable = "presetsdir";
inline constexpr const char* kDatabaseVariable = "databasedir";
inline constexpr const char* kFactoryLibraryVariable = "zantrellibdir";
inline constexpr const char* kDemoLibraryVariable = "zantreldemolibdir";
inline constexpr const char* kLibraryVariable = "librarydir";

// --- Start, stop, reset ------------------------------------------------------------

// Creates the "bg jobs" thread when there is none, counts the start, creates
// the user database folder (every missing level), copies the older storage
// file to the current name when only it exists, then opens the store, loads
// the attribute definitions and enables the database: as three counted jobs
// with inBackground, else at once on the calling thread. The folder scan's
// per-file import is installed first, and the file-type proxies are
// registered afterwards.
void startDatabaseService(bool inBackground);
// With commitFirst, commits when enabled and writable. Counts the start
// undone; the last stop destroys the thread (dropping queued jobs), disables
// the database, closes the store and drops the proxies and the per-file
// import. An earlier stop queues nothing that
// would close the store the remaining starts still use.
void stopDatabaseService(bool commitFirst);
// Closes the store, disables the database, deletes the storage file and the
// older one with SQLite's side files, and starts again at once (the start
// count stays as it was).
void resetDatabase();
// Installs the sound-info hooks and queues the content job (path-variable
// tables, then the checks that set the content-changed flag).
void prepareDatabaseContent();

// --- Status ----------------------------------------------------------------------

// True while not enabled, else the store's read-only flag.
bool isDatabaseReadOnly();
// The database is ready for queries: enabled and no folder scan running.
bool isDatabaseReady();
// True when enabled and the store found its storage corrupt.
bool isDatabaseCorrupt();
// A corrupt store is read-only, yet a reset is the one way to a working
// database again: true when the store is corrupt and no other instance holds
// the instance lock of the files a reset deletes.
bool corruptDatabaseMayBeReset();
// Commits when enabled; nothing otherwise.
void commitDatabase();
// Starts not yet undone by a stop.
int32_t databaseStartCount();
// Opening the store left a message for the user. The database tab reads and
// clears it.
bool openMessageFlag();
void clearOpenMessageFlag();
// The content job found an import due. The database tab reads and clears it.
bool contentChangedFlag();
void clearContentChangedFlag();

// local app data + "Quorvane" + "Zantrel 5" + "Db", and common program files
// + "Quorvane" + "Zantrel 5" + "Database" (folder names; none when the
// special folder is unknown).
GP::FileName userDatabaseFolder();
GP::FileName factoryDatabaseFolder();
// Tests: replaces the factory database folder (its special folder lies beside
// the program); none gives back the derived one.
void setFactoryDatabaseFolder(const GP::FileName& folder);

// The default category table of the sound-info layer, built after the
// definitions are loaded. Empty until that layer installs its builder.
void setDefaultCategoriesBuilder(std::function<void()> builder);

// --- Stored-path variables ----------------------------------------------------------

// Rebuilds both tables from the program's folders and the registered content
// libraries (each folder as its file URL: high bytes percent-encoded,
// backslashes as "/"; empty folders add nothing) and installs the two
// conversions as the store's location hooks.
void buildPathVariableTables();
// The tables, folder URL -> variable (tests and diagnostics).
std::map<std::string, std::string> pathVariableTable();
std::map<std::string, std::string> libraryFolderTable();

// An empty variable: the rest is a file URL, converted back to a file name;
// the result is the conversion's success. Otherwise the first entry (in key
// order) of the path-variable table whose variable equals `variable` gives
// the folder URL, and the folder URL followed by the rest is converted. False,
// `out` untouched, for a variable that table does not hold ("librarydir"
// among them).
bool expandPathVariable(const std::string& variable, const std::string& rest, GP::FileName& out);
// The file URL of the name; the first key (path-variable table, then the
// library-folder table, each in key order) that is a bytewise prefix of it
// gives the variable, and the rest is what follows. False with an empty
// variable and the whole URL as the rest when no key matches.
bool contractPathVariable(const GP::FileName& file, std::string& variable, std::string& rest);

// --- Demo content dumps ---------------------------------------------------------------

// Appends every database dump directly inside the demo content folder (when
// it is set and exists) as a new entry. True when any was added.
bool addDemoContentDumps(ImportList& list);

} // namespace QV::DB
