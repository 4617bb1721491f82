#include "engine/filters/filter_poles.h"

#include "engine/filters/filter_design.h"
#include "engine/filters/section_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 2^-20: a state at or below it no longer counts as sound.

// How a class turns the curve's angle into its shown half-angle (angle × a
// × b, each product rounded) and back (the reciprocal multiplier, applied
// once or twice, for the estimate).
struct Trims {
    double a;
    double b;
    float multiplier;
    bool twice;
};
constexpr Trims kLowPassTrims{0.99, 1.0, 1.0101009607315063f, false};
constexpr Trims kHighPassTrims{0.82, 1.0, 1.2195122241973877f, false};
constexpr Trims kTwoPoleHighPassTrims{0.92, 0.92, 1.08695650100708f, true};

struct Angles {
    // The angle × a: what the substitution angle is taken from.
    float trimmed;
    // The shown half-angle.
    float half;
};

Angles anglesFor(float cutoff, float rateScale, const Trims& t) noexcept
{
    const float trimmed = trimAngle(cutoffCurveAngle(cutoff, rateScale), t.a);
    return {trimmed, trimAngle(trimmed, t.b)};
}

// c = 1 - (1 - r)^2, limited to 0 .. 1.
float resonanceShape(float resonance) noexcept
{
    const float inverse = 1.0f - resonance;
    return clampUnit(1.0f - inverse * inverse);
}

bool anyAbove(const float* values, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        if (std::fabs(values[i]) > kFilterSoundingThreshold)
            return true;
    return false;
}

template <size_t N>
bool anyChannelAbove(const float (*states)[N], int32_t channels) noexcept
{
    for (int32_t c = 0; c < channels; ++c)
        if (anyAbove(states[c], N))
            return true;
    return false;
}

inline float firstOrderStep(const BFirstOrderSection& s, float x, float& x1, float& y1) noexcept
{
    float y = s.b0 * x + s.b1 * x1;
    y = y + s.a1 * y1;
    y = y + kFilterStateBias;
    x1 = x;
    y1 = y;
    return y;
}

} // namespace

// --- One-pole filters ----------------------------------------------------------

void BFilter1Pole::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    prototype = kFirstOrderPrototype;
}

void BFilter1Pole_1stage::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter1Pole_1stage::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyChannelAbove(channelState, channelsInUse());
}

void BFilter1Pole_1stage::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    const BFirstOrderSection s = section;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        float x1 = channelState[c][0], y1 = channelState[c][1];
        for (int32_t i = start; i < start + count; ++i) {
            const float y = firstOrderStep(s, in[i], x1, y1);
            out[i] = replace ? y : out[i] + y;
        }
        channelState[c][0] = x1;
        channelState[c][1] = y1;
    }
}

bool BFilter1Pole_1stage::firstOrderResponse(int32_t points, float* values) const noexcept
{
    const double numerator[2] = {section.b0, section.b1};
    const double denominator[2] = {-1.0, section.a1};
    computeMagnitudeResponse(numerator, denominator, 1, points, 1.0f, values);
    return true;
}

void BFilter1PoleLP::setCoefficients(float cutoff, float) noexcept
{
    if (!takeCoefficientCutoff(cutoff))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kLowPassTrims);
    cutoffHalfAngle = angles.half;
    section = substituteFirstOrder(prototype, lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim)), false);
}

float BFilter1PoleLP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kLowPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter1PoleHP::setCoefficients(float cutoff, float) noexcept
{
    if (!takeCoefficientCutoff(cutoff))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kHighPassTrims);
    cutoffHalfAngle = angles.half;
    section = substituteFirstOrder(prototype, highPassWarp(trimAngle(angles.trimmed, kHighPassWarpTrim)), true);
}

float BFilter1PoleHP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter1Pole_2stage::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter1Pole_2stage::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyChannelAbove(channelState, channelsInUse());
}

