// Parameter hand-over of the stereo modeller, and the surround panner's
// rate set-up and tail.
#include "engine/effects/effect_spatial.h"

void BEffectStereo::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto* twin = dynamic_cast<const BEffectStereo*>(&source);
    if (!twin)
        return;
    stereoPan = twin->stereoPan;
    pseudoStereo = twin->pseudoStereo;
    if (!spreadModulation)
        widthTarget = twin->widthTarget;
}

void BEffectSurroundPanner::setSampleRate(float rate) noexcept
{
    tailLength = 1 + int32_t(0.032f * rate);
    BEffectBase::setSampleRate(rate);
    lowPass.setSampleRate(rate);
    lowPass.setChannelCount(1);
}

void BEffectSurroundPanner::reset() noexcept
{
    BEffectBase::reset();
    lowPass.reset();
    tailCounter = -1;
}

bool BEffectSurroundPanner::isSounding() const noexcept { return BEffectBase::isSounding() || tailCounter >= 0; }
