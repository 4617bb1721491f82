#pragma once
// The preload region of a zone that plays from disk: how many bytes of its
// sample stay in memory (the part a voice plays before the disk thread has
// fetched the rest) and from which frame they start.
//
// Sizes are whole multiples of 6,144 bytes, so a region holds whole frames
// for every channel count up to 8 and every sample width up to 32 bits.
//
// Threads: control threads and the loader, while the zone's settings do not
// change; never the audio thread.

#include <climits>
#include <cstdint>

class PlaybackState;

class ZonePreload {
public:
    static constexpr int32_t kGranuleBytes = 6144;
    // The largest size that is a multiple of the granule and fits int32.
    static constexpr int32_t kMaxSize = INT32_MAX / kGranuleBytes * kGranuleBytes;

    // Rounds up to a multiple of 6,144 bytes (an exact multiple stays),
    // capped at kMaxSize; 0 and below stay as they are.
    static int32_t roundUpToGranule(int64_t bytes) noexcept;

    // Sets the preload start (frame), size (bytes; negative when the zone's
    // group plays in reverse) and region-computed flag of a playback state
    // bound to a zone, from the zone's start, its sample-start modulation
    // range and the preload size per channel (the global override when it
    // is on, else the instrument's). A zone whose group does not play from
    // disk gets size 0. A state bound to no zone is left alone.
    static void computeStartAndSize(PlaybackState& state, int32_t bitsPerSample, int32_t channels,
                                    int32_t frames) noexcept;
};
