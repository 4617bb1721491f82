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
// the fixed low cut at 7.5 Hz that removes the offset the asymmetric curves
// add.
class BEffectDist final : public BEffectBase {
public:
    static constexpr int32_t kDriveDestination = 52;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's rate and reset, both filters' rates and the low cut
    // designed for the rate. The curve chosen stays.
    void setSampleRate(float rate) noexcept override;
    // The base's copy, the drive unless a modulation drives it, the mode
    // and the tone filter's parameters.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's reset and both filters'.
    void reset() noexcept override;
    bool isSounding() const noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override { return driveModulation != nullptr; }
    // The low cut's section: a two-pole high-pass at 7.5 Hz with unit gain
    // at half the rate, taken at once.
    void designLowCut() noexcept;
    // Drive (0 .. 1; a negative value keeps the drive), Damping (0 .. 1; a
    // negative value keeps the tone filter) and the curve (kModeTube or
    // kModeTransistor).
    void setDistortionParameters(float drive, float damping, int32_t mode) noexcept;

    // The curves, for an input x at drive g (0 .. 1).
    static float tube(float x, float g) noexcept;
    static float transistor(float x, float g) noexcept;

    enum : int32_t { kModeTube = 0, kModeTransistor = 1 };
    BFilter1PoleLP lowPass;
    BFilter2PoleHP highPass;
    float distortionDrive = 0.25f;
    int32_t distortionMode = kModeTube;
    // The modulation buffer of Drive; null when Drive is not modulated.
    const float* driveModulation = nullptr;
};

// The lo-fi: sample-and-hold, quantiser and coloured noise, in this order.
class BEffectLoFi final : public BEffectBase {
public:
    enum : int32_t { kBitsDestination = 86, kRateDestination = 87, kNoiseDestination = 88 };

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy, the two switches, the colour; the steps, the
    // decimation and the noise level only while none of Bits, S.Rate and
    // Noise is modulated (the kernel then derives them all from the
    // buffers).
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's test, noise above 1e-5 (it sounds on silence), or a held
    // sample or noise state of any of the 16 channels above 1e-5.
    bool isSounding() const noexcept override;
    // The base's reset; held samples, noise states and the hold counter 0;
    // the noise seed from the millisecond clock (tests set noiseSeed after
    // it to repeat a run).
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override { return modulation[0] || modulation[1] || modulation[2]; }

    // Bits and S.Rate (0 .. 1, 1 is off), Noise (linear), N.Color (0 .. 1)
    // and the integer-hold switch.
    void setLoFiParameters(float bits, float rate, float noise, float colour, bool integerHold) noexcept;
    void applyBits(float bits) noexcept;
    void applyRate(float rate) noexcept;

    float quantiseSteps = 65536.0f;
    float quantiseReciprocal = 1.0f / 65536.0f;
    uint8_t bitsOn = 0;
    uint8_t rateOn = 0;
    uint8_t integerHold = 0;
    // Frames per held sample (at least 1), and the frames since the last.
    float decimation = 1.0f;
    float decimationPhase = 0.0f;
    float heldSamples[kMaxChannels] = {};
    float secondStates[kMaxChannels] = {};
    float noiseLevel = 0.0f;
    float noiseColour = 1.0f;
    float bitsValue = 0.5f;
    float rateValue = 0.1f;
    uint32_t noiseSeed = 1;
    // Bits, S.Rate and Noise; null when not modulated.
    const float* modulation[3] = {};
};

// The shaper: type 0 a memoryless curve from a cubic expander through the
// identity to a parabolic clipper; type 1 a gain shaper on the peak
// envelope of all channels along one of 51 transfer curves; type 2 a
// pre-gain into a parabolic clipper with output gain and mix.
class BEffectShaper final : public BEffectBase {
public:
    static constexpr int32_t kDestination = 83;
    static constexpr int32_t kCurveRows = 51;
    static constexpr int32_t kCurveColumns = 128;
    static constexpr int32_t kGainEntries = 128;
    enum : int32_t { kGlide = 0, kGain = 1, kRelease = 2 };

    // A one-pole smoothing of one value. The time constants (50, 2.67874 and
    // 25.4764 ms) come with the sample rate; until then coefficient 0.
    struct Smoother {
        float sampleRate = 44100.0f;
        float timeConstant = 0.0f;
        float coefficient = 0.0f;
        float state = 0.0f;
        uint8_t flag = 0;
    };
    // The constant tables: the transfer curves (row 0 the identity), the
    // make-up per row, and the pre-gain, mix and output gain of type 2.
    struct Tables {
        float curves[kCurveRows][kCurveColumns];
        float makeup[kCurveRows];
        float preGain[kGainEntries];
        float mix[kGainEntries];
        float outputGain[kGainEntries];
    };
    static const Tables& tables() noexcept;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, then the followers' times (50, 2.67874
    // and 25.4764 ms) and coefficients at the rate, the positions 0 with
    // the glide on, and the make-up 1.
    void setSampleRate(float rate) noexcept override;
    // The base's copy and the type; the amount, target position and glide
    // unless Satur is modulated and the type stayed; a changed type resets
    // the running state; the bypass flag always.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's reset; the smoothed gain and the envelope 1, the position
    // the target position.
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override { return driveModulation != nullptr; }

    // Satur (-1 .. 1) and the type; a changed type resets.
    void setShaperParameters(float satur, int32_t type) noexcept;
    // The amount and, for types 1 and 2, the target position and glide, and
    // the bypass flag; also what a modulation value applies.
    void applyAmount(float satur) noexcept;

    // The names the group synchronisation pushes by: the type and amount
    // together, or the amount with the type kept.
    void setShaperTypeAndAmount(float amount, int32_t type) noexcept { setShaperParameters(amount, type); }
    void setShaperAmount(float amount) noexcept { setShaperParameters(amount, shaperMode); }

    // Smoothing factor of the modulated parameter, applied every 32 samples.
    float modulationSmoothing = 0.125f;
    float smoothedModulation = 0.0f;
    uint8_t passThrough = 1;
    // The glide, gain and release followers.
    Smoother smoothers[3];
    // 0.5 × Satur.
    float shaperDrive = 0.0f;
    // The modulation buffer of Satur; null when Satur is not modulated.
    const float* driveModulation = nullptr;
    // Set while the amount leaves the type's signal unchanged.
    uint8_t neutral = 1;
    int32_t shaperMode = 0;
    // The table position the type glides to, the position now, and whether
    // it still glides.
    float modeValue = 0.0f;
    float currentModeValue = 0.0f;
    uint8_t recomputeFlag = 0;
    // The smoothed gain and the peak envelope of type 1.
    float runningGains[2] = {1.0f, 1.0f};
    // The make-up of type 1; pre-gain, mix and output gain of type 2.
    float extraFactor = 1.0f;
    float preGain = 1.0f;
    float mixLevel = 0.0f;
    float outputLevel = 1.0f;

private:
    void glidePosition() noexcept;
    void runType0(BRenderContext& context, int32_t start, int32_t n, int32_t channels) noexcept;
    void runType1(BRenderContext& context, int32_t start, int32_t n, int32_t channels) noexcept;
    void runType2(BRenderContext& context, int32_t start, int32_t n, int32_t channels) noexcept;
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
