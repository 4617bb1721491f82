/*
 * Keeps the scan-folder list, the list of running jobs and the flags by which one part of the
 * program asks another for database work. Folder edits change only the edited list in the
 * preferences until applyScanFolders copies it over the active one. Requests are plain flags that
 * stay set until clearDatabaseRequests. A rebuild of the file-kind table that meets a running scan
 * is remembered and taken up by takePendingFileKindRebuild.
 */
#include "database/scan_folders.h"

#include "database/cancelable_job.h"
#include "database/file_kind_table.h"
#include "database/file_scan.h"
#include "database/sound_database.h"

#include "engine/settings/preferences.h"

#include "varave/gp/critical_section.h"

#include <algorithm>
#include <atomic>

namespace QV::DB {

namespace {

// Setting a flag twice before it is read counts as one request, and reading it does not clear it.
std::atomic<bool> gUpdateRequested{false};
std::atomic<bool> gResetRequested{false};
std::atomic<bool> gCacheImportRequested{false};
std::atomic<bool> gCorruptNoticeRequested{false};
// Not atomic, unlike the requests above: it belongs to the GUI thread.
bool gKindRebuildPending = false;

std::vector<CancelableJobBase*>& runningJobList()
{
    static std::vector<CancelableJobBase*> jobs;
    return jobs;
}

} // namespace

int32_t coveringFolderIndex(const std::vector<BPath>& folders, const BPath& folder)
{
    // Empty rows are skipped, so they never count as covering a folder. The first match wins.
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (!folders[i].isEmpty() && folder.startsWith(folders[i]))
            return static_cast<int32_t>(i);
    return -1;
}

const std::vector<BPath>& editedScanFolders() { return gPreferences.searchDBFolders; }

bool addScanFolder(const BPath& folder)
{
    // Only the new folder is tested against the list; rows that lie below it stay listed.
    if (folder.isEmpty() || coveringFolderIndex(gPreferences.searchDBFolders, folder) >= 0)
        return false;
    gPreferences.searchDBFolders.push_back(folder);
    return true;
}

void removeScanFolders(std::vector<int32_t> rows)
{
    auto& folders = gPreferences.searchDBFolders;
    // Sorted and without repeats, the rows can be erased from the highest down, so no erase shifts
    // a row still to come. Rows {4, 1, 4} become {1, 4}: 4 goes first, then 1.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (*row >= 0 && std::size_t(*row) < folders.size())
            folders.erase(folders.begin() + *row);
}

void applyScanFolders() { gPreferences.searchDBFoldersApplied = gPreferences.searchDBFolders; }

void registerRunningJob(CancelableJobBase* job)
{
    if (job)
        runningJobList().push_back(job);
}

void unregisterRunningJob(CancelableJobBase* job)
{
    auto& jobs = runningJobList();
    // Drops every entry of this job; a job that is not listed changes nothing.
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
}

std::vector<CancelableJobBase*> runningJobs() { return runningJobList(); }

void stopRunningDatabaseJobs()
{
    // A cancel only marks the job; it ends (and leaves the list) at its next
    // step, so the copy stays valid while we walk it.
    for (CancelableJobBase* job : runningJobs())
        job->cancel();
}

void requestDatabaseUpdate() { gUpdateRequested = true; }
void requestDatabaseReset() { gResetRequested = true; }
void requestLibraryCacheImport() { gCacheImportRequested = true; }
void requestCorruptDatabaseNotice() { gCorruptNoticeRequested = true; }
bool databaseUpdateRequested() { return gUpdateRequested; }
bool databaseResetRequested() { return gResetRequested; }
bool libraryCacheImportRequested() { return gCacheImportRequested; }
bool corruptDatabaseNoticeRequested() { return gCorruptNoticeRequested; }

void clearDatabaseRequests()
{
    gUpdateRequested = false;
    gResetRequested = false;
    gCacheImportRequested = false;
    gCorruptNoticeRequested = false;
}

void rebuildFileKindTableWhenIdle()
{
    if (fileScanRunning()) {
        gKindRebuildPending = true;
        return;
    }
    // Cleared before the build, so a direct rebuild also settles one that was waiting.
    gKindRebuildPending = false;
    BuildFileKindTable();
}

bool fileKindRebuildPending() { return gKindRebuildPending; }

void takePendingFileKindRebuild()
{
    // While a scan still runs the flag simply stays set for a later call.
    if (gKindRebuildPending && !fileScanRunning())
        rebuildFileKindTableWhenIdle();
}

bool anotherInstanceWritesDatabase()
{
    // Held until the flag is read, because closeSoundDatabase deletes the object under the same
    // lock.
    QV::GP::ScopedCriticalSection hold(databaseLock());
    const SoundDatabase* db = currentSoundDatabase();
    return db && db->lockRefused();
}

} // namespace QV::DB
