/*
 * Runs database work one job at a time on a background thread and brings the results back to the
 * GUI thread. A job passes through queueBackgroundJob, which counts it if anyone listens, and then
 * through the thread's queue; its finish is reported once per batch, not per job. Two counters,
 * queued and finished, share one mutex with the listener list and decide which listener hears of
 * which finish and whether a file refresh can run at once. Asynchronous queries ride on the same
 * queue, each with a heap record that lives until its delivery on the GUI thread. The job thread
 * must exist before jobs or queries are queued; without it both are refused.
 */
#include "database/bg_jobs.h"

#include "database/database.h"

#include "engine/base/gui_calls.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"

#include "varave/gp/file_name.h"
#include "varave/gp/trace.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <list>
#include <mutex>
#include <utility>

namespace QV::DB {

namespace {

constexpr const char* kTraceCategory = "+Database.BGJobs";

// An exception ends here, so the rest of the batch still runs and the failed job still counts as
// finished.
void runGuarded(const BGJob& job) noexcept
{
    try {
        job();
    } catch (const std::exception& error) {
        QV::GP::trace(kTraceCategory, std::string("a job failed: ") + error.what());
    } catch (...) {
        QV::GP::trace(kTraceCategory, "a job failed with an unknown exception");
    }
}

// --- job bookkeeping for listeners ---

struct ListenerEntry {
    // The queued counter at registration. Finishes up to this number belong to jobs queued earlier
    // and are not told to this listener.
    uint32_t baseline;
    DbBGJobCallback* listener;
};

struct Bookkeeping {
    // Recursive because listeners are called with it held and may call back into functions that
    // lock it, such as removeJobListener.
    std::recursive_mutex mutex;
    std::vector<ListenerEntry> listeners;
    // Jobs that nobody listened to when they were queued appear in neither counter; a job is
    // pending while this is above finished.
    uint32_t queued = 0;
    uint32_t finished = 0;
};

Bookkeeping& bookkeeping()
{
    static Bookkeeping* instance = new Bookkeeping; // used by jobs until exit
    return *instance;
}

std::atomic<SerialJobBGThread*> gDatabaseThread{nullptr};
std::atomic<bool> gEnabled{false};

// Shared by its users through the count below. Neither has a lock, so acquire and release need to
// stay on one thread.
SerialJobBGThread* gBrowserThread = nullptr;
uint32_t gBrowserUsers = 0;

// Tells the listeners of `told` still registered that a job was queued.
void tellJobQueued(const std::vector<DbBGJobCallback*>& told)
{
    Bookkeeping& books = bookkeeping();
    std::lock_guard<std::recursive_mutex> hold(books.mutex);
    for (DbBGJobCallback* listener : told) {
        // The call may arrive later through the GUI queue, when a listener from the copied list
        // has already been removed and perhaps destroyed; the pointer is only compared until it is
        // found registered.
        const bool registered = std::any_of(books.listeners.begin(), books.listeners.end(),
                                            [listener](const ListenerEntry& e) { return e.listener == listener; });
        if (registered)
            listener->jobQueued();
    }
}

// The counting step: before every counted push, on the queuing thread;
// answers whether the job was counted. The
// listeners are GUI objects: a loader's or saver's job reaches them on the
// GUI thread, before the batch report of its finish (which is posted after
// the job has run). Without the GUI thread's queue they are told at once.
bool countQueuedJob()
{
    Bookkeeping& books = bookkeeping();
    std::vector<DbBGJobCallback*> told;
    {
        std::lock_guard<std::recursive_mutex> hold(books.mutex);
        if (books.listeners.empty())
            return false;
        ++books.queued;
        if (!guiThreadQueue() || onGuiThread()) {
            for (std::size_t i = 0; i < books.listeners.size(); ++i)
                books.listeners[i].listener->jobQueued();
            return true;
        }
        for (const ListenerEntry& entry : books.listeners)
            told.push_back(entry.listener);
    }
    // Posted after the mutex is released, with a copy of the listener pointers, since the list may
    // change before the GUI thread gets to it.
    invokeInGuiThread([told = std::move(told)] { tellJobQueued(told); });
    return true;
}

// The batch report, on the GUI thread.
void reportFinishedJobs(uint32_t count)
{
    Bookkeeping& books = bookkeeping();
    std::lock_guard<std::recursive_mutex> hold(books.mutex);
    // Steps through the batch one finish at a time, so that each is compared with the baselines on
    // its own. With a baseline of 3, finished at 2 and a count of 3, the counter passes 3, 4 and
    // 5, and the listener is called for 4 and 5 only.
    for (uint32_t n = 0; n < count; ++n) {
        ++books.finished;
        // By index: a listener may remove itself from inside its call.
        for (std::size_t i = 0; i < books.listeners.size(); ++i) {
            if (books.listeners[i].baseline < books.finished)
                books.listeners[i].listener->jobFinished();
        }
    }
}

// --- asynchronous queries ---

struct PendingQueries {
    std::mutex mutex;
    std::list<std::unique_ptr<AsyncQuery>> records;
};

PendingQueries& pendingQueries()
{
    static PendingQueries* instance = new PendingQueries; // deliveries may come until exit
    return *instance;
}

void deliverAsyncQuery(AsyncQuery* record)
{
    if (record->active && record->receiver)
        record->receiver->queryFinished(record->callback.result);
    // Read only after queryFinished, which may destroy the owner: abandonAsyncQueries then sets
    // this to null, and the owner's list is not touched.
    if (AsyncQueryOwner* owner = record->owner) {
        auto& list = owner->pendingQueries;
        list.erase(std::remove(list.begin(), list.end(), record), list.end());
    }
    PendingQueries& pending = pendingQueries();
    // Declared outside the locked block so that the record, with its query and result, is
    // destroyed after the mutex is released.
    std::unique_ptr<AsyncQuery> doomed;
    {
        std::lock_guard<std::mutex> hold(pending.mutex);
        for (auto it = pending.records.begin(); it != pending.records.end(); ++it) {
            if (it->get() == record) {
                doomed = std::move(*it);
                pending.records.erase(it);
                break;
            }
        }
    }
}

void updateFileItem(const QV::GP::FileName& file) { Database::instance().itemForFile(file, nullptr); }

} // namespace

// ------------------------------------------------------------ SerialJobBGThread

SerialJobBGThread::SerialJobBGThread(bool holdAtStartGate)
{
    // The lock and the event must exist before the start below, because run() may use them at
    // once.
    lock_.create();
    wakeUp_.create();
    name = "bg jobs";
    priority = QV::GP::mapPriority(0);
    if (!handle.start(this, priority, 0, holdAtStartGate))
        QV::GP::trace(kTraceCategory, "the \"bg jobs\" thread could not be started");
}

SerialJobBGThread::~SerialJobBGThread()
{
    {
        QV::GP::ScopedCriticalSection hold(lock_);
        // Set before the wake-up, so that the woken thread finds it. A batch already taken from
        // the queue still runs to its end, and join waits for that.
        stop_ = true;
    }
    wakeUp_.set();
    // A thread still held at its start gate must run to see the stop flag.
    handle.resume();
    handle.join();
    handle.close();
    // The dropped jobs are swapped out under the lock but destroyed after it, so destructors of
    // what they captured do not run with the lock held.
    std::vector<Queued> dropped;
    {
        QV::GP::ScopedCriticalSection hold(lock_);
        batchCallback_ = nullptr;
        dropped.swap(jobs_);
    }
}

void SerialJobBGThread::push(BGJob job, bool counted)
{
    if (!job)
        return;
    {
        QV::GP::ScopedCriticalSection hold(lock_);
        if (stop_)
            return;
        jobs_.push_back({std::move(job), counted});
    }
    wakeUp_.set();
}

bool SerialJobBGThread::isStopping()
{
    QV::GP::ScopedCriticalSection hold(lock_);
    return stop_;
}

void SerialJobBGThread::setBatchCallback(std::function<void(uint32_t)> callback)
{
    QV::GP::ScopedCriticalSection hold(lock_);
    batchCallback_ = std::move(callback);
}

void SerialJobBGThread::run()
{
    for (;;) {
        wakeUp_.wait();
        std::vector<Queued> batch;
        {
            QV::GP::ScopedCriticalSection hold(lock_);
            // Jobs still queued when the owner stops are dropped, not run.
            if (stop_)
                return;
            // Taking the whole queue lets jobs run without the lock; a job may push another, which
            // lands in the next batch. A wake-up can also find the queue empty, when an earlier
            // batch already took the job; the count is then 0 and nothing is reported.
            batch.swap(jobs_);
        }
        uint32_t count = 0;
        for (const Queued& queued : batch) {
            runGuarded(queued.job);
            if (queued.counted)
                ++count;
        }
        std::function<void(uint32_t)> report;
        {
            // The callback is copied under the lock and called outside it. addJobListener takes
            // the bookkeeping mutex first and this lock second, so reporting with this lock held
            // could lock in the opposite order.
            QV::GP::ScopedCriticalSection hold(lock_);
            if (stop_)
                return;
            if (batchCallback_ && count > 0)
                report = batchCallback_;
        }
        if (report)
            invokeInGuiThread([report = std::move(report), count] { report(count); });
    }
}

SerialJobBGThread* SerialJobBGThread::acquireBrowserInstance()
{
    if (!gBrowserThread)
        gBrowserThread = new SerialJobBGThread;
    ++gBrowserUsers;
    return gBrowserThread;
}

void SerialJobBGThread::releaseBrowserInstance()
{
    // A release without a matching acquire is ignored; otherwise the unsigned count would wrap.
    // The last release deletes the thread, which waits for its running batch.
    if (gBrowserUsers == 0)
        return;
    if (--gBrowserUsers == 0) {
        delete gBrowserThread;
        gBrowserThread = nullptr;
    }
}

SerialJobBGThread* SerialJobBGThread::browserInstance() { return gBrowserThread; }

// ------------------------------------------------------------ the database's instance

SerialJobBGThread* createDatabaseJobThread(bool holdAtStartGate)
{
    if (SerialJobBGThread* existing = gDatabaseThread)
        return existing;
    {
        Bookkeeping& books = bookkeeping();
        std::lock_guard<std::recursive_mutex> hold(books.mutex);
        books.queued = 0;
        books.finished = 0;
    }
    auto* thread = new SerialJobBGThread(holdAtStartGate);
    gDatabaseThread = thread;
    return thread;
}

void destroyDatabaseJobThread()
{
    // The pointer is cleared before the deletion starts, so that jobs queued while the destructor
    // waits are refused by queueBackgroundJob.
    delete gDatabaseThread.exchange(nullptr);
}

SerialJobBGThread* databaseJobThread() { return gDatabaseThread; }

void setDatabaseEnabled(bool enabled) { gEnabled = enabled; }
bool isDatabaseEnabled() { return gEnabled; }

// ------------------------------------------------------------ listeners

bool queueBackgroundJob(BGJob job)
{
    SerialJobBGThread* thread = gDatabaseThread;
    if (!thread || !job)
        return false;
    // A job queued while no one listened (the database's own start, before
    // the browser is built) may still be waiting when the first listener
    // comes: its finish must not count as one of the listener's jobs.
    const bool counted = countQueuedJob();
    // Counted before the push, so that the finish of a fast job cannot be reported before the job
    // is in the queued counter.
    thread->push(std::move(job), counted);
    return true;
}

void addJobListener(DbBGJobCallback* listener)
{
    if (!listener)
        return;
    Bookkeeping& books = bookkeeping();
    std::lock_guard<std::recursive_mutex> hold(books.mutex);
    // Example from zero: the empty job raises queued to 1, which becomes the listener's baseline.
    // Its finish brings finished to 1, not above the baseline, so no call; the next job finishes
    // as 2 and is told. The mutex is held throughout, so the finish cannot be counted before
    // queued is raised.
    if (books.listeners.empty()) {
        if (SerialJobBGThread* thread = gDatabaseThread) {
            thread->setBatchCallback(reportFinishedJobs);
            // Told to no one: its finish lines the finished counter up with
            // the queued counter raised below.
            thread->push([] {}, true);
            ++books.queued;
        }
    }
    books.listeners.push_back({books.queued, listener});
}

void removeJobListener(DbBGJobCallback* listener)
{
    Bookkeeping& books = bookkeeping();
    std::lock_guard<std::recursive_mutex> hold(books.mutex);
    auto& list = books.listeners;
    // The batch callback stays installed, so counted jobs still waiting keep raising the finished
    // counter and a later listener starts with matching numbers.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [listener](const ListenerEntry& entry) { return entry.listener == listener; }),
               list.end());
}

