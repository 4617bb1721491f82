#pragma once
// Four-wide kernels of the effects' inner loops: the largest value of a
// window (the look-ahead holds of the limiter and the legacy compressor)
// and the weighted sum of a window (the resampler's taps). Lengths are
// multiples of 4; the pointers need no alignment.
//
// Threads: pure functions; render thread, no allocation.

#include <cstdint>

#include <xmmintrin.h>

namespace QV::DSP {

// The largest of v[0 .. n - 1], n a positive multiple of 4.
inline float largestOf(const float* v, int32_t n) noexcept
{
    __m128 m = _mm_loadu_ps(v);
    for (int32_t i = 4; i < n; i += 4)
        m = _mm_max_ps(m, _mm_loadu_ps(v + i));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

// The sum of the four lanes.
inline float horizontalSum(__m128 v) noexcept
{
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

// Σ a[i] b[i] over i < n, n a positive multiple of 4. Two running sums
// halve the chain of dependent additions.
inline float dotProduct(const float* a, const float* b, int32_t n) noexcept
{
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(a), _mm_loadu_ps(b));
    __m128 other = _mm_setzero_ps();
    int32_t i = 4;
    for (; i + 8 <= n; i += 8) {
        other = _mm_add_ps(other, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    }
    if (i < n)
        other = _mm_add_ps(other, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    return horizontalSum(_mm_add_ps(sum, other));
}

} // namespace QV::DSP
