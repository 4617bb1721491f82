/*
 * Models a valve amplifier with normal and brilliant volumes as a network stepped once per
 * oversampled sample: four table-driven stages, a tone network, a pair of power valves and a
 * rectified supply that their current loads. The setters write mixing weights into the glide's
 * targets, which reach network() gradually, while filter coefficients, tremolo and supply values
 * are plain members that act at once. Rate-dependent members are rebuilt from stored control
 * values when the rate changes. Stages are joined through node states, several of them read one
 * step late, so the order of statements in network() matters.
 */
#include "engine/effects/amps/effect_acbox.h"

#include "engine/effects/dsp/control_conversions.h"

#include <algorithm>
#include <cmath>

using namespace QV::DSP;

namespace {

// A 30 dB audio taper from 0 to 1 before its scale: 10^((30 v - 30) / 20)
// less its value at 0.
float acBoxVolumeTaper(float v) noexcept { return exp2Lookup(298.9735f * v + 901.0265f) - 0.031622775f; }

} // namespace

// Treble and bass share one weight, kWeightC lane 2. Each setter multiplies its own new value by
// the other's stored one, so the product is right once both have run, in either order.
void BEffectACBox::setControls(float normalVolume, float brilliantVolume, float bassValue, float trebleValue,
    float toneCut, float speed, float depth, bool mono) noexcept
{
    monoSum = mono ? 1 : 0;
    parametersChanged = 1;
    setNormalVolume(normalVolume);
    setBrilliantVolume(brilliantVolume);
    setTreble(trebleValue);
    setBass(bassValue);
    setToneCut(toneCut);
    setTremoloSpeed(speed);
    setTremoloDepth(depth);
}

void BEffectACBox::setNormalVolume(float v) noexcept
{
    // The taper ends at 1 - 0.0316 = 0.9684, and 0.9684 × 1.0326555 brings full volume to a weight
    // of 1.
    glide.target[kWeightB].lane[2] = acBoxVolumeTaper(v) * 1.0326555f;
    targetsChanged();
}

void BEffectACBox::setBrilliantVolume(float v) noexcept
{
    glide.target[kWeightB].lane[0] = acBoxVolumeTaper(v) * 1.8360614f;
    // A parabola that is 0.531 at half volume and falls to 0 at both ends: 2.123821 × 0.25 =
    // 0.531.
    glide.target[kWeightC].lane[0] = 0.53095526f - 2.123821f * (v - 0.5f) * (v - 0.5f);
    targetsChanged();
}

void BEffectACBox::setTreble(float t) noexcept
{
    treble = t;
    const float a = 0.0164104f - 0.011239999f * t;
    glide.target[kWeightB].lane[1] = a;
    glide.target[kWeightC].lane[2] = a * bass * 4.4884f;
    glide.target[kWeightC].lane[1] = 0.08390659f * t * t * t;
    // exp2Lookup moves one octave per 60 index steps and gives 1 at 1200, so the corner runs from
    // about 1.2 kHz at t = 0 to 5.9 kHz at t = 1, with most of the travel near the top because of
    // the cube.
    Kd[1] = onePoleCoefficient(exp2Lookup(138.5f * t * t * t + 1813.3816f), omega);
    targetsChanged();
}

void BEffectACBox::setBass(float b) noexcept
{
    bass = b;
    glide.target[kWeightC].lane[2] = b * glide.target[kWeightB].lane[1] * 4.4884f;
    // Raising the bass lowers both corners: this high-pass from note 25 (about 35 Hz) to note 8
    // (13 Hz), the low-pass below from note 73 (554 Hz) to note 49 (139 Hz).
    Ke[1] = noteCoefficient(25.0f - 17.0f * b);
    Kd[2] = noteCoefficient(73.0f - 24.0f * b);
    targetsChanged();
}

void BEffectACBox::setToneCut(float c) noexcept
{
    auto& a = glide.target[kToneCut].lane;
    // Crossfades each splitter output with its low-passed copy. The two weights always add up to
    // 0.631, so the cut removes highs and leaves the low end's level alone.
    a[0] = a[1] = (1.0f - c) * 0.631f;
    a[2] = a[3] = c * 0.631f;
    targetsChanged();
}

