#pragma once
// The effects that run a DSP core of engine/effects/cores on the core
// wrapper: the transient designer (BEffectTrans, kind 22), the feedback
// compressor (BEffectFBComp, kind 23), the console equaliser (BEffectSSLGEQ,
// kind 24), the bus compressor (BEffectSSLGBusComp, kind 25), the tape
// saturator (BEffectTape, kind 21), and the
// side-chain variants of the compressors that a bus position builds
// (BEffectFBCompSC, BEffectSSLGBusCompSC).
//
// Side-chain variants: with their switch on and room for two more inputs
// (at most 14 main channels) the core takes the side chain behind the main
// inputs, read from bus buffer 0, where the chain gathered what Send Levels
// fed; a side chain that gathered nothing in a block reads as silence.
//
// Threads: see effect_base.h and dsp_core_wrapper.h.

#include "engine/effects/cores/fb_comp.h"
#include "engine/effects/cores/g_bus_comp.h"
#include "engine/effects/cores/g_eq.h"
#include "engine/effects/cores/tape.h"
#include "engine/effects/cores/tran_des.h"
#include "engine/effects/effect_dsp_core.h"
#include "engine/render/fx_data_collector.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

class BParFX;

class BEffectTrans final : public QV::IDSPCoreWrapper<QV::DSP::TranDes, BEffectBase> {
public:
    BEffectTrans() = default;
    BEffectTrans(const BEffectTrans&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    int32_t latency() const noexcept override { return 0; }
};

// A compressor core effect: effectMeterValue(kMeter) is the core's live
// gain-reduction reading; parameter kSwitch is the side-chain switch. The
// wrapper keeps the switch's value, but the core keys from its last two
// inputs only while the effect gives it a side chain there (never in the
// plain form, which has no side-chain input, so it compresses its own
// signal whatever the switch says).
template <class Core, int32_t kMeter, int32_t kSwitch>
class BEffectCoreCompressor : public BEffectCoreLiveRead<Core, kMeter>, public BFXMeterSource {
    using Wrapper = QV::IDSPCoreWrapper<Core, BEffectBase>;

public:
    const BFXMeterSource* meterSource() const noexcept override { return this; }
    float effectMeterValue(int32_t number) const noexcept override
    {
        return number == kMeter ? this->getParameter(uint32_t(kMeter)) : 0.0f;
    }
    float limiterGainReduction() const noexcept override { return 0.0f; }
    float legacyCompressorLevel() const noexcept override { return 0.0f; }

    int32_t setParameter(uint32_t index, float value) noexcept override
    {
        if (index != uint32_t(kSwitch))
            return Wrapper::setParameter(index, value);
        this->parameterValue[kSwitch] = value;
        return syncCoreSwitch(true);
    }
    void copyParameters(BSoundObj& source) noexcept override
    {
        Wrapper::copyParameters(source);
        syncCoreSwitch(true);
    }

protected:
    BEffectCoreCompressor() = default;
    BEffectCoreCompressor(const BEffectCoreCompressor&) noexcept = default;

    // Gives the core its side-chain switch: on only with side-chain inputs
    // wired. Only a change reaches the core (unless `always`), so that a
    // channel count set every block leaves the core's glides alone.
    int32_t syncCoreSwitch(bool always) noexcept
    {
        const bool on = this->sideChainChannels > 0 && this->parameterValue[kSwitch] > 0.5f;
        if (!always && on == coreSwitchOn)
            return 0;
        coreSwitchOn = on;
        return this->core.setParameter(kSwitch, on ? 1.0f : 0.0f);
    }

    bool coreSwitchOn = false;
};

// The side chain on a compressor core effect.
template <class Base, int32_t kSwitch>
class BEffectCoreSideChain : public Base {
public:
    bool hasSideChain() const noexcept override { return true; }
    bool isSideChainEnabled() const noexcept override { return this->parameterValue[kSwitch] > 0.5f; }
    bool acceptsSideInput() const noexcept override { return isSideChainEnabled(); }
    // The per-thread bus buffers carry the side-chain signal.
    bool needsThreadBuffers() const noexcept override { return true; }

