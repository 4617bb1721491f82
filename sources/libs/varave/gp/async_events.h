#pragma once
// Asynchronous event targets: how other threads reach the GUI thread.
//
// A target registers itself when it is built and gets an integer id (counting
// up from 1, never reused); postCommand(id, code) from any thread queues the
// pair, and the GUI loop delivers it by calling the target's send on the GUI
// thread. A command for an id that is no longer registered is dropped.
//
// Posting is lock-free and never allocates. Commands with code 0 coalesce:
// repeated posts to one target before the loop runs are delivered once (the
// targets that use code 0 drain everything they have when they get it).
// Other codes keep their posting order and are held in a fixed number of
// places; a post that finds no room fails.
//
// Registration, unregistration and delivery share one re-entrant lock: a
// target runs its handler with the lock held, so a thread that destroys the
// target meanwhile waits until the handler has returned. Handlers may
// register, unregister and post themselves.
//
// The GUI loop's side is small: the window layer's event window installs a
// wake-up, records the GUI thread and starts the queue; the loop calls
// pumpAsyncEvents whenever it is woken (tests call it by hand), and
// stopAsyncEvents once it no longer runs, after which posts fail at once so
// that nobody waits for an answer that cannot come.
//
// Threads: postCommand, asyncEventsRunning and asyncEventThreadId from any
// thread; registration from any thread (it waits for a delivery in
// progress). pumpAsyncEvents, dispatchAsyncEvent, stopAsyncEvents,
// startAsyncEvents and recordAsyncEventThread on the GUI thread only.

#include <cstdint>

namespace QV::UIA {

// A receiver of events delivered on the GUI thread: windows, forms,
// controls, the application, timer jobs, drivers.
class EventTarget {
public:
    virtual ~EventTarget() = default;
    // How an event is delivered: passes it to handleEvent. Overridden where
    // a receiver routes its events elsewhere first (the application).
    virtual bool send(int32_t code, intptr_t data) { return handleEvent(code, data); }
    // Handles one event; data is 0 for posted commands and otherwise points
    // to the event's record. True when handled; the base handles nothing.
    virtual bool handleEvent(int32_t code, intptr_t data)
    {
        (void)code;
        (void)data;
        return false;
    }
};

// How many targets can be registered at one time.
inline constexpr int32_t kMaxAsyncTargets = 64;
// How many commands with a code other than 0 can wait at one time.
inline constexpr int32_t kMaxWaitingCommands = 4096;

// Registers a target; answers its id, or 0 when every place is taken.
int32_t registerAsyncTarget(EventTarget* target) noexcept;
// Unregisters an id; commands still waiting for it are dropped. 0 is ignored.
// Waits while another thread delivers to the target.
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

// postCommand for callers that pass an event record as well: posted events
// carry no data, so `data` is ignored.
inline bool post(int32_t targetId, int32_t code, intptr_t data) noexcept
{
    (void)data;
    return postCommand(targetId, code);
}

// Delivers (id, code) from the GUI thread: at once when the caller is the GUI
// thread and mode is 1, otherwise as postCommand does.
void postOrSendCommand(int32_t targetId, int32_t code, int32_t mode);

// Delivers one command now, on the calling (GUI) thread, under the lock.
// False when the id is not registered.
bool dispatchAsyncEvent(int32_t targetId, int32_t code);

// The GUI loop: delivers every command waiting now (and those posted while
// it runs). Answers the number of events delivered. May be called again from
// inside a handler (a modal box runs its own loop).
int32_t pumpAsyncEvents();

// The loop has ended: waiting commands are dropped and posts fail from now on.
void stopAsyncEvents() noexcept;
// A loop runs (again): posts are accepted. The state a process starts in.
void startAsyncEvents() noexcept;
bool asyncEventsRunning() noexcept;

// The system thread id of the GUI thread: the thread that opened the window
// layer's event window or, after it, the thread that last pumped; 0 before
// either and after forgetAsyncEventThread.
uint32_t asyncEventThreadId() noexcept;
// The calling thread becomes the GUI thread; forgetting clears it.
void recordAsyncEventThread() noexcept;
void forgetAsyncEventThread() noexcept;

// Called after every successful post so that a sleeping loop wakes up; must
// be lock-free and must not allocate. Null (the start) calls nothing. Posts
// taken while none was installed (a thread posting while the process starts)
// are woken for once, by the call that installs one.
using AsyncEventWakeup = void (*)() noexcept;
void setAsyncEventWakeup(AsyncEventWakeup wakeup) noexcept;

} // namespace QV::UIA
