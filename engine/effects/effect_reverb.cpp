// The reverb effect.
#include "engine/effects/effect_reverb.h"

#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

namespace {

// Computes the reverb's line lengths and settings and renders its network block by block. Each
// line is read at networkIndex and written a fixed distance ahead of it, so a delay is nothing but
// the gap between two indices under the common mask. Process narrows, scales and filters the input
// in place, then sends each channel through pre-delay, combs and all-passes. All indices move by
// the block's frame count whether or not a channel is rendered, which keeps the gaps intact. Code
// that changes the rate has to set mask before it sizes lines or places taps.
float finiteReverbValue(float v, float fallback) noexcept { return std::isfinite(v) ? v : fallback; }

} // namespace

// Comb 0 at 44.1 kHz gives 1116 samples for channel 0 and 1139 for channel 1; at 48 kHz channel 0
// gets 1214, the fraction being cut. A NaN, non-positive or huge product fails the range test and
// gives 0.
int32_t BEffectReverb::tapLength(double ms, int32_t channel, float rate) noexcept
{
    // The lengths are whole samples at 44.1 kHz (the spread 23 per channel);
    // the nudge keeps a product that lands a hair below one from losing it.
    const double samples = std::trunc((ms + double(channel) * kChannelSpreadMs) * double(rate) / 1000.0 + 1e-6);
    return samples > 0.0 && samples < double(1 << 30) ? int32_t(samples) : 0;
}

int32_t BEffectReverb::lineLengthFor(float rate) noexcept
{
    // Every comb and all-pass keeps its length: the lines hold the longest
    // of them, channel 15's last comb, however high the rate.
    const int32_t longest = std::max(tapLength(kCombMs[kCombs - 1], kMaxChannels - 1, rate),
        tapLength(kAllPassMs[0], kMaxChannels - 1, rate));
    int32_t length = kShortestLine;
    // The length must exceed the longest delay, not just equal it: a gap of exactly one line
    // length would wrap to 0 under the mask. At 44.1 kHz the longest is 1962, so 8192 stays; at
    // 192 kHz it is 8542 and the length doubles to 16384.
    while (length <= longest && length < (1 << 24))
        length <<= 1;
    return length;
}

void BEffectReverb::setReverbParameters(float preDelay, float size, float colour, float stereo, float damping) noexcept
{
    parametersChanged = 1;
    preDelayMs = finiteReverbValue(preDelay, 0.0f);
    allPassGain = 0.5f;
    // A Size within 0 .. 1 gives 0.65 .. 0.95. Staying below 1 is what makes the combs decay.
    combFeedback = 0.3f * finiteReverbValue(size, 0.0f) + 0.65f;
    width = (finiteReverbValue(stereo, 1.0f) + 1.0f) * 0.5f;
    combDamping = 1.0f - (1.0f - finiteReverbValue(colour, 1.0f)) * 0.35f;
    setPreDelay();
    // Damping 0 gives a cutoff target of 1, and damping 1 gives 0.25.
    lowPass.cutoffTarget = (1.0f - finiteReverbValue(damping, 0.0f)) * 0.75f + 0.25f;
    lowPass.resonanceTarget = 0.0f;
    lowPass.parametersChanged = 1;
    applyDampingCutoff();
}

void BEffectReverb::setPreDelay() noexcept
{
    const double samples = std::trunc(double(preDelayMs) * double(sampleRate) * 0.001);
    // A pre-delay longer than the line is cut to mask samples, about 185.7 ms at 44.1 kHz. 25 ms
    // there is 1102.5 samples, truncated to 1102. Negative and NaN products give 0.
    const int32_t delay = samples > 0.0 ? int32_t(std::min(samples, double(mask))) : 0;
    preDelayLine.writeIndex = (networkIndex + delay) & mask;
}

void BEffectReverb::applyDampingCutoff() noexcept
{
    lowPass.setCoefficients(lowPass.cutoffTarget, lowPass.resonanceTarget);
    lowPass.snapSmoothing();
}

// A sample written L slots ahead is read L samples later, when the network index arrives there.
// Needs the current sampleRate, networkIndex and mask.
void BEffectReverb::placeTaps() noexcept
{
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        for (int32_t k = 0; k < kCombs; ++k)
            combTaps[k][c] = (tapLength(kCombMs[k], c, sampleRate) + networkIndex) & mask;
        for (int32_t k = 0; k < kAllPasses; ++k)
            allPassTaps[k][c] = (tapLength(kAllPassMs[k], c, sampleRate) + networkIndex) & mask;
    }
}

