#include "engine/modulation/lfo.h"

#include "engine/modulation/gen/lfo_tables.h"
#include "engine/modulation/lfo_math.h"
#include "engine/render/buffer_mixing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace {

// 1.3 / 0.3: the fade gain's rise over the fade length.
constexpr double kFadeRise = 4.333333;
constexpr float kFadeFloor = 0.3f;

// The phase loop every shape shares: per tick the speed input, then
// `perTick` (the pulse-width input), the value at the phase, the advance,
// `afterAdvance` (the random draw), and the wrap of a phase above 1. `out`
// holds ticks first .. first + count - 1 of the block (the inputs' entries).
template <class Out, class Value, class PerTick, class AfterAdvance>
void runPhase(BLfoBase& lfo, Out* out, int32_t count, Value value, PerTick perTick, AfterAdvance afterAdvance,
              int32_t first = 0) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        if (lfo.speedInput)
            lfo.increment =
                static_cast<double>(mapNormalisedToFrequency(lfo.speedInput[first + i]) * lfo.samplePeriod);
        perTick(first + i);
        out[i] = value(lfo.position);
        lfo.position += lfo.increment;
        afterAdvance();
        if (lfo.position > 1.0)
            lfo.position -= 1.0;
    }
}

template <class Out, class Value>
void runPhase(BLfoBase& lfo, Out* out, int32_t count, Value value, int32_t first = 0) noexcept
{
    runPhase(lfo, out, count, value, [](int32_t) {}, [] {}, first);
}

// Reduces a phase above 1 by whole cycles into (0, 1], as repeated
// subtraction of 1 would, without looping over a far position.
double reducedPhase(double phase) noexcept
{
    if (!std::isfinite(phase))
        return 0.0;
    if (phase <= 1.0)
        return phase;
    const double reduced = phase - std::ceil(phase) + 1.0;
    return reduced > 0.0 ? reduced : 1.0;
}

// The sample-and-hold draw of the random shapes: at the switch phase a new
// value, and the switch moves between 0.5 and 1.
void drawAtSwitch(double phase, double& nextSwitch, uint32_t& state, float& value) noexcept
{
    if (phase >= nextSwitch) {
        value = nextRandomValue(state);
        nextSwitch = 1.5 - nextSwitch;
    }
}

using FloatLanes = float __attribute__((vector_size(16)));

constexpr int32_t kTableMask = kLfoTableSize - 1;

// The four-point interpolation at t between the table's values ym1 .. y2:
// one value, or four lanes with the same operations in the same order.
template <class T> inline T interpolateTable(T t, T ym1, T y0, T y1, T y2) noexcept
{
    return (t + 1.0f) * t * (t - 1.0f) * y2 / 6.0f - (t - 2.0f) * t * (t - 1.0f) * ym1 / 6.0f
         + (t + 1.0f) * (t - 1.0f) * (t - 2.0f) * y0 / 2.0f - (t + 1.0f) * t * (t - 2.0f) * y1 / 2.0f;
}

// lfoTableLookup of four phases, the interpolation in vector lanes: a
// table-read block spent most of its ticks on the interpolation's products
// one tick at a time. A phase outside the lookup's bounds sends the four to
// the one-tick form.
void lookupFour(const float* table, const double* phases, float* out) noexcept
{
    const __m128d size = _mm_set1_pd(double(kLfoTableSize));
    const __m128d low = _mm_set1_pd(-2.0e9);
    const __m128d high = _mm_set1_pd(2.0e9);
    const __m128d scaled01 = _mm_mul_pd(_mm_loadu_pd(phases), size);
    const __m128d scaled23 = _mm_mul_pd(_mm_loadu_pd(phases + 2), size);
    const __m128d inside01 = _mm_and_pd(_mm_cmpgt_pd(scaled01, low), _mm_cmplt_pd(scaled01, high));
    const __m128d inside23 = _mm_and_pd(_mm_cmpgt_pd(scaled23, low), _mm_cmplt_pd(scaled23, high));
    if (_mm_movemask_pd(_mm_and_pd(inside01, inside23)) != 3) {
        for (int32_t k = 0; k < 4; ++k)
            out[k] = lfoTableLookup(table, phases[k]);
        return;
    }
    // Truncated as static_cast<int32_t> truncates; the fraction in double,
    // then rounded to float.
    const __m128i whole01 = _mm_cvttpd_epi32(scaled01);
    const __m128i whole23 = _mm_cvttpd_epi32(scaled23);
    const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(scaled01, _mm_cvtepi32_pd(whole01))),
                                   _mm_cvtpd_ps(_mm_sub_pd(scaled23, _mm_cvtepi32_pd(whole23))));
    alignas(16) int32_t whole[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(whole), _mm_unpacklo_epi64(whole01, whole23));
    // Each lane's four values, from one load where they lie inside the
    // table, then turned into the rows ym1 .. y2.
    __m128 rows[4];
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t i = whole[k];
        if (uint32_t(i - 1) <= uint32_t(kTableMask - 3))
            rows[k] = _mm_loadu_ps(table + (i - 1));
        else
            rows[k] = _mm_setr_ps(table[(i - 1) & kTableMask], table[i & kTableMask],
                                  table[(i + 1) & kTableMask], table[(i + 2) & kTableMask]);
    }
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    const FloatLanes values = interpolateTable<FloatLanes>(t, rows[0], rows[1], rows[2], rows[3]);
    _mm_storeu_ps(out, values);
}

