#include "varave/gp/thread.h"
#include "varave/gp/text_encoding.h"

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace QV::GP {

namespace {

uint32_t currentThreadId() noexcept { return static_cast<uint32_t>(gettid()); }

void runDirectly(void (*body)(void*), void* context) { body(context); }

std::atomic<CrashFilterHook> g_crashFilterHook{&runDirectly};
std::atomic<MainThread*> g_mainThread{nullptr};

// Real-time priority for time-critical threads: above ordinary real-time
// helpers, below the kernel's own threads at 99.
constexpr int kTimeCriticalFifoPriority = 75;

int niceFor(int32_t priority) noexcept
{
    if (priority >= kPriorityHighest)
        return -10;
    if (priority == kPriorityAboveNormal)
        return -5;
    if (priority == kPriorityNormal)
        return 0;
    if (priority == kPriorityBelowNormal)
        return 5;
    if (priority > kPriorityIdle)
        return 10;
    return 19;
}

// Applies a priority to the thread `thread` with kernel id `tid`. Every step
// that the system refuses (no real-time rights, no right to raise a nice
// level) is skipped silently and leaves the thread as it was.
void applyPriority(pthread_t thread, uint32_t tid, int32_t priority) noexcept
{
    if (priority >= kPriorityTimeCritical) {
        sched_param p{};
        p.sched_priority = kTimeCriticalFifoPriority;
        if (pthread_setschedparam(thread, SCHED_FIFO, &p) == 0)
            return;
    } else {
        sched_param p{};
        const int policy = priority <= kPriorityIdle ? SCHED_IDLE : SCHED_OTHER;
        pthread_setschedparam(thread, policy, &p);
    }
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceFor(priority));
}

void runThreadBody(void* context) { static_cast<Thread*>(context)->run(); }

} // namespace

int32_t mapPriority(int32_t code) noexcept
{
    switch (code) {
    case 1:
        return kPriorityHighest;
    case 2:
        return kPriorityLowest;
    case 3:
    case 4:
        return kPriorityTimeCritical;
    case 5:
        return kPriorityIdle;
    case 6:
    case 7:
        return kPriorityBelowNormal;
    default:
        return kPriorityNormal;
    }
}

// ---------------------------------------------------------------------------