// Without this, a channel that is rendered again later would find its delays shortened by the
// frames it missed. `from` is the first channel to move; rendered channels have their positions
// stored by process itself.
void BEffectReverb::advanceTaps(int32_t from, int32_t frames) noexcept
{
    // Write positions are distances from the network index: the channels
    // not rendered move with it.
    for (int32_t c = std::max(from, 0); c < kMaxChannels; ++c) {
        for (int32_t k = 0; k < kCombs; ++k)
            combTaps[k][c] = (combTaps[k][c] + frames) & mask;
        for (int32_t k = 0; k < kAllPasses; ++k)
            allPassTaps[k][c] = (allPassTaps[k][c] + frames) & mask;
    }
}

void BEffectReverb::resizeLines(int32_t channels) noexcept
{
    for (BMultiChannelDelayLine& line : allPassLines)
        line.resize(channels, mask + 1);
    for (BMultiChannelDelayLine& line : combLines)
        line.resize(channels, mask + 1);
    preDelayLine.resize(channels, mask + 1);
}

void BEffectReverb::clearLines() noexcept
{
    for (BMultiChannelDelayLine& line : allPassLines)
        line.clear();
    for (BMultiChannelDelayLine& line : combLines)
        line.clear();
    preDelayLine.clear();
}

void BEffectReverb::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    lowPass.setSampleRate(rate);
    // The lines are sized from mask and the taps wrapped with it, so it has to be set before both
    // calls.
    mask = lineLengthFor(rate) - 1;
    resizeLines(inputChannelCount);
    placeTaps();
}

void BEffectReverb::updateSampleRate(float rate) noexcept
{
    sampleRate = rate;
    mask = lineLengthFor(rate) - 1;
    resizeLines(inputChannelCount);
    lowPass.setSampleRate(rate);
    reset();
    // Must follow reset, which carries the pre-delay over as a count of samples at the former
    // rate; here it is derived again from preDelayMs.
    setPreDelay();
    applyDampingCutoff();
}

void BEffectReverb::copyParameters(BSoundObj& twin) noexcept
{
    BEffectBase::copyParameters(twin);
    auto* other = dynamic_cast<BEffectReverb*>(&twin);
    if (!other)
        return;
    combFeedback = other->combFeedback;
    combDamping = other->combDamping;
    width = other->width;
    // Kept so that a later rate change derives the pre-delay from it.
    preDelayMs = other->preDelayMs;
    // The twin's write index may have wrapped past its read index. With a mask of 8191, a write
    // index of 910 and a network index of 8000, the difference is -7090, and adding 8192 gives the
    // true distance of 1102.
    int32_t distance = other->preDelayLine.writeIndex - other->networkIndex;
    if (distance < 0)
        distance += other->mask + 1;
    // This object's line may be shorter than the twin's, so the distance is limited to its own
    // mask.
    preDelayLine.writeIndex = (networkIndex + std::min(distance, mask)) & mask;
    lowPass.copyParameters(other->lowPass);
}

void BEffectReverb::reset() noexcept
{
    BEffectBase::reset();
    lowPass.reset();
    tail.disarm();
    // The pre-delay is a distance from the network index: it survives.
    const int32_t preDelay = (preDelayLine.writeIndex - networkIndex) & mask;
    networkIndex = 0;
    clearLines();
    placeTaps();
    for (auto& states : combStates)
        std::fill(std::begin(states), std::end(states), 0.0f);
    preDelayLine.writeIndex = preDelay;
}

void BEffectReverb::setChannelCount(int32_t channels) noexcept
{
    BEffectBase::setChannelCount(channels);
    resizeLines(channels);
}

// Activation arms the tail at the current read position. Deactivation leaves the tail alone here,
// so isSounding can stay true while the network rings out.
void BEffectReverb::setActive(bool active) noexcept
{
    BEffectBase::setActive(active);
    if (active)
        tail.arm(std::min(inputChannelCount, networkChannels()), networkIndex, mask);
}

// The smallest count over all lines is used, so process indexes a channel only when each line has
// a buffer for it.
int32_t BEffectReverb::networkChannels() const noexcept
{
    int32_t channels = preDelayLine.channelsWithMemory();
    for (const BMultiChannelDelayLine& line : allPassLines)
        channels = std::min(channels, line.channelsWithMemory());
    for (const BMultiChannelDelayLine& line : combLines)
        channels = std::min(channels, line.channelsWithMemory());
    return channels;
}

// Blends each channel with the mean of all, in place, so that a channel keeps a share `width` of
// itself. With two channels and width 0.9, f is 0.1 / 0.5 = 0.2, and inputs 1 and 0 become 0.9 and
// 0.1. Width 0.5 makes two channels equal.
void BEffectReverb::narrow(int32_t channels, int32_t frames) noexcept
{
    if (channels < 2)
        return;
    const float f = (1.0f - width) / (float(channels - 1) / float(channels));
    // Written as a negated comparison so that a NaN leaves the input untouched, as does a width of
    // 1 or more.
    if (!(f > 1e-12f))
        return;
    const float share = 1.0f / float(channels);
    for (int32_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            sum += inputs[c][i];
        const float mean = sum * share;
        for (int32_t c = 0; c < channels; ++c)
            inputs[c][i] = f * mean + (1.0f - f) * inputs[c][i];
    }
}

