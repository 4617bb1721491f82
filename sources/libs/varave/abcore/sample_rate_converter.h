#pragma once
// SampleRateConverter: changes the sample rate of several channels of float
// audio at once, call by call, keeping each channel's filter state between
// calls. One object covers every ratio; setup picks the mode:
// - Bypass for equal rates (a copy);
// - UpByTwo, UpInteger, DownByTwo, DownInteger for whole ratios, on a
//   16-tap Kaiser-windowed sinc (length 16, beta 8) per phase; the up modes
//   lag the input by 8 input frames, the down modes by 8 × N input frames;
// - Polyphase for every other ratio: an interpolator whose piecewise
//   polynomial kernel is evaluated per output frame for all channels at once
//   (Farrow form), so any ratio costs the same.
//
// The state between calls is `pending` (input frames still owed before the
// next output can be made) and `phase` (the fractional position of the next
// output, 0 <= phase < phaseModulus). outputCount gives how many output
// frames a call's input yields from that state; every caller asks for that
// many (the host interface makes it its instrument frame count) or fewer. A
// call asked for more makes only that many and writes zeros after them.
//
// Threads: no locks. setup, reset and destruction run only while no call
// processes on the same converter (they allocate and free); processBlocks,
// process, skip and outputCount run on the audio thread (or the thread that
// renders an effect), allocate nothing and are noexcept.

#include "varave/abcore/audio_block_list.h"

#include <cstdint>
#include <vector>

namespace QV::AB {

class SampleRateConverter {
public:
    enum Mode : int32_t {
        NotSetUp = 0,
        Polyphase = 1,
        Bypass = 2,
        UpInteger = 3,
        DownInteger = 4,
        UpByTwo = 5,
        DownByTwo = 6,
    };

    // Converters keep state for at most this many channels.
    static constexpr uint32_t kMaxChannels = 512;

    // The piecewise polynomial kernels of the Polyphase mode: W(x) =
    // P_s(|x|) with s the whole part of |x| for |x| < pieces / 2, else 0,
    // P_s(u) = Σ c[s][i] u^i for i = 0 .. order. Kernel 0 is the 4-point
    // cubic convolution kernel (a = -0.5), kernel 1 the 6-point one, kernel 2
    // an 8-point quintic; all are 1 at 0 and (within their single-precision
    // coefficients) 0 at the other whole numbers.
    struct Kernel {
        uint32_t pieces;
        int32_t order;
        float c[4][6];

        // P_piece(u); 0 for a piece at or beyond pieces / 2.
        double piece(uint32_t piece, double u) const noexcept;
    };
    static constexpr int32_t kKernelCount = 3;
    // Kernel 0, 1 or 2; any other index answers kernel 2.
    static const Kernel& kernel(int32_t index) noexcept;

    // An idle converter: mode NotSetUp, no buffers; every call writes
    // nothing and outputCount answers 0.
    SampleRateConverter() noexcept;
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // Builds the mode for converting `channels` channels from inRate to
    // outRate (Hz); `kernel` (0, 1 or 2; every user passes 2) is the
    // Polyphase kernel. With the rates and channel count it already has, it
    // keeps everything, history included, and answers true. Otherwise the
    // old state is replaced, pending becomes 1 and phase 0 (the next output
    // starts from silence). Refused (false, nothing changed): a rate that is
    // not above 0 or not finite, more than kMaxChannels channels, a kernel
    // other than 0, 1 and 2, a ratio of 2^31 or more. Throws std::bad_alloc when its buffers cannot be had;
    // the old state then stays.
    bool setup(float inRate, float outRate, uint32_t channels, int32_t kernel);

    // Clears every channel's history and sets pending 1 and phase 0: the next
    // output starts from silence. Nothing is freed.
    void reset() noexcept;

    // Converts the channels of the source blocks into the same channels of
    // the destination blocks with the same list positions. `inputFrames` is
    // the source frame count (-1: the source list's frames); the destination
    // list's frames are the output count. Bypass copies each source block
    // into its destination block (copyFrom, at most the destination's
    // capacity). Otherwise the channels of all source blocks are numbered in
    // order; a channel is active when its block has data, its silent bit is
    // clear, its number is below configuredChannels and the destination
    // block has a buffer for it. An active channel without a source buffer
    // reads as silence; its destination channel gets the output (and loses
    // its cached peak) and must hold the output count. An inactive channel's
    // history is cleared (it restarts from silence) and its destination is
    // not touched. With no active channel the state advances as skip does.
    void processBlocks(
        const AudioBlockList& source, AudioBlockList& destination, int32_t inputFrames) noexcept;

