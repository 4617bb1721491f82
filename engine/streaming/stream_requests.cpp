// The disk-stream request queue: the lock-free stack render threads push
// regions on, the pending list the "Disk" thread serves earliest deadline
// first, and the synchronous drains. See stream_region.h for the contract
// and streaming_engine.h for the thread.

#include "stream_region.h"
#include "streaming_engine.h"

#include "engine/model/engine_services.h"
#include "engine/model/sample.h"

#include <atomic>
#include <cmath>

namespace {

struct RequestQueue {
    StreamRequestStack stack;
    // The pending list (streaming lock).
    StreamRegion* head = nullptr;
    StreamRegion* tail = nullptr;
    std::atomic<BStreamRequestExecutor*> executor{nullptr};
};

RequestQueue& queue() noexcept
{
    static RequestQueue q;
    return q;
}

bool inPendingList(const RequestQueue& q, const StreamRegion& r) noexcept
{
    return r.pendingPrev != nullptr || q.head == &r;
}

void appendPending(RequestQueue& q, StreamRegion& r) noexcept
{
    r.pendingPrev = q.tail;
    r.pendingNext = nullptr;
    (q.tail ? q.tail->pendingNext : q.head) = &r;
    q.tail = &r;
}

void unlinkPending(RequestQueue& q, StreamRegion& r) noexcept
{
    (r.pendingPrev ? r.pendingPrev->pendingNext : q.head) = r.pendingNext;
    (r.pendingNext ? r.pendingNext->pendingPrev : q.tail) = r.pendingPrev;
    r.pendingPrev = r.pendingNext = nullptr;
}

// Bottom-up merge sort of the pending list by deadline, earliest first.
// Stable: an element of the right run goes first only when it is strictly
// earlier, so equal (and incomparable, NaN) deadlines keep their order.
// No allocation: runs are merged through the next links, and the previous
// links are rebuilt at the end.
void sortPending(RequestQueue& q) noexcept
{
    StreamRegion* list = q.head;
    if (!list || !list->pendingNext)
        return;
    for (size_t width = 1;; width *= 2) {
        StreamRegion* remaining = list;
        StreamRegion* mergedHead = nullptr;
        StreamRegion* mergedTail = nullptr;
        size_t merges = 0;
        while (remaining) {
            ++merges;
            StreamRegion* left = remaining;
            size_t leftSize = 0;
            StreamRegion* right = left;
            while (right && leftSize < width) {
                right = right->pendingNext;
                ++leftSize;
            }
            size_t rightSize = width;
            while (leftSize > 0 || (rightSize > 0 && right)) {
                StreamRegion* taken;
                if (leftSize == 0) {
                    taken = right;
                    right = right->pendingNext;
                    --rightSize;
                } else if (rightSize == 0 || !right || !StreamRequestEarlierDeadline(*right, *left)) {
                    taken = left;
                    left = left->pendingNext;
                    --leftSize;
                } else {
                    taken = right;
                    right = right->pendingNext;
                    --rightSize;
                }
                (mergedTail ? mergedTail->pendingNext : mergedHead) = taken;
                mergedTail = taken;
            }
            remaining = right;
        }
        mergedTail->pendingNext = nullptr;
        list = mergedHead;
        if (merges <= 1)
            break;
    }
    StreamRegion* previous = nullptr;
    for (StreamRegion* r = list; r; r = r->pendingNext) {
        r->pendingPrev = previous;
        previous = r;
    }
    q.head = list;
    q.tail = previous;
}

// Moves the stack into the pending list; true when it held anything.
bool drainIntoPending(RequestQueue& q) noexcept
{
    StreamRegion* chain = q.stack.takeAll();
    if (!chain)
        return false;
    // The stack hands out the newest first: reverse the chain so that the
    // list receives the requests in the order they were queued.
    StreamRegion* oldestFirst = nullptr;
    while (chain) {
        StreamRegion* next = chain->stackNext();
        chain->setStackNext(oldestFirst);
        oldestFirst = chain;
        chain = next;
    }
    while (oldestFirst) {
        StreamRegion* next = oldestFirst->stackNext();
        oldestFirst->setStackNext(nullptr);
        oldestFirst->queuedCount.store(0, std::memory_order_release);
        // A region queued again while it still waited in the list keeps its
        // place there; the sort below moves it by its new deadline.
        if (!inPendingList(q, *oldestFirst))
            appendPending(q, *oldestFirst);
        oldestFirst = next;
    }
    return true;
}

// Drops every cancelled request that nothing needs: no claim came back
// and the region holds no data. A claim that arrives after the check queues
// the region again (its queued count is 0 since the drain). Streaming lock
// held.
void dropCancelled(RequestQueue& q) noexcept
{
    StreamRegion* r = q.head;
    while (r) {
        StreamRegion* next = r->pendingNext;
        if (r->cancelled.load(std::memory_order_acquire)) {
            r->cancelled.store(0, std::memory_order_relaxed);
            if (r->claimCount.load(std::memory_order_acquire) <= 0 && !r->data)
                unlinkPending(q, *r);
        }
        r = next;
    }
}

void execute(RequestQueue& q, StreamRegion& r) noexcept
{
    // Without an executor nothing can read or free the region: the request
    // is dropped (the voices play silence for it).
    if (BStreamRequestExecutor* executor = q.executor.load(std::memory_order_acquire))
        executor->execute(r);
}

// Drains, then carries out and removes every pending request (or those of
// `sample`) in list order. Streaming lock held.
void runPending(RequestQueue& q, const BSample* sample) noexcept
{
    drainStreamRequests();
    StreamRegion* r = q.head;
    while (r) {
        StreamRegion* next = r->pendingNext;
        if (!sample || r->sample == sample) {
            unlinkPending(q, *r);
            execute(q, *r);
        }
        r = next;
    }
}

} // namespace

