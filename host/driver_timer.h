#pragma once
// The repeating GUI-thread timer that drivers use to rescan their devices a
// little after the system reported a change. The window layer owns the real
// timers; the driver layer sits below it, so it reaches them through this
// small interface, which the program installs at start-up (over the window
// layer's timer manager) and tests replace with a timer they tick by hand.
// Without one installed, drivers run no timer: they scan only when they
// start.
//
// Threads: GUI thread only.

#include "varave/gp/async_events.h"

#include <cstdint>

namespace QV::QSA {

// The event code a timer tick reaches its target with.
inline constexpr int32_t kTimerTickEvent = 2;

class DriverTimers {
public:
    virtual ~DriverTimers() = default;
    // Starts a job that sends kTimerTickEvent to `target` every `intervalMs`
    // (160 for the drivers); answers the job, or null when none could be
    // started.
    virtual void* startTimer(QV::UIA::EventTarget& target, int32_t intervalMs) = 0;
    // Stops a job of that target; nothing for null.
    virtual void cancelTimer(QV::UIA::EventTarget& target, void* job) = 0;
};

// The installed timers, or null.
DriverTimers* driverTimers() noexcept;
// Installs the timers drivers start from now on (null: none). Drivers that
// run keep the timer they started: install before AudioEngine::init, remove
// after AudioEngine::exit.
void setDriverTimers(DriverTimers* timers) noexcept;

} // namespace QV::QSA
