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
// raised in `peak` and, with `takesSource`, the largest magnitude read in
// `sourcePeak`; answers the first frame not done. Two groups of eight a
// step, each with peaks of its own (the largest of a set of numbers does
// not depend on the order that takes it), so that the loop's own count and
// the peaks' chains cost half. (The index is a local: a vector store may
// alias any object, so a referenced index would be stored and loaded again
// every group.)
// Frame i of the second buffer (none where the pass stores nowhere else).
template <StoredAlso also> inline float* mixAt(float* mix, int32_t i) noexcept
{
    if constexpr (also == StoredAlso::nowhere)
        return nullptr;
    else
        return mix + i;
}

template <StoredAlso also, bool takesSource>
__attribute__((target("avx2"), always_inline)) inline void gainAndBalanceEight(float* o, const float* x,
                                                                              __m256 gains, __m256 balances,
                                                                              __m256 magnitude, __m256& peak,
                                                                              __m256& sourcePeak, float* mix) noexcept
{
    const __m256 in = _mm256_loadu_ps(x);
    const __m256 y = _mm256_mul_ps(balances, _mm256_mul_ps(in, gains));
    _mm256_storeu_ps(o, y);
    if constexpr (also == StoredAlso::over)
        _mm256_storeu_ps(mix, y);
    else if constexpr (also == StoredAlso::added)
        _mm256_storeu_ps(mix, _mm256_add_ps(_mm256_loadu_ps(mix), y));
    peak = _mm256_max_ps(_mm256_and_ps(y, magnitude), peak);
    if constexpr (takesSource)
        sourcePeak = _mm256_max_ps(_mm256_and_ps(in, magnitude), sourcePeak);
}

