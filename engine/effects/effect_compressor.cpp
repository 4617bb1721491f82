/*
 * Compresses audio in one of three modes: classic, enhanced and pro. setCompressorParameters
 * stores the settings and derives the coefficients of the chosen mode; process then runs that
 * mode's loop from the inputs into the scratch channels and hands the result to writeOutput. The
 * classic and enhanced loops share a helper that supplies each channel's detector signal and keep
 * their envelopes per channel, while the pro loop drives all channels with a single gain and
 * delays the audio to look ahead. Every loop loads its running state before the block and stores
 * it afterwards, so envelopes continue across blocks until reset clears them.
 */
#include "engine/effects/effect_basic.h"

#include "engine/effects/dsp/vector_kernels.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Frames of a coefficient: integer part of ms × rate / 1000 + 0.5, at
// least 1 (held below 2^30 so that stored nonsense cannot overflow).
int32_t framesOf(float ms, float rate) noexcept
{
    // 10 ms at 48000 gives 480.5, cut to 480 frames. The negated test below also sends a value
    // that is not a number to 1, so callers can divide by the result.
    const double frames = static_cast<double>(ms) * 0.001 * rate + 0.5;
    if (!(frames >= 1.0))
        return 1;
    return frames > 1073741824.0 ? 1073741824 : static_cast<int32_t>(frames);
}

// The pro mode's level in dB: for p = m 2^e (1 <= m < 2),
// (e + (m - 1)(1.34625 - 0.346247 (m - 1))) × 6.02053.
float levelDb(float p) noexcept
{
    // The floor keeps the logarithm finite for silence: 1e-12 reads as roughly -240 dB. Exponent
    // and mantissa are taken straight from the float's bits, so p = 1 gives e = 0, f = 0 and 0 dB,
    // and p = 0.5 gives e = -1 and -6.02 dB.
    const uint32_t bits = std::bit_cast<uint32_t>(std::max(p, 1e-12f));
    const float e = static_cast<float>(static_cast<int32_t>((bits >> 23) & 0xFF) - 127);
    const float f = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    return (e + f * (1.34625f - 0.346247f * f)) * 6.02053f;
}

// 2^(g / 6.0206) by the pro mode's fast approximation: y = g / 6.0206 split
// into its nearest integer n and the rest f, ((0.248 f + 0.708) f + 1) 2^n.
float gainOfDb(float g) noexcept
{
    // The clamp keeps n + 127 within 1 .. 253, so the shifted bits below always form a normal
    // power of two. The cast cuts toward zero, hence the half added with the sign of y. For g =
    // -6, y is -0.9966, n is -1 and f is 0.0034, which gives about 0.501.
    const float y = std::clamp(g * 0.166096f, -126.0f, 126.0f);
    const int32_t n = static_cast<int32_t>(y + (y < 0.0f ? -0.5f : 0.5f));
    const float f = y - static_cast<float>(n);
    const float power = std::bit_cast<float>(static_cast<uint32_t>(n + 127) << 23);
    return ((0.248f * f + 0.708f) * f + 1.0f) * power;
}

// The enhanced mode's gain curve over the scaled level above the threshold.
float enhancedCurve(float v) noexcept
{
    // The segments meet at their limits (both sides give 0.23 at 0.5 and 0.5 at 1.207) and their
    // slopes fall as v grows. Changing one constant alone would put a step into the gain.
    if (v <= 0.5f)
        return 0.46f * v;
    if (v <= 1.207f)
        return 0.381895f * v + 0.0390524f;
    if (v <= 2.207f)
        return 0.34f * v + 0.08962f;
    if (v <= 3.621f)
        return 0.29703f * v + 0.184456f;
    if (v <= 5.621f)
        return 0.26f * v + 0.31854f;
    if (v <= 8.449f)
        return 0.23338f * v + 0.468168f;
    if (v <= 12.449f)
        return 0.215f * v + 0.623465f;
    return 0.198195f * v + 0.832671f;
}

} // namespace

