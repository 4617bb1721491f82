#pragma once
// QV::DSP::TranDes: the transient designer core. Envelope followers on a
// compressed (tenth-root) level of the loudest channel derive one gain in
// dB that emphasises or softens attacks and sustain independently of the
// level; the gain applies to every channel alike, followed by a 10 Hz
// high-pass and an optional clip at +-0.9999.
//
// Parameters (normalised 0..1): 0 attack amount (v - 0.5) * 240, 1 sustain
// amount (v - 0.5) * 230, 2 output gain -24 .. 0 .. +6 dB (v below / above
// 0.5), 3 clip, 4 no attack term, 5 no sustain term, 6 detector mode B,
// 7 faded switching (the output follows a fade gain that glides when the
// core is switched on or off, else it switches at once). Values outside
// 0..1 count as the nearest end.
//
// Every follower coefficient is at most 1, so each follower converges at
// every sample rate (the fastest attack would reach 2 at or below about
// 29 kHz and diverge).
//
// Threads: as fb_comp.h.

#include "engine/effects/dsp/vector_glide.h"
#include "engine/effects/dsp_core_wrapper.h"

#include <cstdint>

namespace QV::DSP {

// 16-byte aligned, as the object pools and the voices' DSP blocks place
// every object (the pool refuses wider alignments at compile time); the
// core uses no wider aligned access.
class alignas(16) TranDes final : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    static constexpr int32_t kParameterCount = 8;
    static constexpr int32_t kChannels = 16;
    static constexpr float kTiny = 1.0e-18f;

    struct FirstOrder {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    };

    TranDes() noexcept;

    bool initialize() override;
    void release() override {}
    bool setup(float sampleRate, int32_t blockSize) override;
    void activate() override;
    void deactivate() override;
    void resetState() override;
    void process(float* const* inputs, float* const* outputs, int32_t frames, void*, int32_t) override;
    void advanceControlBlock() override { ramp.step(); }
    int32_t setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) const override;
    bool isActive() const override { return enabled; }
    void copyParametersFrom(const IDSPCore4Zantrel& other) override;
    int32_t getLatency() const override { return 0; }

    const FirstOrder& highPass10() const noexcept { return hp10; }
    float gainDb() const noexcept { return ramp.current[0].lane[2]; }
    float fadeGain() const noexcept { return ramp.current[1].lane[3]; }
    const VectorGlide<2>& glide() const noexcept { return ramp; }
    // (k * 0.0001)^0.1 through the table inside 0.0005 .. 3, else pow.
    static float tenthRoot(float level) noexcept;

private:
    static float follow(float state, float target, float attack, float release) noexcept;

    float sampleRate = 0.0f;
    float inverseRate = 0.0f;
    bool enabled = false;
    float normalised[kParameterCount] = {};
    bool clip = true;
    bool noAttack = false;
    bool noSustain = false;
    bool modeB = false;
    bool faded = false;
    float onGain = 0.0f;
    FirstOrder hp10, hp4, lp150;
    float keyX[kChannels] = {}, keyY[kChannels] = {};
    float outX[kChannels] = {}, outY[kChannels] = {};
    float hp4X = 0.0f, hp4Y = 0.0f;
    float lpX = 0.0f, lpY = 0.0f;
    // fast attack / release, slow attack / release, peak release for modes
    // A and B, then X release, Y attack, Y release, Z attack, Z release.
    float fastAttack[2] = {}, fastRelease[2] = {}, slowAttack[2] = {}, slowRelease[2] = {}, peakRelease[2] = {};
    float xRelease = 0.0f, yAttack = 0.0f, yRelease = 0.0f, zAttack = 0.0f, zRelease = 0.0f;
    float fast = 0.262f, slowEnv = 0.425f, peak = 0.0f, envX = 0.403f, envY = 0.403f, envZ = 0.63f;
    // 0 attack amount, 1 sustain amount, 2 gain dB, 7 fade gain.
    VectorGlide<2> ramp;
};

} // namespace QV::DSP
