// The twang amplifier's controls, operating point and circuit (its
// hand-over operations are with the other saturating effects in
// effect_saturation_operations.cpp).
#include "engine/effects/amps/amp_frame.h"
#include "engine/effects/dsp/control_conversions.h"
#include "engine/effects/effect_distortion.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <cmath>

using namespace QV::DSP;

BEffectTwang::BEffectTwang() noexcept
{
    oversampler.build();
    preampTables[0] = preampTables[1] = globalShapingTable(GlobalShaping::TwangPreamp);
    preampTables[2] = globalShapingTable(GlobalShaping::TwangInverterA);
    preampTables[3] = globalShapingTable(GlobalShaping::TwangInverterB);
    outputTable = globalShapingTable(GlobalShaping::TwangOutput);
    // restChannel scales its values by nominalSupply, so this must be set before the loop below.
    nominalSupply = kNominalSupply;
    glide.target[kLevel].lane[0] = -0.0098f;
    for (Channel& c : channels)
        restChannel(c);
}

// Derives the coefficients fixed by the sample rate. tone[1] and tone[3] are absent because they
// depend on the controls; setControls computes them from period and so has to run after this.
void BEffectTwang::rateSetUp(float rate) noexcept
{
    const float r = rate > 0.0f ? rate : 44100.0f;
    // Adding 0.5 before the cast rounds to nearest: at 44100 Hz, 27.56 + 0.5 is cut to 28 steps.
    glide.setLength(static_cast<int32_t>(4.0f * r * 0.00015625f + 0.5f), 128);
    // Two pi over four times the rate, since pass runs four circuit steps for each sample.
    period = 6.283f / (4.0f * r);
    auto note = [this](float n) { return onePoleCoefficient(exp2PitchHz(n), period); };
    const float cpl[4] = {-20, 14, 35, 37}, pl[4] = {133, 136, 126, 128}, in[4] = {37, 14, 117, 91};
    for (int32_t l = 0; l < 4; ++l) {
        coupling[l] = note(cpl[l]);
        plate[l] = note(pl[l]);
        networkInput[l] = note(in[l]);
    }
    cathode[0] = cathode[1] = note(-9.0f);
    // A coefficient of 1 makes K follow its input at once, so these two stages have no cathode
    // memory.
    cathode[2] = cathode[3] = 1.0f;
    tone[0] = note(124.0f);
    // With a zero coefficient S1[2] stays at its rest value and acts as a constant offset taken
    // from P[1].
    tone[2] = 0.0f;
    inverter[0] = inverter[1] = note(14.0f);
    inverter[2] = inverter[3] = 0.0f;
    // The feedback corner is fixed at 1975.5 Hz for 22050 Hz, whatever the rate.
    feedback = std::min(1.0f, exp2PitchHz(95.0f) * 0.00028494332f);
    supplyFilter[0] = note(-1.0f);
    supplyFilter[1] = 0.0f;
    supplyFilter[2] = note(-2.0f);
    supplyFilter[3] = note(-29.0f);
    chargeWeight = exp2Lookup(940.8896141f) * 1000.0f * 0.25f / r;
    loadWeight = exp2Lookup(791.402853f) * -476.4f * 0.25f / r;
    // Four steps per sample advance the phase by 100 / r, or 100 per second; over its span of 2
    // that makes 50 parabolas a second.
    rippleStep = 25.0f / r;
}

void BEffectTwang::supplySetUp() noexcept
{
    nominalSupply = kNominalSupply;
    // Built from the nominal supply, so this part of the bias stays fixed when the supply sags;
    // pass adds the part that follows W[0].
    outputGridBias = -(0.099f * kNominalSupply + 9.7f) * outputGridScale;
}

// Converts the controls into glide targets for the tone and level weights. tone[1] and tone[3] are
// written directly and so change at once, without a ramp.
void BEffectTwang::setControls(float volume, float treble, float mid, float bass, bool bright, bool mono) noexcept
{
    monoSum = mono ? 1 : 0;
    parametersChanged = 1;
    const float v = volume;
    auto& T = glide.target[kTone].lane;
    auto& L = glide.target[kLevel].lane;
    L[3] = (exp2Lookup(199.31567f * v + 1000.6843f) - 0.1f) * 1.1111112f;
    const float e = (((2489.5f * v - 4734.5f) * v + 3372.5f) * v - 1302.7001f) * v + 2220.3816f;
    tone[3] = onePoleCoefficient(exp2Lookup(e), period);
    // The quartic gives 17.67 at volume 0, about 4.96 at 0.5 and 0 at 1, so the bright switch
    // loses its effect as the volume rises.
    brightAmount = (((106.84f * v - 280.18f) * v + 248.81f) * v - 93.14f) * v + 17.67f;
    brightFactor = bright ? 0.5f : 0.0f;
    T[2] = brightAmount * brightFactor;
    const float b = (exp2Lookup(219.24725f * bass + 980.75275f) - 0.0794f) * 1.0863f;
    L[1] = 0.5623f * b;
    // The corner falls as bass rises; the added 0.0001 keeps the quotient finite if b comes to
    // zero.
    tone[1] = onePoleCoefficient(exp2PitchHz(38.0f) / (b + 0.0001f), period);
    // Subtracting the curve's own value at mid 0 brings the weight to zero there, within rounding.
    T[1] = (exp2Lookup(348.80243f * mid + 851.1976f) - exp2Lookup(851.1975708f)) * 0.0989f;
    T[3] = (exp2Lookup(119.58941f * treble + 1080.4106f) - 0.233f) * 0.7009f;
    T[0] = 0.0f;
    L[0] = -0.0098f;
    L[2] = 0.0f;
    // Comes after the last target is written, so the ramp covers them all.
    glide.start();
}