void BEffectCompressor::setCompressorParameters(
    float threshold, float ratioValue, float attack, float release, int32_t mode, bool link) noexcept
{
    thresholdDb = threshold;
    ratio = ratioValue;
    attackMs = attack;
    releaseMs = release;
    linkChannels = link ? 1 : 0;
    // process switches on this same member, so holding the mode to 0 .. 2 keeps the loop that runs
    // in line with the coefficients derived here.
    compressorMode = std::clamp(mode, 0, 2);
    parametersChanged = 1;
    // Must come before the switch, because the enhanced and pro derivations read it. Six dB count
    // as one doubling: -12 dB gives 0.25.
    thresholdLinear = std::pow(2.0f, thresholdDb / 6.0f);
    switch (compressorMode) {
    case 0:
        deriveClassic();
        break;
    case 1:
        deriveEnhanced();
        break;
    default:
        derivePro();
        break;
    }
}

void BEffectCompressor::deriveClassic() noexcept
{
    // The N-th root spreads a fixed ratio over N frames: after the attack time the envelope's
    // distance from 1 has shrunk to 0.625 of its start, and after the release time the peak has
    // fallen to a third.
    classic.attack = std::pow(0.625, 1.0 / framesOf(attackMs, sampleRate));
    classic.release = std::pow(1.0 / 3.0, 1.0 / framesOf(releaseMs, sampleRate));
    // The gain at full envelope. The ratio acts as the output slope, so 1 means no reduction; a
    // threshold of -12 dB with ratio 0.5 gives 2^-1 = 0.5.
    classic.floorGain = std::pow(2.0f, thresholdDb * (1.0f - ratio) / 6.0f);
}

void BEffectCompressor::deriveEnhanced() noexcept
{
    const float rate = sampleRate;
    // A step size per frame for the two integrators in processEnhanced, about 0.052 for 1 ms at
    // 48000. Shorter attacks are held at that 1 ms value.
    enhanced.attack = attackMs >= 1.0f ? 2513.2f / (rate * attackMs) : 2513.2f / rate;
    // A decay factor per frame; 50 ms at 48000 gives about 0.99926. Shorter releases count as 50
    // ms.
    enhanced.release = 1.0f - 1778.3f / (rate * std::max(releaseMs, 50.0f));
    // Close to 0 for ratio 1, so almost nothing is compressed, and rising to about 5 at ratio
    // 0.04, where the constant takes over without a noticeable step.
    const float shape = ratio >= 0.04f ? 1.0f / (ratio + 0.13f) - 0.884f : 5.0f;
    // Attacks below 1 ms count as 1 ms here as in the attack factor: the
    // logarithm of a smaller one would turn the scale negative, of 0 not a
    // number.
    const float attackLog = std::log(std::max(attackMs, 1.0f));
    enhanced.ratioScale
        = shape / std::max(thresholdLinear, 4e-4f) * (2.0f * attackLog * 0.14476472536076904f + 1.0f);
}

void BEffectCompressor::derivePro() noexcept
{
    const float rate = sampleRate;
    pro.lowestCutoff = rate * QV::DSP::SmoothingLowPass::kLowestCutoff;
    pro.highestCutoff = rate * QV::DSP::SmoothingLowPass::kHighestCutoff;
    pro.angularStep = rate > 0.0f ? 6.28319f / rate : 0.0f;
    const float attack = std::clamp(attackMs, 0.1f, 10.0f);
    // A shorter attack means a higher cutoff for the gain smoother: 10 ms asks for 100 Hz and 0.1
    // ms for 10000 Hz, then held to the range the filter allows at this rate.
    const float cutoff = std::clamp(1000.0f / attack, pro.lowestCutoff, pro.highestCutoff);
    pro.detector.design(cutoff * pro.angularStep);
    const float release = std::clamp(releaseMs, 10.0f, 1000.0f);
    // The share of the remaining gap closed per frame. With ln 2 over the release length in
    // frames, about half the gap is gone after one release time.
    pro.release = 0.693147f / std::max(release * 0.001f * rate, 1.0f);
    // The factor is 6 / ln 2, which undoes the power in setCompressorParameters: 0.25 gives -12 dB
    // again.
    pro.threshold = std::log(thresholdLinear) * 8.656170245333781f;
    pro.slope = 1.0f - ratio;
    pro.negativeSlope = -pro.slope;
    // Automatic make-up in dB, two thirds of the reduction a full-scale signal would get.
    // Threshold -12 and ratio 0.25 give 0.75 × -12 × -0.666, about 6 dB. The loop reads only
    // kneeSum, so a change of extraMakeup takes effect once this has run again.
    pro.kneeTerm = pro.slope * pro.threshold * -0.666f;
    pro.kneeSum = pro.kneeTerm + pro.extraMakeup;
}