void BEffectReverb::runLowPass(BRenderContext& context, int32_t channels, int32_t frames) noexcept
{
    lowPass.setChannelCount(channels);
    for (int32_t c = 0; c < channels; ++c) {
        lowPass.setInput(inputs[c], c);
        lowPass.setOutput(inputs[c], c);
    }
    lowPass.setFrameCount(frames);
    lowPass.process(context, true);
}

void BEffectReverb::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    // The dry signal has to be stored first, since the input buffers are overwritten below.
    storeDry(context, frames, replace, false);
    int32_t channels = std::min(inputChannelCount, networkChannels());
    // The first channel without a buffer ends the rendered range, because the code below works on
    // channels 0 up to a count.
    for (int32_t c = 0; c < channels; ++c)
        if (!inputs[c] || !context.scratch[c])
            channels = c;
    // The members move to the end of the block at once, for both exits; the loops below run on the
    // saved start values.
    const int32_t ni0 = networkIndex, pw0 = preDelayLine.writeIndex;
    networkIndex = (ni0 + frames) & mask;
    preDelayLine.writeIndex = (pw0 + frames) & mask;
    if (channels <= 0 || !tail.sounding()) {
        advanceTaps(0, frames);
        silenceScratch(context, frames, 0, outputChannelCount);
        for (auto& states : combStates)
            std::fill(std::begin(states), std::end(states), 0.0f);
        writeOutput(context, frames, replace, false);
        return;
    }
    tail.dropChannelsFrom(channels);

    narrow(channels, frames);
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i)
            inputs[c][i] *= 0.015f;
    runLowPass(context, channels, frames);

    const int32_t m = mask;
    const float feedback = combFeedback, damping = combDamping, keep = 1.0f - combDamping, g = allPassGain;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = context.scratch[c];
        float* pre = preDelayLine.channels[c];
        float* comb[kCombs];
        float* allPass[kAllPasses];
        int32_t combWrite[kCombs], allPassWrite[kAllPasses];
        for (int32_t k = 0; k < kCombs; ++k) {
            comb[k] = combLines[k].channels[c];
            combWrite[k] = combTaps[k][c];
        }
        for (int32_t k = 0; k < kAllPasses; ++k) {
            allPass[k] = allPassLines[k].channels[c];
            allPassWrite[k] = allPassTaps[k][c];
        }
        float* state = combStates[c];
        int32_t ni = ni0, pw = pw0;
        for (int32_t i = 0; i < frames; ++i) {
            // Writing before reading lets a pre-delay of 0, where pw equals ni, pass the current
            // sample straight through.
            pre[pw] = in[i];
            const float x = pre[ni];
            pw = (pw + 1) & m;
            float magnitude = std::fabs(x);
            float s = 0.0f;
            for (int32_t k = 0; k < kCombs; ++k) {
                const float o = comb[k][ni];
                // The weights damping and keep add up to 1, so low frequencies circulate at the
                // full feedback gain while high ones lose more on each pass. The output sum takes
                // o, the value before this low-pass.
                state[k] = o * damping + keep * state[k] + 1e-28f;
                comb[k][combWrite[k]] = state[k] * feedback + x;
                combWrite[k] = (combWrite[k] + 1) & m;
                s += o;
                magnitude += std::fabs(o);
            }
            for (int32_t k = 0; k < kAllPasses; ++k) {
                const float b = allPass[k][ni];
                // Schroeder all-pass: the line stores the input plus g times the output, which
                // cancels the colouring that -g * s alone would cause.
                const float y = -g * s + b;
                allPass[k][allPassWrite[k]] = y * g + s;
                allPassWrite[k] = (allPassWrite[k] + 1) & m;
                s = y;
                magnitude += std::fabs(b);
            }
            out[i] = s;
            // The sum covers the pre-delay, eight comb and four all-pass reads, thirteen in all,
            // hence the 13 in kAudibleSum. Magnitudes are added because the signed output can
            // cancel to nearly 0 while the lines are still full.
            tail.track(c, ni, magnitude > kAudibleSum);
            ni = (ni + 1) & m;
        }
        for (int32_t k = 0; k < kCombs; ++k)
            combTaps[k][c] = combWrite[k];
        for (int32_t k = 0; k < kAllPasses; ++k)
            allPassTaps[k][c] = allPassWrite[k];
    }
    // Rendered channels already had their tables updated in the loop, so only those from
    // `channels` on are moved.
    advanceTaps(channels, frames);
    silenceScratch(context, frames, channels, outputChannelCount);
    writeOutput(context, frames, replace, false);
}
