#pragma once
// BEffectACBox: a two-channel valve guitar amplifier. An input triode and a
// brilliant-channel triode around a bass and treble tone network, a
// long-tailed-pair phase splitter with a tone-cut blend, a push-pull power
// pair whose bias the tremolo modulates, an output stage with a very low DC
// corner, and a rectified supply that ripples at the mains frequency and
// sags under load. Runs at four times the rate on the amplifier frame.
//
// Threads: see amp_frame.h. setControls runs on the parameter instance (a
// control thread); copyParameters in the synchronous engine job.

#include "engine/effects/amps/amp_frame.h"
#include "engine/effects/amps/wave_shaping_tables.h"

struct BACBoxNodes {
    using Lanes = float[4];
    Lanes H = {}, G = {}, Z = {}, V = {}, supplyReciprocal = {}, supply = {};
    Lanes B = {}, C = {}, E = {}, D = {}, P = {}, Q = {}, X = {}, M = {};
    float ripplePhase = 0.0f;
    float reservoir = 0.0f;
    float tremoloPhase = 0.0f;
    float tremoloAmplitude = 0.0f;
};

class BEffectACBox final : public BAmpFrame<BEffectACBox, BACBoxNodes, 3> {
public:
    static constexpr bool kPreciseTwoPi = false;
    static constexpr float kNominalSupply = 1050.0f;
    static constexpr float kPowerFeedback = 0.1056f;
    // Glide vectors: the tone-cut mix and the tone network's two weights.
    enum : int32_t { kToneCut = 0, kWeightB = 1, kWeightC = 2 };

    BEffectACBox() noexcept { outputScale = 0.00042556904f; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The seven controls (0 .. 1) and the mono switch, from the parameter
    // block, in the block's order.
    void setControls(float normalVolume, float brilliantVolume, float bass, float treble, float toneCut,
        float tremoloSpeed, float tremoloDepth, bool mono) noexcept;
    void setNormalVolume(float v) noexcept;
    void setBrilliantVolume(float v) noexcept;
    void setTreble(float t) noexcept;
    void setBass(float b) noexcept;
    void setToneCut(float c) noexcept;
    void setTremoloSpeed(float v) noexcept;
    void setTremoloDepth(float v) noexcept;
    // The supply's behaviour, 0 .. 1 (0.32 at reset).
    void setSupply(float x) noexcept;
    // The ripple at 60 Hz (true) or 50 Hz; 50 Hz after a reset for a rate.
    void setMains(bool sixtyHertz) noexcept;

    // The frame's hooks.
    void prepareTables() noexcept;
    void rateCoefficients() noexcept;
    void setDefaults() noexcept;
    void resetNodes(BACBoxNodes& nodes) noexcept;
    void copyModel(const BEffectACBox& twin) noexcept;
    float network(Channel& channel, const Vector* current, float u) noexcept;

    QV::DSP::ACBOX::WaveShapingTables::AC30IntoA1a inputTriode;
    QV::DSP::ACBOX::WaveShapingTables::AC30A1atoK2a brilliantTriode;
    QV::DSP::ACBOX::WaveShapingTables::AC30MixtoA5B splitterFalling;
    QV::DSP::ACBOX::WaveShapingTables::AC30MixtoA5A splitterRising;
    QV::DSP::ACBOX::WaveShapingTables::AC30G89toI89 powerValves;
    QV::DSP::StageLanes lanes;
    float powerGridBias = 0.0f;

    float treble = 0.5f;
    float bass = 0.5f;
    float supplySetting = 0.0f; // s = 48 x - 24
    float levelOffset = 0.0f;   // q, dB
    bool mains60 = false;
    float tremoloSpeed = 4.5f;
    float tremoloNote = 0.0f;
    float tremoloStep = 0.0f;
    float tremoloDepth = 0.5f;
    bool tremoloOn = true;
    float nominalSupply = kNominalSupply;
    float powerFeedback = kPowerFeedback;
    float chargeWeight = 0.0f;
    float loadWeight = 0.0f;

    float Kg[4] = {}, Kb[4] = {}, Kc[4] = {}, Ke[4] = {}, Kd[4] = {}, Kq[4] = {}, Kp[4] = {}, Kx[4] = {};
};
