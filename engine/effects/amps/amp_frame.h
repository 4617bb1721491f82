#pragma once
// BAmpFrame: what the valve amplifier models share. A model runs its network
// once per step at four times the sample rate, on one channel block per
// channel; the frame holds the blocks, the rate fields, the coefficient
// glide (N four-lane vectors moved linearly over about 20 ms), the 4×
// upsampler and 16-tap decimator, the 2,048-frame tail and the mono sum, and
// runs the process loop at the 32-frame control rate.
//
// A model derives as  class BEffectX : public BAmpFrame<BEffectX, Nodes, N>
// and supplies, called from the frame:
//   void prepareTables() noexcept;       // PrepareTable each stage, fill lanes
//   void rateCoefficients() noexcept;    // every coefficient that needs R or ω
//   void setDefaults() noexcept;         // parameter routines at their defaults
//   void resetNodes(Nodes&) noexcept;    // a channel block's resting state
//   void copyModel(const BEffectX&) noexcept; // the model's parameter values
//   float network(Channel&, const Vector* current, float u) noexcept; // one step
// and static constexpr bool kPreciseTwoPi (2π as 6.283 or to double
// precision).
//
// Threads: see effect_base.h. process runs on the render thread without
// allocating or locking; everything else runs on a control thread or in the
// synchronous engine job that copies parameters.

#include "engine/effects/dsp/control_conversions.h"
#include "engine/effects/dsp/vector_glide.h"
#include "engine/effects/effect_base.h"
#include "engine/render/render_context.h"

#include <cmath>
#include <cstdint>

namespace QV::DSP {

// The Catmull-Rom (Keys, a = -0.5) kernel K(t + a) for the integer offset a
// in -2 .. 1 and t in 0 .. 1; 0 for any other a.
inline float catmullRomWeight(int32_t a, float t) noexcept
{
    const float t2 = t * t, t3 = t2 * t;
    switch (a) {
    case 0: return 1.5f * t3 - 2.5f * t2 + 1.0f;
    case 1: return -0.5f * t3 + t2 - 0.5f * t;
    case -1: return -1.5f * t3 + 2.0f * t2 + 0.5f * t;
    case -2: return 0.5f * t3 - 0.5f * t2;
    default: return 0.0f;
    }
}

// The 4× oversampling of the amplifier models: phase k (k = 0 .. 3, run in
// that order) interpolates between the inputs two and one frames back at
// (k + 1) / 4, so phase 3 is the input one frame back; the decimator's
// sixteen taps (m = 0 newest) are 0.25 K((m + 1) / 4 - 2), unit gain at DC.
struct AmpOversampler {
    float up[4][4] = {};
    float down[16] = {};

    void build(float inputGain) noexcept
    {
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t j = 0; j < 4; ++j)
                up[k][j] = inputGain * catmullRomWeight(j - 2, static_cast<float>(k + 1) / 4.0f);
        for (int32_t m = 0; m < 16; ++m) {
            const int32_t whole = (m + 1) / 4;
            down[m] = 0.25f * catmullRomWeight(whole - 2, static_cast<float>(m + 1) / 4.0f - static_cast<float>(whole));
        }
    }
};

// The same kernel as the four-lane form of the twang amplifier and the
// overdrive, whose phases run newest first: phase p (run 3, 2, 1, 0) weighs
// the history (newest first) by up[p][k] = K(k - 2 + (4 - p) / 4), so phase
// 0 is the input one frame back; down[j][k] weighs lane k of the j-th
// latest vector of four phases (the frame decimator's taps, m = k + 4 j).
struct PhaseOversampler {
    float up[4][4] = {};
    float down[4][4] = {};

    void build() noexcept
    {
        for (int32_t p = 0; p < 4; ++p)
            for (int32_t k = 0; k < 4; ++k)
                up[p][k] = catmullRomWeight(k - 2, static_cast<float>(4 - p) / 4.0f);
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t k = 0; k < 4; ++k) {
                const float c = static_cast<float>(k + 1 + 4 * j) / 4.0f;
                const int32_t whole = static_cast<int32_t>(c);
                down[j][k] = 0.25f * catmullRomWeight(whole - 2, c - static_cast<float>(whole));
            }
    }

    float upsample(int32_t p, const float (&history)[4]) const noexcept
    {
        return up[p][0] * history[0] + up[p][1] * history[1] + up[p][2] * history[2] + up[p][3] * history[3];
    }

    float decimate(const float (&vectors)[4][4]) const noexcept
    {
        float s = 0.0f;
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t k = 0; k < 4; ++k)
                s += down[j][k] * vectors[j][k];
        return s;
    }
};

