// Processing of the distortion, lo-fi and shaper effects, their parameter
// setters and the shaper's tables.
#include "engine/effects/effect_distortion.h"

#include "varave/gp/thread.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The modulated loops below advance by this many frames and read one modulation value per step, so
// it must match the spacing of the values in the modulation buffers.
constexpr int32_t kSubBlock = BEffectBase::kControlFrames;

// The channels a block runs over: the input count limited to 16 and cut at
// the first channel without an input or a scratch buffer.
int32_t usableChannels(const BEffectBase& effect, const BRenderContext& context) noexcept
{
    const int32_t count = std::clamp(effect.inputChannelCount, 0, int32_t(BEffectBase::kMaxChannels));
    // Stopping at the first gap lets callers index channels 0 to count - 1 without testing
    // pointers. With four inputs and channel 1 missing, the result is 1, even if channels 2 and 3
    // are present.
    for (int32_t c = 0; c < count; ++c)
        if (!effect.inputs[c] || !context.scratch[c])
            return c;
    return count;
}

// Piecewise-cubic Hermite interpolation through (xs, ys) with the slopes
// limited so that a monotonic set of points gives a monotonic curve.
template <int32_t N>
float monotoneCurve(const double (&xs)[N], const double (&ys)[N], double x) noexcept
{
    // Outside the points the end values hold. This also bounds the segment search further down: x
    // is then below the last point, so k + 1 stays inside xs.
    if (x <= xs[0])
        return float(ys[0]);
    if (x >= xs[N - 1])
        return float(ys[N - 1]);
    double secant[N - 1];
    for (int32_t i = 0; i + 1 < N; ++i)
        secant[i] = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
    double slope[N];
    slope[0] = secant[0];
    slope[N - 1] = secant[N - 2];
    // An inner point takes the mean of its two secants, or 0 where they change sign or one is
    // flat, as at the two final 1.0 values of row 50.
    for (int32_t i = 1; i + 1 < N; ++i)
        slope[i] = secant[i - 1] * secant[i] <= 0.0 ? 0.0 : 0.5 * (secant[i - 1] + secant[i]);
    // Fritsch-Carlson: a slope at most three times either neighbouring
    // secant keeps the segment monotonic.
    for (int32_t i = 0; i < N; ++i) {
        const double lo = i > 0 ? secant[i - 1] : secant[0];
        const double hi = i + 1 < N ? secant[i] : secant[N - 2];
        slope[i] = std::clamp(slope[i], 0.0, 3.0 * std::min(lo, hi));
    }
    int32_t k = 0;
    while (x > xs[k + 1])
        ++k;
    const double h = xs[k + 1] - xs[k];
    // t runs from 0 to 1 across the segment. The slopes are per unit of x, so the sum multiplies
    // them by h; at t = 0 it gives ys[k] and at t = 1 ys[k + 1].
    const double t = (x - xs[k]) / h;
    const double t2 = t * t, t3 = t2 * t;
    return float((2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * slope[k] + (-2 * t3 + 3 * t2) * ys[k + 1] +
                 (t3 - t2) * h * slope[k + 1]);
}

BEffectShaper::Tables buildShaperTables() noexcept
{
    BEffectShaper::Tables t{};
    constexpr double kColumns[6] = {0, 1, 4, 16, 64, 127};
    constexpr double kRow25[6] = {0, 0.0334, 0.1269, 0.4126, 0.8910, 1.0};
    constexpr double kRow50[6] = {0, 0.1534, 0.4801, 0.9270, 1.0, 1.0};
    float row25[BEffectShaper::kCurveColumns], row50[BEffectShaper::kCurveColumns];
    // Only rows 25 and 50 are interpolated from points; the other rows are blends of these two and
    // the identity.
    for (int32_t c = 0; c < BEffectShaper::kCurveColumns; ++c) {
        row25[c] = monotoneCurve(kColumns, kRow25, c);
        row50[c] = monotoneCurve(kColumns, kRow50, c);
    }
    // Rows between the identity and row 25, and between rows 25 and 50,
    // blend their neighbours: each higher row bends further upward.
    for (int32_t r = 0; r < BEffectShaper::kCurveRows; ++r)
        for (int32_t c = 0; c < BEffectShaper::kCurveColumns; ++c) {
            const float identity = float(c) / 127.0f;
            // For example, row 5 at column 16 lies a fifth of the way from the identity 0.126 to
            // row 25's 0.4126, giving about 0.183. Row 25 belongs to the first branch, where the
            // factor reaches 1.
            t.curves[r][c] = r <= 25 ? identity + (row25[c] - identity) * (float(r) / 25.0f)
                                     : row25[c] + (row50[c] - row25[c]) * (float(r - 25) / 25.0f);
        }
    constexpr double kMakeupRows[4] = {0, 5, 25, 50};
    constexpr double kMakeup[4] = {0.99569, 0.9582, 0.8330, 0.6773};
    // Higher rows boost more, so their make-up is lower: 0.99569 at row 0 and 0.6773 at row 50.
    for (int32_t r = 0; r < BEffectShaper::kCurveRows; ++r)
        t.makeup[r] = monotoneCurve(kMakeupRows, kMakeup, r);
    constexpr double kGainIndices[6] = {0, 8, 32, 64, 120, 127};
    constexpr double kOutputGains[6] = {1.0, 0.7755, 0.3884, 0.2242, 0.1453, 0.1453};
    for (int32_t k = 0; k < BEffectShaper::kGainEntries; ++k) {
        // The pre-gain rises exponentially from 1 at entry 0 to about 100 at entry 127.
        t.preGain[k] = float(std::exp2(6.6429 * k / 127.0));
        // The mix climbs 0, 0.315, 0.63, 0.945 and is fully wet from entry 4, so the lowest
        // positions fade the clipper in from the clean signal.
        t.mix[k] = k < 4 ? 0.315f * float(k) : 1.0f;
        t.outputGain[k] = monotoneCurve(kGainIndices, kOutputGains, k);
    }
    return t;
}

// Built with the program, so that no block ever builds it.
const BEffectShaper::Tables gShaperTables = buildShaperTables();

float lerp(float a, float b, float t) noexcept { return a + (b - a) * t; }

} // namespace

