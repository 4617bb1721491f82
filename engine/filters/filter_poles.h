#pragma once
// The classic pole filters: one-pole (one and two stages), two-, four- and
// six-pole families, each keeping its state for the 16 channels of the
// effect base. The final classes are what the slots and effects hold.
// Threads: see effect_base.h.

#include "engine/filters/filter_base.h"

class BFilter1Pole : public BFilterBase_MF {};

class BFilter1Pole_1stage : public BFilter1Pole {
public:
    float channelState[kMaxChannels] = {};
};

class BFilter1PoleLP final : public BFilter1Pole_1stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilter1PoleHP final : public BFilter1Pole_1stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilter1Pole_2stage : public BFilter1Pole {
public:
    float channelState[kMaxChannels][2] = {};
};

class BFilter2PoleBP final : public BFilter1Pole_2stage {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilter2Pole : public BFilterBase_MF {
public:
    float channelState[kMaxChannels][2] = {};
};

class BFilter2PoleLP final : public BFilter2Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BFilter2PoleHP final : public BFilter2Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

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

class BFilter6Pole : public BFilterBase_MF {
public:
    // Two sets of six words per channel.
    float channelState[kMaxChannels][2][6] = {};
};

class BFilter6PoleLP final : public BFilter6Pole {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};
