#include "engine/base/sync_job_executor.h"

#include "varave/gp/clock.h"

#include <unistd.h>

namespace {

enum : int32_t {
    kUnclaimed = 0,
    kClaimedByAudio = 1,
    kClaimedByPoster = 2,
};

} // namespace

uint32_t currentSystemThreadId() noexcept
{
    thread_local const uint32_t id = static_cast<uint32_t>(gettid());
    return id;
}

// A job waiting for the audio thread. The first word is the stack link (a
// node sits on the queue or on the free list, never on both). The poster and
// the queue each hold a reference; the node goes back to the free list when
// both have let go.
struct SyncJobExecutor::Node {
    Node* link = nullptr;
    SyncJob* job = nullptr;
    std::atomic<int32_t> claim{kUnclaimed};
    std::atomic<int32_t> references{0};
    QV::GP::Event done;
};

SyncJobExecutor::SyncJobExecutor(SyncJobHost& host)
    : host_(host)
{
    if (!section_.create())
        throw std::bad_alloc();
    nodes_.reserve(kInitialNodes);
    for (int32_t i = 0; i < kInitialNodes; ++i) {
        auto node = std::make_unique<Node>();
        if (!node->done.create())
            break;
        freeNodes_.push(node.get());
        nodes_.push_back(std::move(node));
    }
}

SyncJobExecutor::~SyncJobExecutor() = default;

bool SyncJobExecutor::isEngineThread() const noexcept
{
    const uint32_t engine = engineThread_.load(std::memory_order_acquire);
    return engine != 0 && engine == currentSystemThreadId();
}

SyncJobExecutor::Node* SyncJobExecutor::takeNode() noexcept
{
    if (Node* node = freeNodes_.pop())
        return node;
    // Every node is out with another poster: make one more. Posters are never
    // the audio thread, so they may allocate.
    auto* node = new (std::nothrow) Node;
    if (!node)
        return nullptr;
    if (!node->done.create()) {
        delete node;
        return nullptr;
    }
    try {
        std::lock_guard lock(nodesMutex_);
        nodes_.emplace_back(node);
    } catch (...) {
        delete node;
        return nullptr;
    }
    return node;
}