// --- Distortion ---------------------------------------------------------------

float BEffectDist::tube(float x, float g) noexcept
{
    // h and l are the shaped shares of the negative and positive halves. Both are parabolas scaled
    // by 1 / 0.5625 to span 0 to 1: h rises from g = 0 to 0.75, l from 0.25 to 1. At g = 0.25, h
    // is about 0.556 and l is 0, so only the negative half is bent.
    const float h = g > 0.75f ? 1.0f : (0.5625f - (0.75f - g) * (0.75f - g)) * 1.7777778f;
    const float l = g >= 0.25f ? (0.5625f - (1.0f - g) * (1.0f - g)) * 1.7777778f : 0.0f;
    const float m = 1.5f * g + 1.0f;
    if (x >= 0.0f) {
        // With m at least 1 the denominator is at least 1 here. The ratio reaches 1 exactly at x =
        // 1, so full scale maps to full scale at any drive, and the clamp holds it for larger
        // inputs.
        const float s = std::clamp((x + m) * x / ((x + m - 1.0f) * x + 1.0f), -1.0f, 1.0f);
        const float c = 1.0f - s;
        return (1.0f - c * c * c) * l + x * (1.0f - l);
    }
    // This is the mirror image of the positive ratio, but cubing s flattens small inputs where the
    // positive side steepens them. At g = 1 an input of 0.1 gives about 0.53 and -0.1 about
    // -0.011, which is the source of the offset.
    const float s = std::clamp((m - x) * x / ((x - m + 1.0f) * x + 1.0f), -1.0f, 1.0f);
    return s * s * s * h + x * (1.0f - h);
}

