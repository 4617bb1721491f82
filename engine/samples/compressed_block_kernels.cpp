// The width-specialised SSE2 delta kernels of the compressed block decoder.
//
// One template builds every width, but each width gets its own straight-line
// loop body: an iteration covers the shortest run of whole 16-byte units that
// ends on a delta boundary (128 / gcd(w, 128) deltas in w / gcd(w, 128)
// units), and inside it every group of four deltas has its word positions and
// shifts fixed at compile time. Per group: the words holding the four deltas'
// low bits are loaded and shuffled into the lanes, and, when a delta
// straddles two words, the following words likewise; each lane is shifted by
// its own bit offset and masked into place, the two parts joined with an OR;
// a left shift by 32 - w and an arithmetic shift back sign-extend the lanes.
// A lane prefix sum plus the running total gives the four sums, which are
// converted, scaled and stored.
//
// Loads never leave the iteration's units, so nothing is read past the
// 64 × w payload bytes; stores cover exactly slots 0..511.

#include "compressed_block_decoder.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <emmintrin.h>

namespace {

template <int W>
struct KernelShape {
    static_assert(W >= 2 && W <= 23);
    static constexpr int kCommon = std::gcd(W, 128);
    static constexpr int kDeltas = 128 / kCommon; // per iteration
    static constexpr int kUnits = W / kCommon;    // 16-byte units per iteration
    static constexpr int kWords = kUnits * 4;
    static constexpr int kIterations = 512 / kDeltas;
    static_assert(kIterations * kUnits * 16 == 64 * W);
};

// Where the four deltas of group G of an iteration lie, relative to the
// iteration's first word.
template <int W, int G>
struct GroupLayout {
    static constexpr int bit(int lane) { return (4 * G + lane) * W; }
    static constexpr int word(int lane) { return bit(lane) / 32; }
    static constexpr int shift(int lane) { return bit(lane) % 32; }
    static constexpr bool straddles(int lane) { return shift(lane) + W > 32; }
    static constexpr bool kAnyStraddles = straddles(0) || straddles(1) || straddles(2) || straddles(3);

    // The 16-byte loads start at these words, kept inside the iteration (the
    // four deltas span at most four words for widths up to 23).
    static constexpr int kLastLoad = KernelShape<W>::kWords - 4;
    static constexpr int kLowLoad = std::min(word(0), kLastLoad);
    static constexpr int kHighLoad = std::min(word(0) + 1, kLastLoad);

    static constexpr int highIndex(int lane) { return straddles(lane) ? word(lane) + 1 - kHighLoad : 0; }
    static constexpr int kLowOrder = (word(0) - kLowLoad) | (word(1) - kLowLoad) << 2
        | (word(2) - kLowLoad) << 4 | (word(3) - kLowLoad) << 6;
    static constexpr int kHighOrder = highIndex(0) | highIndex(1) << 2 | highIndex(2) << 4 | highIndex(3) << 6;

    static_assert(word(3) - kLowLoad <= 3 && word(0) >= kLowLoad);
    static_assert(!straddles(3) || word(3) + 1 - kHighLoad <= 3);
};

template <int Lane>
inline __m128i laneMask() noexcept
{
    return _mm_setr_epi32(Lane == 0 ? -1 : 0, Lane == 1 ? -1 : 0, Lane == 2 ? -1 : 0, Lane == 3 ? -1 : 0);
}

// Lane `Lane` of the group's deltas, unextended, the other lanes 0.
template <int W, int G, int Lane>
inline __m128i placeLane(__m128i low, __m128i high) noexcept
{
    using L = GroupLayout<W, G>;
    constexpr int r = L::shift(Lane);
    __m128i v = _mm_srli_epi32(low, r);
    if constexpr (L::straddles(Lane))
        v = _mm_or_si128(v, _mm_slli_epi32(high, 32 - r));
    return _mm_and_si128(v, laneMask<Lane>());
}

template <int W, int G>
inline void decodeGroup(const uint8_t* iteration, __m128i& total, __m128 factor, float* out) noexcept
{
    using L = GroupLayout<W, G>;
    const __m128i low = _mm_shuffle_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(iteration + 4 * L::kLowLoad)), L::kLowOrder);
    __m128i high = _mm_setzero_si128();
    if constexpr (L::kAnyStraddles)
        high = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(iteration + 4 * L::kHighLoad)),
                                 L::kHighOrder);
    __m128i d = _mm_or_si128(_mm_or_si128(placeLane<W, G, 0>(low, high), placeLane<W, G, 1>(low, high)),
                             _mm_or_si128(placeLane<W, G, 2>(low, high), placeLane<W, G, 3>(low, high)));
    d = _mm_srai_epi32(_mm_slli_epi32(d, 32 - W), 32 - W);
    // Prefix sum across the lanes, on top of the previous group's last sum.
    d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
    d = _mm_add_epi32(d, total);
    total = _mm_shuffle_epi32(d, 0xFF);
    _mm_storeu_ps(out + 4 * G, _mm_mul_ps(_mm_cvtepi32_ps(d), factor));
}

template <int W, int... G>
inline void decodeIteration(const uint8_t* iteration, __m128i& total, __m128 factor, float* out,
                            std::integer_sequence<int, G...>) noexcept
{
    (decodeGroup<W, G>(iteration, total, factor, out), ...);
}

template <int W>
void unpackDeltasFixed(const uint8_t* payload, int32_t start, float* destination, float factor) noexcept
{
    using S = KernelShape<W>;
    __m128i total = _mm_set1_epi32(start);
    const __m128 scale = _mm_set1_ps(factor);
    for (int i = 0; i < S::kIterations; ++i)
        decodeIteration<W>(payload + i * S::kUnits * 16, total, scale, destination + i * S::kDeltas,
                           std::make_integer_sequence<int, S::kDeltas / 4>{});
}

} // namespace

void UnpackDeltas2(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<2>(p, s, d, f); }
void UnpackDeltas3(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<3>(p, s, d, f); }
void UnpackDeltas4(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<4>(p, s, d, f); }
void UnpackDeltas5(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<5>(p, s, d, f); }
void UnpackDeltas6(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<6>(p, s, d, f); }
void UnpackDeltas7(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<7>(p, s, d, f); }
void UnpackDeltas8(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<8>(p, s, d, f); }
void UnpackDeltas9(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<9>(p, s, d, f); }
void UnpackDeltas10(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<10>(p, s, d, f); }
void UnpackDeltas11(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<11>(p, s, d, f); }
void UnpackDeltas12(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<12>(p, s, d, f); }
void UnpackDeltas13(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<13>(p, s, d, f); }
void UnpackDeltas14(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<14>(p, s, d, f); }
void UnpackDeltas15(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<15>(p, s, d, f); }
void UnpackDeltas16(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<16>(p, s, d, f); }
void UnpackDeltas17(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<17>(p, s, d, f); }
void UnpackDeltas18(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<18>(p, s, d, f); }
void UnpackDeltas19(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<19>(p, s, d, f); }
void UnpackDeltas20(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<20>(p, s, d, f); }
void UnpackDeltas21(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<21>(p, s, d, f); }
void UnpackDeltas22(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<22>(p, s, d, f); }
void UnpackDeltas23(const uint8_t* p, int32_t s, float* d, float f) noexcept { unpackDeltasFixed<23>(p, s, d, f); }
