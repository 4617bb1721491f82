#pragma once
// The content database's background work: the serial "bg jobs" thread that
// runs queued jobs strictly one after another, first in first out; the job
// bookkeeping that tells GUI listeners when jobs are queued and finished;
// the file refresh that the engine's load and save paths ask for
// (BPath::scheduleDatabaseUpdate); and the asynchronous queries of the
// database browser, delivered back on the GUI thread.
//
// Threads:
// - SerialJobBGThread: construction and destruction on the thread that owns
//   the instance (the GUI thread); push, isStopping and setBatchCallback from
//   any thread. Jobs run on the "bg jobs" thread without its lock, so a push
//   never waits for a running job.
// - The listener list and both job counters are guarded by one re-entrant
//   mutex, because the counting step also runs on loader and saver threads;
//   listeners are called with it held, on the GUI thread (a job queued on
//   another thread is told through invokeInGuiThread; without that queue,
//   on the queuing thread), and may call back into these functions.
// - AsyncQuery records are made and freed on the GUI thread; the "bg jobs"
//   thread only runs the record's query into its result holder.

#include "database/query.h"

#include "varave/gp/critical_section.h"
#include "varave/gp/thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BPath;

namespace QV::DB {

// One queued piece of work. It owns copies of what it needs (file names,
// records), freed with it. A job reports its own failures; an exception that
// escapes one anyway is caught and traced, and the thread goes on.
using BGJob = std::function<void()>;

class SerialJobBGThread : public QV::GP::Thread {
public:
    // Creates the lock and the wake-up event and starts the thread "bg jobs"
    // at normal priority. With holdAtStartGate the thread waits at its start
    // gate until handle.resume() (so jobs queued before then form one
    // batch).
    explicit SerialJobBGThread(bool holdAtStartGate = false);
    // Sets the stop flag and wakes the thread, waits for it (a running batch
    // is finished first, without a batch report), then drops every job still
    // queued without running it.
    ~SerialJobBGThread() override;

    // Appends a job and wakes the thread. An empty job is ignored. After the
    // destructor has begun, the job is dropped. A job pushed with counted
    // false runs as any other but is left out of the batch report.
    void push(BGJob job, bool counted = true);
    // True once the destructor has begun.
    bool isStopping();
    // Told, on the GUI thread (through invokeInGuiThread), how many counted
    // jobs each batch ran, when it ran any. Empty removes.
    void setBatchCallback(std::function<void(uint32_t)> callback);

    // The thread body: wait, take the whole list as one batch, run it in
    // order, report it; until the stop flag is seen.
    void run() override;

    // The browser's instance, shared by every form manager: acquire creates
    // it when there is none and adds one user; release removes one, and the
    // last release destroys it. GUI thread.
    static SerialJobBGThread* acquireBrowserInstance();
    static void releaseBrowserInstance();
    static SerialJobBGThread* browserInstance();

private:
    QV::GP::CriticalSection lock_;
    QV::GP::Event wakeUp_;
    bool stop_ = false;
    struct Queued {
        BGJob job;
        bool counted;
    };
    std::vector<Queued> jobs_;
    std::function<void(uint32_t)> batchCallback_;
};

// --- The database's instance ---------------------------------------------------

// Creates the database's thread when there is none and sets both job
// counters to 0; answers the instance. holdAtStartGate as above.
SerialJobBGThread* createDatabaseJobThread(bool holdAtStartGate = false);
// Destroys it (see ~SerialJobBGThread) and clears the pointer.
void destroyDatabaseJobThread();
// The database's instance, or null.
SerialJobBGThread* databaseJobThread();

// The database is open and its definitions loaded (set by the service's
// start, cleared by its stop and reset). Any thread.
void setDatabaseEnabled(bool enabled);
bool isDatabaseEnabled();

// --- Listeners and counted jobs ---------------------------------------------------

class DbBGJobCallback {
public:
    virtual ~DbBGJobCallback() = default;
    // One job was queued.
    virtual void jobQueued() = 0;
    // One job counted for this listener has finished.
    virtual void jobFinished() = 0;
};

// The counting step (jobQueued to every listener, when there is one), then
// a push on the database's thread. False, dropping the job, when there is no
// such thread.
bool queueBackgroundJob(BGJob job);
// The first listener installs the batch report and lines the counters up
// with a marker job; each listener is told only of jobs finished after it
// was added.
void addJobListener(DbBGJobCallback* listener);
// Removes every entry of the listener.
void removeJobListener(DbBGJobCallback* listener);
// True without listeners; otherwise whether counted jobs are unfinished.
bool hasPendingJobs();

// What scheduleDatabaseUpdate does (installed as BPath's database-update
// hook by installDatabaseUpdateHook): nothing while the database is not
// enabled or is read-only, or, with onlyInsideLocations, when the path lies
// in none of the applied database locations. Otherwise the file's item is
// updated at once on the calling thread when listeners are registered and
// no counted job is unfinished, else by a queued job.
void scheduleDatabaseUpdateOf(const BPath& path, bool onlyInsideLocations);
void installDatabaseUpdateHook();

// --- Asynchronous queries ---------------------------------------------------------

class AsyncQueryOwner;

// One pending asynchronous query.
struct AsyncQuery {
    Query query;
    Query::Callback* receiver = nullptr;
    bool active = true;
    AsyncQueryOwner* owner = nullptr;
    // Filled on "bg jobs"; holds an empty worker until then.
    Query::SimpleCallback callback;
};

// Holds its pending queries; its destructor abandons them, so a result that
// arrives after the owner is gone is dropped.
class AsyncQueryOwner {
public:
    AsyncQueryOwner() = default;
    virtual ~AsyncQueryOwner();
    AsyncQueryOwner(const AsyncQueryOwner&) = delete;
    AsyncQueryOwner& operator=(const AsyncQueryOwner&) = delete;

    std::vector<AsyncQuery*> pendingQueries;
};

// GUI thread. Runs the query on "bg jobs" (a counted job) and hands the
// result to the receiver's queryFinished on the GUI thread, unless the owner
// abandoned it first. The owner may be null. False when no job thread exists
// (nothing is delivered then).
bool runAsyncQuery(AsyncQueryOwner* owner, const Query& query, Query::Callback& receiver);
// GUI thread. Each of the owner's records is made inactive and loses its
// owner; the list is emptied. The records are freed on delivery.
void abandonAsyncQueries(AsyncQueryOwner& owner);
// How many asynchronous queries await delivery (process-wide).
std::size_t pendingAsyncQueryCount();

} // namespace QV::DB
