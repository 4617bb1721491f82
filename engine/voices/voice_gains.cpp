// The gain, pan and pitch helpers of the voice render (see voice_render.h).

#include "engine/voices/voice_render.h"

#include "engine/render/buffer_mixing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>

float FastPow2(float x) noexcept
{
    // Outside -126 .. 127 the bit pattern would leave the normal floats (or
    // overflow the integer); a non-number takes the low end.
    x = x >= -126.0f ? std::min(x, 127.0f) : -126.0f;
    const float f = x - std::floor(x);
    const float bits = (x + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f;
    return std::bit_cast<float>(static_cast<int32_t>(bits));
}

bool WithinRampTolerance(float a, float b) noexcept
{
    const double x = std::fabs(double(a) + 1e-12);
    const double y = std::fabs(double(b) + 1e-12);
    // The quotient's answer without the division wherever the difference
    // gives it: within a factor of two of each other the difference is
    // exact, so a difference clear of the tolerance by 1e-5 of y answers as
    // the quotient would (its rounding is some 1e-16); values further apart
    // are far outside. Only near the bounds, and for a value that is not a
    // number (whose comparisons all fail here), the quotient is taken.
    const double difference = std::fabs(x - y);
    if (difference < 0.00099 * y)
        return true;
    if (difference > 0.00101 * y)
        return false;
    const double ratio = x / y;
    return ratio <= 1.001 && ratio >= 0.999;
}

float ApplyOnePoleRamp(float* const* channels, int32_t count, int32_t frames, float start, float target,
                       float c) noexcept
{
    float g = start;
    for (int32_t ch = 0; ch < count; ++ch) {
        g = start;
        float* b = channels[ch];
        for (int32_t i = 0; i < frames; ++i) {
            b[i] *= g;
            g += (target - g) * c + 1e-28f;
        }
    }
    return g;
}

namespace {

// The polynomial's terms, highest power first; the four-, eight- and
// sixteen-lane forms take the same ones in the same order, so their lanes
// give the same bits.
constexpr float kPow2Terms[7] = {1.535336188319500e-4f, 1.339887440266574e-3f, 9.618437357674640e-3f,
                                 5.550332471162809e-2f, 2.402264791363012e-1f, 6.931472028550421e-1f, 1.0f};

// 2^x for four values, to about 2e-7 relative: 2^n (n the nearest whole
// number, put into the exponent bits) times a degree-6 polynomial of the
// rest (-0.5 .. 0.5). x is held to -126 .. 126 first; a non-number gives 2^-126.
__m128 pow2Four(__m128 x) noexcept
{
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-126.0f)), _mm_set1_ps(126.0f));
    const __m128i n = _mm_cvtps_epi32(x); // round to nearest
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    __m128 p = _mm_set1_ps(kPow2Terms[0]);
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kPow2Terms[1]));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kPow2Terms[2]));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kPow2Terms[3]));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kPow2Terms[4]));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kPow2Terms[5]));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kPow2Terms[6]));
    const __m128i scale = _mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23);
    return _mm_mul_ps(p, _mm_castsi128_ps(scale));
}

// The steps' ramp four frames at a time, each value from its own index
// (from + slope × k), handed to `store` with the index of its first frame
// and the count of frames it holds (four, or fewer at the end, the lanes
// after them zero). Answers the value of the first frame.
template <class Store>
float interpolateSteps(const float* steps, int32_t frames, BVoice::Ramp& ramp, Store store) noexcept
{
    float from = ramp.valid ? ramp.end : steps[0];
    float firstValue = from;
    const int32_t stepCount = (frames + 31) / 32;
    for (int32_t s = 0; s < stepCount; ++s) {
        const float to = steps[s];
        const float slope = (to - from) * (1.0f / 32.0f);
        const int32_t first = s * 32;
        const int32_t last = std::min(first + 32, frames);
        const __m128 base = _mm_set1_ps(from);
        const __m128 rise = _mm_set1_ps(slope);
        int32_t i = first;
        for (; i + 4 <= last; i += 4) {
            const float k = float(i - first + 1);
            const __m128 index = _mm_setr_ps(k, k + 1.0f, k + 2.0f, k + 3.0f);
            const __m128 values = _mm_add_ps(base, _mm_mul_ps(rise, index));
            if (i == 0)
                firstValue = _mm_cvtss_f32(values);
            store(i, values, 4);
        }
        if (i < last) {
            alignas(16) float rest[4] = {};
            for (int32_t j = 0; i + j < last; ++j)
                rest[j] = from + slope * float(i + j - first + 1);
            if (i == 0)
                firstValue = rest[0];
            store(i, _mm_load_ps(rest), last - i);
        }
        from = to;
    }
    ramp.end = steps[stepCount - 1];
    ramp.valid = 1;
    return firstValue;
}

void storeFrames(float* out, __m128 values, int32_t count) noexcept
{
    if (count == 4) {
        _mm_storeu_ps(out, values);
        return;
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, values);
    std::copy(lanes, lanes + count, out);
}

