#pragma once
// The stereo and spatial effects: the stereo modeller, the surround panner
// (with its low-pass filter and a block of its own) and the rotator. Their
// processing is added with each effect. Threads: see effect_base.h.

#include "engine/effects/effect_base.h"
#include "engine/filters/filter_poles.h"

class BEffectStereo final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // 0.5 is neutral, 0 mono, 1 widest.
    float widthTarget = 0.5f;
    float state[3] = {};
    uint8_t flag = 0;
};

// Teardown gives back the block, then the filter.
class BEffectSurroundPanner final : public BEffectBase {
public:
    // A gain record with two words of its own.
    struct GainRecord {
        float value = 1.0f;
        int32_t words[2] = {};
    };

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    float state[2] = {};
    BFilter4PoleLP lowPass;
    const float* pointers[16] = {};
    GainRecord gains[256];
    GainRecord moreGains[17];
    BSoundObjBlock block;
    uint8_t flag = 0;
    int32_t words[4] = {};

    // The speaker count the panner is set to (its output channels).
    int32_t outputChannels = 2;
    int32_t configuredOutputChannelCount() const noexcept override { return outputChannels; }
};

// The rotator: a rotating loudspeaker with a treble horn and a bass drum
// picked up by two microphones. All input channels are summed and split by
// a crossover; each rotor writes a short line whose taps move with the
// rotor (Doppler) and are scaled by its amplitude modulation, the horn's
// lanes low-passed with a cutoff that follows the rotation. Each
// microphone hears a near and a far path of each rotor (the lanes: near 1,
// far 1, near 2, far 2). The rotors glide between a slow and a fast speed;
// their position is evaluated at 110.145 ticks per second and ramped in
// between. "Wet" blends the result with input channels 0 and 1 into two
// output channels. The effect does not use the base's dry path.
//
// After its input has stayed silent for 50 ms (longer than the lines and
// the filters ring) the audio step no longer runs: the wet signal is then
// exactly zero, while the rotors keep turning.
//
// Threads: see effect_base.h; the setter and setSampleRate run on the
// control thread, everything else on the render thread, and nothing
// allocates.
class BEffectRotator final : public BEffectBase {
public:
    static constexpr int32_t kLineLength = 512;
    static constexpr int32_t kLineMask = kLineLength - 1;
    static constexpr int32_t kLanes = 4;
    static constexpr float kTicksPerSecond = 110.145f;
    // The rotor modulation waveform: one revolution in 128 points, its
    // minimum -1 at index 31 and its maximum +1 at 95.
    static const float kWaveform[128];

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's rate and reset, then the construction-time clear, the
    // rate set-up and the constant set-up (slow, at rest).
    void setSampleRate(float rate) noexcept override;
    // The rate and the rate set-up; speeds and phases stay.
    void updateSampleRate(float rate) noexcept override;
    // The base's copy; the fast state and targets, balance, accelerations,
    // modulation share, level counter and wet target; the rotor speeds and
    // phases stay, so the rotors glide to new targets.
    void copyParameters(BSoundObj& twin) noexcept override;
    // The base's reset; wet level at its target, lines and filter states
    // cleared, the next control step recomputes the levels.
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;

    // Speed (above 0.5 fast), Balance, Accel Trbl, Accel Bass, Distance
    // 0 .. 1 and Wet (linear).
    void setRotatorParameters(float speed, float balanceAmount, float accelTreble, float accelBass, float distance,
                              float wet) noexcept;
    // W at phase p (0 .. 128), linearly interpolated.
    static float waveform(float phase) noexcept;

    // A Chamberlin state-variable filter: states and coefficients.
    struct StateVariable {
        float low = 0.0f;
        float band = 0.0f;
        float f = 0.0f;
        float q = 0.0f;
    };
    // Four values with their per-sample increments.
    struct Lanes {
        float value[kLanes] = {};
        float step[kLanes] = {};
    };

    uint8_t fast = 0;
    float hornTarget = 0.0f;
    float drumTarget = 0.0f;
    float hornFast = 6.102f;
    float hornSlow = 0.792f;
    float drumFast = 6.698f;
    float drumSlow = 0.648f;
    // One-pole coefficients per rotor tick.
    float hornAcceleration = 0.0f;
    float drumAcceleration = 0.0f;
    // Revolutions per second, and the positions 0 .. 128 per revolution.
    float hornSpeed = 0.0f;
    float drumSpeed = 0.0f;
    float hornPhase = 0.0f;
    float drumPhase = 0.0f;
    float hornMicOffset = 32.0f;
    float drumMicOffset = 32.0f;
    float tickAccumulator = 0.0f;
    // 32 × 110.145 / rate: the accumulator's step per control call.
    float tickStep = 0.0f;
    // u0, u1 the horn at microphones 1 and 2, u2, u3 the drum.
    Lanes modulation;
    float modulationGlide = 0.0f;
    float balance = 0.5f;
    float panSplit = 0.5f;
    // 1 - Distance.
    float modulationShare = 0.7f;
    float wetTarget = 1.0f;
    float wetCurrent = 1.0f;
    float wetIncrement = 0.0f;
    int32_t wetGlideCounter = 0;
    // Control calls until the levels are recomputed.
    int32_t levelCounter = 0;
    // The level glide in control calls, and its step per sample.
    int32_t levelGlideLength = 1;
    float levelStep = 0.0f;
    uint8_t changed = 0;
    float hornLine[kLineLength] = {};
    float drumLine[kLineLength] = {};
    int32_t hornWrite = 0;
    int32_t drumWrite = 0;
    StateVariable crossover;
    StateVariable hornBand;
    StateVariable drumBand;
    Lanes hornLevels, hornDepths, drumLevels, drumDepths;
    // The horn lanes' low-passes and their cutoff base and swing.
    float laneBand[kLanes] = {};
    float laneLow[kLanes] = {};
    float laneCutoff[kLanes] = {};
    float laneSwing[kLanes] = {};
    float samplesPerMs = 44.1f;
    // Frames since the input was last active.
    int32_t quietFrames = 0;

private:
    // The two output channels (scratch) and the dry inputs 0 and 1; null
    // where the input has fewer channels.
    struct Wires {
        float* left;
        float* right;
        const float* dry0;
        const float* dry1;
    };
    Wires wires(BRenderContext& context, int32_t channels) const noexcept;
    void clearAll() noexcept;
    void clearRunning() noexcept;
    void prepareRate() noexcept;
    void restoreSpeeds() noexcept;
    void controlStep() noexcept;
    void audioStep(BRenderContext& context, int32_t start, int32_t count, int32_t channels) noexcept;
    void passDry(BRenderContext& context, int32_t start, int32_t count, int32_t channels) noexcept;
};
