#pragma once
// The clock of the statistics client: its times are 100-ns ticks since
// 1970, and every wait with a time limit goes through it, so that tests can
// run the 10-second and 300-second waits without waiting.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qv::tovk {

inline constexpr int64_t kTicksPerMillisecond = 10000;
inline constexpr int64_t kTicksPerSecond = 10000000;

class StatisticsClock {
public:
    virtual ~StatisticsClock() = default;
    virtual int64_t now() = 0;
    virtual void sleepFor(int64_t ticks) = 0;
    // Waits on the condition (the lock held) until `done` holds or the time
    // has passed; returns `done()`.
    virtual bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ticks,
                         const std::function<bool()>& done) = 0;
};

// The system clock, unless a test has put its own in place.
StatisticsClock& statisticsClock();
// Null puts the system clock back. Not while the client runs.
void setStatisticsClock(StatisticsClock* clock);

} // namespace qv::tovk