void BFilter2PoleBP::setCoefficients(float cutoff, float) noexcept
{
    if (!takeCoefficientCutoff(cutoff))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kHighPassTrims);
    cutoffHalfAngle = angles.half;
    lowPass = substituteFirstOrder(prototype, lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim)), false);
    const float k = float(double(highPassWarp(trimAngle(angles.trimmed, kHighPassWarpTrim))) * 0.99);
    highPass = substituteFirstOrder(prototype, k, true);
}

float BFilter2PoleBP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter2PoleBP::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    const BFirstOrderSection lp = lowPass, hp = highPass;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        if (!in || !out)
            continue;
        float* st = channelState[c];
        float lx1 = st[0], ly1 = st[1], hx1 = st[2], hy1 = st[3];
        for (int32_t i = start; i < start + count; ++i) {
            const float s = firstOrderStep(lp, in[i], lx1, ly1);
            const float y = firstOrderStep(hp, s, hx1, hy1);
            out[i] = replace ? y : out[i] + y;
        }
        st[0] = lx1;
        st[1] = ly1;
        st[2] = hx1;
        st[3] = hy1;
    }
}

bool BFilter2PoleBP::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BFirstOrderSection& l = lowPass;
    const BFirstOrderSection& h = highPass;
    const double numerator[3] = {l.b0 * h.b0, l.b0 * h.b1 + l.b1 * h.b0, l.b1 * h.b1};
    const double denominator[3] = {-1.0, l.a1 + h.a1, -(l.a1 * h.a1)};
    computeMagnitudeResponse(numerator, denominator, 2, points, 1.0f, values);
    return true;
}

// --- Two-pole filters ---------------------------------------------------------

void BFilter2Pole::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    prototype = designChebyshevSection(0, 2, 0.0f);
}

void BFilter2Pole::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter2Pole::isSounding() const noexcept
{
    return BEffectBase::isSounding() || anyChannelAbove(channelState, channelsInUse());
}

void BFilter2Pole::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    const int32_t channels = channelsInUse();
    for (int32_t c = 0; c < channels; ++c)
        states[c][0] = {&channelState[c][0], &channelState[c][2]};
    BSectionCascade cascade;
    cascade.sections[0] = &section;
    cascade.count = 1;
    runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace);
}

bool BFilter2Pole::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BBiquadSection<float>* cascade[1] = {&section};
    cascadeResponse(cascade, 1, 1.0f, points, values);
    return true;
}

void BFilter2Pole::designSection(float k, float c, bool highPass) noexcept
{
    BBiquadSection<float> p = prototype;
    // Raising a2 moves the poles towards the unit circle: the resonance.
    p.a2 *= 1.0f + 2.687f * c;
    BBiquadSection<float> s = computeBiquadCoefficients(p, k);
    const double g = double((1.0f - c) * 0.55f + 0.45f);
    double scale;
    if (highPass) {
        s.b1 = -s.b1;
        s.a1 = -s.a1;
        scale = (1.0 + double(s.a1) - double(s.a2)) / (double(s.b0) - double(s.b1) + double(s.b2)) * g;
    } else {
        scale = (1.0 - (double(s.a1) + double(s.a2))) / (double(s.b0) + double(s.b1) + double(s.b2)) * g;
    }
    s.b0 = float(double(s.b0) * scale);
    s.b1 = float(double(s.b1) * scale);
    s.b2 = float(double(s.b2) * scale);
    section = s;
}

void BFilter2PoleLP::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kLowPassTrims);
    cutoffHalfAngle = angles.half;
    designSection(lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim)), resonanceShape(resonance), false);
}

float BFilter2PoleLP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kLowPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter2PoleHP::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    const Angles angles = anglesFor(cutoff, rateScale, kTwoPoleHighPassTrims);
    cutoffHalfAngle = angles.half;
    designSection(highPassWarp(trimAngle(angles.trimmed, kHighPassWarpTrim)), resonanceShape(resonance), true);
}

float BFilter2PoleHP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kTwoPoleHighPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

// --- Six-pole filters ---------------------------------------------------------

void BFilter6Pole::setSampleRate(float rate) noexcept
{
    setRateAndScale(rate);
    for (int32_t s = 0; s < kSections; ++s)
        prototypes[s] = designChebyshevSection(s, 2 * kSections, 0.0f);
}

