#pragma once
// The band equalisers: BEQBand, one band's record, and BFilterBase_MEQ<N>
// with N bands (BEQ1Band, BEQ2Band, BEQ3Band). Threads: see effect_base.h.

#include "engine/filters/filter_base.h"

// One equaliser band: a plain record that owns nothing.
struct BEQBand {
    float channelState[BEffectBase::kMaxChannels][2] = {};
    float sampleRate = 44100.0f;
    // The band's three parameter values; -1 until set.
    float parameters[3] = {-1.0f, -1.0f, -1.0f};
    uint8_t flags[27] = {};
    // Frequency, bandwidth and gain modulation.
    BFilterModInput modInputs[3];
};

template <int32_t N>
class BFilterBase_MEQ : public BFilterBase {
public:
    static constexpr int32_t kBandCount = N;

    // Destinations 31 .. 39: frequency, bandwidth and gain of bands 1 .. 3;
    // a band the equaliser does not have and other destinations are ignored.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        const int32_t band = (destination - 31) / 3;
        if (destination >= 31 && band < N)
            bands[band].modInputs[(destination - 31) % 3] = {buffer, constant};
    }
    const BEQBand* equaliserBand(int32_t band) const noexcept override
    {
        return band >= 0 && band < N ? &bands[band] : nullptr;
    }
    // Every band's frequency, bandwidth and gain inputs constant.
    bool allModulationConstant() const noexcept override
    {
        for (const BEQBand& band : bands)
            for (const BFilterModInput& input : band.modInputs)
                if (!input.constant)
                    return false;
        return true;
    }

    int32_t stateWord = 0;
    // Built from the first; destroyed from the last.
    BEQBand bands[N];
};

class BEQ1Band final : public BFilterBase_MEQ<1> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEQ2Band final : public BFilterBase_MEQ<2> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEQ3Band final : public BFilterBase_MEQ<3> {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};
