#pragma once
// The filters that compute in a DSP core: BFilterBase_IDSPCore, the filter
// base whose cutoff, resonance and modulation bindings go to a wrapped core,
// and BFilterTemplateIDSPCore, the wrapper over one core class with the
// class's cutoff and resonance indices (for instance the Daft filter: 1 and
// 2; the DJ filter: 0 and 1), and the filter classes over the cores of
// engine/filters/cores: ladder (types 22 .. 33), state-variable (36 .. 54),
// multi state-variable (57 .. 59), Daft (62, 63), formant (66, 67), AR (70
// .. 78) and the simple LP/HP pair (82) with its two members.
//
// Threads: see effect_base.h. setCutoffAndResonance, setParameter and
// setBandwidth run on the control thread (re-sync, factory) or under the
// engine's locks and jobs, never while the object processes. The two
// modulation bindings are made by the render thread that processes the
// voice, just before it processes the voice's block, and hold for that block
// only; they store three values and allocate nothing.

#include "engine/effects/dsp_core_wrapper.h"
#include "engine/filters/cores/filter_adaptive.h"
#include "engine/filters/cores/filter_daft_formant.h"
#include "engine/filters/cores/filter_ladder.h"
#include "engine/filters/cores/filter_sv.h"
#include "engine/filters/filter_base.h"

#include <cstdint>

class BFilterBase_IDSPCore : public BFilterBase_MF {
public:
    // Cutoff, then resonance (normalised 0 .. 1) to the core, each kept as
    // its index's last value; answers the core's status word of the second
    // call. The formant filters take talk and sharpness here.
    virtual int32_t setCutoffAndResonance(float cutoff, float resonance) noexcept = 0;
    // Binds the cutoff's (resonance's) modulation values of the voice's
    // block: `buffer` holds one value per 32 frames and is not owned; null
    // unbinds (no pointer is kept). `constant`: the buffer holds one value
    // for the whole block. True when a buffer was given.
    virtual bool bindCutoffModulation(const float* buffer, bool constant) noexcept = 0;
    virtual bool bindResonanceModulation(const float* buffer, bool constant) noexcept = 0;
    // The core's parameters by index (see QV::IDSPCoreWrapper).
    virtual int32_t setParameter(uint32_t index, float value) noexcept = 0;
    virtual float getParameter(uint32_t index) const noexcept = 0;
    // Sets the core's mode from a filter type (the subtype of the module
    // class id); a type the class does not know selects mode 0. Control
    // thread, before the object joins a chain or under the engine's jobs.
    virtual void setFilterType(int32_t /*filterType*/) noexcept {}

protected:
    BFilterBase_IDSPCore() = default;
    BFilterBase_IDSPCore(const BFilterBase_IDSPCore&) noexcept = default;
};

