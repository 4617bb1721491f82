/*
 * Builds the platform's locks and wait objects on pthread mutexes, an eventfd and a condition
 * variable. A CriticalSection takes its block from the global pool under the global lock and sets
 * up the mutex inside only after leaving that lock, which keeps the global lock a leaf. The answer
 * about the 16-byte compare-and-swap sits in one atomic word; a DoubleWordLock reads it once, at
 * construction, and owns a mutex only when the instruction is not reported. The create calls
 * publish their pointer last, so a failed one leaves the object uncreated.
 */
#include "varave/gp/critical_section.h"

#include "varave/gp/block_allocator.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <cpuid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>

namespace QV::GP {

namespace {

// Constant-initialised, so constructors of static objects in other files can already ask for the
// capability.
std::atomic<int32_t> g_cas16Capability{kCas16Untested};

int32_t testProcessor() noexcept
{
    // Highest basic leaf 0 means there is no leaf 1 to ask.
    if (__get_cpuid_max(0, nullptr) == 0)
        return kCas16Missing;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    return (c & (1u << 13)) ? kCas16Available : kCas16Missing;
}

// Statically initialised, so it exists before any constructor runs and is
// never torn down while static objects still use it.
pthread_mutex_t g_globalLock = PTHREAD_MUTEX_INITIALIZER;

bool initRecursiveMutex(pthread_mutex_t* m) noexcept
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const bool ok = pthread_mutex_init(m, &attr) == 0;
    // The attributes matter only during pthread_mutex_init; destroying them leaves the mutex
    // recursive.
    pthread_mutexattr_destroy(&attr);
    return ok;
}

} // namespace

int32_t cas16Capability() noexcept
{
    int32_t v = g_cas16Capability.load(std::memory_order_acquire);
    if (v == kCas16Untested) {
        // Threads that meet here at first use each run the test and store the same answer, so no
        // lock is needed.
        v = testProcessor();
        g_cas16Capability.store(v, std::memory_order_release);
    }
    return v;
}

void DETAIL::setCas16Capability(int32_t value) noexcept
{
    g_cas16Capability.store(value, std::memory_order_release);
}

// ---------------------------------------------------------------------------

void enterGlobalLock() noexcept { pthread_mutex_lock(&g_globalLock); }
void leaveGlobalLock() noexcept { pthread_mutex_unlock(&g_globalLock); }

// ---------------------------------------------------------------------------

bool SectionBlock::initialise() noexcept
{
    initialised = initRecursiveMutex(&mutex);
    return initialised;
}

void SectionBlock::remove() noexcept
{
    if (initialised) {
        pthread_mutex_destroy(&mutex);
        initialised = false;
    }
}

bool CriticalSection::create() noexcept
{
    if (block_)
        return true;
    void* raw = nullptr;
    enterGlobalLock();
    // Catching here keeps the exception inside this noexcept function, where it would end the
    // process, and lets both outcomes reach the unlock below.
    try {
        raw = globalBlockPool().allocate();
    } catch (const std::bad_alloc&) {
        // The caller sees false and the wrapper stays uncreated.
        raw = nullptr;
    }
    leaveGlobalLock();
    if (!raw)
        return false;
    auto* block = static_cast<SectionBlock*>(raw);
    // No constructor runs on the pool's raw memory, so the flag needs a defined value before
    // anything reads it.
    block->initialised = false;
    if (!block->initialise()) {
        enterGlobalLock();
        globalBlockPool().free(block);
        leaveGlobalLock();
        return false;
    }
    block_ = block;
    return true;
}

void CriticalSection::destroy() noexcept
{
    if (!block_)
        return;
    // The mutex must go before the block does: once freed, the block may be handed to another
    // create.
    block_->remove();
    enterGlobalLock();
    globalBlockPool().free(block_);
    leaveGlobalLock();
    block_ = nullptr;
}

// These three calls use block_ unchecked, so create must have succeeded first. Each enter needs
// its own leave, as the mutex is recursive.
void CriticalSection::enter() noexcept { pthread_mutex_lock(&block_->mutex); }
void CriticalSection::leave() noexcept { pthread_mutex_unlock(&block_->mutex); }
bool CriticalSection::tryEnter() noexcept { return pthread_mutex_trylock(&block_->mutex) == 0; }

// ---------------------------------------------------------------------------

// An eventfd: `set` is one write and takes no lock, so the audio thread can
// wake waiters. A read takes the whole count, so several sets before a wait
// release one waiter, as an auto-reset event does; waiters that lose the read
// to another go back to waiting.
struct Event::State {
    int fd = -1;
};

