#pragma once
// Threads and timing.
//
// Every worker thread of the program derives from Thread and is started
// through its ThreadHandle: created held at a start gate ("suspended"), given
// its priority, then released. The thread body names the thread and runs
// under the crash-filter hook that crash reporting installs.
//
// Priorities are the Win32-style values the callers were written against
// (mapPriority). Time-critical threads ask for SCHED_FIFO; the others use
// nice levels; either falls back silently when the system refuses.

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QV::GP {

enum : int32_t {
    kPriorityIdle = -15,
    kPriorityLowest = -2,
    kPriorityBelowNormal = -1,
    kPriorityNormal = 0,
    kPriorityAboveNormal = 1,
    kPriorityHighest = 2,
    kPriorityTimeCritical = 15,
};

// The priority for a caller's priority code: 1 highest, 2 lowest, 3 and 4
// time critical, 5 idle, 6 and 7 below normal, anything else normal.
int32_t mapPriority(int32_t code) noexcept;

class Thread;

// The pair (thread, id) of a thread. Empty until started or set to the
// current thread.
class ThreadHandle {
public:
    ThreadHandle() noexcept = default;
    ~ThreadHandle();
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;

    // Creates a thread running `thread`'s body, held at its start gate with
    // the given stack size (0: the system default); stores handle and id,
    // sets the priority and releases it unless asked to stay suspended.
    // False, with nothing changed, when the thread cannot be created.
    bool start(Thread* thread, int32_t priority, uint32_t stackSize, bool staySuspended);
    // Releases a thread started suspended; nothing otherwise.
    void resume() noexcept;
    // Sets the priority when the handle is usable from the calling thread: a
    // handle set with setToCurrentThread only from that thread.
    void setPriority(int32_t priority) noexcept;
    // Waits without time-out for the thread to end; returns at once without
    // a handle, on the thread itself, or when it was already joined.
    void join() noexcept;
    // Lets go of the handle; true when there was one.
    bool close() noexcept;
    // Stores the calling thread's identity (usable only from that thread).
    void setToCurrentThread() noexcept;

    bool hasHandle() const noexcept { return hasHandle_; }
    // The kernel thread id (as in /proc/self/task), 0 when empty.
    uint32_t id() const noexcept { return id_; }

    // Equal when both hold a handle with the same id, or both are empty.
    bool operator==(const ThreadHandle& other) const noexcept;

private:
    friend class Thread;
    friend class MainThread;
    struct StartGate;

    pthread_t thread_{};
    uint32_t id_ = 0;
    bool hasHandle_ = false;
    bool pseudo_ = false; // set by setToCurrentThread: usable only from that thread
    bool owned_ = false;  // started here: ours to join or let go
    bool joined_ = false;
    std::shared_ptr<StartGate> gate_;
};

// What a thread is started with.
struct ThreadDefinitions {
    uint32_t stackSize = 0; // bytes; 0 = the system default
    int32_t priority = 0;   // mapped priority
};

// The base of every worker thread. The owner tells the body to stop in its
// own way (usually an Event), then joins and closes the handle.
class Thread : public ThreadDefinitions {
public:
    Thread() noexcept = default;
    // Frees the name only: it neither stops the thread nor closes the handle.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread body.
    virtual void run() = 0;

    // The usual start: when no thread runs yet, stores the name, stack size
    // 0 and the mapped priority of `priorityCode`, then starts it running.
    // True when a thread runs afterwards.
    bool startThread(const std::string& name, int32_t priorityCode);

    ThreadHandle handle;
    // When set, the thread lets go of its handle and deletes its own object
    // after its body returns normally.
    bool deleteWhenDone = false;
    // Shown to debuggers and in /proc; the system sees at most 15 bytes.
    std::string name;

private:
    friend class ThreadHandle;
    static void* procedure(void* gate) noexcept;
};

// The thread that initialised the library (the GUI thread). Its run does
// nothing. Constructing it records it as the process-wide main-thread
// object; destroying it clears the record.
class MainThread : public Thread {
public:
    MainThread();
    ~MainThread() override;
    void run() override {}
};

// The recorded main-thread object, or null.
MainThread* mainThread() noexcept;

// Runs a thread body. Crash reporting installs one that prepares the thread
// (alternate signal stack) and then calls body(context); the default calls
// it directly. Set it before threads start.
using CrashFilterHook = void (*)(void (*body)(void*), void* context);
void setCrashFilterHook(CrashFilterHook hook) noexcept;

// Names the calling thread for debuggers and /proc (cut to 15 bytes on a
// character boundary there).
void setThreadName(const std::string& name) noexcept;

// Sleeps the calling thread.
void sleep(uint32_t milliseconds) noexcept;

// Performance counter: ticks of 100 ns from a monotonic clock.
int64_t getPerformanceCounter() noexcept;
int64_t performanceFrequency64() noexcept;
// The frequency's low 32 bits.
uint32_t getPerformanceFrequency() noexcept;
// (end - start) * 1000 / frequency, truncated toward zero.
int64_t elapsedMilliseconds(int64_t startTicks, int64_t endTicks) noexcept;
int64_t ticksToMilliseconds(int64_t ticks) noexcept;
// second - first, wrapping on 32 bits.
inline uint32_t tickDifference(uint32_t first, uint32_t second) noexcept { return second - first; }

class StopWatch {
public:
    int64_t start() noexcept { return startTicks = getPerformanceCounter(); }
    int64_t stop() noexcept { return stopTicks = getPerformanceCounter(); }
    int64_t startTicks = 0;
    int64_t stopTicks = 0;
};

// Per-thread flag word. The slot is allocated by the library's start-up and
// freed by its exit; without it the operations do nothing.
bool allocThreadFlagSlot() noexcept;
void freeThreadFlagSlot() noexcept;
// Set and clear bit 1 (value 2) of the calling thread's word.
void setThreadFlag() noexcept;
void clearThreadFlag() noexcept;
uint32_t threadFlags() noexcept;

} // namespace QV::GP
