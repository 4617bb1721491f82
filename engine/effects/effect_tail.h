#pragma once
// What the time effects (delay, chorus, flanger, phaser, reverb) share for
// their tails: the line tail detector, and the silent wet block of an
// effect whose tail has ended (its kernel then no longer runs, so the
// bias terms of its recursions cannot leave a residue in the output).
//
// Threads: render thread of the effect; nothing allocates.

#include "engine/effects/multichannel_delay_line.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// The tail detector of the delay-line effects: per channel the read index
// of the last audible sample (-1 for none) and the number of channels whose
// tail has not run out (those with a marker). A channel stops counting once its read index has
// come round to its marker again, a whole line length after the last
// audible sample or after setActive(true) armed it. Render thread.
struct BDelayLineTail {
    static constexpr int32_t kMaxChannels = BMultiChannelDelayLine::kMaxChannels;
    // The level above which a sample is audible: 2^-16.
    static constexpr float kAudible = 1.0f / 65536.0f;

    BDelayLineTail() noexcept { disarm(); }

    // Every channel silent: count 0, markers -1.
    void disarm() noexcept
    {
        count = 0;
        std::fill(std::begin(markers), std::end(markers), -1);
    }
    // `channels` channels sounding for a whole line from `readIndex` on:
    // each marker at readIndex - 1 (masked).
    void arm(int32_t channels, int32_t readIndex, int32_t mask) noexcept
    {
        count = std::clamp(channels, 0, kMaxChannels);
        for (int32_t c = 0; c < kMaxChannels; ++c)
            markers[c] = c < count ? (readIndex - 1) & mask : -1;
    }
    // Channel c read at index r: the marker passed again ends its tail;
    // an audible read moves the marker to r. The count is always the
    // number of channels with a marker, so a channel that becomes audible
    // again after its tail ended (an echo crossing over from the other
    // channel) counts again instead of ending another channel's tail.
    void track(int32_t c, int32_t r, bool audible) noexcept
    {
        if (r == markers[c]) {
            --count;
            markers[c] = -1;
        }
        if (audible) {
            if (markers[c] < 0)
                ++count;
            markers[c] = r;
        }
    }
    // Channels c .. 15 are no longer rendered (the channel count fell since
    // the tail was armed): their outstanding tails end at once.
    void dropChannelsFrom(int32_t c) noexcept
    {
        for (c = std::max(c, 0); c < kMaxChannels; ++c)
            if (markers[c] >= 0) {
                --count;
                markers[c] = -1;
            }
    }
    static bool audible(float sample) noexcept { return sample > kAudible || sample < -kAudible; }
    bool sounding() const noexcept { return count > 0; }

    int32_t markers[kMaxChannels];
    int32_t count = 0;
};

// Scratch channels `from` .. `to` - 1 (within 0 .. 15) silent for
// `frames` frames; channels without scratch are skipped.
inline void silenceScratch(BRenderContext& context, int32_t frames, int32_t from, int32_t to) noexcept
{
    frames = std::clamp(frames, 0, BRenderContext::kScratchFrames);
    for (int32_t c = std::max(from, 0); c < std::min(to, BRenderContext::kScratchChannels); ++c)
        if (float* s = context.scratch[c])
            std::fill_n(s, frames, 0.0f);
}
