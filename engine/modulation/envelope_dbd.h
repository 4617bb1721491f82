#pragma once
// The decay–break–decay envelope: from one third in a straight line to the
// break level (−1 .. 1) over the first decay, then in a straight line to 0
// over the second decay, then 0 until the next start. A note-off changes
// nothing. One value per tick (the modulator rate).
//
// Threads: a voice's envelope is used by the thread rendering the voice or
// under the engine lock; setParameters also on the control thread for the
// prototypes and the editor's private instance. generate and start allocate
// nothing and take no lock.

#include "engine/modulation/envelope_base.h"

class BEnvelopeDBD : public BEnvelopeBase {
public:
    static constexpr int32_t kDecay1 = 0, kDecay2 = 1, kEnd = 2;
    static constexpr int32_t kForever = 2147483647;
    static constexpr float kStartLevel = 0.33333334f;

    // Stores the rate (ticks per second), clears the block counter and puts
    // the first decay's start level and the end stage into their fixed
    // state; the lengths, increments and break level stay.
    void setSampleRate(float rate) noexcept override;

    // Times in milliseconds, rounded to the nearest tick (negative or not a
    // number: 0 ticks; at most kForever − 1), break from −1 to 1. With
    // easyMode the break and the second decay are taken as 0. A stage's
    // increment is recomputed only when its length or the break changed.
    // Answers whether the break changed.
    bool setParameters(float decay1Ms, float breakLevel, float decay2Ms) noexcept;
    // Takes the connected inputs into the decay times (envelopeDecayInputMs)
    // and the break (clamped to −1 .. 1); an unconnected one keeps its value.
    // False, changing nothing, when no input is connected.
    bool applyModulationInputs() noexcept;

    // Writes `count` values, one per tick: value first, step after. The
    // first call after a start applies the modulation inputs (and starts
    // again when one is connected). Render thread.
    void generate(float* out, int32_t count) noexcept override;
    // From the beginning (after the base start); the offset is not used. The
    // second decay starts from the break level in force now.
    void start(int32_t offset) noexcept override;

    bool isDBD() const noexcept override { return true; }

    // The decay times as positions (see envelopeTimePosition).
    float normalisedDecay1() const noexcept;
    float normalisedDecay2() const noexcept;

    // The value of the running tick.
    float level = 0.0f;
    int32_t ticksLeft = 0;
    int32_t stage = kEnd;
    // Ticks of the first decay, the second decay and the end stage.
    int32_t stageLength[3] = { 0, 0, kForever };
    // Per-tick step of `level` in each stage.
    float stageIncrement[3] = {};
    // `level` on entering each stage.
    float stageStartLevel[3] = { kStartLevel, 0.0f, 0.0f };
    float breakLevel = 0.0f;
    // One ramp from one third to 0 over the first decay.
    bool easyMode = false;
    // decay1 (175), decay2 (176), break (178); null when unconnected. Only
    // the first float is read.
    const float* modulationInput[3] = {};

private:
    int32_t ticksOf(float ms) const noexcept;
    // Enters `next`, or the first stage after it that has ticks.
    void enterStage(int32_t next) noexcept;
};

template <int32_t N> using BEnvelopeDBDWithTargets = BContModWithTargets<BEnvelopeDBD, N>;
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BEnvelopeDBD)
