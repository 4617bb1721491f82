#pragma once
// The effects built on the effect base alone: compressor, gainer, inverter,
// limiter, phaser and the send levels. Their parameters and processing are
// added with each effect. Threads: see effect_base.h.

#include "engine/effects/effect_base.h"

class BEffectCompressor final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectGainer final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectInverter final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // Polarity flip, channel swap, and the pass-through mark of a block that
    // changes nothing; all cleared at construction.
    struct Switches {
        uint8_t invert = 0;
        uint8_t swap = 0;
        uint8_t passThrough = 0;
    } switches;
};

class BEffectLimiter final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectPhaser final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};

class BEffectSends final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
};
