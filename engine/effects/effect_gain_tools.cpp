// The gainer and the inverter.
#include "engine/effects/effect_basic.h"

#include "engine/effects/dsp/gain_glide.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <utility>

namespace {

bool nearUnity(float gain) noexcept
{
    // The window is about 0.009 dB either side of unity, too little to hear. A NaN gain fails both
    // comparisons and so never counts as unity.
    return gain >= 0.999f && gain <= 1.001f;
}

} // namespace

void BEffectGainer::setGain(float gain) noexcept
{
    // Setting both values together means process() finds nothing to glide to, and the new gain
    // holds from the next block's first frame.
    gainTarget = gain;
    gainCurrent = gain;
    parametersChanged = 1;
}

void BEffectGainer::copyParameters(BSoundObj& source) noexcept
{
    const auto* twin = dynamic_cast<const BEffectGainer*>(&source);
    // Noted before the base's copy clears it.
    const bool changed = twin && twin->parametersChanged;
    BEffectBase::copyParameters(source);
    if (!twin)
        return;
    gainTarget = twin->gainTarget;
    // With the input active, gainCurrent is left behind on purpose, and process() glides from it
    // to the new target. Without input there is nothing to click, so the gain jumps.
    if (changed && !inputActive)
        gainCurrent = gainTarget;
}

void BEffectGainer::reset() noexcept
{
    gainCurrent = gainTarget;
    BEffectBase::reset();
    parametersChanged = 1;
}

void BEffectGainer::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    // Both ends must be near unity. A glide from 1.0 to 0.5 still starts at unity, and testing
    // gainCurrent alone would skip it.
    const bool passThrough = nearUnity(gainCurrent) && nearUnity(gainTarget);
    if (!passThrough) {
        const int32_t channels = std::clamp(outputChannelCount, 0, kMaxChannels);
        QV::DSP::applyGlidingGain(
            gainCurrent, gainTarget, kGlide, true, channels, frames, true, [&](int32_t c) noexcept {
                return std::pair<float*, const float*>(context.scratch[c], inputs[c]);
            });
    }
    writeOutput(context, frames, replace, passThrough);
}

void BEffectInverter::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    if (const auto* twin = dynamic_cast<const BEffectInverter*>(&source)) {
        switches.invert = twin->switches.invert;
        switches.swap = twin->switches.swap;
    }
}

void BEffectInverter::invertChannels(BRenderContext& context, int32_t frames) noexcept
{
    switches.passThrough = 0;
    const int32_t channels = std::clamp(inputChannelCount, 0, kMaxChannels);
    const bool swapping = switches.swap && channels == 2;
    for (int32_t c = 0; c < channels; ++c) {
        float* scratch = context.scratch[c];
        const float* source = inputs[c];
        if (swapping) {
            if (scratch && inputs[1 - c])
                std::copy_n(inputs[1 - c], frames, scratch);
            // Once swapped, scratch already holds the other channel, so the inversion below works
            // in place on it and the two switches combine.
            source = scratch;
        }
        if (switches.invert) {
            // A sign flip, not a subtraction: 0 becomes -0.
            if (scratch && source)
                for (int32_t i = 0; i < frames; ++i)
                    scratch[i] = -source[i];
        } else if (!swapping) {
            // Nothing was written to scratch in this case, and the flag tells process() to have
            // writeOutput() treat the block as unprocessed.
            switches.passThrough = 1;
        }
    }
}

void BEffectInverter::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    invertChannels(context, frames);
    writeOutput(context, frames, replace, switches.passThrough != 0);
}
