#pragma once
// QV::DSP::FBComp: the feedback compressor core. Its level detector listens
// to its own output (the key times the gain it applies now), so the input
// gain drives the signal into a fixed threshold that the ratio sets; there
// is no threshold parameter. One detector per channel, one linked across all
// channels, or one fed by the last two inputs (side chain).
//
// Parameters (normalised 0..1): 0 input gain 10^(2.5v - 0.5), 1 make-up
// 10^(2.5v - 2), 2 attack 0.1034..50 ms, 3 release 50..1200 ms, 4 ratio
// 19v + 1, 5 mix (wet share), 6 four detector steps per frame (else two),
// 7 side chain, 8 link; 9 (read only) the gain reduction, 0 none .. 1 at
// 20 dB or more. Values outside 0..1 (and NaN) count as the nearest end.
//
// Channels: at most 16; n = min(inputs, outputs) are processed. In side-
// chain mode the key is inputs - 2 and inputs - 1; channels from there on
// that are also outputs carry their input unchanged.
//
// Threads: configured between blocks (control thread or engine job), run on
// the render thread of its effect; no lock, no allocation.

#include "engine/effects/dsp/vector_glide.h"
#include "engine/effects/dsp_core_wrapper.h"

#include <cstdint>

namespace QV::DSP {

// 16-byte aligned, as the object pools and the voices' DSP blocks place
// every object (the pool refuses wider alignments at compile time); the
// core uses no wider aligned access.
class alignas(16) FBComp final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 10;
    static constexpr int32_t kChannels = 16;
    static constexpr float kTiny = 1.0e-18f;

    // Ramp lanes.
    enum Lane : int32_t {
        kInputGain = 0, kMakeup, kAttack, kRelease, kMix, kCurveB, kThresholdR, kKneeW, kKneeTopU, kKneeH, kRestV
    };

    struct Detector {
        double average = 0.0; // M
        double slow = 0.0;    // G
        double peak = 0.0;    // P
        double gain = 1.0;    // g
        float previousGain = 1.0f;
        float meanGain = 1.0f;
    };

    FBComp() noexcept;

    bool initialize() override;
    void release() override {}
    bool setup(float sampleRate, int32_t blockSize) override;
    void activate() override { enabled = true; }
    void deactivate() override { enabled = false; }
    void resetState() override;
    void process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    bool isActive() const override { return enabled; }
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    int32_t getLatency() const override { return 0; }

    const Detector& detector(int32_t d) const noexcept { return detectors[d]; }
    float ratio() const noexcept { return r; }
    int32_t detectorSteps() const noexcept { return steps; }
    float slowCoefficient() const noexcept { return slowCoupling; }
    const VectorGlide<3>& glide() const noexcept { return ramp; }
    // The gain law at detector level m, with the curve values now in the
    // glide (the static curve of the compressor).
    double gainAt(double m) const noexcept;

private:
    void computeCurve() noexcept;
    void setTimeTargets() noexcept;
    void restDetector(int32_t d) noexcept;
    void copyDetectorZero() noexcept;
    float lane(int32_t i) const noexcept { return ramp.current[i / 4].lane[i % 4]; }
    void setTarget(int32_t i, float v) noexcept { ramp.target[i / 4].lane[i % 4] = v; }
    float target(int32_t i) const noexcept { return ramp.target[i / 4].lane[i % 4]; }

    float sampleRate = 48000.0f;
    float inverseRate = 1.0f / 48000.0f;
    bool enabled = true;
    // input gain, make-up, attack, release, ratio, mix
    float normalised[6] = {};
    bool fourSteps = true;
    bool sideChain = false;
    bool link = true;
    Detector detectors[kChannels];
    float restGain;
    float r = 1.0f;
    float slowCoupling = 0.0f;
    float slowFollow = 0.0f;
    int32_t steps = 4;
    float inverseSteps = 0.25f;
    float lowB0 = 1.0f, lowB1 = 0.0f, lowA1 = 0.0f;
    float lowX[kChannels] = {}, lowY[kChannels] = {};
    float highB0 = 1.0f, highB1 = 0.0f, highA1 = 0.0f;
    float keyX[kChannels] = {}, keyY[kChannels] = {};
    float outX[kChannels] = {}, outY[kChannels] = {};
    VectorGlide<3> ramp;
};

} // namespace QV::DSP