void SyncJobExecutor::letGo(Node* node) noexcept
{
    if (node->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        freeNodes_.push(node);
}

bool SyncJobExecutor::run(SyncJob& job) noexcept
{
    if (!job.function)
        return false;

    // Rule 1. The count is raised before `running` is read again, and
    // beginProcess sets `running` before it reads the count: either this
    // poster sees the audio thread running, or the block sees the direct run.
    if (!running_.load(std::memory_order_seq_cst)) {
        directRuns_.fetch_add(1, std::memory_order_seq_cst);
        if (!running_.load(std::memory_order_seq_cst)) {
            job.function();
            directRuns_.fetch_sub(1, std::memory_order_seq_cst);
            return true;
        }
        directRuns_.fetch_sub(1, std::memory_order_seq_cst);
    }

    // Rule 2.
    if (isEngineThread()) {
        job.function();
        return true;
    }

    // Rule 3.
    if (locked_.load(std::memory_order_acquire)) {
        QV::GP::ScopedCriticalSection inside(section_);
        job.function();
        return true;
    }
    if (host_.hostProcessingStopped() && runUnlessInCall(job.function))
        return true;

    // Rule 4.
    runQueuedJob(job);
    return true;
}

void SyncJobExecutor::runQueuedJob(SyncJob& job) noexcept
{
    Node* node = takeNode();
    if (!node) {
        // No node and no event to wait on: the poster runs its job at once,
        // as after a time-out.
        job.function();
        return;
    }
    node->job = &job;
    node->claim.store(kUnclaimed, std::memory_order_relaxed);
    node->references.store(2, std::memory_order_relaxed);
    queued_.fetch_add(1, std::memory_order_acq_rel);
    queue_.push(node);

    BClock& clock = currentClock();
    // With the host stopped only a last call still under way was to be
    // waited for: the job is taken back as soon as it has ended.
    int64_t wait = host_.hostProcessingStopped() ? kStalledCallPollMicros : kAudioWaitMicros;
    while (!clock.waitFor(node->done, wait) && !takeBackAfterTimeOut(*node))
        wait = kStalledCallPollMicros;
    letGo(node);
}

bool SyncJobExecutor::holdOffProcessCalls() noexcept
{
    // Counted first, looked at second; a process call marks itself first and
    // looks at the count second (ProcessCall, beginProcess): either this
    // poster sees the call, or the call sees the direct run and renders
    // silence without touching the engine.
    directRuns_.fetch_add(1, std::memory_order_seq_cst);
    if (!inProcessCall_.load(std::memory_order_seq_cst))
        return true;
    directRuns_.fetch_sub(1, std::memory_order_seq_cst);
    return false;
}

bool SyncJobExecutor::runUnlessInCall(SyncJobFunction& function) noexcept
{
    // The host's word that processing stopped may come while its last call
    // still renders: that call runs the job at its end instead.
    if (!holdOffProcessCalls())
        return false;
    {
        QV::GP::ScopedCriticalSection inside(section_);
        function();
    }
    directRuns_.fetch_sub(1, std::memory_order_seq_cst);
    return true;
}

bool SyncJobExecutor::takeBackAfterTimeOut(Node& node) noexcept
{
    // Stalled inside a call, or just running one: its end runs the job.
    if (!holdOffProcessCalls())
        return false;
    int32_t expected = kUnclaimed;
    if (node.claim.compare_exchange_strong(expected, kClaimedByPoster, std::memory_order_acq_rel)) {
        // The audio thread never reached it. The node stays queued until
        // the audio thread pops it and, finding it claimed, lets go.
        node.job->function();
        directRuns_.fetch_sub(1, std::memory_order_seq_cst);
        return true;
    }
    directRuns_.fetch_sub(1, std::memory_order_seq_cst);
    // The audio thread took it at the instant of the time-out: it ran or is
    // running the job and signals when done.
    node.done.wait();
    return true;
}

bool SyncJobExecutor::beginProcess() noexcept
{
    engineThread_.store(currentSystemThreadId(), std::memory_order_release);
    running_.store(true, std::memory_order_seq_cst);
    return directRuns_.load(std::memory_order_seq_cst) == 0;
}

void SyncJobExecutor::runQueued() noexcept
{
    if (queued_.load(std::memory_order_relaxed) == 0)
        return;
    drainQueue();
}

int32_t SyncJobExecutor::drainQueue() noexcept
{
    int32_t ran = 0;
    while (Node* node = queue_.pop()) {
        queued_.fetch_sub(1, std::memory_order_acq_rel);
        int32_t expected = kUnclaimed;
        if (node->claim.compare_exchange_strong(expected, kClaimedByAudio, std::memory_order_acq_rel)) {
            node->job->function();
            // From here on the poster may return and its job record is gone:
            // only the node is touched.
            node->done.set();
            ++ran;
        }
        letGo(node);
    }
    return ran;
}

int32_t SyncJobExecutor::runQueuedWhileLocked() noexcept
{
    if (!locked_.load(std::memory_order_acquire) || isEngineThread())
        return 0;
    QV::GP::ScopedCriticalSection inside(section_);
    // Claimed as the audio thread claims: the poster sees its job done by
    // whichever side took it.
    return drainQueue();
}

void SyncJobExecutor::setLocked(bool locked) noexcept
{
    // The audio thread never waits for the section; nothing of its own runs
    // under it.
    if (isEngineThread()) {
        locked_.store(locked, std::memory_order_release);
        return;
    }
    QV::GP::ScopedCriticalSection inside(section_);
    locked_.store(locked, std::memory_order_release);
}
