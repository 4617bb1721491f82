#pragma once
// BEffectJump: a single-channel high-gain valve amplifier. An input
// coupling with grid conduction, a boost triode with cathode feedback, a
// pre-volume network, two gain triodes, a bass/mid/treble tone stack, a
// presence shelf, a long-tailed-pair phase splitter, a push-pull power pair
// with negative feedback from the output, and a rectified supply that
// ripples and sags. Runs at four times the rate on the amplifier frame.
//
// Threads: see amp_frame.h. setControls runs on the parameter instance (a
// control thread); copyParameters in the synchronous engine job.

#include "engine/effects/amps/amp_frame.h"
#include "engine/effects/amps/conduction_section.h"
#include "engine/effects/amps/wave_shaping_tables.h"

struct BJumpNodes {
    using Lanes = float[4];
    Lanes A1 = {}, A2 = {}; // coupling section A, first and second states
    Lanes B = {};           // coupling section B (lane 3: the output fed back)
    Lanes P = {};           // group-1 plate states
    Lanes Q = {};           // pre-volume and tone states
    Lanes R = {};           // presence and high-pass states
    Lanes S = {};           // group-2 plate states
    Lanes a = {}, b = {};   // supply filter and tone section states
    Lanes N = {};           // supply nodes N0 .. N2 and the boost feedback scale
    Lanes reciprocal = {};
    Lanes pipe = {};        // section A lane 2 and 3 inputs, tone inputs 0 and 1
    float ripplePhase = 0.0f;
    float nominalSupply = 0.0f;
    float reservoir = 0.0f;
};

class BEffectJump final : public BAmpFrame<BEffectJump, BJumpNodes, 6> {
public:
    static constexpr bool kPreciseTwoPi = false;
    static constexpr float kNominalSupply = 413.0f;
    // 0.030343102 × 0.03162278: the constructor's two output scales.
    static constexpr float kOutputScale = 0.00095953f;
    static constexpr float kBoostOffGain = 1.5848932f;
    static constexpr float kDryWeight = 1.0f;
    static constexpr float kPowerScale = 484.0f;

    BEffectJump() noexcept { outputScale = kOutputScale; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The controls (0 .. 1) and switches, in the parameter block's order of
    // work: boost, pre-volume, master, bass, mid, treble, presence, mono.
    void setControls(bool boost, float preVolume, float master, float bassValue, float midValue, float trebleValue,
        float presenceValue, bool mono) noexcept;
    void setPreVolume(float p) noexcept;
    void setPresence(float a) noexcept;
    // The supply's behaviour, 0 .. 1 (0.5 at reset).
    void setSupply(float x) noexcept;
    void setMains(bool sixtyHertz) noexcept;

    // The frame's hooks.
    void prepareTables() noexcept;
    void rateCoefficients() noexcept;
    void setDefaults() noexcept;
    void resetNodes(BJumpNodes& nodes) noexcept;
    void copyModel(const BEffectJump& twin) noexcept;
    void subBlockStep() noexcept;
    float network(Channel& channel, const Vector* current, float u) noexcept;

    // Section A lane 2 at the pre-volume position v.
    void designPreVolume(float v) noexcept;

    QV::DSP::JUMP::WaveShapingTables::JCM800BoostStage boostStage;
    QV::DSP::JUMP::WaveShapingTables::JCM800Stage1 stage1;
    QV::DSP::JUMP::WaveShapingTables::JCM800Stage2 stage2;
    QV::DSP::JUMP::WaveShapingTables::JCM800SplitterP splitterP;
    QV::DSP::JUMP::WaveShapingTables::JCM800SplitterN splitterN;
    QV::DSP::JUMP::WaveShapingTables::JCM800PowerTube powerValves;
    QV::DSP::StageLanes group1;
    float powerInputScale = 0.0f;
    float powerGridBias = 0.0f;

    // Parameter values.
    float preVolume = 0.5f, master = 0.5f, presence = 0.5f;
    float bass = 0.5f, mid = 0.5f, treble = 0.5f;
    bool boost = true;
    float supplySetting = 0.0f; // s = 48 x - 24
    float levelOffset = 0.0f;   // q, dB
    bool mains60 = false;
    float chargeWeight = 0.0f, loadWeight = 0.0f;
    uint8_t recompute = 0;

    // Fixed coefficients and the supply's.
    float Kp[4] = {}, Kq[2] = {}, Kr0 = 0.0f, Ks[4] = {}, Kn[4] = {};
    float supplyFrequency = 0.0f; // the tone section's lane 2 (the reservoir filter)

    // Coupling sections A (lanes 0, 2, 3) and B (four lanes); lane 2 of A
    // from its v^0, v^1 and v^2 parts.
    QV::DSP::ConductionLane sectionA[4];
    QV::DSP::ConductionLane sectionB[4];
    double preD[3][3] = {}, preN[3][3] = {}, preE[3][3] = {};

private:
    void boostBlend() noexcept;
    void toneRoutine() noexcept;
};
