#pragma once
// The time source behind every wait and time-out that tests must drive: the
// engine's job fallback and audio-alive checks, lock waits, the GUI loop's
// timers. Production code asks `currentClock()`; a test installs a
// BManualClock and moves time itself, so an 8 s fallback runs at once and
// the same way on every machine.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct pollfd;

namespace QV::GP {
class Event;
}

class BClock {
public:
    virtual ~BClock() = default;

    // Monotonic time in microseconds from an arbitrary origin. Any thread.
    virtual int64_t nowMicros() const noexcept = 0;
    // Lets the calling thread pass `micros` of this clock's time.
    virtual void sleepMicros(int64_t micros) noexcept = 0;
    // Waits for `event` for at most `micros` of this clock's time (negative:
    // no limit). True when the event was signalled (the signal is consumed).
    virtual bool waitFor(QV::GP::Event& event, int64_t micros) noexcept = 0;
    // Waits as poll(2) does until one of the `count` descriptors is ready or
    // `micros` of this clock's time have passed (negative: no limit), and
    // answers poll's result (ready descriptors, 0 on time-out, -1 on error).
    // The GUI loop sleeps here until its next timer is due.
    virtual int pollFor(pollfd* fds, std::size_t count, int64_t micros) noexcept;
    // Calendar time in whole seconds since 1970 (UTC), for what the program
    // stamps into files it writes. Any thread.
    virtual int64_t wallSeconds() const noexcept;
};

// CLOCK_MONOTONIC, real sleeps and real waits.
BClock& systemClock() noexcept;

// The clock in use: the system clock unless a test installed another. Any thread.
BClock& currentClock() noexcept;
// Installs `clock` (null puts the system clock back). Call only while no
// thread sleeps or waits on the clock being replaced.
void setCurrentClock(BClock* clock) noexcept;

// A clock that moves only when told. Sleeping advances it by the time slept;
// a wait that is not signalled within a short real grace period advances it
// by the whole time-out and then polls the event once more. Its calendar
// time is the real time at construction plus the whole seconds it moved
// since, so that files written at one manual instant carry one stamp.
class BManualClock final : public BClock {
public:
    explicit BManualClock(int64_t startMicros = 0) noexcept;

    int64_t nowMicros() const noexcept override { return now_.load(std::memory_order_acquire); }
    void sleepMicros(int64_t micros) noexcept override;
    bool waitFor(QV::GP::Event& event, int64_t micros) noexcept override;
    // Like waitFor: descriptors not ready within the grace period move the
    // clock by the whole time-out, then are polled once more.
    int pollFor(pollfd* fds, std::size_t count, int64_t micros) noexcept override;
    int64_t wallSeconds() const noexcept override;

    void advance(int64_t micros) noexcept { now_.fetch_add(micros, std::memory_order_acq_rel); }

private:
    std::atomic<int64_t> now_;
    int64_t startMicros_;
    int64_t wallOrigin_;
};

// Installs a clock for the lifetime of the guard (tests).
class ScopedClock {
public:
    explicit ScopedClock(BClock& clock) noexcept { setCurrentClock(&clock); }
    ~ScopedClock() { setCurrentClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
