#include "engine/effects/dsp/polyphase_resampler.h"

#include "engine/effects/dsp/vector_kernels.h"
#include "varave/abcore/kaiser_sinc.h"

#include <algorithm>
#include <cstring>

namespace QV::DSP {

namespace {

constexpr float kBeta = 8.0f;

__m128 reversed(__m128 v) noexcept
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

} // namespace

float PolyphaseResampler::prototype(float t) noexcept
{
    return QV::AB::kaiserSinc(t, static_cast<uint32_t>(kTaps), kBeta);
}

bool PolyphaseResampler::configure(float inputRate, int32_t a, int32_t b, int32_t channels) noexcept
{
    if (mode_ != kUnconfigured && inputRate == inputRate_ && a == a_ && b == b_ && channels == channels_)
        return true;
    mode_ = kUnconfigured;
    if (a <= 0 || b <= 0 || channels < 0 || channels > kMaxChannels)
        return false;
    const int32_t larger = std::max(a, b);
    const int32_t smaller = std::min(a, b);
    if (larger % smaller != 0 || larger / smaller > kMaxFactor)
        return false;

    inputRate_ = inputRate;
    a_ = a;
    b_ = b;
    channels_ = channels;
    factor_ = larger / smaller;
    outputRate_ = static_cast<float>(static_cast<double>(inputRate) * a / b);
    decimatorGain_ = 1.0f;
    latencySeconds_ = 0.0;
    const int32_t L = factor_;
    if (L == 1) {
        mode_ = kCopy;
    } else if (a > b) {
        mode_ = L == 2 ? kUp2 : kUp;
        // Row k weights the 16 newest frames, oldest first: the oldest is
        // 15 frames before the newest, and phase k lies k / L after the
        // frame 8 before the newest.
        for (int32_t k = 1; k < L; ++k)
            for (int32_t q = 0; q < kTaps; ++q)
                rows_[k - 1][q] = prototype(7.0f - static_cast<float>(q) + static_cast<float>(k) / L);
        if (inputRate > 0.0f)
            latencySeconds_ = kLatencyFrames / static_cast<double>(inputRate);
    } else {
        mode_ = L == 2 ? kDown2 : kDown;
        decimatorGain_ = 1.0f / static_cast<float>(L);
        // The 16 L weights, oldest first; the newest frame sits at
        // 8 frames of the lower rate before the centre of the window.
        const int32_t length = kTaps * L;
        for (int32_t q = 0; q < length; ++q)
            decimator_[q]
                = prototype(8.0f - static_cast<float>(q + 1) / static_cast<float>(L)) * decimatorGain_;
        if (inputRate > 0.0f)
            latencySeconds_ = kLatencyFrames * L / static_cast<double>(inputRate);
    }
    clearChannels();
    return true;
}

void PolyphaseResampler::resetState() noexcept
{
    clearChannels();
}

void PolyphaseResampler::clearChannels() noexcept
{
    for (Channel& ch : state_) {
        std::memset(ch.history, 0, sizeof ch.history);
        ch.phase = 0;
    }
}

int32_t PolyphaseResampler::run(const float* const* inputs, int32_t inputLength, float* const* outputs,
    int32_t outputLength, int32_t channels, int32_t firstChannel) noexcept
{
    if (mode_ == kUnconfigured || channels <= 0 || firstChannel < 0 || !inputs || !outputs)
        return 0;
    const int32_t last = std::min(firstChannel + channels, channels_);
    const int32_t n = std::max(inputLength, 0);
    const int32_t room = std::max(outputLength, 0);
    int32_t written = 0;
    for (int32_t c = firstChannel; c < last; ++c) {
        const float* in = inputs[c - firstChannel];
        float* out = outputs[c - firstChannel];
        if (!in || !out)
            continue;
        Channel& ch = state_[c];
        switch (mode_) {
        case kCopy:
            written = std::min(n, room);
            std::memmove(out, in, static_cast<std::size_t>(written) * sizeof(float));
            break;
        case kUp:
            written = runUp(in, n, out, room, ch);
            break;
        case kUp2:
            written = runUp2(in, n, out, room, ch);
            break;
        case kDown:
            written = runDown(in, n, out, room, ch);
            break;
        case kDown2:
            written = runDown2(in, n, out, room, ch);
            break;
        case kUnconfigured:
            break;
        }
    }
    return written;
}

template <class Frame>
void PolyphaseResampler::slide(
    Channel& ch, const float* in, int32_t n, int32_t length, Frame&& frame) noexcept
{
    // The history and a chunk of input side by side, so that every frame's
    // window is one run of memory read by four-wide loads.
    constexpr int32_t kChunk = 256;
    float buffer[kHistory + kChunk];
    const std::size_t historyBytes = static_cast<std::size_t>(length) * sizeof(float);
    for (int32_t done = 0; done < n;) {
        const int32_t m = std::min(kChunk, n - done);
        std::memcpy(buffer, ch.history, historyBytes);
        std::memcpy(buffer + length, in + done, static_cast<std::size_t>(m) * sizeof(float));
        for (int32_t j = 0; j < m; ++j)
            frame(buffer + j + 1);
        std::memcpy(ch.history, buffer + m, historyBytes);
        done += m;
    }
}

int32_t PolyphaseResampler::runUp(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    const int32_t L = factor_;
    int32_t written = 0;
    slide(ch, in, n, kTaps, [&](const float* window) noexcept {
        if (written < room)
            out[written++] = window[kLatencyFrames - 1];
        for (int32_t k = 1; k < L; ++k) {
            const float sum = dotProduct(rows_[k - 1], window, kTaps);
            if (written < room)
                out[written++] = sum;
        }
    });
    return written;
}

int32_t PolyphaseResampler::runUp2(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    // The half-way phase is symmetric about the window's centre: the window
    // folded onto itself meets eight weights.
    const __m128 low = _mm_loadu_ps(rows_[0]);
    const __m128 high = _mm_loadu_ps(rows_[0] + 4);
    int32_t written = 0;
    slide(ch, in, n, kTaps, [&](const float* window) noexcept {
        const __m128 first = _mm_add_ps(_mm_loadu_ps(window), reversed(_mm_loadu_ps(window + 12)));
        const __m128 second = _mm_add_ps(_mm_loadu_ps(window + 4), reversed(_mm_loadu_ps(window + 8)));
        const float sum = horizontalSum(_mm_add_ps(_mm_mul_ps(low, first), _mm_mul_ps(high, second)));
        if (written < room)
            out[written++] = window[kLatencyFrames - 1];
        if (written < room)
            out[written++] = sum;
    });
    return written;
}

int32_t PolyphaseResampler::runDown(
    const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    const int32_t L = factor_;
    const int32_t length = kTaps * L;
    int32_t written = 0;
    slide(ch, in, n, length, [&](const float* window) noexcept {
        const bool completes = ch.phase == 0;
        if (++ch.phase == L)
            ch.phase = 0;
        if (completes && written < room)
            out[written++] = dotProduct(decimator_, window, length);
    });
    return written;
}

int32_t PolyphaseResampler::runDown2(
    const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    // Every other input frame completes an output frame, and of the 32
    // weights only the centre and the half-way taps are not 0: the sum takes
    // the centre and the even taps, which pair up about it.
    constexpr int32_t length = 2 * kTaps;
    const float middle = decimator_[kTaps - 1];
    alignas(16) float even[kTaps / 2];
    for (int32_t k = 0; k < kTaps / 2; ++k)
        even[k] = decimator_[2 * k];
    const __m128 low = _mm_load_ps(even);
    const __m128 high = _mm_load_ps(even + 4);
    int32_t written = 0;
    slide(ch, in, n, length, [&](const float* window) noexcept {
        const bool completes = ch.phase == 0;
        ch.phase ^= 1;
        if (!completes || written >= room)
            return;
        // window[2k] for k = 0 .. 7 and its partners window[30 - 2k].
        const __m128 a
            = _mm_shuffle_ps(_mm_loadu_ps(window), _mm_loadu_ps(window + 4), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b
            = _mm_shuffle_ps(_mm_loadu_ps(window + 8), _mm_loadu_ps(window + 12), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 c
            = _mm_shuffle_ps(_mm_loadu_ps(window + 16), _mm_loadu_ps(window + 20), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 d
            = _mm_shuffle_ps(_mm_loadu_ps(window + 24), _mm_loadu_ps(window + 28), _MM_SHUFFLE(2, 0, 2, 0));
        // a = w0 w2 w4 w6, b = w8 .. w14, c = w16 .. w22, d = w24 .. w30; the
        // partners of a are w30 .. w24 (d reversed), of b w22 .. w16.
        const __m128 first = _mm_add_ps(a, reversed(d));
        const __m128 second = _mm_add_ps(b, reversed(c));
        out[written++] = middle * window[kTaps - 1]
            + horizontalSum(_mm_add_ps(_mm_mul_ps(low, first), _mm_mul_ps(high, second)));
    });
    return written;
}

} // namespace QV::DSP