// Puts a channel at its settled operating point instead of at zero, so it need not charge up
// first. Voltages scale with the supply, and reciprocals are taken from the values already scaled.
void BEffectTwang::restChannel(Channel& c) const noexcept
{
    const float s = nominalSupply / kNominalSupply;
    // Seeds the hiss register. It must not be zero, because shifts and XORs of zero stay zero and
    // the hiss would be constant.
    const uint32_t keep = 1;
    c = Channel();
    auto set = [s](Lanes& to, float a, float b, float d, float e) {
        to[0] = a * s;
        to[1] = b * s;
        to[2] = d * s;
        to[3] = e * s;
    };
    set(c.N, 0.6185913f, 0.6185913f, 0.0043891664f, 0.0043910313f);
    set(c.B, -5.3405466e-7f, 0.0044829943f, 0.6194364f, 0.61942464f);
    set(c.M, 387.48337f, 387.48337f, 423.27753f, 423.27753f);
    for (int32_t l = 0; l < 4; ++l)
        c.Q[l] = 1.0f / c.M[l];
    c.supply = 438.76755f * s;
    for (int32_t l = 0; l < 4; ++l) {
        c.V[l] = c.supply;
        c.R[l] = 1.0f / c.supply;
    }
    set(c.P, 263.5552f, 263.638f, 236.57356f, 224.66226f);
    set(c.K, 1.8585864f, 2.0312757f, 0.0f, 0.0f);
    set(c.S0, 0.003907131f, 263.5322f, 0.004440276f, 263.55508f);
    set(c.S1, -0.035790887f, 0.022924742f, 263.0155f, 0.004427497f);
    set(c.S2, 236.56728f, 224.68178f, 0.0f, 0.0f);
    c.S3[0] = 0.014783954f * s;
    c.Y[0] = 0.1951949f * s;
    c.Y[1] = 1.0f;
    c.Y[2] = 423.27753f * s;
    c.Y[3] = 387.48337f * s;
    c.W[0] = 436.31293f * s;
    c.ripplePhase = 0.52326846f;
    c.hiss = keep;
}

void BEffectTwang::process(BRenderContext& context, bool replace) noexcept
{
    runAtControlRate(
        frameCount, [this](int32_t) { glide.step(); },
        [&](int32_t offset, int32_t n) {
            runCircuitChannels(*this, context, offset, n, monoSum != 0, glide,
                [this, n](int32_t c, const float* in, float* out, Glide& g) { pass(channels[c], in, out, n, g); });
            // The tail runs down only while there is no input, by whole blocks, so it may end
            // below zero.
            if (!inputActive && tailCountdown > 0)
                tailCountdown -= n;
        });
    writeOutput(context, frameCount, replace, false);
}