// Clears the running state only; the coefficients stay valid, so reset can call this without
// deriving anything.
void BEffectCompressor::clearProState() noexcept
{
    std::memset(pro.delay, 0, sizeof pro.delay);
    pro.delayPosition = 0;
    std::memset(pro.history, 0, sizeof pro.history);
    pro.historyPosition = 0;
    pro.released = 0.0f;
    pro.filter = QV::DSP::SmoothingStateDF1();
}

void BEffectCompressor::preparePro() noexcept
{
    clearProState();
    derivePro();
}

// derivePro reads the sampleRate member, so the base call has to come first. The look-ahead line
// is emptied as well, since its frames belong to the old rate.
void BEffectCompressor::setSampleRate(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    preparePro();
}

void BEffectCompressor::reset() noexcept
{
    BEffectBase::reset();
    std::memset(classic.peak, 0, sizeof classic.peak);
    std::memset(classic.envelope, 0, sizeof classic.envelope);
    std::memset(enhanced.rise, 0, sizeof enhanced.rise);
    std::memset(enhanced.level, 0, sizeof enhanced.level);
    std::memset(enhanced.hold, 0, sizeof enhanced.hold);
    // A reset starts from silence: the look-ahead line must not play the
    // audio from before it.
    clearProState();
    std::fill(std::begin(compressorGain), std::end(compressorGain), 1.0f);
    meterLevel = 1.0f;
}

// Takes the derived coefficients as they are instead of deriving them again, which presumes that
// both objects run at the same sample rate. Envelopes, look-ahead line and filter state are not
// copied, so this object's running sound continues under the new settings.
void BEffectCompressor::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto* twin = dynamic_cast<const BEffectCompressor*>(&source);
    if (!twin)
        return;
    thresholdDb = twin->thresholdDb;
    ratio = twin->ratio;
    attackMs = twin->attackMs;
    releaseMs = twin->releaseMs;
    linkChannels = twin->linkChannels;
    compressorMode = twin->compressorMode;
    thresholdLinear = twin->thresholdLinear;
    classic.attack = twin->classic.attack;
    classic.release = twin->classic.release;
    classic.floorGain = twin->classic.floorGain;
    enhanced.attack = twin->enhanced.attack;
    enhanced.release = twin->enhanced.release;
    enhanced.ratioScale = twin->enhanced.ratioScale;
    pro.detector = twin->pro.detector;
    pro.release = twin->pro.release;
    pro.threshold = twin->pro.threshold;
    pro.kneeTerm = twin->pro.kneeTerm;
    pro.kneeSum = twin->pro.kneeSum;
    pro.extraMakeup = twin->pro.extraMakeup;
    pro.slope = twin->pro.slope;
    pro.negativeSlope = twin->pro.negativeSlope;
}

float BEffectCompressor::legacyCompressorLevel() const noexcept
{
    // Each call moves the reading a fifth of the way to channel 0's latest gain, so its speed
    // depends on how often it is called. From 1.0 with a gain of 0.5 it reads 0.9, then 0.82.
    meterLevel = 0.8f * meterLevel + 0.2f * compressorGain[0];
    return meterLevel;
}