// lookupFour of eight phases in 256-bit vectors, where the processor has
// AVX2: the same operations in each lane in the same order (no fused
// multiply-adds: the target names AVX2 alone), so the same bits; the four by
// four transposes run in both halves at once. A phase outside the lookup's
// bounds sends the eight to lookupFour.
__attribute__((target("avx2"))) void lookupEight(const float* table, const double* phases, float* out) noexcept
{
    const __m256d size = _mm256_set1_pd(double(kLfoTableSize));
    const __m256d low = _mm256_set1_pd(-2.0e9);
    const __m256d high = _mm256_set1_pd(2.0e9);
    const __m256d scaled03 = _mm256_mul_pd(_mm256_loadu_pd(phases), size);
    const __m256d scaled47 = _mm256_mul_pd(_mm256_loadu_pd(phases + 4), size);
    const __m256d inside03 =
        _mm256_and_pd(_mm256_cmp_pd(scaled03, low, _CMP_GT_OQ), _mm256_cmp_pd(scaled03, high, _CMP_LT_OQ));
    const __m256d inside47 =
        _mm256_and_pd(_mm256_cmp_pd(scaled47, low, _CMP_GT_OQ), _mm256_cmp_pd(scaled47, high, _CMP_LT_OQ));
    if (_mm256_movemask_pd(_mm256_and_pd(inside03, inside47)) != 15) {
        lookupFour(table, phases, out);
        lookupFour(table, phases + 4, out + 4);
        return;
    }
    const __m128i whole03 = _mm256_cvttpd_epi32(scaled03);
    const __m128i whole47 = _mm256_cvttpd_epi32(scaled47);
    const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(scaled47, _mm256_cvtepi32_pd(whole47))),
                                     _mm256_cvtpd_ps(_mm256_sub_pd(scaled03, _mm256_cvtepi32_pd(whole03))));
    alignas(32) int32_t whole[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(whole), whole03);
    _mm_store_si128(reinterpret_cast<__m128i*>(whole + 4), whole47);
    // Lane k's four values in row k's low half and lane k + 4's in its high
    // half: the transposes within the halves then give rows ym1 .. y2.
    const auto fourAt = [table](int32_t i) noexcept {
        if (uint32_t(i - 1) <= uint32_t(kTableMask - 3))
            return _mm_loadu_ps(table + (i - 1));
        return _mm_setr_ps(table[(i - 1) & kTableMask], table[i & kTableMask], table[(i + 1) & kTableMask],
                           table[(i + 2) & kTableMask]);
    };
    __m256 rows[4];
    for (int32_t k = 0; k < 4; ++k)
        rows[k] = _mm256_set_m128(fourAt(whole[k + 4]), fourAt(whole[k]));
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t2 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 ym1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 y0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 y1 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 y2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    // interpolateTable's expression, written out: an instance of the
    // template for 256-bit lanes would be a function compiled without AVX.
    const __m256 values = (t + 1.0f) * t * (t - 1.0f) * y2 / 6.0f - (t - 2.0f) * t * (t - 1.0f) * ym1 / 6.0f
                        + (t + 1.0f) * (t - 1.0f) * (t - 2.0f) * y0 / 2.0f - (t + 1.0f) * t * (t - 2.0f) * y1 / 2.0f;
    _mm256_storeu_ps(out, values);
}