// The same ramps eight frames at a time where the processor has AVX2: each
// lane does the four-wide form's operations (no fused multiply-add), so
// the values are the same bits. The steps' last frames that fill no eight
// go through the four-wide form. Written out rather than through a
// callback: a lambda would not take the function's instruction set.
__attribute__((target("avx2"))) __m256 pow2Eight(__m256 x) noexcept
{
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-126.0f)), _mm256_set1_ps(126.0f));
    const __m256i n = _mm256_cvtps_epi32(x);
    const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
    __m256 p = _mm256_set1_ps(kPow2Terms[0]);
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(kPow2Terms[1]));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(kPow2Terms[2]));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(kPow2Terms[3]));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(kPow2Terms[4]));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(kPow2Terms[5]));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(kPow2Terms[6]));
    const __m256i scale = _mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(scale));
}

enum class WideRampUse { pitchRatios, multiply, mix };

// Where the mix form puts a source frame times its gain: written over the
// destination (copy) or added to it.
inline float mixedFrame(float destination, float source, float gain, bool copy, const float* factors = nullptr,
                        int32_t factorCount = 0) noexcept
{
    float product = source * gain;
    for (int32_t k = 0; k < factorCount; ++k)
        product *= factors[k];
    return copy ? product : destination + product;
}

__attribute__((target("avx2"))) inline __m256 withFactors(__m256 product, const float* factors,
                                                          int32_t factorCount) noexcept
{
    for (int32_t k = 0; k < factorCount; ++k)
        product = _mm256_mul_ps(product, _mm256_set1_ps(factors[k]));
    return product;
}

// The whole steps of the mix into two sides: each step's 32 gains in
// registers, then one pass over its frames for both sides. A mono voice's
// one source gives one product per frame, added to (or written over) each
// side: the same product the two-source form computes twice; the factors
// both sides' lists begin with (`sharedFixed` of them, the same bits on
// each side: the gains every channel takes before a pan side's) are
// multiplied in once, so each side's product is the one its own list would
// give. Answers the value the last step ended on.
struct MixFactors {
    const float (*factors)[kMixFactors];
    const int32_t* counts;
};

// The number of constant factors a side's products take in a form of the
// mix: fixed in the form (its multiplies in line, no count tested per
// vector), or kAnyFactorCount, read from the call.
constexpr int32_t kAnyFactorCount = -1;

template <bool mono, bool copyLeft, bool copyRight, int32_t leftFixed, int32_t rightFixed, int32_t sharedFixed = 0>
__attribute__((target("avx2"))) float mixWholeStepsTwo(const float* steps, int32_t stepCount, float from,
                                                       const float* left, const float* right, float* toLeft,
                                                       float* toRight, MixFactors mixFactors) noexcept
{
    static_assert(leftFixed <= kMixFactors && rightFixed <= kMixFactors);
    static_assert(sharedFixed == 0
                  || (mono && sharedFixed <= leftFixed && sharedFixed <= rightFixed && leftFixed >= 0));
    __m256 leftFactors[kMixFactors], rightFactors[kMixFactors];
    const int32_t leftCount = leftFixed >= 0 ? leftFixed : std::min(mixFactors.counts[0], kMixFactors);
    const int32_t rightCount = rightFixed >= 0 ? rightFixed : std::min(mixFactors.counts[1], kMixFactors);
    for (int32_t k = 0; k < leftCount; ++k)
        leftFactors[k] = _mm256_set1_ps(mixFactors.factors[0][k]);
    for (int32_t k = 0; k < rightCount; ++k)
        rightFactors[k] = _mm256_set1_ps(mixFactors.factors[1][k]);
    // The frame numbers 1 .. 32 of a step (whole numbers: exact in float).
    const __m256 first = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    const __m256 indices[4] = {first, _mm256_add_ps(first, _mm256_set1_ps(8.0f)),
                               _mm256_add_ps(first, _mm256_set1_ps(16.0f)), _mm256_add_ps(first, _mm256_set1_ps(24.0f))};
    for (int32_t s = 0; s < stepCount; ++s) {
        const float to = steps[s];
        const __m256 base = _mm256_set1_ps(from);
        const __m256 rise = _mm256_set1_ps((to - from) * (1.0f / 32.0f));
        for (int32_t q = 0; q < 4; ++q) {
            const __m256 gains = _mm256_add_ps(base, _mm256_mul_ps(rise, indices[q]));
            __m256 productLeft = _mm256_mul_ps(_mm256_loadu_ps(left + 8 * q), gains);
            for (int32_t k = 0; k < sharedFixed; ++k)
                productLeft = _mm256_mul_ps(productLeft, leftFactors[k]);
            __m256 productRight = mono ? productLeft : _mm256_mul_ps(_mm256_loadu_ps(right + 8 * q), gains);
            for (int32_t k = sharedFixed; k < leftCount; ++k)
                productLeft = _mm256_mul_ps(productLeft, leftFactors[k]);
            for (int32_t k = sharedFixed; k < rightCount; ++k)
                productRight = _mm256_mul_ps(productRight, rightFactors[k]);
            _mm256_storeu_ps(toLeft + 8 * q,
                             copyLeft ? productLeft : _mm256_add_ps(_mm256_loadu_ps(toLeft + 8 * q), productLeft));
            _mm256_storeu_ps(toRight + 8 * q, copyRight ? productRight
                                                        : _mm256_add_ps(_mm256_loadu_ps(toRight + 8 * q), productRight));
        }
        left += 32;
        right += 32;
        toLeft += 32;
        toRight += 32;
        from = to;
    }
    return from;
}

