#pragma once
// The modulators built directly on BContMod: the envelope follower, glide,
// the external (MIDI) sources and the zone-envelope source, each for 1 to 16
// targets (BEnvFollowAWithTargets<N> and so on). What they generate is added
// with each source. Threads: see cont_mod.h.

#include "engine/modulation/cont_mod.h"

class BZoneLevelEnv;

// The envelope follower: the level of the voice's own audio as a signal of
// 0 .. 1. feedAudio analyses each block after the voice's source rendered;
// generate hands out the values of earlier blocks through a history of one
// value per tick. It always follows its own voice, never runs shared.
//
// Threads: setParameters and copyParameters on a control thread under the
// engine lock; feedAudio, generate, start and copyRunningState on the thread
// that renders the voice.
class BEnvFollowA : public BContMod {
public:
    static constexpr int32_t kHistory = 32;
    static constexpr int32_t kMaxFrames = 1024;

    bool needsVoiceAudio() const noexcept override { return true; }
    // The base copy, then the attack and decay factors and the input gain
    // (not the adapt factor).
    void copyParameters(BSoundObj& source) noexcept override;
    // History entries 0 .. count - 1 (count at most 32).
    void generate(float* out, int32_t count) noexcept override;
    // The base start, then peak, level and history cleared: a note starts
    // from silence.
    void start(int32_t offset) noexcept override;
    // Takes peak and level of `other` (a follower).
    void copyRunningState(const BContMod& other) noexcept override;

    // Applies the settings at the current rate (ticks per second): adapt
    // factor 2^(adaptDb / 6); attack frames 32 × rate × attackMs / 1000
    // (truncated, at least 1) and attack factor adapt^(1 / frames), the
    // decay likewise; input gain 2^(gainDb / 6).
    void setParameters(float attackMs, float decayMs, float gainDb, float adaptDb) noexcept;

    // Analyses `frames` samples of `in` (the first channel of the voice's
    // source output); of a longer block only the last 1,024 frames count.
    // Render thread.
    void feedAudio(const float* in, int32_t frames) noexcept;

    float inputGain = 0.0f;
    // Instant attack, falls by the decay factor per frame.
    float peak = 0.0f;
    // Rises towards 1 by the attack factor, never above the peak; the output.
    float level = 0.0f;
    float attackFactor = 0.0f;
    float decayFactor = 0.0f;
    float adaptFactor = 0.0f;
    float history[kHistory] = {};
};

// Glide: the pitch offset from the previous note to this one, in octaves
// (-1 .. 1), that moves linearly to 0 over the glide time. The voice binding
// hands a new copy its interval (setNoteInterval) after its start.
//
// Threads: setParameters and copyParameters on a control thread under the
// engine lock; setNoteInterval, generate and the queries on the thread that
// renders the voice.
class BGlide : public BContMod {
public:
    bool isGlide() const noexcept override { return true; }
    // The base copy, then the mode and the time of `source` (a glide).
    void copyParameters(BSoundObj& source) noexcept override;
    // Per tick scale × value, the value moving by the step until it has
    // crossed 0 in the step's direction; 0 from then on.
    void generate(float* out, int32_t count) noexcept override;
    // Done: the value has reached 0 (or the interval was 0).
    bool isConstant() const noexcept override { return !gliding(); }
    bool hasEnded() const noexcept override { return !gliding(); }

    // `fixedTime`: the glide lasts `timeMs` whatever the interval; else
    // `timeMs` per semitone.
    void setParameters(bool fixedTime, float timeMs) noexcept;
    // The interval from the previous key to this one, in semitones, clamped
    // to -12 .. 12: the value starts at -1 (rising) or +1 (falling) and
    // steps towards 0, one step per tick, over the glide's duration at the
    // object's tick rate. An interval of 0, a duration of 0 or no rate gives
    // no glide.
    void setNoteInterval(float semitones) noexcept;

    bool fixedTime = false;
    float glideTimeMs = 0.0f;
    float value = 0.0f;
    float step = 0.0f;
    float scale = 0.0f;

private:
    bool gliding() const noexcept { return (step > 0.0f && value < 0.0f) || (step < 0.0f && value > 0.0f); }
};

// An external source: a value from outside the modulators (a MIDI
// controller, pitch bend, aftertouch, the note's key, velocity or release
// velocity, the release-trigger counter, a constant or a random value per
// note). The engine's event handling writes the values; the source changes
// in steps at the tick a value is due, with no smoothing.
//
// Threads: the writers run in the engine's per-block event handling and the
// group synchronisation, never while the object renders; generate and the
// queries on the thread that renders the voice.
class BExtMod : public BContMod {
public:
    // The source kinds (the module's subtype).
    enum Kind : int32_t {
        kPitchBend = 1,
        kPolyPressure = 2,
        kChannelPressure = 3,
        kController = 4,
        kKeyPosition = 6,
        kVelocity = 7,
        kReleaseVelocity = 8,
        kReleaseTriggerCounter = 9,
        kConstant = 10,
        kRandomUnipolar = 11,
        kRandomBipolar = 12,
    };

