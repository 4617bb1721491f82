/*
 * Turns granted steps into elapsed time. A timed wait alternates a short real wait with an attempt
 * to take a step, and a taken step advances the clock by the full time-out.
 */
#include "platform/audio/step_clock.h"

#include "varave/gp/critical_section.h"

#include <poll.h>

#include <cerrno>

namespace platform::audio {

namespace {

// Real time one look at the descriptors waits before checking for a step.
constexpr int kLookMilliseconds = 1;

} // namespace

void StepClock::sleepMicros(int64_t micros) noexcept
{
    if (micros > 0)
        now.fetch_add(micros, std::memory_order_acq_rel);
}

bool StepClock::takeStep(int64_t micros) noexcept
{
    int granted = steps.load(std::memory_order_acquire);
    while (granted > 0) {
        // The exchange keeps two waits from taking the same step and the count from falling below
        // zero. The step is gone a moment before the clock moves.
        if (steps.compare_exchange_weak(granted, granted - 1, std::memory_order_acq_rel)) {
            now.fetch_add(micros, std::memory_order_acq_rel);
            return true;
        }
    }
    return false;
}

bool StepClock::waitFor(QV::GP::Event& event, int64_t micros) noexcept
{
    if (micros < 0)
        return event.wait();
    if (micros == 0)
        return event.waitFor(0);
    for (;;) {
        if (event.waitFor(kLookMilliseconds))
            return true;
        // After the step comes one last look, so a signal that arrived meanwhile is not reported
        // as a time-out.
        if (takeStep(micros))
            return event.waitFor(0);
    }
}

int StepClock::pollFor(pollfd* fds, std::size_t count, int64_t micros) noexcept
{
    if (micros == 0)
        return ::poll(fds, static_cast<nfds_t>(count), 0);
    for (;;) {
        const int ready = ::poll(fds, static_cast<nfds_t>(count), micros < 0 ? -1 : kLookMilliseconds);
        // An interrupted poll is repeated without using up a step.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 0 || micros < 0)
            return ready;
        if (takeStep(micros))
            return ::poll(fds, static_cast<nfds_t>(count), 0);
    }
}

} // namespace platform::audio
