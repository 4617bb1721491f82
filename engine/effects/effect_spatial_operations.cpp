// Parameter hand-over of the stereo modeller, and the surround panner's
// rate set-up, tail and hand-over.
#include "engine/effects/effect_spatial.h"

#include <algorithm>
#include <iterator>

// widthCurrent, panCurrent and the delay line are left alone, so the hand-over moves the targets
// without a jump in the running state.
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
    // At 44100 Hz, 0.032 * 44100 is 1411.2, cut to 1411, so the length is 1412. It must be set
    // before the allocation, which takes its size from it.
    tailLength = 1 + int32_t(0.032f * rate);
    // Every line is n frames long: a new rate needs memory of its size.
    allocateDelayMemory();
    BEffectBase::setSampleRate(rate);
    lowPass.setSampleRate(rate);
    lowPass.setChannelCount(1);
}

void BEffectSurroundPanner::reset() noexcept
{
    BEffectBase::reset();
    lowPass.reset();
    // The delay memory is not cleared here; the flag only requests that the lines start afresh.
    rebuild = 1;
    tailCounter = -1;
}

void BEffectSurroundPanner::setActive(bool active) noexcept
{
    BEffectBase::setActive(active);
    // Zero already counts as a running tail, because isSounding tests for >= 0. Going inactive
    // leaves the counter as it is, so the tail can drain.
    if (active)
        tailCounter = 0;
}

bool BEffectSurroundPanner::isSounding() const noexcept
{
    return BEffectBase::isSounding() || tailCounter >= 0 || lowPass.isSounding();
}

void BEffectSurroundPanner::applyPanPosition(int32_t subBlock) noexcept
{
    for (int32_t i = 0; i < kPositionValues; ++i) {
        // One buffer entry covers 32 frames: subBlock 3 reads entry 3, for frames 96 to 127.
        // Values without a buffer fall back to the source position.
        const float* buffer = subBlock >= 0 ? positionModulation[i] : nullptr;
        const float value = buffer ? buffer[subBlock] : sourcePosition[i];
        currentPosition[i] = i == kDistance ? std::clamp(value, 0.0f, 1.0f) : std::clamp(value, -1.0f, 1.0f);
    }
}

void BEffectSurroundPanner::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    auto* twin = dynamic_cast<BEffectSurroundPanner*>(&source);
    if (!twin)
        return;
    // Computed from the twin's counts and switches before anything is taken over. If the memory is
    // too small, layouts, both delay switches and the output count all stay, so they keep matching
    // each other; everything after the block is still copied.
    const int32_t needed = delayBuffersFor(twin->layouts[0].count, twin->layouts[1].count,
                                           twin->switches[kSpeakerDelays] != 0, twin->switches[kDopplerEffect] != 0);
    // The lines index the memory by the layout counts: a layout that needs
    // more buffers than this object holds waits for this object's setter.
    if (needed <= delayBuffers) {
        // Compared before the copies below, which would make both sides equal. A speaker that
        // moves while the counts stay the same does not restart the lines.
        const bool changed = twin->layouts[0].count != layouts[0].count ||
                             twin->layouts[1].count != layouts[1].count ||
                             twin->switches[kSpeakerDelays] != switches[kSpeakerDelays] ||
                             twin->switches[kDopplerEffect] != switches[kDopplerEffect];
        std::copy(std::begin(twin->layouts), std::end(twin->layouts), layouts);
        switches[kSpeakerDelays] = twin->switches[kSpeakerDelays];
        switches[kDopplerEffect] = twin->switches[kDopplerEffect];
        outputChannels = twin->outputChannels;
        if (changed)
            rebuild = 1;
    }
    switches[kAirAbsorption] = twin->switches[kAirAbsorption];
    std::copy(std::begin(twin->sourcePosition), std::end(twin->sourcePosition), sourcePosition);
    // Has to follow the copy of sourcePosition, which it reads and clamps; -1 bypasses the
    // modulation buffers.
    applyPanPosition(-1);
    std::copy(std::begin(twin->amounts), std::end(twin->amounts), amounts);
    volumeAlgorithm = twin->volumeAlgorithm;
    presetSpeakerSetup = twin->presetSpeakerSetup;
    sizeFactor = twin->sizeFactor;
    divergenceFactor = twin->divergenceFactor;
    lfeGain = twin->lfeGain;
    lowPass.copyParameters(twin->lowPass);
}