    // The same on plain channel-pointer arrays: every configured channel is
    // active, in order (a null source pointer reads as silence; every
    // destination pointer must hold outputFrames samples). Bypass copies
    // min(inputFrames, outputFrames) samples of each of `channels` channels
    // and zeros the rest of outputFrames. With configuredChannels 0 the state
    // advances as skip does.
    void process(const float* const* sources, uint32_t inputFrames, float* const* destinations,
        uint32_t outputFrames, uint32_t channels) noexcept;

    // Advances phase and pending as if `outputFrames` outputs had been made
    // from `inputFrames` inputs (outputFrames is first limited to
    // outputCount(inputFrames)); no sample is touched.
    void skip(uint32_t inputFrames, uint32_t outputFrames) noexcept;

    // The output frames that `inputFrames` input frames yield from the
    // current state: ceil(((inputFrames - pending + 1) × phaseModulus -
    // phase) / (step × phaseModulus + stepRemainder)), at least 0. 0 while
    // not set up.
    uint32_t outputCount(uint32_t inputFrames) const noexcept;

    // The state, for reading. Fields that a mode does not use stay 0.
    int32_t mode = NotSetUp;
    uint32_t configuredChannels = 0;
    float inRate = 0.0f;
    float outRate = 0.0f;
    float ratio = 0.0f; // outRate / inRate
    int32_t step = 0; // whole input frames consumed per output frame
    float stepRemainder = 0.0f; // the rest of the input advance per output, in phase units
    float phaseModulus = 0.0f; // phase wraps here
    int32_t pending = 1;
    float phase = 0.0f;
    uint32_t taps = 0; // Polyphase: filter length in input frames
    int32_t order = 0; // Polyphase: degree of the kernel polynomials
    float phaseScale = 0.0f; // Polyphase: 1 / phaseModulus
    float decimationGain = 0.0f; // down modes: 1 / N
    uint32_t factor = 0; // whole-ratio modes: N
    uint32_t historySize = 0; // history window, in groups of four frames

private:
    struct Channel {
        const float* source; // null: silence
        float* destination;
        float* history;
    };

    SampleRateConverter(SampleRateConverter&&) noexcept;
    SampleRateConverter& operator=(SampleRateConverter&&) noexcept;

    void build(float inRate, float outRate, uint32_t channels, int32_t kernel);
    void buildUpFilter();
    void buildDownFilter();
    void buildPolyphase(const Kernel& kernel);

    float* history(uint32_t channel) noexcept;
    void clearHistory(uint32_t channel) noexcept;
    // Makes min(outputFrames, outputCount(inputFrames)) outputs of the
    // `activeCount` channels in active_ and zeros the rest of outputFrames.
    void convert(uint32_t activeCount, uint32_t inputFrames, uint32_t outputFrames) noexcept;
    // The stepping shared by every mode: take the owed input, then per
    // output emit it, advance the phase and take the input the next needs.
    template <class Emit>
    void run(uint32_t activeCount, uint32_t inputFrames, uint32_t outputFrames, Emit emit) noexcept;
    void push(uint32_t activeCount, uint32_t frames) noexcept;
    void emitPolyphase(uint32_t activeCount, uint32_t output) noexcept;
    void emitUp(uint32_t activeCount, uint32_t output) noexcept;
    void emitDown(uint32_t activeCount, uint32_t output) noexcept;

    // Per channel a window of `window` frames (oldest first) kept twice in a
    // row, so that the window starting at `ringPosition` is always
    // contiguous; all channels advance together.
    uint32_t window_ = 0;
    uint32_t ringPosition_ = 0;
    std::vector<float> histories_;
    // Polyphase: per group of four taps the four crossing points, then for
    // each power of μ from `order` down to 0 the four first-piece and the
    // four second-piece coefficients. Tap j sits at window position
    // window - 1 - j, in line with the newest history frame.
    std::vector<float> coefficients_;
    // Polyphase: the coefficients of the current output. Up modes: the N - 1
    // phase rows of 16 taps, reversed to window order. Down modes: the
    // whole filter over the window of 16 × N frames.
    std::vector<float> scratch_;
    std::vector<Channel> active_;
};

} // namespace QV::AB