// The channel loop the amplifier circuits share, for n frames at `offset`:
// with `mono` the inputs' mean is summed into scratch channel 0, processed
// there once and copied to every other output channel's scratch; otherwise
// each input channel is processed into its own scratch. Every channel sees
// the same ramp: the channels before the last run on a copy of the glide,
// the last advances the glide itself. pass(channel, in, out, glide).
template <class Glide, class Pass>
void runCircuitChannels(const BEffectBase& effect, BRenderContext& context, int32_t offset, int32_t n, bool mono,
    Glide& glide, Pass&& pass) noexcept
{
    constexpr int32_t kMax = BEffectBase::kMaxChannels;
    const int32_t inputCount = std::clamp(effect.inputChannelCount, 0, kMax);
    if (mono && inputCount > 0) {
        float* out = context.scratch[0];
        if (!out)
            return;
        const float share = 1.0f / static_cast<float>(inputCount);
        for (int32_t f = 0; f < n; ++f) {
            float sum = 0.0f;
            for (int32_t c = 0; c < inputCount; ++c)
                sum += effect.inputs[c] ? effect.inputs[c][offset + f] : 0.0f;
            out[offset + f] = sum * share;
        }
        pass(0, out + offset, out + offset, glide);
        const int32_t outputCount = std::clamp(effect.outputChannelCount, 0, kMax);
        for (int32_t c = 1; c < outputCount; ++c)
            if (float* other = context.scratch[c])
                std::copy(out + offset, out + offset + n, other + offset);
        return;
    }
    for (int32_t c = 0; c < inputCount; ++c) {
        float* out = context.scratch[c];
        if (!out)
            continue;
        if (!effect.inputs[c]) {
            std::fill(out + offset, out + offset + n, 0.0f);
            continue;
        }
        if (c + 1 < inputCount) {
            Glide copy = glide;
            pass(c, effect.inputs[c] + offset, out + offset, copy);
        } else {
            pass(c, effect.inputs[c] + offset, out + offset, glide);
        }
    }
}

} // namespace QV::DSP

