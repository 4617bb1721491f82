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

    float stageFrequency[3] = {};
    float stageGain[3] = {};
    // Output normalisation gain.
    float outputNormalisation = 0.0f;
    uint8_t stageFlags[27] = {};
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
