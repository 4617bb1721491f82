// The delay effect.
#include "engine/effects/effect_modulation.h"

#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

namespace {

// A delay of `samples` (not a number: 0) held to 0 .. the line mask.
int32_t heldDelay(double samples) noexcept
{
    // The negated comparison catches a value that is not a number as well as negative ones. The
    // upper limit is tested before the cast, because converting a double beyond the int32_t range
    // is undefined.
    samples = std::trunc(samples);
    if (!(samples > 0.0))
        return 0;
    return samples >= double(BEffectDelay::kLineMask) ? BEffectDelay::kLineMask : int32_t(samples);
}

// A coefficient that is not finite would enter the feedback loop and keep circulating in the line.
float finiteOr(float v, float fallback) noexcept { return std::isfinite(v) ? v : fallback; }

} // namespace

void BEffectDelay::setDelayParameters(float timeMs, float damping, float feedbackAmount, float pan) noexcept
{
    parametersChanged = 1;
    const int32_t delay = heldDelay(double(timeMs) * double(sampleRate) / 1000.0);
    // The delay exists only as the distance from read to write index. Moving the write index alone
    // sets it: 10 ms at 48000 puts it 480 frames ahead.
    line.writeIndex = (line.readIndex + delay) & kLineMask;
    // The share of each new line value that the loop filter takes: damping 0 gives 1, no
    // filtering, and damping 1 gives 0.3.
    dampingCoefficient = 1.0f - 0.7f * finiteOr(damping, 0.0f);
    crossFeed = finiteOr(pan, 0.0f);
    // An amount of 1 gives 0.98, so even then the echoes die away.
    feedbackGain = 0.98f * finiteOr(feedbackAmount, 0.0f);
}

void BEffectDelay::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    line.resize(inputChannelCount, kLineLength);
}

void BEffectDelay::updateSampleRate(float rate) noexcept
{
    const float before = sampleRate;
    sampleRate = rate;
    if (before > 0.0f && rate > 0.0f) {
        // Converts the current distance so that the delay keeps its time: 480 frames at 48000
        // become 441 at 44100. Without a valid old or new rate the distance stays as it is.
        const int32_t delay = (line.writeIndex - line.readIndex) & kLineMask;
        line.writeIndex = (line.readIndex + heldDelay(double(delay) * double(rate) / double(before))) & kLineMask;
    }
    line.clear();
}

void BEffectDelay::copyParameters(BSoundObj& twin) noexcept
{
    BEffectBase::copyParameters(twin);
    const auto* other = dynamic_cast<const BEffectDelay*>(&twin);
    if (!other)
        return;
    dampingCoefficient = other->dampingCoefficient;
    crossFeed = other->crossFeed;
    feedbackGain = other->feedbackGain;
    // Copies the distance, not the indices, since the two lines may stand at different positions.
    // With the write index at 20 and the read index 100 before the end, the raw difference is
    // negative and wraps to 120.
    int32_t delay = other->line.writeIndex - other->line.readIndex;
    if (delay < 0)
        delay += kLineLength;
    line.writeIndex = (line.readIndex + delay) & kLineMask;
}

void BEffectDelay::reset() noexcept
{
    BEffectBase::reset();
    line.clear();
    tail.disarm();
    std::fill(std::begin(loopStates), std::end(loopStates), 0.0f);
}

void BEffectDelay::setChannelCount(int32_t channels) noexcept
{
    BEffectBase::setChannelCount(channels);
    line.resize(channels, kLineLength);
}

void BEffectDelay::setActive(bool active) noexcept
{
    BEffectBase::setActive(active);
    if (active && line.hasMemory())
        tail.arm(std::min(inputChannelCount, line.channelsWithMemory()), line.readIndex, kLineMask);
}

