#pragma once
// The stereo and spatial effects: the stereo modeller, the surround panner
// (with its low-pass filter and a block of its own) and the rotator. Their
// processing is added with each effect. Threads: see effect_base.h.

#include "engine/effects/effect_base.h"
#include "engine/filters/filter_poles.h"

class BEffectStereo final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // 0.5 is neutral, 0 mono, 1 widest.
    float widthTarget = 0.5f;
    float state[3] = {};
    uint8_t flag = 0;
};

// Teardown gives back the block, then the filter.
class BEffectSurroundPanner final : public BEffectBase {
public:
    // A gain record with two words of its own.
    struct GainRecord {
        float value = 1.0f;
        int32_t words[2] = {};
    };

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    float state[2] = {};
    BFilter4PoleLP lowPass;
    const float* pointers[16] = {};
    GainRecord gains[256];
    GainRecord moreGains[17];
    BSoundObjBlock block;
    uint8_t flag = 0;
    int32_t words[4] = {};

    // The speaker count the panner is set to (its output channels).
    int32_t outputChannels = 2;
    int32_t configuredOutputChannelCount() const noexcept override { return outputChannels; }
};

class BEffectRotator final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    uint8_t flag = 0;
    float state = 0.0f;
};
