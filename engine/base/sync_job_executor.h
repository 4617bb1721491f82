#pragma once
// Synchronous engine jobs: how a thread that does not hold the engine lock
// changes something the audio thread reads. The change is packed as a small
// function object and handed to the audio thread, which runs it between two
// process calls while the poster waits. Whatever the change needs is built by
// the poster beforehand and whatever it hands back is freed by the poster
// afterwards; the job itself only swaps pointers, copies values or flips
// flags, and never allocates, blocks or posts another job.
//
// Where a job runs (SyncJobExecutor::run), first matching rule:
//   1. the audio thread has not processed yet: at once on the poster's thread
//      (counted as a direct run, during which a starting block renders
//      silence);
//   2. the calling thread is the audio thread: at once, inside the caller;
//   3. the engine is locked, or its host reports that audio processing is
//      stopped: at once on the poster's thread under the executor's critical
//      section, so such jobs never overlap (with the host stopped, only
//      while no process call is under way: a last call still rendering
//      runs it at its end, as under rule 4);
//   4. otherwise: queued for the audio thread, which runs every queued job at
//      the end of its process call, most recently posted first. The poster
//      waits at most 8,000 ms of the current clock (sources/libs/varave/gp/clock.h);
//      then, when the audio thread is not inside a process call (its device
//      stopped calling without the host saying so), it takes its own job back
//      and runs it itself, counted as a direct run so that a call starting
//      meanwhile renders silence. An audio thread stalled inside a call is
//      waited for: the job would otherwise run beside its render, and the
//      call runs the job itself when it gets to its end. A job taken by the
//      audio thread at the instant of the time-out still runs exactly once.
//
// The audio thread is asked before the lock so that it never waits for the
// critical section. A queued job travels in a hand-over node from a pool
// kept by the executor: the node's claim word decides which side runs the
// job, and the node returns to the pool when both sides have let go, so the
// audio thread never touches the poster's job record after the poster may
// have returned. Posting allocates nothing once the pool holds a node per
// waiting poster (it starts with several and grows off the audio thread).
//
// Threads: run from any thread; ProcessCall, beginProcess and runQueued from
// the audio thread only; setLocked from the thread that takes or releases
// the engine lock.

#include "varave/gp/atomic_stack.h"
#include "varave/gp/critical_section.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// A job body: a callable without arguments or result, kept in place in room
// for six pointers, so that building one never allocates. It must be
// invocable without throwing (it may run on the audio thread). An empty body
// (default-constructed or from a null function pointer) is refused by run.
class SyncJobFunction {
public:
    static constexpr std::size_t kCapacity = 6 * sizeof(void*);

    SyncJobFunction() noexcept = default;

    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, SyncJobFunction>>>
    SyncJobFunction(F&& body) noexcept(std::is_nothrow_constructible_v<D, F&&>) // NOLINT: implicit by design
    {
        static_assert(sizeof(D) <= kCapacity, "a job captures at most six pointers");
        static_assert(alignof(D) <= alignof(std::max_align_t), "a job body is at most max_align_t aligned");
        static_assert(std::is_nothrow_invocable_r_v<void, D&>, "a job body must be noexcept");
        if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
            if (!body)
                return;
        }
        ::new (static_cast<void*>(storage_)) D(std::forward<F>(body));
        invoke_ = [](void* at) noexcept { (*static_cast<D*>(at))(); };
        destroy_ = [](void* at) noexcept { static_cast<D*>(at)->~D(); };
    }

    ~SyncJobFunction()
    {
        if (destroy_)
            destroy_(storage_);
    }
    SyncJobFunction(const SyncJobFunction&) = delete;
    SyncJobFunction& operator=(const SyncJobFunction&) = delete;

    explicit operator bool() const noexcept { return invoke_ != nullptr; }
    // Runs the body; the body must exist.
    void operator()() noexcept { invoke_(storage_); }

private:
    alignas(std::max_align_t) unsigned char storage_[kCapacity];
    void (*invoke_)(void*) noexcept = nullptr;
    void (*destroy_)(void*) noexcept = nullptr;
};

// One job: its body. It lives on the poster's stack for one post.
struct SyncJob {
    SyncJob() noexcept = default;
    template <class F>
    explicit SyncJob(F&& body) noexcept(noexcept(SyncJobFunction(std::forward<F>(body))))
        : function(std::forward<F>(body))
    {
    }

    SyncJobFunction function;
};

// What the job queue asks of its engine.
class SyncJobHost {
public:
    // True when the engine has a host interface that reports audio
    // processing as stopped or suspended. Any thread; must not block.
    virtual bool hostProcessingStopped() const noexcept = 0;

protected:
    ~SyncJobHost() = default;
};

class SyncJobExecutor {
public:
    // How long a poster waits for the audio thread before it runs its job
    // itself.
    static constexpr int64_t kAudioWaitMicros = 8'000'000;
    // After that, how often a poster looks again whether an audio thread
    // stalled inside a process call has left it.
    static constexpr int64_t kStalledCallPollMicros = 100'000;
    // Hand-over nodes made at construction.
    static constexpr int32_t kInitialNodes = 8;

