#pragma once
// The GUI thread's timers: one platform thread timer at the base tick (40 ms)
// serves every client. The application's timer manager keeps a list of
// nodes ordered by priority, each with its own interval, and on every pass
// sends event 2 (timer tick) to the target of each node whose interval has
// run out. While posted messages keep the queue busy (and so hold the
// platform timer back) the message loop runs a pass itself once more than
// two base ticks have gone by since the last one.
//
// Threads: GUI thread only; nothing is locked. Re-entry from a handler (a
// modal loop inside a tick) is safe: a node cancelled during its own tick
// lives until that tick returns.

#include "platform/window/message_queue.h"
#include "varave/gp/async_events.h"

#include <cstdint>
#include <memory>

namespace QV::UIA {

inline constexpr int32_t kTimerTickEvent = 2;
inline constexpr int32_t kBaseTickMilliseconds = 40;

struct TimerNode {
    TimerNode* previous = nullptr;
    TimerNode* next = nullptr;
    int32_t interval = 0;  // milliseconds
    int32_t remaining = 0; // milliseconds
    int32_t priority = 0;  // larger runs earlier in a pass
    EventTarget* target = nullptr;
    int32_t busy = 0;      // non-zero while the node's tick runs
    bool removed = false;  // cancelled during its own tick
};

// The data of event 2.
struct TimerTick {
    TimerNode* node = nullptr;
    int32_t interval = 0;
};

class TimerManager;

// Starts and stops the platform timer that drives a timer manager.
class EventTimerManagerOsBridge {
public:
    virtual ~EventTimerManagerOsBridge() = default;
    // Starts the platform timer at `interval` milliseconds unless it runs.
    virtual void start(int32_t interval) = 0;
    // Stops it when it runs.
    virtual void stop() = 0;
};

// The bridge over the back end's thread timer: each WM_TIMER runs one pass
// of its manager. A start without a back end, or one the back end refuses,
// leaves the bridge stopped; the next start tries again.
class EventTimerManagerWinBridge final : public EventTimerManagerOsBridge {
public:
    explicit EventTimerManagerWinBridge(TimerManager& manager) noexcept : manager_(manager) {}
    ~EventTimerManagerWinBridge() override;

    void start(int32_t interval) override;
    void stop() override;
    // The platform timer's id, 0 while stopped.
    uintptr_t timerId() const noexcept { return timerId_; }
    TimerManager& manager() const noexcept { return manager_; }

private:
    TimerManager& manager_;
    platform::window::MessageQueue* queue_ = nullptr; // where the timer runs
    uintptr_t timerId_ = 0;
};

class TimerManager {
public:
    // A manager with its own platform bridge.
    explicit TimerManager(int32_t baseTick = kBaseTickMilliseconds);
    // A manager driven by the given bridge (built around this manager).
    TimerManager(int32_t baseTick, std::unique_ptr<EventTimerManagerOsBridge> bridge);
    // Stops the platform timer when nodes remain and frees every node.
    ~TimerManager();
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    void setBridge(std::unique_ptr<EventTimerManagerOsBridge> bridge);

    int32_t baseTick() const noexcept { return baseTick_; }
    TimerNode* firstNode() const noexcept { return first_; }

    // The interval a client asking for `interval` gets: never below the base
    // tick, else the nearer multiple of it (a half tick rounds down).
    static int32_t roundInterval(int32_t interval, int32_t baseTick) noexcept;

    // Adds a node with the interval as given: before the first node of lower
    // priority, else at the end. The first node starts the platform timer.
    TimerNode* addJob(EventTarget* target, int32_t interval, int32_t priority);
    // Unlinks and frees the node, or only marks it while its tick runs. The
    // last node stops the platform timer.
    void removeJob(TimerNode* node);

    // One pass: every node in order is ticked; nodes cancelled during their
    // tick are freed after it.
    void runRound();
    // Runs a pass when more than two base ticks have gone by since the last
    // one (the loop calls it for each posted application message).
    void checkStarvation();
    // The clock time of the last pass in 100-nanosecond ticks.
    int64_t lastRoundTime() const noexcept { return lastRound_; }

private:
    void tickJob(TimerNode* node);
    static int64_t now() noexcept;

    std::unique_ptr<EventTimerManagerOsBridge> bridge_;
    int32_t baseTick_;
    int64_t lastRound_;
    TimerNode* first_ = nullptr;
    TimerNode* last_ = nullptr;
};

// Adds a timer to the current application's manager with the interval
// rounded (0 and anything up to 40 ms give 40 ms, 160 stays 160); the target
// receives event 2 each time it fires. Null without an application.
TimerNode* startTimer(EventTarget* target, int32_t interval, int32_t priority = 0);
// Removes the node when it is not null and belongs to the target.
void cancelTimer(EventTarget* target, TimerNode* node);

} // namespace QV::UIA
