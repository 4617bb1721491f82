// The phaser effect.
#include "engine/effects/effect_basic.h"

#include "engine/effects/effect_tail.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

namespace {

// Renders a chain of all-pass stages per channel whose shared coefficient is swept by a sine LFO,
// with the last stage fed back to the first. Even channels follow lfo[0] and odd ones lfo[1],
// which is kept phaseOffset ahead by alignOscillators. The setters and copyParameters store
// settings, process turns them into a coefficient for each sample, and stageInputs and
// stageOutputs carry the filter memory from block to block. That memory also decides, through
// isSounding, how long the effect goes on rendering.
float finitePhaserValue(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// e^g by its series to the sixth power; 1 close to 0.
float phaserExp(float g) noexcept
{
    if (g > -0.00001f && g < 0.00001f)
        return 1.0f;
    return 1.0f
        + g * (1.0f + g * (0.5f + g * (0.16666667f + g * (0.041666668f + g * (0.008333334f + g * 0.0013888889f)))));
}

} // namespace

void BEffectPhaser::setPhaserParameters(float depthAmount, float speedHz, float phase, float feedbackAmount) noexcept
{
    // Each argument that is NaN or infinite becomes 0 here, because one such value in the feedback
    // path would stay in the stage memory.
    depth = finitePhaserValue(depthAmount);
    parametersChanged = 1;
    lfo[0].setFrequency(finitePhaserValue(speedHz));
    lfo[1].setFrequency(finitePhaserValue(speedHz));
    phaseOffset = 0.25f * finitePhaserValue(phase);
    feedback = 0.85f * finitePhaserValue(feedbackAmount);
    // This comes last because it reads the phaseOffset set above.
    alignOscillators();
}

void BEffectPhaser::alignOscillators() noexcept
{
    lfo[1].setPhase(BSineOscillator::wrapped(lfo[0].phase() + phaseOffset));
}

void BEffectPhaser::clearStages() noexcept
{
    for (int32_t c = 0; c < kMaxChannels; ++c)
        for (int32_t k = 0; k < kStages; ++k)
            stageInputs[c][k] = stageOutputs[c][k] = 0.0f;
}

void BEffectPhaser::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    lfo[0].sampleRate = lfo[1].sampleRate = rate;
    clearStages();
}

// Unlike setSampleRate, this leaves the stage memory and the base's state alone.
void BEffectPhaser::updateSampleRate(float rate) noexcept
{
    // The next setter derives the increments from the LFOs' own rate, so
    // it must be the new one.
    sampleRate = rate;
    lfo[0].sampleRate = lfo[1].sampleRate = rate;
}

void BEffectPhaser::copyParameters(BSoundObj& twin) noexcept
{
    BEffectBase::copyParameters(twin);
    const auto* other = dynamic_cast<const BEffectPhaser*>(&twin);
    if (!other)
        return;
    depth = other->depth;
    phaseOffset = other->phaseOffset;
    feedback = other->feedback;
    lfo[0].takeRate(other->lfo[0]);
    lfo[1].takeRate(other->lfo[1]);
    alignOscillators();
}

void BEffectPhaser::reset() noexcept
{
    BEffectBase::reset();
    lfo[0].restart();
    alignOscillators();
    clearStages();
}

bool BEffectPhaser::isSounding() const noexcept
{
    // Once the base reports silence, the stages may still ring through the feedback, so their
    // memory is checked for each input channel.
    if (BEffectBase::isSounding())
        return true;
    const int32_t channels = std::clamp(inputChannelCount, 0, kMaxChannels);
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t k = 0; k < kStages; ++k)
            if (BDelayLineTail::audible(stageInputs[c][k]) || BDelayLineTail::audible(stageOutputs[c][k]))
                return true;
    return false;
}

void BEffectPhaser::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    const int32_t channels = std::clamp(inputChannelCount, 0, kMaxChannels);
    if (!isSounding()) {
        // What is left is inaudible; zeroing it lets the next sound start from clean stages. The
        // LFOs do not step on this path.
        clearStages();
        silenceScratch(context, frames, 0, outputChannelCount);
        writeOutput(context, frames, replace, false);
        return;
    }
    // Without the saved copies, channel 2 would continue where channel 0 ended, and the sweep
    // would run faster with more channels.
    const BSineOscillator saved[2] = { lfo[0], lfo[1] };
    const float sweep = 3.0f * depth;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = context.scratch[c];
        if (!in || !out)
            continue;
        // Every pair starts from the block's LFO states.
        BSineOscillator& o = lfo[c & 1];
        o = saved[c & 1];
        float* x = stageInputs[c];
        float* y = stageOutputs[c];
        for (int32_t i = 0; i < frames; ++i) {
            o.step();
            const float h = phaserExp(sweep * o.x);
            // At h = 1, t is 0.01917 and m about 0.962. With depth 1 and o.x = 1 the series gives
            // h = 19.41, so t is 0.3333 and m is 0.5.
            const float t = (h - 1.0f) * 0.05431093f * 0.3141666f + 0.01916666f;
            const float m = (1.0f - t) / (1.0f + t);
            // The last stage's output is still the one from the previous sample, which gives the
            // loop its one-sample delay. The tiny constant keeps decaying values out of the slow
            // subnormal range.
            float u = in[i] + feedback * y[kStages - 1] + 1e-28f;
            for (int32_t k = 0; k < kStages; ++k) {
                // First-order all-pass: x[k] and y[k] hold the stage's previous input and output,
                // so both must be read before they are overwritten.
                const float stage = m * (u + y[k]) - x[k];
                x[k] = u + 1e-28f;
                y[k] = stage + 1e-28f;
                u = stage;
            }
            out[i] = y[kStages - 1];
        }
    }
    silenceScratch(context, frames, channels, outputChannelCount);
    writeOutput(context, frames, replace, false);
}