using MixWholeStepsTwo = float (*)(const float*, int32_t, float, const float*, const float*, float*, float*,
                                   MixFactors) noexcept;

// The eight forms of one pair of factor counts, indexed by mono × 4 + copy
// left × 2 + copy right.
template <int32_t leftFixed, int32_t rightFixed> constexpr std::array<MixWholeStepsTwo, 8> mixFormsOf() noexcept
{
    return {mixWholeStepsTwo<false, false, false, leftFixed, rightFixed>,
            mixWholeStepsTwo<false, false, true, leftFixed, rightFixed>,
            mixWholeStepsTwo<false, true, false, leftFixed, rightFixed>,
            mixWholeStepsTwo<false, true, true, leftFixed, rightFixed>,
            mixWholeStepsTwo<true, false, false, leftFixed, rightFixed>,
            mixWholeStepsTwo<true, false, true, leftFixed, rightFixed>,
            mixWholeStepsTwo<true, true, false, leftFixed, rightFixed>,
            mixWholeStepsTwo<true, true, true, leftFixed, rightFixed>};
}

// By the sides' factor counts: none, the one or two constants a voice's
// later stages mostly leave on each side (the voice gain, a pan side, the
// group volume), then any other counts.
constexpr std::array<std::array<MixWholeStepsTwo, 8>, 6> kMixWholeStepsTwo = {
    mixFormsOf<0, 0>(), mixFormsOf<1, 1>(), mixFormsOf<1, 2>(), mixFormsOf<2, 1>(), mixFormsOf<2, 2>(),
    mixFormsOf<kAnyFactorCount, kAnyFactorCount>()};

constexpr int32_t mixFactorForm(int32_t left, int32_t right) noexcept
{
    if (left == 0 && right == 0)
        return 0;
    if (left >= 1 && left <= 2 && right >= 1 && right <= 2)
        return 1 + (left - 1) * 2 + (right - 1);
    return 5;
}

// A mono voice's forms whose sides' lists begin with the same factors, by
// the fixed form (1 .. 4 above, less one) and the copy choices (copy left
// × 2 + copy right): one shared factor, and for two on each side both.
template <int32_t leftFixed, int32_t rightFixed, int32_t sharedFixed>
constexpr std::array<MixWholeStepsTwo, 4> sharedMonoFormsOf() noexcept
{
    return {mixWholeStepsTwo<true, false, false, leftFixed, rightFixed, sharedFixed>,
            mixWholeStepsTwo<true, false, true, leftFixed, rightFixed, sharedFixed>,
            mixWholeStepsTwo<true, true, false, leftFixed, rightFixed, sharedFixed>,
            mixWholeStepsTwo<true, true, true, leftFixed, rightFixed, sharedFixed>};
}

constexpr std::array<std::array<MixWholeStepsTwo, 4>, 4> kSharedMonoForms = {
    sharedMonoFormsOf<1, 1, 1>(), sharedMonoFormsOf<1, 2, 1>(), sharedMonoFormsOf<2, 1, 1>(),
    sharedMonoFormsOf<2, 2, 1>()};
constexpr std::array<MixWholeStepsTwo, 4> kSharedMonoFormsTwo = sharedMonoFormsOf<2, 2, 2>();

// AVX-512F has fused multiply-adds, which g++ would form from a product and
// a sum; clang forms them only within one expression, which the lanes'
// intrinsics never are.
#if defined(__clang__)
#define ZANTREL_MIX_NO_CONTRACTION
#else
#define ZANTREL_MIX_NO_CONTRACTION optimize("fp-contract=off")
#endif