template <class Model, class Nodes, int32_t N> class BAmpFrame : public BEffectBase {
public:
    using Glide = QV::DSP::VectorGlide<N>;
    using Vector = typename Glide::Vector;
    static constexpr int32_t kTailFrames = 2048;
    static constexpr int32_t kOversampling = 4;

    struct Channel {
        float input[4] = {};  // newest first
        float steps[4] = {};  // this frame's oversampled outputs, in step order
        float older[12] = {}; // earlier step outputs, newest first
        float rippleStep = 0.0f; // the supply ripple's phase step (mains setting)
        Nodes nodes;
    };

    // Set-up for a rate: the glide cleared, every table prepared, the
    // oversampler built, the rate's coefficients, the defaults, the targets
    // taken at once, then the base's rate and reset.
    void setSampleRate(float rate) noexcept override
    {
        glide.clear();
        model().prepareTables();
        oversampler.build(inputGain);
        computeRate(rate);
        model().setDefaults();
        for (int32_t v = 0; v < N; ++v)
            glide.current[v] = glide.target[v];
        glide.start();
        BEffectBase::setSampleRate(rate);
    }

    void updateSampleRate(float rate) noexcept override
    {
        sampleRate = rate;
        computeRate(rate);
    }

    // The base's fields, every target (marking the glide changed), the mono
    // flag and the model's parameter values; the current values glide.
    void copyParameters(BSoundObj& source) noexcept override
    {
        BEffectBase::copyParameters(source);
        const auto* twin = dynamic_cast<const Model*>(&source);
        if (!twin)
            return;
        for (int32_t v = 0; v < N; ++v)
            glide.target[v] = twin->glide.target[v];
        glide.start();
        monoSum = twin->monoSum;
        model().copyModel(*twin);
    }

    void reset() noexcept override
    {
        BEffectBase::reset();
        for (int32_t v = 0; v < N; ++v)
            glide.current[v] = glide.target[v];
        glide.start();
        // Histories cleared; the nodes are the model's to reset (some keep
        // a value across resets, as the ripple step does here).
        for (Channel& c : channels) {
            std::fill(std::begin(c.input), std::end(c.input), 0.0f);
            std::fill(std::begin(c.steps), std::end(c.steps), 0.0f);
            std::fill(std::begin(c.older), std::end(c.older), 0.0f);
            model().resetNodes(c.nodes);
        }
    }

    void setActive(bool active) noexcept override
    {
        BEffectBase::setActive(active);
        if (active)
            tailCountdown = kTailFrames;
    }

    bool isSounding() const noexcept override { return BEffectBase::isSounding() || tailCountdown > 0; }

    void process(BRenderContext& context, bool replace) noexcept override
    {
        runAtControlRate(
            frameCount, [this](int32_t) { model().subBlockStep(); },
            [this, &context](int32_t offset, int32_t n) { body(context, offset, n); });
        writeOutput(context, frameCount, replace, false);
    }

    // The glide's boundary step; a model that must see it (Jump) hides this.
    void subBlockStep() noexcept { glide.step(); }

    int32_t tailCountdown = 0;
    uint8_t monoSum = 0;
    Channel channels[kMaxChannels];
    float oversampledRate = 0.0f;
    float oversampledPeriod = 0.0f;
    float omega = 0.0f;
    float inputGain = 1.0f;
    float outputScale = 1.0f;
    Glide glide;
    QV::DSP::AmpOversampler oversampler;

protected:
    // f × ω held to 1: a fixed one-pole coefficient.
    float coefficient(float hz) const noexcept { return QV::DSP::onePoleCoefficient(hz, omega); }
    // The same for a note number (note 69 = 440 Hz).
    float noteCoefficient(float note) const noexcept { return coefficient(QV::DSP::exp2PitchHz(note)); }
    // Marks the targets changed.
    void targetsChanged() noexcept { glide.start(); }

private:
    Model& model() noexcept { return static_cast<Model&>(*this); }

    void computeRate(float rate) noexcept
    {
        oversampledRate = kOversampling * rate;
        oversampledPeriod = 1.0f / oversampledRate;
        omega = Model::kPreciseTwoPi ? QV::DSP::preciseAngularStep(oversampledRate)
                                     : QV::DSP::angularStep(oversampledRate);
        glide.setLength(static_cast<int32_t>(oversampledRate * 0.00015625f + 0.5f), 32 * kOversampling);
        model().rateCoefficients();
    }

    void body(BRenderContext& context, int32_t offset, int32_t n) noexcept
    {
        QV::DSP::runCircuitChannels(*this, context, offset, n, monoSum != 0, glide,
            [this, n](int32_t c, const float* in, float* out, Glide& g) { pass(channels[c], in, out, n, g); });
        if (!inputActive && tailCountdown > 0)
            tailCountdown -= n;
    }

    void pass(Channel& ch, const float* in, float* out, int32_t n, Glide& g) noexcept
    {
        const auto& up = oversampler.up;
        const float* down = oversampler.down;
        for (int32_t f = 0; f < n; ++f) {
            ch.input[3] = ch.input[2];
            ch.input[2] = ch.input[1];
            ch.input[1] = ch.input[0];
            // A sample that is not finite enters as silence, so that it
            // cannot stay in the node states for good.
            ch.input[0] = std::isfinite(in[f]) ? in[f] : 0.0f;
            for (int32_t k = 0; k < kOversampling; ++k) {
                g.advance();
                const float u = up[k][0] * ch.input[0] + up[k][1] * ch.input[1] + up[k][2] * ch.input[2]
                    + up[k][3] * ch.input[3];
                ch.steps[k] = model().network(ch, g.current, u);
            }
            float y = 0.0f;
            for (int32_t m = 0; m < 4; ++m)
                y += down[m] * ch.steps[3 - m];
            for (int32_t m = 0; m < 12; ++m)
                y += down[4 + m] * ch.older[m];
            out[f] = y;
            for (int32_t m = 11; m >= 4; --m)
                ch.older[m] = ch.older[m - 4];
            for (int32_t m = 0; m < 4; ++m)
                ch.older[m] = ch.steps[3 - m];
        }
    }
};
