#pragma once
// BArp32Step: the 32-step modulator, for 1 to 16 targets
// (BArp32StepWithTargets<N>). It plays a table of up to 32 bipolar step
// values one after the other, one output value per tick, looping or holding
// the last step (one shot). Its speed and each step value can be modulated
// by other modulators of the group through per-block inputs.
//
// Threads: the setters and copyParameters run on a control thread under the
// engine lock (never while the object renders); generate, start, seek,
// getPosition and copyRunningState on the thread that renders the voice.

#include "engine/modulation/cont_mod.h"

class BArp32Step : public BContModWithFreq {
public:
    static constexpr int32_t kMaxSteps = 32;

    bool keepsRunningPhase() const noexcept override { return true; }
    bool hasStepInputs() const noexcept override { return true; }
    bool hasSpeedInput() const noexcept override { return true; }
    bool canRunFree() const noexcept override { return true; }

    // The base copy, then the increment, the one-shot flag and the 32 step
    // values of `source` (a step modulator); never the step count, the tick
    // period or the position, so a playing voice keeps its step count.
    void copyParameters(BSoundObj& source) noexcept override;
    // Writes `count` (0 .. 32) values, one per tick, and moves the position
    // on; the block's last tick is pulled back by the tick overshoot. Writes
    // zeros while no step count was set.
    void generate(float* out, int32_t count) noexcept override;
    // The position in steps travels in `fraction`.
    float seek(const BEnvelopePosition& position) noexcept override;
    void getPosition(BEnvelopePosition& position) const noexcept override;
    // Takes the position of `other` (a step modulator); nothing else.
    void copyRunningState(const BContMod& other) noexcept override;

    void setOneShot(bool on) noexcept { oneShot = on; }
    // Steps in use; clamped to 1 .. 32 (a count outside would read past the
    // table or never wrap).
    void setStepCount(int32_t count) noexcept;
    // Step value `index` (0 .. 31; other indices are ignored), bipolar,
    // output as stored.
    void setStepValue(int32_t index, float value) noexcept;

    // 0 until set: the modulator then outputs zeros.
    int32_t stepCount = 0;
    bool oneShot = false;
    // Set by the input binding when at least one step input is bound.
    bool stepInputsPresent = false;
    float stepValues[kMaxSteps] = {};
    // This block's values of destinations 125 .. 156 per tick, or null.
    const float* stepInputs[kMaxSteps] = {};
};

template <int32_t N> using BArp32StepWithTargets = BContModWithTargets<BArp32Step, N>;
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BArp32Step)