// mixWholeStepsTwo sixteen frames a vector where the processor has
// AVX-512F: each lane does the eight-lane form's operations in its order,
// so the same bits, with half the loads, stores and operations.
template <bool mono, bool copyLeft, bool copyRight, int32_t leftFixed, int32_t rightFixed, int32_t sharedFixed = 0>
__attribute__((target("avx512f"), ZANTREL_MIX_NO_CONTRACTION)) float
mixWholeStepsSixteen(const float* steps, int32_t stepCount, float from, const float* left, const float* right,
                     float* toLeft, float* toRight, MixFactors mixFactors) noexcept
{
    static_assert(leftFixed <= kMixFactors && rightFixed <= kMixFactors);
    static_assert(sharedFixed == 0
                  || (mono && sharedFixed <= leftFixed && sharedFixed <= rightFixed && leftFixed >= 0));
    __m512 leftFactors[kMixFactors], rightFactors[kMixFactors];
    const int32_t leftCount = leftFixed >= 0 ? leftFixed : std::min(mixFactors.counts[0], kMixFactors);
    const int32_t rightCount = rightFixed >= 0 ? rightFixed : std::min(mixFactors.counts[1], kMixFactors);
    for (int32_t k = 0; k < leftCount; ++k)
        leftFactors[k] = _mm512_set1_ps(mixFactors.factors[0][k]);
    for (int32_t k = 0; k < rightCount; ++k)
        rightFactors[k] = _mm512_set1_ps(mixFactors.factors[1][k]);
    // The frame numbers 1 .. 32 of a step (whole numbers: exact in float).
    const __m512 low = _mm512_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f,
                                      13.0f, 14.0f, 15.0f, 16.0f);
    const __m512 indices[2] = {low, _mm512_add_ps(low, _mm512_set1_ps(16.0f))};
    for (int32_t s = 0; s < stepCount; ++s) {
        const float to = steps[s];
        const __m512 base = _mm512_set1_ps(from);
        const __m512 rise = _mm512_set1_ps((to - from) * (1.0f / 32.0f));
        for (int32_t q = 0; q < 2; ++q) {
            const __m512 gains = _mm512_add_ps(base, _mm512_mul_ps(rise, indices[q]));
            __m512 productLeft = _mm512_mul_ps(_mm512_loadu_ps(left + 16 * q), gains);
            for (int32_t k = 0; k < sharedFixed; ++k)
                productLeft = _mm512_mul_ps(productLeft, leftFactors[k]);
            __m512 productRight = mono ? productLeft : _mm512_mul_ps(_mm512_loadu_ps(right + 16 * q), gains);
            for (int32_t k = sharedFixed; k < leftCount; ++k)
                productLeft = _mm512_mul_ps(productLeft, leftFactors[k]);
            for (int32_t k = sharedFixed; k < rightCount; ++k)
                productRight = _mm512_mul_ps(productRight, rightFactors[k]);
            _mm512_storeu_ps(toLeft + 16 * q, copyLeft ? productLeft
                                                       : _mm512_add_ps(_mm512_loadu_ps(toLeft + 16 * q), productLeft));
            _mm512_storeu_ps(toRight + 16 * q,
                             copyRight ? productRight : _mm512_add_ps(_mm512_loadu_ps(toRight + 16 * q), productRight));
        }
        left += 32;
        right += 32;
        toLeft += 32;
        toRight += 32;
        from = to;
    }
    return from;
}

#undef ZANTREL_MIX_NO_CONTRACTION

template <int32_t leftFixed, int32_t rightFixed> constexpr std::array<MixWholeStepsTwo, 8> mixFormsSixteenOf() noexcept
{
    return {mixWholeStepsSixteen<false, false, false, leftFixed, rightFixed>,
            mixWholeStepsSixteen<false, false, true, leftFixed, rightFixed>,
            mixWholeStepsSixteen<false, true, false, leftFixed, rightFixed>,
            mixWholeStepsSixteen<false, true, true, leftFixed, rightFixed>,
            mixWholeStepsSixteen<true, false, false, leftFixed, rightFixed>,
            mixWholeStepsSixteen<true, false, true, leftFixed, rightFixed>,
            mixWholeStepsSixteen<true, true, false, leftFixed, rightFixed>,
            mixWholeStepsSixteen<true, true, true, leftFixed, rightFixed>};
}

constexpr std::array<std::array<MixWholeStepsTwo, 8>, 6> kMixWholeStepsSixteen = {
    mixFormsSixteenOf<0, 0>(), mixFormsSixteenOf<1, 1>(), mixFormsSixteenOf<1, 2>(), mixFormsSixteenOf<2, 1>(),
    mixFormsSixteenOf<2, 2>(), mixFormsSixteenOf<kAnyFactorCount, kAnyFactorCount>()};

template <int32_t leftFixed, int32_t rightFixed, int32_t sharedFixed>
constexpr std::array<MixWholeStepsTwo, 4> sharedMonoFormsSixteenOf() noexcept
{
    return {mixWholeStepsSixteen<true, false, false, leftFixed, rightFixed, sharedFixed>,
            mixWholeStepsSixteen<true, false, true, leftFixed, rightFixed, sharedFixed>,
            mixWholeStepsSixteen<true, true, false, leftFixed, rightFixed, sharedFixed>,
            mixWholeStepsSixteen<true, true, true, leftFixed, rightFixed, sharedFixed>};
}

constexpr std::array<std::array<MixWholeStepsTwo, 4>, 4> kSharedMonoFormsSixteen = {
    sharedMonoFormsSixteenOf<1, 1, 1>(), sharedMonoFormsSixteenOf<1, 2, 1>(), sharedMonoFormsSixteenOf<2, 1, 1>(),
    sharedMonoFormsSixteenOf<2, 2, 1>()};
constexpr std::array<MixWholeStepsTwo, 4> kSharedMonoFormsTwoSixteen = sharedMonoFormsSixteenOf<2, 2, 2>();

// The eight-lane and the sixteen-lane forms' tables (copies: a form is
// then one load from the table chosen).
struct MixWholeStepsTables {
    std::array<std::array<MixWholeStepsTwo, 8>, 6> general;
    std::array<std::array<MixWholeStepsTwo, 4>, 4> sharedOne;
    std::array<MixWholeStepsTwo, 4> sharedTwo;
};
constexpr MixWholeStepsTables kMixTablesEight{kMixWholeStepsTwo, kSharedMonoForms, kSharedMonoFormsTwo};
constexpr MixWholeStepsTables kMixTablesSixteen{kMixWholeStepsSixteen, kSharedMonoFormsSixteen,
                                                kSharedMonoFormsTwoSixteen};