    // Stores the rate and clears value, pending value, countdown (0: the
    // first generate takes the pending 0 at once), released and awaiting.
    void setSampleRate(float rate) noexcept override;
    // The value, stepping to the pending value when its countdown runs out.
    void generate(float* out, int32_t count) noexcept override;
    // The pending value for the kinds fixed at note-on (6 .. 12), else 0.
    float noteValue() const noexcept override;
    bool isExternalSource() const noexcept final { return true; }
    // No change pending. This and the other value questions are final: the
    // voice render asks them of a source in line.
    bool isConstant() const noexcept final { return changeCountdown < 0; }
    // A source waiting for its first message.
    bool awaitsFirstValue() const noexcept { return awaitingValue; }
    float constantValue() const noexcept final { return value; }
    // A source's block is flat only where isConstant said so before it.
    bool becameConstant() const noexcept final { return false; }
    // The base start; the voice is no longer released. The values stay.
    void start(int32_t offset) noexcept override;
    void release(int32_t offset) noexcept override
    {
        (void)offset;
        released = true;
    }
    // A release velocity has a value only once its voice is released.
    bool hasValue() const noexcept { return sourceKind != kReleaseVelocity || released; }
    bool givesValue() const noexcept final { return !awaitsFirstValue() && hasValue(); }

    // The source this object follows and the class id the voice updates find
    // it by.
    void setSource(int32_t kind, int32_t controller) noexcept;
    // A controller module's default value d (0 .. 127) as the value now; a
    // negative d leaves the source silent until its first message.
    void setModuleDefault(int32_t d) noexcept;
    // Whether a message of `kind` (and, for a controller, `controller`) is
    // this source's: controller 7 never moves a controller-1 source.
    bool follows(int32_t kind, int32_t controller) const noexcept
    {
        return sourceKind == kind && (kind != kController || controllerNumber == controller);
    }
    // The value now: value = pending = v, nothing pending.
    void writeNow(float v) noexcept;
    // The value from tick `tick` of the current block on (at once for 0 or
    // below).
    void writeAtTick(float v, int32_t tick) noexcept;

    float value = 0.0f;
    float pendingValue = 0.0f;
    // Ticks until the pending value takes over; -1 none.
    int32_t changeCountdown = 0;
    bool released = false;
    // No value yet (a controller without a default): the voice render skips
    // the source.
    bool awaitingValue = false;
    int32_t sourceKind = 0;
    // The MIDI controller of a kind-4 source.
    int32_t controllerNumber = 0;
};

// The zone-envelope source: an envelope drawn over the zone's sample, read at
// the voice's play position, so it runs on sample frames: `rate` frames per
// output frame (times the speed buffer's factor), one output value per 32
// frames from a countdown that carries across blocks.
//
// Threads: the voice render writes the per-block fields (prepareZoneEnvelope)
// and runs generate and the queries on the thread that renders the voice;
// the render clears the record's restart request (its `changed` byte).
class BZEnvMod : public BContMod {
public:
    bool isZoneEnvelope() const noexcept override { return true; }

    // Writes one value per 32 frames of the block's `frames` (from the kept
    // countdown), then repeats the last into the rest of the `count` ticks.
    void generate(float* out, int32_t count) noexcept override;
    // Places the position: `position.stage` in frames (mirrored for a
    // reversed voice), fraction 0. Answers 0.
    float seek(const BEnvelopePosition& position) noexcept override;
    void getPosition(BEnvelopePosition& position) const noexcept override;
    // Trigger at frame `offset` (mirrored for a reversed voice): not
    // released, the segment searched from segment 0, countdown, fraction and
    // changed at 0.
    void start(int32_t offset) noexcept override;
    // Released; with a release point the position jumps to that point.
    void release(int32_t offset) noexcept override;
    // Done: no envelope, no segment yet, or the last segment with neither
    // loop nor restart request.
    bool isConstant() const noexcept override { return ended(); }
    bool hasEnded() const noexcept override { return ended(); }
    // After generate: no envelope or outside the points; else the segment
    // did not change in the block and its two levels lie within 0.001.
    bool becameConstant() const noexcept override;
    // The current segment's first level; 0 outside the points.
    float constantValue() const noexcept override;
    // Released, no loop of positive length, and every level from the current
    // segment on is below -0.999: nothing more will sound.
    bool isSilentAfterRelease() const noexcept;
    // The mode value of the module (its slot 38).
    void setModeValue(int32_t value) noexcept { modeValue = value; }

    // The same position handling as seek, for a frame.
    void setPosition(int32_t frame) noexcept;

    // Set by the voice render before each block (prepareZoneEnvelope): the
    // record followed, the block's frames, the end frame of a reversed voice
    // (0 forward), the frames per output frame and that rate's modulation
    // (one factor per 32 frames; null: none).
    const BZoneLevelEnv* envelope = nullptr;
    int32_t frames = 0;
    int32_t endFrame = 0;
    float rate = 1.0f;
    const float* speedBuffer = nullptr;

    // Running state.
    int32_t position = 0;
    float fraction = 0.0f;
    int16_t segment = -1;
    bool released = false;
    // e^(16 |curve|) of the current segment.
    float curveConstant = 1.0f;
    int32_t framesUntilValue = 0;
    bool changed = false;
    // The value written last (repeated into ticks no frame reached).
    float lastValue = 0.0f;
    int32_t modeValue = 0;

private:
    bool ended() const noexcept;
    // Segment search for frame u from the current segment.
    void updateSegment(int32_t u) noexcept;
    float levelAt(double u) const noexcept;
};

template <int32_t N> using BEnvFollowAWithTargets = BContModWithTargets<BEnvFollowA, N>;
template <int32_t N> using BGlideWithTargets = BContModWithTargets<BGlide, N>;
template <int32_t N> using BExtModWithTargets = BContModWithTargets<BExtMod, N>;
template <int32_t N> using BZEnvModWithTargets = BContModWithTargets<BZEnvMod, N>;
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BEnvFollowA)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BGlide)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BExtMod)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BZEnvMod)