// A core of class Core whose cutoff and resonance are its parameters
// kCutoffIndex and kResonanceIndex; kThirdIndex, when not negative, is its
// third modulated parameter (the multi state-variable filter's bandwidth 2,
// the formant filter's size 1).
template <class Core, int32_t kCutoffIndex, int32_t kResonanceIndex, int32_t kThirdIndex = -1>
class BFilterTemplateIDSPCore : public QV::IDSPCoreWrapper<Core, BFilterBase_IDSPCore> {
    using Wrapper = QV::IDSPCoreWrapper<Core, BFilterBase_IDSPCore>;
    static_assert(kCutoffIndex >= 0 && kCutoffIndex < Wrapper::kParameterCount);
    static_assert(kResonanceIndex >= 0 && kResonanceIndex < Wrapper::kParameterCount);
    static_assert(kThirdIndex < Wrapper::kParameterCount);

public:
    // The wrapper's setParameter; the cutoff's and resonance's last values
    // are also the filter base's targets, which getCutoff, getResonance and
    // the display read.
    int32_t setParameter(uint32_t index, float value) noexcept override
    {
        const int32_t status = Wrapper::setParameter(index, value);
        if (index == uint32_t(kCutoffIndex))
            this->cutoffTarget = value;
        else if (index == uint32_t(kResonanceIndex))
            this->resonanceTarget = value;
        return status;
    }
    int32_t setCutoffAndResonance(float cutoff, float resonance) noexcept override
    {
        this->setParameter(uint32_t(kCutoffIndex), cutoff);
        return this->setParameter(uint32_t(kResonanceIndex), resonance);
    }
    bool bindCutoffModulation(const float* buffer, bool constant) noexcept override
    {
        return bind(kCutoffIndex, buffer, constant);
    }
    bool bindResonanceModulation(const float* buffer, bool constant) noexcept override
    {
        return bind(kResonanceIndex, buffer, constant);
    }
    // The voice insert chain's binding by destination: cutoff (24) and talk
    // (27) bind the cutoff index, resonance (25) and sharpness (29) the
    // resonance index, bandwidth (26) and size (28) the third index when the
    // class has one; other destinations are ignored.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        if (destination == 24 || destination == 27)
            bindCutoffModulation(buffer, constant);
        else if (destination == 25 || destination == 29)
            bindResonanceModulation(buffer, constant);
        else if constexpr (kThirdIndex >= 0) {
            if (destination == 26 || destination == 28)
                bind(kThirdIndex, buffer, constant);
        }
    }
    // The multi state-variable filter's bandwidth (normalised) to its third
    // core parameter, kept as its last value; the core's status word.
    int32_t setBandwidth(float value) noexcept
        requires(kThirdIndex >= 0)
    {
        return this->setParameter(uint32_t(kThirdIndex), value);
    }
    // Cutoff and resonance both hold one value for the block, so the
    // coefficients need computing once.
    bool allModulationConstant() const noexcept override
    {
        return this->streamConstant[kCutoffIndex] && this->streamConstant[kResonanceIndex];
    }

protected:
    BFilterTemplateIDSPCore() = default;
    template <class... CoreArguments>
    explicit BFilterTemplateIDSPCore(std::in_place_t, CoreArguments&&... coreArguments)
        : Wrapper(std::in_place, std::forward<CoreArguments>(coreArguments)...)
    {
    }
    BFilterTemplateIDSPCore(const BFilterTemplateIDSPCore&) noexcept = default;

private:
    bool bind(int32_t index, const float* buffer, bool constant) noexcept
    {
        return this->bindStream(index, buffer, constant);
    }
};

// --- The filter classes ---------------------------------------------------------

// The response graph and shown cutoff of a class whose core draws its own
// curve; cutoffFromHz is the core's conversion (each class's own, limited to
// 0 .. 1).
#define ZANTREL_CORE_FILTER_COMMON(Class)                                                                \
public:                                                                                                  \
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); } \
    void setFilterType(int32_t filterType) noexcept override;                                            \
    float cutoffFromHz(float hz) const noexcept override;                                                \
    float displayCutoffHz() const noexcept override;                                                     \
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

class BFilterLadder final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterLadder, 1, 2> {
    ZANTREL_CORE_FILTER_COMMON(BFilterLadder)
};
class BFilterSV1 final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterSV1, 0, 1> {
    ZANTREL_CORE_FILTER_COMMON(BFilterSV1)
};
class BFilterSV2 final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterSV2, 1, 2> {
    ZANTREL_CORE_FILTER_COMMON(BFilterSV2)
};
class BFilterSV4 final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterSV4, 0, 1> {
    ZANTREL_CORE_FILTER_COMMON(BFilterSV4)
};
class BFilterSV6 final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterSV6, 0, 1> {
    ZANTREL_CORE_FILTER_COMMON(BFilterSV6)
};
// The third index (2) is the spread, set through setBandwidth.
class BFilterMultiSV final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterMultiSV, 0, 1, 2> {
    ZANTREL_CORE_FILTER_COMMON(BFilterMultiSV)
};
class BFilterDaft final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterDaft, 1, 2> {
    ZANTREL_CORE_FILTER_COMMON(BFilterDaft)
};
// Cutoff and resonance are the vowel position (0) and sharpness (2); the
// third index the formant shift (1). Its cutoff has no scale in Hz.
class BFilterFormant final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterFormant, 0, 2, 1> {
    ZANTREL_CORE_FILTER_COMMON(BFilterFormant)
};
class BFilterDJ final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterDJ, 0, 1> {
    ZANTREL_CORE_FILTER_COMMON(BFilterDJ)
};

