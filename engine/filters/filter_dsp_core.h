#pragma once
// The filters that compute in a DSP core: BFilterBase_IDSPCore, the filter
// base whose cutoff, resonance and modulation bindings go to a wrapped core,
// and BFilterTemplateIDSPCore, the wrapper over one core class with the
// class's cutoff and resonance indices (for instance the Daft filter: 1 and
// 2; the DJ filter: 0 and 1). The filter classes themselves come with their
// cores.
//
// Threads: see effect_base.h. setCutoffAndResonance, setParameter and
// setBandwidth run on the control thread (re-sync, factory) or under the
// engine's locks and jobs, never while the object processes. The two
// modulation bindings are made by the render thread that processes the
// voice, just before it processes the voice's block, and hold for that block
// only; they store three values and allocate nothing.

#include "engine/effects/dsp_core_wrapper.h"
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
        this->streamConnected[index] = buffer != nullptr;
        this->controlStream[index] = buffer;
        this->streamConstant[index] = constant;
        return buffer != nullptr;
    }
};
