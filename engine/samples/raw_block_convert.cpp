#include "raw_block_convert.h"

#include "compressed_block_decoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

static_assert(std::endian::native == std::endian::little, "samples are read in the host's order");

namespace {

constexpr int kRawBlockValues = 512;

bool overlaps(const uint8_t* payload, std::size_t bytes, const float* destination) noexcept
{
    const auto p = reinterpret_cast<std::uintptr_t>(payload);
    const auto d = reinterpret_cast<std::uintptr_t>(destination);
    return p < d + kRawBlockValues * sizeof(float) && d < p + bytes;
}

// --- One value at a time, from value `first` on ------------------------------

void oneValue16(const uint8_t* payload, float* destination, float factor, int first) noexcept
{
    for (int i = first; i < kRawBlockValues; ++i) {
        const uint8_t* p = payload + 2 * i;
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
        destination[i] = static_cast<float>(value) * factor;
    }
}

void oneValue24(const uint8_t* payload, float* destination, float factor, int first) noexcept
{
    // Each sample is taken as the low three bytes of a 4-byte little-endian
    // read moved to the top of the word, then shifted back arithmetically so
    // that its sign comes from bit 23. The last sample is assembled from its
    // three bytes: a 4-byte read would pass the end of the payload.
    int i = first;
    for (; i < kRawBlockValues - 1; ++i) {
        uint32_t word;
        std::memcpy(&word, payload + 3 * i, sizeof word);
        destination[i] = static_cast<float>(static_cast<int32_t>(word << 8) >> 8) * factor;
    }
    const uint8_t* p = payload + 3 * i;
    const uint32_t top = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16
        | static_cast<uint32_t>(p[2]) << 24;
    destination[i] = static_cast<float>(static_cast<int32_t>(top) >> 8) * factor;
}

void oneValue32(const uint8_t* payload, float* destination, float factor, int first) noexcept
{
    for (int i = first; i < kRawBlockValues; ++i) {
        const uint8_t* p = payload + 4 * i;
        const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
            | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        destination[i] = static_cast<float>(static_cast<int32_t>(bits)) * factor;
    }
}

// --- Eight values a step (SSE2) ----------------------------------------------

void vector16(const uint8_t* payload, float* destination, float factor) noexcept
{
    const __m128 scale = _mm_set1_ps(factor);
    for (int i = 0; i < kRawBlockValues; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + 2 * i));
        // Each 16-bit value into the top half of a lane, then back down with
        // its sign.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(destination + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    }
}

// Four 24-bit values from the 12 bytes at `p` (16 bytes are read).
__m128i four24(const uint8_t* p) noexcept
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ab = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i cd = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    return _mm_srai_epi32(_mm_slli_epi32(_mm_unpacklo_epi64(ab, cd), 8), 8);
}

void vector24(const uint8_t* payload, float* destination, float factor) noexcept
{
    const __m128 scale = _mm_set1_ps(factor);
    // A step reads 16 bytes from 3 i + 12: the steps stop while that stays
    // inside the payload, and the one-value code takes the rest.
    constexpr int kPayloadBytes = 3 * kRawBlockValues;
    int i = 0;
    for (; 3 * i + 12 + 16 <= kPayloadBytes; i += 8) {
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_cvtepi32_ps(four24(payload + 3 * i)), scale));
        _mm_storeu_ps(destination + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(four24(payload + 3 * i + 12)), scale));
    }
    oneValue24(payload, destination, factor, i);
}

void vector32(const uint8_t* payload, float* destination, float factor) noexcept
{
    const __m128 scale = _mm_set1_ps(factor);
    for (int i = 0; i < kRawBlockValues; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(payload + 4 * i + 16));
        _mm_storeu_ps(destination + i, _mm_mul_ps(_mm_cvtepi32_ps(a), scale));
        _mm_storeu_ps(destination + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(b), scale));
    }
}

using OneValue = void (*)(const uint8_t*, float*, float, int) noexcept;
using Vector = void (*)(const uint8_t*, float*, float) noexcept;

void convert(const uint8_t* payload, float* destination, float factor, CompressedDecodeRoute route,
    std::size_t bytes, OneValue oneValue, Vector vector) noexcept
{
    if (overlaps(payload, bytes, destination)) {
        // Writing a float may overwrite values not yet read: read a copy.
        alignas(16) uint8_t copy[4 * kRawBlockValues];
        std::memcpy(copy, payload, bytes);
        oneValue(copy, destination, factor, 0);
    } else if (route == CompressedDecodeRoute::vector) {
        vector(payload, destination, factor);
    } else {
        oneValue(payload, destination, factor, 0);
    }
}

} // namespace

void ConvertRawBlock16(
    const uint8_t* payload, float* destination, float factor, CompressedDecodeRoute route) noexcept
{
    convert(payload, destination, factor, route, 2 * kRawBlockValues, oneValue16, vector16);
}

void ConvertRawBlock24(
    const uint8_t* payload, float* destination, float factor, CompressedDecodeRoute route) noexcept
{
    convert(payload, destination, factor, route, 3 * kRawBlockValues, oneValue24, vector24);
}

void ConvertRawBlock32(
    const uint8_t* payload, float* destination, float factor, CompressedDecodeRoute route) noexcept
{
    convert(payload, destination, factor, route, 4 * kRawBlockValues, oneValue32, vector32);
}

void ConvertRawBlock16(const uint8_t* payload, float* destination, float factor) noexcept
{
    ConvertRawBlock16(payload, destination, factor, compressedDecodeRoute());
}

void ConvertRawBlock24(const uint8_t* payload, float* destination, float factor) noexcept
{
    ConvertRawBlock24(payload, destination, factor, compressedDecodeRoute());
}

void ConvertRawBlock32(const uint8_t* payload, float* destination, float factor) noexcept
{
    ConvertRawBlock32(payload, destination, factor, compressedDecodeRoute());
}
