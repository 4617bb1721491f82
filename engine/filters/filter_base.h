#pragma once
// The filter bases. Every filter and equaliser is an effect (BEffectBase):
// BFilterBase adds the filter operations, BFilterBase_MF the state of the
// cutoff-and-resonance filters (normalised cutoff and resonance with their
// smoothing and glide, control-rate modulation buffers, the rate factor).
// The equaliser bands derive from BFilterBase only (filter_eq.h); every other
// filter from BFilterBase_MF. What the filters compute is added with them.
//
// Threads: see effect_base.h.

#include "engine/effects/effect_base.h"

// One modulation input of a filter: the control-rate values of the current
// block (one per 32 frames, owned by the modulation system; null when
// unmodulated) and whether they hold one value for the whole block.
struct BFilterModInput {
    const float* buffer = nullptr;
    bool constant = false;
};

struct BEQBand;

class BFilterBase : public BEffectBase {
public:
    // Band `band` of an equaliser; null for other filters and for a band the
    // equaliser does not have. Any thread that may read the object.
    virtual const BEQBand* equaliserBand(int32_t /*band*/) const noexcept { return nullptr; }
    // True when every modulation input of the filter holds one value for
    // the whole block, so that its coefficients need computing only once. A
    // filter without modulation inputs answers true. Render thread.
    virtual bool allModulationConstant() const noexcept { return true; }
    // The cutoff in Hz the filter shows for its current settings (the editor's
    // and the parameter getter's text); 0 for a filter that has none. Each
    // filter family answers from its own mapping. Any thread, no allocation.
    virtual float displayCutoffHz() const noexcept { return 0.0f; }
    // Fills values[0 .. points - 1] with the filter's response for the
    // filter panel's graph over the panel's frequency axis (each family, and
    // the equaliser, computes its own); false, with nothing written, for a
    // filter that has no response operation. GUI thread, no allocation.
    virtual bool frequencyResponse(int32_t /*points*/, float* /*values*/) const noexcept { return false; }

protected:
    BFilterBase() = default;
    BFilterBase(const BFilterBase&) noexcept = default;
};

class BFilterBase_MF : public BFilterBase {
public:
    static constexpr int32_t kCutoffDestination = 24;
    static constexpr int32_t kResonanceDestination = 25;

    // Destination 24 (cutoff) and 25 (resonance) bind their buffer and
    // constant flag; others are ignored.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        if (destination == kCutoffDestination) {
            cutoffModBuffer = buffer;
            cutoffModStatic = constant;
        } else if (destination == kResonanceDestination) {
            resonanceModBuffer = buffer;
            resonanceModStatic = constant;
        }
    }

    // Control-rate values of the current block (one per 32 frames), or null
    // when unmodulated; owned by the modulation system.
    const float* cutoffModBuffer = nullptr;
    const float* resonanceModBuffer = nullptr;
    // The buffer holds one constant value this block.
    bool cutoffModStatic = false;
    bool resonanceModStatic = false;
    bool allModulationConstant() const noexcept override { return cutoffModStatic && resonanceModStatic; }
    // Parameters, normalised 0 .. 1.
    float cutoffTarget = 0.0f;
    float resonanceTarget = 0.0f;
    // The values of the last coefficient computation; -1 after a reset.
    float lastCutoff = 0.0f;
    float lastResonance = 0.0f;
    float resonanceCurrent = 0.0f;
    float cutoffCurrent = 0.0f;
    float cutoffGlideCurrent = 0.0f;
    float cutoffGlideTarget = 0.0f;
    // pi × cutoff Hz / sample rate of the current coefficients.
    float cutoffHalfAngle = 0.0f;
    // 44011.97604790419 / sample rate.
    float rateScale = 0.0f;
    // Output factor of the four- and six-pole kernels.
    float filterGain = 0.0f;

protected:
    BFilterBase_MF() = default;
    BFilterBase_MF(const BFilterBase_MF&) noexcept = default;
};