// The phase after `ticks` rounded adds of `increment` to `phase`, in one
// product where that gives the same bits; false where it may not. While the
// sums stay below the next power of two above `phase`, each one is a whole
// number of that range's spacings, so each add rounds the increment to the
// same whole number of them (the first add's step) unless the increment lies
// exactly half a spacing off one (a tie, which rounds by each sum's last
// bit). The step, its product and the sum are then exact. The serial adds
// were a chain of one latency per tick that the table read waited for.
bool advanceInOneRange(double phase, double increment, int32_t ticks, double& reached) noexcept
{
    if (!(phase >= 0x1p-960 && phase < 0x1p960) || !(increment > 0.0 && increment < 0x1p960))
        return false;
    const double low = std::bit_cast<double>(std::bit_cast<uint64_t>(phase) & 0x7FF0000000000000ull);
    const double high = 2.0 * low;
    const double step = (phase + increment) - phase;
    if (std::fabs(increment - step) == low * 0x1p-53)
        return false;
    const double end = phase + double(ticks) * step;
    if (!(end < high))
        return false;
    reached = end;
    return true;
}

// lfoTableLookup's body, inline where a deferred block reads its one value.
inline float tableValue(const float* table, double phase) noexcept
{
    const double scaled = phase * kLfoTableSize;
    // Past these bounds the index no longer fits an int32_t.
    if (!(scaled > -2.0e9 && scaled < 2.0e9))
        return 0.0f;
    const auto i = static_cast<int32_t>(scaled);
    const auto t = static_cast<float>(scaled - i);
    return interpolateTable(t, table[(i - 1) & kTableMask], table[i & kTableMask],
                            table[(i + 1) & kTableMask], table[(i + 2) & kTableMask]);
}

} // namespace

float lfoTableLookup(const float* table, double phase) noexcept
{
    return tableValue(table, phase);
}

float lfoPulse(double phase, float width) noexcept
{
    if (static_cast<double>(std::fabs(width - 0.5f)) >= 0.01) {
        const float ramps = lfoTableLookup(kLfoSawtoothTable, phase)
                          - lfoTableLookup(kLfoSawtoothTable, phase + 1.0 - static_cast<double>(width));
        return static_cast<float>(static_cast<double>(ramps) - (1.0 - 2.0 * static_cast<double>(width)));
    }
    return lfoTableLookup(kLfoSquareTable, phase);
}

float lfoPulseWidthFromInput(float v) noexcept
{
    v = std::clamp(v, -1.0f, 1.0f);
    const float width = (v * 0.5f + 0.5f) * 0.9f + 0.05f;
    // NaN fails every comparison of clamp: the middle width stands in.
    return width == width ? std::clamp(width, 0.05f, 0.95f) : 0.5f;
}

// --- BLfoBase ----------------------------------------------------------------

void BLfoBase::setSampleRate(float rate) noexcept
{
    BContModWithFreq::setSampleRate(rate);
    fadeGain = 1.0f;
    fadeFactor = 1.0f;
    fadeLength = 0;
    startPhaseValue = 0.0;
    fadeTicksLeft = 0;
}

void BLfoBase::copyParameters(BSoundObj& source) noexcept
{
    BContModWithFreq::copyParameters(source);
    const auto* twin = dynamic_cast<const BLfoBase*>(&source);
    if (!twin)
        return;
    increment = twin->increment;
    fadeFactor = twin->fadeFactor;
    fadeLength = twin->fadeLength;
}

float BLfoBase::seek(const BEnvelopePosition& where) noexcept
{
    position = reducedPhase(where.fraction);
    return 0.0f;
}

void BLfoBase::getPosition(BEnvelopePosition& where) const noexcept
{
    // The reduced phase is kept, as the running phase would reach it anyway.
    const_cast<BLfoBase*>(this)->position = reducedPhase(position);
    where.stage = 0;
    where.fraction = position;
}

void BLfoBase::advance(int32_t ticks) noexcept
{
    position = std::fmod(ticks * increment + position, 1.0);
}

void BLfoBase::start(int32_t offset) noexcept
{
    BContModWithFreq::start(offset);
    position = startPhaseValue;
    fadeTicksLeft = fadeLength;
    fadeGain = kFadeFloor;
    restartPending = true;
}

void BLfoBase::copyRunningState(const BContMod& other) noexcept
{
    if (const auto* twin = dynamic_cast<const BLfoBase*>(&other)) {
        fadeGain = twin->fadeGain;
        fadeTicksLeft = twin->fadeTicksLeft;
        position = twin->position;
    }
}

void BLfoBase::setStartPhase(float phase) noexcept
{
    startPhase = phase;
    startPhaseValue = phase;
}

