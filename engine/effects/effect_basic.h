#pragma once
// The effects built on the effect base alone: compressor, gainer, inverter,
// limiter, phaser and the send levels. Threads: see effect_base.h; the
// parameter setters run on the control thread on an object the audio thread
// does not reach (a slot's parameter instance), the running instance takes
// their results through copyParameters inside an engine job.

#include "engine/effects/dsp/smoothing_lowpass.h"
#include "engine/effects/effect_base.h"
#include "engine/effects/sine_oscillator.h"
#include "engine/render/fx_data_collector.h"

#include <algorithm>
#include <iterator>

class BParFX;

// The legacy compressor: three detector and gain-computer modes, 0 classic
// (two envelopes, a fixed reduction above the threshold), 1 enhanced (a
// smoothed piecewise gain curve), 2 pro (look-ahead by 32 frames with a
// soft knee, all channels sharing one gain and an automatic makeup).
class BEffectCompressor final : public BEffectBase, public BFXMeterSource {
public:
    static constexpr int32_t kLookAhead = 32;

    BEffectCompressor() { std::fill(std::begin(compressorGain), std::end(compressorGain), 1.0f); }
    BEffectCompressor(const BEffectCompressor&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's (stores the rate, reset), then preparePro.
    void setSampleRate(float rate) noexcept override;
    // The twin's parameters and every mode's coefficients; no running state,
    // so a mode change continues from the new mode's own state.
    void copyParameters(BSoundObj& twin) noexcept override;
    // The base's reset, then every mode's running state is cleared: the
    // envelopes, the look-ahead lines and gain filter, the applied gains and
    // the meter (no reduction).
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    const BFXMeterSource* meterSource() const noexcept override { return this; }
    float effectMeterValue(int32_t) const noexcept override { return 0.0f; }
    float limiterGainReduction() const noexcept override { return 0.0f; }
    // Channel 0's applied gain, smoothed by s <- 0.8 s + 0.2 gain at every
    // poll (the meter collector polls once per block).
    float legacyCompressorLevel() const noexcept override;

    // Threshold in dB (0 or below), ratio 0 .. 1 (the share of the level
    // above the threshold that remains), attack and release in ms, mode
    // 0 .. 2 (others are held to that range), link: detect the mean of all
    // channels. Stores them, marks the parameters changed and derives the
    // threshold gain and the values of the chosen mode; the other modes'
    // values stay.
    void setCompressorParameters(float thresholdDb, float ratio, float attackMs, float releaseMs, int32_t mode,
                                 bool link) noexcept;
    // The pro mode for the current rate: clears its running state and
    // derives its values from the stored parameters.
    void preparePro() noexcept;

    // Parameters as last set.
    float thresholdDb = -24.0f;
    float ratio = 0.25f;
    float attackMs = 50.0f;
    float releaseMs = 300.0f;
    uint8_t linkChannels = 1;
    int32_t compressorMode = 0;
    // 2^(threshold / 6).
    float thresholdLinear = 0.0625f;

    struct Classic {
        double attack = 0.0;
        double release = 0.0;
        float floorGain = 1.0f;
        // Per channel: the peak envelope and the gain envelope.
        float peak[kMaxChannels] = {};
        float envelope[kMaxChannels] = {};
    } classic;

    struct Enhanced {
        float attack = 0.0f;
        float release = 0.0f;
        float ratioScale = 0.0f;
        // Per channel: the two smoothing states and the held level.
        float rise[kMaxChannels] = {};
        float level[kMaxChannels] = {};
        float hold[kMaxChannels] = {};
    } enhanced;

    struct Pro {
        QV::DSP::SmoothingLowPass detector;
        float release = 0.693147f;
        // The threshold in dB, the ratio slope 1 - ratio and its negative,
        // the automatic makeup (-0.666 slope threshold) and the makeup
        // applied (the automatic one plus the extra makeup, 0 here).
        float threshold = 0.0f;
        float slope = 0.0f;
        float negativeSlope = 0.0f;
        float kneeTerm = 0.0f;
        float kneeSum = 0.0f;
        float extraMakeup = 0.0f;
        // Cutoff bounds and angular step of the current rate.
        float lowestCutoff = 0.0f;
        float highestCutoff = 0.0f;
        float angularStep = 0.0f;
        // Running state.
        float delay[kMaxChannels][kLookAhead] = {};
        int32_t delayPosition = 0;
        float history[kLookAhead] = {};
        int32_t historyPosition = 0;
        float released = 0.0f;
        QV::DSP::SmoothingStateDF1 filter;
    } pro;

    // The gain each channel got at the last frame (1 before the first).
    float compressorGain[kMaxChannels];
    // The meter's smoothed level, advanced by each poll.
    mutable float meterLevel = 1.0f;

private:
    void deriveClassic() noexcept;
    void deriveEnhanced() noexcept;
    void derivePro() noexcept;
    void clearProState() noexcept;
    void processClassic(BRenderContext& context, int32_t channels, int32_t frames) noexcept;
    void processEnhanced(BRenderContext& context, int32_t channels, int32_t frames) noexcept;
    void processPro(BRenderContext& context, int32_t channels, int32_t frames) noexcept;
};

// The gainer: one smoothed gain on every channel, moving 1/1800 of the way
// to its target per frame. While both gains lie within 0.999 .. 1.001 it
// leaves the signal to the output stage unchanged.
class BEffectGainer final : public BEffectBase {
public:
    static constexpr float kGlide = 0.00055555557f;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy and the twin's target; when the twin's parameters
    // changed and this object's input is silent, the gain jumps to it.
    void copyParameters(BSoundObj& twin) noexcept override;
    // The gain jumps to its target, the base's reset, parameters marked
    // changed.
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    bool isSendCapable() const noexcept override { return true; }

