#include "varave/gp/critical_section.h"

#include "varave/gp/block_allocator.h"

#include <cpuid.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace QV::GP {

namespace {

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
    pthread_mutexattr_destroy(&attr);
    return ok;
}

} // namespace

int32_t cas16Capability() noexcept
{
    int32_t v = g_cas16Capability.load(std::memory_order_acquire);
    if (v == kCas16Untested) {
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
    block_->remove();
    enterGlobalLock();
    globalBlockPool().free(block_);
    leaveGlobalLock();
    block_ = nullptr;
}

void CriticalSection::enter() noexcept { pthread_mutex_lock(&block_->mutex); }
void CriticalSection::leave() noexcept { pthread_mutex_unlock(&block_->mutex); }
bool CriticalSection::tryEnter() noexcept { return pthread_mutex_trylock(&block_->mutex) == 0; }

// ---------------------------------------------------------------------------

struct Event::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

bool Event::create() noexcept
{
    if (handle_)
        return true;
    handle_ = new (std::nothrow) State;
    return handle_ != nullptr;
}

bool Event::set() noexcept
{
    if (!handle_)
        return false;
    {
        std::lock_guard lock(handle_->mutex);
        handle_->signalled = true;
    }
    handle_->cv.notify_one();
    return true;
}

bool Event::wait() noexcept { return waitFor(-1); }

bool Event::waitFor(int32_t milliseconds) noexcept
{
    if (!handle_)
        return false;
    std::unique_lock lock(handle_->mutex);
    auto ready = [this] { return handle_->signalled; };
    if (milliseconds < 0)
        handle_->cv.wait(lock, ready);
    else if (!handle_->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return false;
    handle_->signalled = false; // auto-reset: this waiter consumed the signal
    return true;
}

void Event::close() noexcept
{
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
    handle_->cv.notify_one();
    return true;
}

void Semaphore::wait() noexcept
{
    std::unique_lock lock(handle_->mutex);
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

void DoubleWordLock::lock() noexcept { pthread_mutex_lock(section_); }
void DoubleWordLock::unlock() noexcept { pthread_mutex_unlock(section_); }

} // namespace QV::GP
