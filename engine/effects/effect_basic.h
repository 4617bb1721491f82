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

// The send levels: it changes nothing in its chain but feeds the chain's
// signal to the instrument's send effects and side chains (the feeds are
// engine/render/send_levels.h).
class BEffectSends final : public BEffectBase {
public:
    static constexpr int32_t kSends = 8;
    // Buses 1 .. 16, then the instrument's insert chain.
    static constexpr int32_t kSideChains = 17;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's parameters and the target levels; the running levels stay.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's gains, then the 8 send and 17 side-chain levels: each
    // running level jumps to its target.
    void snapGains() noexcept override;
    // The base's current gains and the running levels of `source`, another
    // send levels effect, so that it continues their glide.
    void copyGains(const BEffectBase& source) noexcept override;

    // A target level (the parameter, linear) and the level reached at the
    // end of the last block.
    struct Level {
        float target = 0.0f;
        float running = 0.0f;
    };
    Level sends[kSends];
    Level sideChains[kSideChains];
};