template <StoredAlso also, bool takesSource>
__attribute__((target("avx2"))) static int32_t gainAndBalanceWide(float* o, const float* x, float g, float balance,
                                                                   int32_t n, __m128& peak, __m128& sourcePeak,
                                                                   float* mix) noexcept
{
    const __m256 gains = _mm256_set1_ps(g);
    const __m256 balances = _mm256_set1_ps(balance);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 wide[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    __m256 wideSource[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    int32_t i = 0;
    for (; n - i >= 16; i += 16) {
        gainAndBalanceEight<also, takesSource>(o + i, x + i, gains, balances, magnitude, wide[0], wideSource[0],
                                               mixAt<also>(mix, i));
        gainAndBalanceEight<also, takesSource>(o + i + 8, x + i + 8, gains, balances, magnitude, wide[1],
                                               wideSource[1], mixAt<also>(mix, i + 8));
    }
    if (n - i >= 8) {
        gainAndBalanceEight<also, takesSource>(o + i, x + i, gains, balances, magnitude, wide[0], wideSource[0],
                                               mixAt<also>(mix, i));
        i += 8;
    }
    const __m256 stored = _mm256_max_ps(wide[0], wide[1]);
    peak = _mm_max_ps(_mm256_castps256_ps128(stored), _mm256_extractf128_ps(stored, 1));
    if constexpr (takesSource) {
        const __m256 read = _mm256_max_ps(wideSource[0], wideSource[1]);
        sourcePeak = _mm_max_ps(_mm256_castps256_ps128(read), _mm256_extractf128_ps(read, 1));
    }
    return i;
}

// The largest of four lanes' magnitudes and `peak`, as peakMagnitude ends.
static float largestLane(__m128 lanes, float peak) noexcept
{
    alignas(16) float each[4];
    _mm_store_ps(each, lanes);
    for (const float lane : each)
        peak = lane > peak ? lane : peak;
    return peak;
}

template <StoredAlso also, bool takesSource>
static float gainAndBalance(float* o, const float* x, float g, float p, int32_t side, int32_t n, float* mix,
                            float* sourcePeak) noexcept
{
    // The balance is one value over the block; the scalar and the SSE
    // clamps give it the same bits, so one computation serves every frame.
    // The peaks are peakMagnitude's: maxps answers its second operand when
    // the first is not a number, so such a frame leaves the lanes' peaks
    // alone, and the largest of a set of numbers does not depend on the
    // lane or the order that takes it. The source's frame is read before
    // the product is stored (o may be x).
    const float balance = side == 0 ? 1.0f - clampGain(p) : clampGain(p + 1.0f);
    float peak = 0.0f;
    float readPeak = 0.0f;
    int32_t i = 0;
    if (vectorPathsEnabled()) {
        __m128 lanes = _mm_setzero_ps();
        __m128 sourceLanes = _mm_setzero_ps();
        if (wideVectorPathsEnabled())
            i = gainAndBalanceWide<also, takesSource>(o, x, g, balance, n, lanes, sourceLanes, mix);
        const __m128 gains = _mm_set1_ps(g);
        const __m128 balances = _mm_set1_ps(balance);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (; n - i >= 4; i += 4) {
            const __m128 in = _mm_loadu_ps(x + i);
            const __m128 y = _mm_mul_ps(balances, _mm_mul_ps(in, gains));
            _mm_storeu_ps(o + i, y);
            if constexpr (also == StoredAlso::over)
                _mm_storeu_ps(mix + i, y);
            else if constexpr (also == StoredAlso::added)
                _mm_storeu_ps(mix + i, _mm_add_ps(_mm_loadu_ps(mix + i), y));
            lanes = _mm_max_ps(_mm_and_ps(y, magnitude), lanes);
            if constexpr (takesSource)
                sourceLanes = _mm_max_ps(_mm_and_ps(in, magnitude), sourceLanes);
        }
        peak = largestLane(lanes, peak);
        if constexpr (takesSource)
            readPeak = largestLane(sourceLanes, readPeak);
    }
    for (; i < n; ++i) {
        const float in = x[i];
        o[i] = balance * (in * g);
        if constexpr (also == StoredAlso::over)
            mix[i] = o[i];
        else if constexpr (also == StoredAlso::added)
            mix[i] += o[i];
        const float v = std::fabs(o[i]);
        peak = v > peak ? v : peak;
        if constexpr (takesSource) {
            const float r = std::fabs(in);
            readPeak = r > readPeak ? r : readPeak;
        }
    }
    if constexpr (takesSource)
        *sourcePeak = readPeak;
    return peak;
}

template <bool takesSource>
static float gainAndBalanceInto(float* o, const float* x, float g, float p, int32_t side, int32_t n, float* mix,
                                bool replace, float* sourcePeak) noexcept
{
    if (!mix)
        return gainAndBalance<StoredAlso::nowhere, takesSource>(o, x, g, p, side, n, nullptr, sourcePeak);
    return replace ? gainAndBalance<StoredAlso::over, takesSource>(o, x, g, p, side, n, mix, sourcePeak)
                   : gainAndBalance<StoredAlso::added, takesSource>(o, x, g, p, side, n, mix, sourcePeak);
}

float ApplyGainAndBalance(float* o, const float* x, float g, float p, int32_t side, int32_t n) noexcept
{
    if (n <= 0 || !o || !x || (side != 0 && side != 1))
        return 0.0f;
    return gainAndBalance<StoredAlso::nowhere, false>(o, x, g, p, side, n, nullptr, nullptr);
}

float ApplyGainAndBalanceMixed(float* o, const float* x, float g, float p, int32_t side, int32_t n, float* mix,
                               bool replace, float* sourcePeak) noexcept
{
    if (n <= 0 || !o || !x || (side != 0 && side != 1)) {
        if (sourcePeak)
            *sourcePeak = 0.0f;
        return 0.0f;
    }
    return sourcePeak ? gainAndBalanceInto<true>(o, x, g, p, side, n, mix, replace, sourcePeak)
                      : gainAndBalanceInto<false>(o, x, g, p, side, n, mix, replace, nullptr);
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