// How many factors both sides' lists begin with, the same bits on each.
[[gnu::always_inline]] inline int32_t sharedFactorCount(const float (*factors)[kMixFactors], int32_t leftCount,
                                                        int32_t rightCount) noexcept
{
    int32_t k = 0;
    while (k < leftCount && k < rightCount
           && std::bit_cast<uint32_t>(factors[0][k]) == std::bit_cast<uint32_t>(factors[1][k]))
        ++k;
    return k;
}

// The sixteen-lane forms where they run and all four buffers start on a
// 64-byte line (as the engine's buffers do): a vector across two lines
// would cost two accesses. Else the eight-lane forms.
[[gnu::always_inline]] inline const MixWholeStepsTables& mixTablesFor(const float* const* sources,
                                                                      float* const* destinations) noexcept
{
    const uintptr_t lines = reinterpret_cast<uintptr_t>(sources[0]) | reinterpret_cast<uintptr_t>(sources[1])
                            | reinterpret_cast<uintptr_t>(destinations[0])
                            | reinterpret_cast<uintptr_t>(destinations[1]);
    return widestVectorPathsEnabled() && (lines & 63) == 0 ? kMixTablesSixteen : kMixTablesEight;
}

// The form of the whole steps for a mix into two sides (in line: it is
// picked for every voice block).
[[gnu::always_inline]] inline MixWholeStepsTwo mixWholeStepsForm(const MixWholeStepsTables& tables, bool mono,
                                                                 bool copyLeft, bool copyRight, MixFactors mixFactors,
                                                                 int32_t leftCount, int32_t rightCount) noexcept
{
    const int32_t factorForm = mixFactorForm(leftCount, rightCount);
    const int32_t copyForm = (copyLeft ? 2 : 0) + (copyRight ? 1 : 0);
    if (mono && uint32_t(factorForm - 1) < 4u) {
        const int32_t shared = sharedFactorCount(mixFactors.factors, leftCount, rightCount);
        if (shared == 2)
            return tables.sharedTwo[size_t(copyForm)];
        if (shared == 1)
            return tables.sharedOne[size_t(factorForm - 1)][size_t(copyForm)];
    }
    return tables.general[size_t(factorForm)][size_t((mono ? 4 : 0) + copyForm)];
}

// wideRamp's mix into two sides of a block of whole steps (every voice
// block but a short one), on its own: the same products, without the set-up
// of the general walk for the steps such a block does not have.
__attribute__((target("avx2"))) float mixWholeBlock(const float* steps, int32_t frames, BVoice::Ramp& ramp,
                                                    const float* const* sources, float* const* destinations,
                                                    const bool* copy, MixFactors mixFactors) noexcept
{
    const float from = ramp.valid ? ramp.end : steps[0];
    const float firstValue = from + (steps[0] - from) * (1.0f / 32.0f) * 1.0f;
    const int32_t stepCount = frames / 32;
    const int32_t leftCount = mixFactors.factors ? std::min(mixFactors.counts[0], kMixFactors) : 0;
    const int32_t rightCount = mixFactors.factors ? std::min(mixFactors.counts[1], kMixFactors) : 0;
    mixWholeStepsForm(mixTablesFor(sources, destinations), sources[0] == sources[1], copy[0], copy[1], mixFactors,
                      leftCount, rightCount)(
        steps, stepCount, from, sources[0], sources[1], destinations[0], destinations[1], mixFactors);
    ramp.end = steps[stepCount - 1];
    ramp.valid = 1;
    return firstValue;
}

