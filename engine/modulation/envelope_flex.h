#pragma once
// The flexible (multi-stage) envelope: up to 32 breakpoint stages, each a
// time, a target level and a curve. Stages loopStartStage + 1 ..
// sustainStage repeat until a release; the stages after the sustain stage
// then run to lastStage, after which the value holds. Every segment starts
// from the running value, so loops, releases and restarts are continuous;
// only a start jumps, to the level of the last stage.
//
// The first eight stages take per-voice modulation: a level input replaces
// the stage's level and a time input scales the master's stage time; both
// are read once, on the first tick after a start.
//
// Threads: a voice's envelope is used by the thread rendering the voice or
// under the engine lock; setStage and the index fields on the control
// thread for the prototypes. generate, start, release, seek, getPosition and
// copyRunningState allocate nothing and take no lock.

#include "engine/modulation/envelope_base.h"

class BEnvelopeOstrel : public BEnvelopeBase {
public:
    static constexpr int32_t kStages = 32;
    static constexpr int32_t kModulatedStages = 8;
    // setStage mask bits.
    static constexpr int32_t kSetLevel = 1, kSetTime = 2, kSetCurve = 4;
    // The longest segment in ticks: the position word keeps 26 bits of it.
    static constexpr int32_t kMaxSegmentTicks = (1 << 26) - 1;
    // The ticks an ended envelope holds before it checks again.
    static constexpr int32_t kHoldTicks = 65535;

    struct Stage {
        // Seconds, at least 0.001.
        float time = 0.0f;
        // Reached at the end of the stage; never in (−1e-12, 1e-12).
        float level = 0.0f;
        // The segment's curve base b > 0: 1 straight, above 1 slow then
        // fast, below 1 fast then slow.
        float curve = 0.0f;
    };

    // The base's rate and block counter; the loop switch goes back on.
    void setSampleRate(float rate) noexcept override;
    // Takes another flexible envelope's stages 0 .. its last stage, its
    // three stage indices and (after the base copy) applies the modulation
    // inputs. Another class gives only the base copy.
    void copyParameters(BSoundObj& source) noexcept override;

    // Sets parts of stage `index` (0 .. 31; others are ignored): the level
    // (kSetLevel), the time in milliseconds (kSetTime; below 1 ms: 1 ms) and
    // the curve from its parameter x in 0 .. 1 (kSetCurve; 0 and not a
    // number: straight; limited to 0.001 .. 0.999).
    void setStage(int32_t index, float level, float timeMs, float curve, int32_t mask) noexcept;
    // The modulation inputs of stages 0 .. 7 (null: unconnected); other
    // indices are ignored. Once one is set, inputsConnected stays true.
    void setLevelInput(int32_t index, const float* input) noexcept;
    void setTimeInput(int32_t index, const float* input) noexcept;
    // Element `index` of each connected input into stages 0 .. 7: a time
    // input scales the master's stage time, a level input replaces the
    // level. Answers whether any input is connected.
    bool applyModulationInputs(int32_t index) noexcept;

    // Writes `count` values, one per tick. Render thread.
    void generate(float* out, int32_t count) noexcept override;
    // From the level of the last stage; the offset is not used.
    void start(int32_t offset) noexcept override;
    // On the next tick the stage after the sustain stage starts from the
    // running value, whatever stage runs; the offset is not used.
    void release(int32_t offset) noexcept override;
    // The running segment as a record: `fraction` holds the value, `stage`
    // the position word (ticks left in bits 0 .. 25, the next stage in bits
    // 26 .. 31, 63 standing for −1), and the segment factor and step. The
    // carried tick remainder is not part of it. seek answers 0.
    float seek(const BEnvelopePosition& position) noexcept override;
    void getPosition(BEnvelopePosition& position) const noexcept override;
    // Takes another flexible envelope's running segment (value, ticks left,
    // factor, step, next stage); another class gives nothing.
    void copyRunningState(const BContMod& other) noexcept override;

    bool isMultiStageEnvelope() const noexcept override { return true; }
    bool isFlexible() const noexcept override { return true; }
    // The loop switch: set, the sustain stage runs on without looping.
    void setEnvelopeFlag(bool flag) noexcept override { loopDisabled = flag; }

    // lastStage limited to the 32 records.
    int32_t lastStageIndex() const noexcept;

    const float* levelInput[kModulatedStages] = {};
    const float* timeInput[kModulatedStages] = {};
    Stage stages[kStages] = {};
    // The stage pointer has passed the last stage.
    bool endReached = false;
    // At the end of this stage the loop goes back to loopStartStage + 1; the
    // stage after it is the first release stage.
    int32_t sustainStage = 0;
    int32_t loopStartStage = 0;
    // Stages 0 .. lastStage are in use; read through lastStageIndex, so a
    // value outside 0 .. 31 acts as the nearer end.
    int32_t lastStage = 0;
    // The running output value.
    float value = 0.0f;
    int32_t segmentTicksLeft = 0;
    // The part of a tick the last segment's rounding left, carried into the
    // next segment's length.
    float tickCarry = 0.0f;
    // The stage of the next segment: −1 right after a start, past the last
    // stage once the end is reached.
    int32_t nextStage = -1;
    // Once per tick value = value × segmentFactor + segmentStep.
    float segmentFactor = 1.0f;
    float segmentStep = 0.0f;
    bool inputsConnected = false;
    bool loopDisabled = false;

private:
    void startNextSegment() noexcept;
    void updateInputsConnected() noexcept;
};

template <int32_t N> using BEnvelopeOstrelWithTargets = BContModWithTargets<BEnvelopeOstrel, N>;
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BEnvelopeOstrel)
