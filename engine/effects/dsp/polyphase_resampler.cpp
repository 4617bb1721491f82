#include "engine/effects/dsp/polyphase_resampler.h"

#include "varave/abcore/kaiser_sinc.h"

#include <algorithm>
#include <cstring>

namespace QV::DSP {

namespace {

constexpr float kBeta = 8.0f;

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

void PolyphaseResampler::resetState() noexcept { clearChannels(); }

void PolyphaseResampler::clearChannels() noexcept
{
    for (Channel& ch : state_) {
        std::memset(ch.history, 0, sizeof ch.history);
        ch.position = 0;
        ch.phase = 0;
    }
}

void PolyphaseResampler::push(Channel& ch, float x, int32_t length) noexcept
{
    ch.history[ch.position] = x;
    ch.history[ch.position + length] = x;
    if (++ch.position == length)
        ch.position = 0;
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

int32_t PolyphaseResampler::runUp(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    const int32_t L = factor_;
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i) {
        push(ch, in[i], kTaps);
        const float* window = ch.history + ch.position;
        if (written < room)
            out[written++] = window[kLatencyFrames - 1];
        for (int32_t k = 1; k < L; ++k) {
            const float* row = rows_[k - 1];
            float sum = 0.0f;
            for (int32_t q = 0; q < kTaps; ++q)
                sum += row[q] * window[q];
            if (written < room)
                out[written++] = sum;
        }
    }
    return written;
}

int32_t PolyphaseResampler::runUp2(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    // The half-way phase is symmetric about the window's centre: eight
    // weights serve sixteen frames.
    const float* row = rows_[0];
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i) {
        push(ch, in[i], kTaps);
        const float* window = ch.history + ch.position;
        float sum = 0.0f;
        for (int32_t q = 0; q < kTaps / 2; ++q)
            sum += row[q] * (window[q] + window[kTaps - 1 - q]);
        if (written < room)
            out[written++] = window[kLatencyFrames - 1];
        if (written < room)
            out[written++] = sum;
    }
    return written;
}

int32_t PolyphaseResampler::runDown(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    const int32_t L = factor_;
    const int32_t length = kTaps * L;
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i) {
        push(ch, in[i], length);
        const bool completes = ch.phase == 0;
        if (++ch.phase == L)
            ch.phase = 0;
        if (!completes)
            continue;
        const float* window = ch.history + ch.position;
        float sum = 0.0f;
        for (int32_t q = 0; q < length; ++q)
            sum += decimator_[q] * window[q];
        if (written < room)
            out[written++] = sum;
    }
    return written;
}

int32_t PolyphaseResampler::runDown2(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept
{
    // Of the 32 weights only the centre and the 16 half-way taps are not 0,
    // and those pair up symmetrically about the centre.
    constexpr int32_t length = 2 * kTaps;
    constexpr int32_t centre = kTaps - 1;
    const float middle = decimator_[centre];
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i) {
        push(ch, in[i], length);
        const bool completes = ch.phase == 0;
        ch.phase ^= 1;
        if (!completes)
            continue;
        const float* window = ch.history + ch.position;
        float sum = middle * window[centre];
        for (int32_t k = 0; k < kTaps / 2; ++k)
            sum += decimator_[2 * k] * (window[2 * k] + window[2 * centre - 2 * k]);
        if (written < room)
            out[written++] = sum;
    }
    return written;
}

} // namespace QV::DSP
