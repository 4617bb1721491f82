#pragma once
// Two cores of their own kind:
// - FilterDaft: a two-pole state-variable filter always run at twice the
//   rate, its input driven through a clamp and a soft clipper, feeding back
//   a high-passed, clipped part of its own low-pass into its input (solved
//   ahead of each frame). Parameters: 0 drive (0 .. 12 dB), 1 cutoff (note
//   125 p + 20, 1 .. 30,000 Hz), 2 resonance (1 - (1 - p)²), 3 mode (0
//   low-pass, 1 high-pass). Its output is 16 frames late (the resamplers).
// - FilterFormant: three band-pass resonators in parallel that morph
//   through five vowels of one of two sets. Parameters: 0 vowel position,
//   1 formant shift (an octave each way), 2 sharpness, 3 vowel set.
//
// Threads: see filter_core_support.h.

#include "engine/effects/dsp/polyphase_resampler.h"
#include "engine/filters/cores/filter_core_support.h"

namespace QV::ZANTRELFX {

class alignas(16) FilterDaft final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 4;

    FilterDaft() noexcept;
    bool initialize() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // 0 low-pass, 1 high-pass (filter types 62, 63).
    void setMode(int32_t m) noexcept;
    void response(float* values, int32_t points) const noexcept;

    struct Channel {
        float s1 = 0.0f, s2 = 0.0f, sHP = 0.0f;
    };

    float parameter[kParameterCount] = {};
    float driveDb = 0.0f, cutoffHz = 0.5f, resonance = 0.5f;
    int32_t mode = 0;
    float lowWeight = 1.0f, highWeight = 0.0f;
    float processingRate = 88200.0f, period = 1.0f / 88200.0f;
    // Lanes 0 drive gain, 1 cutoff Hz, 2 feedback amount q2, 3 resonance R.
    CoreRamp<1> ramp;
    Channel channel[kCoreChannels];
    QV::DSP::PolyphaseResampler up, down;
    float work[2 * kCoreChunk] = {};

private:
    void setCutoffTargets() noexcept;
};

class alignas(16) FilterFormant final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 4;

    bool initialize() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // Vowel set I (0) or II (1, filter type 67); the position is applied
    // again.
    void setVowelSet(bool second) noexcept;
    void response(float* values, int32_t points) const noexcept;

    using Lanes = float[4];
    float parameter[kParameterCount] = {};
    bool secondSet = false;
    // From the vowel tables: angular frequencies, radius terms and gains of
    // the three formants (lane 3 always 0).
    Lanes omega = {}, radius = {}, gain = {};
    float frequencyScale = 1.0f, radiusScale = 1.0f, gainScale = 1.0f;
    // Groups 0 the scaled ω, 1 the scaled r, 2 the scaled gains.
    CoreRamp<3> ramp;
    // Coefficients of the current four-frame step.
    Lanes b0 = {}, b2 = {}, a1 = {}, a2 = {};
    struct Channel {
        Lanes w1 = {}, w2 = {};
    };
    Channel channel[kCoreChannels];

private:
    void applyPosition() noexcept;
    void setTargets() noexcept;
};

} // namespace QV::ZANTRELFX