    // The parameter block's gain (linear): target and current at once.
    void setGain(float gain) noexcept;

    float gainTarget = 1.0f;
    float gainCurrent = 1.0f;
};

// The inverter: flips the polarity and, with exactly two channels, can
// swap them; with neither it passes the input to the output stage.
class BEffectInverter final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy and both switches.
    void copyParameters(BSoundObj& twin) noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;

    // Polarity flip, channel swap, and the pass-through mark of a block that
    // changes nothing; all cleared at construction.
    struct Switches {
        uint8_t invert = 0;
        uint8_t swap = 0;
        uint8_t passThrough = 0;
    } switches;

private:
    void invertChannels(BRenderContext& context, int32_t frames) noexcept;
};

// The limiter: a look-ahead peak limiter for up to 16 channels sharing one
// gain. The input, scaled by 2^(in gain / 6), is delayed by 32 frames; its
// peak across the channels is held over the look-ahead window, released
// with the release time, smoothed by a low-pass at rate / 32 and turned
// into a gain with a soft knee (1 / (1 + y²/4) up to y = 2, 1 / y above);
// the product is clipped to ±1. It leaves the last frame's gain in dB
// for the meter. The delay is not reported as latency.
class BEffectLimiter final : public BEffectBase, public BFXMeterSource {
public:
    static constexpr int32_t kLookAhead = 32;
    // ln 2: the release coefficient of a one-frame release.
    static constexpr float kLn2 = 0.693147f;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy and both parameters, whose factors it derives at its
    // own rate; rings, envelope and smoother keep running.
    void copyParameters(BSoundObj& twin) noexcept override;
    // The base's reset; clears rings, envelope, hold window and smoother,
    // designs the smoother for the rate and derives the factors from the
    // stored parameters (so a rate change keeps the settings); meter 0 dB.
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    const BFXMeterSource* meterSource() const noexcept override { return this; }
    float effectMeterValue(int32_t) const noexcept override { return 0.0f; }
    float limiterGainReduction() const noexcept override { return gainDb; }
    float legacyCompressorLevel() const noexcept override { return 0.0f; }

    // Input gain in dB and release in ms: stores both, marks the parameters
    // changed, input factor 2^(dB / 6), output factor 1, release
    // coefficient ln 2 / max(release × rate / 1000, 1).
    void setLimiterParameters(float inputGainDb, float releaseMs) noexcept;

