#pragma once
// What the filter cores of QV::ZANTRELFX share: their common base (rate,
// largest block, active flag), the conversions every core makes (note to
// Hz, dB to gain, the fifth-order tangent series that prewarps a cutoff),
// the parameter ramp with its length rule and its per-channel copies, the
// trapezoidal two-pole state-variable step with its parabolic soft limiter,
// and the analog-prototype evaluation of the response graphs.
//
// Ramps: a parameter change writes a target lane and marks the ramp changed;
// advanceControlBlock (once per 32-frame block) starts a linear glide that
// lasts `steps` control blocks; process adds the increments before each
// frame that uses them. Every channel but the last runs on a copy of the
// ramp taken at the start of its pass and the last on the ramp itself, so
// every channel sees the same values and the ramp moves once per frame.
//
// Threads: a core is used by the thread that runs its wrapper; nothing here
// allocates or locks.

#include "engine/effects/dsp/vector_glide.h"
#include "engine/effects/dsp_core_wrapper.h"
#include "engine/parameters/exp2_table.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace QV::ZANTRELFX {

inline constexpr int32_t kCoreChannels = 16;
// The largest piece a core computes at once: its work buffers hold 32 frames
// at twice the rate.
inline constexpr int32_t kCoreChunk = 32;
inline constexpr float kPi = 3.14159265358979f;

// x (1 + x² (1/3 + x² 2/15)), the tangent to the fifth power, in float.
inline float tanS(float x) noexcept
{
    const float x2 = x * x;
    return x * (1.0f + x2 * (0.33333334f + x2 * 0.13333334f));
}
// Hz of a MIDI note (69 = 440 Hz) through the power-of-two table.
inline float noteHz(float note) noexcept { return QV::DSP::exp2PitchHz(note); }
// 10^(dB / 20) through the table.
inline float dbGain(float db) noexcept { return QV::DSP::exp2Lookup(db * 9.965784f + 1200.0f); }
// The prewarped integrator gain of `hz` (below 0 as 0) at `rate`.
inline float prewarp(float hz, float rate) noexcept { return tanS(kPi * std::max(hz, 0.0f) / rate); }
// The MIDI note of a frequency, 17.31234 ln f - 36.37632.
inline float noteOfHz(float hz) noexcept { return 17.31234f * std::log(hz) - 36.37632f; }
// A mode number: v rounded half to even, limited to 0 .. last.
inline int32_t modeNumber(float v, int32_t last) noexcept
{
    const float r = std::nearbyint(v);
    return r > 0.0f ? (r < float(last) ? int32_t(r) : last) : 0;
}

template <int32_t G> using CoreRamp = QV::DSP::VectorGlide<G>;

// Lane `l` of a ramp's current values.
template <int32_t G> inline float lane(const CoreRamp<G>& r, int32_t l) noexcept
{
    return r.current[l / 4].lane[l % 4];
}
// Writes target lane `l` and marks the ramp changed.
template <int32_t G> inline void setTarget(CoreRamp<G>& r, int32_t l, float value) noexcept
{
    r.target[l / 4].lane[l % 4] = value;
    r.start();
}
// steps = trunc(rate × seconds / block + 0.5), at least 1; increments for
// `factor` additions per frame of a block.
template <int32_t G>
inline void setRampLength(CoreRamp<G>& r, float rate, float seconds, int32_t block, int32_t factor = 1) noexcept
{
    const int32_t steps = int32_t(rate * seconds / float(block) + 0.5f);
    r.setLength(std::max(steps, 1), block * factor);
}
// The current values take their targets; the ramp is marked changed.
template <int32_t G> inline void jumpRamp(CoreRamp<G>& r) noexcept
{
    for (int32_t v = 0; v < G; ++v) {
        r.current[v] = r.target[v];
        r.increment[v] = typename CoreRamp<G>::Vector();
    }
    r.start();
}

