#pragma once
// The effects that compute in a DSP core, on QV::IDSPCoreWrapper over
// BEffectBase, with what they add to the wrapper's parameter slots:
// - BEffectCoreLiveRead<Core, kLiveIndex>: parameter kLiveIndex is read from
//   the running core (a value the core computes while it runs), every other
//   index from the wrapper's cache. The feedback compressors read index 9,
//   the bus compressors index 10.
// - BEffectCoreGEQ<Core>: the graphic equaliser's applyParameters, which
//   hands the twelve fields of its parameter block to the core in the
//   core's own order.
// The final effect classes come with their cores.
//
// Threads: see effect_base.h and dsp_core_wrapper.h.

#include "engine/effects/dsp_core_wrapper.h"
#include "engine/effects/effect_base.h"
#include "engine/serialisation/blocks/par_fx_parts.h"

#include <cstdint>
#include <utility>

template <class Core, int32_t kLiveIndex>
class BEffectCoreLiveRead : public QV::IDSPCoreWrapper<Core, BEffectBase> {
    using Wrapper = QV::IDSPCoreWrapper<Core, BEffectBase>;
    static_assert(kLiveIndex >= 0 && kLiveIndex < Wrapper::kParameterCount);

public:
    float getParameter(uint32_t index) const noexcept override
    {
        if (index == uint32_t(kLiveIndex))
            return this->core.getParameter(kLiveIndex);
        return Wrapper::getParameter(index);
    }

protected:
    BEffectCoreLiveRead() = default;
    template <class... CoreArguments>
    explicit BEffectCoreLiveRead(std::in_place_t, CoreArguments&&... coreArguments)
        : Wrapper(std::in_place, std::forward<CoreArguments>(coreArguments)...)
    {
    }
    BEffectCoreLiveRead(const BEffectCoreLiveRead&) noexcept = default;
};

template <class Core>
class BEffectCoreGEQ : public QV::IDSPCoreWrapper<Core, BEffectBase> {
    using Wrapper = QV::IDSPCoreWrapper<Core, BEffectBase>;
    static_assert(Wrapper::kParameterCount >= 12);

public:
    // The block's fields go to core indices 9 LF gain, 10 LF frequency, 11
    // the first flag (0.0 or 1.0), 6, 7, 8 LMF gain, frequency, Q, 3, 4, 5
    // HMF gain, frequency, Q, 0 HF gain, 1 HF frequency, 2 the second flag,
    // in this order; the same twelve values are then kept in cache[0 .. 11]
    // whether or not the core took them (a core may ignore values while it
    // is locked).
    void applyParameters(const BParFXSSLGEQ& block) noexcept
    {
        struct Field {
            int32_t index;
            float value;
        };
        const Field fields[12] = {
            {9, block.lowGain},
            {10, block.lowFreq},
            {11, block.lowBandSwitch ? 1.0f : 0.0f},
            {6, block.lowMidGain},
            {7, block.lowMidFreq},
            {8, block.lowMidQ},
            {3, block.highMidGain},
            {4, block.highMidFreq},
            {5, block.highMidQ},
            {0, block.highGain},
            {1, block.highFreq},
            {2, block.highBandSwitch ? 1.0f : 0.0f},
        };
        for (const Field& field : fields)
            this->core.setParameter(field.index, field.value);
        for (const Field& field : fields)
            this->parameterValue[field.index] = field.value;
    }

protected:
    BEffectCoreGEQ() = default;
    template <class... CoreArguments>
    explicit BEffectCoreGEQ(std::in_place_t, CoreArguments&&... coreArguments)
        : Wrapper(std::in_place, std::forward<CoreArguments>(coreArguments)...)
    {
    }
    BEffectCoreGEQ(const BEffectCoreGEQ&) noexcept = default;
};