bool hasPendingJobs()
{
    Bookkeeping& books = bookkeeping();
    std::lock_guard<std::recursive_mutex> hold(books.mutex);
    // Without listeners jobs are not counted, so the counters cannot show an idle queue and the
    // answer is the cautious one.
    if (books.listeners.empty())
        return true;
    return books.queued > books.finished;
}

// ------------------------------------------------------------ file refresh

void scheduleDatabaseUpdateOf(const BPath& path, bool onlyInsideLocations)
{
    if (!isDatabaseEnabled() || Database::instance().isReadOnly())
        return;
    if (onlyInsideLocations && searchDBFolderIndex(path) < 0)
        return;
    QV::GP::FileName file = path.toFileName();
    bool now = false;
    {
        Bookkeeping& books = bookkeeping();
        std::lock_guard<std::recursive_mutex> hold(books.mutex);
        // The update runs on the calling thread only when the counters prove the queue idle, as
        // with 4 queued and 4 finished. At 5 and 4, or without listeners, it goes behind the
        // waiting jobs. The mutex is released before the update itself.
        now = !books.listeners.empty() && !(books.queued > books.finished);
    }
    if (now)
        updateFileItem(file);
    else
        queueBackgroundJob([file = std::move(file)] { updateFileItem(file); });
}

