#pragma once
// The database's maintenance jobs: stepped timer jobs on the GUI thread, each
// step about one second of work, each reporting its progress text to an
// indicator (the database tab's progress dialog).
//
// - CheckFileSystemsJob removes items whose file is gone or lies outside the
//   database locations (and every sample item while "dbSearchSamples" is
//   off, since no scan would keep them).
// - RemoveDotFilesJob removes items without a usable "Name" (empty, not a
//   text, or beginning with ".").
// - ImportCacheFilesJob imports the factory and demo dumps that changed since
//   the last import and rewrites the dump cache file.
// - SaveZantrelFilesJob writes the database's attributes of chosen items back
//   into their patch files.
// - UpdateZantrelJob checks references, scans the folders and removes dot
//   files, as one cancelable job.
//
// runMaintenanceJob starts a job that then owns itself until its end, so the
// caller (the database tab) never deletes a job that is still stepping.
//
// Budgets are read from the current clock (sources/libs/varave/gp/clock.h), so tests
// drive them with a manual clock. A job's end is its `stopped` (called by
// the timer layer when the last step answered false, or by `start` for a job
// that finished at once).
//
// Threads: GUI thread only. Each store operation takes the store's lock.

#include "database/cancelable_job.h"
#include "database/dump_import_list.h"
#include "database/query.h"
#include "database/scan_folders.h"

#include "engine/base/gui_calls.h"
#include "ui/window/timer_job.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace QV::DB {

// The shared part of the two item walks: the first step queries every live
// item (ascending index order) into a snapshot; each step then walks it from
// where the last one stopped, removing what `keep` rejects, and ends after a
// multiple of 100 items once 1,000 ms or more have gone by.
class ItemWalkJob : public UIA::TimerJob, public Query::Callback {
public:
    explicit ItemWalkJob(UIA::ProgressIndicator* indicator);

    // Both counts to 0; schedules the job.
    bool start() override;
    bool step() override;
    void reportProgress() override;
    void queryFinished(std::shared_ptr<Query::Vector::Worker> result) override;

    // The job's label, then "(%d checked, %d removed)" once an item was
    // examined, translated.
    std::string progressText() const;
    uint32_t examined() const { return examined_; }
    uint32_t removed() const { return removed_; }

    static constexpr uint32_t kClockEvery = 100;
    static constexpr int64_t kStepBudgetMs = 1000;

protected:
    // False removes the item.
    virtual bool keep(int32_t item) = 0;
    virtual const char* label() const = 0;

private:
    uint32_t examined_ = 0;
    uint32_t removed_ = 0;
    std::shared_ptr<Query::Vector::Worker> result_;
};

class CheckFileSystemsJob : public ItemWalkJob {
public:
    explicit CheckFileSystemsJob(UIA::ProgressIndicator* indicator) : ItemWalkJob(indicator) {}

protected:
    // Kept: a tested item with a "URL" text that parses strictly into a file
    // name of an existing file that, unless the item is a preset, lies in a
    // database location. Samples are tested only with "dbSearchSamples" on.
    bool keep(int32_t item) override;
    const char* label() const override { return "Removing invalid references..."; }
};

class RemoveDotFilesJob : public ItemWalkJob {
public:
    explicit RemoveDotFilesJob(UIA::ProgressIndicator* indicator) : ItemWalkJob(indicator) {}

protected:
    bool keep(int32_t item) override;
    const char* label() const override { return "Removing invalid files..."; }
};

class ImportCacheFilesJob : public UIA::TimerJob {
public:
    explicit ImportCacheFilesJob(UIA::ProgressIndicator* indicator);
    // Lists the factory dumps and the demo content dumps; with work to do,
    // schedules the job. Otherwise ends at once and answers false.
    bool start() override;
    // Imports the dirty entry at the cursor and moves to the next dirty one;
    // at the end writes the cache file and answers false.
    bool step() override;
    void reportProgress() override;
    // Commits the database when writable, then ends as a timer job.
    void stopped() override;

    std::string progressText() const;
    const ImportList& list() const { return list_; }

private:
    ImportList list_;
    std::size_t cursor_ = 0;
};

class SaveZantrelFilesJob : public UIA::TimerJob {
public:
    // The items are copied.
    SaveZantrelFilesJob(UIA::ProgressIndicator* indicator, std::vector<int32_t> items);
    // From 30 items on the job runs in steps; fewer are saved at once, the
    // job ends and start answers false.
    bool start() override;
    // Saves items until the end or, checked after every 10th, until more
    // than 999 ms have gone by. True while items remain.
    bool step() override;
    void reportProgress() override;
    // Ends as a timer job, then, when files could not be saved for their
    // format or version, posts one summary box to the GUI thread.
    void stopped() override;

    std::string progressText() const;
    uint32_t handled() const { return handled_; }
    uint32_t oldFormatFailures() const { return oldFormat_; }
    uint32_t newerVersionFailures() const { return newerVersion_; }

    static constexpr std::size_t kSteppedFrom = 30;
    static constexpr uint32_t kClockEvery = 10;

private:
    void save(int32_t item);

    std::vector<int32_t> items_;
    std::size_t cursor_ = 0;
    std::size_t end_ = 0;
    uint32_t handled_ = 0;
    uint32_t oldFormat_ = 0;
    uint32_t newerVersion_ = 0;
};

// The summary of the save job's format and version failures; empty when both
// counts are 0.
std::string saveFailureText(uint32_t oldFormat, uint32_t newerVersion);

class UpdateZantrelJob : public UIA::AggregatedTimerJob, public CancelableJobBase {
public:
    // userOnly goes to the folder scan (its factory folders are skipped).
    UpdateZantrelJob(UIA::ProgressIndicator* indicator, bool userOnly);
    // Cancels itself and every child in order.
    void cancel() override;

    const std::vector<CancelableJobBase*>& children() const { return children_; }

private:
    // Owned by the aggregate, which deletes them.
    std::vector<CancelableJobBase*> children_;
};

// --- Ownership until the end ---------------------------------------------------

// A job of type Job that owns itself once its start answered true: its end
// (stopped) hands its deletion to the GUI thread's queue, after the tick that
// ended it has returned. Made only through runMaintenanceJob.
template <class Job> class SelfOwnedJob final : public Job {
public:
    template <class... Args> explicit SelfOwnedJob(Args&&... args) : Job(std::forward<Args>(args)...) {}

    void stopped() override
    {
        Job::stopped();
        if (!owned_ || deleting_)
            return;
        if constexpr (std::is_base_of_v<CancelableJobBase, Job>)
            unregisterRunningJob(this);
        deleting_ = true;
        invokeInGuiThread([this] { delete this; });
    }
    void takeOwnership() { owned_ = true; }

private:
    bool owned_ = false;
    bool deleting_ = false;
};

// Builds a Job and starts it. A job that ended at once is deleted before this
// returns, and null is answered. A job that goes on in steps owns itself
// until its end and is answered, so that a progress dialog can reach its
// cancel meanwhile; the caller must not delete it. A cancelable job is
// listed among the running jobs (scan_folders.h) until its end. GUI thread.
template <class Job, class... Args> Job* runMaintenanceJob(Args&&... args)
{
    auto* job = new SelfOwnedJob<Job>(std::forward<Args>(args)...);
    if (!job->start()) {
        delete job;
        return nullptr;
    }
    job->takeOwnership();
    // Running until its end: the options' database page may stop it.
    if constexpr (std::is_base_of_v<CancelableJobBase, Job>)
        registerRunningJob(job);
    return job;
}

} // namespace QV::DB
