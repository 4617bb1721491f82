/*
 * Builds one critical section on the first call and hands that same object to every caller.
 */
#include "engine/effects/fft_planner_lock.h"

#include "varave/gp/critical_section.h"

namespace {

struct PlannerLock {
    PlannerLock() noexcept { section.create(); }
    QV::GP::CriticalSection section;
};

} // namespace

QV::GP::CriticalSection& fftPlannerLock() noexcept
{
    static PlannerLock lock;
    return lock.section;
}
