#include "engine/filters/filter_base.h"

#include "engine/text/bstring.h"
#include "engine/filters/filter_design.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <emmintrin.h>
#include <locale.h>
#include <numbers>
#include <string>

namespace {

// The number a typed text starts with, read the same in every locale.
double readLeadingNumber(const std::string& text) noexcept
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (cLocale == locale_t(nullptr))
        return std::strtod(text.c_str(), nullptr);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

} // namespace

int32_t BFilterBase::channelsInUse() const noexcept { return std::clamp(inputChannelCount, 0, kMaxChannels); }

bool BFilterBase::anyOutputAbove(float threshold) const noexcept
{
    for (int32_t c = 0, n = channelsInUse(); c < n; ++c)
        if (const float* out = outputs[c])
            for (int32_t i = 0; i < frameCount; ++i)
                if (std::fabs(out[i]) > threshold)
                    return true;
    return false;
}

void BFilterBase_MF::updateSampleRate(float rate) noexcept
{
    sampleRate = rate;
    rateScale = filterRateScale(rate);
    // The coefficients were computed at the old rate; the change test of
    // setCoefficients would keep them for the same pair, so the filter would
    // sound (and show) its cutoff moved by the ratio of the rates, or none at
    // all when it was made before the engine had a rate.
    const float cutoff = lastCutoff;
    const float resonance = lastResonance;
    lastCutoff = -1.0f;
    lastResonance = -1.0f;
    if (cutoff >= 0.0f && rate > 0.0f)
        setCoefficients(cutoff, resonance);
}

void BFilterBase_MF::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    const auto& other = static_cast<const BFilterBase_MF&>(source);
    cutoffTarget = other.cutoffTarget;
    cutoffGlideTarget = other.cutoffTarget;
    resonanceTarget = other.resonanceTarget;
}

void BFilterBase_MF::snapSmoothing() noexcept
{
    cutoffCurrent = cutoffTarget;
    resonanceCurrent = resonanceTarget;
}

float BFilterBase_MF::cutoffHz() const noexcept
{
    return float(double(cutoffHalfAngle) * 0.3183098861837907 * double(sampleRate));
}

float BFilterBase_MF::hzToHalfAngle(float hz) const noexcept
{
    return float(double(hz) * std::numbers::pi / double(sampleRate));
}

float BFilterBase_MF::cutoffFromText(const char* text) const
{
    const std::string normalised = normalizeNumberText(text ? text : "");
    float value = float(readLeadingNumber(normalised));
    // "1.5k" as the knob shows it, or with its unit, "1.5 kHz".
    const bool kiloHertz = normalised.size() > 3 && normalised.compare(normalised.size() - 3, 3, "khz") == 0;
    if ((normalised.size() > 1 && normalised.back() == 'k') || kiloHertz)
        value *= 1000.0f;
    return cutoffFromHz(value);
}

void BFilterBase_MF::resetSmoothingAndCoefficients() noexcept
{
    BEffectBase::reset();
    snapSmoothing();
    lastCutoff = -1.0f;
    lastResonance = -1.0f;
}

void BFilterBase_MF::setRateAndScale(float rate) noexcept
{
    BEffectBase::setSampleRate(rate);
    rateScale = filterRateScale(rate);
}

bool BFilterBase_MF::takeCoefficientCutoff(float& cutoff) noexcept
{
    cutoff = clampUnit(cutoff);
    if (std::fabs(double(cutoff) - double(lastCutoff)) < 1e-6)
        return false;
    lastCutoff = cutoff;
    return true;
}

float BFilterBase_MF::cutoffFromHzWithTrims(float hz, float multiplier, bool twice, double trimA,
                                            double trimB) const noexcept
{
    float angle = hzToHalfAngle(hz) * multiplier;
    if (twice)
        angle *= multiplier;
    return refineCutoff(estimateCutoff(angle, rateScale), hz, rateScale, sampleRate, trimA, trimB);
}

float BFilterBase_MF::clampedCutoffValue(float v) noexcept { return clampUnit(v); }

void BFilterBase_MF::process(BRenderContext& context, bool replace) noexcept
{
    driveBlock([this, &context, replace](int32_t start, int32_t count) noexcept {
        processRun(context, start, count, replace);
    });
}

