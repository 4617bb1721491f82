#pragma once
// PolyphaseResampler: the integer-ratio resampler of the oversampling DSP
// cores (the tape core, the state-variable, ladder and Daft filter cores).
// It raises up to 16 channels by an integer factor L or lowers them by L
// with a 16-tap Kaiser-windowed sinc prototype (beta 8), and delays the
// signal by 8 frames of the lower rate in either direction (16 base frames
// for an up-and-down pair).
//
// Upsampling: every input frame gives L output frames; phase 0 is the
// input frame itself (8 frames late), phase k the 16 neighbouring input
// frames weighted by h(i + k/L). Downsampling: every L-th input frame
// completes one output frame, the weighted sum over 16 L input frames
// scaled by 1/L, so the gain at low frequencies is 1 both ways. Both
// directions carry their history across calls, so that a stream processed
// in blocks of any size gives the output of one long call.
//
// Modes: 1 copy (a = b), 2 upsampling by L ≠ 2, 3 downsampling by L ≠ 2,
// 4 upsampling by 2, 5 downsampling by 2 (the factor-2 cases have routines
// of their own over the single, symmetric phase).
//
// Threads: configured on the thread that sets the core up (not while it
// runs), run on the render thread. Histories and coefficients live inside
// the object: nothing allocates.

#include <cstdint>

namespace QV::DSP {

class PolyphaseResampler {
public:
    enum Mode : int32_t { kUnconfigured = 0, kCopy = 1, kUp = 2, kDown = 3, kUp2 = 4, kDown2 = 5 };

    static constexpr int32_t kMaxChannels = 16;
    static constexpr int32_t kMaxFactor = 8;
    // Taps of the prototype at the lower rate, and the latency in frames of
    // the lower rate.
    static constexpr int32_t kTaps = 16;
    static constexpr int32_t kLatencyFrames = 8;

    // Sets the resampler up for `channels` channels (0 .. 16) from
    // `inputRate` Hz to inputRate × a / b. Nothing happens when every
    // argument equals the current ones (the signal memory stays). Otherwise
    // the mode follows from a and b, the coefficients are designed and the
    // signal memory is cleared. False, leaving the resampler unconfigured,
    // when a or b is not positive, the ratio is not an integer factor (or
    // its inverse) or the factor exceeds 8, or the channel count is outside
    // 0 .. 16.
    bool configure(float inputRate, int32_t a, int32_t b, int32_t channels) noexcept;

    // Clears the signal memory of every channel; the design stays.
    void resetState() noexcept;

    // Runs channels firstChannel .. firstChannel + channels - 1 from
    // inputs[k] (inputLength frames) into outputs[k] (room for
    // outputLength frames); the caller gives lengths in the ratio a / b.
    // Answers the frames written per channel: inputLength × L upsampling,
    // one per completed group of L input frames downsampling, the input
    // length copying, each at most outputLength. Channels outside the
    // configured ones are not run; an unconfigured resampler, or a call
    // for 0 channels, writes nothing.
    int32_t run(const float* const* inputs, int32_t inputLength, float* const* outputs, int32_t outputLength,
        int32_t channels, int32_t firstChannel) noexcept;

    Mode mode() const noexcept { return mode_; }
    int32_t factor() const noexcept { return factor_; }
    int32_t channelCount() const noexcept { return channels_; }
    float inputRate() const noexcept { return inputRate_; }
    float outputRate() const noexcept { return outputRate_; }
    // The decimator's gain 1/L (1 for the other modes).
    float decimatorGain() const noexcept { return decimatorGain_; }
    // The latency in seconds of the input rate: 8 / rate upsampling,
    // 8 L / rate downsampling, 0 copying.
    double latencySeconds() const noexcept { return latencySeconds_; }

    // The prototype h(t) = sinc(t) × Kaiser(t), beta 8, over -8 .. 8.
    static float prototype(float t) noexcept;

private:
    // History per channel: the last 16 L input frames, oldest first.
    static constexpr int32_t kHistory = kTaps * kMaxFactor;

    struct Channel {
        float history[kHistory];
        // Input frames since the last completed output frame (downsampling).
        int32_t phase;
    };

    void clearChannels() noexcept;
    // Runs frame(window) for each of the n input frames, the window being
    // the `length` newest frames up to that one, oldest first; keeps the
    // history across calls.
    template <class Frame>
    void slide(Channel& ch, const float* in, int32_t n, int32_t length, Frame&& frame) noexcept;
    int32_t runUp(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept;
    int32_t runUp2(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept;
    int32_t runDown(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept;
    int32_t runDown2(const float* in, int32_t n, float* out, int32_t room, Channel& ch) noexcept;

    Mode mode_ = kUnconfigured;
    int32_t channels_ = 0;
    float inputRate_ = 0.0f;
    float outputRate_ = 0.0f;
    int32_t a_ = 0;
    int32_t b_ = 0;
    int32_t factor_ = 1;
    float decimatorGain_ = 1.0f;
    double latencySeconds_ = 0.0;

    // Upsampling: row k - 1 weights the 16 newest input frames (newest
    // first) for output phase k = 1 .. L - 1.
    float rows_[kMaxFactor - 1][kTaps] = {};
    // Downsampling: the 16 L weights of the newest input frames (newest
    // first), 1/L included.
    float decimator_[kHistory] = {};

    Channel state_[kMaxChannels];
};

} // namespace QV::DSP
