#include "engine/model/automation_object.h"

#include "varave/gp/thread.h"

namespace {
// One second in performance-counter ticks of 100 ns.
constexpr int64_t kOneSecondTicks = 10'000'000;
} // namespace

BAutomationObject::BAutomationObject() noexcept
    : creationTime(QV::GP::getPerformanceCounter() - kOneSecondTicks)
{
}
