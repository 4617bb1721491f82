#pragma once
// A statistics clock for tests. Time moves only by sleeps, by waits that end
// unfinished and by advance(). In the automatic mode a wait that is not done
// within a short real slice ends at once as if its time had passed; in the
// manual mode it lasts until it is done or advance() passes its end. Every
// wait begun is recorded with the thread that began it.

#include "services/statistics/statistics_clock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace statistics_test {

class FakeStatisticsClock final : public qv::tovk::StatisticsClock {
public:
    explicit FakeStatisticsClock(bool automatic, int64_t start = 17000000000000000) : automatic_(automatic), now_(start)
    {
    }

    struct Wait {
        std::thread::id thread;
        int64_t ticks = 0;
        bool expired = false;
    };

    int64_t now() override { return now_.load(); }
    void sleepFor(int64_t ticks) override
    {
        now_ += ticks;
    }
    bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ticks,
                 const std::function<bool()>& done) override
    {
        if (done())
            return true;
        const int64_t end = now_.load() + ticks;
        const size_t index = begin(ticks);
        for (;;) {
            if (condition.wait_for(lock, std::chrono::milliseconds(automatic_ ? 20 : 2), done))
                return true;
            if (automatic_) {
                now_ += ticks;
                break;
            }
            if (now_.load() >= end)
                break;
        }
        {
            std::lock_guard<std::mutex> record(mutex_);
            waits_[index].expired = true;
        }
        return done();
    }

    void advance(int64_t ticks) { now_ += ticks; }

    // Blocks until a wait of that length has begun (at most 10 s of real
    // time); true when one did.
    bool awaitWaitOf(int64_t ticks)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return begun_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const Wait& w : waits_)
                if (w.ticks == ticks)
                    return true;
            return false;
        });
    }
    std::vector<Wait> waits()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
    }

private:
    size_t begin(int64_t ticks)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waits_.push_back({std::this_thread::get_id(), ticks, false});
        begun_.notify_all();
        return waits_.size() - 1;
    }

    const bool automatic_;
    std::atomic<int64_t> now_;
    std::mutex mutex_;
    std::condition_variable begun_;
    std::vector<Wait> waits_;
};

// Puts the clock in place for one scope.
class ScopedStatisticsClock {
public:
    explicit ScopedStatisticsClock(qv::tovk::StatisticsClock& clock) { qv::tovk::setStatisticsClock(&clock); }
    ~ScopedStatisticsClock() { qv::tovk::setStatisticsClock(nullptr); }
    ScopedStatisticsClock(const ScopedStatisticsClock&) = delete;
    ScopedStatisticsClock& operator=(const ScopedStatisticsClock&) = delete;
};

} // namespace statistics_test
