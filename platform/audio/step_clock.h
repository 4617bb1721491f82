#pragma once
// StepClock: the clock a test paces a null stream with (null_backend.h).
// Time moves only by steps the test grants. A wait with a time-out
// (pollFor, waitFor) ends as soon as its descriptors or its event are
// ready; otherwise it takes one granted step, which moves the clock by the
// whole time-out, and ends as timed out. With no step granted it keeps
// waiting, so a paced thread does exactly as many periods as the test
// steps.
//
// Threads: any; step from the test's thread, the waits on the paced thread.

#include "varave/gp/clock.h"

#include <atomic>
#include <cstdint>

namespace platform::audio {

class StepClock final : public BClock {
public:
    explicit StepClock(int64_t startMicros = 0) noexcept
        : now(startMicros)
    {
    }

    int64_t nowMicros() const noexcept override { return now.load(std::memory_order_acquire); }
    // Moves the clock at once; sleeping needs no step.
    void sleepMicros(int64_t micros) noexcept override;
    bool waitFor(QV::GP::Event& event, int64_t micros) noexcept override;
    int pollFor(pollfd* fds, std::size_t count, int64_t micros) noexcept override;

    // Lets `count` more timed-out waits end.
    void step(int count = 1) noexcept { steps.fetch_add(count, std::memory_order_acq_rel); }
    // Steps granted and not yet taken by a wait.
    int pendingSteps() const noexcept { return steps.load(std::memory_order_acquire); }

private:
    bool takeStep(int64_t micros) noexcept;

    std::atomic<int64_t> now;
    std::atomic<int> steps { 0 };
};

} // namespace platform::audio