    int32_t setParameter(uint32_t index, float value) noexcept override
    {
        if (index != uint32_t(kSwitch))
            return Base::setParameter(index, value);
        this->parameterValue[kSwitch] = value;
        setInputChannelCount(this->inputChannelCount);
        return this->syncCoreSwitch(true);
    }
    void copyParameters(BSoundObj& source) noexcept override
    {
        Base::copyParameters(source);
        setInputChannelCount(this->inputChannelCount);
    }
    void setChannelCount(int32_t channels) noexcept override
    {
        setInputChannelCount(channels);
        this->setOutputChannelCount(channels);
    }
    // Stores n; with the switch on and room for two more (n + 2 <= 16) the
    // side chain takes two inputs and the core max(n + 2, 4), else n.
    void setInputChannelCount(int32_t channels) noexcept override
    {
        BEffectBase::setInputChannelCount(channels);
        this->sideChainChannels = isSideChainEnabled() && channels + 2 <= BEffectBase::kMaxChannels ? 2 : 0;
        this->core.setInputChannelCount(
            this->sideChainChannels > 0 ? std::max(channels + this->sideChainChannels, 4) : channels);
        this->syncCoreSwitch(false);
    }

protected:
    BEffectCoreSideChain() = default;
    BEffectCoreSideChain(const BEffectCoreSideChain&) noexcept = default;
};

// The feedback compressor, both forms. In the drum product's mode (the
// macro flag, set when the effect is built and never changed) one macro
// value drives the input gain and the make-up together along two curves.
class BEffectFBCompBase : public BEffectCoreCompressor<QV::DSP::FBComp, 9, 7> {
public:
    // The curves at macro value m: a = (m - 1/256) * 128 (0 .. 127),
    // linear between their points.
    static float macroInputGain(float m) noexcept;
    static float macroMakeup(float m) noexcept;
    // Parameters 0 and 1 from the curves; nothing without the macro flag.
    void setMacro(float m) noexcept;

    uint8_t macroMode = 0;

protected:
    BEffectFBCompBase() = default;
    BEffectFBCompBase(const BEffectFBCompBase&) noexcept = default;
};

class BEffectFBComp final : public BEffectFBCompBase {
public:
    BEffectFBComp() = default;
    BEffectFBComp(const BEffectFBComp&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectFBCompSC final : public BEffectCoreSideChain<BEffectFBCompBase, 7> {
public:
    BEffectFBCompSC() = default;
    BEffectFBCompSC(const BEffectFBCompSC&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

// The bus compressor, both forms.
class BEffectSSLGBusComp final : public BEffectCoreCompressor<QV::DSP::CSL::G_BusComp, 10, 6> {
public:
    BEffectSSLGBusComp() = default;
    BEffectSSLGBusComp(const BEffectSSLGBusComp&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectSSLGBusCompSC final
    : public BEffectCoreSideChain<BEffectCoreCompressor<QV::DSP::CSL::G_BusComp, 10, 6>, 6> {
public:
    BEffectSSLGBusCompSC() = default;
    BEffectSSLGBusCompSC(const BEffectSSLGBusCompSC&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

// The console equaliser; its core smooths its parameters.
class BEffectSSLGEQ final : public BEffectCoreGEQ<QV::DSP::CSL::G_EQ> {
public:
    BEffectSSLGEQ()
        : BEffectCoreGEQ(std::in_place, true)
    {
    }
    BEffectSSLGEQ(const BEffectSSLGEQ&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The voice insert chain's binding by destination: 63 .. 72 (low gain
    // and frequency, low-mid gain, frequency and Q, high-mid gain,
    // frequency and Q, high gain and frequency) to their parameters; other
    // destinations are ignored.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        static constexpr int32_t kIndexOf[10] = {9, 10, 6, 7, 8, 3, 4, 5, 0, 1};
        if (destination >= 63 && destination <= 72)
            bindStream(kIndexOf[destination - 63], buffer, constant);
    }
    bool hasModulation() const noexcept override
    {
        return std::any_of(std::begin(streamConnected), std::end(streamConnected), [](bool b) { return b; });
    }
};

// The tape saturator. Gain, warmth and roll-off follow modulation
// destinations 75, 76 and 77.
class BEffectTape final : public QV::IDSPCoreWrapper<QV::ZANTRELFX::Tape, BEffectBase> {
public:
    BEffectTape() = default;
    BEffectTape(const BEffectTape&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        if (destination >= 75 && destination <= 77)
            bindStream(destination - 75, buffer, constant);
    }
    bool hasModulation() const noexcept override
    {
        return std::any_of(std::begin(streamConnected), std::begin(streamConnected) + 3, [](bool b) { return b; });
    }
    // The wrapper's test, or the core's filters still ringing.
    bool isSounding() const noexcept override { return IDSPCoreWrapper::isSounding() || core.isRinging(); }
};

// The core effects' share of a parameter block (kinds 21 to 25): their
// core parameters from the block's sub-block; false for other objects.
bool applyCoreEffectParameters(BEffectBase& object, const BParFX& block) noexcept;
