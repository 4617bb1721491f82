#pragma once
// Calls into the GUI thread: any thread queues a closure without waiting, and
// the GUI thread runs it later, in posting order.
//
// The closures wait in a preallocated lock-free queue (2,048 nodes on each of
// its two stacks, doubled when a stack runs out), so a post touches the heap
// only when more closures are pending than nodes exist. After queuing, every
// post asks the GUI loop to run the queue (event code 0 to the queue's
// target); the handler then runs everything queued by then.
//
// Threads: post from any thread, the audio thread included (a closure whose
// captures fit std::function's own storage is copied without allocating).
// Closures run on the GUI thread only, one at a time. The process's queue is
// created and destroyed on the GUI thread while no other thread posts (pool
// allocations included, since they post the pools' warnings here).

#include "varave/gp/async_events.h"
#include "varave/gp/preallocated_atomic_stack.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// The closure queue with its single consumer's run operation.
class ClosureQueue : public QV::GP::PreAllocatedAtomicQueue<std::function<void()>> {
public:
    // GUI thread. Runs the queued closures one at a time, oldest first, until
    // the queue is empty, closures queued meanwhile included; an empty
    // closure is skipped. A call made while a run is in progress (from
    // inside a closure) returns 0 at once and leaves the closures to the
    // outer run. Answers the number of closures run. A closure's exception
    // passes through; the closures after it stay queued.
    int32_t runAll();

private:
    std::atomic<bool> running_{false};
};

class InvokeInGuiThread : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    static constexpr int32_t kPresetNodes = 2048;
    static constexpr int32_t kRunClosures = 0; // the event code of a post

    // Registers the target and presets both stacks of the queue.
    InvokeInGuiThread();
    // Closures still queued are destroyed without being run.
    ~InvokeInGuiThread() override;

    // Any thread. Queues the closure and posts the run request (always, even
    // when the closure was dropped). False when the closure was dropped:
    // the heap refused to grow the queue.
    bool post(const std::function<void()>& closure);
    bool post(std::function<void()>&& closure) noexcept;

    // GUI thread. Code 0 runs the queue; every code answers true.
    bool handleEvent(int32_t code, intptr_t data) override;

    ClosureQueue& queue() noexcept { return queue_; }
    // Whether the calling thread is the one that made the queue: the GUI
    // thread.
    bool onOwnerThread() const noexcept { return std::this_thread::get_id() == owner_; }

private:
    ClosureQueue queue_;
    std::thread::id owner_ = std::this_thread::get_id();
};

// The process's queue: created by the application's start sequence, deleted
// by its stop sequence (closures still queued are destroyed unrun). While it
// exists, the page pools' warnings reach the user through it: each one
// queues a closure that shows the warning's box (error icon, OK alone) and
// then rearms the warnings; stopping puts the pools' own poster back.
bool startGuiThreadQueue();
void stopGuiThreadQueue();
InvokeInGuiThread* guiThreadQueue() noexcept;

// Posts to the process's queue; false when there is none or the closure was
// dropped.
bool invokeInGuiThread(std::function<void()> closure) noexcept;
// Whether the process's queue exists and the calling thread made it.
bool onGuiThread() noexcept;
