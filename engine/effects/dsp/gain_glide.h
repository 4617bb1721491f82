#pragma once
// The one-pole gain glide the effects' output stage and the gainer apply
// per sample: g <- g + (target - g) * coefficient + 1e-28 (the constant
// keeps a glide towards 0 out of subnormal numbers). A glide is computed
// once per call into a run of gains that every channel then shares, so that
// all channels get exactly the same ramp.
//
// Threads: pure functions on the caller's buffers; render thread, no
// allocation.

#include <cstdint>

namespace QV::DSP {

// Frames of a gain run that callers keep on their stack.
inline constexpr int32_t kGainRunFrames = 256;

// Writes the gains of `n` samples starting from `now` into `gains` and
// answers the value reached after the last one.
inline float fillGainGlide(float now, float target, float coefficient, float* gains, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i) {
        gains[i] = now;
        now = now + (target - now) * coefficient + 1e-28f;
    }
    return now;
}

// destination = source × gain (replace) or += source × gain; the two may be
// the same buffer.
inline void scaleSamples(
    float* destination, const float* source, float gain, int32_t n, bool replace) noexcept
{
    if (replace)
        for (int32_t i = 0; i < n; ++i)
            destination[i] = source[i] * gain;
    else
        for (int32_t i = 0; i < n; ++i)
            destination[i] += source[i] * gain;
}

// The same with one gain per sample.
inline void rampSamples(
    float* destination, const float* source, const float* gains, int32_t n, bool replace) noexcept
{
    if (replace)
        for (int32_t i = 0; i < n; ++i)
            destination[i] = source[i] * gains[i];
    else
        for (int32_t i = 0; i < n; ++i)
            destination[i] += source[i] * gains[i];
}

// Applies the gain `now`, gliding towards `target` with `coefficient` when
// `ramp` is set, to `channels` channels of `frames` samples; channel(c)
// answers {destination, source} (either null skips that channel). `now` is
// left at the value reached after the glide, the same for every channel.
template <class Channel>
void applyGlidingGain(float& now, float target, float coefficient, bool ramp, int32_t channels,
    int32_t frames, bool replace, Channel&& channel) noexcept
{
    if (frames <= 0)
        return;
    if (!ramp) {
        for (int32_t c = 0; c < channels; ++c) {
            auto [destination, source] = channel(c);
            if (destination && source)
                scaleSamples(destination, source, target, frames, replace);
        }
        return;
    }
    float gains[kGainRunFrames];
    float reached = now;
    for (int32_t done = 0; done < frames; done += kGainRunFrames) {
        const int32_t n = frames - done < kGainRunFrames ? frames - done : kGainRunFrames;
        reached = fillGainGlide(reached, target, coefficient, gains, n);
        for (int32_t c = 0; c < channels; ++c) {
            auto [destination, source] = channel(c);
            if (destination && source)
                rampSamples(destination + done, source + done, gains, n, replace);
        }
    }
    now = reached;
}

} // namespace QV::DSP
