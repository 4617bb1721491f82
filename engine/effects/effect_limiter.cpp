/*
 * Scales the input by a drive gain, delays it in per-channel rings of kLookAhead samples, and
 * multiplies it by one gain shared by all channels. That gain follows the loudest channel: the
 * envelope, its maximum over the look-ahead window and a smoothing filter work on undelayed
 * samples, so the gain starts to fall before a peak leaves the ring. The setter and copyParameters
 * store decibels and milliseconds, which deriveFactors turns into the factors process reads. Those
 * depend on the sample rate, so reset derives them again.
 */
#include "engine/effects/effect_basic.h"

#include "engine/effects/dsp/vector_kernels.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// 20 log10(g) with the logarithm replaced by its piecewise-linear form
// between powers of two: g = M 2^E (1 <= M < 2) gives 6.0205302 (E + M - 1).
float piecewiseDb(float gain) noexcept
{
    // The floor bounds the result near -240 dB for a gain of 0. A gain of 0.75 has exponent -1 and
    // mantissa 1.5, giving 6.0205302 × -0.5, about -3.01 dB.
    const float g = std::max(gain, 1e-12f);
    const uint32_t bits = std::bit_cast<uint32_t>(g);
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
    const float mantissa = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return 6.0205302f * (static_cast<float>(exponent) + mantissa - 1.0f);
}

} // namespace

void BEffectLimiter::setLimiterParameters(float inputDb, float release) noexcept
{
    inputGainDb = inputDb;
    releaseMs = release;
    parametersChanged = 1;
    deriveFactors();
}

void BEffectLimiter::deriveFactors() noexcept
{
    // Each 6 dB doubles the factor, so 12 dB gives 4.
    inputFactor = std::pow(2.0f, inputGainDb / 6.0f);
    outputFactor = 1.0f;
    // Holding the release to at least one sample avoids a division by zero and caps the
    // coefficient at kLn2; 100 ms at 48 kHz gives kLn2 / 4,800 per frame.
    releaseCoefficient = kLn2 / std::max(releaseMs * 0.001f * sampleRate, 1.0f);
}

void BEffectLimiter::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto* twin = dynamic_cast<const BEffectLimiter*>(&source);
    if (!twin)
        return;
    inputGainDb = twin->inputGainDb;
    releaseMs = twin->releaseMs;
    parametersChanged = 1;
    deriveFactors();
}

void BEffectLimiter::reset() noexcept
{
    BEffectBase::reset();
    channelCount = 0;
    peak = 0.0f;
    std::memset(ringPosition, 0, sizeof ringPosition);
    std::memset(ring, 0, sizeof ring);
    envelopePosition = 0;
    std::memset(envelopeRing, 0, sizeof envelopeRing);
    // The signal path's values after one frame of silence.
    envelope = 1e-18f;
    smoothing.w1 = 1e-18f;
    smoothing.w2 = 1e-18f;
    gainDb = 0.0f;
    const float rate = sampleRate;
    const float cutoff = QV::DSP::SmoothingLowPass::clampCutoff(rate / 32.0f, rate);
    smoother.design(rate > 0.0f ? (1.0f / rate) * cutoff * 6.28318977f : 0.0f);
    deriveFactors();
}

void BEffectLimiter::process(BRenderContext& context, bool replace) noexcept
{
    channelCount = std::clamp(inputChannelCount, 0, kMaxChannels);
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    const int32_t n = channelCount;
    const float* in[kMaxChannels] = {};
    float* out[kMaxChannels] = {};
    for (int32_t c = 0; c < n; ++c) {
        in[c] = inputs[c];
        out[c] = context.scratch[c];
    }
    // Output channels beyond the inputs carry nothing.
    for (int32_t c = n; c < std::min(outputChannelCount, kMaxChannels); ++c)
        if (context.scratch[c])
            std::fill_n(context.scratch[c], frames, 0.0f);

    const float inFactor = inputFactor;
    const float release = releaseCoefficient;
    const float outFactor = outputFactor;
    float env = envelope;
    float level = peak;
    float gain = 1.0f;
    bool processed = false;
    for (int32_t i = 0; i < frames; ++i) {
        float delayed[kMaxChannels];
        float largest = 0.0f;
        for (int32_t c = 0; c < n; ++c) {
            const float s = (in[c] ? in[c][i] : 0.0f) * inFactor;
            const int32_t at = (ringPosition[c] + 1) & (kLookAhead - 1);
            ringPosition[c] = at;
            // Read before the write below: this slot still holds the sample from kLookAhead frames
            // ago.
            delayed[c] = ring[c][at];
            ring[c][at] = s;
            const float magnitude = std::fabs(s);
            if (c == 0 || magnitude >= largest)
                largest = magnitude;
        }
        if (n >= 1)
            level = largest;
        envelopePosition = (envelopePosition + 1) & (kLookAhead - 1);

        // Instant attack, release towards a lower peak.
        const float e = level - env > 0.0f ? level : env + (level - env) * release;
        env = e + 1e-18f;
        // Hold over the current frame and the 32 before it.
        const float held = std::max(e, QV::DSP::largestOf(envelopeRing, kLookAhead));
        // Stored only after the search above, because this slot held the oldest envelope value,
        // the one belonging to the sample now leaving the ring.
        envelopeRing[envelopePosition] = e;

        const float y = smoothing.run(smoother, held);
        // Below 2 the gain is 1 / (1 + y²/4), from 2 upwards it is 1 / y: y = 1 gives 0.8, y = 2
        // gives 0.5 and y = 4 gives 0.25, so the level y × gain levels off at 1.
        const float k = std::min(y, 2.0f);
        gain = 1.0f / (y - (1.0f - k * 0.25f) * k + 1.0f);
        for (int32_t c = 0; c < n; ++c)
            if (out[c])
                out[c][i] = std::clamp(gain * delayed[c], -1.0f, 1.0f) * outFactor;
        processed = true;
    }
    envelope = env;
    peak = level;
    // A block of no frames leaves the last reading in place.
    if (processed)
        gainDb = piecewiseDb(gain);
    writeOutput(context, frames, replace, false);
}
