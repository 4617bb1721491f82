#pragma once
// BEffectHotSolo: a two-channel high-gain valve amplifier (a normal and an
// overdrive channel) with a long preamp of triode stages, a tone stack with
// the master volume, a long-tailed-pair phase splitter, a push-pull power
// pair whose negative feedback the presence and depth controls shape, and a
// rectified supply that ripples and sags. The tone stack and the
// overdrive-gain network are analog networks made digital by the bilinear
// transform when their controls change; each new design is crossfaded in
// from the one it replaces over one glide. The channel switch crossfades
// the two paths over one glide. Runs at four times the rate on the
// amplifier frame.
//
// Threads: see amp_frame.h. setControls runs on the parameter instance (a
// control thread); copyParameters in the synchronous engine job; the
// redesigns at 32-frame boundaries on the render thread (pure arithmetic).

#include "engine/effects/amps/amp_frame.h"
#include "engine/effects/amps/conduction_section.h"
#include "engine/effects/amps/network_filter.h"
#include "engine/effects/amps/wave_shaping_tables.h"

struct BHotSoloNodes {
    using Lanes = float[4];
    // Bank 1 (tone stack) and bank 2 (overdrive network): newest design
    // and its predecessor.
    BFourthOrderHistory banks[2][2];
    Lanes A = {}, B = {}, D = {};
    Lanes couplingState = {};            // the three-region section
    Lanes s1 = {}, s2 = {};              // the second conduction section
    Lanes plate2 = {}, plate3 = {};      // group-2 and group-3 plate states
    Lanes N = {}, reciprocal = {};
    float inductor = 0.0f;
    // Values the previous step wrote.
    float cathode1 = 0.0f, cathode5 = 0.0f, feedbackShelf = 0.0f, feedback = 0.0f;
    float p5 = 0.0f, bank1Input = 0.0f;
    float highPassIn = 0.0f, highPassOut = 0.0f;
    float biquadX[2] = {}, biquadY[2] = {};
    float normalReturn = 0.0f, overdriveReturn = 0.0f, stage2Plate = 0.0f;
    float ripplePhase = 0.0f;
    float nominalSupply = 0.0f;
    float reservoir = 0.0f;
};

class BEffectHotSolo final : public BAmpFrame<BEffectHotSolo, BHotSoloNodes, 6> {
public:
    static constexpr bool kPreciseTwoPi = true;
    static constexpr float kNominalSupply = 497.0f;
    enum : int32_t { kToneBank = 0, kOverdriveBank = 1 };
    static constexpr int32_t kTableSize = 12;

    BEffectHotSolo() noexcept { outputScale = 0.07363087f * 0.025118863f; }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The channel switch (true: overdrive), the controls (0 .. 1) and the
    // mono switch, in the order of work.
    void setControls(bool overdrive, float normalPre, float overdrivePre, float bassValue, float midValue,
        float trebleValue, float masterValue, float presenceValue, float depthValue, bool mono) noexcept;
    void setChannel(bool overdrive) noexcept;
    void setOverdrive(float c) noexcept;
    void setSupply(float x) noexcept;
    void setMains(bool sixtyHertz) noexcept;

    // The analog networks for the stored controls (ascending powers of s).
    void toneStackNetwork(double (&numerator)[5], double (&denominator)[5]) const noexcept;
    void overdriveNetwork(double (&numerator)[5], double (&denominator)[5]) const noexcept;
    // One of the six presence and depth tables (0 A, 1 A', 2 B, 3 C, 4 C',
    // 5 E) read bilinearly at the stored presence and depth.
    float presenceTable(int32_t table) const noexcept;

    void copyParameters(BSoundObj& source) noexcept override;
    void reset() noexcept override;

    // The frame's hooks.
    void prepareTables() noexcept;
    void rateCoefficients() noexcept;
    void setDefaults() noexcept;
    void resetNodes(BHotSoloNodes& nodes) noexcept;
    void copyModel(const BEffectHotSolo& twin) noexcept;
    void subBlockStep() noexcept;
    float network(Channel& channel, const Vector* current, float u) noexcept;

    void redesign(int32_t bank, bool crossfade) noexcept;

    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloStage1 stage1;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloStage2 stage2;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloStage3 stage3;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloStage4 stage4;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloStage5 stage5;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloStage7 stage7;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloSplitter1 splitter1;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloSplitter2 splitter2;
    QV::DSP::HOTSOLO::WaveShapingTables::HotSoloPowerTube powerValves;
    float powerGridBias = 0.0f;

    // Controls and tapers: D the overdrive taper, B bass, M master.
    float normalPre = 0.5f, overdrivePre = -1.0f, bass = -1.0f, mid = -1.0f, treble = -1.0f, master = -1.0f;
    float presence = 0.5f, depth = 0.5f;
    float overdriveTaper = 0.0f, bassTaper = 0.0f, masterTaper = 0.0f;
    bool overdrive = false;
    float supplySetting = 0.0f, levelOffset = 0.0f;
    bool mains60 = false;
    float chargeWeight = 0.0f, loadWeight = 0.0f, damping = 0.72f;
    float kappa[4] = {};
    uint8_t toneFlag = 0, overdriveFlag = 0;

    double designs[2][2][10] = {};
    // The three-region coupling section: the conduction lanes below the
    // second break and at twice the conduction constant above it.
    QV::DSP::ConductionLane coupling[4], couplingUpper[4];
    float couplingBreak[4] = {};
    // The second conduction section; lane 0 follows the normal preamp gain.
    QV::DSP::ConductionLane second[4];
    double secondLane0[3][3] = {}; // z-parts of D, N / g and E's p and q
    double secondLane0q[3] = {};
    // Fixed one-pole coefficients and sections.
    float k146 = 0.0f, k4 = 0.0f, k47359 = 0.0f, plate2K[4] = {}, plate3K[4] = {};
    float highPassC0 = 0.0f, highPassC2 = 0.0f;
    float biquad[5] = {}; // b0, b1, b2, a1, a2

private:
    void presenceRoutine() noexcept;
    void designSecondLane0(float gain) noexcept;
};
