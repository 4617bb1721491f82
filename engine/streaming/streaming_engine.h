#pragma once
// BStreamingEngine: the "Disk" thread. Render threads queue stream regions
// on a lock-free stack and set its event (queueStreamRegion); the thread
// moves them into the pending list, sorts it by deadline and carries out
// the earliest request, draining and sorting again before each next one.
// After it has been busy it keeps polling every millisecond until the disk
// urgency has decayed (× 0.98 a wake) below 0.001.
//
// The disk urgency is one process-wide value: the request executor raises
// it to (now − time stamp) ÷ allowance of a request it serves (1 when
// late), this thread decays it.
//
// Threads: start/stop on the control thread that makes the first / destroys
// the last engine (through the engine service hook); wake, the urgency and
// queueStreamRegion from any thread, the audio thread included (no lock, no
// allocation); the pending list under the stream-request lock only.

#include "engine/model/engine_services.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <cstdint>

class BStreamingEngine final : public BEngineService, private QV::GP::Thread {
public:
    // The urgency above which the thread polls instead of waiting.
    static constexpr double kPollUrgency = 0.001;
    static constexpr double kUrgencyDecay = 0.98;

    // The process-wide instance.
    static BStreamingEngine& instance() noexcept;

    // Creates the Disk event (and the stream-request lock when no engine
    // made it), resets the stop count and starts "Disk" at the highest
    // priority. False, starting nothing, when the event exists already or
    // cannot be created (the event is removed again when the lock cannot be
    // made), or when the thread cannot be started.
    bool startStreamingThread() noexcept;
    // Raises the stop count, sets the event, joins the thread and closes the
    // event. Nothing when it does not run.
    void stopStreamingThread() noexcept;
    bool running() const noexcept { return handle.hasHandle(); }
    int32_t threadPriority() const noexcept override { return running() ? priority : kNoThread; }

    // The engine service: start and stop as above; a failed start leaves the
    // requests on the stack until a synchronous drain carries them out.
    void start() override { startStreamingThread(); }
    void stop() override { stopStreamingThread(); }
    // Sets the Disk event (nothing while it does not exist).
    void wake() noexcept override { event_.set(); }

    // The thread's next wait: 1 ms while the urgency is above 0.001, else
    // -1 (no limit).
    static int32_t nextWaitMilliseconds() noexcept;
    // One turn of the run loop after its wait: decays the urgency, answers
    // false (ending the loop) when the stop count is above 0, else serves
    // every pending request and answers true.
    bool serviceWake() noexcept;

    std::atomic<int32_t> stopCount{0};

private:
    BStreamingEngine() noexcept = default;
    void run() override;

    QV::GP::Event event_;
};

// The disk urgency (see above): read, raise to at least `value`, set.
double diskUrgency() noexcept;
void raiseDiskUrgency(double value) noexcept;
void setDiskUrgency(double value) noexcept;

// The streaming-overload flag the header's disk display takes
// (BEngine::takeStreamOverloadFlag): raised when a load request is carried
// out after its deadline (StreamRequestExecute). Process wide, as the Disk
// thread is; the take reads and clears it in one step.
void raiseStreamOverload() noexcept;
bool takeStreamOverload() noexcept;

// Sets the Disk event; render threads call it through queueStreamRegion.
void wakeStreamingThread() noexcept;

// Under the stream-request lock: drains and sorts, takes the first request
// and carries it out, until the pending list is empty. Nothing while the
// lock does not exist.
void serveStreamRequests() noexcept;
// Requests in the pending list (streaming lock held, or no thread running).
int32_t pendingStreamRequestCount() noexcept;

// Registers "Disk" and "BGLoading" as the engine services of their kinds,
// the stream-request flush of lockEngine(true) (all pending requests, in
// deadline order) and the request executor (stream_request_execute.h). Program start-up, before the first engine; `install`
// false takes them out again.
void registerStreamingServices(bool install = true) noexcept;
