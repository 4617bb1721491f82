#pragma once
// The envelopes: BEnvelopeBase and its AHDSR, DBD and flexible (multi-stage)
// envelopes, each for 1 to 16 targets (BEnvelopeAHDSRWithTargets<N> and so
// on). What they generate is added with each envelope. Threads: see
// cont_mod.h.

#include "engine/modulation/cont_mod.h"

// The common base of the three envelope kinds.
class BEnvelopeBase : public BContMod {
public:
    bool canRunFree() const noexcept override { return true; }
    bool isEnvelope() const noexcept override { return true; }
    // Whether the envelope stands in its final stage.
    bool hasEnded() const noexcept override { return ended; }

    // Note-off-less mode of the AHDSR; nothing for the other kinds.
    virtual void setEnvelopeFlag(bool flag) noexcept { (void)flag; }
    virtual bool isAHDSR() const noexcept { return false; }
    virtual bool isDBD() const noexcept { return false; }
    virtual bool isFlexible() const noexcept { return false; }
    // Whether the voice render must bind the modulation inputs for the next
    // block.
    virtual bool needsModulationInputs() const noexcept { return state == 1; }

    // Set once the envelope stands in its final stage; cleared by a start.
    bool ended = false;
    // 0 nothing pending; 1 started (the first block refreshes the stage
    // times from the inputs); 2 a release waits to refresh the release time.
    int16_t state = 0;
    // Go from the decay straight into the release (set by the voice set-up
    // after start).
    bool skipSustain = false;
};

// A stage time as a position from 0 to 1 on the logarithmic time scale of the
// stage-time destinations: ln(1 + ms / 2) / ln(1 + full scale / 2), where
// `inverseLogScale` is 1 / ln(1 + full scale / 2). `rate` is the units of
// `length` per second. Not a number and negative times give 0; times beyond
// the full scale give 1.
float envelopeTimePosition(int32_t length, float rate, float inverseLogScale) noexcept;
inline constexpr float kEnvelopeScale15s = 0.11207254f; // 1 / ln 7,501
inline constexpr float kEnvelopeScale25s = 0.10600447f; // 1 / ln 12,501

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

    // While sustaining unreleased the value stands at the sustain level.
    bool isConstant() const noexcept override { return stage == kSustain && !released; }
    float constantValue() const noexcept override { return stageStartLevel[kSustain] - kFloor; }
    void setEnvelopeFlag(bool flag) noexcept override { noteOffLessMode = flag; }
    bool isAHDSR() const noexcept override { return true; }
    bool needsModulationInputs() const noexcept override { return state != 0; }

    // The stage times as positions (see envelopeTimePosition).
    float normalisedAttack() const noexcept;
    float normalisedHold() const noexcept;
    float normalisedDecay() const noexcept;
    float normalisedRelease() const noexcept;

    float level = kFloor;
    int32_t ticksLeft = 0;
    int32_t stage = kEnd;
    int32_t stageLength[6] = { 0, 0, 0, kForever, 0, kForever };
    float stageFactor[6] = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f };
    float stageStartLevel[6] = { kFloor, 1.075f, 1.075f, 1.075f, 1.075f, kFloor };
    int32_t releaseCountdown = kForever;
    float outputGain = 0.0f;
    float outputOffset = 0.0f;
    bool noteOffLessMode = false;
    bool released = false;
    bool initialised = false;
    float attackRatio = 1.0f;
    float curve = 0.0f;
    // attack (168), hold (169), decay (170), sustain (173), release (171);
    // null when unconnected. Only the first float is read.
    const float* modulationInput[5] = {};

private:
    int32_t ticksOf(float ms) const noexcept;
    void enterStage(int32_t next) noexcept;
    void advanceStage() noexcept;
};

class BEnvelopeDBD : public BEnvelopeBase {
public:
    bool isDBD() const noexcept override { return true; }
    float normalisedDecay1() const noexcept;
    float normalisedDecay2() const noexcept;

    int16_t stateWord = 0;
    uint8_t flag = 0;
    const float* inputs[3] = {};
    // Ticks of the first decay, the second decay and the end stage.
    int32_t stageLength[3] = { 0, 0, 2147483647 };
};

class BEnvelopeOstrel : public BEnvelopeBase {
public:
    bool isFlexible() const noexcept override { return true; }
    bool isMultiStageEnvelope() const noexcept override { return true; }
    int16_t stateWord = 0;
    uint8_t flag = 0;
    float stageValues[2][16] = {};
    // Where the envelope runs: its state, phase and stage counter, and the
    // number of stages it has.
    int32_t state = 0;
    int32_t phase = 0;
    int32_t stage = 0;
    int32_t stageCount = 0;

    // Starts over: state 1, phase 2, the stage counter one past the last
    // stage.
    void retrigger() noexcept
    {
        state = 1;
        phase = 2;
        stage = stageCount;
    }
};

template <int32_t N> using BEnvelopeAHDSRWithTargets = BContModWithTargets<BEnvelopeAHDSR, N>;
template <int32_t N> using BEnvelopeDBDWithTargets = BContModWithTargets<BEnvelopeDBD, N>;
template <int32_t N> using BEnvelopeOstrelWithTargets = BContModWithTargets<BEnvelopeOstrel, N>;
