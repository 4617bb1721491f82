#pragma once
// Asynchronous event targets: how other threads reach the GUI thread.
//
// A target registers itself when it is built and gets an integer id (counting
// up from 1); postCommand(id, code) from any thread queues the pair, and the
// GUI loop delivers it by calling the target's handleEvent on the GUI thread.
// A command for an id that is no longer registered is dropped.
//
// Posting is lock-free and never allocates. Commands with code 0 coalesce:
// repeated posts to one target before the loop runs are delivered once (the
// targets that use code 0 drain everything they have when they get it).
// Other codes keep their posting order and are held in a fixed number of
// places; a post that finds no room fails.
//
// The GUI loop's side is small: it calls pumpAsyncEvents whenever it is
// woken (tests call it by hand), and stopAsyncEvents once it no longer runs,
// after which posts fail at once so that nobody waits for an answer that
// cannot come.
//
// Threads: postCommand, asyncEventsRunning and asyncEventThreadId from any
// thread. Targets are built and destroyed on the GUI thread (or while no pump
// runs); pumpAsyncEvents, stopAsyncEvents and startAsyncEvents on the GUI
// thread only.

#include <cstdint>

namespace QV::UIA {

// A receiver of events delivered on the GUI thread.
class EventTarget {
public:
    virtual ~EventTarget() = default;
    // Handles one event; data is 0 for posted commands. True when handled.
    virtual bool handleEvent(int32_t code, intptr_t data) = 0;
};

// How many targets can be registered at one time.
inline constexpr int32_t kMaxAsyncTargets = 64;
// How many commands with a code other than 0 can wait at one time.
inline constexpr int32_t kMaxWaitingCommands = 4096;

// Registers a target; answers its id, or 0 when every place is taken.
int32_t registerAsyncTarget(EventTarget* target) noexcept;
// Unregisters an id; commands still waiting for it are dropped. 0 is ignored.
void unregisterAsyncTarget(int32_t id) noexcept;

// An event target that registers on construction and unregisters on
// destruction. targetId() is 0 when registration failed; posts to it fail.
template <class Base = EventTarget>
class AsyncEventTarget : public Base {
public:
    AsyncEventTarget() noexcept : targetId_(registerAsyncTarget(this)) {}
    ~AsyncEventTarget() override { unregisterAsyncTarget(targetId_); }
    AsyncEventTarget(const AsyncEventTarget&) = delete;
    AsyncEventTarget& operator=(const AsyncEventTarget&) = delete;

    int32_t targetId() const noexcept { return targetId_; }

private:
    const int32_t targetId_;
};

// Queues (target id, code) for the GUI loop. Any thread; lock-free, no heap.
// False when the loop has stopped, the id is unknown (code 0) or no place is
// free (other codes).
bool postCommand(int32_t targetId, int32_t code) noexcept;

// The GUI loop: delivers every command waiting now (and those posted while
// it runs). Answers the number of events delivered. May be called again from
// inside a handler (a modal box runs its own loop).
int32_t pumpAsyncEvents();

// The loop has ended: waiting commands are dropped and posts fail from now on.
void stopAsyncEvents() noexcept;
// A loop runs (again): posts are accepted. The state a process starts in.
void startAsyncEvents() noexcept;
bool asyncEventsRunning() noexcept;

// The system thread id of the thread that last pumped, 0 before any pump.
uint32_t asyncEventThreadId() noexcept;

// Called after every successful post so that a sleeping loop wakes up; must
// be lock-free and must not allocate. Null (the start) calls nothing.
using AsyncEventWakeup = void (*)() noexcept;
void setAsyncEventWakeup(AsyncEventWakeup wakeup) noexcept;

} // namespace QV::UIA
