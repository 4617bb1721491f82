/*
 * Implements real time over POSIX calls and manual time over one atomic counter, both behind
 * BClock. Callers reach either through currentClock(), which reads a shared atomic pointer that
 * setCurrentClock() replaces. Time-outs come in as microseconds, while the event and poll calls
 * beneath take milliseconds. For a finite time-out the manual clock really waits just a brief
 * grace period, then moves its own time and looks once more.
 */
#include "clock.h"

#include "varave/gp/critical_section.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <poll.h>
#include <thread>

namespace {

class SystemClock final : public BClock {
public:
    int64_t nowMicros() const noexcept override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
    }

    void sleepMicros(int64_t micros) noexcept override
    {
        if (micros <= 0)
            return;
        timespec ts{time_t(micros / 1'000'000), long(micros % 1'000'000) * 1'000};
        // An interrupted sleep leaves the remaining time in ts, so the loop sleeps the rest and
        // not the full time again.
        while (nanosleep(&ts, &ts) != 0) {
        }
    }

    bool waitFor(QV::GP::Event& event, int64_t micros) noexcept override
    {
        if (micros < 0)
            return event.wait();
        // Round up, so a wait of a few microseconds is not a poll.
        const int64_t ms = (micros + 999) / 1'000;
        // 1 microsecond becomes 1 ms and 1,001 become 2 ms; anything above INT32_MAX ms, about
        // 24.8 days, is held at that limit.
        return event.waitFor(ms > INT32_MAX ? INT32_MAX : int32_t(ms));
    }
};

SystemClock g_system;
std::atomic<BClock*> g_current{nullptr};

// Real time a manual wait gives other threads to signal before it times out.
constexpr int32_t kManualGraceMilliseconds = 2;

int pollMilliseconds(pollfd* fds, std::size_t count, int timeoutMs) noexcept
{
    for (;;) {
        const int result = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

int BClock::pollFor(pollfd* fds, std::size_t count, int64_t micros) noexcept
{
    if (micros < 0)
        return pollMilliseconds(fds, count, -1);
    // Round up, so a wait of a few microseconds is not a busy poll.
    const int64_t ms = (micros + 999) / 1'000;
    return pollMilliseconds(fds, count, ms > INT32_MAX ? INT32_MAX : int(ms));
}

int64_t BClock::wallSeconds() const noexcept { return int64_t(std::time(nullptr)); }

BClock& systemClock() noexcept { return g_system; }

BClock& currentClock() noexcept
{
    BClock* c = g_current.load(std::memory_order_acquire);
    return c ? *c : g_system;
}

void setCurrentClock(BClock* clock) noexcept { g_current.store(clock, std::memory_order_release); }

BManualClock::BManualClock(int64_t startMicros) noexcept
    : now_(startMicros), startMicros_(startMicros), wallOrigin_(int64_t(std::time(nullptr)))
{
}

int64_t BManualClock::wallSeconds() const noexcept
{
    // Whole seconds only: 1,999,999 microseconds after the start still add 1.
    return wallOrigin_ + (nowMicros() - startMicros_) / 1'000'000;
}

void BManualClock::sleepMicros(int64_t micros) noexcept
{
    if (micros > 0)
        advance(micros);
    std::this_thread::yield();
}

bool BManualClock::waitFor(QV::GP::Event& event, int64_t micros) noexcept
{
    if (micros < 0)
        return event.wait();
    if (event.waitFor(kManualGraceMilliseconds))
        return true;
    // Time moves before the last look, so a signal that arrived meanwhile still wins over the
    // time-out.
    advance(micros);
    return event.waitFor(0);
}

int BManualClock::pollFor(pollfd* fds, std::size_t count, int64_t micros) noexcept
{
    if (micros < 0)
        return pollMilliseconds(fds, count, -1);
    const int ready = pollMilliseconds(fds, count, kManualGraceMilliseconds);
    // An error (-1) returns here too, so the clock moves only when the grace period really ran
    // out.
    if (ready != 0)
        return ready;
    advance(micros);
    return pollMilliseconds(fds, count, 0);
}
