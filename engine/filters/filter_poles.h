#pragma once
// The classic pole filters: one-pole (one and two stages), two-, four- and
// six-pole families, each keeping its state for the 16 channels of the
// effect base. The final classes are what the slots and effects hold.
//
// The one-, two- and six-pole filters keep fixed prototype sections designed
// at 1 radian per sample (a Butterworth section set for the two- and
// six-pole, the bilinear first-order low-pass for the one-pole ones), built
// by setSampleRate, and move them to the cutoff in setCoefficients with the
// substitution of filter_design.h; resonance scales the prototype feedback
// terms. Every recursion adds 1e-28 to what it stores, so silence decays to
// that bias, never into denormals.
//
// Threads: see effect_base.h and filter_base.h.

#include "engine/filters/filter_base.h"
#include "engine/filters/filter_design.h"

// --- One-pole filters ----------------------------------------------------------

class BFilter1Pole : public BFilterBase_MF {
public:
    // The base's rate and reset, the rate factor, then the first-order
    // prototype.
    void setSampleRate(float rate) noexcept override;

    BFirstOrderSection prototype;

protected:
    BFilter1Pole() = default;
    BFilter1Pole(const BFilter1Pole&) noexcept = default;
};

// One first-order section; the resonance is not used.
class BFilter1Pole_1stage : public BFilter1Pole {
public:
    void reset() noexcept override;
    // The base's answer, or any x1 or y1 of a channel in use above 2^-20.
    bool isSounding() const noexcept override;
    // y = b0 x + b1 x1, + a1 y1, + 1e-28 per frame and channel.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;

    // Per channel x1, y1.
    float channelState[kMaxChannels][2] = {};
    BFirstOrderSection section;

protected:
    BFilter1Pole_1stage() = default;
    BFilter1Pole_1stage(const BFilter1Pole_1stage&) noexcept = default;
    bool firstOrderResponse(int32_t points, float* values) const noexcept;
};

// Half-angle: the curve's angle × 0.99; unity gain at DC.
class BFilter1PoleLP final : public BFilter1Pole_1stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    bool frequencyResponse(int32_t points, float* values) const noexcept override
    {
        return firstOrderResponse(points, values);
    }
};

// Half-angle: the curve's angle × 0.82; unity gain at the Nyquist frequency.
class BFilter1PoleHP final : public BFilter1Pole_1stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    bool frequencyResponse(int32_t points, float* values) const noexcept override
    {
        return firstOrderResponse(points, values);
    }
};

// A first-order low-pass followed by a first-order high-pass.
class BFilter1Pole_2stage : public BFilter1Pole {
public:
    void reset() noexcept override;
    // The base's answer, or any of the four memories of a channel in use
    // above 2^-20.
    bool isSounding() const noexcept override;

    // Per channel: low-pass x1, low-pass y1, high-pass x1 (the previous
    // low-pass output), high-pass y1.
    float channelState[kMaxChannels][4] = {};
    BFirstOrderSection lowPass;
    BFirstOrderSection highPass;

protected:
    BFilter1Pole_2stage() = default;
    BFilter1Pole_2stage(const BFilter1Pole_2stage&) noexcept = default;
};

// Both stages at the curve's angle × 0.82, the high-pass substitution
// parameter × 0.99.
class BFilter2PoleBP final : public BFilter1Pole_2stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    // The low-pass stage on the input, then the high-pass stage on its
    // output, each adding its own 1e-28.
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The product of the two stages, each product formed in float.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
};

// --- Two-pole filters ---------------------------------------------------------

class BFilter2Pole : public BFilterBase_MF {
public:
    // The base's rate and reset, the rate factor, then the prototype:
    // section 0 of a two-pole Butterworth design.
    void setSampleRate(float rate) noexcept override;
    void reset() noexcept override;
    bool isSounding() const noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    // Per channel x1, x2, y1, y2.
    float channelState[kMaxChannels][4] = {};
    BBiquadSection<float> section{};
    BBiquadSection<float> prototype{};

protected:
    BFilter2Pole() = default;
    BFilter2Pole(const BFilter2Pole&) noexcept = default;
    // The section from the prototype (its a2 scaled by 1 + 2.687 c) at
    // substitution parameter k, scaled to gain g at DC (low-pass) or, after
    // b1 and a1 change sign, at the Nyquist frequency (high-pass).
    void designSection(float k, float c, bool highPass) noexcept;
};

// Half-angle: the curve's angle × 0.99; DC gain (1 - c) × 0.55 + 0.45 with
// c = 1 - (1 - resonance)^2, so exactly 1 without resonance.
class BFilter2PoleLP final : public BFilter2Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
};

// Shown half-angle: the curve's angle × 0.92 × 0.92; the substitution runs
// at (angle × 0.92) × 0.99713317384107.
class BFilter2PoleHP final : public BFilter2Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
};

// --- Four-pole filters ----------------------------------------------------------

// Four poles on single- or double-precision state.
template <class State>
class BFilter4Pole : public BFilterBase_MF {
public:
    State channelState[kMaxChannels][4] = {};
};

class BFilter4PoleLP final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilter4PoleHP final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilter4PoleBP final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilterVowelA final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilterVowelB final : public BFilter4Pole<float> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilter4PoleBR final : public BFilter4Pole<double> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

// --- Six-pole filters ---------------------------------------------------------

class BFilter6Pole : public BFilterBase_MF {
public:
    static constexpr int32_t kSections = 3;

    // The base's rate and reset, the rate factor, then the prototypes:
    // sections 0, 1 and 2 of a six-pole Butterworth design.
    void setSampleRate(float rate) noexcept override;
    void reset() noexcept override;
    bool isSounding() const noexcept override;
    // The product of the three sections, times filterGain.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    // Per channel: [0] the x1, x2 pairs of sections 1, 2 and 3, [1] their
    // y1, y2 pairs.
    float channelState[kMaxChannels][2][6] = {};
    BBiquadSection<float> prototypes[kSections]{};
    BBiquadSection<float> sections[kSections]{};

protected:
    BFilter6Pole() = default;
    BFilter6Pole(const BFilter6Pole&) noexcept = default;
};

// Half-angle: the curve's angle × 0.99. Resonance c = 1 - (1 - r)^2 scales
// each section's prototype feedback (a1 × (1 + q1 c), a2 × (1 + q2 c)); the
// nine numerator coefficients are scaled together to gain (1 - c^2) × 0.55
// + 0.45 by the exact sums; filterGain = (1 - c^2) × 0.25 + 0.75. The
// recursion soft-clips after the second section (0.7 of the excess over 1).
class BFilter6PoleLP final : public BFilter6Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setCoefficients(float cutoff, float resonance) noexcept override;
    float cutoffFromHz(float hz) const noexcept override;
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
};

// The shown cutoff in Hz of a one-, two- or six-pole filter of `subtype` (2,
// 3, 4, 6, 7 or 12) at `sampleRate` for a normalised cutoff: what a filter
// of that class shows after computing its coefficients (its resonance plays
// no part); 0 for another subtype. Any thread; no allocation.
float poleFilterShownHz(int32_t subtype, float sampleRate, float cutoff) noexcept;
