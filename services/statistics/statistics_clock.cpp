#include "services/statistics/statistics_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::tovk {

namespace {

class SystemStatisticsClock final : public StatisticsClock {
public:
    int64_t now() override
    {
        using namespace std::chrono;
        return duration_cast<duration<int64_t, std::ratio<1, kTicksPerSecond>>>(
                   system_clock::now().time_since_epoch())
            .count();
    }
    void sleepFor(int64_t ticks) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(ticks / 10));
    }
    bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ticks,
                 const std::function<bool()>& done) override
    {
        return condition.wait_for(lock, std::chrono::microseconds(ticks / 10), done);
    }
};

SystemStatisticsClock gSystemClock;
std::atomic<StatisticsClock*> gClock{nullptr};

} // namespace

StatisticsClock& statisticsClock()
{
    StatisticsClock* clock = gClock.load();
    return clock != nullptr ? *clock : gSystemClock;
}

void setStatisticsClock(StatisticsClock* clock)
{
    gClock.store(clock);
}

} // namespace qv::tovk
