#pragma once
// The morph effect: BEffectDYXBase and one class per morph-slot count N
// (1 .. 16 without 11: eleven slots are served by the twelve-slot class).
// Threads: see effect_base.h.

#include "engine/effects/effect_base.h"

class BEffectDYXBase : public BEffectBase {
public:
    // Two parameters, each with the value applied now and its target.
    float parameterNow[2] = {1.0f, 1.0f};
    float parameterTarget[2] = {1.0f, 1.0f};
    int32_t index = -1;
    const void* pointers[2] = {};
    uint8_t flag = 0;
    // The engine's per-thread FFT work areas (BEngine::fftWorkspace), given
    // by the group synchronisation that creates the object.
    void* fftWorkspace = nullptr;
};

template <int32_t N>
class BEffectDYX final : public BEffectDYXBase {
    static_assert(N >= 1 && N <= 16 && N != 11, "morph effects exist for 1 to 16 slots, not 11");

public:
    static constexpr int32_t kSlotCount = N;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // A morph effect processes one channel.
    bool acceptsChannelCount(int32_t channels) const noexcept override { return channels == 1; }

    int32_t lastState = 0;
};
