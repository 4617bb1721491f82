#pragma once
// A one-byte spin lock for very short critical sections that the audio thread
// shares with other threads (a few instructions: swapping a pointer, bumping
// a counter). It never allocates and never enters the kernel while the lock
// is free; a waiter backs off in steps so that a low-priority holder can run:
// it retries at once for the first tries, then pauses the processor, then
// yields, and after 32 tries sleeps 1 ms per try.
//
// Threads: any thread, the audio thread included. Not recursive: taking the
// lock twice on one thread waits forever.

#include <atomic>
#include <cstdint>

class BSpinLock {
public:
    BSpinLock() noexcept = default;
    BSpinLock(const BSpinLock&) = delete;
    BSpinLock& operator=(const BSpinLock&) = delete;

    // Takes the lock, backing off while another thread holds it.
    void lock() noexcept;
    // Takes the lock only when it is free; true when taken.
    bool tryLock() noexcept { return byte_.exchange(1, std::memory_order_acquire) == 0; }
    // Frees the lock; answers the byte's old value (1 when it was held).
    std::uint8_t unlock() noexcept { return byte_.exchange(0, std::memory_order_release); }
    bool isLocked() const noexcept { return byte_.load(std::memory_order_relaxed) != 0; }

    // Holds the lock for one scope.
    class ScopedLock {
    public:
        explicit ScopedLock(BSpinLock& lock) noexcept : lock_(&lock) { lock_->lock(); }
        ~ScopedLock() { lock_->unlock(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        BSpinLock* lock_;
    };

    // What the waiter does after its try number `tryIndex` (counted from 0)
    // failed.
    enum class BackOff { retry, pause, yield, sleep };
    static constexpr BackOff backOffFor(std::uint32_t tryIndex) noexcept
    {
        if (tryIndex <= 3)
            return BackOff::retry;
        if (tryIndex <= 15)
            return BackOff::pause;
        if (tryIndex <= 31)
            return BackOff::yield;
        return BackOff::sleep;
    }

private:
    std::atomic<std::uint8_t> byte_{0}; // 0 free, 1 taken
};

static_assert(sizeof(BSpinLock) == 1, "the spin lock is one byte");

// The same lock in free-function form, for the pool that keeps it as its
// lock byte. The release answers the byte's old value.
inline void spinLockAcquire(BSpinLock& lock) noexcept { lock.lock(); }
inline std::uint8_t spinLockRelease(BSpinLock& lock) noexcept { return lock.unlock(); }
