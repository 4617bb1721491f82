/*
 * Hands a parameter block to the one effect class that matches the object's runtime type, trying
 * the casts in turn and returning false when none fits. The send levels take their values through
 * setLevels, defined here, while the other effects derive theirs in their own setters.
 */
#include "engine/effects/effect_character_parameters.h"

#include "engine/effects/effect_basic.h"
#include "engine/effects/effect_distortion.h"
#include "engine/effects/effect_spatial.h"
#include "engine/serialisation/blocks/par_fx.h"

void BEffectSends::setLevels(const BParFXSendLevels& block) noexcept
{
    parametersChanged = 1;
    // Running equals target, so this object has no glide left; an instance that takes the levels
    // through copyParameters receives the targets only and keeps its own running levels.
    for (int32_t i = 0; i < kSends; ++i)
        sends[i].target = sends[i].running = block.levels[i];
    // Indices 0 to 15 are buses 1 to 16, index 16 is the insert chain.
    for (int32_t i = 0; i < kSideChains; ++i)
        sideChains[i].target = sideChains[i].running = block.sideChainLevels[i];
}

bool applyCharacterEffectParameters(BEffectBase& object, const BParFX& block) noexcept
{
    if (auto* sends = dynamic_cast<BEffectSends*>(&object)) {
        sends->setLevels(block.sendLevels);
        return true;
    }
    if (auto* dist = dynamic_cast<BEffectDist*>(&object)) {
        const BParFXDistortion& d = block.distortion;
        dist->setDistortionParameters(d.drive, d.damping, d.type);
        return true;
    }
    if (auto* lofi = dynamic_cast<BEffectLoFi*>(&object)) {
        const BParFXLoFi& l = block.lofi;
        lofi->setLoFiParameters(l.bits, l.downSample, l.noiseLevel, l.noiseColor, l.shIsInteger);
        return true;
    }
    if (auto* shaper = dynamic_cast<BEffectShaper*>(&object)) {
        shaper->setShaperParameters(block.shaper.shape, block.shaper.type);
        return true;
    }
    if (auto* stereo = dynamic_cast<BEffectStereo*>(&object)) {
        const BParFXStereoSpread& s = block.stereoSpread;
        stereo->setStereoParameters(s.spread, s.pan, s.pseudo);
        return true;
    }
    if (auto* panner = dynamic_cast<BEffectSurroundPanner*>(&object)) {
        panner->setPannerParameters(block.surroundPanner);
        return true;
    }
    return false;
}