void BEffectDelay::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    const int32_t channels = std::min(inputChannelCount, line.channelsWithMemory());
    if (channels <= 0 || !tail.sounding()) {
        silenceScratch(context, frames, 0, outputChannelCount);
        std::fill(std::begin(loopStates), std::end(loopStates), 0.0f);
        // Both indices advance by the same amount even in silence, so their distance, and with it
        // the delay time, is kept.
        line.writeIndex = (line.writeIndex + frames) & kLineMask;
        line.readIndex = (line.readIndex + frames) & kLineMask;
    } else {
        tail.dropChannelsFrom(channels);
        // Cross-feed exists only for exactly two channels; other counts run each channel on its
        // own and ignore crossFeed.
        if (inputChannelCount == 2 && channels == 2)
            processStereo(context, frames);
        else
            processChannels(context, channels, frames);
        silenceScratch(context, frames, channels, outputChannelCount);
    }
    writeOutput(context, frames, replace, false);
}

void BEffectDelay::processStereo(BRenderContext& context, int32_t frames) noexcept
{
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = context.scratch[0];
    float* outR = context.scratch[1];
    if (!inL || !inR || !outL || !outR)
        return;
    float* lineL = line.channels[0];
    float* lineR = line.channels[1];
    const float f = feedbackGain, d = dampingCoefficient;
    // The two shares add up to f: a feedback of 0.8 with cross-feed 0.25 splits into 0.6 and 0.2.
    const float straight = (1.0f - crossFeed) * f, crossed = f * crossFeed;
    float sL = loopStates[0], sR = loopStates[1];
    int32_t w = line.writeIndex, r = line.readIndex;
    for (int32_t i = 0; i < frames; ++i) {
        lineL[w] = f * inL[i];
        // The right input is scaled by the straight share, the left by all of f. At cross-feed 1
        // only the left input enters, and its echoes alternate between the sides.
        lineR[w] = straight * inR[i];
        // The output is the filter state from before this frame's update, so an echo comes one
        // frame later than the index distance.
        outL[i] = sL;
        outR[i] = sR;
        lineL[w] += straight * sL;
        lineR[w] += straight * sR;
        lineL[w] += crossed * sR;
        lineR[w] += crossed * sL;
        // A one-pole low-pass inside the loop, so each repeat gets duller. The line is read after
        // the writes above, because with delay 0 both indices name the same slot. The tiny
        // constant keeps the decay out of subnormal numbers.
        sL = sL + d * (lineL[r] - sL) + 1e-28f;
        sR = sR + d * (lineR[r] - sR) + 1e-28f;
        tail.track(0, r, BDelayLineTail::audible(lineL[r]));
        tail.track(1, r, BDelayLineTail::audible(lineR[r]));
        w = (w + 1) & kLineMask;
        r = (r + 1) & kLineMask;
    }
    loopStates[0] = sL;
    loopStates[1] = sR;
    line.writeIndex = w;
    line.readIndex = r;
}

void BEffectDelay::processChannels(BRenderContext& context, int32_t channels, int32_t frames) noexcept
{
    // Every channel starts from the same positions, and the shared indices move once after the
    // loop, also past channels that were skipped.
    const int32_t w0 = line.writeIndex, r0 = line.readIndex;
    const float f = feedbackGain, d = dampingCoefficient;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = context.scratch[c];
        if (!in || !out)
            continue;
        float* buffer = line.channels[c];
        float s = loopStates[c];
        int32_t w = w0, r = r0;
        for (int32_t i = 0; i < frames; ++i) {
            buffer[w] = f * in[i];
            out[i] = s;
            // Input and feedback are both scaled by f. With f = 0.8 and no damping, a single 1
            // returns as about 0.8, then 0.64.
            buffer[w] += f * s;
            s = s + d * (buffer[r] - s) + 1e-28f;
            tail.track(c, r, BDelayLineTail::audible(buffer[r]));
            w = (w + 1) & kLineMask;
            r = (r + 1) & kLineMask;
        }
        loopStates[c] = s;
    }
    line.writeIndex = (w0 + frames) & kLineMask;
    line.readIndex = (r0 + frames) & kLineMask;
}
