#pragma once
// The band equalisers: BEQBand, one peaking band with its targets, smoothed
// and applied values, channel states and coefficients, and
// BFilterBase_MEQ<N> with N bands in series (BEQ1Band, BEQ2Band, BEQ3Band).
//
// Normalised band values: frequency 0 .. 1 on the equaliser's 20 Hz .. 20 kHz
// curve (normalisedToFrequency, engine/render/buffer_mixing.h), bandwidth
// 0 .. 1 for 1/3 to 3 octaves, gain -1 .. 1 for -18 .. +18 dB (the band's
// peak is twice that in dB: A^2 with A = 2^(dB / 6)).
//
// Threads: see effect_base.h and filter_base.h.

#include "engine/filters/filter_base.h"
#include "engine/render/render_operations.h"

struct BEQBand {
    // Bits of the values a band computation is given.
    static constexpr uint8_t kFrequency = 1;
    static constexpr uint8_t kBandwidth = 2;
    static constexpr uint8_t kGain = 4;
    static constexpr uint8_t kAll = kFrequency | kBandwidth | kGain;

    // Computes the coefficients from the values the mask names (frequency
    // and bandwidth limited to 0 .. 1, gain to -1 .. 1, a value that is not a
    // number as 0) and the applied values for the others, and stores the
    // three as the applied values. An empty mask does nothing.
    void compute(float frequency, float bandwidth, float gain, uint8_t mask) noexcept;
    // The band from physical values: hz through the inverse of the
    // frequency curve, octaves as (octaves - 1/3) × 0.375 and dB as
    // (dB + 18) / 18 - 1, each limited; computes with all three and makes
    // the frequency and the gain the targets.
    void setPhysical(float hz, float octaves, float db) noexcept;
    // Takes the targets and applied values of `other` (the same band of a
    // twin); its coefficients too when this band is unmodulated and its
    // smoothed values are within 1e-4 (frequency) and 1e-5 (gain) of the new
    // targets. States, smoothed values and the rate stay.
    void takeOverBand(const BEQBand& other) noexcept;
    // The smoothed frequency or gain is more than 1e-4 or 1e-5 from its
    // target.
    bool moving() const noexcept;
    bool hasModulation() const noexcept;
    // Runs in the series: a gain away from 0 dB (|applied gain| >= 2^-20) or
    // a bound modulation buffer.
    bool active() const noexcept;
    // Applied value 0 (frequency), 1 (bandwidth) or 2 (gain); -1 until the
    // band is first computed and for another index.
    float appliedValue(int32_t which) const noexcept;

    float bandSampleRate = 44100.0f;
    float frequencyTarget = 0.0f;
    float gainTarget = 0.0f;
    float frequencyCurrent = 0.0f;
    float gainCurrent = 0.0f;
    // The values the coefficients were computed from; the applied bandwidth
    // is also the band's bandwidth parameter.
    float frequencyApplied = -1.0f;
    float bandwidthApplied = -1.0f;
    float gainApplied = -1.0f;
    // Per channel x1, x2, y1, y2.
    float channelState[BEffectBase::kMaxChannels][4] = {};
    BBiquadSection<float> coefficients{};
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
    // Some band has a modulation buffer.
    bool hasModulation() const noexcept override;
    bool isEqualiserKind() const noexcept override { return true; }

    // The base's rate and reset, then the rate of every band.
    void setSampleRate(float rate) noexcept override;
    // The rate of the effect and of every band; the state stays.
    void updateSampleRate(float rate) noexcept override;
    // The base's reset; every band's smoothed values jump to the targets and
    // its states are cleared.
    void reset() noexcept override;
    // The base's copy, then every band's takeOverBand from the same band of
    // `source`, an equaliser of the same class.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's answer, or any state of a band on a channel in use above
    // 2^-20.
    bool isSounding() const noexcept override;
    // The block driver: after a reset every band's smoothed values jump to
    // its targets and the band is computed from them; while a band moves or modulation is live the block runs in
    // runs on the object's 32-frame grid, and at each grid point every band
    // reads its modulation values (entry by entry from 0 each block), moves
    // its smoothed frequency and gain 1 % of their way, and is computed.
    void process(BRenderContext& context, bool replace) noexcept override;
    // The active bands in series; without any, the input is passed through
    // (copied where the output is another buffer, added without replace).
    void processRun(BRenderContext& context, int32_t start, int32_t count, bool replace) noexcept override;
    // The bands' sections multiplied out, as they stand.
    bool frequencyResponse(int32_t points, float* values) const noexcept override;

    // Band `band` (0 .. N - 1; another index is ignored) from Hz, octaves and
    // dB (see BEQBand::setPhysical).
    void setBand(int32_t band, float hz, float octaves, float db) noexcept;

    int32_t stateWord = 0;
    // Built from the first; destroyed from the last.
    BEQBand bands[N];

protected:
    BFilterBase_MEQ() = default;
    BFilterBase_MEQ(const BFilterBase_MEQ&) noexcept = default;

private:
    void updateBandsAtGridPoint(int32_t sub) noexcept;
};

extern template class BFilterBase_MEQ<1>;
extern template class BFilterBase_MEQ<2>;
extern template class BFilterBase_MEQ<3>;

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