void BLfoBase::setFadeTime(float ms) noexcept
{
    const double ticks = static_cast<double>(ms) * 0.001 * sampleRate;
    fadeLength = ticks > 0.0 && ticks < 2147483647.0 ? static_cast<int32_t>(ticks) : 0;
    // With no fade the factor is never used; 1 keeps it finite.
    fadeFactor = fadeLength > 0 ? static_cast<float>(std::pow(kFadeRise, 1.0 / fadeLength)) : 1.0f;
}

void BLfoBase::beginBlock() noexcept
{
    if (restartPending && phaseInput)
        position = phaseInput[0];
    restartPending = false;
}

void BLfoBase::finishBlock(float* out, int32_t count, int32_t firstFaded) noexcept
{
    const int32_t faded = std::min(count, fadeTicksLeft);
    for (int32_t i = 0; i < faded; ++i) {
        if (i >= firstFaded)
            out[i] *= fadeGain - kFadeFloor;
        fadeGain = std::clamp(fadeGain * fadeFactor, 0.0f, 1.3f);
    }
    if (faded > 0)
        fadeTicksLeft -= faded;
    correctOvershoot();
}

void BLfoBase::generateFromTable(const float* table, float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    // The phases of up to 32 ticks first (each the one before plus the
    // increment), then their values four at a time.
    constexpr int32_t kPhases = 32;
    double phases[kPhases];
    const bool wide = wideVectorPathsEnabled();
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, kPhases);
        // Without a speed input, ticks whose phases stay in one range (none
        // wraps) take them as products of the first step, each exact: the
        // table reads then wait for no chain of adds.
        double end = 0.0;
        if (!speedInput && advanceInOneRange(position, increment, n, end) && end <= 1.0) {
            const double start = position;
            const double step = (start + increment) - start;
            for (int32_t k = 0; k < n; ++k)
                phases[k] = start + double(k) * step;
            position = end;
        } else {
            runPhase(*this, phases, n, [](double phase) { return phase; }, done);
        }
        float* const values = out + done;
        int32_t k = 0;
        if (wide)
            for (; k + 8 <= n; k += 8)
                lookupEight(table, phases + k, values + k);
        for (; k + 4 <= n; k += 4)
            lookupFour(table, phases + k, values + k);
        for (; k < n; ++k)
            values[k] = lfoTableLookup(table, phases[k]);
        done += n;
    }
    finishBlock(out, count);
}

bool BLfoBase::generateDeferred(float* out, int32_t count) noexcept
{
    if (!generateDeferredLast(out, count))
        return false;
    std::fill_n(out, count - 1, out[count - 1]);
    return true;
}

bool BLfoBase::generateDeferredLast(float* out, int32_t count) noexcept
{
    const float* table = valueTable();
    if (!out || count <= 0 || !table || speedInput)
        return false;
    deferredPosition_ = position;
    deferredFadeGain_ = fadeGain;
    deferredFadeTicksLeft_ = fadeTicksLeft;
    deferredRestartPending_ = restartPending;
    deferred_ = true;
    beginBlock();
    // The phase loop of runPhase, the table read only at the last tick.
    // Unrolled: a tick is an add, a compare and a rarely taken wrap, which
    // the loop's own count and test nearly doubled. Most blocks do not
    // wrap: a rising phase's sums never fall, so when the last stays at or
    // below 1 no tick wrapped and the adds alone gave it; otherwise the
    // ticks run again from the start with their compares.
    const int32_t last = count - 1;
    const double start = position;
    double phase = start;
    if (!advanceInOneRange(start, increment, last, phase)) {
        phase = start;
#pragma GCC unroll 4
        for (int32_t i = 0; i < last; ++i)
            phase += increment;
    }
    if (!(increment >= 0.0) || phase > 1.0) {
        phase = start;
#pragma GCC unroll 4
        for (int32_t i = 0; i < last; ++i) {
            phase += increment;
            if (phase > 1.0)
                phase -= 1.0;
        }
    }
    position = phase;
    out[last] = tableValue(table, position);
    position += increment;
    if (position > 1.0)
        position -= 1.0;
    // The fade reaches the last value only: the others are its copies. Most
    // blocks come after the fade, when only the phase correction is left.
    if (fadeTicksLeft > 0)
        finishBlock(out, count, last);
    else
        correctOvershoot();
    return true;
}

void BLfoBase::generateDeferredValues(float* out, int32_t count) noexcept
{
    if (!deferred_)
        return;
    deferred_ = false;
    position = deferredPosition_;
    fadeGain = deferredFadeGain_;
    fadeTicksLeft = deferredFadeTicksLeft_;
    restartPending = deferredRestartPending_;
    generate(out, count);
}

// --- BLfoBasePW --------------------------------------------------------------

