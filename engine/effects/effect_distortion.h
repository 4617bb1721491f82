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
    // The base's rate and reset, then the rate's values: the angular step,
    // the control factor, the reflection buffer of 2^(1 + n) frames with n
    // the integer part of log2(0.04501862 fs) (made anew only when its size
    // changes) and the tap lengths. cabinetRinging stays as the kernel
    // left it.
    void setSampleRate(float rate) noexcept override;
    // The base's test, or the ringing the kernel saw at the end of the
    // last block.
    bool isSounding() const noexcept override;

    static constexpr int32_t kTaps = 6;
    BSoundObjBlock block; // the reflection buffer, reflectionFrames floats
    uint8_t flag = 0;
    uint8_t cabinetRinging = 0;
    int32_t reflectionFrames = 0;
    float angularStep = 0.0f;
    int32_t controlFactor = 1;
    float controlReciprocal = 1.0f / 32.0f;
    int32_t tapLengths[kTaps] = {};
};

// Teardown gives back the high-pass filter before the low-pass filter.
// The low-pass is the tone filter (cutoff 1 - 0.4 Damping), the high-pass
// the fixed low cut at about 15 Hz.
class BEffectDist final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's rate and reset, both filters' rates, the low cut designed
    // for the rate, and the mode back to "tube".
    void setSampleRate(float rate) noexcept override;
    // The base's copy, the drive unless a modulation drives it, the mode
    // and the tone filter's parameters.
    void copyParameters(BSoundObj& source) noexcept override;
    bool isSounding() const noexcept override;
    // The low cut's section: a high-pass at 15 Hz with unit gain at half
    // the rate, taken at once.
    void designLowCut() noexcept;

    enum : int32_t { kModeTube = 0, kModeTransistor = 1 };
    BFilter1PoleLP lowPass;
    BFilter2PoleHP highPass;
    int32_t stateWord = 0;
    float distortionDrive = 0.0f;
    int32_t distortionMode = kModeTube;
    // The modulation buffer of Drive; null when Drive is not modulated.
    const float* driveModulation = nullptr;
};

class BEffectLoFi final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy, the two switches, the colour; the steps, the
    // decimation and the noise level only while none of Bits, S.Rate and
    // Noise is modulated (the kernel then derives them all from the
    // buffers).
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's test, noise above 1e-5 (it sounds on silence), or a held
    // sample or second state of any of the 16 channels above 1e-5.
    bool isSounding() const noexcept override;

    float state[4] = {};
    uint8_t flag = 0;
    float quantiseSteps = 65536.0f;
    float quantiseReciprocal = 1.0f / 65536.0f;
    uint8_t bitsOn = 0;
    uint8_t rateOn = 0;
    float decimation = 1.0f;
    float decimationPhase = 0.0f;
    float heldSamples[kMaxChannels] = {};
    float secondStates[kMaxChannels] = {};
    float noiseLevel = 0.0f;
    float noiseColour = 1.0f;
    // Bits, S.Rate and Noise; null when not modulated.
    const float* modulation[3] = {};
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

    // The base's rate and reset, then the followers' times (50, 2.67874
    // and 25.4764 ms) and coefficients at the rate, the mode values 0 and
    // a rebuild of the mode tables asked for.
    void setSampleRate(float rate) noexcept override;
    // The base's copy and the mode; the drive values (drive, mode value,
    // rebuild flag) unless Satur is modulated and the mode stayed; a
    // changed mode resets the running state; the neutral flag always.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's reset; the running gains 1, the current mode value the
    // mode value.
    void reset() noexcept override;

    // Smoothing factor of the modulated parameter, applied every 32 samples.
    float modulationSmoothing = 0.125f;
    uint8_t passThrough = 1;
    // The three envelope followers.
    Smoother smoothers[3];
    float state[4] = {};
    float shaperDrive = 0.0f;
    // The modulation buffer of Satur; null when Satur is not modulated.
    const float* driveModulation = nullptr;
    uint8_t neutral = 1;
    int32_t shaperMode = 0;
    float modeValue = 0.0f;
    float currentModeValue = 0.0f;
    uint8_t recomputeFlag = 0;
    float runningGains[2] = {1.0f, 1.0f};
    int32_t kernelConstants[2] = {128, 51};
    float extraFactor = 1.0f;
};

class BEffectZeduzuvi final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, then the rate's steps and smoothing
    // coefficients and the defaults (the third gain 0.447).
    void setSampleRate(float rate) noexcept override;
    // The base's copy; the drive gain, clean level and third gain, each
    // followed by both rebuild flags; the eight coefficients, the last four
    // first.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's test, or the tail the kernel counts down.
    bool isSounding() const noexcept override;

    float state[12] = {};
    int16_t stateWord = 0;
    float moreState[2] = {};
    const float* pointers[2] = {};
    int32_t lastWord = 0;
    float driveGain = 1.0f;
    float cleanLevel = 0.0f;
    float thirdGain = 0.447f;
    uint8_t recomputeFlag = 0;
    int32_t recomputeWord = 0;
    // Bass; the 20.6 Hz and 4.6 Hz smoothing; a further value; the 8 Hz
    // smoothing; drive and bright; tone; a further value.
    float coefficients[8] = {};
    float angularStep = 0.0f;
    int32_t controlFactor = 1;
    float controlReciprocal = 1.0f / 32.0f;
    int32_t zeduzuviTail = 0;
};

class BEffectTwang final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, then the rate's values at four times the
    // rate: the angular step and the control factor.
    void setSampleRate(float rate) noexcept override;
    // The base's copy; the eight tone-stack values, each followed by both
    // rebuild flags; the four coefficients, the pre-gain, the bright factor
    // and the second switch. The running state stays.
    void copyParameters(BSoundObj& source) noexcept override;

    int16_t stateWord = 0;
    float state[2] = {};
    float groups[3][4] = {};
    uint8_t secondSwitch = 0;
    float preGain = 1.0f;
    float brightFactor = 0.0f;
    float toneStack[8] = {};
    uint8_t recomputeFlag = 0;
    int32_t recomputeWord = 0;
    float coefficients[4] = {};
    float angularStep = 0.0f;
    int32_t controlFactor = 1;
    float controlReciprocal = 1.0f / 128.0f;
};
