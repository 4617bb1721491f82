#pragma once
// BSurroundPannerTally: how many surround panner objects exist in the
// process, prototypes and voice copies alike. A group's routed width is the
// channel count unless one of its insert slots holds a live panner, and
// most instruments hold none: while the tally is zero the width needs no
// walk of the eight slots on every voice block.
//
// The panner holds one as a member, so that every constructor counts it
// and its destructor counts it down. An object dropped without its
// destructor leaves the tally high, which only keeps the walk.
//
// Threads: any. The counts are relaxed: a slot's object reaches the audio
// thread only through a later hand-over (a job or a lock), which orders its
// construction, and so its count, before the slot's live flag is seen.

#include <atomic>
#include <cstdint>

class BSurroundPannerTally {
public:
    BSurroundPannerTally() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
    BSurroundPannerTally(const BSurroundPannerTally&) noexcept : BSurroundPannerTally() {}
    BSurroundPannerTally& operator=(const BSurroundPannerTally&) noexcept { return *this; }
    ~BSurroundPannerTally() { count_.fetch_sub(1, std::memory_order_relaxed); }

    // Whether any panner object exists.
    static bool anyExist() noexcept { return count_.load(std::memory_order_relaxed) != 0; }

private:
    static inline std::atomic<int32_t> count_{0};
};
