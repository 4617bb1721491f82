#include "host/driver_timer.h"

#include <atomic>

namespace QV::QSA {

namespace {

std::atomic<DriverTimers*> installed { nullptr };

} // namespace

DriverTimers* driverTimers() noexcept
{
    return installed.load(std::memory_order_acquire);
}

void setDriverTimers(DriverTimers* timers) noexcept
{
    installed.store(timers, std::memory_order_release);
}

} // namespace QV::QSA
