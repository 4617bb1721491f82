#pragma once
// BEffectReverb: an algorithmic reverb of eight parallel feedback combs,
// each with a one-pole low-pass in its loop, followed by four series
// all-passes (the Schroeder-Moorer network with the classic lengths, given
// in ms so that the sound keeps its size at every rate, each channel a
// little longer to decorrelate the channels). In front of it: the stereo
// width, a fixed input gain of 0.015, a two-pole low-pass for the damping
// and a pre-delay. Every channel runs its own network; the output is the
// wet signal only, and the output gain is three times the one given.
//
// The thirteen lines (four all-pass, eight comb lines and the pre-delay)
// share one length, a power of two that holds the longest comb at the
// rate (8,192 up to 176.4 kHz, 16,384 at 192 kHz), and one read position,
// the network index. Teardown gives back the filter, the pre-delay line,
// the comb lines from the last, the all-pass lines from the last, then the
// base.
//
// Threads: see effect_base.h. The setter, setSampleRate, updateSampleRate
// and setChannelCount run on the control thread (only they allocate);
// process, copyParameters, reset and setActive run on the render thread.

#include "engine/effects/effect_base.h"
#include "engine/effects/effect_tail.h"
#include "engine/effects/multichannel_delay_line.h"
#include "engine/filters/filter_poles.h"

#include <cstdint>

class BEffectReverb final : public BEffectBase {
public:
    static constexpr int32_t kCombs = 8;
    static constexpr int32_t kAllPasses = 4;
    static constexpr int32_t kShortestLine = 8192;
    // Base lengths in ms (the classic lengths at 44.1 kHz divided by 44.1)
    // and the length each further channel adds.
    static constexpr double kCombMs[kCombs] = { 25.306122448979593, 26.93877551020408, 28.95691609977324,
        30.74829931972789, 32.244897959183675, 33.80952380952381, 35.30612244897959, 36.666666666666664 };
    static constexpr double kAllPassMs[kAllPasses] = { 12.607709750566894, 10.0, 7.732426303854876,
        5.1020408163265305 };
    static constexpr double kChannelSpreadMs = 0.5215419501133787;
    // The level above which the network's summed magnitude keeps it
    // sounding: 13 × 2^-16.
    static constexpr float kAudibleSum = 13.0f / 65536.0f;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, the low-pass's rate, the lines for the
    // input channel count and the rate, the taps placed.
    void setSampleRate(float rate) noexcept override;
    // The new rate: network index 0, lines cleared (grown when the rate
    // needs longer ones), the reset with every tap placed for the rate;
    // the settings stay and the pre-delay and the low-pass's cutoff are
    // derived again for the rate.
    void updateSampleRate(float rate) noexcept override;
    // The base's copy; comb feedback and damping, width; the twin's
    // pre-delay distance placed from this object's network index; the
    // low-pass takes the twin's.
    void copyParameters(BSoundObj& twin) noexcept override;
    // The base's reset and the low-pass's; tail disarmed, network index 0
    // (the pre-delay keeps its distance), lines cleared, taps placed, comb
    // states 0.
    void reset() noexcept override;
    void setChannelCount(int32_t channels) noexcept override;
    void setActive(bool active) noexcept override;
    bool isSounding() const noexcept override { return tail.sounding(); }
    bool isSendCapable() const noexcept override { return true; }
    // Three times `gain`.
    void setOutputGain(float gain) noexcept override { outputGain = 3.0f * gain; }
    void process(BRenderContext& context, bool replace) noexcept override;

    // Pre Dly in ms, Size, Colour, Stereo and Damping 0 .. 1.
    void setReverbParameters(float preDelayMs, float size, float colour, float stereo, float damping) noexcept;

    // The line length for `rate`: the power of two (at least 8,192) above
    // the longest comb of channel 15.
    static int32_t lineLengthFor(float rate) noexcept;
    // Channel c's length of a line of `ms` base milliseconds, in samples.
    static int32_t tapLength(double ms, int32_t channel, float rate) noexcept;

    BMultiChannelDelayLine allPassLines[kAllPasses];
    BMultiChannelDelayLine combLines[kCombs];
    // Its write index carries the pre-delay; it is read at the network index.
    BMultiChannelDelayLine preDelayLine;
    // Common read position of every line.
    int32_t networkIndex = 0;
    // Length - 1 of the lines at the current rate.
    int32_t mask = kShortestLine - 1;
    // Per line and channel, the write position.
    int32_t allPassTaps[kAllPasses][kMaxChannels] = {};
    int32_t combTaps[kCombs][kMaxChannels] = {};
    // Per channel, the low-pass state of each comb.
    float combStates[kMaxChannels][kCombs] = {};
    // 0.65 + 0.3 × Size.
    float combFeedback = 0.875f;
    float allPassGain = 0.5f;
    // 1 - 0.35 × (1 - Colour); 1 means no damping.
    float combDamping = 0.825f;
    // (Stereo + 1) / 2.
    float width = 0.9f;
    // Pre Dly in ms, kept for rate changes.
    float preDelayMs = 25.0f;
    BDelayLineTail tail;
    // Runs in place on the input.
    BFilter2PoleLP lowPass;

private:
    // Channels with memory in every line.
    int32_t networkChannels() const noexcept;
    void placeTaps() noexcept;
    void advanceTaps(int32_t from, int32_t frames) noexcept;
    void setPreDelay() noexcept;
    void applyDampingCutoff() noexcept;
    void resizeLines(int32_t channels) noexcept;
    void clearLines() noexcept;
    void narrow(int32_t channels, int32_t frames) noexcept;
    void runLowPass(BRenderContext& context, int32_t channels, int32_t frames) noexcept;
};
