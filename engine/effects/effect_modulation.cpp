// BEffectMod and its two effects, the chorus and the flanger.
#include "engine/effects/effect_modulation.h"

#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

namespace {

// trunc(ms × rate / 1000) samples, held to 0 .. most (0 for values that are
// not numbers).
int32_t modLineSamples(float ms, float rate, int32_t most) noexcept
{
    const double samples = std::trunc(double(ms) * double(rate) / 1000.0);
    // Written as a negation so that NaN, which fails every comparison, also yields 0. Both limits
    // are tested in double, before the conversion to an integer that could overflow. 20 ms at 44.1
    // kHz gives 882 samples.
    if (!(samples > 0.0))
        return 0;
    return samples >= double(most) ? most : int32_t(samples);
}

// A depth in samples: the product, or 0 when it is not a finite number.
double modDepthSamples(float depth, double scale) noexcept
{
    const double d = double(depth) * scale;
    return std::isfinite(d) ? d : 0.0;
}

// A depth that reaches the line delay is held one sample below it.
double heldBelowLine(double depth, int32_t lineDelay) noexcept
{
    // Keeps a sweep within -1 .. 1 from carrying the read past the newest sample. With a line
    // delay of 50 and a depth of 75 the depth becomes 49, so the nearest position is one sample
    // behind the write index and the n + 1 point is the sample just written.
    return std::trunc(depth) >= double(lineDelay) ? double(lineDelay - 1) : depth;
}

float finiteOrZero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

} // namespace

// --- BEffectMod --------------------------------------------------------------------

float BEffectMod::lagrangeRead(const float* line, int32_t mask, float q) noexcept
{
    // Truncation equals floor here only because q is positive. At t = 0 the weights leave exactly
    // the sample at n - 1, and at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625, so the result
    // lies one sample further back than q itself.
    const int32_t n = int32_t(q);
    const float t = q - float(n);
    const float a = t + 1.0f, b = t, c = t - 1.0f, d = t - 2.0f;
    const float sm2 = line[(n - 2) & mask], sm1 = line[(n - 1) & mask];
    const float s0 = line[n & mask], s1 = line[(n + 1) & mask];
    return (a * b * c * s1 - d * b * c * sm2) * (1.0f / 6.0f) + (a * c * sm1 - a * b * s0) * d * 0.5f;
}

void BEffectMod::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    for (BSineOscillator& o : lfo)
        o.sampleRate = rate;
    line.resize(inputChannelCount, kLineLength);
}

void BEffectMod::updateSampleRate(float rate) noexcept
{
    sampleRate = rate;
    for (BSineOscillator& o : lfo) {
        o.sampleRate = rate;
        // Sets each LFO's own frequency again, after its rate has changed, so the increment is
        // worked out from the new rate.
        o.setFrequency(o.f);
    }
}

void BEffectMod::setChannelCount(int32_t channels) noexcept
{
    BEffectBase::setChannelCount(channels);
    line.resize(channels, kLineLength);
}

void BEffectMod::reset() noexcept
{
    BEffectBase::reset();
    line.clear();
    tail.disarm();
    for (BSineOscillator& o : lfo)
        o.restart();
}

void BEffectMod::setActive(bool active) noexcept
{
    BEffectBase::setActive(active);
    // Armed from the current read index, and only for channels that have line memory.
    if (active && line.hasMemory())
        tail.arm(std::min(inputChannelCount, line.channelsWithMemory()), line.readIndex, kLineMask);
}

bool BEffectMod::renders(BRenderContext& context, int32_t frames) noexcept
{
    if (line.hasMemory() && tail.sounding())
        return true;
    silenceScratch(context, frames, 0, outputChannelCount);
    // The index moves on as if the block had been rendered; nothing is written to the line, so its
    // old contents stay.
    line.writeIndex = (line.writeIndex + frames) & kLineMask;
    line.readIndex = line.writeIndex;
    return false;
}

// --- BEffectChorus -----------------------------------------------------------------

void BEffectChorus::setChorusParameters(float lineMs, float depth, float speedHz, float phase) noexcept
{
    parametersChanged = 1;
    // Must precede the depth and the half delay, which are both derived from it. A depth of 1
    // gives 75 samples, and a line delay of 882 gives a half delay of 441.
    lineDelay = modLineSamples(lineMs, sampleRate, kLineLength);
    modDepth = heldBelowLine(modDepthSamples(depth, 75.0), lineDelay);
    halfDelay = lineDelay >> 1;
    for (BSineOscillator& o : lfo)
        o.setFrequency(finiteOrZero(speedHz));
    phaseOffset = finiteOrZero(phase) * 0.25f;
    alignOscillators();
}

