/*
 * These tests run the job thread, its listeners, asynchronous queries and cancelable timer jobs
 * against a GUI loop that the test itself turns. Many of them create the thread held at its gate,
 * queue everything, and only then resume it, so the order and the batches do not depend on timing.
 * Reports and query results come back through the GUI loop, which is why a test waits with
 * runUntil or drain before it checks them. The JobListeners fixture adds an open store and a spy
 * in place of the real file import, and undoes all global settings afterwards.
 */
#include "database/bg_jobs.h"
#include "database/cancelable_job.h"

#include "db_test_support.h"
#include "job_test_support.h"

#include "engine/base/gui_calls.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "testsupport/path_test_support.h"
#include "ui/window/timer_job.h"
#include "varave/gp/async_events.h"
#include "varave/gp/file_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace QV::DB;
using dbtest::GuiLoop;

// A job log shared with the "bg jobs" thread.
struct Log {
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> hold(mutex);
        entries.push_back(entry);
    }
    // Returns a copy made under the lock, so the caller can compare it while jobs may still be
    // adding entries.
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return entries;
    }
    std::mutex mutex;
    std::vector<std::string> entries;
};

TEST(SerialJobThread, HeldAtItsGateRunsQueuedJobsAsOneBatchAndNestedJobsNext)
{
    GuiLoop gui;
    Log log;
    std::vector<uint32_t> reports;
    // Held at the gate, the thread cannot start before all the pushes are done. Otherwise it might
    // take "a" alone and report other batch sizes.
    SerialJobBGThread thread(true);
    thread.setBatchCallback([&reports](uint32_t count) { reports.push_back(count); });

    thread.push([&] { log.add("a"); });
    thread.push([&] {
        log.add("b");
        // Pushed while its own batch is running, so it waits for the next one. That makes "d" come
        // after "c", and the reports read 3 and then 1.
        thread.push([&] { log.add("d"); });
    });
    thread.push([&] { log.add("c"); });
    thread.push(BGJob()); // empty: ignored
    thread.handle.resume();

    // reports has no lock, so this relies on the callback running on this thread, inside the GUI
    // loop. The empty job is not counted, or the first batch would report 4.
    ASSERT_TRUE(gui.runUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(log.get(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(reports, (std::vector<uint32_t>{3, 1}));
}

TEST(SerialJobThread, DestructionRunsNoQueuedJobAndReportsNothing)
{
    GuiLoop gui;
    std::atomic<int> ran{0};
    int reports = 0;
    {
        // This gate is never opened: the destructor has to end a thread that is still waiting
        // there, without letting the three jobs through.
        SerialJobBGThread held(true);
        held.setBatchCallback([&reports](uint32_t) { ++reports; });
        for (int i = 0; i < 3; ++i)
            held.push([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 0);

    // A batch running while the owner stops is finished, but not reported;
    // what was queued behind it is dropped.
    QV::GP::Event started;
    started.create();
    {
        auto thread = std::make_unique<SerialJobBGThread>();
        thread->setBatchCallback([&reports](uint32_t) { ++reports; });
        // The job needs a plain pointer, because the unique_ptr is being reset while the job runs.
        SerialJobBGThread* self = thread.get();
        thread->push([&, self] {
            started.set();
            // Keeps the job running until destruction has begun. The stop flag must therefore be
            // set before the destructor waits for the thread, or both would wait forever.
            while (!self->isStopping())
                std::this_thread::yield();
            ++ran;
        });
        // Makes sure the first job is already running, so that the next push lands behind its
        // batch and not in it.
        ASSERT_TRUE(started.waitFor(30000));
        // Adds 100 so that a wrong run is easy to recognise: the total would be 101 and not 1.
        thread->push([&ran] { ran += 100; });
        thread.reset();
    }
    EXPECT_EQ(ran.load(), 1);
    // Delivers whatever is still posted, so that zero reports means none were sent and not that
    // one is waiting.
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(reports, 0);
}

TEST(SerialJobThread, AThrowingJobIsCaughtAndTheThreadGoesOn)
{
    GuiLoop gui;
    Log log;
    std::vector<uint32_t> reports;
    SerialJobBGThread thread(true);
    thread.setBatchCallback([&reports](uint32_t count) { reports.push_back(count); });
    thread.push([] { throw std::runtime_error("broken file"); });
    // Throws something that is not a std::exception, so a handler for that type alone would not be
    // enough.
    thread.push([] { throw 7; });
    thread.push([&] { log.add("after"); });
    thread.handle.resume();
    ASSERT_TRUE(gui.runUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(log.get(), std::vector<std::string>{"after"});
    // The two failed jobs count as done: the batch reports 3, not 1.
    EXPECT_EQ(reports, std::vector<uint32_t>{3});
    EXPECT_FALSE(thread.isStopping());
}

// The instance is counted: a second acquire returns the same thread, and each acquire needs its
// own release. It is gone after the last one.
TEST(SerialJobThread, TheBrowserInstanceLivesWhileItHasUsers)
{
    SerialJobBGThread* first = SerialJobBGThread::acquireBrowserInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SerialJobBGThread::acquireBrowserInstance(), first);
    SerialJobBGThread::releaseBrowserInstance();
    EXPECT_EQ(SerialJobBGThread::browserInstance(), first);
    SerialJobBGThread::releaseBrowserInstance();
    EXPECT_EQ(SerialJobBGThread::browserInstance(), nullptr);
    SerialJobBGThread::releaseBrowserInstance(); // one too many: nothing
    EXPECT_EQ(SerialJobBGThread::browserInstance(), nullptr);
}

// --- listeners, counted jobs and the file refresh ---------------------------------

struct CountingListener : DbBGJobCallback {
    void jobQueued() override { ++queued; }
    void jobFinished() override { ++finished; }
    int queued = 0;
    int finished = 0;
};

// Records every per-file import: the path and whether it ran on the thread
// that asked for it.
struct ImportSpy : FileImport {
    // Called on the job thread for queued updates and on the asking thread for immediate ones,
    // hence the lock.
    void importFile(int32_t, const QV::GP::FileName& file, FileTypeProxy*, QV::GP::FileTypeHandle) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        paths.push_back(file.fullPath());
        onCaller.push_back(std::this_thread::get_id() == caller);
    }
    std::vector<std::string> takePaths()
    {
        std::lock_guard<std::mutex> hold(mutex);
        // Empties the list, so each check sees only the imports since the one before. onCaller is
        // not emptied and keeps growing, so later checks look at its last entry.
        return std::exchange(paths, {});
    }
    std::mutex mutex;
    std::thread::id caller = std::this_thread::get_id();
    std::vector<std::string> paths;
    std::vector<bool> onCaller;
};

class JobListeners : public dbtest::StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        Database::setFileImport(&spy);
        installDatabaseUpdateHook();
    }
    void TearDown() override
    {
        // Also called for listeners a test never added or has already removed.
        for (CountingListener* listener : {&first, &second})
            removeJobListener(listener);
        // The thread goes before the spy is taken out, as a job still running could call it.
        destroyDatabaseJobThread();
        setDatabaseEnabled(false);
        setDatabaseUpdateHook(nullptr);
        Database::setFileImport(nullptr);
        // The preferences are global and would otherwise carry over into the next test.
        gPreferences.searchDBFoldersApplied.clear();
        StoreTest::TearDown();
    }
    void enable(bool readOnly = false)
    {
        open(readOnly);
        setDatabaseEnabled(true);
    }

    GuiLoop gui;
    ImportSpy spy;
    CountingListener first;
    CountingListener second;
};

// With nobody listening there is no count to go by, so hasPendingJobs answers true even when the
// queue is empty. An update is then queued and not run at once.
TEST_F(JobListeners, WithoutListenersEveryUpdateIsQueuedAndJobsCountAsPending)
{
    enable();
    SerialJobBGThread* thread = createDatabaseJobThread(true);
    EXPECT_TRUE(hasPendingJobs());
    posixPath("/data/lib/a.zqi").scheduleDatabaseUpdate(false);
    EXPECT_TRUE(spy.takePaths().empty()); // held at the gate: queued, not run
    thread->handle.resume();
    gui.drain(*thread);
    EXPECT_EQ(spy.takePaths(), std::vector<std::string>{"/data/lib/a.zqi"});
    EXPECT_EQ(spy.onCaller, std::vector<bool>{false});
    EXPECT_TRUE(hasPendingJobs());
}

TEST_F(JobListeners, CountersFollowListenersAddedBeforeAndDuringQueuedJobs)
{
    enable();
    SerialJobBGThread* thread = createDatabaseJobThread(true);
    addJobListener(&first);
    EXPECT_EQ(first.queued, 0); // the marker is not counted for anyone
    EXPECT_TRUE(hasPendingJobs());

    // While counted jobs are unfinished, updates are queued, not run at once.
    posixPath("/data/a.zqi").scheduleDatabaseUpdate(false);
    EXPECT_TRUE(queueBackgroundJob([] {}));
    // The update and the empty job count alike; the marker that came with the listener does not.
    EXPECT_EQ(first.queued, 2);
    EXPECT_TRUE(spy.takePaths().empty());

    addJobListener(&second);
    // The queue now holds the first listener's marker, the import, the empty job and the second
    // listener's marker. A listener is told only of jobs behind its own marker, so the first hears
    // of two and the second of none.
    thread->handle.resume();
    ASSERT_TRUE(gui.runUntil([&] { return !hasPendingJobs(); }));
    EXPECT_EQ(first.finished, 2);  // its two jobs, not its own marker
    EXPECT_EQ(second.finished, 0); // both were queued before it came
    EXPECT_EQ(spy.takePaths(), std::vector<std::string>{"/data/a.zqi"});

    EXPECT_TRUE(queueBackgroundJob([] {}));
    EXPECT_EQ(first.queued, 3);
    EXPECT_EQ(second.queued, 1);
    ASSERT_TRUE(gui.runUntil([&] { return !hasPendingJobs(); }));
    EXPECT_EQ(first.finished, 3);
    EXPECT_EQ(second.finished, 1);

    // Nothing unfinished: the update runs at once on the calling thread.
    posixPath("/data/b.zqi").scheduleDatabaseUpdate(false);
    EXPECT_EQ(spy.takePaths(), std::vector<std::string>{"/data/b.zqi"});
    EXPECT_EQ(spy.onCaller.back(), true);
    // An update that runs at once is no queued job, so the counter stays at 3.
    EXPECT_EQ(first.queued, 3);

    removeJobListener(&first);
    removeJobListener(&second);
    // With the last listener gone the answer is true again, as in the test before.
    EXPECT_TRUE(hasPendingJobs());
}

// The database's own start jobs are queued before the tab listens; they may
// still be waiting when it comes, and their finish is none of its jobs.
TEST_F(JobListeners, JobsQueuedBeforeTheFirstListenerAreNotReportedToIt)
{
    enable();
    SerialJobBGThread* thread = createDatabaseJobThread(true);
    Log log;
    EXPECT_TRUE(queueBackgroundJob([&] { log.add("open"); }));
    EXPECT_TRUE(queueBackgroundJob([&] { log.add("definitions"); }));
    // Added behind "open" and "definitions" but ahead of "reload". All three run, but only
    // "reload" is reported.
    addJobListener(&first);
    EXPECT_TRUE(queueBackgroundJob([&] { log.add("reload"); }));
    thread->handle.resume();
    ASSERT_TRUE(gui.runUntil([&] { return !hasPendingJobs(); }));
    EXPECT_EQ(log.get(), (std::vector<std::string>{"open", "definitions", "reload"}));
    EXPECT_EQ(first.queued, 1);
    EXPECT_EQ(first.finished, 1);

    // A later job is still told once each way.
    EXPECT_TRUE(queueBackgroundJob([] {}));
    ASSERT_TRUE(gui.runUntil([&] { return !hasPendingJobs(); }));
    EXPECT_EQ(first.queued, 2);
    EXPECT_EQ(first.finished, 2);
}

// A loader's or saver's job is counted at once, but its listeners (GUI
// objects) hear of it on the GUI thread, before its finish.
TEST_F(JobListeners, AJobQueuedOnAnotherThreadReachesTheListenersOnTheGuiThread)
{
    enable();
    SerialJobBGThread* thread = createDatabaseJobThread(true);
    struct ThreadListener : DbBGJobCallback {
        void jobQueued() override { queuedOn.push_back(std::this_thread::get_id()); }
        // Stays true once set. It starts false and turns true only at a finish that comes after a
        // queued call was recorded.
        void jobFinished() override { finishedAfterQueued = finishedAfterQueued || !queuedOn.empty(); }
        std::vector<std::thread::id> queuedOn;
        bool finishedAfterQueued = false;
    } listener;
    addJobListener(&listener);
    thread->handle.resume();
    // Waits until the listener's own marker is through, so that the pending state below can only
    // come from the saver's job.
    ASSERT_TRUE(gui.runUntil([] { return !hasPendingJobs(); }));
    std::thread saver([] { EXPECT_TRUE(queueBackgroundJob([] {})); });
    // After the join the job is queued for certain, and the GUI loop has not turned since, so the
    // listener cannot have heard of it yet.
    saver.join();
    EXPECT_TRUE(hasPendingJobs()) << "counted on the queuing thread";
    EXPECT_TRUE(listener.queuedOn.empty()) << "not told on the saver's thread";
    ASSERT_TRUE(gui.runUntil([] { return !hasPendingJobs(); }));
    ASSERT_EQ(listener.queuedOn.size(), 1u);
    EXPECT_EQ(listener.queuedOn[0], std::this_thread::get_id());
    EXPECT_TRUE(listener.finishedAfterQueued);
    // The listener is a local, and TearDown removes only the fixture's two.
    removeJobListener(&listener);
}

TEST_F(JobListeners, UpdatesHonourLocationsReadOnlyAndTheEnabledFlag)
{
    gPreferences.searchDBFoldersApplied = {posixPath("/data/lib/")};
    ASSERT_TRUE(posixPath("/data/lib/a.zqi").startsWith(gPreferences.searchDBFoldersApplied[0]));
    createDatabaseJobThread();
    addJobListener(&first);
    // With nothing pending, the updates below run at once on this thread, so the spy can be
    // checked without turning the loop.
    ASSERT_TRUE(gui.runUntil([&] { return !hasPendingJobs(); }));

    posixPath("/data/lib/a.zqi").scheduleDatabaseUpdate(true); // not enabled yet
    enable();
    posixPath("/data/lib/a.zqi").scheduleDatabaseUpdate(true);
    posixPath("/data/x.zqi").scheduleDatabaseUpdate(true);
    // The argument says whether the applied folders matter. With true, "x.zqi" outside
    // "/data/lib/" is skipped; with false, "y.zqi" is imported although it lies outside as well.
    posixPath("/data/y.zqi").scheduleDatabaseUpdate(false);
    EXPECT_EQ(spy.takePaths(), (std::vector<std::string>{"/data/lib/a.zqi", "/data/y.zqi"}));

    closeSoundDatabase();
    enable(true);
    ASSERT_TRUE(Database::instance().isReadOnly());
    // The same file was imported above, so only the read-only database can be the reason that
    // nothing happens now.
    posixPath("/data/lib/a.zqi").scheduleDatabaseUpdate(false);
    EXPECT_TRUE(spy.takePaths().empty());
}

// --- asynchronous queries ---------------------------------------------------------

struct Receiver : Query::Callback {
    void queryFinished(std::shared_ptr<Query::Vector::Worker> result) override { sizes.push_back(result->size()); }
    std::vector<int32_t> sizes;
};

TEST_F(JobListeners, AsyncQueriesDeliverOnTheGuiThreadUnlessAbandoned)
{
    enable();
    for (const char* name : {"/s/a.zqi", "/s/b.zqi", "/s/c.zqi"})
        db().itemForFile(QV::GP::FileName(std::string(name)), nullptr);
    const Query all(Query::Criterion(), nullptr);

    Receiver kept;
    Receiver dropped;
    auto owner = std::make_unique<AsyncQueryOwner>();
    // A refused query must leave no trace: neither the global count nor the owner's list may grow.
    EXPECT_FALSE(runAsyncQuery(owner.get(), all, kept)); // no thread yet
    EXPECT_EQ(pendingAsyncQueryCount(), 0u);
    EXPECT_TRUE(owner->pendingQueries.empty());

    SerialJobBGThread* thread = createDatabaseJobThread(true);
    AsyncQueryOwner keeper;
    ASSERT_TRUE(runAsyncQuery(&keeper, all, kept));
    ASSERT_TRUE(runAsyncQuery(owner.get(), all, dropped));
    // A query may have no owner; it is then delivered like any other.
    ASSERT_TRUE(runAsyncQuery(nullptr, all, kept));
    EXPECT_EQ(owner->pendingQueries.size(), 1u);
    EXPECT_EQ(pendingAsyncQueryCount(), 3u);
    // The owner dies while its query is still held at the gate. The receiver "dropped" outlives
    // it, so a wrong delivery would show up in its sizes.
    owner.reset(); // abandons its query before it ran
    thread->handle.resume();

    // The abandoned query has to leave the count as well, or this wait would not end in success.
    ASSERT_TRUE(gui.runUntil([] { return pendingAsyncQueryCount() == 0; }));
    EXPECT_EQ(kept.sizes, (std::vector<int32_t>{3, 3}));
    EXPECT_TRUE(dropped.sizes.empty());
    EXPECT_TRUE(keeper.pendingQueries.empty());
}

// --- cancelable timer jobs --------------------------------------------------------

class FiveStepJob : public QV::UIA::TimerJob {
public:
    explicit FiveStepJob(QV::UIA::ProgressIndicator* indicator) : TimerJob(indicator) {}
    void reportProgress() override {}
    bool step() override
    {
        ++steps;
        // Calls back from inside the second step, so a cancel arrives while the step is still
        // running.
        if (steps == 2 && onSecondStep)
            onSecondStep();
        return steps < 5;
    }
    int steps = 0;
    std::function<void()> onSecondStep;
};

TEST(CancelableJobs, ACancelInAStepEndsTheJobAfterThatStep)
{
    CancelableJob0<FiveStepJob> plain(nullptr);
    std::vector<bool> answers;
    // Stores each answer and then tests it. The limit of ten makes a job that never ends fail the
    // comparison instead of hanging the test.
    while (answers.size() < 10 && (answers.push_back(plain.step()), answers.back()))
        ;
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, true, false}));

    CancelableJob0<FiveStepJob> job(nullptr);
    CancelableJobBase& base = job;
    job.onSecondStep = [&base] { base.cancel(); };
    EXPECT_TRUE(job.step());
    // The job's own answer would be true, since 2 is below 5; the cancel turns it into false. The
    // step itself is not cut short, so the count still reaches 2.
    EXPECT_FALSE(job.step());
    EXPECT_EQ(job.steps, 2);
    EXPECT_TRUE(job.cancelled);
}

} // namespace
