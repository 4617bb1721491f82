#pragma once
// BPeakMeter: the engine's channel meter. A ring of 32 block peaks with a
// held peak that a level display reads with a linear fall, shown on a
// logarithmic scale of nine octaves (2^-9 .. 1 maps onto 0 .. 1).
//
// Threads: update and advance run on the audio thread (or a render thread
// working for it); readDisplayLevel runs on the editor's thread without a
// lock. A torn or stale value only shows for one read.

#include <cstdint>

// The meter position of a peak value: log2(peak) / 9 + 1 for peaks from 2^-9
// to 1 (a fast logarithm, within 0.001 of the exact position), 0 below
// 2^-9 (and for NaN), 1 above 1.
float meterPositionOfPeak(float peak) noexcept;

struct BPeakMeter {
    static constexpr int32_t kRingSize = 32;

    float levels[kRingSize];
    // Set by reset, cleared by every update.
    uint8_t ringCleared;
    // Set when the display took the held peak; cleared when an update raises it.
    uint8_t peakTaken;
    float heldPeak;
    float displayLevel;
    uint32_t writeIndex; // 0 .. 31

    BPeakMeter() noexcept { reset(); }

    // All levels 0, the ring marked cleared, nothing held or shown.
    void reset() noexcept;

    // Collects `count` samples: the entry max(1, frames / 1024) places behind
    // the write index becomes the held peak when it is larger; every
    // |sample| × gain raises the current entry. With `advance`, moves on to a
    // cleared next entry afterwards.
    void update(const float* samples, int32_t count, int32_t frames, float gain, bool advance) noexcept;
    // The same for a block whose largest |sample| × gain is `peak` (worked
    // out by the caller, as the render's wide peak kernel does): the held
    // peak as above, then `peak` raises the current entry. A peak that is not
    // a number leaves the entry as it is, as such samples do.
    void updateWithPeak(float peak, int32_t frames, bool advance) noexcept;
    // The write index moves on by one and that entry becomes 0.
    void advance() noexcept;
    // The value to show, 0 .. 1, and one step of the hold: a fresh held peak
    // is shown once and then falls by 0.01 per read.
    float readDisplayLevel() noexcept;

private:
    // The first step of every update: the held peak from the entry the block
    // length places behind, the ring no longer cleared; answers the current
    // entry.
    float& takeHeldPeak(int32_t frames) noexcept;
};
