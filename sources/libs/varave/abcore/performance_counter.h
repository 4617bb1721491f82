#pragma once
// The tick source the host interface measures its processing load with: the
// platform's performance counter by default, a scripted one in tests.
//
// Threads: now runs on the audio thread (noexcept, no locks); frequency on
// any thread.

#include <cstdint>

namespace QV::AB {

class PerformanceCounter {
public:
    virtual ~PerformanceCounter();
    // The current tick count.
    virtual int64_t now() noexcept = 0;
    // Ticks per second (the platform's counter runs at 10 MHz).
    virtual uint32_t frequency() noexcept = 0;
};

// The platform library's performance counter; lives until the process ends.
PerformanceCounter& systemPerformanceCounter() noexcept;

} // namespace QV::AB
