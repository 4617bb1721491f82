/*
 * Moves samples between interleaved stream memory and separate float channels, in both directions.
 * The general routines walk one channel at a time through loadSample and storeSample, while the
 * stereo forms take four frames per step where SSE2 is present and leave the rest to a scalar loop
 * with the same conversions. The ring piece functions build on these: stereo pieces go through a
 * stack buffer in runs of at most 256 frames, and a running frame count carries over from the
 * first piece to the second. No state is kept between calls.
 */
#include "host/sample_transfer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QV::QSA {

namespace {

constexpr float kInt16Scale = 32767.0f;
// The same expression as in fromStreamInt16, so the vector and scalar paths multiply by the
// identical float. Dividing by 32767 instead could round the last bit differently.
constexpr float kInt16Inverse = 1.0f / 32767.0f;

// Unaligned loads and stores of single samples: stream buffers carry no
// alignment promise.
template <class T> T loadSample(const void* base, size_t index) noexcept
{
    T value;
    std::memcpy(&value, static_cast<const T*>(base) + index, sizeof value);
    return value;
}

template <class T> void storeSample(void* base, size_t index, T value) noexcept
{
    std::memcpy(static_cast<T*>(base) + index, &value, sizeof value);
}

#if defined(__SSE2__)
// Four engine samples as 32-bit integers, as toStreamInt16 computes them.
inline __m128i toInt16Lanes(__m128 samples) noexcept
{
    __m128 v = _mm_mul_ps(samples, _mm_set1_ps(kInt16Scale));
    // A NaN lane compares as unordered with itself and gets an all-zero mask, so the AND turns it
    // into 0. This has to come before the minimum, which returns its second operand for a NaN and
    // would give 32767.
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(v, _mm_set1_ps(kInt16Scale));
    v = _mm_max_ps(v, _mm_set1_ps(-kInt16Scale));
    // Truncates like the scalar cast. The rounding conversion would by default give 16384 for a
    // sample of 0.5, where toStreamInt16 gives 16383.
    return _mm_cvttps_epi32(v);
}
#endif

} // namespace

// 0.5 scales to 16383.5 and truncates to 16383; 1.5 scales to 49150.5 and is held at 32767. The
// clamp must precede the casts, because converting a float outside the integer's range is
// undefined.
int16_t toStreamInt16(float sample) noexcept
{
    float v = sample * kInt16Scale;
    // Only NaN differs from itself. Without this exit it would fail the first comparison below and
    // come out as 32767.
    if (v != v)
        return 0;
    // The same comparisons as the vector path's minimum and maximum.
    v = v < kInt16Scale ? v : kInt16Scale;
    v = v > -kInt16Scale ? v : -kInt16Scale;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

void interleaveFrames(const float* const* channels, uint32_t channelCount, void* stream,
    uint32_t streamChannels, StreamSamples kind, uint32_t frames) noexcept
{
    for (uint32_t c = 0; c < streamChannels; ++c) {
        // A null table, an index past channelCount and a null entry all lead to a null source, for
        // which the loop writes zeros, so no stream sample keeps its old content.
        const float* source = c < channelCount && channels != nullptr ? channels[c] : nullptr;
        for (uint32_t f = 0; f < frames; ++f) {
            // Widened before the multiplication so that the product cannot wrap at 32 bits. With 6
            // stream channels, channel 2 of frame 3 is sample 20.
            const size_t at = size_t(f) * streamChannels + c;
            const float sample = source != nullptr ? source[f] : 0.0f;
            if (kind == StreamSamples::float32)
                storeSample<float>(stream, at, sample);
            else
                storeSample<int16_t>(stream, at, toStreamInt16(sample));
        }
    }
}

void deinterleaveFrames(const void* stream, uint32_t streamChannels, StreamSamples kind, float* const* channels,
    uint32_t channelCount, uint32_t frames) noexcept
{
    for (uint32_t c = 0; c < channelCount && c < streamChannels && channels != nullptr; ++c) {
        float* target = channels[c];
        if (target == nullptr)
            continue;
        for (uint32_t f = 0; f < frames; ++f) {
            const size_t at = size_t(f) * streamChannels + c;
            target[f] = kind == StreamSamples::float32 ? loadSample<float>(stream, at)
                                                       : fromStreamInt16(loadSample<int16_t>(stream, at));
        }
    }
}

// Unlike the general routines, the stereo forms do not test for null: the table and both of its
// channels must be present.
void transferStereoFrames(const float* const* channels, float* stream, uint32_t frames) noexcept
{
    const float* left = channels[0];
    const float* right = channels[1];
    uint32_t f = 0;
#if defined(__SSE2__)
    // Leaves at most three frames to the scalar loop: of 10 frames, 0 to 7 are done here and 8 and
    // 9 below.
    for (; f + 4 <= frames; f += 4) {
        const __m128 l = _mm_loadu_ps(left + f);
        const __m128 r = _mm_loadu_ps(right + f);
        // The low unpack gives l0 r0 l1 r1 and the high one l2 r2 l3 r3, which is stream order.
        _mm_storeu_ps(stream + 2 * f, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(stream + 2 * f + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; f < frames; ++f) {
        stream[2 * f] = left[f];
        stream[2 * f + 1] = right[f];
    }
}

void transferStereoFrames(const float* const* channels, int16_t* stream, uint32_t frames) noexcept
{
    const float* left = channels[0];
    const float* right = channels[1];
    uint32_t f = 0;
#if defined(__SSE2__)
    for (; f + 4 <= frames; f += 4) {
        const __m128i l = toInt16Lanes(_mm_loadu_ps(left + f));
        const __m128i r = toInt16Lanes(_mm_loadu_ps(right + f));
        // Every lane is within ±32767, so the saturating pack only narrows.
        const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(stream + 2 * f), packed);
    }
#endif
    for (; f < frames; ++f) {
        stream[2 * f] = toStreamInt16(left[f]);
        stream[2 * f + 1] = toStreamInt16(right[f]);
    }
}

void transferStereoFrames(const float* stream, float* const* channels, uint32_t frames) noexcept
{
    float* left = channels[0];
    float* right = channels[1];
    uint32_t f = 0;
#if defined(__SSE2__)
    for (; f + 4 <= frames; f += 4) {
        const __m128 a = _mm_loadu_ps(stream + 2 * f);
        const __m128 b = _mm_loadu_ps(stream + 2 * f + 4);
        // a holds l0 r0 l1 r1 and b holds l2 r2 l3 r3, so lanes 0 and 2 of each are the left
        // samples and lanes 1 and 3 the right ones.
        _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; f < frames; ++f) {
        left[f] = stream[2 * f];
        right[f] = stream[2 * f + 1];
    }
}

void transferStereoFrames(const int16_t* stream, float* const* channels, uint32_t frames) noexcept
{
    float* left = channels[0];
    float* right = channels[1];
    uint32_t f = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kInt16Inverse);
    for (; f + 4 <= frames; f += 4) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stream + 2 * f));
        // Sign-extend: each 16-bit sample moves to the top of a 32-bit lane
        // and is shifted back down arithmetically.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 16);
        // The same for the last two frames: -2 is 0xFFFE, doubled to 0xFFFEFFFE, and the shift
        // leaves 0xFFFFFFFE, again -2.
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(pairs, pairs), 16);
        const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(low), scale);
        const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(high), scale);
        _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; f < frames; ++f) {
        left[f] = fromStreamInt16(stream[2 * f]);
        right[f] = fromStreamInt16(stream[2 * f + 1]);
    }
}

