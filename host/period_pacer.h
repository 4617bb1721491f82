#pragma once
// PeriodPacer: the clock a shared-mode device keeps so that it never takes
// periods faster than its rate. A sound card paces its service by itself:
// its stream announces a period only when the card has played one, so the
// endpoint still holds earlier frames whenever a period is serviced. A PCM
// that never blocks (ALSA's null device, a file PCM over it) takes every
// period at once and announces the next at once; serviced as it asks, the
// device would render as fast as the processor can.
//
// The pacer counts the frames serviced since its anchor. While the device
// paces itself it does nothing but re-anchor, so a card never waits on it.
// A period serviced without the device's pacing (the endpoint took it
// without holding anything) is due no earlier than the frames counted since
// the anchor, less the endpoint's own buffer, played at the rate: until
// then the service waits. Falling more than a buffer behind drops the
// backlog instead of rendering it in a burst.
//
// Times are nanoseconds of the monotonic clock (steadyNanoseconds), passed
// in so that tests step them. Threads: the device's service thread (audio
// thread); no allocation, no locks.

#include <cstdint>

namespace QV::QSA {

class PeriodPacer {
public:
    // Starts counting at `now` for a stream of `rate` frames per second
    // whose endpoint holds `bufferFrames`.
    void start(int64_t now, uint32_t rate, uint32_t bufferFrames) noexcept;

    // A period of `frames` was serviced at `now`; `pacedByDevice` tells
    // whether the endpoint held earlier frames (render) or had fewer than
    // its whole buffer ready (capture) when it was. Answers the deadline to
    // wait for before the next period, or 0 when the next one may follow
    // at once.
    int64_t afterPeriod(int64_t now, uint32_t frames, bool pacedByDevice) noexcept;

private:
    int64_t framesToNanoseconds(int64_t frames) const noexcept;

    int64_t anchor = 0;
    int64_t counted = 0;
    uint32_t rate = 0;
    uint32_t buffer = 0;
};

// The monotonic clock in nanoseconds.
int64_t steadyNanoseconds() noexcept;
// Sleeps until the monotonic clock reaches `deadline` (an absolute wait, so
// a wake-up that comes late does not push the next one later).
void sleepUntilNanoseconds(int64_t deadline) noexcept;

} // namespace QV::QSA