void BLfoBasePW::setSampleRate(float rate) noexcept
{
    BLfoBase::setSampleRate(rate);
    pulseWidth = 0.5f;
}

void BLfoBasePW::copyParameters(BSoundObj& source) noexcept
{
    BLfoBase::copyParameters(source);
    if (const auto* twin = dynamic_cast<const BLfoBasePW*>(&source))
        pulseWidth = twin->pulseWidth;
}

void BLfoBasePW::setPulseWidth(float width) noexcept
{
    pulseWidth = std::clamp(width, 0.05f, 0.95f);
    pulseWidthNormalised = std::clamp((pulseWidth - 0.05f) * 1.1111112f * 2.0f - 1.0f, -1.0f, 1.0f);
}

// --- The shapes --------------------------------------------------------------

void BLfoSine::generate(float* out, int32_t count) noexcept { generateFromTable(kLfoSineTable, out, count); }
const float* BLfoSine::valueTable() const noexcept { return kLfoSineTable; }

void BLfoTriangle::generate(float* out, int32_t count) noexcept { generateFromTable(kLfoTriangleTable, out, count); }
const float* BLfoTriangle::valueTable() const noexcept { return kLfoTriangleTable; }

void BLfoSawTooth::generate(float* out, int32_t count) noexcept { generateFromTable(kLfoSawtoothTable, out, count); }
const float* BLfoSawTooth::valueTable() const noexcept { return kLfoSawtoothTable; }

void BLfoRectangle::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    runPhase(
        *this, out, count, [this](double phase) { return lfoPulse(phase, pulseWidth); },
        [this](int32_t i) {
            if (pulseWidthInput)
                pulseWidth = lfoPulseWidthFromInput(pulseWidthInput[i]);
        },
        [] {});
    finishBlock(out, count);
}

void BLfoChaotic::setSampleRate(float rate) noexcept
{
    BLfoBase::setSampleRate(rate);
    randomState = randomSeedMillis();
    heldValue = nextRandomValue(randomState);
}

void BLfoChaotic::start(int32_t offset) noexcept
{
    randomState = randomSeedMillis();
    heldValue = nextRandomValue(randomState);
    BLfoBase::start(offset);
    nextSwitch = 0.5;
}

void BLfoChaotic::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    runPhase(
        *this, out, count, [this](double) { return heldValue; }, [](int32_t) {},
        [this] { drawAtSwitch(position, nextSwitch, randomState, heldValue); });
    finishBlock(out, count);
}

void BLfoMulti::setSampleRate(float rate) noexcept
{
    BLfoBasePW::setSampleRate(rate);
    sineLevel = sawLevel = triangleLevel = rectangleLevel = randomLevel = 0.5f;
    normalise = false;
    randomState = randomSeedMillis();
    randomValue = nextRandomValue(randomState);
}

void BLfoMulti::start(int32_t offset) noexcept
{
    BLfoBasePW::start(offset);
    nextSwitch = 0.5;
}

void BLfoMulti::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    beginBlock();
    // Each term is added in double precision and the sum narrowed to float
    // before the next.
    auto value = [this](double phase) {
        float sum = static_cast<float>(-static_cast<double>(lfoTableLookup(kLfoSineTable, phase) * sineLevel));
        sum = static_cast<float>(static_cast<double>(sum)
                                 - static_cast<double>(lfoTableLookup(kLfoSawtoothTable, 2.0 * phase) * sawLevel));
        sum = static_cast<float>(static_cast<double>(sum)
                                 + static_cast<double>(lfoTableLookup(kLfoTriangleTable, phase + 0.75) * triangleLevel));
        sum = static_cast<float>(static_cast<double>(sum)
                                 - static_cast<double>(lfoPulse(phase, pulseWidth) * rectangleLevel));
        return static_cast<float>(static_cast<double>(sum) + static_cast<double>(randomValue * randomLevel));
    };
    runPhase(
        *this, out, count, value,
        [this](int32_t i) {
            if (pulseWidthInput)
                pulseWidth = lfoPulseWidthFromInput(pulseWidthInput[i]);
        },
        [this] { drawAtSwitch(position, nextSwitch, randomState, randomValue); });
    if (normalise) {
        const float total = std::fabs(sineLevel) + std::fabs(sawLevel) + std::fabs(triangleLevel)
                          + std::fabs(rectangleLevel) + std::fabs(randomLevel);
        const float scale = 1.0f / std::max(total, 1.0f);
        for (int32_t i = 0; i < count; ++i)
            out[i] *= scale;
    }
    finishBlock(out, count);
}
