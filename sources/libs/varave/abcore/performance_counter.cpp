/*
 * Reads the platform tick counter through one stateless adapter, which is built on the first call
 * and shared by reference with the callers that follow.
 */
#include "varave/abcore/performance_counter.h"

#include "varave/gp/thread.h"

namespace QV::AB {

PerformanceCounter::~PerformanceCounter() = default;

namespace {

class SystemCounter final : public PerformanceCounter {
public:
    int64_t now() noexcept override { return QV::GP::getPerformanceCounter(); }
    uint32_t frequency() noexcept override { return QV::GP::getPerformanceFrequency(); }
};

} // namespace

PerformanceCounter& systemPerformanceCounter() noexcept
{
    static SystemCounter counter;
    return counter;
}

} // namespace QV::AB