BFilterBase_MF::ArrivingPoints BFilterBase_MF::takeArrivingGridPoints(float* cutoffs) noexcept
{
    constexpr ArrivingPoints kNone{0, 0, 0.0f};
    // driveBlock's tests for a live, settled walk that is not a reset's first.
    if (freshReset || !cutoffModBuffer || resonanceModBuffer || allModulationConstant() || frameCount <= 0
        || !(cutoffGlideCurrent == cutoffGlideTarget) || !(resonanceCurrent == slewResonance)
        || std::fabs(resonanceTarget - resonanceCurrent) > kMovingThreshold)
        return kNone;
    const float glideRest = cutoffGlideTarget - cutoffGlideCurrent;
    if (!(glideRest == 0.0f))
        return kNone;
    // walkControlGrid's first run and points.
    const int32_t frames = frameCount;
    const int32_t countdown = controlCountdown;
    const int32_t head = countdown < frames ? (countdown > 0 ? countdown : 0) : frames;
    if (head >= frames)
        return kNone;
    const int32_t points = (frames - head + kControlFrames - 1) / kControlFrames;
    if (points > kArrivingPoints)
        return kNone;
    // Each point as updateAtGridPoint<true> and takePair take it: the value
    // arrives (moveTowards's test fails), the pair is new. clampUnit never
    // answers -0, so the value less a glide rest of zero is the limited
    // value itself, and the pair's own limit leaves it as it is. The first
    // pair's resonance is tested against the last pair's; every later
    // pair's against the same value, which never differs. Four points at a
    // time, each lane with the scalar steps' operations (a failing point
    // fails the block wherever it lies, and nothing but `cutoffs` is
    // written before every point has passed); a point's cutoff before it is
    // the point before, the first point's the cutoff in effect.
    const float resonance = clampUnit(resonanceCurrent);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 step = _mm_set1_ps(slewLimit);
    // takePair's test on two lanes: |a - b| < 1e-6 in double.
    const auto samePairs = [](__m128 a, __m128 b) noexcept {
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        return _mm_movemask_pd(
            _mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)), magnitude), _mm_set1_pd(1e-6)));
    };
    const float* const values = cutoffModBuffer;
    __m128 before = _mm_set_ss(cutoffCurrent);
    uint32_t slews = 0;
    uint32_t repeated = 0;
    for (int32_t p = 0; p < points; p += 4) {
        const int32_t lanes = points - p;
        __m128 v;
        if (lanes >= 4)
            v = _mm_loadu_ps(values + p);
        else if (lanes == 3)
            v = _mm_movelh_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(values + p))),
                              _mm_load_ss(values + p + 2));
        else if (lanes == 2)
            v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(values + p)));
        else
            v = _mm_load_ss(values + p);
        const __m128 x = _mm_min_ps(_mm_max_ps(v, zero), one);
        _mm_storeu_ps(cutoffs + p, x);
        // (x3, x0, x1, x2): lane 0 is the next group's point before.
        const __m128 rotated = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 1, 0, 3));
        const __m128 previous = _mm_move_ss(rotated, before);
        before = rotated;
        const int32_t slewed = _mm_movemask_ps(_mm_cmpgt_ps(_mm_and_ps(_mm_sub_ps(x, previous), magnitude), step));
        const int32_t same = samePairs(x, previous) | samePairs(_mm_movehl_ps(x, x), _mm_movehl_ps(previous,
                                                                                                    previous)) << 2;
        slews |= uint32_t(slewed) << p;
        repeated |= uint32_t(same) << p;
    }
    // The first pair's test is against the last pair, not the cutoff in
    // effect: its lane's answer is taken again.
    const uint32_t pointLanes = (1u << points) - 1;
    if (((slews | (repeated & ~1u)) & pointLanes) != 0
        || (std::fabs(double(resonance) - double(lastResonance)) < 1e-6
            && std::fabs(double(cutoffs[0]) - double(lastCutoff)) < 1e-6))
        return kNone;
    const float current = cutoffs[points - 1];
    // The walk's stores: the first test of `moving` sets the holding flag,
    // no point's does (each arrived with no glide rest and no resonance
    // step); the target is the last point's value.
    holdsSignal = moving(*this) ? 1 : 0;
    cutoffCurrent = current;
    cutoffTarget = current;
    lastCutoff = current;
    lastResonance = resonance;
    controlCountdown = kControlFrames - (frames - (head + (points - 1) * kControlFrames));
    return {points, head, resonance};
}

bool BFilterBase_MF::settleIdleGridPoints(int32_t updates) noexcept
{
    if (freshReset || !hasModulation() || allModulationConstant() || cutoffGlideCurrent != cutoffGlideTarget)
        return false;
    // The entries the block's updates read: 0 .. updates - 1, the last
    // repeated past the buffer's end.
    const int32_t entries = std::clamp(updates, 1, kControlValues);
    const auto flat = [entries](const float* values) noexcept {
        for (int32_t i = 1; i < entries; ++i)
            if (!(values[i] == values[0]))
                return false;
        return true;
    };
    if (cutoffModBuffer) {
        const float x = clampUnit(cutoffModBuffer[0]);
        if (!(cutoffCurrent == x && cutoffTarget == x) || !flat(cutoffModBuffer))
            return false;
    } else if (cutoffCurrent != cutoffTarget) {
        return false;
    }
    if (resonanceModBuffer) {
        const float r = clampUnit(resonanceModBuffer[0]);
        if (!(resonanceCurrent == r && resonanceTarget == r) || !flat(resonanceModBuffer))
            return false;
    } else if (!(std::fabs(resonanceTarget - resonanceCurrent) <= kMovingThreshold)) {
        return false;
    }
    // takeCoefficientPair's own test.
    if (!(std::fabs(double(clampUnit(cutoffCurrent)) - double(lastCutoff)) < 1e-6
          && std::fabs(double(clampUnit(resonanceCurrent)) - double(lastResonance)) < 1e-6))
        return false;
    // The updates' own stores, bit for bit (a zero's sign included).
    if (cutoffModBuffer)
        cutoffCurrent = cutoffTarget = clampUnit(cutoffModBuffer[0]);
    else
        cutoffCurrent = cutoffTarget;
    if (resonanceModBuffer)
        resonanceCurrent = resonanceTarget = clampUnit(resonanceModBuffer[0]);
    holdsSignal = 0;
    return true;
}
