#pragma once
// The stereo and spatial effects: the stereo modeller, the surround panner
// (with its low-pass filter and a block of its own) and the rotator. Their
// processing is added with each effect. Threads: see effect_base.h.

#include "engine/effects/effect_base.h"
#include "engine/effects/surround_source_display.h"
#include "engine/filters/filter_poles.h"
#include "engine/model/surround_panner_tally.h"

// The stereo modeller: narrows or widens two channels, balances them, and
// in its pseudo-stereo mode delays the right channel (up to 10 ms).
class BEffectStereo final : public BEffectBase {
public:
    static constexpr int32_t kDestination = 80;
    static constexpr int32_t kLineLength = 1024;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    // The base's copy, the pan and the pseudo-stereo switch; the spread
    // only while no modulation drives it.
    void copyParameters(BSoundObj& source) noexcept override;
    // The base's reset; width and pan jump to their targets, the line is
    // cleared.
    void reset() noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override { return spreadModulation != nullptr; }

    // Spread (-1 .. 1), Pan (-1 .. 1) and the pseudo-stereo switch.
    void setStereoParameters(float spread, float pan, bool pseudo) noexcept;

    // The spread: 0.5 is neutral, 0 mono, 1 widest.
    float widthTarget = 0.5f;
    float widthCurrent = 0.5f;
    float stereoPan = 0.0f;
    float panCurrent = 0.0f;
    uint8_t pseudoStereo = 0;
    // The modulation buffer of Spread; null when Spread is not modulated.
    const float* spreadModulation = nullptr;
    int32_t readIndex = 0;
    float line[kLineLength] = {};

private:
    void render(BRenderContext& context, int32_t start, int32_t n, const float* left, const float* right) noexcept;
};

class BParFXSurroundPanner;

// The surround panner: up to 16 sources (its input channels) placed in a
// square room and rendered to the up to 16 speakers of a layout, each
// source-speaker pair with a gain from one of three volume laws; on demand
// each pair is delayed by its distance, each source by its distance from
// the listener (a Doppler shift while it moves) and low-passed by distance.
// The low-frequency speakers take the sum of all sources through the
// crossover low-pass.
//
// Teardown gives back the block (the delay memory), then the filter. The
// setter and the rate set-up size the delay memory on the control thread;
// a hand-over never does, so it takes a layout only when the memory fits.
class BEffectSurroundPanner final : public BEffectBase, public BSurroundSourceDisplay {
public:
    static constexpr int32_t kPairs = kMaxChannels * kMaxChannels;
    // Offsets modulated by destinations 91 .. 94: distance, angle, x, y.
    static constexpr int32_t kFirstDestination = 91;
    // The speaker role of the low-frequency channel.
    static constexpr uint8_t kRoleLowFrequency = 1;
    // Distances are scaled so that the room's corners lie at 0.833.
    static constexpr float kDistanceScale = 1.1785113f;

    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // A speaker (or source) of a layout: room position x (0 left .. 1
    // right), y (0 front .. 1 back) and its role (1 the low-frequency
    // channel).
    struct Speaker {
        float x = 0.0f;
        float y = 0.0f;
        uint8_t role = 0;
    };
    struct Layout {
        Speaker speakers[kMaxChannels];
        int32_t count = 0;
    };
    // The position values: x and y shift, distance and angle.
    static constexpr int32_t kPositionValues = 4;
    enum PositionValue { kShiftX, kShiftY, kDistance, kAngle };
    enum Switch { kSpeakerDelays, kAirAbsorption, kDopplerEffect };
    enum Amount { kAmountDelay, kAmountAir, kAmountDoppler };
    enum VolumeLaw { kConstPower = 0, kSinusoid = 1, kLogarithmic = 2 };

    // A delay line's reader: position in its buffer, step per frame and
    // the frames the step still holds before it returns to 1.
    struct Reader {
        float position = 0.0f;
        float step = 1.0f;
        int32_t countdown = 0;
    };
    // A source's air filter: previous input and output.
    struct AirState {
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    // The speaker layout and the source layout of the parameter block.
    Layout layouts[2];
    // X Shift / 2, Y Shift / 2, Dist / 2 and Angle as the block sets them,
    // and the values in effect: those, or the modulation buffers' values,
    // clamped (x, y and angle to -1 .. 1, the distance to 0 .. 1).
    float sourcePosition[kPositionValues] = {};
    float currentPosition[kPositionValues] = {};
    // Per position value, its modulation buffer for the block; null when
    // the value is not modulated.
    const float* positionModulation[kPositionValues] = {};
    // 1.1 - Size, 2 × Diverg and 2^(LFE / 6).
    float sizeFactor = 0.1f;
    float divergenceFactor = 1.5f;
    float lfeGain = 1.0f;
    // useSpeakerDelays, useAirAbsorption, useDopplerEffect.
    uint8_t switches[3] = {0, 1, 0};
    // amountDelay, amountAir, amountDoppler.
    float amounts[3] = {0.5f, 0.5f, 0.5f};
    int32_t volumeAlgorithm = 1;
    int32_t presetSpeakerSetup = 16;