void BFilter6Pole::reset() noexcept
{
    std::memset(channelState, 0, sizeof channelState);
    resetSmoothingAndCoefficients();
}

bool BFilter6Pole::isSounding() const noexcept
{
    if (BEffectBase::isSounding())
        return true;
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c)
        if (anyAbove(&channelState[c][0][0], 12))
            return true;
    return false;
}

bool BFilter6Pole::frequencyResponse(int32_t points, float* values) const noexcept
{
    const BBiquadSection<float>* cascade[kSections] = {&sections[0], &sections[1], &sections[2]};
    cascadeResponse(cascade, kSections, filterGain, points, values);
    return true;
}

void BFilter6PoleLP::setCoefficients(float cutoff, float resonance) noexcept
{
    if (!takeCoefficientPair(cutoff, resonance))
        return;
    // The resonance factors of the three sections' a1 and a2.
    static constexpr float kQ1[kSections] = {0.771f, 0.572f, 0.149f};
    static constexpr float kQ2[kSections] = {7.786f, 2.388f, 0.473f};
    const float c = resonanceShape(resonance);
    const Angles angles = anglesFor(cutoff, rateScale, kLowPassTrims);
    cutoffHalfAngle = angles.half;
    const float k = lowPassWarp(trimAngle(angles.trimmed, kLowPassWarpTrim));
    double feedback = 0.0, numerator = 0.0;
    for (int32_t s = 0; s < kSections; ++s) {
        BBiquadSection<float> p = prototypes[s];
        p.a1 *= 1.0f + kQ1[s] * c;
        p.a2 *= 1.0f + kQ2[s] * c;
        sections[s] = computeBiquadCoefficients(p, k);
        feedback += double(sections[s].a1) + double(sections[s].a2);
        numerator += double(sections[s].b0) + double(sections[s].b1) + double(sections[s].b2);
    }
    // The exact sums, not the product of the section gains: the pass-band
    // gain of the cascade only approximates the target under resonance.
    const float shape = 1.0f - c * c;
    const double scale = (3.0 - feedback) / numerator * double(shape * 0.55f + 0.45f);
    for (BBiquadSection<float>& s : sections) {
        s.b0 = float(double(s.b0) * scale);
        s.b1 = float(double(s.b1) * scale);
        s.b2 = float(double(s.b2) * scale);
    }
    filterGain = shape * 0.25f + 0.75f;
}

float BFilter6PoleLP::cutoffFromHz(float hz) const noexcept
{
    const Trims& t = kLowPassTrims;
    return cutoffFromHzWithTrims(hz, t.multiplier, t.twice, t.a, t.b);
}

void BFilter6PoleLP::processRun(BRenderContext&, int32_t start, int32_t count, bool replace) noexcept
{
    BSectionState states[kMaxChannels][BSectionCascade::kMaxSections];
    const int32_t channels = channelsInUse();
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t s = 0; s < kSections; ++s)
            states[c][s] = {&channelState[c][0][2 * s], &channelState[c][1][2 * s]};
    BSectionCascade cascade;
    for (int32_t s = 0; s < kSections; ++s)
        cascade.sections[s] = &sections[s];
    cascade.count = kSections;
    cascade.clipAfter = 1;
    cascade.clipFactor = 0.7f;
    cascade.gain = filterGain;
    runSectionCascade(cascade, states, inputs, outputs, channels, start, count, replace);
}

float poleFilterShownHz(int32_t subtype, float sampleRate, float cutoff) noexcept
{
    const Trims* trims = nullptr;
    switch (subtype) {
    case 2:  // one-pole low-pass
    case 6:  // two-pole low-pass
    case 12: // six-pole low-pass
        trims = &kLowPassTrims;
        break;
    case 3: // one-pole high-pass
    case 4: // two-pole band-pass
        trims = &kHighPassTrims;
        break;
    case 7: // two-pole high-pass
        trims = &kTwoPoleHighPassTrims;
        break;
    default:
        return 0.0f;
    }
    return shownCutoffHz(cutoff, filterRateScale(sampleRate), sampleRate, trims->a, trims->b);
}
