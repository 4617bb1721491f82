#pragma once
// TempoDetector: measures the tempo of a received MIDI clock stream and the
// jitter of its arrivals, so that the slave clock can place each clock where
// a steady stream would have put it. A ring of the last 96 clocks (four
// beats) holds arrival, predicted time, interval and deviation; the window's
// mean interval gives the tempo, a run of six errors of one sign beyond the
// tempo's granularity restarts the window from the last six clocks (a tempo
// change), and a run of six deviations of one sign beyond twice the standard
// deviation moves the prediction by their mean.
//
// Intervals outside the accepted tempo range (a gap of seconds, a burst)
// start the window afresh at that clock, and the tempo is reported only from
// two accepted intervals on, clamped to the range: a stalled or restarted
// stream keeps the last tempo instead of jumping.
//
// Threads: audio thread; fixed size, no allocation.

#include <cstdint>

namespace QV::AB {

class TempoDetector {
public:
    static constexpr uint32_t kEntries = 96;
    static constexpr float kMinTempo = 20.0f; // beats per minute
    static constexpr float kMaxTempo = 999.0f;

    struct Entry {
        uint64_t arrival = 0; // µs
        uint64_t predicted = 0; // µs
        uint32_t interval = 0; // µs since the previous clock
        int32_t error = 0;
        int32_t deviation = 0; // arrival − predicted, µs
        uint32_t offset = 0; // sample offset within its block
    };

    TempoDetector() noexcept = default;

    // Everything zeroed; the detected tempo becomes `tempo`.
    void reset(float tempo) noexcept;
    // One received clock at `arrival` µs and `offset` in its block. True
    // when the detected tempo changed.
    bool feed(uint64_t arrival, uint32_t offset) noexcept;

    // Whether a clock has been fed since the reset.
    bool holdsClocks() const noexcept { return previous != current; }
    // The last clock fed (valid while holdsClocks()).
    const Entry& last() const noexcept { return entries[previous]; }
    float detectedTempo() const noexcept { return detected; }
    double meanInterval() const noexcept { return mean; }
    double standardDeviation() const noexcept { return deviation; }
    uint32_t currentIndex() const noexcept { return current; }
    // Intervals in the window.
    uint32_t windowCount() const noexcept { return count; }

private:
    void restartAt(uint64_t arrival) noexcept;
    void addInterval(uint32_t interval) noexcept;

    Entry entries[kEntries];
    uint32_t sum = 0;
    double sumOfSquares = 0.0; // ms²
    uint32_t minimum = 1000000;
    uint32_t maximum = 0;
    double mean = 0.0;
    double deviation = 0.0;
    int32_t errorSum = 0;
    int32_t errorRun = 0;
    int32_t deviationSum = 0;
    int32_t deviationRun = 0;
    float detected = 120.0f;
    uint32_t windowStart = 0;
    uint32_t previous = 0;
    uint32_t current = 0;
    uint32_t count = 0;
};

} // namespace QV::AB