void BEffectCompressor::process(BRenderContext& context, bool replace) noexcept
{
    // The bound also protects the stack buffer in forEachDetectorChannel, which holds
    // kScratchFrames values.
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    const int32_t channels = std::clamp(inputChannelCount, 0, kMaxChannels);
    // Outputs beyond the input channels are not written by any mode, so they are silenced here
    // before writeOutput reads the scratch.
    for (int32_t c = channels; c < std::min(outputChannelCount, kMaxChannels); ++c)
        if (context.scratch[c])
            std::fill_n(context.scratch[c], frames, 0.0f);
    switch (compressorMode) {
    case 0:
        processClassic(context, channels, frames);
        break;
    case 1:
        processEnhanced(context, channels, frames);
        break;
    default:
        processPro(context, channels, frames);
        break;
    }
    writeOutput(context, frames, replace, false);
}

namespace {

// Runs body(c, input, detector, output) for every channel of modes 0 and 1
// that has an input and a scratch channel. The detector reads the channel's
// own input, or with the link on and more than one channel the mean of all
// inputs; the gain goes on the channel's own input.
template <class Body>
void forEachDetectorChannel(const float* const* inputs, BRenderContext& context, int32_t channels,
    int32_t frames, bool link, Body&& body) noexcept
{
    float mean[BRenderContext::kScratchFrames];
    const bool linked = link && channels > 1;
    if (linked) {
        // Divides by the full channel count, so a missing input counts as silence: 0.8 beside an
        // absent channel gives 0.4. The mean is signed, so channels in opposite phase cancel in
        // the detector.
        const float share = 1.0f / static_cast<float>(channels);
        std::fill_n(mean, frames, 0.0f);
        for (int32_t c = 0; c < channels; ++c)
            if (inputs[c])
                for (int32_t i = 0; i < frames; ++i)
                    mean[i] += inputs[c][i];
        for (int32_t i = 0; i < frames; ++i)
            mean[i] *= share;
    }
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = context.scratch[c];
        if (in && out)
            body(c, in, linked ? mean : in, out);
    }
}

} // namespace

void BEffectCompressor::processClassic(BRenderContext& context, int32_t channels, int32_t frames) noexcept
{
    const float threshold = thresholdLinear;
    const double ka = classic.attack;
    const double kd = classic.release;
    // The envelope scales this fixed depth. Only whether the input passes the threshold matters,
    // not by how much.
    const float reduction = 1.0f - classic.floorGain;
    forEachDetectorChannel(inputs, context, channels, frames, linkChannels != 0,
        [&](int32_t c, const float* in, const float* x, float* out) noexcept {
            float e1 = classic.peak[c];
            float e2 = classic.envelope[c];
            float gain = compressorGain[c];
            for (int32_t i = 0; i < frames; ++i) {
                // The guard keeps the decay of a silent input
                // out of subnormal numbers (a short release
                // reaches them within a hundred frames).
                if (std::fabs(x[i]) > threshold && e1 < 0.985f)
                    e1 = 1.0f;
                else
                    e1 = static_cast<float>(e1 * kd) + 1e-18f;
                // The envelope follows a falling peak at once but climbs toward 1 at the attack
                // rate, and it never overtakes the peak.
                if (e1 <= e2) {
                    e2 = e1;
                } else {
                    e2 = static_cast<float>(1.0 - (1.0 - e2) * ka);
                    if (e1 <= e2)
                        e2 = e1;
                }
                // When the envelope lags far behind a decaying peak, the peak is pulled down to
                // where the quotient is exactly 0.985, so a short burst does not keep the gain
                // falling long after it ended. With e2 = 0.5 and e1 = 0.9 the quotient is 0.79 and
                // e1 becomes 0.523.
                if (e1 < 0.97f && (e2 + 1.0f) / (e1 + 1.0f) < 0.985f)
                    e1 = 1.015228426395939f * e2 + 0.015228426395939021f;
                gain = 1.0f - reduction * e2;
                out[i] = gain * in[i];
            }
            classic.peak[c] = e1;
            classic.envelope[c] = e2;
            compressorGain[c] = gain;
        });
}