__attribute__((target("avx2"))) float wideRamp(const float* steps, int32_t frames, BVoice::Ramp& ramp,
                                               WideRampUse use, float* out, float* const* channels,
                                               int32_t count, const float* const* sources = nullptr,
                                               const bool* copy = nullptr, MixFactors mixFactors = {}) noexcept
{
    // The constants channel c's products take after the ramp (mix only).
    const auto factorsOf = [&](int32_t c) noexcept { return mixFactors.factors ? mixFactors.factors[c] : nullptr; };
    const auto factorCountOf = [&](int32_t c) noexcept {
        return mixFactors.factors ? std::min(mixFactors.counts[c], kMixFactors) : 0;
    };
    float from = ramp.valid ? ramp.end : steps[0];
    float firstValue = from;
    const int32_t stepCount = (frames + 31) / 32;
    int32_t s = 0;
    if (use == WideRampUse::mix && count == 2 && frames >= 32) {
        // The whole steps (every step but a part one at the end) in one
        // run of their own; the first frame's gain as the run computes it.
        firstValue = from + (steps[0] - from) * (1.0f / 32.0f) * 1.0f;
        s = frames / 32;
        from = mixWholeStepsForm(mixTablesFor(sources, channels), sources[0] == sources[1], copy[0], copy[1],
                                 mixFactors, factorCountOf(0), factorCountOf(1))(
            steps, s, from, sources[0], sources[1], channels[0], channels[1], mixFactors);
    }
    for (; s < stepCount; ++s) {
        const float to = steps[s];
        const float slope = (to - from) * (1.0f / 32.0f);
        const int32_t first = s * 32;
        const int32_t last = std::min(first + 32, frames);
        const __m256 base = _mm256_set1_ps(from);
        const __m256 rise = _mm256_set1_ps(slope);
        // The frame numbers 1 .. 8 within the step, moved on by whole
        // numbers: exact in float, so the same indices as counting them.
        const __m256 firstIndices = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
        int32_t i = first;
        if (last - first == 32) {
            // A whole step: its 32 values in registers, then the pitch
            // ratios stored, or each channel's frames in one run (the
            // pointers and the copy choice read once).
            __m256 gains[4];
            for (int32_t q = 0; q < 4; ++q)
                gains[q] = _mm256_add_ps(
                    base, _mm256_mul_ps(rise, _mm256_add_ps(firstIndices, _mm256_set1_ps(float(8 * q)))));
            if (i == 0)
                firstValue = _mm256_cvtss_f32(gains[0]);
            if (use == WideRampUse::pitchRatios)
                for (int32_t q = 0; q < 4; ++q)
                    _mm256_storeu_ps(out + i + 8 * q, pow2Eight(gains[q]));
            for (int32_t c = 0; c < count; ++c) {
                float* at = channels[c] + i;
                if (use == WideRampUse::multiply) {
                    for (int32_t q = 0; q < 4; ++q)
                        _mm256_storeu_ps(at + 8 * q, _mm256_mul_ps(_mm256_loadu_ps(at + 8 * q), gains[q]));
                } else if (copy[c]) {
                    const float* source = sources[c] + i;
                    for (int32_t q = 0; q < 4; ++q)
                        _mm256_storeu_ps(at + 8 * q, withFactors(_mm256_mul_ps(_mm256_loadu_ps(source + 8 * q), gains[q]),
                                                                 factorsOf(c), factorCountOf(c)));
                } else {
                    const float* source = sources[c] + i;
                    for (int32_t q = 0; q < 4; ++q)
                        _mm256_storeu_ps(at + 8 * q,
                                         _mm256_add_ps(_mm256_loadu_ps(at + 8 * q),
                                                       withFactors(_mm256_mul_ps(_mm256_loadu_ps(source + 8 * q), gains[q]),
                                                                   factorsOf(c), factorCountOf(c))));
                }
            }
            from = to;
            continue;
        }
        for (; i + 8 <= last; i += 8) {
            const __m256 index = _mm256_add_ps(firstIndices, _mm256_set1_ps(float(i - first)));
            const __m256 values = _mm256_add_ps(base, _mm256_mul_ps(rise, index));
            if (i == 0)
                firstValue = _mm256_cvtss_f32(values);
            if (use == WideRampUse::pitchRatios) {
                _mm256_storeu_ps(out + i, pow2Eight(values));
            } else if (use == WideRampUse::multiply) {
                for (int32_t c = 0; c < count; ++c)
                    _mm256_storeu_ps(channels[c] + i, _mm256_mul_ps(_mm256_loadu_ps(channels[c] + i), values));
            } else {
                for (int32_t c = 0; c < count; ++c) {
                    const __m256 product =
                        withFactors(_mm256_mul_ps(_mm256_loadu_ps(sources[c] + i), values), factorsOf(c), factorCountOf(c));
                    _mm256_storeu_ps(channels[c] + i,
                                     copy[c] ? product : _mm256_add_ps(_mm256_loadu_ps(channels[c] + i), product));
                }
            }
        }
        if (i < last) {
            // The step's last frames, as the four-wide form computes them.
            alignas(16) float values[8] = {};
            for (int32_t j = 0; i + j < last; ++j)
                values[j] = from + slope * float(i + j - first + 1);
            if (i == 0)
                firstValue = values[0];
            const int32_t n = last - i;
            if (use == WideRampUse::pitchRatios) {
                alignas(16) float ratios[8];
                _mm_store_ps(ratios, pow2Four(_mm_load_ps(values)));
                _mm_store_ps(ratios + 4, pow2Four(_mm_load_ps(values + 4)));
                std::copy(ratios, ratios + n, out + i);
            } else if (use == WideRampUse::multiply) {
                for (int32_t c = 0; c < count; ++c)
                    for (int32_t j = 0; j < n; ++j)
                        channels[c][i + j] *= values[j];
            } else {
                for (int32_t c = 0; c < count; ++c)
                    for (int32_t j = 0; j < n; ++j)
                        channels[c][i + j] = mixedFrame(channels[c][i + j], sources[c][i + j], values[j], copy[c],
                                                        factorsOf(c), factorCountOf(c));
            }
        }
        from = to;
    }
    ramp.end = steps[stepCount - 1];
    ramp.valid = 1;
    return firstValue;
}

} // namespace

void InterpolateModulation(const float* steps, int32_t frames, BVoice::Ramp& ramp, float* out) noexcept
{
    if (frames <= 0)
        return;
    ramp.start = interpolateSteps(steps, frames, ramp, [out](int32_t i, __m128 values, int32_t count) noexcept {
        storeFrames(out + i, values, count);
    });
}

