#pragma once
// The distortion and tone effects: distortion (with its low-pass and
// high-pass filters), lo-fi, shaper, the Zeduzuvi and Twang effects (the
// cabinet is in cabinet.h). Their processing is added with each effect. Threads: see
// effect_base.h.

#include "engine/effects/effect_base.h"
#include "engine/effects/cabinet.h"
#include "engine/effects/amps/amp_frame.h"
#include "engine/effects/amps/wave_shaping_tables.h"
#include "engine/effects/dsp/vector_glide.h"
#include "engine/filters/filter_poles.h"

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

    // Type 0, 1 or 2 (others are taken as the nearest) and amount -1 .. 1
    // (clamped): the drive is half the amount, the mode value that half
    // mapped to the type's range (type 1: 50 h + 25, type 2: 127 h + 63.5;
    // type 0: h), the mode tables rebuilt. Neutral at an amount of at most
    // -0.9999 for types 1 and 2, within 0.0001 of 0 for type 0. A changed
    // type resets the effect.
    void setShaperTypeAndAmount(float amount, int32_t type) noexcept;
    // The same with the type kept.
    void setShaperAmount(float amount) noexcept { setShaperTypeAndAmount(amount, shaperMode); }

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

// The overdrive: a high-passed copy of the input driven into the soft-clip
// shaping table at four times the rate, low-passed, mixed with a delayed
// clean copy, high-passed and shaped by a tone low-pass. Tone and Drive can
// follow modulation once per 32 frames.
class BEffectZeduzuvi final : public BEffectBase {
public:
    using Glide = QV::DSP::VectorGlide<1>;
    enum : int32_t { kTone = 1, kDrive = 2, kBass = 4, kBright = 8, kClean = 16, kAll = 31 };
    // Gain lanes; high-pass lanes; low-pass lanes.
    enum : int32_t { kDriveGain = 0, kCleanGain = 1, kOutputGain = 2 };
    enum : int32_t { kBassHighPass = 0, kInputHighPass = 1, kOutputHighPass = 2 };
    enum : int32_t { kPostLowPass = 1, kToneLowPass = 2 };
    // The modulation destinations of Tone and Drive.
    static constexpr int32_t kToneDestination = 59;
    static constexpr int32_t kDriveDestination = 60;
    static constexpr int32_t kTailFrames = 2048;

    struct Channel {
        float history[4] = {};   // drive signal, newest first
        float oversampled[4][4] = {}; // the current and three previous 4x vectors
        float highPass[4] = {};  // states of the bass, input and output high-passes
        float lowPass[4] = {};   // states of the post-shaper and tone low-passes
        float clean[3] = {};     // the clean signal of the last three frames, newest first
        float previousInput = 0.0f; // h1 of the previous frame, for the bass high-pass
        float previousMix = 0.0f;   // the previous frame's mix, for the output high-pass
    };

    BEffectZeduzuvi() noexcept;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, the initial state, the rate set-up.
    void setSampleRate(float rate) noexcept override;
    void updateSampleRate(float rate) noexcept override;
    // The base's copy; the three gain targets (each starting the glide);
    // both coefficient vectors, the low-passes first; the control values.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's reset, then the blocks of the input channels zeroed.
    void reset() noexcept override;
    void setActive(bool active) noexcept override;
    // The base's test, or the tail.
    bool isSounding() const noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override { return toneSource || driveSource; }

    // The control setter of the parameter block (all 0 .. 1).
    void setControls(float tone, float drive, float bass, float bright, float clean) noexcept;
    // Applies the values whose mask bits are set.
    void updateControls(float tone, float drive, float bass, float bright, float clean, int32_t mask) noexcept;

