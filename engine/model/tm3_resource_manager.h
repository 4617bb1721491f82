#pragma once
// TM3ResourceManager: the per-instrument resources of the time-stretch
// source modes, made from the global object pool with the engine's sample
// rate and destroyed with the program. The object model keeps it and passes
// on rate changes; the time-stretch modes add their tables to it.
//
// Threads: control thread, under the slot lock.

#include <cmath>

class TM3ResourceManager {
public:
    explicit TM3ResourceManager(double sampleRate) noexcept : sampleRate_(sampleRate) {}

    // Stores a rate that differs from the current one by more than 0.01;
    // true when it did.
    bool setSampleRate(double rate) noexcept
    {
        if (std::fabs(rate - sampleRate_) <= 0.01)
            return false;
        sampleRate_ = rate;
        return true;
    }
    double sampleRate() const noexcept { return sampleRate_; }

private:
    double sampleRate_;
};