// Runs fn(c, ramp) for every channel below `channels` (at most 16) whose
// pointers are set, the last such on `ramp` itself and the others on a copy.
// Without any, the ramp moves `idleSteps` steps so that it keeps time.
template <class Ramp, class Fn>
inline void forEachChannel(float* const* in, float* const* out, int32_t channels, Ramp& ramp, int32_t idleSteps,
    Fn&& fn) noexcept
{
    channels = std::clamp(channels, 0, kCoreChannels);
    int32_t last = -1;
    for (int32_t c = 0; c < channels; ++c)
        if (in[c] && out[c])
            last = c;
    if (last < 0) {
        for (int32_t i = 0; i < idleSteps; ++i)
            ramp.advance();
        return;
    }
    for (int32_t c = 0; c <= last; ++c) {
        if (!in[c] || !out[c])
            continue;
        if (c == last) {
            fn(c, ramp);
        } else {
            Ramp copy = ramp;
            fn(c, copy);
        }
    }
}

// The parabolic soft limiter at level h: c = v limited to ±2h, (1 - |c| /
// 4h) c, the identity near 0 and ±h at ±2h.
inline float softLimit(float v, float h) noexcept
{
    const float c = std::clamp(v, -2.0f * h, 2.0f * h);
    return (1.0f - 0.25f * std::fabs(c) / h) * c;
}

// One trapezoidal state-variable section: the previous high-pass value and
// the band-pass and low-pass integrator states.
struct TwoPoleState {
    float hpPrev = 0.0f;
    float bp = 0.0f;
    float lp = 0.0f;
};
// A, B, C of damping k and prewarped cutoff g.
struct TwoPoleCoefficients {
    float a = 0.0f;
    float b = 0.0f;
    float c = 1.0f;
    static TwoPoleCoefficients of(float k, float g) noexcept
    {
        const float b = (k + g) * g;
        return {k + 2.0f * g, b, 1.0f / (1.0f + b)};
    }
};
// A section's responses for input u: high-pass, the unlimited band-pass and
// low-pass integrator values.
struct TwoPoleOut {
    float hp;
    float bpU;
    float lpU;
    float bandPass() const noexcept { return 2.0f * bpU; }
    float notch(float u) const noexcept { return u - 2.0f * bpU; }
};
// The two-pole step with limit h on the stored states; the outputs are the
// unlimited values.
inline TwoPoleOut twoPoleStep(TwoPoleState& s, float u, const TwoPoleCoefficients& k, float g, float h) noexcept
{
    const float hp = (u - (k.a * s.bp + s.lp + k.b * s.hpPrev)) * k.c;
    const float bpOld = s.bp;
    const float bpU = s.bp + g * (s.hpPrev + hp);
    s.bp = softLimit(bpU, h);
    const float lpU = s.lp + g * (bpOld + bpU);
    s.lp = softLimit(lpU, h);
    s.hpPrev = hp;
    return {hp, bpU, lpU};
}

// The graph's frequencies: point i of n at 2^(10 i / n + 4.4285) Hz.
inline double responseHz(int32_t i, int32_t points) noexcept
{
    return std::exp2(10.0 * double(i) / double(points) + 4.4285);
}
// Fills values[i] with |H(j 2π f_i)| × gain (store) or multiplies them by it.
template <class Transfer>
inline void analogResponse(float* values, int32_t points, bool store, double gain, Transfer&& h) noexcept
{
    for (int32_t i = 0; i < points; ++i) {
        const std::complex<double> s(0.0, 2.0 * M_PI * responseHz(i, points));
        const float m = float(std::abs(h(s)) * gain);
        values[i] = store ? m : values[i] * m;
    }
}

// The base of every filter core: the rate, its reciprocal, the largest block
// and the active flag; release does nothing and the latency is 0.
class FilterCore : public QV::FXPLUGIN::IDSPCore4Zantrel {
public:
    void release() override {}
    void deactivate() override { active = false; }
    bool isActive() const override { return active; }
    int32_t getLatency() const override { return 0; }

    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    int32_t maxBlock = 32;
    bool active = false;

protected:
    // Stores the rate (a rate that is not positive keeps the last one) and
    // the largest block (at least 1).
    void storeRate(float rate, int32_t block) noexcept
    {
        if (rate > 0.0f && std::isfinite(rate)) {
            sampleRate = rate;
            inverseRate = 1.0f / rate;
        }
        maxBlock = std::max(block, 1);
    }
    int32_t channelsToRun() const noexcept { return std::clamp(getInputChannelCount(), 0, kCoreChannels); }
};

} // namespace QV::ZANTRELFX
