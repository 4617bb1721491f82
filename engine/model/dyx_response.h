#pragma once
// BDYXResponse: the engine's display record of the morph effect: the
// effective transfer of the watched effect, its layers and the owner being
// watched. One per engine, made with the engine and kept for its life.
//
// Threads: a render thread writes it only while it holds the access counter,
// which works as a try-lock (tryAcquire); the editor reads it without a lock
// and sets the watched owner.

#include <algorithm>
#include <atomic>
#include <iterator>
#include <complex>
#include <cstdint>

struct BDYXLayerInfo {
    float level = 1.0f;
    int32_t firstId = -1;
    int32_t secondId = -1;
    float breakpoints[5] = {};
};

struct BDYXResponse {
    static constexpr int32_t kBins = 769;
    static constexpr int32_t kLayers = 128;

    std::complex<float> bins[kBins] = {};
    BDYXLayerInfo layers[kLayers];
    int32_t layerCount = 0;
    int32_t ownLayer = 0;
    float morphPosition = 0.0f;
    // The effect being watched: instrument address, group and slot.
    int32_t watchedInstrument = -1;
    int32_t watchedGroup = -1;
    int32_t watchedSlot = -1;
    // Above 0 while a render thread holds the record.
    std::atomic<int32_t> accessCount{0};

    // Takes the record for the effect at (instrument, group, slot): true when
    // nobody held it and it watches that effect. Otherwise the counter is as
    // it was. Any thread; no lock.
    bool tryAcquire(int32_t instrument, int32_t group, int32_t slot) noexcept
    {
        if (accessCount.fetch_add(1, std::memory_order_acq_rel) > 0) {
            accessCount.fetch_sub(1, std::memory_order_acq_rel);
            return false;
        }
        if (watchedInstrument != instrument || watchedGroup != group || watchedSlot != slot) {
            accessCount.fetch_sub(1, std::memory_order_acq_rel);
            return false;
        }
        return true;
    }
    void release() noexcept { accessCount.fetch_sub(1, std::memory_order_acq_rel); }

    // Empties what the record shows (no layers, a zero transfer), as after
    // construction, while the caller holds it; the watched effect stays.
    void clearShown() noexcept
    {
        std::fill(std::begin(bins), std::end(bins), std::complex<float>{});
        std::fill(std::begin(layers), std::end(layers), BDYXLayerInfo{});
        layerCount = 0;
        ownLayer = -1;
        morphPosition = 0.0f;
    }
};

// Gives a taken record back on every way out of a scope.
class BDYXResponseGuard {
public:
    BDYXResponseGuard(BDYXResponse* response, bool taken) noexcept : response_(taken ? response : nullptr) {}
    ~BDYXResponseGuard()
    {
        if (response_)
            response_->release();
    }
    BDYXResponseGuard(const BDYXResponseGuard&) = delete;
    BDYXResponseGuard& operator=(const BDYXResponseGuard&) = delete;

private:
    BDYXResponse* response_;
};
