#pragma once
// The envelopes: BEnvelopeBase and its AHDSR, DBD and flexible (multi-stage)
// envelopes, each for 1 to 16 targets (BEnvelopeAHDSRWithTargets<N> and so
// on). What they generate is added with each envelope. Threads: see
// cont_mod.h.

#include "engine/modulation/cont_mod.h"

class BEnvelopeBase : public BContMod {
public:
    bool canRunFree() const noexcept override { return true; }
};

class BEnvelopeAHDSR : public BEnvelopeBase {
public:
    // 0: idle.
    int32_t noteState = 0;
    const float* modulationInputs[5] = {};
    bool initialised = false;
};

class BEnvelopeDBD : public BEnvelopeBase {
public:
    int16_t stateWord = 0;
    uint8_t flag = 0;
    const float* inputs[3] = {};
};

class BEnvelopeOstrel : public BEnvelopeBase {
public:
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

template <int32_t N>
using BEnvelopeAHDSRWithTargets = BContModWithTargets<BEnvelopeAHDSR, N>;
template <int32_t N>
using BEnvelopeDBDWithTargets = BContModWithTargets<BEnvelopeDBD, N>;
template <int32_t N>
using BEnvelopeOstrelWithTargets = BContModWithTargets<BEnvelopeOstrel, N>;
