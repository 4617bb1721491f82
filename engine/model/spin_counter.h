#pragma once
// The engine's spin counters: an atomic int32 that synchronising threads
// take as a spin lock and the audio thread only tries. The object lock, the
// bus and send changed counts and the strip counter all use these routines.
//
// Taking: increment; a result above 1 means another holder, so decrement
// again, give the core 256 spin-wait hints and retry. Unlike BSpinLock the
// waiter never sleeps: the holders are short control-thread sections and
// the audio thread never waits at all.
//
// Threads: acquire and release on control threads; tryAcquire and release
// on the audio thread (noexcept, no lock, no allocation).

#include <atomic>
#include <cstdint>

// Spins until the counter is owned (it was 0 and is now 1).
void acquireSpinCounter(std::atomic<int32_t>& counter) noexcept;

// One try: true when the counter was free and is now owned; false, with
// the counter as it was, when someone holds it. Never waits.
bool tryAcquireSpinCounter(std::atomic<int32_t>& counter) noexcept;

// Gives an owned counter back (decrements it).
void releaseSpinCounter(std::atomic<int32_t>& counter) noexcept;

// Holds a spin counter for a scope when asked to; released on every exit,
// also when an exception passes.
class BSpinCounterGuard {
public:
    // With `take` false the guard does nothing.
    BSpinCounterGuard(std::atomic<int32_t>& counter, bool take) noexcept : counter_(take ? &counter : nullptr)
    {
        if (counter_)
            acquireSpinCounter(*counter_);
    }
    ~BSpinCounterGuard()
    {
        if (counter_)
            releaseSpinCounter(*counter_);
    }
    BSpinCounterGuard(const BSpinCounterGuard&) = delete;
    BSpinCounterGuard& operator=(const BSpinCounterGuard&) = delete;

    bool holds() const noexcept { return counter_ != nullptr; }

private:
    std::atomic<int32_t>* counter_;
};
