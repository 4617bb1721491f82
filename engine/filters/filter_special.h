#pragma once
// The filters with curves of their own: the phaser, the Velkor filter, the
// legacy ladder and the versatile filter. Threads: see effect_base.h.

#include "engine/filters/filter_base.h"

class BFilterLadder_legacy final : public BFilterBase_MF {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilterVelkor final : public BFilterBase_MF {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilterVersatile final : public BFilterBase_MF {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // Sets the morph of section `section` (0 .. 2; others are ignored) from
    // x, limited to 0 .. 1: below 0.5 the low-pass, band-pass and high-pass
    // weights are 2(0.5 - x), 2x, 0; from 0.5 on 0, 2(1 - x), 2(x - 0.5).
    // With `storeParameter` x (limited) is kept in modeParameter. Control
    // thread, or the audio thread applying a parameter.
    void setSectionMode(int32_t section, float x, bool storeParameter) noexcept;
    // Sets outputNormalisation from the three stage frequencies a, b, c and
    // gains gA, gB, gC: 3 / (gA + gB + gC + (gA - 1)(gB - 1) / (6b/a - 5)
    // + (gC - 1)(gB - 1) / (6c/b - 5) + (gC - 1)(gA - 1) / (6c/a - 5)), the
    // sum in single precision, the division by it in double. A zero
    // frequency, a zero denominator or a sum of 0 (or one that is not finite)
    // keeps the previous gain. Same threads as setSectionMode.
    void updateOutputNormalisation() noexcept;

    // Cutoff and resonance as the base binds them; 3x2 shift (42), type
    // (43) and amount (44) into their own inputs.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        BFilterModInput* input = destination == 42 ? &shiftMod
                                 : destination == 43 ? &typeMod
                                 : destination == 44 ? &amountMod
                                                     : nullptr;
        if (input)
            *input = {buffer, constant};
        else
            BFilterBase_MF::setModulationInput(destination, buffer, constant);
    }
    // Any of the five modulation buffers is bound.
    bool hasModulation() const noexcept override
    {
        return BFilterBase_MF::hasModulation() || shiftMod.buffer || typeMod.buffer || amountMod.buffer;
    }
    bool isVersatileKind() const noexcept override { return true; }
    // Cutoff and resonance (the base's) and the shift, type and amount
    // inputs all constant.
    bool allModulationConstant() const noexcept override
    {
        return BFilterBase_MF::allModulationConstant() && shiftMod.constant && typeMod.constant
               && amountMod.constant;
    }

    // The versatile filter's three further modulation inputs.
    BFilterModInput shiftMod;
    BFilterModInput typeMod;
    BFilterModInput amountMod;
    float stageFrequency[3] = {};
    float stageGain[3] = {};
    // Output normalisation gain.
    float outputNormalisation = 0.0f;
    uint8_t stageFlags[27] = {};
    // Low-pass, band-pass and high-pass weight of section 1, then 2, then 3.
    float modeWeights[9] = {};
    // The morph of each section as last set with the parameter flag.
    float modeParameter[3] = {};
};

class BFilterPhaser final : public BFilterBase_MF {
public:
    BFilterPhaser();
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    float channelState[kMaxChannels][4] = {};
    // The exponential series 1/2! .. 1/8! (single precision), for the
    // phaser's cutoff curve.
    float expSeries[7];
    float ln2;
    float twoLn2;
};
