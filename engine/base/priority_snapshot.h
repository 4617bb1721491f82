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
// Threads: capture and restore act on the calling thread. A BPrioritySnapshot
// is read by another thread only after an event passed between them; the
// snapshot one thread takes anew for every block while others may read it
// at any time is a BSharedPrioritySnapshot.

#include <atomic>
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
    // A snapshot captured on the calling thread.
    static BPrioritySnapshot ofCallingThread() noexcept
    {
        BPrioritySnapshot snapshot;
        snapshot.capture();
        return snapshot;
    }
};

// A snapshot that one thread takes (capture) while others put it on
// themselves (restore) at any time: published as one word, so that a reader
// gets the whole of one capture, never the validity of one and the priority
// of another. No allocation, no locks.
class BSharedPrioritySnapshot {
public:
    // Captures the calling thread's priority and publishes it (release).
    void capture() noexcept { publish(BPrioritySnapshot::ofCallingThread()); }
    void publish(const BPrioritySnapshot& snapshot) noexcept;
    // The last snapshot published (acquire); not valid before the first.
    BPrioritySnapshot read() const noexcept;
    // Puts the last snapshot published on the calling thread.
    void restore() const noexcept { read().restore(); }

private:
    // Bit 32: valid; bits 0 .. 31: the priority.
    std::atomic<uint64_t> word_{0};
};

// The calling thread's priority as above (without the below-normal rule);
// false when it cannot be read.
bool readCurrentThreadPriority(int32_t& priority) noexcept;