float BEffectDist::transistor(float x, float g) noexcept
{
    // The curve meets the identity at both limits, so larger samples pass without a jump. The
    // negated test also sends NaN through unchanged.
    if (!(x < 0.25f && x >= -0.25f))
        return x;
    // Over g = 0 to 1, h goes from 2^-12 to 2^-4, p from 1 to 5 and k from 1 to 2^-8. At g = 0 the
    // curve is therefore the identity. The divisor level + 12 stays at or below -12 in that range,
    // so g must already be limited.
    const float level = g * 48.0f - 72.0f;
    const float h = std::exp2(level / 6.0f);
    const float p = -60.0f / (level + 12.0f);
    const float k = 0.000244140625f / h;
    if (x >= 0.0f) {
        // The root lifts small positive samples; below 2^-12 a straight line replaces it, because
        // the root's slope grows without bound towards 0. The pieces join: at g = 1 both give
        // 0.0625 for x = 2^-12.
        const float t = x > 0.000244140625f ? 0.25f * std::pow(4.0f * x, 1.0f / p) : x / k;
        return (1.0f - g) * x + g * t;
    }
    // The negative side uses the inverse power and so pushes small samples down. Its straight part
    // ends at h, where at g = 1 both pieces give 2^-12.
    const float t = -x >= h ? 0.25f * std::pow(-4.0f * x, p) : -x * k;
    return (1.0f - g) * x - g * t;
}

void BEffectDist::setDistortionParameters(float drive, float damping, int32_t mode) noexcept
{
    if (drive >= 0.0f)
        distortionDrive = std::min(drive, 1.0f);
    // Any value other than the transistor mode selects the tube curve.
    distortionMode = mode == kModeTransistor ? kModeTransistor : kModeTube;
    if (damping >= 0.0f) {
        // Damping 0 gives a cutoff of 1 and Damping 1 gives 0.6. A negative damping skips the
        // whole block, so a drive modulation can call this setter for every sub-block without
        // disturbing the filter.
        const float cutoff = 1.0f - 0.4f * std::min(damping, 1.0f);
        lowPass.cutoffTarget = cutoff;
        lowPass.resonanceTarget = 0.0f;
        lowPass.parametersChanged = 1;
        lowPass.setCoefficients(cutoff, 0.0f);
        lowPass.snapSmoothing();
    }
}

void BEffectDist::reset() noexcept
{
    BEffectBase::reset();
    lowPass.reset();
    highPass.reset();
}

void BEffectDist::setModulationInput(int32_t destination, const float* buffer, bool) noexcept
{
    // Only the pointer is kept, so the buffer must stay valid through the following process calls.
    // Null ends the modulation.
    if (destination == kDriveDestination)
        driveModulation = buffer;
}

void BEffectDist::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    const int32_t channels = usableChannels(*this, context);
    const bool transistorCurve = distortionMode == kModeTransistor;
    for (int32_t start = 0, sub = 0; start < frames; start += kSubBlock, ++sub) {
        // Without modulation one pass covers all frames and the loop breaks at its end; with it,
        // the last sub-block may be shorter.
        const int32_t n = driveModulation ? std::min(kSubBlock, frames - start) : frames - start;
        if (driveModulation) {
            // At most 32 values are read; the last one holds for any further sub-blocks.
            const float m = driveModulation[std::min(sub, 31)];
            // NaN is replaced before the clamp, which would let it through. The call overwrites
            // distortionDrive, so the last modulated drive remains once the modulation is removed.
            setDistortionParameters(std::isnan(m) ? 0.0f : std::clamp(m, 0.0f, 1.0f), -1.0f, distortionMode);
        }
        const float g = distortionDrive;
        for (int32_t c = 0; c < channels; ++c) {
            const float* in = inputs[c] + start;
            float* out = context.scratch[c] + start;
            if (transistorCurve)
                for (int32_t i = 0; i < n; ++i)
                    out[i] = transistor(in[i], g);
            else
                for (int32_t i = 0; i < n; ++i)
                    out[i] = tube(in[i], g);
        }
        if (!driveModulation)
            break;
    }
    // Both filters read and write the scratch channels, so the high-pass works on the low-pass's
    // result. It must run second to take out the offset left by the curves.
    for (BFilterBase* filter : {static_cast<BFilterBase*>(&lowPass), static_cast<BFilterBase*>(&highPass)}) {
        filter->setChannelCount(channels);
        for (int32_t c = 0; c < channels; ++c) {
            filter->setInput(context.scratch[c], c);
            filter->setOutput(context.scratch[c], c);
        }
        filter->setFrameCount(frames);
    }
    // The tone filter smooths its own cutoff; the low cut keeps the section
    // designed for the rate.
    lowPass.process(context, true);
    highPass.processRun(context, 0, frames, true);
    writeOutput(context, frames, replace, false);
}

