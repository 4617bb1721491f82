#pragma once
// BPrioritySnapshot: the priority of one thread, taken so that another thread
// can run at the same priority. The audio block render takes the audio
// thread's priority at the start of each block; each auxiliary render thread
// puts it on itself on its first wake-up for work.
//
// Priorities are the platform library's Win32-style values (varave/gp/
// thread.h): a thread at SCHED_FIFO or SCHED_RR is time critical, one at
// SCHED_IDLE idle, and the others are read back from their nice level.
//
// Threads: capture and restore act on the calling thread; the record itself
// is written by one thread and read by another only after an event passed
// between them.

#include <cstdint>

struct BPrioritySnapshot {
    // Set when the priority could be read.
    bool valid = false;
    int32_t priority = 0;

    // Reads the calling thread's priority. A priority below normal (below
    // normal, lowest, idle) is recorded as time critical: render helpers run
    // time critical even for a host that renders at a low priority. No
    // allocation, no locks.
    void capture() noexcept;
    // Sets the recorded priority on the calling thread when valid; a priority
    // the system refuses leaves the thread as it was.
    void restore() const noexcept;
};

// The calling thread's priority as above (without the below-normal rule);
// false when it cannot be read.
bool readCurrentThreadPriority(int32_t& priority) noexcept;