void BEffectACBox::setTremoloSpeed(float v) noexcept
{
    tremoloSpeed = 5.0f * v + 2.0f;
    tremoloNote = 17.31234f * std::log(tremoloSpeed) - 36.37632f;
    // The phase travels 2 units per half period, hence 4 per cycle. At 4.5 Hz and 192,000 steps a
    // second the step is 0.00009375, and 2 units take 21,333 steps, or 0.111 s. Without a rate yet
    // it stays 0; rateCoefficients() sets it later.
    tremoloStep = oversampledRate > 0.0f ? 4.0f * tremoloSpeed / oversampledRate : 0.0f;
}

void BEffectACBox::setTremoloDepth(float v) noexcept
{
    tremoloDepth = v;
    const float amplitude = 10.0f * v;
    const bool restart = !tremoloOn && v != 0.0f;
    tremoloOn = v != 0.0f;
    for (Channel& c : channels) {
        BACBoxNodes& n = c.nodes;
        // The sign marks which half of the cycle a channel is in, so a depth change keeps it; the
        // phase restarts only when the tremolo goes from off to on.
        n.tremoloAmplitude = n.tremoloAmplitude < 0.0f ? -amplitude : amplitude;
        if (restart)
            n.tremoloPhase = 0.0f;
    }
}

void BEffectACBox::setSupply(float x) noexcept
{
    supplySetting = 48.0f * x - 24.0f;
    const float s = supplySetting;
    Kx[0] = noteCoefficient(s + 2.0f);
    Kx[2] = noteCoefficient(s - 42.0f);
    Kx[3] = noteCoefficient(s - 56.0f);
    const float r = oversampledRate > 0.0f ? oversampledRate : 1.0f;
    // Both weights are divided by the step rate, so the reservoir charges and drains at the same
    // speed in seconds at any rate. The load weight is negative because valve current draws the
    // reservoir down.
    loadWeight = -414.9f * exp2Lookup(4.982892f * s + 861.1633f) / r;
    chargeWeight = 1000.0f * exp2Lookup(9.965784f * levelOffset + 4.982892f * s + 861.1633f) / r;
}

void BEffectACBox::setMains(bool sixtyHertz) noexcept
{
    // The qualifier is needed: inside this member the bare name would find the member itself.
    QV::DSP::setMains(mains60, sixtyHertz, oversampledRate, channels, &Channel::rippleStep);
}

void BEffectACBox::prepareTables() noexcept
{
    PrepareTable(inputTriode, true, 0.81f, 64.6f, 0.011272727f, true);
    PrepareTable(brilliantTriode, true, 0.54f, 34.28f, 0.0092f, true);
    PrepareTable(splitterFalling, true, 0.49f, 54.3f, 0.0f, true);
    PrepareTable(splitterRising, true, 0.5f, 53.1f, 0.0f, true);
    PrepareTable(powerValves, false, 0.461f, 26.6f, 0.0f, true);
    lanes.setLane(0, inputTriode);
    lanes.setLane(1, brilliantTriode);
    lanes.setLane(2, splitterFalling);
    lanes.setLane(3, splitterRising);
    // Taken in table index units, so it must follow the PrepareTable call that sets inputScale.
    powerGridBias = -7.3f * powerValves.inputScale;
}

void BEffectACBox::rateCoefficients() noexcept
{
    const float kg[4] = {-20, -20, -15, -15};
    const float kb[4] = {115, 130, 131, 130};
    const float kc[4] = {-19, -9, 74, 74};
    for (int32_t l = 0; l < 4; ++l) {
        Kg[l] = noteCoefficient(kg[l]);
        Kb[l] = noteCoefficient(kb[l]);
        Kc[l] = noteCoefficient(kc[l]);
    }
    Ke[0] = noteCoefficient(72.0f);
    Ke[2] = noteCoefficient(0.0f);
    // A coefficient of 0 freezes its state, and 1 makes the state copy its input: D[3] is simply
    // B[0].
    Ke[3] = 0.0f;
    Kd[0] = noteCoefficient(122.0f);
    Kd[3] = 1.0f;
    Kq[0] = Kq[1] = noteCoefficient(27.0f);
    Kq[2] = Kq[3] = 0.0f;
    Kp[0] = noteCoefficient(8.0f);
    Kp[1] = Kp[3] = 0.0f;
    Kp[2] = noteCoefficient(124.0f);
    Kx[1] = noteCoefficient(-40.0f);
    // The coefficients the controls set, from their stored values.
    const float t = treble;
    Kd[1] = onePoleCoefficient(exp2Lookup(138.5f * t * t * t + 1813.3816f), omega);
    Ke[1] = noteCoefficient(25.0f - 17.0f * bass);
    Kd[2] = noteCoefficient(73.0f - 24.0f * bass);
    // Inverts the mapping in setSupply, so the stored setting survives and only its coefficients
    // are recomputed.
    setSupply((supplySetting + 24.0f) / 48.0f);
    for (Channel& c : channels)
        c.rippleStep = mainsRippleStep(mains60, oversampledRate);
    tremoloStep = 4.0f * tremoloSpeed / oversampledRate;
}