// --- Lo-fi ------------------------------------------------------------------------

void BEffectLoFi::applyBits(float bits) noexcept
{
    bitsValue = bits;
    // NaN fails this comparison and switches the quantiser off. While it is off the old step
    // values remain, so they count only together with bitsOn.
    bitsOn = bits < 0.99999f ? 1 : 0;
    if (bitsOn) {
        // The exponent is the bit count, at least 1: bits = 0.5 gives 2^8 = 256 steps per unit,
        // and anything up to 0.0625 gives 2.
        const double q = std::exp2(std::max(16.0 * double(bits), 1.0));
        quantiseSteps = float(q);
        quantiseReciprocal = float(1.0 / q);
    }
}

void BEffectLoFi::applyRate(float rate) noexcept
{
    rateValue = rate;
    rateOn = rate < 0.99999f ? 1 : 0;
    if (rateOn) {
        const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
        // The held rate is kept at 50 Hz or more and the period at one frame or more. At 44100 Hz
        // a rate of 0.1 gives 10 frames per held sample, and 0 gives 882.
        float period = std::max(fs / std::max(fs * rate, 50.0f), 1.0f);
        if (integerHold)
            period = std::trunc(period);
        decimation = period;
        // A full phase makes the next frame take a new sample at once. Under rate modulation this
        // function runs for each sub-block, so every sub-block starts with a fresh sample.
        decimationPhase = period;
    }
}

void BEffectLoFi::setLoFiParameters(float bits, float rate, float noise, float colour, bool hold) noexcept
{
    parametersChanged = 1;
    // This must precede applyRate, which reads the switch to decide whether the period is
    // truncated.
    integerHold = hold ? 1 : 0;
    applyBits(bits);
    applyRate(rate);
    noiseLevel = std::max(noise, 0.0f);
    // The result is a one-pole coefficient: colour 0 gives 1, which leaves the noise white, and
    // colour 1 gives 0.1, the darkest.
    noiseColour = 1.0f - 0.9f * std::clamp(colour, 0.0f, 1.0f);
}

void BEffectLoFi::reset() noexcept
{
    BEffectBase::reset();
    std::fill(std::begin(heldSamples), std::end(heldSamples), 0.0f);
    std::fill(std::begin(secondStates), std::end(secondStates), 0.0f);
    decimationPhase = 0.0f;
    noiseSeed = uint32_t(QV::GP::ticksToMilliseconds(QV::GP::getPerformanceCounter()));
}

void BEffectLoFi::setModulationInput(int32_t destination, const float* buffer, bool) noexcept
{
    // The subtraction relies on the three destination numbers being consecutive and in the order
    // of the modulation array.
    if (destination >= kBitsDestination && destination <= kNoiseDestination)
        modulation[destination - kBitsDestination] = buffer;
}

