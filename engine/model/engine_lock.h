#pragma once
// The engine lock and the rack-slot lock: every change of the object model
// that the audio thread could see half-done is made while the engine, or one
// rack slot, is locked. Locking never blocks the audio thread on a mutex: the
// locking thread asks the audio thread to fade out what plays, waits until it
// has done so, and from then on the audio thread renders silence (engine) or
// leaves the slot alone (slot) until the last level is released. The
// operations are members of BEngine (lockEngine, unlockEngine,
// lockInstrumentSlot, unlockInstrumentSlot); this header holds the scope
// guards, the gate that records who holds a lock, and the loader's busy
// count.
//
// Who gets a level at once: the thread that took the first level (the
// owner), a task the owner waits for (a progress worker running under
// EngineLockDelegation), and the audio thread. Any other control thread waits
// until the lock is free, so two control threads never edit at once; a
// waiting GUI thread keeps running queued GUI closures. After BEngine::stop
// every thread gets a level at once.
//
// Threads: as stated per operation.

#include <atomic>
#include <cstdint>

class BEngine;
class BFormManager;

// How long a lock taken while audio runs waits for the voices it
// fast-released to end before the audio thread frees those still sounding.
inline constexpr int64_t kLockVoicesWaitMicros = 1'000'000;

// Who holds a lock: the level count and the control thread that owns it.
struct BLockGate {
    // Levels held, by every thread together.
    std::atomic<int32_t> count{0};
    // System id of the owning control thread; 0 when none.
    std::atomic<uint32_t> owner{0};
    // Levels of the owner and the tasks acting for it.
    std::atomic<int32_t> ownerLevels{0};
};

// Marks the calling thread, for its lifetime, as running a task for the
// thread `ownerThreadId`, which waits for it: the task is granted the locks
// that thread holds. Nested delegations restore the previous one.
class EngineLockDelegation {
public:
    explicit EngineLockDelegation(uint32_t ownerThreadId) noexcept;
    ~EngineLockDelegation();
    EngineLockDelegation(const EngineLockDelegation&) = delete;
    EngineLockDelegation& operator=(const EngineLockDelegation&) = delete;

    // The thread the calling thread acts for; 0 when none.
    static uint32_t actingFor() noexcept;

private:
    uint32_t previous_;
};

// Holds the engine lock (negative slot, without a stream flush) or one rack
// slot's lock (0 .. 63) for a scope; any other slot takes and releases
// nothing.
class EngineLock {
public:
    EngineLock(BEngine& engine, int32_t slot);
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    BEngine& engine_;
    int32_t slot_;
};

// EngineLock with an engaged flag: it can be built without taking the lock,
// and released before the end of the scope. Released exactly once.
class EngineLockGuard {
public:
    // Takes the lock when `take` is set (see EngineLock for the slot).
    EngineLockGuard(BEngine& engine, int32_t slot, bool take = true);
    ~EngineLockGuard() { release(); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;

    // Releases the lock when engaged; the guard is disengaged afterwards.
    void release() noexcept;
    bool engaged() const noexcept { return engaged_; }

private:
    BEngine& engine_;
    int32_t slot_;
    bool engaged_ = false;
};

// Marks the GUI busy for a scope: when `active` and the engine has a form
// manager, setBusy(true) now and setBusy(false) once at the end, also when
// the scope is left by an exception.
class EngineGuiNotifyGuard {
public:
    EngineGuiNotifyGuard(BEngine& engine, bool active);
    ~EngineGuiNotifyGuard();
    EngineGuiNotifyGuard(const EngineGuiNotifyGuard&) = delete;
    EngineGuiNotifyGuard& operator=(const EngineGuiNotifyGuard&) = delete;

private:
    BFormManager* manager_ = nullptr;
};

// Decrements a counter atomically at the end of a scope (null: nothing).
class CounterRelease {
public:
    explicit CounterRelease(std::atomic<int32_t>* counter) noexcept : counter_(counter) {}
    ~CounterRelease()
    {
        if (counter_)
            counter_->fetch_sub(1, std::memory_order_acq_rel);
    }
    CounterRelease(const CounterRelease&) = delete;
    CounterRelease& operator=(const CounterRelease&) = delete;

private:
    std::atomic<int32_t>* counter_;
};

// The loaders' process-wide busy count: while it is above 0 the background
// sample loader loads nothing; when it returns to 0 the loader is woken.
// Any thread.
void acquireGlobalBusyCount() noexcept;
void releaseGlobalBusyCount() noexcept;
int32_t globalBusyCount() noexcept;