void installDatabaseUpdateHook() { setDatabaseUpdateHook(scheduleDatabaseUpdateOf); }

// ------------------------------------------------------------ asynchronous queries

AsyncQueryOwner::~AsyncQueryOwner() { abandonAsyncQueries(*this); }

bool runAsyncQuery(AsyncQueryOwner* owner, const Query& query, Query::Callback& receiver)
{
    // The receiver is kept by address: it must live until delivery or until the owner abandons the
    // query. With a null owner nothing here can abandon it.
    if (!gDatabaseThread)
        return false;
    auto record = std::make_unique<AsyncQuery>();
    record->query = query;
    record->receiver = &receiver;
    record->owner = owner;
    AsyncQuery* raw = record.get();
    {
        PendingQueries& pending = pendingQueries();
        std::lock_guard<std::mutex> hold(pending.mutex);
        pending.records.push_back(std::move(record));
    }
    // Registered in both lists before queuing, since the job may run at once and delivery looks
    // the record up in them.
    if (owner)
        owner->pendingQueries.push_back(raw);
    const bool queued = queueBackgroundJob([raw] {
        Database::instance().runQuery(raw->query, raw->callback);
        invokeInGuiThread([raw] { deliverAsyncQuery(raw); });
    });
    if (!queued) {
        // The thread went away meanwhile: free the record, deliver nothing.
        raw->active = false;
        deliverAsyncQuery(raw);
    }
    return queued;
}

void abandonAsyncQueries(AsyncQueryOwner& owner)
{
    // The records are only marked, not freed, because a job may still be using them;
    // deliverAsyncQuery frees them later without calling the receiver.
    for (AsyncQuery* record : owner.pendingQueries) {
        record->active = false;
        record->owner = nullptr;
    }
    owner.pendingQueries.clear();
}

std::size_t pendingAsyncQueryCount()
{
    PendingQueries& pending = pendingQueries();
    std::lock_guard<std::mutex> hold(pending.mutex);
    // Abandoned queries count too until their delivery step has freed them.
    return pending.records.size();
}

} // namespace QV::DB