void BEffectLoFi::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    const int32_t channels = usableChannels(*this, context);
    const bool modulated = hasModulation();
    bool ran = false;
    for (int32_t start = 0, sub = 0; start < frames; start += kSubBlock, ++sub) {
        const int32_t n = modulated ? std::min(kSubBlock, frames - start) : frames - start;
        if (modulated) {
            const auto value = [&](int32_t k) noexcept { return std::clamp(modulation[k][std::min(sub, 31)], 0.0f, 1.0f); };
            if (modulation[0])
                applyBits(value(0));
            if (modulation[1])
                applyRate(value(1));
            if (modulation[2])
                noiseLevel = value(2);
        }
        const bool noiseOn = noiseLevel >= 0.001f;
        // One sub-block with a stage switched on marks the whole run as processed; only a run of
        // plain copies passes true to writeOutput.
        ran = ran || rateOn || bitsOn || noiseOn;
        // Each channel counts from the same phase, so all channels take their samples on the same
        // frames and end with the same phase.
        const float phaseAtStart = decimationPhase;
        for (int32_t c = 0; c < channels; ++c) {
            const float* in = inputs[c] + start;
            float* out = context.scratch[c] + start;
            if (!rateOn && !bitsOn && !noiseOn) {
                std::memcpy(out, in, size_t(n) * sizeof(float));
                continue;
            }
            float phase = phaseAtStart;
            float held = heldSamples[c];
            float noise = secondStates[c];
            for (int32_t i = 0; i < n; ++i) {
                float y = in[i];
                if (rateOn) {
                    phase += 1.0f;
                    if (phase >= decimation) {
                        // Subtracting the period rather than clearing the phase keeps the
                        // fraction: a period of 2.5 alternates holds of 2 and 3 frames.
                        phase -= decimation;
                        held = in[i];
                    }
                    y = held;
                }
                // Truncation is towards zero, so values smaller than one step become 0 on both
                // sides. With 256 steps, 0.3 becomes 76 / 256 = 0.296875.
                if (bitsOn)
                    y = std::trunc(y * quantiseSteps) * quantiseReciprocal;
                if (noiseOn) {
                    // The seed is shared and runs on from one channel to the next, so the channels
                    // receive different noise. The arithmetic wraps modulo 2^32.
                    noiseSeed = noiseSeed * 196314165u + 907633515u;
                    // The low 23 bits become the mantissa of a float from 2 up to but not
                    // including 4; subtracting 3 gives white noise from -1 to just below 1 without
                    // a division.
                    const float w = std::bit_cast<float>((noiseSeed & 0x007FFFFFu) | 0x40000000u) - 3.0f;
                    noise += (w - noise) * noiseColour;
                    y += noise * noiseLevel * 0.075f;
                }
                out[i] = y;
            }
            heldSamples[c] = held;
            // A tiny state is set to 0 so that the filter does not linger in slow denormal
            // numbers.
            secondStates[c] = std::fabs(noise) < 1e-30f ? 0.0f : noise;
            decimationPhase = phase;
        }
        if (!modulated)
            break;
    }
    writeOutput(context, frames, replace, !ran);
}

// --- Shaper -----------------------------------------------------------------------

const BEffectShaper::Tables& BEffectShaper::tables() noexcept { return gShaperTables; }

void BEffectShaper::applyAmount(float satur) noexcept
{
    // NaN must be caught first, since clamp would return it and it would reach the table
    // positions.
    const float x = std::isnan(satur) ? 0.0f : std::clamp(satur, -1.0f, 1.0f);
    shaperDrive = x * 0.5f;
    if (shaperMode == 1) {
        // Satur -1, 0 and 1 become curve rows 0, 25 and 50.
        modeValue = shaperDrive * 50.0f + 25.0f;
        recomputeFlag = 1;
    } else if (shaperMode == 2) {
        // Here the same range becomes table positions 0, 63.5 and 127.
        modeValue = shaperDrive * 127.0f + 63.5f;
        recomputeFlag = 1;
    }
    // Types 1 and 2 are neutral at the bottom of the range, where their tables hold the identity
    // and a mix of 0. Type 0 is neutral in the middle, between its expander and its clipper.
    neutral = (shaperMode == 1 || shaperMode == 2) ? (x <= -0.9999f ? 1 : 0) : (std::fabs(x) <= 0.0001f ? 1 : 0);
}

void BEffectShaper::setShaperParameters(float satur, int32_t type) noexcept
{
    const int32_t previous = shaperMode;
    // The type must be stored before applyAmount, which derives the target position and the
    // neutral flag from it.
    shaperMode = std::clamp(type, 0, 2);
    parametersChanged = 1;
    applyAmount(satur);
    // The reset follows applyAmount so that the position starts at the new type's target instead
    // of gliding from the old type's scale.
    if (shaperMode != previous)
        reset();
}