void BEffectCompressor::processEnhanced(BRenderContext& context, int32_t channels, int32_t frames) noexcept
{
    const float threshold = thresholdLinear;
    const float k1 = enhanced.attack;
    const float kr = enhanced.release;
    const float scale = enhanced.ratioScale;
    forEachDetectorChannel(inputs, context, channels, frames, linkChannels != 0,
        [&](int32_t c, const float* in, const float* x, float* out) noexcept {
            float rise = enhanced.rise[c];
            float level = enhanced.level[c];
            float hold = enhanced.hold[c];
            float gain = compressorGain[c];
            for (int32_t i = 0; i < frames; ++i) {
                float v = std::fabs(x[i]) - threshold;
                v = v < 0.0f ? 0.0f : enhancedCurve(v * scale);
                // Two coupled integrators form a damped second-order low-pass that settles at
                // level = v and rise = 0. The level step uses the rise just updated, so the order
                // of these two lines is part of the filter.
                rise = rise + (v - (1.8f * rise + level)) * k1;
                level = level + rise * k1 + 1e-12f;
                // Rises with the level at once and falls only by the release factor. A hold of 1
                // halves the signal.
                hold = std::max(hold * kr, level);
                gain = 1.0f / (hold + 1.0f);
                out[i] = gain * in[i];
            }
            enhanced.rise[c] = rise;
            enhanced.level[c] = level;
            enhanced.hold[c] = hold;
            compressorGain[c] = gain;
        });
}

void BEffectCompressor::processPro(BRenderContext& context, int32_t channels, int32_t frames) noexcept
{
    const float* in[kMaxChannels] = {};
    float* out[kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c) {
        in[c] = inputs[c];
        out[c] = context.scratch[c];
    }
    const float threshold = pro.threshold;
    const float release = pro.release;
    const float slope = pro.negativeSlope;
    const float makeup = pro.kneeSum;
    float released = pro.released;
    float gain = 1.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t at = pro.delayPosition;
        // Masking wraps correctly only while kLookAhead is a power of two.
        pro.delayPosition = (at + 1) & (kLookAhead - 1);
        float delayed[kMaxChannels];
        float p = 0.0f;
        for (int32_t c = 0; c < channels; ++c) {
            const float x = in[c] ? in[c][i] : 0.0f;
            // The old frame is read before the slot is overwritten, which delays the audio by
            // exactly kLookAhead frames. The gain therefore starts to react to a peak that many
            // frames before it is heard.
            delayed[c] = pro.delay[c][at];
            pro.delay[c][at] = x;
            // The largest magnitude over all channels drives one common gain, whatever the link
            // setting. A missing input counts as silence.
            p = std::max(p, std::fabs(x));
        }
        pro.history[pro.historyPosition] = p;
        pro.historyPosition = (pro.historyPosition + 1) & (kLookAhead - 1);
        const float largest = QV::DSP::largestOf(pro.history, kLookAhead);

        const float over = levelDb(largest) - threshold;
        // A soft knee from 6 dB below to 6 dB above the threshold. At -6 dB the result is 0; at
        // the threshold k = 1 and u = 0.25 give 1.5 dB; from +6 dB on it equals the overshoot
        // itself.
        const float k = std::max(over + 6.0f, 0.0f) / 6.0f;
        const float u = std::min(k, 2.0f) * 0.25f;
        float knee = (k - 4.0f * (u - u * u)) * 6.0f;
        // A rising overshoot passes at once and a falling one is slowed by the release; the filter
        // below then shapes the attack.
        if (knee < released)
            knee = released + (knee - released) * release;
        released = knee + 1e-18f;
        const float smoothed = pro.filter.run(pro.detector, knee);
        // For a steady full-scale input with threshold -12 and ratio 0.25, this is -0.75 × 12 + 6,
        // about -3 dB.
        gain = gainOfDb(slope * smoothed + makeup);
        for (int32_t c = 0; c < channels; ++c)
            if (out[c])
                out[c][i] = gain * delayed[c];
    }
    pro.released = released;
    // Without frames, gain still holds its initial 1 and would overwrite the last real reading.
    if (frames > 0)
        for (int32_t c = 0; c < channels; ++c)
            compressorGain[c] = gain;
}
