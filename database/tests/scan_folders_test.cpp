// The scan-folder list the options' database page edits: what covers a
// folder, adding and removing rows, the edited list made active, the running
// maintenance jobs and their stop, the request flags, and the instance that
// another instance locked out.
#include "db_test_support.h"

#include "database/cancelable_job.h"
#include "database/maintenance_jobs.h"
#include "database/scan_folders.h"

#include "engine/base/gui_calls.h"
#include "engine/settings/preferences.h"
#include "varave/gp/async_events.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace QV::DB;

// Marks the path as a folder explicitly, because a text such as "/data" has no closing separator
// to say so.
BPath folderAt(const std::string& text)
{
    BPath path;
    path.setText(text, BPath::kNativeStyle);
    path.markAsFolder();
    return path;
}

// Saves and empties the two global folder lists, the edited one and the applied one, and puts them
// back afterwards. The request flags are process-wide as well, so they are cleared on both sides
// of a test.
class ScanFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = gPreferences.searchDBFolders;
        savedApplied = gPreferences.searchDBFoldersApplied;
        gPreferences.searchDBFolders.clear();
        gPreferences.searchDBFoldersApplied.clear();
        clearDatabaseRequests();
    }
    void TearDown() override
    {
        gPreferences.searchDBFolders = saved;
        gPreferences.searchDBFoldersApplied = savedApplied;
        clearDatabaseRequests();
    }
    std::vector<BPath> saved, savedApplied;
};