void BEffectShaper::setModulationInput(int32_t destination, const float* buffer, bool) noexcept
{
    if (destination == kDestination)
        driveModulation = buffer;
}

void BEffectShaper::glidePosition() noexcept
{
    if (!recomputeFlag)
        return;
    // Each call moves one step, so the glide time holds only if it is called once per frame. With
    // a coefficient of 0 the step is 0 and the position jumps straight to the target.
    const float step = (modeValue - currentModeValue) * smoothers[kGlide].coefficient;
    currentModeValue += step;
    if (std::fabs(step) < 0.0001f) {
        currentModeValue = modeValue;
        recomputeFlag = 0;
    }
}

void BEffectShaper::runType0(BRenderContext& context, int32_t start, int32_t n, int32_t channels) noexcept
{
    // d is 4 + 4 × Satur, from 0 to 8. From 5 upwards (Satur 0.25) the input is driven by 1 to 4
    // into the parabola; between 4 and 5 the undriven parabola is blended in, and both forms agree
    // at 5.
    const float d = 8.0f * shaperDrive + 4.0f;
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c] + start;
        float* out = context.scratch[c] + start;
        // process makes its own neutral copy only for the other types, so type 0 has to test the
        // flag here.
        if (neutral) {
            std::memcpy(out, in, size_t(n) * sizeof(float));
        } else if (d >= 5.0f) {
            for (int32_t i = 0; i < n; ++i) {
                const float u = std::min(1.0f, std::fabs(in[i]) * (d - 4.0f));
                out[i] = std::copysign(2.0f * u - u * u, in[i]);
            }
        } else if (d >= 4.0f) {
            const float f = d - 4.0f;
            for (int32_t i = 0; i < n; ++i) {
                const float u = std::min(1.0f, std::fabs(in[i]));
                out[i] = std::copysign(2.0f * u - u * u, in[i]) * f + in[i] * (1.0f - f);
            }
        } else {
            // The expander lowers small samples and keeps full scale at 1. At d = 0, l is 0.1 and
            // an input of 0.5 gives 0.35 × 0.5 / 1.1, about 0.159.
            const float l = 0.975f * d + 0.1f;
            for (int32_t i = 0; i < n; ++i)
                out[i] = (in[i] * in[i] + l) * in[i] / (l + 1.0f);
        }
    }
}

void BEffectShaper::runType1(BRenderContext& context, int32_t start, int32_t n, int32_t channels) noexcept
{
    const Tables& t = tables();
    const float release = smoothers[kRelease].coefficient;
    const float gainStep = smoothers[kGain].coefficient;
    // These are references, so the gain and envelope carry over into the next sub-block and the
    // next call.
    float& gain = runningGains[0];
    float& envelope = runningGains[1];
    for (int32_t i = start; i < start + n; ++i) {
        float peak = 0.0f;
        // The peak is taken over all channels and gives one common gain, which keeps the balance
        // between them.
        for (int32_t c = 0; c < channels; ++c)
            peak = std::max(peak, std::fabs(inputs[c][i]));
        // An infinite peak is capped, because the envelope could never decay from infinity.
        if (!(peak < 1e30f))
            peak = 1e30f;
        // The envelope follows a rise at once and falls at the release rate.
        envelope = peak >= envelope ? peak : envelope + (peak - envelope) * release;
        // The small offset keeps the later division by level away from zero, and the limit of 1
        // keeps the column within 127.
        const float level = std::min(envelope + 0.00001f, 1.0f);
        const float column = level * 127.0f;
        glidePosition();
        const float position = std::clamp(currentModeValue, 0.0f, 50.0f);
        // Stopping one row short keeps r + 1 inside the table: position 50 becomes row 49 with a
        // fraction of 1. The column index is limited in the same way.
        const int32_t r = std::min(int32_t(position), kCurveRows - 2);
        const float rf = position - float(r);
        extraFactor = lerp(t.makeup[r], t.makeup[r + 1], rf);
        const int32_t k = std::min(int32_t(column), kCurveColumns - 2);
        const float kf = column - float(k);
        const float curve = lerp(lerp(t.curves[r][k], t.curves[r][k + 1], kf),
                                 lerp(t.curves[r + 1][k], t.curves[r + 1][k + 1], kf), rf);
        // The curve holds output levels, so dividing by the input level gives a gain. In row 25 at
        // level 16 / 127 that is 0.4126 / 0.126, about 3.27, and the make-up of 0.8330 brings it
        // to about 2.73.
        gain += (curve / level - gain) * gainStep;
        const float g = gain * extraFactor;
        for (int32_t c = 0; c < channels; ++c)
            context.scratch[c][i] = inputs[c][i] * g;
    }
    if (std::fabs(envelope) < 1e-30f)
        envelope = 0.0f;
}

