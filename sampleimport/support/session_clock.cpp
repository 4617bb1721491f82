#include "sampleimport/support/session_clock.h"

#include <atomic>
#include <ctime>

namespace morvex {

namespace {
std::atomic<SessionClock*> installed { nullptr };
} // namespace

int64_t UnixSeconds() noexcept
{
    if (const SessionClock* clock = installed.load(std::memory_order_acquire))
        return clock->unixSeconds();
    return static_cast<int64_t>(std::time(nullptr));
}

SessionClock* SetSessionClock(SessionClock* clock) noexcept
{
    return installed.exchange(clock, std::memory_order_acq_rel);
}

} // namespace morvex
