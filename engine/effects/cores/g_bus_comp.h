#pragma once
// QV::DSP::CSL::G_BusComp: the console bus compressor core, a feedback
// compressor in a logarithmic level domain (one unit is 32 octaves of
// amplitude) with stepped attack, release and ratio switches, an automatic
// release, a threshold and a make-up shaped by spline maps, stereo link, a
// two-channel side chain (the last two inputs) and wet and dry levels. Each
// channel has a GRMeter that smooths its gain reduction for display.
//
// Parameters (normalised 0..1, kept in one ParameterMap each): 0 threshold
// (spline, dB = value - 20), 1 make-up (spline, dB), 2 attack, 3 release,
// 4 ratio (steps floor(5v + 0.5) of 0 .. 5; release step 5 is the automatic
// release), 5 link, 6 side chain, 7 mix (wet share; dry = 1 - wet), 8 wet
// level, 9 dry level; 10 (read only) channel 0's meter in bels (0 .. 1,
// that is 0 .. 20 dB of reduction). Values outside 0..1 count as the
// nearest end.
//
// Threads: as fb_comp.h.

#include "engine/effects/dsp_core_wrapper.h"
#include "engine/parameters/parameter_map.h"

#include <cstdint>
#include <iosfwd>

namespace QV::DSP::CSL {

// The gain-reduction display of one channel, in bels.
class GRMeter {
public:
    virtual ~GRMeter() = default;
    // Writes the three values, one per line.
    virtual void dump(std::ostream& out) const;
    // Rises to 99 % of a step in 0.3 s, falls at most 10/3 bels per second.
    virtual void init(double sampleRate) noexcept;
    // One frame with the linear gain applied.
    virtual void update(double gain) noexcept;
    virtual double currentValue() const noexcept { return m_fCurrentValue; }

    double m_fCurrentValue = 0.0;
    double m_fGRMeterAlpha = 1.0;
    double m_fGRMeterDelta = 1.0;
};

struct BusCompChannel {
    double reduction = 0.0;
    double feedbackLevel = 0.0;
    double gain = 1.0;
    bool detectorOn = true;
    bool thresholdOffsetOn = true;
    double thresholdAmplitude = 1.0;
    double thresholdDb = 0.0;
    double thresholdOffsetDb = 0.0;
    double thresholdLevel = 0.0;
    double attack = 0.0;
    double release = 0.0;
    double makeup = 1.0;
    double inverseRatio = 1.0;
    double slope = 0.0;
    bool autoRelease = false;
    double slowLevel = 0.0;
    double slowRise = 0.0;
    double slowFall = 0.0;
    double releaseMs = 0.0;
    double slowFallMs = 150.0;
    double attackMs = 0.0;
    double slowRiseExtraMs = 90.0;
    double wet = 1.0;
    double dry = 0.0;
    double sampleRate = 44100.0;

    // One frame of the detector on the previous frame's feedback level.
    void detectStep() noexcept;
    void setThreshold() noexcept;
    void setAttack() noexcept;
};

class alignas(16) G_BusComp final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 11;
    static constexpr int32_t kChannels = 16;

    G_BusComp() noexcept;

    bool initialize() override;
    void release() override {}
    bool setup(float sampleRate, int32_t blockSize) override;
    void activate() override { inactive = false; }
    void deactivate() override { inactive = true; }
    void resetState() override {}
    void process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override {}
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    bool isActive() const override { return !inactive; }
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    int32_t getLatency() const override { return 0; }

    // The detector of `channels` channels on their keys, then the gains on
    // their samples (in place).
    void detect(const double* keys, int32_t channels) noexcept;
    void apply(double* samples, int32_t channels) noexcept;
    void setMeterLink(bool on) noexcept { meterLink = on; }

    // The level domain: log2(x) / 32 for x >= 2^-24, else -0.75.
    static double level(double x) noexcept;
    // The coefficient covering 20 % of a step in `ms` at `rate`; 0 for 0 ms.
    static double coefficient(double ms, double rate) noexcept;

    const BusCompChannel& channel(int32_t c) const noexcept { return channels_[c]; }
    const GRMeter& meter(int32_t c) const noexcept { return meters_[c]; }
    double linkedGain() const noexcept { return linkedGain_; }

private:
    ParameterMap maps_[kParameterCount];
    bool inactive = false;
    double linkedGain_ = 1.0;
    double channelGain_[kChannels] = {};
    bool sideChain = false;
    bool link = true;
    bool meterLink = true;
    BusCompChannel channels_[kChannels];
    GRMeter meters_[kChannels];
};

} // namespace QV::DSP::CSL
