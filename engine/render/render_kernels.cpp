#include "render_kernels.h"

#include "buffer_mixing.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>
#include <xmmintrin.h>

namespace {

// clamp(v, 0, 1) with a non-number giving 0, the same as the SSE max/min
// pair below (maxps answers its second operand for a NaN).
inline float clampGain(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

inline __m128 clampGain(__m128 v) noexcept
{
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// Whether [a, a + n) and [b, b + n) share a float.
bool overlaps(const float* a, const float* b, int32_t n) noexcept
{
    return b && a < b + n && b < a + n;
}

// o[j] = gain × x[j] over the groups of four from frame i on (o + i and
// x + i on 16-byte boundaries), the gains of a group being g, g + s, g + 2s,
// g + 3s and each group adding 4s. Leaves i at the first frame not done and
// answers the gain of that frame.
float rampGroups(float* o, const float* x, float g, float s, int32_t& i, int32_t n) noexcept
{
    if (n - i < 4)
        return g;
    __m128 gains = _mm_setr_ps(g, g + s, g + 2.0f * s, g + 3.0f * s);
    const __m128 advance = _mm_set1_ps(4.0f * s);
    for (; n - i >= 4; i += 4) {
        _mm_store_ps(o + i, _mm_mul_ps(_mm_load_ps(x + i), gains));
        gains = _mm_add_ps(gains, advance);
    }
    return _mm_cvtss_f32(gains);
}

// b[i] *= g over the groups of eight from frame i on (any alignment);
// leaves i at the first frame not done. The same multiplies, so the same
// bits as four at a time or one by one.
__attribute__((target("avx2"))) void scaleWide(float* b, float g, int32_t& i, int32_t n) noexcept
{
    const __m256 gains = _mm256_set1_ps(g);
    for (; n - i >= 8; i += 8)
        _mm256_storeu_ps(b + i, _mm256_mul_ps(_mm256_loadu_ps(b + i), gains));
    if (n - i >= 4) {
        _mm_storeu_ps(b + i, _mm_mul_ps(_mm_loadu_ps(b + i), _mm256_castps256_ps128(gains)));
        i += 4;
    }
}

} // namespace

void ApplyGainRamp(float* b, float g, const float* step, int32_t n) noexcept
{
    if (n <= 0 || !b)
        return;
    if (!step && std::fabs(g - 1.0f) < 1e-5f)
        return;
    const float s = step ? *step : 0.0f;
    int32_t i = 0;
    if (!step && n >= 8 && vectorPathsEnabled() && wideVectorPathsEnabled()) {
        // A constant gain: the ramp's additions of a zero step leave g for
        // the first frame and g + 0 for every later one (the same value,
        // but -0 turns into +0), so one multiply per frame eight at a time.
        const float first = b[0] * g;
        g += s;
        scaleWide(b, g, i, n);
        b[0] = first;
    } else if (vectorPathsEnabled()) {
        for (; i < n && !aligned16(b + i); ++i) {
            b[i] *= g;
            g += s;
        }
        g = rampGroups(b, b, g, s, i, n);
    }
    for (; i < n; ++i) {
        b[i] *= g;
        g += s;
    }
}

void CopyWithGainRamp(float* o, const float* x, float g, const float* step, int32_t n) noexcept
{
    if (n <= 0 || !o || !x)
        return;
    const float s = step ? *step : 0.0f;
    int32_t i = 0;
    if (vectorPathsEnabled() && aligned16(o) && aligned16(x))
        g = rampGroups(o, x, g, s, i, n);
    for (; i < n; ++i) {
        o[i] = g * x[i];
        g += s;
    }
}

void ApplyBalanceGain(float* b, const float* m, float p, int32_t side, int32_t n) noexcept
{
    if (n <= 0 || !b || (side != 0 && side != 1))
        return;
    int32_t i = 0;
    if (vectorPathsEnabled()) {
        const __m128 pan = _mm_set1_ps(p);
        const __m128 one = _mm_set1_ps(1.0f);
        for (; n - i >= 4; i += 4) {
            const __m128 sum = m ? _mm_add_ps(pan, _mm_loadu_ps(m + i)) : pan;
            const __m128 gain =
                side == 0 ? _mm_sub_ps(one, clampGain(sum)) : clampGain(_mm_add_ps(sum, one));
            _mm_storeu_ps(b + i, _mm_mul_ps(gain, _mm_loadu_ps(b + i)));
        }
    }
    for (; i < n; ++i) {
        const float sum = m ? p + m[i] : p;
        const float gain = side == 0 ? 1.0f - clampGain(sum) : clampGain(sum + 1.0f);
        b[i] = gain * b[i];
    }
}

// Where the gain and balance pass also puts what it stores: nowhere else,
// written over a second buffer, or added to it (that buffer's frame first,
// as addBuffer adds).
enum class StoredAlso { nowhere, over, added };

// The two products eight frames at a time, the largest magnitude stored
// raised in `peak`; answers the first frame not done. (The index is a
// local: a vector store may alias any object, so a referenced index would be
// stored and loaded again every group.)
template <StoredAlso also>
__attribute__((target("avx2"))) static int32_t gainAndBalanceWide(float* o, const float* x, float g, float balance,
                                                                   int32_t n, __m128& peak, float* mix) noexcept
{
    const __m256 gains = _mm256_set1_ps(g);
    const __m256 balances = _mm256_set1_ps(balance);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 wide = _mm256_setzero_ps();
    int32_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m256 y = _mm256_mul_ps(balances, _mm256_mul_ps(_mm256_loadu_ps(x + i), gains));
        _mm256_storeu_ps(o + i, y);
        if constexpr (also == StoredAlso::over)
            _mm256_storeu_ps(mix + i, y);
        else if constexpr (also == StoredAlso::added)
            _mm256_storeu_ps(mix + i, _mm256_add_ps(_mm256_loadu_ps(mix + i), y));
        wide = _mm256_max_ps(_mm256_and_ps(y, magnitude), wide);
    }
    peak = _mm_max_ps(_mm256_castps256_ps128(wide), _mm256_extractf128_ps(wide, 1));
    return i;
}

template <StoredAlso also>
static float gainAndBalance(float* o, const float* x, float g, float p, int32_t side, int32_t n, float* mix) noexcept
{
    // The balance is one value over the block; the scalar and the SSE
    // clamps give it the same bits, so one computation serves every frame.
    // The peak is peakMagnitude's: maxps answers its second operand when
    // the first is not a number, so such a frame leaves the lanes' peaks
    // alone, and the largest of a set of numbers does not depend on the
    // lane or the order that takes it.
    const float balance = side == 0 ? 1.0f - clampGain(p) : clampGain(p + 1.0f);
    float peak = 0.0f;
    int32_t i = 0;
    if (vectorPathsEnabled()) {
        __m128 lanes = _mm_setzero_ps();
        if (wideVectorPathsEnabled())
            i = gainAndBalanceWide<also>(o, x, g, balance, n, lanes, mix);
        const __m128 gains = _mm_set1_ps(g);
        const __m128 balances = _mm_set1_ps(balance);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (; n - i >= 4; i += 4) {
            const __m128 y = _mm_mul_ps(balances, _mm_mul_ps(_mm_loadu_ps(x + i), gains));
            _mm_storeu_ps(o + i, y);
            if constexpr (also == StoredAlso::over)
                _mm_storeu_ps(mix + i, y);
            else if constexpr (also == StoredAlso::added)
                _mm_storeu_ps(mix + i, _mm_add_ps(_mm_loadu_ps(mix + i), y));
            lanes = _mm_max_ps(_mm_and_ps(y, magnitude), lanes);
        }
        alignas(16) float each[4];
        _mm_store_ps(each, lanes);
        for (const float lane : each)
            peak = lane > peak ? lane : peak;
    }
    for (; i < n; ++i) {
        o[i] = balance * (x[i] * g);
        if constexpr (also == StoredAlso::over)
            mix[i] = o[i];
        else if constexpr (also == StoredAlso::added)
            mix[i] += o[i];
        const float v = std::fabs(o[i]);
        peak = v > peak ? v : peak;
    }
    return peak;
}

float ApplyGainAndBalance(float* o, const float* x, float g, float p, int32_t side, int32_t n) noexcept
{
    if (n <= 0 || !o || !x || (side != 0 && side != 1))
        return 0.0f;
    return gainAndBalance<StoredAlso::nowhere>(o, x, g, p, side, n, nullptr);
}

float ApplyGainAndBalanceMixed(float* o, const float* x, float g, float p, int32_t side, int32_t n, float* mix,
                               bool replace) noexcept
{
    if (n <= 0 || !o || !x || (side != 0 && side != 1))
        return 0.0f;
    if (!mix)
        return gainAndBalance<StoredAlso::nowhere>(o, x, g, p, side, n, nullptr);
    return replace ? gainAndBalance<StoredAlso::over>(o, x, g, p, side, n, mix)
                   : gainAndBalance<StoredAlso::added>(o, x, g, p, side, n, mix);
}

void MixWithSmoothedGain(float* o, const float* x, float* g, float t, const float* m, int32_t n,
                         bool overwrite) noexcept
{
    if (n <= 0 || !o || !x || !g)
        return;
    const float ratio = std::fabs(*g + 1e-12f) / std::fabs(t + 1e-12f);
    if (ratio > 1.001f || !(ratio >= 0.999f)) {
        float gain = *g;
        for (int32_t i = 0; i < n; ++i) {
            const float in = m ? x[i] * m[i] : x[i];
            o[i] = (overwrite ? 0.0f : o[i]) + in * gain;
            gain += (t - gain) * 0.00055555557f + 1e-28f;
        }
        *g = gain;
        return;
    }

    const float gain = *g;
    int32_t i = 0;
    if (n >= 8 && !overlaps(o, x, n) && !overlaps(o, m, n)) {
        const __m128 gv = _mm_set1_ps(gain);
        for (; n - i >= 4; i += 4) {
            __m128 in = _mm_loadu_ps(x + i);
            if (m)
                in = _mm_mul_ps(in, _mm_loadu_ps(m + i));
            const __m128 base = overwrite ? _mm_setzero_ps() : _mm_loadu_ps(o + i);
            _mm_storeu_ps(o + i, _mm_add_ps(base, _mm_mul_ps(in, gv)));
        }
    }
    for (; i < n; ++i) {
        const float in = m ? x[i] * m[i] : x[i];
        o[i] = (overwrite ? 0.0f : o[i]) + in * gain;
    }
}

void ClearChannelTails(float* const* channels, int32_t c, int32_t f, int32_t e) noexcept
{
    if (!channels || f < 0 || e <= f)
        return;
    const int32_t count = e - f;
    const bool vector = vectorPathsEnabled() && count * 4 > 60;
    for (int32_t ch = 0; ch < c; ++ch) {
        float* p = channels[ch];
        if (!p)
            continue;
        p += f;
        if (!vector) {
            std::memset(p, 0, size_t(count) * sizeof(float));
            continue;
        }
        int32_t i = 0;
        const __m128 zero = _mm_setzero_ps();
        for (; count - i >= 4; i += 4)
            _mm_storeu_ps(p + i, zero);
        for (; i < count; ++i)
            p[i] = 0.0f;
    }
}
