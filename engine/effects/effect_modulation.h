#pragma once
// The delay-line effects: BEffectMod, the base of the chorus and the
// flanger (a 4,096-sample line read at positions swept by sine LFOs), and
// the delay (a feedback echo on a 262,144-sample line with a damping
// low-pass in its loop and a stereo cross-feed). Their output is the wet
// signal; the dry signal comes from the effect base's dry path. All are
// send-capable.
//
// Tails: a channel stays sounding until its line has been read for a whole
// line length without a sample above 2^-16 since the last setActive(true);
// once no channel sounds the kernel no longer runs and the wet signal is
// exactly zero. A line without memory (an external line, or a refused
// allocation) renders silence and never sounds.
//
// Threads: see effect_base.h. The setters, setSampleRate, setChannelCount
// and updateSampleRate run on the control thread (only the first channel
// count or rate change of the object allocates its line); process,
// copyParameters, reset and setActive run on the render thread and
// allocate nothing.

#include "engine/effects/effect_base.h"
#include "engine/effects/effect_tail.h"
#include "engine/effects/multichannel_delay_line.h"
#include "engine/effects/sine_oscillator.h"

#include <cstdint>

class BEffectMod : public BEffectBase {
public:
    static constexpr int32_t kLineLength = 4096;
    static constexpr int32_t kLineMask = kLineLength - 1;
    static constexpr int32_t kOscillators = 4;

    // The base's rate and reset, the rate into all four LFOs, then the line
    // for the input channel count.
    void setSampleRate(float rate) noexcept override;
    // The rate into the object and the LFOs, whose increments follow it;
    // the line and every state stay.
    void updateSampleRate(float rate) noexcept override;
    // The base's counts, then the line for `channels` channels.
    void setChannelCount(int32_t channels) noexcept override;
    // The base's reset; line cleared, tail disarmed, LFOs restarted.
    void reset() noexcept override;
    // The base's flag; when set, every input channel's tail is armed.
    void setActive(bool active) noexcept override;
    bool isSounding() const noexcept override { return tail.sounding(); }
    bool isSendCapable() const noexcept override { return true; }

    // The 4-point third-order Lagrange read of `line` (mask `mask`) at
    // position q (positive, in samples): the curve through the samples at
    // n - 2 .. n + 1 (n = trunc q) evaluated at n - 1 + (q - n).
    static float lagrangeRead(const float* line, int32_t mask, float q) noexcept;

    BMultiChannelDelayLine line;
    // LFO 0 is the master; the others follow it (see the classes).
    BSineOscillator lfo[kOscillators];
    // The read position computed last.
    float positionScratch = 0.0f;
    BDelayLineTail tail;

protected:
    BEffectMod() = default;
    BEffectMod(const BEffectMod&) noexcept = default;

    // The LFO alignment of the class.
    virtual void alignOscillators() noexcept = 0;
    // Whether this block runs the kernel: a line with memory and a tail
    // still sounding. Otherwise the block's wet signal is silence and the
    // indexes advance; the caller clears its running states.
    bool renders(BRenderContext& context, int32_t frames) noexcept;
};

// The chorus: two voices per channel read a 20 ms line at positions swept
// by two LFOs (the second a little ahead of the first), each smoothed by a
// one-pole low-pass; odd channels run on LFOs shifted by "Phase".
class BEffectChorus final : public BEffectMod {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy, the twin's offsets, delays, depth and the rates of
    // all four LFOs (their states stay), then the alignment.
    void copyParameters(BSoundObj& twin) noexcept override;
    // BEffectMod's reset, the voice states cleared, the alignment.
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;

    // Line time in ms (20 for the chorus block), Depth 0 .. 1, speed in Hz,
    // Phase 0 .. 1.
    void setChorusParameters(float lineMs, float depth, float speedHz, float phase) noexcept;

    // Phase × 0.25 of a cycle.
    float phaseOffset = 0.0f;
    // Samples: the first voice's delay and half of it for the second.
    int32_t lineDelay = 0;
    int32_t halfDelay = 0;
    // Per channel, the low-pass state of each voice.
    float voiceStates[kMaxChannels][2] = {};
    // Depth × 75 samples, below the line delay.
    double modDepth = 0.0;

protected:
    // LFO 1 at LFO 0 + offset, LFO 2 at + 0.015, LFO 3 at + 0.015 + offset.
    void alignOscillators() noexcept override;
};

// The flanger: one voice per channel read from a line of "Colour" ms swept
// by one LFO and fed back into the line with inverted sign.
class BEffectFlanger final : public BEffectMod {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy, the twin's offset, delay, depth, feedback and the
    // rates of LFOs 0 and 1, then the alignment.
    void copyParameters(BSoundObj& twin) noexcept override;
    // BEffectMod's reset, then the alignment.
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;

    // Colour in ms (0 .. 5), Depth 0 .. 1, speed in Hz, Phase and Feedb 0 .. 1.
    void setFlangerParameters(float colourMs, float depth, float speedHz, float phase, float feedback) noexcept;

    // Feedb × 0.95, subtracted.
    float feedback = 0.0f;
    float phaseOffset = 0.0f;
    int32_t lineDelay = 0;
    // Depth × 50 samples, below the line delay (-1 for a line delay of 0).
    double modDepth = 0.0;

protected:
    // LFO 1 at LFO 0 + offset.
    void alignOscillators() noexcept override;
};

// The delay. With exactly two channels the loop can cross between them
// ("Pan"); with any other count every channel echoes on its own.
class BEffectDelay final : public BEffectBase {
public:
    static constexpr int32_t kLineLength = 262144;
    static constexpr int32_t kLineMask = kLineLength - 1;

    BEffectDelay() = default;
    BEffectDelay(const BEffectDelay&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The base's rate and reset, then the line for the input channel count.
    void setSampleRate(float rate) noexcept override;
    // The delay in samples scaled by new rate / old rate (held below the
    // line length), the line cleared; the loop states stay.
    void updateSampleRate(float rate) noexcept override;
    // The base's copy; damping, cross-feed and feedback; the twin's delay
    // (its write - read, plus its length when negative) placed from this
    // object's own read index. The line and loop states stay.
    void copyParameters(BSoundObj& twin) noexcept override;
    // The base's reset; line cleared, tail disarmed, loop states 0.
    void reset() noexcept override;
    void setChannelCount(int32_t channels) noexcept override;
    void setActive(bool active) noexcept override;
    bool isSounding() const noexcept override { return tail.sounding(); }
    bool isSendCapable() const noexcept override { return true; }
    void process(BRenderContext& context, bool replace) noexcept override;

    // Time in ms, Damping, Feedb and Pan 0 .. 1: the delay becomes
    // trunc(time × rate / 1000) samples, at most 262,143.
    void setDelayParameters(float timeMs, float damping, float feedbackAmount, float pan) noexcept;

    BMultiChannelDelayLine line;
    // 1 - 0.7 × Damping; 1 means no damping.
    float dampingCoefficient = 1.0f;
    // Per channel, the damping low-pass's output, which is the wet sample.
    float loopStates[kMaxChannels] = {};
    // 0.98 × Feedb.
    float feedbackGain = 0.0f;
    // Pan: the share of the feedback that crosses to the other channel.
    float crossFeed = 0.0f;
    BDelayLineTail tail;

private:
    void processStereo(BRenderContext& context, int32_t frames) noexcept;
    void processChannels(BRenderContext& context, int32_t channels, int32_t frames) noexcept;
};