struct ThreadHandle::StartGate {
    std::mutex mutex;
    std::condition_variable cv;
    Thread* thread = nullptr;
    uint32_t tid = 0;
    bool started = false; // the new thread published its id
    bool open = false;    // the new thread may run its body

    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

ThreadHandle::~ThreadHandle()
{
    // The system thread must not outlive its handle unreleased.
    if (hasHandle_ && owned_ && !joined_)
        pthread_detach(thread_);
}

bool ThreadHandle::start(Thread* thread, int32_t priority, uint32_t stackSize, bool staySuspended)
{
    if (!thread)
        return false;
    auto gate = std::make_shared<StartGate>();
    gate->thread = thread;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    auto* arg = new std::shared_ptr<StartGate>(gate);
    pthread_t created{};
    const int rc = pthread_create(&created, &attr, &Thread::procedure, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return false;
    }
    {
        std::unique_lock lock(gate->mutex);
        gate->cv.wait(lock, [&] { return gate->started; });
    }
    close(); // a handle reused for a new thread lets go of the old one
    thread_ = created;
    id_ = gate->tid;
    hasHandle_ = true;
    pseudo_ = false;
    owned_ = true;
    joined_ = false;
    setPriority(priority);
    if (staySuspended)
        gate_ = std::move(gate);
    else
        gate->release(); // from here on the thread may delete its object
    return true;
}

void ThreadHandle::resume() noexcept
{
    // Moved out first: once released, the thread may delete the object that
    // holds this handle.
    std::shared_ptr<StartGate> gate = std::move(gate_);
    if (gate)
        gate->release();
}

void ThreadHandle::setPriority(int32_t priority) noexcept
{
    if (!hasHandle_)
        return;
    if (pseudo_ && id_ != currentThreadId())
        return;
    applyPriority(thread_, id_, priority);
}

void ThreadHandle::join() noexcept
{
    if (!hasHandle_ || pseudo_ || !owned_ || joined_ || pthread_equal(thread_, pthread_self()))
        return;
    pthread_join(thread_, nullptr);
    joined_ = true;
}

bool ThreadHandle::close() noexcept
{
    if (!hasHandle_)
        return false;
    if (owned_ && !joined_)
        pthread_detach(thread_);
    thread_ = {};
    id_ = 0;
    hasHandle_ = pseudo_ = owned_ = joined_ = false;
    gate_.reset();
    return true;
}

void ThreadHandle::setToCurrentThread() noexcept
{
    close();
    thread_ = pthread_self();
    id_ = currentThreadId();
    hasHandle_ = true;
    pseudo_ = true;
}

bool ThreadHandle::operator==(const ThreadHandle& other) const noexcept
{
    if (hasHandle_ && other.hasHandle_)
        return id_ == other.id_;
    return hasHandle_ == other.hasHandle_;
}

// ---------------------------------------------------------------------------

Thread::~Thread() = default;

bool Thread::startThread(const std::string& threadName, int32_t priorityCode)
{
    if (handle.hasHandle())
        return true;
    name = threadName;
    stackSize = 0;
    priority = mapPriority(priorityCode);
    return handle.start(this, priority, stackSize, false);
}

void* Thread::procedure(void* arg) noexcept
{
    std::shared_ptr<ThreadHandle::StartGate> gate = std::move(*static_cast<std::shared_ptr<ThreadHandle::StartGate>*>(arg));
    delete static_cast<std::shared_ptr<ThreadHandle::StartGate>*>(arg);
    {
        std::unique_lock lock(gate->mutex);
        gate->tid = currentThreadId();
        gate->started = true;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->open; });
    }
    Thread* thread = gate->thread;
    gate.reset();
    if (!thread)
        return reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFFFFFFu));

    setThreadName(thread->name);
    g_crashFilterHook.load()(&runThreadBody, thread);

    if (thread->deleteWhenDone) {
        thread->handle.close();
        delete thread;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

MainThread::MainThread()
{
    handle.thread_ = pthread_self();
    handle.id_ = currentThreadId();
    handle.hasHandle_ = true; // a real handle: usable from every thread, never joined
    g_mainThread.store(this);
}

MainThread::~MainThread()
{
    handle.close();
    MainThread* self = this;
    g_mainThread.compare_exchange_strong(self, nullptr);
}

MainThread* mainThread() noexcept { return g_mainThread.load(); }

void setCrashFilterHook(CrashFilterHook hook) noexcept { g_crashFilterHook.store(hook ? hook : &runDirectly); }

void setThreadName(const std::string& threadName) noexcept
{
    // The kernel keeps 15 bytes; cut before a UTF-8 continuation byte so the
    // shown name stays valid text.
    pthread_setname_np(pthread_self(), cutUTF8(threadName, 15).c_str());
}

void sleep(uint32_t milliseconds) noexcept
{
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------------------

int64_t getPerformanceCounter() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

int64_t performanceFrequency64() noexcept { return 10'000'000; }

uint32_t getPerformanceFrequency() noexcept { return static_cast<uint32_t>(performanceFrequency64()); }

int64_t elapsedMilliseconds(int64_t startTicks, int64_t endTicks) noexcept
{
    return (endTicks - startTicks) * 1000 / performanceFrequency64();
}

int64_t ticksToMilliseconds(int64_t ticks) noexcept { return ticks * 1000 / performanceFrequency64(); }

// ---------------------------------------------------------------------------

namespace {
// The key plus one; 0 means no slot.
std::atomic<uint64_t> g_flagSlot{0};
} // namespace

bool allocThreadFlagSlot() noexcept
{
    if (g_flagSlot.load())
        return true;
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return false;
    g_flagSlot.store(static_cast<uint64_t>(key) + 1);
    return true;
}

void freeThreadFlagSlot() noexcept
{
    const uint64_t slot = g_flagSlot.exchange(0);
    if (slot)
        pthread_key_delete(static_cast<pthread_key_t>(slot - 1));
}

namespace {
void changeThreadFlag(bool set) noexcept
{
    const uint64_t slot = g_flagSlot.load();
    if (!slot)
        return;
    const auto key = static_cast<pthread_key_t>(slot - 1);
    auto word = reinterpret_cast<uintptr_t>(pthread_getspecific(key));
    word = set ? (word | 2u) : (word & ~uintptr_t(2));
    pthread_setspecific(key, reinterpret_cast<void*>(word));
}
} // namespace

void setThreadFlag() noexcept { changeThreadFlag(true); }
void clearThreadFlag() noexcept { changeThreadFlag(false); }

uint32_t threadFlags() noexcept
{
    const uint64_t slot = g_flagSlot.load();
    if (!slot)
        return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pthread_getspecific(static_cast<pthread_key_t>(slot - 1))));
}

} // namespace QV::GP
