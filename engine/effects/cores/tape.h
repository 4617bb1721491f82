#pragma once
// QV::ZANTRELFX::Tape: the tape saturation core. A record-side emphasis
// (a 25 Hz high-pass and a 17 Hz bell at the base rate), an oversampled
// path (two 26 kHz low-passes around a lift, the saturating waveshaper,
// the roll-off low-pass, the head-response differentiator and two more
// low-passes), then at the base rate a low shelf, a 20 Hz high-pass and
// the warmth lift (a 55 Hz low-pass added back in).
//
// Parameters (normalised 0 .. 1): 0 gain 48x dB into the waveshaper, 1
// warmth 6x - 3 dB, 2 roll-off 12,000 + 8,000x Hz, 3 high quality (above
// 0.5), 4 unused. Oversampling: 2, or 4 in high quality, at rates up to
// 50 kHz; 1 (the resamplers copy) or 2 above. A high-quality request
// takes effect at the next process call.
//
// Gain and roll-off glide over 30 ms (per oversampled frame), the warmth
// over 30 ms per base frame, both in whole control blocks.
//
// Threads: configured on the thread that sets the wrapper up, run on the
// render thread; nothing allocates.

#include "engine/effects/dsp/polyphase_resampler.h"
#include "engine/effects/dsp_core_wrapper.h"

#include <cstdint>

namespace QV::ZANTRELFX {

class alignas(16) Tape final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 5;
    static constexpr int32_t kPairs = 8;
    static constexpr int32_t kMaxFrames = 128;
    static constexpr int32_t kTableSize = 4098;
    // Frames of the base rate an up-and-down pair of resamplers delays.
    static constexpr int32_t kResamplerLatency = 2 * QV::DSP::PolyphaseResampler::kLatencyFrames;

    // A ramp of up to four lanes; see updateParameters for its states.
    struct Ramp {
        enum State : int32_t { kIdle = 0, kTargetSet = 1, kStarted = 2, kRamping = 3, kFinished = 4 };
        float current[4] = {};
        float increment[4] = {};
        float target[4] = {};
        bool changed = false;
        int32_t remaining = 0;
        int32_t length = 1;
        float scale = 1.0f;
        int32_t state = kIdle;

        void setTarget(int32_t lane, float value) noexcept
        {
            target[lane] = value;
            changed = true;
            if (state == kIdle)
                state = kTargetSet;
        }
        void advance() noexcept
        {
            for (int32_t l = 0; l < 4; ++l)
                current[l] += increment[l];
        }
        void start() noexcept;
        void update() noexcept;
        void jump() noexcept;
    };

    // A second-order section (direct form II, or I for the emphasis).
    struct Section {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    struct ChannelState {
        double e1[4] = {}, e2[4] = {}; // x1, x2, y1, y2
        double o1[2] = {}, o2[2] = {}, o3[2] = {}, o4[2] = {}, o6[2] = {}, o7[2] = {};
        double o5 = 0.0;
        double p1 = 0.0, p2 = 0.0, p3 = 0.0;
    };

    Tape() noexcept;

    bool initialize() override;
    void release() override;
    bool setup(float sampleRate, int32_t maxBlock) override;
    void activate() override { activated = true; }
    void deactivate() override { activated = false; }
    bool isActive() const override { return activated; }
    void resetState() override;
    void process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override;
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // The resamplers' delay: an up-and-down pair delays 16 base frames,
    // copying delays nothing.
    int32_t getLatency() const override { return factor > 1 ? kResamplerLatency : 0; }

    // Whether the last call's output still carried signal (above 1e-5):
    // the filters ring on after the input has stopped.
    bool isRinging() const noexcept { return outputPeak > 1e-5f; }

    // The waveshaper for an input x at drive d.
    static double shape(double x, double drive) noexcept;
    static const double* shapingTable() noexcept;

    int32_t normalFactor() const noexcept { return factorNormal; }
    int32_t highQualityFactor() const noexcept { return factorHigh; }
    int32_t factorInForce() const noexcept { return factor; }
    // The upsampler of the mode in force.
    const QV::DSP::PolyphaseResampler& upsampler() const noexcept { return highQuality ? upHigh : upNormal; }
    const Ramp& driveRamp() const noexcept { return drive; }
    const Ramp& warmthRamp() const noexcept { return warmth; }
    float driveTarget() const noexcept { return driveGoal; }

private:
    void applyMode() noexcept;
    void designAll() noexcept;
    void designRolloff(double r) noexcept;
    void runPair(int32_t pair, int32_t lanes, float* const* inputs, float* const* outputs, int32_t frames,
                 bool last) noexcept;

    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    int32_t maxBlock = 32;
    int32_t factorNormal = 2;
    int32_t factorHigh = 4;
    int32_t factor = 2;
    float gainValue = 0.0f;
    float warmthValue = 0.5f;
    float rolloffValue = 1.0f;
    bool highQualityRequest = false;
    bool highQuality = false;
    float gainDb = 0.0f;
    float driveGoal = 300.0f;
    float warmthDb = 0.0f;
    float warmthFactor = 1.0f;
    double rolloffUsed = -1.0;
    bool rolloffStale = true;
    bool activated = false;
    float outputPeak = 0.0f;
    Ramp drive;  // lane 0 drive, lane 1 roll-off
    Ramp warmth; // lane 0 warmth factor
    Section e1, e2, o1, o2, o3, o4, o6, o7;
    double o5Gain = 1.0;
    // First-order sections: y = b0 w + b1 w1, w = x - a1 w1.
    struct FirstOrder {
        double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    };
    FirstOrder p1, p2, p3;
    ChannelState channels[2 * kPairs];
    float baseWork[2][kMaxFrames] = {};
    float overWork[2][4 * kMaxFrames] = {};
    QV::DSP::PolyphaseResampler upNormal, downNormal, upHigh, downHigh;
};

} // namespace QV::ZANTRELFX