// g++ 12 takes the 512-bit intrinsics' undefined pass-through operands for
// values read before they are set (they are masked off); the warnings say
// nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// AVX-512F has fused multiply-adds, which g++ would form from a product and
// a sum; clang forms them only within one expression, which the lanes'
// intrinsics never are.
#if defined(__clang__)
#define ZANTREL_RATIOS_NO_CONTRACTION
#else
#define ZANTREL_RATIOS_NO_CONTRACTION optimize("fp-contract=off")
#endif

namespace {

// pow2Eight sixteen lanes at a time: the same operations lane for lane, so
// the same bits.
__attribute__((target("avx512f"), ZANTREL_RATIOS_NO_CONTRACTION, always_inline)) inline __m512
pow2Sixteen(__m512 x) noexcept
{
    x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-126.0f)), _mm512_set1_ps(126.0f));
    const __m512i n = _mm512_cvtps_epi32(x);
    const __m512 f = _mm512_sub_ps(x, _mm512_cvtepi32_ps(n));
    __m512 p = _mm512_set1_ps(kPow2Terms[0]);
    p = _mm512_add_ps(_mm512_mul_ps(p, f), _mm512_set1_ps(kPow2Terms[1]));
    p = _mm512_add_ps(_mm512_mul_ps(p, f), _mm512_set1_ps(kPow2Terms[2]));
    p = _mm512_add_ps(_mm512_mul_ps(p, f), _mm512_set1_ps(kPow2Terms[3]));
    p = _mm512_add_ps(_mm512_mul_ps(p, f), _mm512_set1_ps(kPow2Terms[4]));
    p = _mm512_add_ps(_mm512_mul_ps(p, f), _mm512_set1_ps(kPow2Terms[5]));
    p = _mm512_add_ps(_mm512_mul_ps(p, f), _mm512_set1_ps(kPow2Terms[6]));
    const __m512i scale = _mm512_slli_epi32(_mm512_add_epi32(n, _mm512_set1_epi32(127)), 23);
    return _mm512_mul_ps(p, _mm512_castsi512_ps(scale));
}

// The pitch ratios of a block of whole steps in 512-bit lanes: each step's
// 32 frames as two vectors of the wide walk's values (the frame numbers 1 ..
// 32 are exact, the same products and sums), then their ratios. Answers
// the first frame's value, as the walk does.
__attribute__((target("avx512f"), ZANTREL_RATIOS_NO_CONTRACTION)) float pitchRatiosWholeBlock(
    const float* steps, int32_t frames, BVoice::Ramp& ramp, float* out) noexcept
{
    float from = ramp.valid ? ramp.end : steps[0];
    const int32_t stepCount = frames / 32;
    const __m512 low = _mm512_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f,
                                      13.0f, 14.0f, 15.0f, 16.0f);
    const __m512 high = _mm512_add_ps(low, _mm512_set1_ps(16.0f));
    float firstValue = from;
    for (int32_t s = 0; s < stepCount; ++s) {
        const float to = steps[s];
        const __m512 base = _mm512_set1_ps(from);
        const __m512 rise = _mm512_set1_ps((to - from) * (1.0f / 32.0f));
        const __m512 first = _mm512_add_ps(base, _mm512_mul_ps(rise, low));
        const __m512 second = _mm512_add_ps(base, _mm512_mul_ps(rise, high));
        if (s == 0)
            firstValue = _mm512_cvtss_f32(first);
        _mm512_storeu_ps(out + 32 * s, pow2Sixteen(first));
        _mm512_storeu_ps(out + 32 * s + 16, pow2Sixteen(second));
        from = to;
    }
    ramp.end = steps[stepCount - 1];
    ramp.valid = 1;
    return firstValue;
}

} // namespace

#undef ZANTREL_RATIOS_NO_CONTRACTION
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void InterpolatePitchRatios(const float* steps, int32_t frames, BVoice::Ramp& ramp, float* out) noexcept
{
    if (frames <= 0)
        return;
    if (frames % 32 == 0 && widestVectorPathsEnabled()) {
        ramp.start = pitchRatiosWholeBlock(steps, frames, ramp, out);
        return;
    }
    if (wideVectorPathsEnabled()) {
        ramp.start = wideRamp(steps, frames, ramp, WideRampUse::pitchRatios, out, nullptr, 0);
        return;
    }
    ramp.start = interpolateSteps(steps, frames, ramp, [out](int32_t i, __m128 octaves, int32_t count) noexcept {
        storeFrames(out + i, pow2Four(octaves), count);
    });
}

float SteadyPitchRatio(float octaves) noexcept
{
    // The frame's value as the ramp computes it: from + slope × 1 with the
    // slope (to - from) / 32 of a step that starts where it ends (zero, or
    // a non-number for an infinity), then 2^x of the four-wide form.
    const float value = octaves + (octaves - octaves) * (1.0f / 32.0f) * 1.0f;
    return _mm_cvtss_f32(pow2Four(_mm_set1_ps(value)));
}