    // The position in effect: with a negative `subBlock` the source
    // position, else for each modulated value its buffer's value at that
    // 32-frame sub-block; clamped as above.
    void applyPanPosition(int32_t subBlock) noexcept;
    // The base's copy; the source position (the position in effect follows
    // it, whatever modulates it: the next block applies the buffers
    // again), the amounts, volume law, preset, size, divergence and LFE
    // gain, and the LFE low-pass's parameters; both layouts and the delay
    // switches only when the delay memory this object holds fits them (a
    // changed layout then starts the lines afresh), else this object keeps
    // its own until its setter sizes the memory.
    void copyParameters(BSoundObj& source) noexcept override;
    int32_t configuredOutputChannelCount() const noexcept override { return outputChannels; }

    // The delay length for the rate (1 + the integer part of 0.032 fs: the
    // longest distance delay), the delay memory for it, the base's rate and
    // reset, then the LFE low-pass at the rate on one channel.
    void setSampleRate(float rate) noexcept override;
    // The base's reset, the LFE low-pass's, the lines to be started afresh
    // and the tail counter at -1.
    void reset() noexcept override;
    // Input activity starts the tail counter at 0.
    void setActive(bool active) noexcept override;
    // The base's test, the crossover low-pass still ringing, or a tail
    // still running: the counter counts the frames after the input went
    // quiet while distance delays hold signal, and is -1 once the longest
    // path (source line and pair line) has drained.
    bool isSounding() const noexcept override;
    void process(BRenderContext& context, bool replace) noexcept override;
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override;
    bool hasModulation() const noexcept override;
    bool sourceDisplayPosition(int32_t source, float& x, float& y) const noexcept override;

    // The parameter block's values. Control thread.
    void setPannerParameters(const BParFXSurroundPanner& block) noexcept;
    // Buffers the delays need for the layouts and switches given, and the
    // bytes of the memory held (the engine's memory estimate).
    static int32_t delayBuffersFor(int32_t speakers, int32_t sources, bool speakerDelays, bool doppler) noexcept;
    uint32_t delayMemoryBytes() const noexcept { return block.size(); }
    // Sizes the delay memory for the layouts, switches and delay length in
    // effect; nothing when it already has that size. Control thread.
    void allocateDelayMemory() noexcept;
    // Frees the delay memory.
    void releaseDelayMemory() noexcept;

    // The targets of one control point: the pair gains and delays, the
    // source delays and air filters (in double-free float, as the renderer
    // uses them).
    struct Targets {
        float gain[kMaxChannels][kMaxChannels];
        float pairDelay[kMaxChannels][kMaxChannels];
        float sourceDelay[kMaxChannels];
        float airPole[kMaxChannels];
        float airGain[kMaxChannels];
    };
    void computeTargets(Targets& targets) const noexcept;
    // Source i's position with the offsets in effect, each coordinate 0 .. 1.
    void placedSource(int32_t source, float& x, float& y) const noexcept;
    // The panner's table sine (a quarter wave of 1,025 entries) and
    // arcsine (1,025 entries over -1 .. 1).
    static float tableSine(float x) noexcept;
    static float tableArcsine(float v) noexcept;

    BFilter4PoleLP lowPass;
    BSoundObjBlock block;
    // The speaker count the panner is set to (its output channels).
    int32_t outputChannels = 2;
    // The delay length n of every line, and the buffers the memory holds.
    int32_t tailLength = 1412;
    int32_t delayBuffers = 0;
    int32_t tailCounter = -1;
    uint8_t rebuild = 1;
    int32_t writeIndex = 0;
    float pairGain[kMaxChannels][kMaxChannels] = {};
    uint8_t pairGainSet[kMaxChannels][kMaxChannels] = {};
    Reader pairReaders[kMaxChannels][kMaxChannels];
    Reader sourceReaders[kMaxChannels];
    AirState air[kMaxChannels];

private:
    // Counts this object among the process's panners (group.h asks it);
    // it takes no room.
    [[no_unique_address]] BSurroundPannerTally tally_;

    float* delayBuffer(int32_t index) const noexcept;
    void startLines(const Targets& targets) noexcept;
    void steer(const Targets& targets) noexcept;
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