// The members of the simple LP/HP pair. Their modes are fixed (setFilterType
// does nothing); responseInto stores the curve (store) or multiplies it into
// what `values` holds.
class BFilterSimpleLP final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterLadderExtRange, 1, 2> {
    ZANTREL_CORE_FILTER_COMMON(BFilterSimpleLP)
    // The low-pass mode of the core, drive, resonance and oversampling 0.
    BFilterSimpleLP() noexcept;
    BFilterSimpleLP(const BFilterSimpleLP&) noexcept = default;
    void responseInto(float* values, int32_t points, bool store) const noexcept;
};
class BFilterSimpleHP final : public BFilterTemplateIDSPCore<QV::ZANTRELFX::FilterDJExtRange, 0, 1> {
    ZANTREL_CORE_FILTER_COMMON(BFilterSimpleHP)
    // Always the two-pole high-pass (mode 2).
    BFilterSimpleHP() noexcept;
    BFilterSimpleHP(const BFilterSimpleHP&) noexcept = default;
    void responseInto(float* values, int32_t points, bool store) const noexcept;
};

#undef ZANTREL_CORE_FILTER_COMMON

// Filter type 82: a high-pass followed by a low-pass, each with its own
// cutoff. The pair forwards the effect and filter operations to its two
// complete members and processes nothing itself: the high-pass renders
// first, then the low-pass on the same (in-place) buffers. Its own cutoff
// and resonance fields are only copied; the cutoff shown and typed is the
// low-pass's. Threads: as its members.
class BFilterSimpleLPHP final : public BFilterBase_MF {
public:
    BFilterSimpleLPHP() noexcept = default;
    BFilterSimpleLPHP(const BFilterSimpleLPHP&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    void setSampleRate(float rate) noexcept override;
    void updateSampleRate(float rate) noexcept override;
    void copyParameters(BSoundObj& source) noexcept override;
    // The low-pass first, then the high-pass.
    void reset() noexcept override;
    void snapSmoothing() noexcept override;
    void setInput(float* buffer, int32_t channel) noexcept override;
    void setOutput(float* buffer, int32_t channel) noexcept override;
    void routeInputsToOutputs() noexcept override;
    void setFrameCount(int32_t frames) noexcept override;
    void setChannelCount(int32_t channels) noexcept override;
    void setInputChannelCount(int32_t channels) noexcept override;
    void setOutputChannelCount(int32_t channels) noexcept override;
    bool acceptsChannelCount(int32_t channels) const noexcept override;
    int32_t latency() const noexcept override;
    void setActive(bool active) noexcept override;
    // The low-pass's answer, or when it is silent the high-pass's.
    bool isSounding() const noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    // Modulation reaches the low-pass only.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override { return lowPass.hasModulation(); }
    bool allModulationConstant() const noexcept override { return lowPass.allModulationConstant(); }
    // |H_LP| × |H_HP| at every point.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;
    float displayCutoffHz() const noexcept override { return lowPass.displayCutoffHz(); }
    float cutoffFromText(const char* text) const override { return lowPass.cutoffFromText(text); }
    float cutoffFromHz(float) const noexcept override { return 0.0f; }
    // 0 the low-pass, 1 the high-pass.
    BSoundObj* subObject(int32_t index) noexcept override;

    BFilterSimpleLP lowPass;
    BFilterSimpleHP highPass;
};