void MultiplyByModulationRamp(const float* steps, int32_t frames, BVoice::Ramp& ramp, float* const* channels,
                              int32_t count) noexcept
{
    if (frames <= 0)
        return;
    if (wideVectorPathsEnabled()) {
        ramp.start = wideRamp(steps, frames, ramp, WideRampUse::multiply, nullptr, channels, count);
        return;
    }
    ramp.start = interpolateSteps(steps, frames, ramp, [=](int32_t i, __m128 gains, int32_t n) noexcept {
        for (int32_t c = 0; c < count; ++c) {
            float* at = channels[c] + i;
            if (n == 4) {
                _mm_storeu_ps(at, _mm_mul_ps(_mm_loadu_ps(at), gains));
                continue;
            }
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, gains);
            for (int32_t j = 0; j < n; ++j)
                at[j] *= lanes[j];
        }
    });
}

namespace {

// MixWithModulationRamp's walk of any other block, out of line: its set-up
// and saved registers were paid by the whole-block mix too.
[[gnu::noinline]] void mixWithRampWalk(const float* steps, int32_t frames, BVoice::Ramp& ramp,
                                       const float* const* sources, float* const* destinations, const bool* copy,
                                       int32_t count, const float (*factors)[kMixFactors],
                                       const int32_t* factorCounts) noexcept
{
    if (wideVectorPathsEnabled()) {
        ramp.start = wideRamp(steps, frames, ramp, WideRampUse::mix, nullptr, destinations, count, sources, copy,
                              MixFactors{factors, factorCounts});
        return;
    }
    ramp.start = interpolateSteps(steps, frames, ramp, [=](int32_t i, __m128 gains, int32_t n) noexcept {
        for (int32_t c = 0; c < count; ++c) {
            float* at = destinations[c] + i;
            const float* from = sources[c] + i;
            const float* constants = factors ? factors[c] : nullptr;
            const int32_t constantCount = factors ? std::min(factorCounts[c], kMixFactors) : 0;
            if (n == 4) {
                __m128 product = _mm_mul_ps(_mm_loadu_ps(from), gains);
                for (int32_t k = 0; k < constantCount; ++k)
                    product = _mm_mul_ps(product, _mm_set1_ps(constants[k]));
                _mm_storeu_ps(at, copy[c] ? product : _mm_add_ps(_mm_loadu_ps(at), product));
                continue;
            }
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, gains);
            for (int32_t j = 0; j < n; ++j)
                at[j] = mixedFrame(at[j], from[j], lanes[j], copy[c], constants, constantCount);
        }
    });
}

} // namespace

void MixWithModulationRamp(const float* steps, int32_t frames, BVoice::Ramp& ramp, const float* const* sources,
                           float* const* destinations, const bool* copy, int32_t count,
                           const float (*factors)[kMixFactors], const int32_t* factorCounts) noexcept
{
    if (frames <= 0)
        return;
    if (count == 2 && frames % 32 == 0 && wideVectorPathsEnabled()) {
        ramp.start = mixWholeBlock(steps, frames, ramp, sources, destinations, copy, MixFactors{factors, factorCounts});
        return;
    }
    mixWithRampWalk(steps, frames, ramp, sources, destinations, copy, count, factors, factorCounts);
}

void ConvertPitchBuffer(float* buffer, int32_t frames) noexcept
{
    // Every frame goes through the same four-wide form (the last few through
    // a padded copy), so a frame's ratio does not depend on where it lies.
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(buffer + i, pow2Four(_mm_loadu_ps(buffer + i)));
    if (i < frames) {
        alignas(16) float rest[4] = {};
        std::copy(buffer + i, buffer + frames, rest);
        _mm_store_ps(rest, pow2Four(_mm_load_ps(rest)));
        std::copy(rest, rest + (frames - i), buffer + i);
    }
}

void ApplyModulatedBalance(const float* steps, int32_t frames, BVoice::Ramp& ramp, float pan, float* left,
                           float* right) noexcept
{
    if (frames <= 0)
        return;
    const __m128 offset = _mm_set1_ps(pan);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    ramp.start = interpolateSteps(steps, frames, ramp, [=](int32_t i, __m128 values, int32_t n) noexcept {
        // As ApplyBalanceGain takes them: clamp(v, 0, 1), a non-number 0.
        const __m128 sum = _mm_add_ps(offset, values);
        const __m128 gainLeft = _mm_sub_ps(one, _mm_min_ps(_mm_max_ps(sum, zero), one));
        const __m128 gainRight = _mm_min_ps(_mm_max_ps(_mm_add_ps(sum, one), zero), one);
        if (n == 4) {
            _mm_storeu_ps(left + i, _mm_mul_ps(gainLeft, _mm_loadu_ps(left + i)));
            _mm_storeu_ps(right + i, _mm_mul_ps(gainRight, _mm_loadu_ps(right + i)));
            return;
        }
        alignas(16) float gains[2][4];
        _mm_store_ps(gains[0], gainLeft);
        _mm_store_ps(gains[1], gainRight);
        for (int32_t k = 0; k < n; ++k) {
            left[i + k] = gains[0][k] * left[i + k];
            right[i + k] = gains[1][k] * right[i + k];
        }
    });
}