TEST_F(ScanFolders, AFolderIsCoveredByItselfAndEveryListedParentOnly)
{
    const std::vector<BPath> listed{folderAt("/music/loops"), folderAt("/data")};
    struct Case {
        const char* folder;
        int32_t index;
    };
    // Coverage goes by whole path components, not by text prefix: "/music/loopsextra" starts with
    // "/music/loops" but is a different folder. It also runs downwards only, so the parent
    // "/music" is not covered by its listed child.
    const Case cases[] = {
        {"/music/loops", 0},       {"/music/loops/drums/kits", 0}, {"/data/x", 1},
        {"/music", -1},            {"/music/loopsextra", -1},      {"/other/data", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coveringFolderIndex(listed, folderAt(c.folder)), c.index) << c.folder;
    EXPECT_EQ(coveringFolderIndex({folderAt("/")}, folderAt("/any/where")), 0) << "a volume covers all of it";
    EXPECT_EQ(coveringFolderIndex({BPath()}, folderAt("/a")), -1) << "an empty row covers nothing";
}

TEST_F(ScanFolders, AddRefusesCoveredFoldersRemoveTakesRowsAndApplyMakesTheListActive)
{
    EXPECT_TRUE(addScanFolder(folderAt("/music")));
    EXPECT_FALSE(addScanFolder(folderAt("/music/loops"))) << "covered already";
    EXPECT_FALSE(addScanFolder(folderAt("/music")));
    EXPECT_FALSE(addScanFolder(BPath()));
    EXPECT_TRUE(addScanFolder(folderAt("/a")));
    EXPECT_TRUE(addScanFolder(folderAt("/b")));
    EXPECT_TRUE(addScanFolder(folderAt("/c")));
    ASSERT_EQ(editedScanFolders().size(), 4u);
    EXPECT_TRUE(gPreferences.searchDBFoldersApplied.empty()) << "edited only";

    // The rows are numbered as they stood before the call: 3 is "/c" and 1 is "/a". The repeated 1
    // must not take a further row, which would be "/b" once "/a" has gone, and 7 and -1 match no
    // row.
    removeScanFolders({3, 1, 1, 7, -1});
    ASSERT_EQ(editedScanFolders().size(), 2u);
    EXPECT_EQ(editedScanFolders()[0], folderAt("/music"));
    EXPECT_EQ(editedScanFolders()[1], folderAt("/b"));
    // The folder is in the edited list by now, but lookups do not see it until the list is
    // applied.
    EXPECT_EQ(searchDBFolderIndex(folderAt("/b/x")), -1);
    applyScanFolders();
    EXPECT_EQ(searchDBFolderIndex(folderAt("/b/x")), 1) << "the location test reads the applied list";
}

// A stepping job that can be cancelled, as the database's maintenance jobs
// are.
class SteppingJob : public QV::UIA::TimerJob, public CancelableJobBase {
public:
    // Starts the timer side and reports success, since this job has nothing of its own that could
    // fail.
    bool start() override
    {
        QV::UIA::TimerJob::start();
        return true;
    }
    void reportProgress() override {}
    // Returning false ends the job. Cancelling therefore only sets a flag, and the job finishes
    // when its next step is asked for.
    bool step() override { return !cancelled; }
};

TEST_F(ScanFolders, RunningJobsAreListedUntilTheirEndAndTheStopCancelsEach)
{
    // The event layer and the GUI queue are started before the first job and outlive the last one,
    // as the jobs delete themselves through a later event.
    QV::UIA::startAsyncEvents();
    startGuiThreadQueue();
    EXPECT_TRUE(runningJobs().empty());
    SteppingJob* first = runMaintenanceJob<SteppingJob>();
    SteppingJob* second = runMaintenanceJob<SteppingJob>();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Jobs are listed in the order they were started.
    EXPECT_EQ(runningJobs(), (std::vector<CancelableJobBase*>{first, second}));
    EXPECT_TRUE(first->step());

    stopRunningDatabaseJobs();
    EXPECT_TRUE(first->cancelled);
    EXPECT_TRUE(second->cancelled);
    EXPECT_FALSE(first->step()) << "it ends at its next step";
    first->stopped(); // as the timer layer does after the last step
    // Leaving the list is tied to stopped(), not to the cancel: the second job is cancelled too
    // but stays listed until its own end.
    EXPECT_EQ(runningJobs(), std::vector<CancelableJobBase*>{second});
    EXPECT_FALSE(second->step());
    second->stopped();
    EXPECT_TRUE(runningJobs().empty());
    // Both pointers dangle from here on, so every check on the jobs has to come before this call.
    QV::UIA::pumpAsyncEvents(); // the jobs delete themselves
    stopGuiThreadQueue();
}

TEST_F(ScanFolders, EachRequestStaysUntilClearedAndRaisesNoOther)
{
    // Pairs each raising function with its reading function, so the loops below can test every
    // combination; a new request needs only a row here.
    const struct {
        const char* name;
        void (*raise)();
        bool (*raised)();
    } requests[] = {{"update", &requestDatabaseUpdate, &databaseUpdateRequested},
                    {"reset", &requestDatabaseReset, &databaseResetRequested},
                    {"cache import", &requestLibraryCacheImport, &libraryCacheImportRequested},
                    {"corrupt notice", &requestCorruptDatabaseNotice, &corruptDatabaseNoticeRequested}};
    for (const auto& request : requests) {
        clearDatabaseRequests();
        request.raise();
        // Comparing addresses picks out the raised row. This works because both loops bind
        // references into the same array; a copied element would never compare equal.
        for (const auto& other : requests)
            EXPECT_EQ(other.raised(), &other == &request) << request.name << " raised, " << other.name << " read";
    }
    // All four are raised together to show that a single clear resets every one of them.
    for (const auto& request : requests)
        request.raise();
    clearDatabaseRequests();
    for (const auto& request : requests)
        EXPECT_FALSE(request.raised()) << request.name;
}

// Uses the store fixture instead of ScanFolders, because the answer depends on how the database
// was opened.
class SecondInstance : public dbtest::StoreTest {};

TEST_F(SecondInstance, OnlyALockHeldElsewhereCountsAsAnotherInstance)
{
    EXPECT_FALSE(anotherInstanceWritesDatabase()) << "closed";
    open(true);
    // The store is read-only here, but by the caller's choice. Being read-only is not enough to
    // conclude that another instance exists.
    EXPECT_FALSE(anotherInstanceWritesDatabase()) << "read-only on request";
    closeSoundDatabase();
    open();
    EXPECT_FALSE(anotherInstanceWritesDatabase()) << "this instance writes";
    closeSoundDatabase();

    // Opened directly on the same path and ahead of the process-wide store, so it takes the lock
    // and the following open() is refused.
    auto other = std::make_unique<SoundDatabase>("Zantrel", path, false, false);
    open();
    EXPECT_TRUE(anotherInstanceWritesDatabase());
    closeSoundDatabase();
    // Destroying the holder gives up the lock, and the next open() can then write again.
    other.reset();
    open();
    EXPECT_FALSE(anotherInstanceWritesDatabase());
}

} // namespace
