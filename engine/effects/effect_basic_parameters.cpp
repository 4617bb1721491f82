// The class parts of the effect parameter update for the effects built on
// the effect base alone.
#include "engine/effects/effect_basic.h"

#include "engine/serialisation/blocks/par_fx.h"

// The object's runtime type alone decides which part of the block is read; nothing here compares
// it with the block's own kind, so the caller must pair the two. The four classes are final
// siblings, so at most one cast succeeds and the order of the tests is free.
bool applyBasicEffectParameters(BEffectBase& object, const BParFX& block) noexcept
{
    if (auto* limiter = dynamic_cast<BEffectLimiter*>(&object)) {
        limiter->setLimiterParameters(block.limiter.inGain, block.limiter.rlsTime);
        return true;
    }
    if (auto* compressor = dynamic_cast<BEffectCompressor*>(&object)) {
        const BParFXCompressor& c = block.compressor;
        compressor->setCompressorParameters(c.threshold, c.ratio, c.attack, c.release, c.model, c.stereoLink);
        return true;
    }
    if (auto* gainer = dynamic_cast<BEffectGainer*>(&object)) {
        gainer->setGain(block.gainer.gain);
        return true;
    }
    if (auto* inverter = dynamic_cast<BEffectInverter*>(&object)) {
        // Any non-zero value is stored as 1, and passThrough is left as it stands.
        inverter->switches.invert = block.inverter.phase ? 1 : 0;
        inverter->switches.swap = block.inverter.panorama ? 1 : 0;
        return true;
    }
    return false;
}