void BEffectShaper::runType2(BRenderContext& context, int32_t start, int32_t n, int32_t channels) noexcept
{
    const Tables& t = tables();
    const auto lookUp = [&]() noexcept {
        const float position = std::clamp(currentModeValue, 0.0f, 127.0f);
        const int32_t k = std::min(int32_t(position), kGainEntries - 2);
        const float f = position - float(k);
        preGain = lerp(t.preGain[k], t.preGain[k + 1], f);
        mixLevel = lerp(t.mix[k], t.mix[k + 1], f);
        outputLevel = lerp(t.outputGain[k], t.outputGain[k + 1], f);
    };
    // The factors are looked up once even when no glide is running, because the position may have
    // changed since they were last derived.
    lookUp();
    for (int32_t i = start; i < start + n; ++i) {
        // Once the glide has settled, the table look-ups are skipped for the remaining frames.
        if (recomputeFlag) {
            glidePosition();
            lookUp();
        }
        for (int32_t c = 0; c < channels; ++c) {
            const float x = inputs[c][i];
            // The parabola below peaks at |b| = 8 with a value of 4 and a slope of 0, so limiting
            // b there makes a smooth ceiling instead of letting the curve fold back.
            const float b = std::clamp(x * preGain, -8.0f, 8.0f);
            const float s = (1.0f - std::fabs(b) / 16.0f) * b * outputLevel;
            context.scratch[c][i] = x + (s - x) * mixLevel;
        }
    }
}

void BEffectShaper::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    const int32_t channels = usableChannels(*this, context);
    // At type 0's identity setting nothing is written to the scratch buffers, and writeOutput is
    // told so by its last argument.
    if (!driveModulation && shaperMode != 1 && shaperMode != 2) {
        const float d = 8.0f * shaperDrive + 4.0f;
        if (d > 3.999f && d < 4.0001f) {
            writeOutput(context, frames, replace, true);
            return;
        }
    }
    for (int32_t start = 0, sub = 0; start < frames; start += kSubBlock, ++sub) {
        const int32_t n = driveModulation ? std::min(kSubBlock, frames - start) : frames - start;
        if (driveModulation) {
            const float m = driveModulation[std::min(sub, 31)];
            // Each sub-block moves modulationSmoothing of the way to the new value: with 0.125, a
            // step from 0 to 1 gives 0.125, then about 0.234. NaN counts as 0 because the
            // recursion would never lose it, and the tiny constant keeps the state out of the
            // denormal range.
            smoothedModulation += ((std::isnan(m) ? 0.0f : m) - smoothedModulation) * modulationSmoothing + 1e-28f;
            applyAmount(smoothedModulation);
        }
        // While types 1 and 2 are neutral, their envelope, gain and glide stand still and continue
        // from the same values when the amount rises again.
        if (neutral && shaperMode != 0) {
            for (int32_t c = 0; c < channels; ++c)
                std::memcpy(context.scratch[c] + start, inputs[c] + start, size_t(n) * sizeof(float));
        } else if (shaperMode == 1) {
            runType1(context, start, n, channels);
        } else if (shaperMode == 2) {
            runType2(context, start, n, channels);
        } else {
            runType0(context, start, n, channels);
        }
        if (!driveModulation)
            break;
    }
    writeOutput(context, frames, replace, false);
}
