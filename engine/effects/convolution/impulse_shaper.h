#pragma once
// ImpulseShaper: prepares an impulse response for the convolution effect:
// resamples it to the target rate, splits it into an early and a late part,
// shortens each part by its length ratio with a raised-cosine fade, filters
// each part with a low-pass and a high-pass (second-order sections), can
// reverse it and shape it with an eight-point envelope, and can keep its
// energy where shortening and filtering took some away.
//
// Calls in the order the effect makes them: initialise, setImpulse,
// setParameter (kTargetRate), process (the resampling alone), the part
// settings, further parameters, the envelope, process again, then fetch and
// parameter (kSplitPoint) for the split point in force.
//
// Threads: the thread that prepares the impulse; it allocates freely.

#include <cstdint>
#include <vector>

namespace QV::DSP {

class ImpulseShaper {
public:
    // Parameter ids.
    static constexpr int32_t kSplitPoint = 101;  // ms from the start; below 0: chosen (80 ms)
    static constexpr int32_t kAutoGain = 104;    // non-zero: keep the resampled impulse's energy
    static constexpr int32_t kReverse = 105;     // non-zero: play backwards
    static constexpr int32_t kTargetRate = 109;  // Hz
    static constexpr int32_t kEnvelopePoints = 8;
    static constexpr float kDefaultSplitMs = 80.0f;

    enum Part : int32_t { early = 0, late = 1 };
    enum FilterKind : int32_t { lowPass = 0, highPass = 1 };

    // `rate` is the engine rate (the default target), `maxBlock` unused by
    // this offline shaper. False for a rate or channel count out of range.
    bool initialise(int32_t rate, int32_t channels, int32_t maxBlock);
    // Copies `frames` frames of `channelCount` channels recorded at
    // `sourceRate` Hz.
    void setImpulse(const float* const* channels, int64_t frames, int32_t channelCount, double sourceRate);
    void setParameter(int32_t id, double value) noexcept;
    // The value in force (kSplitPoint: the split used by the last process).
    double parameter(int32_t id) const noexcept;
    // Ratio 0 .. 1 of the part's length kept (others are clamped), and its gain.
    void setPartLength(Part part, float ratio, float gain) noexcept;
    // A low-pass at or above min(20 kHz, 0.45 x rate) and a high-pass at or
    // below 20 Hz (or at 0.45 x rate and above) leave the part alone.
    void setPartFilter(Part part, FilterKind kind, float frequency) noexcept;
    // Times 0 .. 1 of the impulse's length (increasing), levels in dB.
    void setEnvelope(const float* times, const float* levels, int32_t points);
    // Builds the result from the impulse with the settings in force.
    void process();

    int64_t resultFrames() const noexcept { return result_.empty() ? 0 : int64_t(result_[0].size()); }
    int32_t resultChannels() const noexcept { return int32_t(result_.size()); }
    const std::vector<std::vector<float>>& result() const noexcept { return result_; }

private:
    struct PartSettings {
        float ratio = 1.0f;
        float gain = 1.0f;
        float lowPass = 0.0f;
        float highPass = 0.0f;
    };

    void resample();

    int32_t rate_ = 0;
    int32_t channels_ = 0;
    double sourceRate_ = 0.0;
    double targetRate_ = 0.0;
    double resampledRate_ = 0.0;
    float split_ = -1.0f;
    float splitInForce_ = kDefaultSplitMs;
    bool autoGain_ = false;
    bool reverse_ = false;
    bool envelopeOn_ = false;
    float envelopeTimes_[kEnvelopePoints] = {};
    float envelopeLevels_[kEnvelopePoints] = {};
    PartSettings parts_[2];
    std::vector<std::vector<float>> source_;
    std::vector<std::vector<float>> resampled_;
    std::vector<std::vector<float>> result_;
};

} // namespace QV::DSP
