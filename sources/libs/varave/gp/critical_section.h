#pragma once
// Locks and wait objects of the platform library.
//
// Layering: the paged block pool (block_allocator.h) sits at the bottom and
// uses nothing here; the global lock guards the global block pool; a
// CriticalSection takes its 48-byte section block from that pool; the
// DoubleWordLock and the processor capability word sit beside it, and the
// atomic pool and AtomicStack use both.
//
// Threads: every wrapper may be used from any thread once created; create,
// close and destroy belong to the owner and must not race with use.

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace QV::GP {

// ---------------------------------------------------------------------------
// Processor capability word and the 16-byte compare-and-swap.

enum : int32_t {
    kCas16Untested = 0,
    kCas16Available = 1,
    kCas16Missing = 2,
};

// The process-wide capability word: tests the processor on first use
// (CPUID leaf 1, ECX bit 13) and keeps the answer.
int32_t cas16Capability() noexcept;

// True when the processor has the 16-byte compare-and-swap.
inline bool hasCas16() noexcept { return cas16Capability() == kCas16Available; }

namespace DETAIL {
// Replaces the capability word. Objects built afterwards follow the new
// value; objects built before keep the path they chose. Lets a test run the
// lock fallback on a processor that has the instruction. Pass
// kCas16Untested to test the processor again on next use.
void setCas16Capability(int32_t value) noexcept;
} // namespace DETAIL

// A 16-byte aligned pair of 64-bit words changed as one.
struct alignas(16) DoubleWord {
    uint64_t low = 0;
    uint64_t high = 0;
};

inline bool operator==(const DoubleWord& a, const DoubleWord& b) noexcept
{
    return a.low == b.low && a.high == b.high;
}

// Compares the pair at `target` with `expected` and, when equal, stores
// `desired`. Answers the pair that was there before. Needs cmpxchg16b: the
// builtin is inlined with -mcx16 and never falls back to a library lock.
inline DoubleWord cas16(DoubleWord* target, DoubleWord expected, DoubleWord desired) noexcept
{
    __extension__ using Word = unsigned __int128;
    const Word e = (Word(expected.high) << 64) | expected.low;
    const Word d = (Word(desired.high) << 64) | desired.low;
    const Word old = __sync_val_compare_and_swap(reinterpret_cast<Word*>(target), e, d);
    return {static_cast<uint64_t>(old), static_cast<uint64_t>(old >> 64)};
}

// An atomic read of the pair: a compare-and-swap of (0, 0) with (0, 0).
inline DoubleWord cas16Read(DoubleWord* target) noexcept { return cas16(target, {}, {}); }

// ---------------------------------------------------------------------------
// Global lock: one process-wide lock around the global block pool only. It is
// a leaf lock: nothing else is ever taken while it is held.

void enterGlobalLock() noexcept;
void leaveGlobalLock() noexcept;

// ---------------------------------------------------------------------------
// CriticalSection: a recursive lock whose system object lives in a 48-byte
// block of the global block pool.

struct SectionBlock {
    pthread_mutex_t mutex;
    bool initialised;

    // Initialises the system object and sets the flag; true on success.
    bool initialise() noexcept;
    // Deletes the system object when the flag is set, and clears the flag.
    void remove() noexcept;
};
static_assert(sizeof(pthread_mutex_t) == 40, "the section block layout expects a 40-byte mutex");
static_assert(sizeof(SectionBlock) == 48);

class CriticalSection {
public:
    CriticalSection() noexcept = default;
    ~CriticalSection() { destroy(); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // True when the section exists afterwards. False, leaving the wrapper
    // uncreated, when the global block pool cannot grow or the system object
    // cannot be made.
    bool create() noexcept;
    // Gives the block back; nothing on a never-created wrapper.
    void destroy() noexcept;
    bool isCreated() const noexcept { return block_ != nullptr; }

    // The section must exist. Entry is recursive for the owning thread.
    void enter() noexcept;
    void leave() noexcept;
    // Enters without waiting; true when entered.
    bool tryEnter() noexcept;

private:
    SectionBlock* block_ = nullptr;
};

// Holds a created CriticalSection for one scope.
class ScopedCriticalSection {
public:
    explicit ScopedCriticalSection(CriticalSection& cs) noexcept : cs_(cs) { cs_.enter(); }
    ~ScopedCriticalSection() { cs_.leave(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection& cs_;
};

// ---------------------------------------------------------------------------
// Event: an unnamed auto-reset event, created not signalled. One `set`
// releases one waiter (or the next one to wait); sets before a wait do not
// add up. `set` takes no lock and never allocates, so the audio thread may
// signal waiters.

class Event {
public:
    Event() noexcept = default;
    ~Event() { close(); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // True on success; true at once when the event already exists.
    bool create() noexcept;
    bool isCreated() const noexcept { return handle_ != nullptr; }
    // Signals the event; false on a closed event.
    bool set() noexcept;
    // Waits without time-out; false on a closed event.
    bool wait() noexcept;
    // Negative milliseconds wait without time-out; 0 polls. True when the
    // event was signalled within the time (consuming the signal).
    bool waitFor(int32_t milliseconds) noexcept;
    // Closes the event; no thread may be waiting on it.
    void close() noexcept;

private:
    struct State;
    State* handle_ = nullptr;
};

// ---------------------------------------------------------------------------
// Semaphore: an unnamed counting semaphore with a maximum count of 1,000,000.

class Semaphore {
public:
    static constexpr int32_t kMaximumCount = 1'000'000;

    explicit Semaphore(int32_t initialCount = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Raises the count by one; false (count unchanged) at the maximum.
    bool release() noexcept;
    // Waits until the count is above zero, then lowers it by one.
    void wait() noexcept;

private:
    struct State;
    State* handle_;
};

// ---------------------------------------------------------------------------
// AtomicInt32: a 32-bit word changed only with interlocked operations. The
// answers follow the interlocked conventions the callers were written for.

class AtomicInt32 {
public:
    AtomicInt32() noexcept = default;
    explicit AtomicInt32(int32_t v) noexcept : value_(v) {}

    int32_t load() const noexcept { return value_.load(); }
    void store(int32_t v) noexcept { value_.store(v); }
    // The new value.
    int32_t increment() noexcept { return value_.fetch_add(1) + 1; }
    int32_t decrement() noexcept { return value_.fetch_sub(1) - 1; }
    // The value before.
    int32_t add(int32_t v) noexcept { return value_.fetch_add(v); }
    int32_t exchange(int32_t v) noexcept { return value_.exchange(v); }
    // Stores `desired` when the word equals `expected`; answers the value
    // before either way.
    int32_t compareExchange(int32_t desired, int32_t expected) noexcept
    {
        value_.compare_exchange_strong(expected, desired);
        return expected;
    }

private:
    std::atomic<int32_t> value_{0};
};

// ---------------------------------------------------------------------------
// DoubleWordLock: stands in for the 16-byte compare-and-swap. On processors
// that have the instruction it holds nothing; otherwise it owns a lock under
// which double-word data is changed.

class DoubleWordLock {
public:
    DoubleWordLock();
    ~DoubleWordLock();
    DoubleWordLock(const DoubleWordLock&) = delete;
    DoubleWordLock& operator=(const DoubleWordLock&) = delete;

    // True when this object took the lock path at construction.
    bool usesLock() const noexcept { return section_ != nullptr; }
    void lock() noexcept;
    void unlock() noexcept;

private:
    pthread_mutex_t* section_ = nullptr;
};

} // namespace QV::GP