    // Not running and not locked. `host` outlives the executor.
    explicit SyncJobExecutor(SyncJobHost& host);
    // Frees the nodes. No post may be under way.
    ~SyncJobExecutor();
    SyncJobExecutor(const SyncJobExecutor&) = delete;
    SyncJobExecutor& operator=(const SyncJobExecutor&) = delete;

    // Runs the job by the rules above and returns once it has run: true.
    // False, running nothing, when the job has no body.
    bool run(SyncJob& job) noexcept;

    // Builds the job on the stack from `body` and runs it.
    template <class F>
    bool runSync(F&& body) noexcept
    {
        SyncJob job(std::forward<F>(body));
        return run(job);
    }

    // Marks the calling audio thread inside one process call for the scope
    // (the instrument's process operation holds one around the whole call,
    // before beginProcess and past runQueued): a poster that does not wait
    // for the audio thread (its wait ran out, or the host reports processing
    // stopped) runs its job only while no call is under way.
    class ProcessCall {
    public:
        explicit ProcessCall(SyncJobExecutor& executor) noexcept : executor_(executor)
        {
            executor_.inProcessCall_.store(true, std::memory_order_seq_cst);
        }
        ~ProcessCall() { executor_.inProcessCall_.store(false, std::memory_order_seq_cst); }
        ProcessCall(const ProcessCall&) = delete;
        ProcessCall& operator=(const ProcessCall&) = delete;

    private:
        SyncJobExecutor& executor_;
    };

    // Audio thread, at the start of every process call: records the calling
    // thread as the audio thread and marks the executor running. Answers
    // false while a job runs directly under rule 1: the block must then
    // render silence and leave the engine alone.
    bool beginProcess() noexcept;
    // Audio thread, at the end of every process call, after rendering: runs
    // every queued job. One plain read when nothing is queued.
    void runQueued() noexcept;

    // Direct mode while the engine is locked (rule 3).
    void setLocked(bool locked) noexcept;
    // While the engine is locked: runs every job still queued for the audio
    // thread on the calling thread, under the critical section as rule 3
    // runs jobs, so that their posters go on at once instead of waiting out
    // the time-out for a block that may not come. A job the audio thread
    // takes meanwhile still runs exactly once. Answers how many ran here.
    // Not from the audio thread.
    int32_t runQueuedWhileLocked() noexcept;
    // The audio thread will not process again (its engine is being torn
    // down): later jobs run at once on the poster's thread, as before the
    // first process call (rule 1), instead of waiting out the time-out for
    // a block that never comes. The next beginProcess marks it running
    // again.
    void endProcessing() noexcept { running_.store(false, std::memory_order_seq_cst); }

    // True while a job runs under rule 1.
    bool hasDirectRuns() const noexcept { return directRuns_.load(std::memory_order_seq_cst) > 0; }
    bool isRunning() const noexcept { return running_.load(std::memory_order_seq_cst); }
    bool isLocked() const noexcept { return locked_.load(std::memory_order_acquire); }
    // True on the thread that started the latest process call.
    bool isEngineThread() const noexcept;
    // The system id of that thread; 0 before the first process call.
    uint32_t engineThreadId() const noexcept { return engineThread_.load(std::memory_order_acquire); }
    // Jobs waiting for the audio thread (a snapshot, for tests).
    int32_t queuedCount() const noexcept { return queued_.load(std::memory_order_acquire); }

private:
    struct Node;

    Node* takeNode() noexcept;
    void letGo(Node* node) noexcept;
    void runQueuedJob(SyncJob& job) noexcept;
    // True, counting a direct run that the caller ends, when no process call
    // is under way; a call starting meanwhile renders silence. False,
    // counting nothing, while a call is under way.
    bool holdOffProcessCalls() noexcept;
    // Rule 3 for a host that reports processing stopped: runs the job under
    // the critical section unless a process call is still under way (false,
    // nothing run).
    bool runUnlessInCall(SyncJobFunction& function) noexcept;
    // After the time-out: runs the job on the poster unless the audio thread
    // is inside a process call, or waits for the audio thread that took it;
    // false when the audio thread is inside a call (nothing was done).
    bool takeBackAfterTimeOut(Node& node) noexcept;
    // Runs every queued job that no poster took back; answers how many.
    int32_t drainQueue() noexcept;

    SyncJobHost& host_;
    // Linked through the node's first word.
    QV::GP::AtomicStack<Node, QV::GP::FirstWordStackLink<Node>> queue_;
    QV::GP::AtomicStack<Node, QV::GP::FirstWordStackLink<Node>> freeNodes_;
    std::atomic<int32_t> queued_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> locked_{false};
    std::atomic<uint32_t> engineThread_{0};
    std::atomic<int32_t> directRuns_{0};
    std::atomic<bool> inProcessCall_{false};
    QV::GP::CriticalSection section_;
    std::mutex nodesMutex_;
    std::vector<std::unique_ptr<Node>> nodes_;
};

// The calling thread's system id (as in /proc/self/task), cached per thread.
// No allocation, no system call after the first use on a thread.
uint32_t currentSystemThreadId() noexcept;
