#pragma once
// The distortion and tone effects: distortion (with its low-pass and
// high-pass filters), lo-fi, shaper, the Zeduzuvi and Twang effects and the
// cabinet. Their processing is added with each effect. Threads: see
// effect_base.h.

#include "engine/effects/effect_base.h"
#include "engine/filters/filter_poles.h"

class BEffectCabinet final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    BSoundObjBlock block;
    uint8_t flag = 0;
};

// Teardown gives back the high-pass filter before the low-pass filter.
class BEffectDist final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    BFilter1PoleLP lowPass;
    BFilter2PoleHP highPass;
    int32_t stateWord = 0;
};

class BEffectLoFi final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    float state[4] = {};
    uint8_t flag = 0;
};

class BEffectShaper final : public BEffectBase {
public:
    // A one-pole smoothing of one value. The time constants (50, 2.67874 and
    // 25.4764 ms) come with the sample rate; until then coefficient 0.
    struct Smoother {
        float sampleRate = 44100.0f;
        float timeConstant = 0.0f;
        float coefficient = 0.0f;
        float state = 0.0f;
        uint8_t flag = 0;
    };

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // Smoothing factor of the modulated parameter, applied every 32 samples.
    float modulationSmoothing = 0.125f;
    uint8_t passThrough = 1;
    Smoother smoothers[3];
    float state[4] = {};
};

class BEffectZeduzuvi final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    float state[12] = {};
    int16_t stateWord = 0;
    float moreState[2] = {};
    const float* pointers[2] = {};
    int32_t lastWord = 0;
};

class BEffectTwang final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    int16_t stateWord = 0;
    float state[2] = {};
    float groups[3][4] = {};
};