bool StreamRequestEarlierDeadline(const StreamRegion& a, const StreamRegion& b) noexcept
{
    const auto deadline = [](const StreamRegion& r) {
        return r.timeStamp.load(std::memory_order_relaxed) + r.allowance.load(std::memory_order_relaxed);
    };
    const double deadlineA = deadline(a);
    const double deadlineB = deadline(b);
    // Every comparison with NaN is false.
    return deadlineB > deadlineA;
}

void queueStreamRegion(StreamRegion& region, bool synchronous) noexcept
{
    int32_t idle = 0;
    if (region.queuedCount.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
        queue().stack.push(&region);
        wakeStreamingThread();
    }
    if (synchronous)
        runPendingStreamRequests(region.sample);
}

void drainStreamRequests() noexcept
{
    RequestQueue& q = queue();
    if (drainIntoPending(q)) {
        dropCancelled(q);
        sortPending(q);
    }
}

void serveStreamRequests() noexcept
{
    QV::GP::CriticalSection& lock = streamRequestLock();
    if (!lock.isCreated())
        return;
    QV::GP::ScopedCriticalSection inside(lock);
    RequestQueue& q = queue();
    // Drain and sort again before each request, so that one with an earlier
    // deadline that arrived meanwhile goes next.
    for (;;) {
        drainStreamRequests();
        StreamRegion* first = q.head;
        if (!first)
            break;
        unlinkPending(q, *first);
        execute(q, *first);
    }
}

void runPendingStreamRequests(BSample* sample) noexcept
{
    QV::GP::CriticalSection& lock = streamRequestLock();
    // Without the lock no thread serves requests either: they wait on the
    // stack until the streaming starts.
    if (!lock.isCreated())
        return;
    QV::GP::ScopedCriticalSection inside(lock);
    runPending(queue(), sample);
}

void stopSampleStreamRequests(BSample& sample) noexcept
{
    QV::GP::CriticalSection& lock = streamRequestLock();
    if (!lock.isCreated())
        return;
    // Under the lock no request of the sample is under way: the executor
    // runs only inside it.
    QV::GP::ScopedCriticalSection inside(lock);
    RequestQueue& q = queue();
    runPending(q, &sample);
    // A region read in memory whose request was carried out before the
    // claims were given back holds its data still: its unload now.
    for (int32_t i = 0; i < sample.regionCount; ++i) {
        StreamRegion& r = sample.regions[i];
        if (!r.resident && r.data)
            execute(q, r);
    }
}

void setStreamRequestExecutor(BStreamRequestExecutor* executor) noexcept
{
    queue().executor.store(executor, std::memory_order_release);
}

int32_t pendingStreamRequestCount() noexcept
{
    int32_t n = 0;
    for (const StreamRegion* r = queue().head; r; r = r->pendingNext)
        ++n;
    return n;
}