void BEffectTwang::pass(Channel& ch, const float* in, float* out, int32_t n, Glide& g) const noexcept
{
    const float* T = g.current[kTone].lane;
    const float* L = g.current[kLevel].lane;
    const float vn = nominalSupply;
    for (int32_t f = 0; f < n; ++f) {
        // A sample that is not finite enters as silence.
        ch.H[0] = std::isfinite(in[f]) ? in[f] : 0.0f;
        // Goes from the oldest row to the newest; the other way round, row 0 would be copied into
        // every row.
        for (int32_t j = 3; j > 0; --j)
            std::copy(std::begin(ch.outputs[j - 1]), std::end(ch.outputs[j - 1]), ch.outputs[j]);
        for (int32_t p = 3; p >= 0; --p) {
            // Valve hiss from a 32-bit shift register.
            const uint32_t old = ch.hiss;
            // Bit 1 of the new value picks the sign. From the seed 1 the register becomes 2 and
            // gives +1, then 4 and gives -1.
            ch.hiss = (old << 1) | (((old >> 31) ^ (old >> 6)) & 1u);
            const float h = (ch.hiss & 2u) ? 1.0f : -1.0f;
            // Advances on each of the four steps; T and L point into g.current, so they see the
            // new values.
            g.advance();
            const float u = oversampler.upsample(p, ch.H);

            // Tone network.
            const float C[4] = {ch.S3[0] - ch.S0[0], ch.P[0] - ch.S0[1], ch.N[2] - ch.S0[2], ch.P[0] - ch.S0[3]};
            float E[4];
            for (int32_t l = 0; l < 4; ++l) {
                // C is taken before this update, so it is the high-passed signal while S0 holds
                // the low-passed one.
                ch.S0[l] += networkInput[l] * C[l];
                E[l] = C[l] * T[l];
            }
            const float D[4] = {C[0] - ch.S1[0], C[1] - ch.S1[1], ch.P[1] - ch.S1[2], ch.N[3] - ch.S1[3]};
            float F[4];
            for (int32_t l = 0; l < 4; ++l) {
                ch.S1[l] += tone[l] * D[l];
                F[l] = ch.S1[l] * L[l];
            }
            // N[3] needs the tone sum of the previous step, which N[2] is about to lose.
            const float oldN2 = ch.N[2];
            ch.N[0] = ch.N[1] = D[2];
            ch.N[2] = E[1] + E[3] + F[1];
            ch.N[3] = oldN2 + E[2];

            // Coupling into the preamp valves.
            const float drive[4] = {u, F[3], ch.N[0] - F[0], ch.N[0] - F[0]};
            for (int32_t l = 0; l < 4; ++l) {
                const float G = drive[l] + h * hissLevels[l] - ch.B[l];
                ch.B[l] += coupling[l] * G;
                // The table works in fractions of the supply: the input is multiplied by Q = 1 / M
                // and the result by M, so a sagging supply shrinks the whole curve.
                const float index = (G - ch.K[l]) * ch.Q[l] * preampScale[l] + preampBias[l];
                const float e = globalLookup(preampTables[l], index, preampBias[l]) * ch.M[l];
                ch.P[l] += plate[l] * (e - ch.P[l]);
                ch.K[l] += cathode[l] * ((ch.M[l] - e) * cathodeDivider[l] - ch.K[l]);
            }

            // Phase inverter coupling and the push-pull output valves.
            const float Z[4] = {ch.P[2] - ch.S2[0], ch.P[3] - ch.S2[1], ch.P[2] - ch.S2[2], ch.P[3] - ch.S2[3]};
            for (int32_t l = 0; l < 4; ++l)
                ch.S2[l] += inverter[l] * Z[l];
            float r[2];
            for (int32_t l = 0; l < 2; ++l) {
                const float grid = (0.14f * ch.W[0] + 0.0794f * Z[l]) * outputGridScale + outputGridBias;
                r[l] = globalLookup(outputTable, grid * ch.R[l] + outputIndexBias, outputIndexBias) * ch.V[l];
            }
            ch.outputs[0][p] = 0.001f * (r[0] - r[1]);
            // The four lanes receive the same value; the tone network reads lane 0 as the
            // feedback.
            for (float& s3 : ch.S3)
                s3 += feedback * ((r[0] - r[1]) - s3);

            // Supply: the charging parabola at 50 Hz, the valves' load, the
            // filter nodes behind it.
            ch.ripplePhase += rippleStep;
            if (ch.ripplePhase >= 1.0f)
                ch.ripplePhase -= 2.0f;
            // The reservoir charges only while the parabola is above it. loadWeight is negative,
            // so valve current lowers it.
            ch.supply += loadWeight * (r[0] + r[1])
                + chargeWeight * std::max(0.0f, vn - vn * ch.ripplePhase * ch.ripplePhase - ch.supply);
            const float Yd[4] = {ch.supply - (ch.Y[0] * 0.84f + ch.W[0]), 1.0f - (ch.Y[1] + ch.W[1]),
                ch.W[0] * 0.97f - (ch.Y[2] + ch.W[2]), ch.Y[2] * 0.916f - (ch.Y[3] + ch.W[3])};
            for (int32_t l = 0; l < 4; ++l)
                ch.Y[l] += supplyFilter[l] * Yd[l];
            // Uses the Y[0] just updated. The two form a resonant low-pass with damping 0.84,
            // whose output W[0] feeds the later nodes.
            ch.W[0] += supplyFilter[0] * ch.Y[0];
            const float M[4] = {ch.Y[3], ch.Y[3], ch.Y[2], ch.Y[2]};
            for (int32_t l = 0; l < 4; ++l) {
                ch.M[l] = M[l];
                // Refreshed at the end, so the valves in the next step use the supply as this one
                // left it.
                ch.Q[l] = 1.0f / M[l];
                ch.V[l] = ch.supply;
                ch.R[l] = 1.0f / ch.supply;
            }
        }
        out[f] = oversampler.decimate(ch.outputs);
        // Shifts from the oldest sample so none is overwritten; H[0] is replaced when the next
        // sample arrives.
        ch.H[3] = ch.H[2];
        ch.H[2] = ch.H[1];
        ch.H[1] = ch.H[0];
    }
}
