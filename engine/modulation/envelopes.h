#pragma once
// The envelopes: BEnvelopeBase (envelope_base.h) and its AHDSR, DBD
// (envelope_dbd.h) and flexible multi-stage (envelope_flex.h) envelopes,
// each for 1 to 16 targets (BEnvelopeAHDSRWithTargets<N> and so on).
// Including this header gives all three. Threads: see cont_mod.h.

#include "engine/modulation/envelope_base.h"

// The five-stage envelope: attack, hold, decay, sustain, release, then a
// silent end stage. One value per tick (the modulator rate); the value is a
// level from 0 to 1. It works in an offset domain in which 0.075 stands for
// silence and 1.075 for full scale, so that the decay and release factors
// reach their end exactly.
//
// Threads: a voice's envelope is used by the thread rendering the voice or
// under the engine lock; setParameters also on the control thread for the
// prototypes. generate, start, release, seek and getPosition are render
// thread safe (no allocation, no lock).
class BEnvelopeAHDSR : public BEnvelopeBase {
public:
    static constexpr int32_t kAttack = 0, kHold = 1, kDecay = 2, kSustain = 3, kRelease = 4, kEnd = 5;
    static constexpr int32_t kForever = 2147483647;
    static constexpr float kFloor = 0.075f;

    // Stores the rate (ticks per second) and puts the stage tables into their
    // initial state; the release countdown, output mapping and flags stay.
    void setSampleRate(float rate) noexcept override;

    // Times in milliseconds (negative or not a number: 0), sustain a level
    // from 0 to 1 (clamped), curve from -1 to 1. Must run once before the
    // first start.
    void setParameters(
        float curve, float attackMs, float holdMs, float decayMs, float sustain, float releaseMs) noexcept;
    // Takes the connected modulation inputs of the stages from `fromStage` on
    // into the stage times and sustain level; false when none is connected.
    bool applyModulationInputs(int32_t fromStage) noexcept;

    // Writes `count` values, one per tick.
    void generate(float* out, int32_t count) noexcept override;
    // Triggers from the beginning (after the base start); the offset is not
    // used.
    void start(int32_t offset) noexcept override;
    // Requests the release `offsetTicks` (0 or more) ticks after the start of
    // the next generate call; ignored (but noted) in note-off-less mode.
    void release(int32_t offsetTicks) noexcept override;
    // Places the envelope at the position; answers the factor applied to the
    // stage's start level. A stage index outside 0 .. 5 changes nothing.
    float seek(const BEnvelopePosition& position) noexcept override;
    void getPosition(BEnvelopePosition& position) const noexcept override;
    // Takes the running state of another AHDSR (the shared instance's
    // hand-over); an object of another class gives nothing.
    void copyRunningState(const BContMod& other) noexcept override;

    // While sustaining unreleased the value stands at the sustain level; once
    // ended with nothing left to take (a release, a start, a position's
    // countdown), at what the end stage's ticks write, so that an envelope
    // that ends before its voice (a filter or pitch envelope whose release
    // is shorter than the volume's) is not run for every block left.
    bool isConstant() const noexcept final
    {
        return (stage == kSustain && !released)
            || (stage == kEnd && ended && state == 0 && ticksLeft == kForever && releaseCountdown == kForever);
    }
    float constantValue() const noexcept final;
    // The value questions are final, as isConstant and constantValue: the
    // voice render asks them of an AHDSR envelope in line.
    bool givesValue() const noexcept final { return true; }
    bool becameConstant() const noexcept final { return false; }
    void setEnvelopeFlag(bool flag) noexcept override { noteOffLessMode = flag; }
    bool isAHDSR() const noexcept override { return true; }
    bool needsModulationInputs() const noexcept override { return state != 0; }

    // The stage times as positions (see envelopeTimePosition).
    float normalisedAttack() const noexcept;
    float normalisedHold() const noexcept;
    float normalisedDecay() const noexcept;
    float normalisedRelease() const noexcept;

    // What every block's run and constancy test read first, then the stage
    // tables: all within the object's first 256 bytes, which the voice
    // stage's hints bring in ahead of the render (a line past them came late).
    float level = kFloor;
    int32_t ticksLeft = kForever; // the end stage lasts until a start
    int32_t stage = kEnd;
    int32_t releaseCountdown = kForever;
    float outputGain = 0.0f;
    float outputOffset = 0.0f;
    bool noteOffLessMode = false;
    bool released = false;
    bool initialised = false;
    float stageFactor[6] = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f };
    float stageStartLevel[6] = { kFloor, 1.075f, 1.075f, 1.075f, 1.075f, kFloor };
    int32_t stageLength[6] = { 0, 0, 0, kForever, 0, kForever };
    float attackRatio = 1.0f;
    float curve = 0.0f;
    // attack (168), hold (169), decay (170), sustain (173), release (171);
    // null when unconnected. Only the first float is read.
    const float* modulationInput[5] = {};

private:
    float sustainValue() const noexcept { return stageStartLevel[kSustain] - kFloor; }
    int32_t ticksOf(float ms) const noexcept;
    void enterStage(int32_t next) noexcept;
    void advanceStage() noexcept;
};

template <int32_t N> using BEnvelopeAHDSRWithTargets = BContModWithTargets<BEnvelopeAHDSR, N>;
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BEnvelopeAHDSR)

#include "engine/modulation/envelope_dbd.h"
#include "engine/modulation/envelope_flex.h"
