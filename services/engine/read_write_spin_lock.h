#pragma once
// The engine's reader/writer lock: any number of shared holders while nobody
// holds it exclusively, one exclusive holder while nobody else holds it.
//
// It never blocks in the system: a waiting caller sleeps in 10 ms steps and
// only the guard byte is spun on, for a few instructions. It has no owner
// thread, so a scan's thread may release what its starter took. A wait may
// be bounded: with a deadline, a waiting call gives up once the clock has
// passed it (the clock is injectable, so tests need not sleep through it).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace QV::Pelvar {

class ReadWriteSpinLock {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // False at once when wait is false and the lock is not free for this
    // kind of hold; with wait, tries again every 10 ms until it is taken or
    // `timeout` (none: no end) has passed by the clock.
    bool lockShared(bool wait, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    bool lockExclusive(bool wait, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
    void unlockShared();
    void unlockExclusive();

    // Takes the lock the given way and lets go at once: the caller waits
    // until nobody holds it exclusively, without holding it during its work.
    bool pass(bool exclusive, bool wait, std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

    bool heldExclusively() const { return writer_.load(); }
    std::uint32_t readers() const { return readers_.load(); }

    // The clock of bounded waits and the sleep between tries (tests).
    void setClock(Clock clock, std::function<void()> sleep);

private:
    bool tryOnce(bool exclusive);
    bool lock(bool exclusive, bool wait, std::chrono::milliseconds timeout);

    std::atomic<bool> guard_{false};
    std::atomic<std::uint32_t> readers_{0};
    std::atomic<bool> writer_{false};
    Clock clock_;
    std::function<void()> sleep_;
};

} // namespace QV::Pelvar
