/*
 * Compresses up to 16 channels by feeding each channel's own gained signal back into its detector.
 * For one frame, process builds the keys, detect turns the levels stored a frame earlier into new
 * gains and stores the next levels, and apply then uses those gains on the samples, so detect must
 * run before apply. setParameter converts a normalised value into ready numbers in BusCompChannel,
 * which spares the audio loop that work. Time coefficients depend on the sample rate, so setup
 * recomputes them from the times kept in milliseconds.
 */
#include "engine/effects/cores/g_bus_comp.h"

#include "engine/effects/cores/core_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

namespace QV::DSP::CSL {

namespace {

constexpr std::array<double, 11> kThresholdPoints = {-18.6, -14.88, -11.16, -7.44, -3.72, 0, 3.72, 7.44, 11.16, 14.88, 18.6};
constexpr std::array<double, 11> kMakeupPoints = {-5.25, -2.625, 0, 2.625, 5.25, 7.875, 10.5, 13.125, 15.75, 18.375, 21};
constexpr double kAttackMs[6] = {0.1, 0.3, 1, 3, 10, 30};
constexpr double kReleaseSteps[6] = {0.2, 0.3, 0.4, 0.8, 1.6, 1.2};
constexpr double kRatios[6] = {1.5, 2, 3, 4, 5, 10};
constexpr double kThresholdOffsets[6] = {-12, -9, -5, -4, -3.3, -0.2};
constexpr double kTinyState = 1e-15;

// A stepped parameter's step: floor(value + 0.5), held to the six steps.
int32_t stepOf(double value) noexcept { return std::clamp(int32_t(std::floor(value + 0.5)), 0, 5); }

double flushed(double v) noexcept { return std::fabs(v) < kTinyState ? 0.0 : v; }

} // namespace

void GRMeter::dump(std::ostream& out) const
{
    out << "m_fCurrentValue = " << m_fCurrentValue << '\n'
        << "m_fGRMeterAlpha = " << m_fGRMeterAlpha << '\n'
        << "m_fGRMeterDelta = " << m_fGRMeterDelta << '\n';
}

void GRMeter::init(double sampleRate) noexcept
{
    // Bels per frame: at 48000 Hz about 0.0000694, so a fall of one bel takes 14400 frames. Over
    // those same frames the exponents of the next line add up to -4.605, which is ln 0.01, and so
    // 1 % of a step is left.
    m_fGRMeterDelta = 3.3333333333333335 / sampleRate;
    m_fGRMeterAlpha = std::exp(-4.605170185988091 * m_fGRMeterDelta);
}

void GRMeter::update(double gain) noexcept
{
    // The floor of 0.1 keeps the logarithm finite at zero gain and limits the meter to 1 bel; a
    // gain of 0.5 reads 0.301.
    const double v = -std::log10(std::max(gain, 0.1));
    if (v > m_fCurrentValue)
        m_fCurrentValue = (1.0 - m_fGRMeterAlpha) * v + m_fGRMeterAlpha * m_fCurrentValue;
    else
        m_fCurrentValue -= std::min(m_fCurrentValue - v, m_fGRMeterDelta);
    m_fCurrentValue = flushed(m_fCurrentValue);
}

double G_BusComp::level(double x) noexcept
{
    return x >= 5.9604644775390625e-08 ? std::log2(x) * 0.03125 : -0.75;
}

double G_BusComp::coefficient(double ms, double rate) noexcept
{
    if (ms == 0.0)
        return 0.0;
    // exp(-0.22314) is 0.8, so 80 % of the distance remains after ms. For 10 ms at 48000 Hz that
    // is 480 frames and a coefficient near 0.999535. The cap at 1 keeps a follower from growing if
    // a time is negative.
    return std::min(1.0, std::exp(-0.2231435513142097 / (ms * 0.001 * rate)));
}

void BusCompChannel::setThreshold() noexcept
{
    const double db = thresholdDb + (inverseRatio != 1.0 ? thresholdOffsetDb : 0.0);
    thresholdAmplitude = std::pow(10.0, db * 0.05);
    // The feedback level stored by detect carries the same factor 1 / 128, so the two compare
    // directly. A threshold of 0 dB becomes -7 / 32 = -0.21875.
    thresholdLevel = G_BusComp::level(thresholdAmplitude / 128.0);
}

void BusCompChannel::setAttack() noexcept
{
    attack = G_BusComp::coefficient(attackMs, sampleRate);
    slowRise = G_BusComp::coefficient(attackMs + slowRiseExtraMs, sampleRate);
}

void BusCompChannel::detectStep() noexcept
{
    const double x = detectorOn ? std::min(std::fabs(feedbackLevel), 1.0) : 0.0;
    // slope is 1 - ratio, so the target is the output's excess over the threshold times (ratio -
    // 1). At ratio 4, an output 2 dB over asks for 6 dB of reduction, which matches an input 8 dB
    // over. Below the threshold the product is negative and clamps to 0.
    const double t = std::clamp(-(G_BusComp::level(x) - thresholdLevel) * slope, 0.0, 1.0);
    if (autoRelease) {
        const double k = t > slowLevel ? slowRise : slowFall;
        // slowLevel rises more slowly than reduction and is a floor for the release below: after a
        // short peak it is still low and the gain recovers quickly, after a long loud passage it
        // holds the reduction up until it has decayed itself.
        slowLevel = flushed((1.0 - k) * t + k * slowLevel);
        if (t > reduction)
            reduction = (1.0 - attack) * t + attack * reduction;
        else
            reduction = release * reduction + (1.0 - release) * std::max(t, slowLevel);
    } else {
        const double k = t > reduction ? attack : release;
        reduction = (1.0 - k) * t + k * reduction;
    }
    reduction = flushed(reduction);
}

G_BusComp::G_BusComp() noexcept
{
    inputChannels = 0;
    outputChannels = 0;
    maps_[0].build(kThresholdPoints);
    maps_[0].minimum = -20.0;
    maps_[0].maximum = 20.0;
    maps_[0].useSpline = true;
    maps_[1].build(kMakeupPoints);
    maps_[1].minimum = -5.0;
    maps_[1].maximum = 20.0;
    maps_[1].useSpline = true;
    for (int32_t i = 2; i <= 4; ++i) {
        maps_[i].maximum = 5.0;
        maps_[i].value = 2.0;
    }
    const double switches[6] = {0, 0, 1, 1, 0, 1};
    for (int32_t i = 5; i <= 10; ++i)
        maps_[i].value = switches[i - 5];
}

bool G_BusComp::initialize()
{
    inactive = true;
    return true;
}

bool G_BusComp::setup(float rate, int32_t)
{
    for (int32_t c = 0; c < kChannels; ++c) {
        BusCompChannel& ch = channels_[c];
        ch.sampleRate = rate;
        ch.setAttack();
        ch.release = coefficient(ch.releaseMs, rate);
        ch.slowFall = coefficient(ch.slowFallMs, rate);
        meters_[c].init(rate);
    }
    return true;
}

int32_t G_BusComp::setParameter(int32_t index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return 0;
    ParameterMap& map = maps_[index];
    map.value = unitInterval(value);
    const double v = map.toValue();
    switch (index) {
    case 5:
        link = v > 0.5;
        return 0;
    case 6:
        sideChain = v > 0.5;
        return 0;
    case 10:
        return 0;
    default:
        break;
    }
    const int32_t step = stepOf(v);
    for (BusCompChannel& ch : channels_) {
        switch (index) {
        case 0:
            ch.thresholdDb = v - 20.0;
            ch.setThreshold();
            break;
        case 1:
            ch.makeup = std::pow(10.0, v * 0.05);
            break;
        case 2:
            ch.attackMs = kAttackMs[step];
            ch.setAttack();
            break;
        case 3:
            ch.releaseMs = kReleaseSteps[step] * 62.5;
            ch.release = coefficient(ch.releaseMs, ch.sampleRate);
            ch.autoRelease = step == 5;
            break;
        case 4:
            ch.thresholdOffsetDb = kThresholdOffsets[step];
            ch.inverseRatio = 1.0 / kRatios[step];
            ch.slope = 1.0 - kRatios[step];
            // setThreshold reads thresholdOffsetDb and inverseRatio, so it comes after both. Step
            // 3, for example, is ratio 4 with slope -3 and an offset of -4 dB.
            ch.setThreshold();
            break;
        case 7:
            ch.wet = std::clamp(v, 0.0, 1.0);
            ch.dry = 1.0 - ch.wet;
            break;
        case 8:
            ch.wet = std::clamp(v, 0.0, 1.0);
            break;
        default:
            ch.dry = std::clamp(v, 0.0, 1.0);
            break;
        }
    }
    return 0;
}

float G_BusComp::getParameter(int32_t index) const
{
    if (index == 10)
        return float(meters_[0].currentValue());
    if (index < 0 || index >= kParameterCount)
        return -1.0f;
    return float(maps_[index].linear(maps_[index].value));
}

void G_BusComp::copyParametersFrom(const IDSPCore4Zantrel& source)
{
    const auto* other = dynamic_cast<const G_BusComp*>(&source);
    if (!other)
        return;
    link = other->link;
    sideChain = other->sideChain;
    for (int32_t c = 0; c < kChannels; ++c) {
        BusCompChannel& to = channels_[c];
        const BusCompChannel& from = other->channels_[c];
        // Only settings are copied. The running state (reduction, slowLevel, feedbackLevel, gain)
        // stays, so the envelope goes on from where it was. The coefficients are plain numbers
        // that fit only when both cores run at the same rate.
        to.thresholdAmplitude = from.thresholdAmplitude;
        to.thresholdDb = from.thresholdDb;
        to.thresholdOffsetDb = from.thresholdOffsetDb;
        to.thresholdLevel = from.thresholdLevel;
        to.attack = from.attack;
        to.release = from.release;
        to.makeup = from.makeup;
        to.inverseRatio = from.inverseRatio;
        to.slope = from.slope;
        to.autoRelease = from.autoRelease;
        to.slowRise = from.slowRise;
        to.slowFall = from.slowFall;
        to.releaseMs = from.releaseMs;
        to.slowFallMs = from.slowFallMs;
        to.attackMs = from.attackMs;
        to.slowRiseExtraMs = from.slowRiseExtraMs;
        to.wet = from.wet;
        to.dry = from.dry;
    }
}

void G_BusComp::detect(const double* keys, int32_t count) noexcept
{
    // Higher than the gains below, which are at most 1, so the first channel replaces it.
    linkedGain_ = 100.0;
    for (int32_t c = 0; c < count; ++c) {
        BusCompChannel& ch = channels_[c];
        ch.detectStep();
        // One unit of reduction is 32 octaves, so 0.03125 halves the amplitude.
        const double gain = std::exp2(std::clamp(-32.0 * ch.reduction, -32.0, 0.0));
        ch.gain = gain;
        // Kept for the next detectStep, hence after this frame's call. It takes the channel's own
        // gain even when the channels are linked, and it leaves out the make-up, which therefore
        // does not change the compression.
        ch.feedbackLevel = keys[c] * (1.0 / 128.0) * gain;
        channelGain_[c] = gain;
        linkedGain_ = std::min(linkedGain_, gain);
    }
}

void G_BusComp::apply(double* samples, int32_t count) noexcept
{
    for (int32_t c = 0; c < count; ++c) {
        const BusCompChannel& ch = channels_[c];
        const double d = samples[c];
        double y = d * (link ? linkedGain_ : channelGain_[c]);
        // The condition is (link || meterLink), so either switch makes the meter show the linked
        // gain. It runs on the gain alone, before make-up.
        meters_[c].update(link || meterLink ? linkedGain_ : channelGain_[c]);
        y *= ch.makeup;
        samples[c] = y * ch.wet + d * ch.dry;
    }
}

void G_BusComp::process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t)
{
    const int32_t n = std::clamp(std::min(inputChannels, outputChannels), 0, kChannels);
    const int32_t keyFirst = inputChannels - 2;
    // With 4 inputs and 2 outputs, inputs 2 and 3 are the key and channels 0 and 1 are processed.
    // More than 16 inputs turn the side chain off.
    const bool keyed = sideChain && keyFirst >= 0 && inputChannels <= kChannels;
    const auto sample = [inputs](int32_t c, int32_t f) noexcept { return inputs[c] ? double(inputs[c][f]) : 0.0; };
    double values[kChannels];
    for (int32_t f = 0; f < frames; ++f) {
        const double key = keyed ? (sample(keyFirst, f) + sample(keyFirst + 1, f)) * 0.5 : 0.0;
        for (int32_t c = 0; c < n; ++c)
            values[c] = keyed ? key : sample(c, f);
        detect(values, n);
        // The frame's inputs are all read before its outputs are written, so an output buffer may
        // be the same as its input buffer.
        for (int32_t c = 0; c < n; ++c)
            values[c] = sample(c, f);
        apply(values, n);
        for (int32_t c = 0; c < n; ++c)
            if (outputs[c])
                outputs[c][f] = float(values[c]);
    }
}

} // namespace QV::DSP::CSL
