#pragma once
// BEffectZaz51: a two-channel high-gain valve amplifier with separate
// rhythm and lead preamp paths, further gain stages, a bass/mid/treble tone
// stack with post gain, resonance and presence in the power amplifier's
// feedback, a long-tailed-pair phase splitter, a push-pull power pair and a
// rectified supply that ripples and sags. Three analog networks (tone stack,
// lead gain, resonance and presence) are made digital by the bilinear
// transform whenever their controls change, and each new design is
// crossfaded in from the one it replaces over one glide. Runs at four times
// the rate on the amplifier frame.
//
// Threads: see amp_frame.h. setControls runs on the parameter instance (a
// control thread); copyParameters in the synchronous engine job; the
// redesigns at 32-frame boundaries on the render thread (pure arithmetic).

#include "engine/effects/amps/amp_frame.h"
#include "engine/effects/amps/conduction_section.h"
#include "engine/effects/amps/wave_shaping_tables.h"
#include "engine/effects/amps/network_filter.h"

struct BZaz51Nodes {
    using Lanes = float[4];
    // Banks A (lead), B (tone stack), C (resonance and presence) and the
    // fixed high-pass D: the newest design's histories and its predecessor's.
    BFourthOrderHistory banks[4][2];
    Lanes A = {}, S = {}, P = {}, Q = {}, T = {};
    Lanes s1[3] = {}, s2[3] = {}; // coupling sections 1 .. 3
    Lanes N = {}, reciprocal = {};
    // Values the previous step wrote.
    float stage1Cathode = 0.0f, stage1Shelf = 0.0f, stage2RhythmCathode = 0.0f, stage4Plate = 0.0f;
    float stage2LeadPlate = 0.0f, stage2RhythmPlate = 0.0f, stage6Plate = 0.0f, stage8Cathode = 0.0f;
    float feedback = 0.0f, rhythm = 0.0f, bankDInput = 0.0f;
    float ripplePhase = 0.0f;
    float nominalSupply = 0.0f;
    float reservoir = 0.0f;
};

class BEffectZaz51 final : public BAmpFrame<BEffectZaz51, BZaz51Nodes, 7> {
public:
    static constexpr bool kPreciseTwoPi = true;
    static constexpr float kNominalSupply = 520.0f;
    static constexpr float kBrightOff = 0.5011872f; // -6 dB
    enum : int32_t { kBankA = 0, kBankB = 1, kBankC = 2, kFilterD = 3 };

    BEffectZaz51() noexcept { outputScale = 0.072788037f * 0.012559432f; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The switches and controls (0 .. 1), in the order of work.
    void setControls(bool lead, bool bright, bool voicingA, bool voicingB, float rhythmGain, float leadGain,
        float bassValue, float midValue, float trebleValue, float postGain, float resonanceValue,
        float presenceValue, bool mono) noexcept;
    void setChannel(bool lead) noexcept;
    // The supply's behaviour, 0 .. 1 (0.5 at reset).
    void setSupply(float x) noexcept;
    void setMains(bool sixtyHertz) noexcept;

    // The analog networks for the stored controls (ascending powers of s).
    void toneStackNetwork(double (&numerator)[5], double (&denominator)[5]) const noexcept;
    void leadNetwork(double (&numerator)[5], double (&denominator)[5]) const noexcept;
    void resonanceNetwork(double (&numerator)[5], double (&denominator)[5]) const noexcept;

    void copyParameters(BSoundObj& source) noexcept override;
    void reset() noexcept override;

    // The frame's hooks.
    void prepareTables() noexcept;
    void rateCoefficients() noexcept;
    void setDefaults() noexcept;
    void resetNodes(BZaz51Nodes& nodes) noexcept;
    void copyModel(const BEffectZaz51& twin) noexcept;
    void subBlockStep() noexcept;
    float network(Channel& channel, const Vector* current, float u) noexcept;

    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage1 stage1;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage2Rhythm stage2Rhythm;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage2Lead stage2Lead;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage3Rhythm stage3Rhythm;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage3Lead stage3Lead;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage4 stage4;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage5 stage5;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage6 stage6;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Stage8 stage8;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Splitter1 splitter1;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51Splitter2 splitter2;
    QV::DSP::ZAZ51::WaveShapingTables::Zaz51PowerTube powerValves;
    float powerGridBias = 0.0f;

    // Controls and their tapers.
    float rhythmGain = 0.5f, leadGain = 0.5f, bass = 0.5f, mid = 0.5f, treble = 0.5f;
    float postGain = 0.5f, resonance = 0.5f, presence = 0.5f;
    float leadTaper = 0.0f, bassTaper = 0.0f, postTaper = 0.0f, resonanceTaper = 0.0f, presenceTaper = 0.0f;
    bool lead = false, bright = false, voicingA = false, voicingB = false;
    float supplySetting = 0.0f;
    float levelOffset = 0.0f;
    bool mains60 = false;
    float chargeWeight = 0.0f, loadWeight = 0.0f;
    float kappa[4] = {};
    // Recompute flags: tone stack (bank B), lead network (bank A),
    // resonance and presence (bank C).
    uint8_t toneFlag = 0, leadFlag = 0, resonanceFlag = 0;

    // Designs in the stored layout: b0, b0, (b1, b3), (b2, b4), (-a1, -a3),
    // (-a2, -a4); [bank][0] the newest, [bank][1] the one it replaced.
    double designs[4][2][10] = {};
    QV::DSP::ConductionLane sections[3][4];
    // Fixed one-pole coefficients.
    float k19912 = 0.0f, k11175 = 0.0f, k1209 = 0.0f, k932 = 0.0f, k1719 = 0.0f, k5555 = 0.0f;
    float k12186 = 0.0f, k10857 = 0.0f, k8469 = 0.0f;

    // Redesigns bank `bank` from the stored controls; with `crossfade` the
    // old design fades out over one glide, otherwise both take the new one.
    void redesign(int32_t bank, bool crossfade) noexcept;

private:
    void leadRoutine() noexcept;
    void rhythmRoutine() noexcept;
    void presenceRoutine() noexcept;
};
