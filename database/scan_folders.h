#pragma once
// What the options' database page edits and asks of the content database:
// the list of folders and volumes to scan (the preferences' edited list and
// the copy last applied, which the scans and the location tests read), the
// test whether a folder is covered already by a listed one, the running
// maintenance jobs and their stop, the update and reset requests the page
// leaves for the database tab, and whether another program instance writes
// the database.
//
// A folder covers another when every element of its path begins the other's
// path: the folder itself and everything below it.
//
// Threads: GUI thread, except the request flags (atomic, any thread).

#include "engine/paths/path.h"

#include <cstdint>
#include <vector>

namespace QV::DB {

class CancelableJobBase;

// The index of the first of `folders` that covers `folder`, or -1.
int32_t coveringFolderIndex(const std::vector<BPath>& folders, const BPath& folder);

// The edited list (the preferences' search-database folders).
const std::vector<BPath>& editedScanFolders();
// Appends `folder` to the edited list; false, nothing added, when a listed
// folder covers it already (or it is empty).
bool addScanFolder(const BPath& folder);
// Removes the rows of the edited list, the last first; rows out of range
// and repeated rows are ignored.
void removeScanFolders(std::vector<int32_t> rows);
// The edited list becomes the active one (what scans and the location tests
// read from now on).
void applyScanFolders();

// The maintenance jobs that are running (started, not yet ended), in start
// order. A job registers at its start and leaves at its end.
void registerRunningJob(CancelableJobBase* job);
void unregisterRunningJob(CancelableJobBase* job);
std::vector<CancelableJobBase*> runningJobs();
// Cancels every running job: each ends after its current step.
void stopRunningDatabaseJobs();

// The one-shot requests to the database tab, which reads and clears them:
// an update scan and a reset with a full scan (the options' database page
// leaves them), an import of the libraries' caches and the notice that the
// database is corrupt. They are never stored; the start clears all four.
void requestDatabaseUpdate();
void requestDatabaseReset();
void requestLibraryCacheImport();
void requestCorruptDatabaseNotice();
bool databaseUpdateRequested();
bool databaseResetRequested();
bool libraryCacheImportRequested();
bool corruptDatabaseNoticeRequested();
void clearDatabaseRequests();

// Rebuilds the file-kind table (after the samples switch changed) at once
// when no folder scan runs; a running scan holds the kinds it walks, so
// then the rebuild waits for the next scan's start (or the next database
// start, which builds the table anyway).
void rebuildFileKindTableWhenIdle();
// Whether a rebuild waits, and the start of a scan taking it (first thing,
// while no other scan runs).
bool fileKindRebuildPending();
void takePendingFileKindRebuild();

// True when this instance opened the database read-only because another
// instance holds its write lock.
bool anotherInstanceWritesDatabase();

} // namespace QV::DB