namespace {

int64_t monotonicMicroseconds() noexcept
{
    // The monotonic clock keeps deadlines in place when the system time is changed. Two seconds
    // and 5,000,000 ns give 2,005,000.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
}

// Takes a pending signal; false when there is none.
bool takeSignal(int fd) noexcept
{
    uint64_t count = 0;
    for (;;) {
        if (::read(fd, &count, sizeof count) == ssize_t(sizeof count))
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

bool Event::create() noexcept
{
    if (handle_)
        return true;
    auto* state = new (std::nothrow) State;
    if (!state)
        return false;
    // Non-blocking matters because several waiters can wake from poll for one signal: the losers'
    // read then fails with EAGAIN instead of blocking past their deadline.
    state->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->fd < 0) {
        delete state;
        return false;
    }
    handle_ = state;
    return true;
}

bool Event::set() noexcept
{
    if (!handle_)
        return false;
#if defined(__SANITIZE_THREAD__)
    // Pairs with __tsan_acquire in waitFor and shows ThreadSanitizer that work done before set
    // comes before the wait it releases.
    __tsan_release(handle_);
#endif
    const uint64_t one = 1;
    for (;;) {
        if (::write(handle_->fd, &one, sizeof one) == ssize_t(sizeof one))
            return true;
        // EAGAIN would mean the count is near 2^64: the event is signalled anyway.
        if (errno != EINTR)
            return errno == EAGAIN;
    }
}

bool Event::wait() noexcept { return waitFor(-1); }

bool Event::waitFor(int32_t milliseconds) noexcept
{
    if (!handle_)
        return false;
    const int fd = handle_->fd;
    const int64_t deadline = milliseconds < 0 ? 0 : monotonicMicroseconds() + int64_t(milliseconds) * 1'000;
    for (;;) {
        // The signal is tried before the clock, so a call with 0 milliseconds still takes a
        // pending signal, and one arriving just at the deadline is not lost.
        if (takeSignal(fd)) {
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(handle_);
#endif
            return true;
        }
        int timeout = -1;
        if (milliseconds >= 0) {
            const int64_t left = deadline - monotonicMicroseconds();
            if (left <= 0)
                return false;
            // Rounded up to whole milliseconds: 400 µs left becomes 1, where rounding down would
            // give 0 and make the loop spin until the deadline. 1,500 µs becomes 2.
            timeout = int((left + 999) / 1'000);
        }
        pollfd p{fd, POLLIN, 0};
        // Waking proves nothing by itself. A signal, a time-out and an interruption all go back to
        // the top, where the read and the deadline decide.
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR)
            return false;
    }
}

void Event::close() noexcept
{
    if (!handle_)
        return;
    ::close(handle_->fd);
    delete handle_;
    handle_ = nullptr;
}

// ---------------------------------------------------------------------------

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    int32_t count = 0;
};

Semaphore::Semaphore(int32_t initialCount) : handle_(new State)
{
    // Clamped to the range release keeps: -5 starts at 0, and 2,000,000 starts at 1,000,000.
    handle_->count = initialCount < 0 ? 0 : (initialCount > kMaximumCount ? kMaximumCount : initialCount);
}

Semaphore::~Semaphore() { delete handle_; }

bool Semaphore::release() noexcept
{
    {
        std::lock_guard lock(handle_->mutex);
        if (handle_->count >= kMaximumCount)
            return false;
        ++handle_->count;
    }
    // Notified after the mutex is released, so the woken thread need not block on it at once.
    handle_->cv.notify_one();
    return true;
}

void Semaphore::wait() noexcept
{
    std::unique_lock lock(handle_->mutex);
    // The condition is checked again under the mutex after every wake-up, so a spurious one, or a
    // count already taken by another thread, cannot push the count below zero.
    handle_->cv.wait(lock, [this] { return handle_->count > 0; });
    --handle_->count;
}

// ---------------------------------------------------------------------------

DoubleWordLock::DoubleWordLock()
{
    if (cas16Capability() == kCas16Available)
        return;
    auto* m = new pthread_mutex_t;
    if (!initRecursiveMutex(m)) {
        // The destructor does not run when a constructor throws, so the memory must be freed here.
        delete m;
        throw std::bad_alloc();
    }
    section_ = m;
}

DoubleWordLock::~DoubleWordLock()
{
    if (section_) {
        pthread_mutex_destroy(section_);
        delete section_;
    }
}

// Valid only when usesLock() is true; otherwise section_ is null.
void DoubleWordLock::lock() noexcept { pthread_mutex_lock(section_); }
void DoubleWordLock::unlock() noexcept { pthread_mutex_unlock(section_); }

} // namespace QV::GP
