#pragma once
// The adaptive-resonance filter cores: state-variable low-, band- and
// high-pass responses of two and four poles (modes 0 .. 8: LP2, BP2, HP2,
// LP4, BP4, HP4, LP2/4, BP2/4, HP2/4) whose resonance adapts to the signal.
// A level follower listens to the band-pass of all channels together and
// lowers the resonance as it grows; a static gain reduction that grows with
// the resonance setting keeps the loudness even. Cutoff, its Hz and the
// resonance setting glide over 1 ms through value followers instead of the
// ramp. FilterDJExtRange has the wider cutoff scale of the simple LP/HP
// filter's high-pass (note 159.817 p - 20 instead of 145 p).
//
// Parameters (0 .. 1): 0 cutoff, 1 resonance, 2 mode (8 p rounded).
// Threads: see filter_core_support.h.

#include "engine/filters/cores/filter_core_support.h"

namespace QV::ZANTRELFX {

// A value that glides linearly to its target over `length` control blocks.
struct ValueFollower {
    float current = 0.0f, step = 0.0f, target = 0.0f;
    bool changed = false, moving = false;
    int32_t remaining = 0, length = 1;
    float scale = 1.0f;
    int32_t state = 0;

    void set(float v) noexcept
    {
        target = v;
        changed = true;
        state = 1;
    }
    void jump() noexcept
    {
        current = target;
        step = 0.0f;
        changed = true;
        state = 1;
    }
    // One control block.
    void update() noexcept;
};

template <bool kExtRange>
class alignas(16) FilterDJCore final : public FilterCore {
public:
    static constexpr int32_t kParameterCount = 3;
    static constexpr int32_t kModes = 9;

    bool initialize() override;
    bool setup(float rate, int32_t block) override;
    void activate() override;
    void resetState() override;
    void process(float* const* in, float* const* out, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override;
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    // Modes 0 .. 8 (filter types 70 .. 78), with their group's constants.
    void setMode(int32_t m) noexcept;
    void response(float* values, int32_t points, bool store) const noexcept;

    static float cutoffNote(float p) noexcept { return kExtRange ? 159.817f * p - 20.0f : 145.0f * p; }
    // The reduction gain's exponent factor I of the mode's group.
    float reduction(float h) const noexcept;
    // The resonance scale G at the cutoff measure `note` (the MIDI note of
    // the smoothed cutoff).
    static float resonanceScale(float note) noexcept;

    float parameter[kParameterCount] = {};
    int32_t mode = 0;
    // 0 two-pole, 1 four-pole, 2 two/four.
    int32_t group = 0;
    float threshold = 0.0f, h0 = 0.0f, scaleM = 24.0f;
    float lowWeight = 1.0f, bandWeight = 0.0f, highWeight = 0.0f;
    ValueFollower g, hz, r;
    float rho = 0.0f, envelope = 0.0f, reductionD = 0.0f;
    TwoPoleState state[kCoreChannels][3];

private:
    void setCutoffTargets() noexcept;
};

using FilterDJ = FilterDJCore<false>;
using FilterDJExtRange = FilterDJCore<true>;

extern template class FilterDJCore<false>;
extern template class FilterDJCore<true>;

} // namespace QV::ZANTRELFX
