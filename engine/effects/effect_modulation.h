#pragma once
// The delay-line effects: BEffectMod, the base of chorus and flanger, and the
// delay. Each owns one delay line. Threads: see effect_base.h.

#include "engine/effects/effect_base.h"
#include "engine/effects/effect_delay_buffer.h"

class BEffectMod : public BEffectBase {
public:
    BEffectDelayBuffer delayBuffer;
};

class BEffectChorus final : public BEffectMod {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectFlanger final : public BEffectMod {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectDelay final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    BEffectDelayBuffer delayBuffer;
};
