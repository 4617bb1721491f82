#pragma once
// The ladder filter cores: four trapezoidal one-pole stages in series with a
// global resonance feedback solved ahead of each frame (no unit delay), a
// low shelf in the feedback path, a clamp and a parabolic soft clipper at
// the ladder input, input drive, optional 2× oversampling, and twelve
// responses mixed from the ladder input and the stage outputs (modes 0 ..
// 11: LP1 .. LP4, HP1 .. HP4, BP2, BP4, Peak, Notch). FilterLadderExtRange
// is the same core with the wider cutoff scale of the simple LP/HP filter's
// low-pass (note 159.817 p - 20 instead of 115 p + 20).
//
// Parameters (0 .. 1): 0 drive (0 .. 12 dB), 1 cutoff, 2 resonance (R = 1 -
// (1 - p)², feedback 4.16 R), 3 oversampling (above 0.5). Threads: see
// filter_core_support.h.

#include "engine/effects/dsp/polyphase_resampler.h"
#include "engine/filters/cores/filter_core_support.h"

namespace QV::ZANTRELFX {

template <bool kExtRange>
class alignas(16) FilterLadderCore final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 4;
    static constexpr int32_t kModes = 12;

    bool initialize() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override;
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // Modes 0 .. 11 (filter types 22 .. 33); others 0.
    void setMode(int32_t m) noexcept { mode = m >= 0 && m < kModes ? m : 0; }
    // The graph: stores the curve, or (store clear) multiplies it in.
    void response(float* values, int32_t points, bool store) const noexcept;

    // The cutoff note of a normalised cutoff.
    static float cutoffNote(float p) noexcept { return kExtRange ? 159.817f * p - 20.0f : 115.0f * p + 20.0f; }
    // The resonance compensation curve of mode m at E = R².
    static float compensation(int32_t m, float e) noexcept;

    struct Channel {
        float stage[4] = {};
        float shelf = 0.0f;
        int32_t counter = 0;
        float drive = 0.0f, g = 0.0f, c = 1.0f, r = 0.0f, outputGain = 0.0f;
    };

    float parameter[kParameterCount] = {};
    float driveDb = 0.0f, driveGain = 1.0f, cutoffHz = 0.5f, resonance = 0.5f;
    int32_t mode = 0;
    bool oversamplingRequested = false, oversamplingApplied = false;
    int32_t factor = 1;
    float processingRate = 44100.0f;
    // Lanes 0 drive gain, 1 R.
    CoreRamp<1> ramp;
    // The cutoff processing uses, taken from parameter 1 at the control
    // block after it changed.
    float processingCutoff = 0.0f;
    bool cutoffChanged = false;
    float shelfG = 0.0f, shelfDepth = 0.0f;
    Channel channel[kCoreChannels];
    QV::DSP::PolyphaseResampler up, down;
    float work[2 * kCoreChunk] = {};

private:
    void applyOversampling() noexcept;
    float shelfGain() const noexcept;
};

using FilterLadder = FilterLadderCore<false>;
using FilterLadderExtRange = FilterLadderCore<true>;

extern template class FilterLadderCore<false>;
extern template class FilterLadderCore<true>;

} // namespace QV::ZANTRELFX
