#pragma once
// The state-variable filter cores: FilterSV1 (trapezoidal one-pole, low- or
// high-pass), FilterSV2 (one two-pole section with input drive and optional
// 2× oversampling), FilterSV4 and FilterSV6 (two and three sections in
// series, low-, band-, high-pass or notch), and FilterMultiSV (two sections
// a spread below and above a centre cutoff, in parallel or in series). The
// two-pole cores keep their integrator states within a soft limit, so that
// strong resonance saturates instead of growing without bound.
//
// Parameters are normalised 0 .. 1; the cutoff note is 115 p + 20 (25.96 Hz
// .. 19.9 kHz; the multi filter's centre 180 p - 20). Threads: see
// filter_core_support.h.

#include "engine/effects/dsp/polyphase_resampler.h"
#include "engine/filters/cores/filter_core_support.h"

namespace QV::ZANTRELFX {

// Output weights of a state-variable mix.
struct SvWeights {
    float lp = 0.0f, bp = 0.0f, hp = 0.0f, notch = 0.0f;
    // Exactly the response of `mode` (0 low-, 1 band-, 2 high-pass, 3 notch).
    static SvWeights of(int32_t mode) noexcept;
    float mix(const TwoPoleOut& o, float u) const noexcept
    {
        return o.lpU * lp + o.bandPass() * bp + o.hp * hp + o.notch(u) * notch;
    }
};

class alignas(16) FilterSV1 final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 3;

    bool initialize() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // 0 low-pass, 1 high-pass (filter types 36, 37).
    void setMode(int32_t m) noexcept;
    void response(float* values, int32_t points) const noexcept;

    float parameter[kParameterCount] = {};
    int32_t mode = 0;
    float lowWeight = 1.0f, highWeight = 0.0f;
    CoreRamp<1> ramp; // lane 0 g
    float state[kCoreChannels] = {};
};

class alignas(16) FilterSV2 final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 5;

    bool initialize() override;
    void release() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // 0 low-, 1 band-, 2 high-pass (filter types 40 .. 42).
    void setMode(int32_t m) noexcept;
    void response(float* values, int32_t points) const noexcept;

    float parameter[kParameterCount] = {};
    int32_t mode = 0;
    // All 0 until a mode is set.
    SvWeights weights{0.0f, 0.0f, 0.0f, 0.0f};
    bool oversamplingRequested = false;
    bool oversamplingApplied = false;
    int32_t factor = 1;
    float processingRate = 44100.0f;
    // Lanes 0 drive gain, 1 g, 2 R, 3 h, 4 output gain.
    CoreRamp<2> ramp;
    TwoPoleState state[kCoreChannels];
    // One resampler pair serves every channel, each channel with its own
    // history.
    QV::DSP::PolyphaseResampler up, down;
    float work[2 * kCoreChunk] = {};

private:
    void applyOversampling() noexcept;
    void setCutoffTargets() noexcept;
};

class alignas(16) FilterSV4 final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 3;

    bool initialize() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // 0 low-, 1 band-, 2 high-pass, 3 notch (filter types 45 .. 48).
    void setMode(int32_t m) noexcept;
    void response(float* values, int32_t points) const noexcept;

    float parameter[kParameterCount] = {};
    int32_t mode = 0;
    SvWeights weights = SvWeights::of(0);
    // The output gain last derived (what the graph shows).
    float outputGain = 1.0f;
    // Lanes 0 g, 1 R, 2 output gain, 3 h.
    CoreRamp<1> ramp;
    // Section coefficients of the last recomputation, and its R.
    TwoPoleCoefficients sectionA, sectionB;
    float lastR = 0.0f;
    TwoPoleState state[kCoreChannels][2];

private:
    void setCutoffTargets() noexcept;
};

class alignas(16) FilterSV6 final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 3;

    bool initialize() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // 0 low-, 1 band-, 2 high-pass, 3 notch (filter types 51 .. 54).
    void setMode(int32_t m) noexcept;
    void response(float* values, int32_t points) const noexcept;

    float parameter[kParameterCount] = {};
    int32_t mode = 0;
    SvWeights weights = SvWeights::of(0);
    float outputGain = 1.0f;
    // The raw resonance and the cutoff's resonance scale (1 to note 90,
    // 0.985 from note 128).
    float resonance = 0.0f;
    float resonanceScale = 1.0f;
    // Lanes 0 g, 1 effective resonance, 2 output gain, 3 h.
    CoreRamp<1> ramp;
    TwoPoleState state[kCoreChannels][3];

private:
    void setCutoffTargets() noexcept;
    void setResonanceTargets() noexcept;
};

class alignas(16) FilterMultiSV final : public FilterCore {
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
    // 0 parallel LP/HP, 1 parallel BP/BP, 2 serial LP/HP (types 57 .. 59).
    void setMode(int32_t m) noexcept;
    void response(float* values, int32_t points) const noexcept;

    float parameter[kParameterCount] = {};
    int32_t mode = 0;
    // Section A's and B's weights; all 0 until a mode is set.
    SvWeights weightsA{0.0f, 0.0f, 0.0f, 0.0f};
    SvWeights weightsB{0.0f, 0.0f, 0.0f, 0.0f};
    float series = 0.0f;
    // Of the last processed frame, for the graph.
    float outputGain = 0.0f;
    float fill = 0.0f;
    // Lanes 0 gA, 1 gB, 2 resonance v, 3 hA, 4 hB, 5 half-spread b (in
    // semitones), 6 output gain.
    CoreRamp<2> ramp;
    TwoPoleState state[kCoreChannels][2];

private:
    void recompute() noexcept;
};

} // namespace QV::ZANTRELFX