void BEffectChorus::alignOscillators() noexcept
{
    // LFO 0 is read and never moved, so aligning again does not disturb the sweep. With LFO 0 at
    // 0.5 and an offset of 0.25, the others go to 0.75, 0.515 and 0.765.
    const float p0 = lfo[0].phase();
    lfo[1].setPhase(BSineOscillator::wrapped(p0 + phaseOffset));
    lfo[2].setPhase(BSineOscillator::wrapped(p0 + 0.015f));
    lfo[3].setPhase(BSineOscillator::wrapped(p0 + 0.015f + phaseOffset));
}

void BEffectChorus::copyParameters(BSoundObj& twin) noexcept
{
    BEffectBase::copyParameters(twin);
    const auto* other = dynamic_cast<const BEffectChorus*>(&twin);
    if (!other)
        return;
    phaseOffset = other->phaseOffset;
    lineDelay = other->lineDelay;
    halfDelay = other->halfDelay;
    modDepth = other->modDepth;
    for (int32_t i = 0; i < kOscillators; ++i)
        lfo[i].takeRate(other->lfo[i]);
    // The rates come from the twin but the phases are rebuilt around this object's own LFO 0.
    alignOscillators();
}

void BEffectChorus::reset() noexcept
{
    BEffectMod::reset();
    for (auto& states : voiceStates)
        states[0] = states[1] = 0.0f;
    // The base reset restarts all four LFOs alike, so their offsets have to be put back
    // afterwards.
    alignOscillators();
}

void BEffectChorus::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    // Taken before any output is written, since inputs and outputs can be the same buffers (see
    // bindToBusBuffer).
    storeDry(context, frames, replace, false);
    if (!renders(context, frames)) {
        // Without this, the low-pass filters would resume from the values of an earlier sound when
        // the tail is armed again.
        for (auto& states : voiceStates)
            states[0] = states[1] = 0.0f;
        writeOutput(context, frames, replace, false);
        return;
    }
    const int32_t channels = std::min(inputChannelCount, line.channelsWithMemory());
    tail.dropChannelsFrom(channels);
    const int32_t w0 = line.writeIndex;
    // The LFOs are shared by channels of equal parity. Each channel starts again from these
    // copies, so channels 0 and 2 sweep identically and an LFO advances by one block, not once per
    // channel.
    const BSineOscillator saved[kOscillators] = { lfo[0], lfo[1], lfo[2], lfo[3] };
    // Positions of both voices at the block's first frame, one line length
    // up so that every read position stays positive.
    const int32_t first = ((w0 + kLineLength - lineDelay) & kLineMask) + kLineLength;
    // With a write index of 100 and a half delay of 441 this is 3,755 + 4,096 = 7,851; the mask in
    // lagrangeRead folds it back to 3,755.
    const int32_t second = ((w0 + kLineLength - halfDelay) & kLineMask) + kLineLength;
    const double depth = modDepth;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = context.scratch[c];
        if (!in || !out)
            continue;
        BSineOscillator& one = lfo[c & 1];
        BSineOscillator& two = lfo[2 + (c & 1)];
        one = saved[c & 1];
        two = saved[2 + (c & 1)];
        float* buffer = line.channels[c];
        float s1 = voiceStates[c][0], s2 = voiceStates[c][1];
        int32_t w = w0;
        for (int32_t i = 0; i < frames; ++i) {
            // Written before the reads, because a short delay can reach the current frame.
            buffer[w] = in[i];
            one.step();
            const float q1 = float(double(first + i) + double(one.x) * depth);
            // The state moves 95 % of the way to the new sample each frame: a step from 0 to 1
            // gives 0.95, then 0.9975. The tiny constant stops a decaying state from sinking into
            // denormal numbers, which can be slow to compute.
            s1 = s1 + 0.95f * (lagrangeRead(buffer, kLineMask, q1) - s1) + 1e-28f;
            two.step();
            const float q2 = float(double(second + i) + double(two.x) * depth);
            s2 = s2 + 0.95f * (lagrangeRead(buffer, kLineMask, q2) - s2) + 1e-28f;
            out[i] = s1 + s2;
            positionScratch = q2;
            // Must run before w advances, as it reports on the slot just written.
            tail.track(c, w, BDelayLineTail::audible(buffer[w]));
            w = (w + 1) & kLineMask;
        }
        voiceStates[c][0] = s1;
        voiceStates[c][1] = s2;
    }
    silenceScratch(context, frames, channels, outputChannelCount);
    // Moved once, after the channel loop, since every channel writes from the same w0.
    line.writeIndex = (w0 + frames) & kLineMask;
    line.readIndex = line.writeIndex;
    writeOutput(context, frames, replace, false);
}

