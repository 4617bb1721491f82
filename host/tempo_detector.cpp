/*
 * Follows a clock stream one arrival at a time and updates its interval statistics incrementally.
 * feed fills slot current and compares it with slot previous; it then restarts the window,
 * shortens it after a tempo change, or replaces the oldest interval once the ring is full, and
 * derives mean, deviation and tempo from the running sums. Both indices advance only at the end of
 * feed, so restartAt still works on the slot being filled.
 */
#include "host/tempo_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QV::AB {

namespace {

constexpr uint32_t kRing = TempoDetector::kEntries;
// The clock intervals of the accepted tempo range, µs (24 clocks a beat).
constexpr double kMinInterval = 60e6 / (24.0 * TempoDetector::kMaxTempo);
// At 20 beats per minute this is 60e6 / 480 = 125000 µs; the minimum, at 999, is about 2502.5 µs.
constexpr double kMaxInterval = 60e6 / (24.0 * TempoDetector::kMinTempo);

// Adding kRing first keeps the unsigned value from going below zero: 6 steps back from 2 is 92.
uint32_t back(uint32_t index, uint32_t steps) noexcept { return (index + kRing - steps) % kRing; }

} // namespace

void TempoDetector::reset(float tempo) noexcept
{
    *this = TempoDetector();
    detected = tempo;
}

// Keeps the detected tempo. The interval of 0 marks the window's first clock, and the mean of 0
// makes the next clock its own prediction.
void TempoDetector::restartAt(uint64_t arrival) noexcept
{
    Entry& entry = entries[current];
    entry = Entry();
    entry.arrival = arrival;
    entry.predicted = arrival;
    sum = 0;
    sumOfSquares = 0.0;
    minimum = 1000000;
    maximum = 0;
    mean = 0.0;
    deviation = 0.0;
    errorSum = errorRun = 0;
    deviationSum = deviationRun = 0;
    windowStart = current;
    count = 0;
}

void TempoDetector::addInterval(uint32_t interval) noexcept
{
    sum += interval;
    const double ms = interval * 0.001;
    sumOfSquares += ms * ms;
    minimum = std::min(minimum, interval);
    maximum = std::max(maximum, interval);
}

bool TempoDetector::feed(uint64_t arrival, uint32_t offset) noexcept
{
    const uint32_t c = current;
    const uint32_t p = previous;
    bool changed = false;
    // The indices are equal only before the first clock; afterwards current is one ahead.
    if (p == c) {
        restartAt(arrival);
    } else {
        bool full = windowStart == c;
        Entry& entry = entries[c];
        const Entry& before = entries[p];
        const double gap = double(int64_t(arrival - before.arrival));
        if (gap < kMinInterval || gap > kMaxInterval) {
            // Not a clock of a tempo we follow: the window starts here.
            restartAt(arrival);
        } else {
            const uint32_t interval = uint32_t(gap);
            entry.arrival = arrival;
            bool tempoChange = false;
            if (mean > 0.0) {
                entry.predicted = before.predicted + uint64_t(std::llround(mean));
                // Positive when the clock came sooner than the mean interval.
                entry.error = int32_t(std::llround(mean - interval));
                errorSum += entry.error;
            } else {
                entry.predicted = arrival;
                entry.error = 0;
                errorSum = 0;
            }
            errorRun += entry.error > 0 ? 1 : entry.error < 0 ? -1 : 0;
            if (std::abs(errorRun) >= 6) {
                // Dividing by the signed run makes the quotient positive for early and late clocks
                // alike. At 120 beats per minute the mean is about 20833 µs and the granularity
                // about 174: six errors of 400 give 2400 / 12 = 200, a tempo change, while six of
                // 100 give 50.
                const double quotient = double(errorSum) / (2.0 * errorRun);
                const double granularity = mean / detected;
                errorSum = errorRun = 0;
                tempoChange = quotient > granularity;
            }
            if (tempoChange) {
                const uint32_t oldMaximum = maximum;
                sum = 0;
                sumOfSquares = 0.0;
                maximum = 0;
                minimum = oldMaximum;
                windowStart = back(c, 6);
                // Five stored intervals return to the sums and the new one joins them further
                // down, so count becomes 6.
                for (uint32_t k = 5; k >= 1; --k)
                    addInterval(entries[back(c, k)].interval);
                // This interval is not in the new sums, so it must not be subtracted when its slot
                // is reused.
                entries[windowStart].interval = 0;
                entry.predicted = arrival;
                entry.deviation = 0;
                deviationSum = deviationRun = 0;
                full = false;
            } else {
                const int32_t dev = int32_t(int64_t(arrival - entry.predicted));
                deviationSum += dev;
                const int32_t limit = std::max<int32_t>(500, int32_t(std::llround(2.0 * deviation)));
                int32_t correction = 0;
                if (dev > 0) {
                    ++deviationRun;
                    if (deviationRun >= 6) {
                        correction = int32_t(std::llround(double(deviationSum) / deviationRun));
                        if (std::abs(correction) < limit)
                            correction = 0;
                    }
                    // The mean is tested on each clock that leaves the run between 6 and 12; at 12
                    // the sums start over even without a correction.
                    if (deviationRun >= 12)
                        deviationSum = deviationRun = 0;
                } else if (dev < 0) {
                    --deviationRun;
                    if (deviationRun <= -6) {
                        correction = int32_t(std::llround(double(deviationSum) / -deviationRun));
                        if (std::abs(correction) < limit)
                            correction = 0;
                    }
                    if (deviationRun <= -12)
                        deviationSum = deviationRun = 0;
                }
                if (correction != 0) {
                    entry.predicted = uint64_t(int64_t(entry.predicted) + correction);
                    deviationSum = deviationRun = 0;
                }
                entry.deviation = int32_t(int64_t(arrival - entry.predicted));
                if (full) {
                    // The slot still holds the interval from 96 clocks ago, because the new one is
                    // stored only after this block.
                    const uint32_t leaving = entry.interval;
                    sum -= leaving;
                    const double ms = leaving * 0.001;
                    sumOfSquares = std::max(0.0, sumOfSquares - ms * ms);
                    // A sum can give back a value but an extreme cannot, so the ring is searched
                    // again, without slot c, which still holds the leaving interval.
                    if (leaving == maximum) {
                        maximum = 0;
                        for (uint32_t k = 0; k < kRing; ++k)
                            if (k != c)
                                maximum = std::max(maximum, entries[k].interval);
                    }
                    if (leaving == minimum) {
                        minimum = maximum;
                        for (uint32_t k = 0; k < kRing; ++k)
                            if (k != c && entries[k].interval != 0)
                                minimum = std::min(minimum, entries[k].interval);
                    }
                }
            }
            entry.interval = interval;
            entry.offset = offset;
            addInterval(interval);
            count = full ? kRing : (c + kRing - windowStart) % kRing;
            if (count != 0) {
                mean = double(sum) / count;
                // The squares are in ms², so the mean is converted to match and the root is turned
                // back into µs.
                const double variance = sumOfSquares / count - (mean * 0.001) * (mean * 0.001);
                deviation = std::sqrt(std::max(0.0, variance)) * 1000.0;
                if (count >= 2) {
                    // 60e6 / 24 is 2.5e6, so a mean of 20833.3 µs gives 120.
                    const float tempo = std::clamp(float(2.5e6 / mean), kMinTempo, kMaxTempo);
                    changed = tempo != detected;
                    detected = tempo;
                }
            }
            if (full)
                windowStart = (c + 1) % kRing;
        }
    }
    previous = c;
    current = (c + 1) % kRing;
    return changed;
}

} // namespace QV::AB
