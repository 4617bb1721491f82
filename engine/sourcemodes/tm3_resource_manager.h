#pragma once
// TM3ResourceManager: the per-instrument resources of the time-stretch
// source modes, made from the global object pool with the engine's sample
// rate and destroyed with the program. The object model keeps it and passes
// on rate changes; the time-stretch modes add their tables to it.
//
// The processor pool: buffers of channels × block size, and 256 processor
// records, each idle or active for one of two kinds (0 normal, 1 high
// quality). Two more records than configured are kept active per kind in
// use. The time machine pro's render takes its processors from here.
//
// Threads: control thread, under the slot lock; the pool's own operations
// take its mutex.

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

class TM3ResourceManager {
public:
    static constexpr int32_t kRecords = 256;
    static constexpr int32_t kBlockFrames = 1024;
    static constexpr int32_t kKinds = 2;

    explicit TM3ResourceManager(double sampleRate) noexcept : sampleRate_(sampleRate) { records_.fill(-1); }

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

    // (Re)allocates the buffers for `channels` (1 or 2) × the block size and
    // sets every record idle; false, the pool unallocated, when the memory
    // cannot be had.
    bool allocate(int32_t channels);
    // Activates idle records (or retires active ones) of `kind` until
    // count + 2 are active, none for a count of 0. Answers the records of
    // that kind active afterwards; 0 for an unallocated pool or another kind.
    int32_t setProcessorCount(int32_t kind, int32_t count);
    // Retires every record and frees the buffers. True.
    bool release();
    // The configured processor count of kind 0 or 1 (0 for other kinds).
    void setConfiguredCount(int32_t kind, int32_t count) noexcept;
    int32_t configuredCount(int32_t kind) const noexcept;
    // Active records of the kind minus 2, at least 0; 0 when unallocated.
    int32_t activeCount(int32_t kind) const;
    bool isAllocated() const;
    int32_t channelCount() const;

private:
    double sampleRate_;
    mutable std::mutex mutex_;
    std::vector<float> buffers_;
    int32_t channels_ = 0;
    bool allocated_ = false;
    // -1 idle, else the kind the record serves.
    std::array<int8_t, kRecords> records_{};
    std::array<int32_t, kKinds> configured_{{0, 0}};
};