// --- BEffectFlanger ----------------------------------------------------------------

void BEffectFlanger::setFlangerParameters(
    float colourMs, float depth, float speedHz, float phase, float feedbackAmount) noexcept
{
    parametersChanged = 1;
    lineDelay = modLineSamples(colourMs, sampleRate, kLineLength);
    modDepth = heldBelowLine(modDepthSamples(depth, 50.0), lineDelay);
    lfo[0].setFrequency(finiteOrZero(speedHz));
    lfo[1].setFrequency(finiteOrZero(speedHz));
    // An amount of 1 feeds back 0.95 of the read sample, so repeats lose level on each pass.
    feedback = finiteOrZero(feedbackAmount) * 0.95f;
    phaseOffset = finiteOrZero(phase) * 0.25f;
    alignOscillators();
}

void BEffectFlanger::alignOscillators() noexcept
{
    lfo[1].setPhase(BSineOscillator::wrapped(lfo[0].phase() + phaseOffset));
}

void BEffectFlanger::copyParameters(BSoundObj& twin) noexcept
{
    BEffectBase::copyParameters(twin);
    const auto* other = dynamic_cast<const BEffectFlanger*>(&twin);
    if (!other)
        return;
    phaseOffset = other->phaseOffset;
    lineDelay = other->lineDelay;
    modDepth = other->modDepth;
    feedback = other->feedback;
    lfo[0].takeRate(other->lfo[0]);
    lfo[1].takeRate(other->lfo[1]);
    alignOscillators();
}

void BEffectFlanger::reset() noexcept
{
    BEffectMod::reset();
    // As in the chorus, the restarted LFOs need their offset restored.
    alignOscillators();
}

void BEffectFlanger::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    // There is no voice state to clear here: the flanger's only memory is its line.
    if (!renders(context, frames)) {
        writeOutput(context, frames, replace, false);
        return;
    }
    const int32_t channels = std::min(inputChannelCount, line.channelsWithMemory());
    tail.dropChannelsFrom(channels);
    const int32_t w0 = line.writeIndex;
    const BSineOscillator saved[2] = { lfo[0], lfo[1] };
    // The delay is taken back from the write index and lifted by one line length, as in the
    // chorus.
    const int32_t first = ((w0 + kLineLength - lineDelay) & kLineMask) + kLineLength;
    const double depth = modDepth;
    const float fb = feedback;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = context.scratch[c];
        if (!in || !out)
            continue;
        BSineOscillator& sweep = lfo[c & 1];
        sweep = saved[c & 1];
        float* buffer = line.channels[c];
        int32_t w = w0;
        for (int32_t i = 0; i < frames; ++i) {
            buffer[w] = in[i];
            sweep.step();
            const float q = float(double(first + i) + double(sweep.x) * depth);
            const float v = lagrangeRead(buffer, kLineMask, q);
            out[i] = v;
            // The output keeps the plain read, while the line receives input minus feedback: an
            // input of 0.5 and a read of 0.4 at feedback 0.95 store 0.12. The read has to come
            // first, because it may include this very slot.
            buffer[w] = buffer[w] - fb * v + 1e-28f;
            positionScratch = q;
            // Tests the slot after the feedback went in, so a channel whose input has stopped
            // still counts as audible while its echoes circulate.
            tail.track(c, w, BDelayLineTail::audible(buffer[w]));
            w = (w + 1) & kLineMask;
        }
    }
    silenceScratch(context, frames, channels, outputChannelCount);
    line.writeIndex = (w0 + frames) & kLineMask;
    line.readIndex = line.writeIndex;
    writeOutput(context, frames, replace, false);
}