void BEffectACBox::setDefaults() noexcept
{
    nominalSupply = kNominalSupply;
    powerFeedback = kPowerFeedback;
    // Set ahead of the calls below: setSupply reads the offset, and a tremolo that is off makes
    // the default depth restart the phase.
    levelOffset = 0.0f;
    tremoloOn = false;
    setControls(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, monoSum != 0);
    setSupply(0.32f);
    setMains(false);
}

void BEffectACBox::resetNodes(BACBoxNodes& n) noexcept
{
    // The amplitude comes from the depth control, which a reset does not run again, so it is
    // carried over the clearing.
    const float amplitude = n.tremoloAmplitude;
    n = BACBoxNodes();
    n.tremoloAmplitude = amplitude;
    const float vn = nominalSupply;
    n.X[0] = 1.0f;
    n.X[2] = 0.6052f * vn;
    n.X[3] = 0.5457f * vn;
    n.M[0] = 0.6319f * vn;
    n.reservoir = 0.6461f * vn;
    for (int32_t l = 0; l < 4; ++l) {
        n.supply[l] = 0.6461f * vn;
        // The first step divides by these supplies before network() has refreshed them, so the
        // reciprocals must be valid here, and nominalSupply must not be 0.
        n.supplyReciprocal[l] = 1.0f / n.supply[l];
    }
    const float v[4] = {0.6052f * vn, 0.5457f * vn, 0.6319f * vn, 0.6319f * vn};
    for (int32_t l = 0; l < 4; ++l) {
        n.V[l] = v[l];
        n.Z[l] = 1.0f / v[l];
    }
    n.P[0] = 0.3554f * vn;
}

void BEffectACBox::copyModel(const BEffectACBox& twin) noexcept
{
    treble = twin.treble;
    bass = twin.bass;
    // These coefficients are not glide targets, so the frame does not carry them. They depend on
    // the rate, so they fit only a twin running at the same one.
    Kd[1] = twin.Kd[1];
    Ke[1] = twin.Ke[1];
    Kd[2] = twin.Kd[2];
    tremoloSpeed = twin.tremoloSpeed;
    tremoloNote = twin.tremoloNote;
    tremoloStep = twin.tremoloStep;
    if (twin.tremoloDepth != tremoloDepth || twin.tremoloOn != tremoloOn)
        setTremoloDepth(twin.tremoloDepth);
}