uint32_t captureStereoPieces(const RingPieces& pieces, float* const* channels, uint32_t capacity) noexcept
{
    uint32_t done = 0;
    const std::pair<const void*, uint32_t> parts[2] = { { pieces.first, pieces.firstBytes },
        { pieces.second, pieces.secondBytes } };
    for (const auto& [data, bytes] : parts) {
        if (data == nullptr)
            continue;
        // Bytes short of a whole frame are ignored, and the second piece gets only the room the
        // first one left: 1600 and 1200 bytes with a capacity of 500 give 400 and then 100 frames.
        const uint32_t frames = std::min(bytes / 4, capacity - done);
        float* const at[2] = { channels[0] + done, channels[1] + done };
        // The piece may sit at any byte of the ring: copy it to aligned
        // 16-bit storage a run at a time.
        int16_t run[512];
        for (uint32_t f = 0; f < frames;) {
            // run holds 512 samples, which is 256 stereo frames; longer pieces take several
            // rounds.
            const uint32_t n = std::min<uint32_t>(frames - f, 256);
            std::memcpy(run, static_cast<const uint8_t*>(data) + size_t(f) * 4, size_t(n) * 4);
            float* const part[2] = { at[0] + f, at[1] + f };
            transferStereoFrames(run, part, n);
            f += n;
        }
        done += frames;
    }
    return done;
}

uint32_t renderStereoPieces(
    const float* const* channels, uint32_t frames, uint32_t streamChannels, const RingPieces& pieces) noexcept
{
    // Also keeps a zero channel count away from the division below.
    if (streamChannels < 2)
        return 0;
    uint32_t done = 0;
    const std::pair<void*, uint32_t> parts[2] = { { pieces.first, pieces.firstBytes },
        { pieces.second, pieces.secondBytes } };
    for (const auto& [data, bytes] : parts) {
        if (data == nullptr)
            continue;
        const uint32_t count = std::min(bytes / (2 * streamChannels), frames - done);
        auto* out = static_cast<uint8_t*>(data);
        if (streamChannels == 2) {
            int16_t run[512];
            for (uint32_t f = 0; f < count;) {
                const uint32_t n = std::min<uint32_t>(count - f, 256);
                const float* const part[2] = { channels[0] + done + f, channels[1] + done + f };
                transferStereoFrames(part, run, n);
                std::memcpy(out + size_t(f) * 4, run, size_t(n) * 4);
                f += n;
            }
        } else {
            // The stereo forms write samples without gaps, so wider frames are stored one sample
            // at a time to step over the other positions.
            for (uint32_t f = 0; f < count; ++f) {
                storeSample<int16_t>(out, size_t(f) * streamChannels, toStreamInt16(channels[0][done + f]));
                storeSample<int16_t>(out, size_t(f) * streamChannels + 1, toStreamInt16(channels[1][done + f]));
            }
        }
        done += count;
    }
    return done;
}

} // namespace QV::QSA
