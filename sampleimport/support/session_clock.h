#pragma once
// The import library's clock: the seconds since 1970-01-01 UTC that name the
// session log and decide which old logs go. The library links nothing of the
// program, so it keeps this small clock of its own; tests set the time.
//
// Threads: any thread reads the clock. Install a clock while no session runs.

#include <cstdint>

namespace morvex {

class SessionClock {
public:
    virtual ~SessionClock() = default;
    // Whole seconds since 1970-01-01 UTC.
    virtual int64_t unixSeconds() const noexcept = 0;
};

// The time of the installed clock, else of the system clock.
int64_t UnixSeconds() noexcept;

// Installs `clock` (null restores the system clock) and returns the one it
// replaces. The clock must outlive its installation.
SessionClock* SetSessionClock(SessionClock* clock) noexcept;

} // namespace morvex
