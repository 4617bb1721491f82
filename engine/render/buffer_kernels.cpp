#include "engine/render/buffer_kernels.h"

#include "engine/parameters/exp2_table.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_kernels.h"

#include <cmath>
#include <cstdint>

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

namespace {

// QV::DSP::fastPow2 on four lanes, step for step.
inline __m128 fastPow2x4(__m128 a) noexcept
{
    // Constants first: a lane that is not a number takes the low end.
    a = _mm_min_ps(_mm_set1_ps(127.0f), _mm_max_ps(_mm_set1_ps(-126.0f), a));
    // floor: truncation, one less where that rounded up (negative values).
    __m128 floor = _mm_cvtepi32_ps(_mm_cvttps_epi32(a));
    floor = _mm_sub_ps(floor, _mm_and_ps(_mm_cmpgt_ps(floor, a), _mm_set1_ps(1.0f)));
    const __m128 f = _mm_sub_ps(a, floor);
    const __m128 correction = _mm_mul_ps(_mm_sub_ps(f, _mm_mul_ps(f, f)), _mm_set1_ps(0.33971f));
    const __m128 biased =
        _mm_mul_ps(_mm_sub_ps(_mm_add_ps(a, _mm_set1_ps(127.0f)), correction), _mm_set1_ps(8388608.0f));
    return _mm_castsi128_ps(_mm_cvttps_epi32(biased));
}

} // namespace

void multiplyBuffers(float* destination, const float* source, int32_t count) noexcept
{
    int32_t i = 0;
    if (count >= 4 && vectorPathsEnabled() && aligned16(destination) && aligned16(source))
        for (; i + 4 <= count; i += 4)
            _mm_store_ps(destination + i, _mm_mul_ps(_mm_load_ps(destination + i), _mm_load_ps(source + i)));
    for (; i < count; ++i)
        destination[i] *= source[i];
}

void exp2InPlace(float* values, int32_t count) noexcept
{
    int32_t i = 0;
    if (vectorPathsEnabled())
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(values + i, fastPow2x4(_mm_loadu_ps(values + i)));
    for (; i < count; ++i)
        values[i] = QV::DSP::fastPow2(values[i]);
}

void clampNegativeToZero(float* values, int32_t count) noexcept
{
    int32_t i = 0;
    if (count >= 4 && vectorPathsEnabled() && aligned16(values))
        // max(0, x): a lane that is not a number stays one, and -0 stays.
        for (; i + 4 <= count; i += 4)
            _mm_store_ps(values + i, _mm_max_ps(_mm_setzero_ps(), _mm_load_ps(values + i)));
    for (; i < count; ++i)
        if (values[i] < 0.0f)
            values[i] = 0.0f;
}

namespace {

// peakMagnitude's sixteen-wide loop: its lanes folded into the two
// four-wide peaks the rest goes on from; answers the first frame not done.
__attribute__((target("avx2"))) int32_t peakMagnitudeWide(const float* x, int32_t count, __m128& a,
                                                           __m128& b) noexcept
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 wa = _mm256_setzero_ps();
    __m256 wb = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        wa = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i), magnitude), wa);
        wb = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i + 8), magnitude), wb);
    }
    a = _mm_max_ps(_mm256_castps256_ps128(wa), _mm256_extractf128_ps(wa, 1));
    b = _mm_max_ps(_mm256_castps256_ps128(wb), _mm256_extractf128_ps(wb, 1));
    return i;
}

} // namespace

float peakMagnitude(const float* x, int32_t count) noexcept
{
    float peak = 0.0f;
    int32_t i = 0;
    if (count >= 8 && vectorPathsEnabled()) {
        // maxps answers its second operand when the first is not a number,
        // so such a lane keeps its peak; the magnitudes are never -0, and
        // the largest of a set of numbers does not depend on the order
        // (nor on how many lanes take it: sixteen on the wide route).
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 a = _mm_setzero_ps();
        __m128 b = _mm_setzero_ps();
        if (count >= 16 && wideVectorPathsEnabled())
            i = peakMagnitudeWide(x, count, a, b);
        for (; i + 8 <= count; i += 8) {
            a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), a);
            b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 4), magnitude), b);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_max_ps(a, b));
        for (const float lane : lanes)
            peak = lane > peak ? lane : peak;
    }
    for (; i < count; ++i) {
        const float v = std::fabs(x[i]);
        peak = v > peak ? v : peak;
    }
    return peak;
}

float* filterStateBlock(float* stateArea, int32_t voice, int32_t region) noexcept
{
    const uintptr_t at = (reinterpret_cast<uintptr_t>(stateArea) + 15u) & ~uintptr_t(15u);
    return reinterpret_cast<float*>(at) + (int64_t(voice) * 128 + int64_t(region) * 3200);
}