    // The last processed frame's gain in dB (0 or below), by the
    // piecewise-linear logarithm between powers of two.
    float gainDb = 0.0f;
    int32_t channelCount = 0;
    float inputFactor = 1.0f;
    float outputFactor = 1.0f;
    float releaseCoefficient = kLn2;
    // Largest scaled input magnitude of the last frame, its released
    // envelope, and the smoother's coefficients and state.
    float peak = 0.0f;
    float envelope = 0.0f;
    QV::DSP::SmoothingLowPass smoother;
    QV::DSP::SmoothingStateDF2 smoothing;
    int32_t ringPosition[kMaxChannels] = {};
    float ring[kMaxChannels][kLookAhead] = {};
    int32_t envelopePosition = 0;
    float envelopeRing[kLookAhead] = {};
    // Parameters as last set.
    float inputGainDb = 0.0f;
    float releaseMs = 20.0f;

private:
    void deriveFactors() noexcept;
};

// The phaser: four all-pass stages in series with feedback from the last,
// their common coefficient swept by a sine LFO on an exponential frequency
// scale (odd channels on a second LFO shifted by "Phase"). Its output is
// the all-pass chain alone; the notches appear where it meets the dry
// signal of the base's dry path. Every channel pair follows the LFOs from
// the block's start, so any channel count sweeps at the set speed. Once
// nothing sounds (no input, every state at or below 2^-16) the kernel no
// longer runs and the wet signal is exactly zero.
class BEffectPhaser final : public BEffectBase {
public:
    static constexpr int32_t kStages = 4;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's rate and reset, the rate into both LFOs, the stages cleared.
    void setSampleRate(float rate) noexcept override;
    // The rate into the object and both LFOs; their increments change with
    // the next setter call.
    void updateSampleRate(float rate) noexcept override;
    // The base's copy; depth, offset, feedback and both LFOs' rates (their
    // states stay), then LFO 1 aligned to LFO 0.
    void copyParameters(BSoundObj& twin) noexcept override;
    // The base's reset; LFO 0 restarted, LFO 1 aligned, stages cleared.
    void reset() noexcept override;
    // The base's activity, or a stage state of an input channel above 2^-16.
    bool isSounding() const noexcept override;
    bool isSendCapable() const noexcept override { return true; }
    void process(BRenderContext& context, bool replace) noexcept override;

    // Depth 0 .. 1, speed in Hz, Phase and Feedb 0 .. 1.
    void setPhaserParameters(float depth, float speedHz, float phase, float feedbackAmount) noexcept;

    // Per channel, the previous input and output of each stage; the last
    // output is the chain's, which is also fed back.
    float stageInputs[kMaxChannels][kStages] = {};
    float stageOutputs[kMaxChannels][kStages] = {};
    // 0.85 × Feedb.
    float feedback = 0.0f;
    float depth = 0.0f;
    // 0.25 × Phase, in cycles.
    float phaseOffset = 0.0f;
    // LFO 0 sweeps the even channels, LFO 1 the odd ones.
    BSineOscillator lfo[2];

private:
    void clearStages() noexcept;
    void alignOscillators() noexcept;
};

// The send levels: it changes nothing in its chain but feeds the chain's
// signal to the instrument's send effects and side chains (the feeds are
// engine/render/send_levels.h).
class BParFXSendLevels;

class BEffectSends final : public BEffectBase {
public:
    static constexpr int32_t kSends = 8;
    // Buses 1 .. 16, then the instrument's insert chain.
    static constexpr int32_t kSideChains = 17;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's parameters and the target levels; the running levels stay.
    void copyParameters(BSoundObj& source) noexcept override;
    // A parameter block's levels become targets and running levels alike,
    // so that they apply at once.
    void setLevels(const BParFXSendLevels& block) noexcept;
    // The base's gains, then the 8 send and 17 side-chain levels: each
    // running level jumps to its target.
    void snapGains() noexcept override;
    // The base's current gains and the running levels of `source`, another
    // send levels effect, so that it continues their glide.
    void copyGains(const BEffectBase& source) noexcept override;

    // A target level (the parameter, linear) and the level reached at the
    // end of the last block.
    struct Level {
        float target = 0.0f;
        float running = 0.0f;
    };
    Level sends[kSends];
    Level sideChains[kSideChains];
};

// The parameters of a compressor, gainer, inverter or limiter block applied
// to its object (the class's own part of the effect parameter update);
// false for any other object. Control thread, or an engine job.
bool applyBasicEffectParameters(BEffectBase& object, const BParFX& block) noexcept;