    Glide glide;
    float upperLimit = 255.0f;
    float shaperBias = 128.0f;
    const QV::DSP::ShapingSegment* shaper = nullptr;
    float highPassCoefficients[4] = {};
    float lowPassCoefficients[4] = {};
    QV::DSP::PhaseOversampler oversampler;
    Channel channels[kMaxChannels];
    const float* toneSource = nullptr;
    const float* driveSource = nullptr;
    float toneControl = 0.37f;
    float driveControl = 0.79f;
    float appliedTone = -1.0f;
    float appliedDrive = -1.0f;
    float angularStep = 0.0f;
    float lastDrive = 0.0f;
    float postNoteBase = 150.0f;
    int32_t tailCountdown = 0;

private:
    void initialState() noexcept;
    void rateSetUp(float rate) noexcept;
    float noteCoefficient(float note) const noexcept;
    void boundary(int32_t index) noexcept;
    void pass(Channel& channel, const float* in, float* out, int32_t n, Glide& gains) noexcept;
};

// The twang amplifier: four preamp triodes around a passive tone network, a
// phase inverter, a push-pull pair of output valves and a rectified supply
// that sags under load and ripples at 50 Hz, with a little valve hiss; run
// at four times the rate.
class BEffectTwang final : public BEffectBase {
public:
    using Glide = QV::DSP::VectorGlide<2>;
    using Lanes = float[4];
    enum : int32_t { kTone = 0, kLevel = 1 };
    static constexpr int32_t kTailFrames = 2048;
    static constexpr float kNominalSupply = 485.0f;

    struct Channel {
        Lanes H = {}, N = {}, B = {}, M = {}, Q = {}, V = {}, R = {}, P = {}, K = {};
        Lanes S0 = {}, S1 = {}, S2 = {}, S3 = {}, Y = {}, W = {};
        float ripplePhase = 0.0f;
        float supply = 0.0f;
        uint32_t hiss = 1;
        float outputs[4][4] = {}; // the current and three previous 4x output vectors
    };

    BEffectTwang() noexcept;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, the initial state, the rate and supply
    // set-ups.
    void setSampleRate(float rate) noexcept override;
    void updateSampleRate(float rate) noexcept override;
    // The base's copy; the eight glide targets (starting the glide), the
    // tone coefficients, the bright amount and factor, the mono flag.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's reset; the glide takes its targets; every channel block
    // rests at the operating point.
    void reset() noexcept override;
    void setActive(bool active) noexcept override;
    bool isSounding() const noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;

    // The control setter: Volume, Treble, Mid, Bass (0 .. 1), the bright and
    // mono switches.
    void setControls(float volume, float treble, float mid, float bass, bool bright, bool mono) noexcept;

    int32_t tailCountdown = 0;
    uint8_t monoSum = 0;
    float period = 0.0f; // 6.283 / (4 × rate)
    float brightAmount = 0.0f;
    float brightFactor = 0.0f;
    Glide glide;
    Lanes hissLevels = {9e-6f, 1.9e-5f, 0.0f, 0.0f};
    QV::DSP::PhaseOversampler oversampler;
    Lanes preampScale = {11443.2f, 14387.2f, 3297.92f, 3919.5903f};
    Lanes preampBias = {194.048f, 214.528f, 136.704f, 111.104f};
    const QV::DSP::ShapingSegment* preampTables[4] = {};
    const QV::DSP::ShapingSegment* outputTable = nullptr;
    Lanes coupling = {}, plate = {}, cathode = {}, networkInput = {}, tone = {}, inverter = {}, supplyFilter = {};
    Lanes cathodeDivider = {0.015f, 0.0164f, 0.0f, 0.0f};
    float outputGridScale = 7050.8286f;
    float outputGridBias = 0.0f;
    float outputIndexBias = 63.232f;
    float feedback = 0.0f;
    float nominalSupply = kNominalSupply;
    float chargeWeight = 0.0f;
    float loadWeight = 0.0f;
    float rippleStep = 0.0f;
    Channel channels[kMaxChannels];

private:
    void rateSetUp(float rate) noexcept;
    void supplySetUp() noexcept;
    void restChannel(Channel& channel) const noexcept;
    void pass(Channel& channel, const float* in, float* out, int32_t n, Glide& g) const noexcept;
};
