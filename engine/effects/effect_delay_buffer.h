#pragma once
// BEffectDelayBuffer: the delay line several effects keep (chorus, flanger,
// delay, reverb): a block the effect owns, empty until the effect asks for
// memory and then taken from the global object pool, and the line's state.
// In a voice copy the block is a view of the prototype's. Threads: see
// effect_base.h.

#include "engine/model/sound_obj.h"

#include <cstdint>

class BEffectDelayBuffer : public BSoundObjBlock {
public:
    BEffectDelayBuffer() noexcept = default;
    BEffectDelayBuffer(const BEffectDelayBuffer&) noexcept = default;

    float* channelPointers[16] = {};
    uint8_t flag = 0;
    int32_t words[2] = {};
    int32_t position = 0;
};