float BEffectACBox::network(Channel& channel, const Vector* current, float u) noexcept
{
    BACBoxNodes& n = channel.nodes;
    const float* A = current[kToneCut].lane;
    const float* Bv = current[kWeightB].lane;
    const float* Cv = current[kWeightC].lane;

    // Input coupling and the four stages.
    const float in[4] = {u, n.H[1], n.H[2], n.H[3]};
    float drive[4], y[4];
    for (int32_t l = 0; l < 4; ++l) {
        const float d = in[l] - n.G[l];
        n.G[l] += Kg[l] * d;
        // Dividing by the stage supply here and multiplying the result by V below lets one table
        // serve every supply voltage.
        drive[l] = d * n.Z[l];
    }
    lanes.lookup(drive, n.C, y);
    for (int32_t l = 0; l < 4; ++l)
        n.B[l] += Kb[l] * (n.V[l] * y[l] - n.B[l]);
    const float cathodeIn[4] = {y[0], y[1], n.B[2], n.B[3]};
    for (int32_t l = 0; l < 4; ++l)
        n.C[l] += Kc[l] * (cathodeIn[l] - n.C[l]);

    // Tone network.
    const float dE[4] = {n.B[0] - n.E[0], n.B[1] - n.E[1], n.D[3] - n.E[2], n.D[3] - n.E[3]};
    // The treble paths subtract the low-pass state from before this step's update, while D[2] is
    // read after it.
    const float oldD0 = n.D[0], oldD1 = n.D[1];
    const float dIn[4] = {dE[0], dE[1], dE[1], n.B[0]};
    for (int32_t l = 0; l < 4; ++l) {
        n.E[l] += Ke[l] * dE[l];
        n.D[l] += Kd[l] * (dIn[l] - n.D[l]);
    }
    const float brilliantDrive = (dE[0] - oldD0) * Cv[0] + dE[0] * Bv[0];
    const float brilliantReturn = (dE[1] - oldD1) * Cv[1] + dE[1] * Bv[1];
    const float normalReturn = n.D[2] * Cv[2] + dE[2] * Bv[2];
    // Stages 1 to 3 pick these up on the next step, which is what lets all four lookups run
    // together.
    n.H[0] = n.H[1] = brilliantDrive;
    n.H[2] = n.H[3] = brilliantReturn + normalReturn;

    // Tone cut and power coupling.
    const float m[2] = {A[0] * n.B[2] + A[2] * n.C[2], A[1] * n.B[3] + A[3] * n.C[3]};
    float g[2];
    for (int32_t l = 0; l < 2; ++l) {
        g[l] = m[l] - n.Q[l];
        n.Q[l] += Kq[l] * (m[l] - n.Q[l]);
        // P[0] still holds the previous step's smoothed current sum, which closes the feedback
        // loop with one step of delay.
        g[l] -= powerFeedback * n.P[0];
    }

    // Tremolo by bias modulation: a parabola whose sign flips every half
    // period, common to both valves.
    if (tremoloOn) {
        n.tremoloPhase += tremoloStep;
        if (n.tremoloPhase > 1.0f) {
            n.tremoloPhase -= 2.0f;
            n.tremoloAmplitude = -n.tremoloAmplitude;
        }
        const float bias = (1.0f - n.tremoloPhase * n.tremoloPhase) * n.tremoloAmplitude;
        g[0] += bias;
        g[1] += bias;
    }

    // Power stage, absolute currents scaled by the supply.
    float I[2];
    for (int32_t l = 0; l < 2; ++l) {
        const float v = (g[l] + 0.056f * n.M[0]) * powerValves.inputScale + powerGridBias;
        I[l] = n.supply[l] * indexLookup(powerValves, v * n.supplyReciprocal[l] + powerValves.biasFraction);
    }
    const float sum = I[0] + I[1], difference = I[0] - I[1];
    const float pIn[4] = {sum, sum, difference, difference};
    for (int32_t l = 0; l < 4; ++l)
        n.P[l] += Kp[l] * (pIn[l] - n.P[l]);

    // Rectified supply: the charging parabola at the mains frequency, the
    // load of both valves.
    n.ripplePhase += channel.rippleStep;
    if (n.ripplePhase >= 1.0f)
        n.ripplePhase -= 2.0f;
    const float vn = nominalSupply;
    // Charge flows only while the rectified parabola stands above the reservoir; between crests
    // the load alone moves it.
    n.reservoir += chargeWeight * std::max(0.0f, vn * (1.0f - n.ripplePhase * n.ripplePhase) - n.reservoir)
        + loadWeight * sum;

    // Supply and output filters; the output is the differential power
    // current less its DC (the 0.811 Hz section, old X1).
    const float oldX1 = n.X[1];
    const float target[4] = {n.reservoir, n.P[2], 0.96f * n.M[0], 0.91f * n.X[2]};
    // Both arrays are filled before any X changes, so every section sees its neighbours' previous
    // values.
    const float now[4] = {0.84f * n.X[0] + n.M[0], n.X[1] + n.M[1], n.X[2] + n.M[2], n.X[3] + n.M[3]};
    for (int32_t l = 0; l < 4; ++l)
        n.X[l] += Kx[l] * (target[l] - now[l]);
    const float output = (n.P[2] - oldX1 - n.M[1]) * outputScale;
    // Uses the X[0] just updated; together they form a second-order smoothing of the reservoir,
    // damped by the 0.84 term.
    n.M[0] += Kx[0] * n.X[0];

    // Supplies for the next step.
    const float S[4] = {n.reservoir, n.M[0], n.X[2], n.X[3]};
    // Same order as in resetNodes: the input stages run from X[2] and X[3], both splitter lanes
    // from M[0].
    const float V[4] = {S[2], S[3], S[1], S[1]};
    for (int32_t l = 0; l < 4; ++l) {
        n.V[l] = V[l];
        n.Z[l] = 1.0f / V[l];
        n.supply[l] = n.reservoir;
        n.supplyReciprocal[l] = 1.0f / n.reservoir;
    }
    return output;
}
