#pragma once
// The statistics sender: one thread that takes the queued events in
// batches of at most 50, posts each batch to the statistics service and
// reports the outcome to the events' callbacks. The first post of a process
// introduces the user's identifier ("$create_alias"). A failed post puts the
// kept events back at the end of the queue and pauses the thread for 300
// seconds; a newly tracked event ends the pause. Internal to the client.

#include <pplx/pplxtasks.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::tovk {

class EventStore;
class RequestContext;
struct QueuedEvent;

inline constexpr size_t kBatchSize = 50;
inline constexpr int32_t kBackoffSeconds = 300;
inline constexpr int64_t kPostTimeoutMs = 10000;

// "ip=1&data=" + the base64 text of the JSON text.
std::string encodeRequestBody(const std::string& jsonText);

class WorkerThread {
public:
    WorkerThread(EventStore& store, RequestContext& requestContext);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Once; a later call does nothing.
    void start();
    // Ends the loop, sends what it can until the deadline (100-ns ticks since
    // 1970) and joins the thread; at once for a thread that never started.
    void stop(int64_t deadline);
    // Wakes the thread: an event was tracked.
    void notify();

private:
    void run();
    void refresh();
    void sendPending();
    bool createAlias();
    std::pair<bool, std::string> post(const std::string& body);
    // Waits for a notification, at most `ticks` (0: without limit), with
    // `mutex_` released meanwhile.
    void waitForWakeUp(std::unique_lock<std::mutex>& lock, int64_t ticks, bool untilQueued);

    std::mutex mutex_;
    EventStore* store_;
    RequestContext* requestContext_;
    std::thread thread_;
    bool started_ = false;
    bool running_ = false;
    int64_t drainDeadline_ = 0;
    int32_t backoffSeconds_ = 0;
    std::string serviceUrl_;
    std::string projectToken_;
    int32_t configurationVersion_ = 0;
    bool aliasCreated_ = false;

    // The wake-up is signalled under a mutex of its own, so that tracking
    // never waits for a send in progress (which holds mutex_).
    std::mutex signalMutex_;
    std::condition_variable wakeUp_;
    bool signalled_ = false;
};

} // namespace qv::tovk
