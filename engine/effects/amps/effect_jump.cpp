/*
 * Turns the control values into glide targets and filter coefficients, and runs a channel of a
 * valve amplifier one oversampled step at a time. The setters write mostly to glide.target;
 * subBlockStep moves the glide on and network reads the gliding values, so most changes arrive as
 * ramps. Coefficients that depend on the rate are rebuilt by rateCoefficients, which runs the
 * setters again from their stored values. prepareTables has to come before resetNodes, which reads
 * the boost stage's feedbackScale. The loops inside network close through states in BJumpNodes
 * left by the previous step.
 */
#include "engine/effects/amps/effect_jump.h"

#include "engine/effects/dsp/control_conversions.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace QV::DSP;

namespace {

// Glide vectors and what their lanes hold.
enum : int32_t { kG0 = 0, kG1, kG2, kG3, kG4, kG5 };

// Fixed targets set at reset: the second gain stage's level blend.
constexpr float kStage2Smoothed = 0.18427375f; // G0 lane 3
// The smoothed part adds to this one at low frequencies only: in network a slow signal passes at
// 0.18427375 + 0.44668359 = 0.63095734, a fast one at 0.44668359.
constexpr float kStage2Direct = 0.44668359f;   // G1 lane 3
constexpr float kBoostBlendScale = 0.94406086f;
constexpr float kSupplyToGrid = 0.111235961f;
// Section B lane 3 is the negative feedback: -0.024208618 over the output
// scale 0.03162278, so yB3 = -0.76554 × the previous step's output.
constexpr float kFeedbackSlope = -0.024208618f / 0.03162278f;

// The analog networks of the coupling sections.
using Network = ConductionNetwork;
constexpr Network kSectionA0 = {{1.0, 6.82176e-6, 0.0}, {1.0, 0.0, 0.0}, {-68000.0, 0.0, 0.0}, 2818.3799, 2.5, false};
constexpr Network kSectionA3 = {{1.0, 0.0209009, 2.2841059e-6}, {0.0, 0.01034, 2.2841059e-6},
    {-470000.0, -4963.623, 0.0}, 1584.89, 1.0, true};
constexpr Network kSectionB01 = {{1.0, 0.022, 0.0}, {0.0, 0.7943282 * 0.022, 0.0}, {-2000000.0, -22000.0, 0.0},
    37583.7, 24.0, false};
constexpr Network kSectionB2 = {{1.0, 0.022, 0.0}, {0.0, 0.022, 0.0}, {-500000.0, 0.0, 0.0}, 112202.0, 0.0, false};
// Section A lane 2, the pre-volume network, by powers of the position v:
// D = D0 + v D1 + v^2 D2, N = v N1 + v^2 N2, E = v E1 + v^2 E2.
constexpr double kPreD[3][3] = {{1470000.0, 690.9, 0.0}, {0.0, 530.0, 0.2209}, {0.0, -1000.0, -0.2209}};
// The v^0 rows here and in kPreE are zero, so designPreVolume leaves them out. At v = 1 the last
// terms cancel, 0.2209 - 0.2209 = 0, and N is {1000000, 220.9, 0}; at v = 0 N vanishes.
constexpr double kPreN[3][3] = {{0.0, 0.0, 0.0}, {1000000.0, 1220.9, 0.2209}, {0.0, -1000.0, -0.2209}};
constexpr double kPreE[3][3] = {{0.0, 0.0, 0.0}, {-1.47e12, -6.909e8, 0.0}, {1e12, 6.909e8, 0.0}};
constexpr double kPreG = 39810.699;
constexpr double kPreV = 17.4;

// Coefficients {a, b, c} at x = 2 give 4a + 2b + c; an empty list gives 0.
float polynomial(float x, std::initializer_list<float> c) noexcept
{
    // Horner, highest power first.
    float r = 0.0f;
    for (float k : c)
        r = r * x + k;
    return r;
}

} // namespace

void BEffectJump::setControls(bool boostOn, float p, float masterValue, float bassValue, float midValue,
    float trebleValue, float presenceValue, bool mono) noexcept
{
    monoSum = mono ? 1 : 0;
    parametersChanged = 1;
    boost = boostOn;
    glide.target[kG5].lane[0] = kOutputScale * (boostOn ? 1.0f : kBoostOffGain);
    preVolume = p;
    boostBlend();
    setPreVolume(p);
    // toneRoutine takes its inputs from the members, so all four must be stored before it runs.
    // The cap keeps its master exponent at or below 1177.22, where a full 1.0 would give 1200.
    master = std::min(masterValue, 0.95f);
    bass = bassValue;
    mid = midValue;
    treble = trebleValue;
    toneRoutine();
    setPresence(presenceValue);
    targetsChanged();
}

// Chooses what feeds the pre-volume. network sums the dry input times G2[0], the boost plate times
// G1[2] and a low-passed copy of that plate times G0[2]. Once the glide has settled, either the
// dry weight or both boost weights are zero; on the way there the two paths crossfade.
void BEffectJump::boostBlend() noexcept
{
    auto& t = glide.target;
    if (boost) {
        t[kG2].lane[0] = 0.0f;
        const float b = 0.9f * preVolume + 0.1f;
        // p = 0 gives b = 0.1, about -10 dB and g = 0.315; p = 0.5 gives -1.98 dB and g = 0.80.
        // The two weights always sum to kBoostBlendScale, so low frequencies keep their gain and
        // only those above the Kq[0] corner drop with g.
        const float db = polynomial(b, {179.49f, -548.95f, 633.8f, -352.38f, 105.46f, -17.633f});
        const float g = exp2LevelGain(db);
        t[kG0].lane[2] = (1.0f - g) * kBoostBlendScale;
        t[kG1].lane[2] = g * kBoostBlendScale;
    } else {
        t[kG2].lane[0] = kDryWeight;
        t[kG0].lane[2] = t[kG1].lane[2] = 0.0f;
    }
    targetsChanged();
}

void BEffectJump::setPreVolume(float p) noexcept
{
    // boostBlend reads this member, so it has to be stored before the call.
    preVolume = p;
    boostBlend();
    // A piecewise-linear taper: 0.01 at 0.1, 0.083 at 0.4, 0.22 at 0.6,
    // 0.96 from 0.9.
    float v;
    if (p <= 0.1f)
        v = 0.09f * p + 0.001f;
    else if (p <= 0.4f)
        v = 0.24333332f * p - 0.014333333f;
    else if (p <= 0.6f)
        v = 0.685f * p - 0.191f;
    else if (p <= 0.9f)
        v = 2.4666667f * p - 1.26f;
    else
        v = 0.96f;
    // At p = 0.5 the position is 0.685 * 0.5 - 0.191 = 0.1515, and at p = 0 it is still 0.001.
    // Only the target changes here; network redesigns the section from the gliding value.
    glide.target[kG4].lane[3] = v;
    targetsChanged();
}

// Sets the weights of two tone paths. In each, G1 weights the direct signal and G0 a low-passed
// copy, so G1 alone is the gain at high frequencies and G0 + G1 the gain at low ones. Treble
// crossfades the paths: 0 silences the second, 1 the first.
void BEffectJump::toneRoutine() noexcept
{
    auto& t = glide.target;
    const float beta = bass, mu = mid, tau = treble, m = master;
    // Rises from 0 at bass 0.3 to 1 at bass 0.8 and is flat outside that span.
    const float d = std::clamp(2.0f * (beta - 0.3f), 0.0f, 1.0f);
    const float w = std::min(1.25f * mu, 1.0f);
    const float bp = 0.8f * mu + 0.1f;
    const float e0 = polynomial(beta, {1.4336f, -3.0688f, 1.415f, 0.75803f, 0.26767f});
    const float fm = polynomial(bp, {0.42947f, -1.1055f, 1.249f, -0.10895f});
    // Linear in mid between two bass curves: mu = 0 gives e0, mu = 1 the other. fm is subtracted
    // because the direct weight in G1 adds it back, leaving the interpolated curve as the
    // low-frequency gain.
    const float e = (polynomial(beta, {1.1243f, -2.4493f, 1.1882f, 0.5478f, 0.40344f}) - e0) * mu + e0 - fm;
    const float vb = polynomial(mu, {1.2364f, -3.0531f, 2.3111f, -0.23654f, 0.16086f});
    const float v = ((0.63095737f - vb) * beta + vb - 1.0f) * 0.84139514f * tau;
    const float B = (exp2Lookup((m - 1.0f) * 455.68048f + 1200.0f) - 0.0051733875f) * 1.0052003f;
    t[kG0].lane[0] = B * (1.0f - tau) * e * 1.1220185f;
    t[kG1].lane[0] = B * (1.0f - tau) * fm * 1.1220185f;
    t[kG0].lane[1] = B * v;
    t[kG1].lane[1] = B * tau * 0.84139514f;
    const float P1 = polynomial(w, {-42.201f, 120.15f, -124.14f, 56.677f, -11.296f, 0.57709f});
    const float P2 = polynomial(w, {55.338f, -156.56f, 161.2f, -73.88f, 14.981f, -0.47557f});
    const float P3 = polynomial(w, {4.2561f, -9.8707f, 8.1957f, -2.8836f, -0.23847f});
    const float P4 = (0.42032f - 0.16689f * w) * w + 0.28409f;
    // The weight of the damped band in the state-variable section's output; at 1 that section
    // would return its input unchanged.
    t[kG4].lane[0] = ((P1 * beta + P2) * beta + P3) * beta + P4;
    const float E = 87.30706f - 61.350513f * beta;
    t[kG2].lane[2] = coefficient((69.295654f - 43.339115f * beta - E) * mu + E);
    const float g0 = polynomial(beta, {-1511.7f, 3512.3f, -2636.5f, 946.3f});
    const float g = (polynomial(beta, {-998.45f, 2766.8f, -2538.9f, 947.65f}) - g0) * mu + g0;
    t[kG3].lane[2] = coefficient(g);
    // Up to bass 0.3 the note moves from 35 to 39 with mid; from bass 0.8 it is 15 and mid has no
    // effect.
    t[kG2].lane[3] = noteCoefficient(35.0f - 20.0f * d + (4.0f - 4.0f * d) * mu);
    // The cubic falls from 470 at 0 to its minimum of about 146.8 at 0.5, then climbs to 1255 at
    // 1. Stopping at 0.5 holds the minimum for higher bass settings.
    const float n = std::min(beta, 0.5f);
    t[kG3].lane[3] = coefficient(polynomial(n, {3140.39f, -1847.82f, -507.476f, 469.976f}));
    t[kG4].lane[1] = coefficient(622.25397f - 99.00284f * w);
    // The divisor runs from 0.22 to 0.18 over the mid range, so it cannot reach zero; the damping
    // goes from 4.55 to 5.56.
    t[kG4].lane[2] = 1.0f / (0.22f - 0.04f * mu);
    targetsChanged();
}

void BEffectJump::setPresence(float a) noexcept
{
    presence = a;
    auto& t = glide.target;
    // No boost up to 0.35: exactly 0 there, the table's 0 dB being
    // 1.0000013 rather than 1.
    const float db = a > 0.8f ? 2.5f * a - 1.1f : 2.0f * a - 0.7f;
    // network adds this weight times a high-passed signal to the signal itself, hence gain minus
    // 1, with 0 meaning flat. The two slopes meet at 0.9 dB for a = 0.8 and end at 1.4 dB.
    t[kG3].lane[0] = a > 0.35f ? exp2LevelGain(db) - 1.0f : 0.0f;
    const float ap = 0.8f * a + 0.1f;
    // The same scheme for the fed-back output: above its corner the feedback is scaled by about
    // 0.80 at a = 0 and 0.04 at a = 1. Less negative feedback there leaves the highs louder.
    t[kG3].lane[1] = polynomial(ap, {-14.011f, 28.594f, -22.506f, 7.8023f, -1.3704f, 0.87383f}) - 1.0f;
    // The floor holds the corner constant for a below 0.125.
    const float n = std::max(ap, 0.2f);
    t[kG2].lane[1] = coefficient(polynomial(n, {15734.0f, -37019.0f, 33888.0f, -14634.0f, 3046.2f, -179.33f}));
    targetsChanged();
}

void BEffectJump::setSupply(float x) noexcept
{
    supplySetting = 48.0f * x - 24.0f;
    const float s = supplySetting;
    supplyFrequency = noteCoefficient(s);
    Kn[0] = Kn[1] = Kn[2] = noteCoefficient(s - 56.0f);
    Kn[3] = 0.0f;
    // A rate not yet set counts as 1, so the divisions below stay finite.
    const float r = oversampledRate > 0.0f ? oversampledRate : 1.0f;
    // Both weights are increments per step, hence the division by the rate. This one is negative,
    // so valve current drains the reservoir.
    loadWeight = -1000.0f * exp2Lookup(4.982892f * s + 801.36865f) / r;
    chargeWeight = 1000.0f * exp2Lookup(9.965784f * levelOffset + 4.982892f * s + 1070.4448f) / r;
}

void BEffectJump::setMains(bool sixtyHertz) noexcept
{
    // The qualified name is needed: a plain setMains would find this member instead of the library
    // function.
    QV::DSP::setMains(mains60, sixtyHertz, oversampledRate, channels, &Channel::rippleStep);
}

void BEffectJump::prepareTables() noexcept
{
    PrepareTable(boostStage, true, 0.649f, 48.977882f, 0.027f, false);
    PrepareTable(stage1, true, 0.277f, 11.091748f, 0.0f, true);
    PrepareTable(stage2, true, 0.864f, 63.095734f, 0.0f, true);
    PrepareTable(splitterP, true, 0.655f, 32.359367f, 0.0f, true);
    PrepareTable(splitterN, true, 0.423f, 26.60725f, 0.0f, true);
    PrepareTable(powerValves, false, 1.003f, 10.351421f, 0.0f, true);
    group1.setLane(0, boostStage);
    group1.setLane(1, boostStage);
    group1.setLane(2, stage1);
    group1.setLane(3, stage2);
    group1.inputScale[0] = group1.inputScale[1] = boostStage.inputScale * 1.25892544f;
    // The boost stage's cathode state is kept in table units.
    group1.feedbackScale[0] = group1.feedbackScale[1] = 1.0f;
    group1.inputScale[3] = stage2.inputScale * 1.58489394f;
    powerInputScale = powerValves.inputScale * 0.89f;
    // -0.0726392269 * 413 - 37.8 is -67.8. The factor 1.12359548 undoes the 0.89 in
    // powerInputScale, so 0.89 acts on the grid signal but not on the bias.
    powerGridBias = (-0.0726392269f * kNominalSupply - 37.8f) * powerInputScale * 1.12359548f;
}

// Mixes parts that rateCoefficients has already transformed, which relies on secondOrderZ being
// linear in the coefficients. That leaves only sums and one design call for each new position
// during a glide.
void BEffectJump::designPreVolume(float v) noexcept
{
    const double vv = double(v), v2 = vv * vv;
    double d[3], m[3], e[3];
    for (int32_t k = 0; k < 3; ++k) {
        d[k] = preD[0][k] + vv * preD[1][k] + v2 * preD[2][k];
        m[k] = vv * preN[1][k] + v2 * preN[2][k];
        e[k] = vv * preE[1][k] + v2 * preE[2][k];
    }
    sectionA[2].design(d, m, e, kPreG, kPreV);
}

void BEffectJump::rateCoefficients() noexcept
{
    const float kp[4] = {87.308f, 35479.627f, 9956.134f, 14917.346f};
    const float ks[4] = {13289.844f, 13289.844f, 14080.099f, 14080.099f};
    for (int32_t l = 0; l < 4; ++l) {
        Kp[l] = coefficient(kp[l]);
        Ks[l] = coefficient(ks[l]);
    }
    Kq[0] = coefficient(4698.669f);
    Kq[1] = coefficient(86.305f);
    Kr0 = coefficient(554.369f);

    const double t = 2.0 * double(oversampledRate);
    designConduction(sectionA[0], kSectionA0, t);
    sectionA[1] = ConductionLane();
    designConduction(sectionA[3], kSectionA3, t);
    designConduction(sectionB[0], kSectionB01, t);
    designConduction(sectionB[1], kSectionB01, t);
    designConduction(sectionB[2], kSectionB2, t);
    sectionB[3] = ConductionLane();
    sectionB[3].lowerSlope = sectionB[3].upperSlope = kFeedbackSlope;
    for (int32_t p = 0; p < 3; ++p) {
        secondOrderZ(kPreD[p], t, preD[p]);
        secondOrderZ(kPreN[p], t, preN[p]);
        secondOrderZ(kPreE[p], t, preE[p]);
    }
    // Takes the current position, not the target, so a rate change in mid-glide carries on from
    // the value in use.
    designPreVolume(glide.current[kG4].lane[3]);
    recompute = 1;

    // The routines whose targets depend on the rate.
    setPreVolume(preVolume);
    toneRoutine();
    setPresence(presence);
    // Inverts s = 48 x - 24, so the stored setting survives: s = 0 goes back in as 0.5.
    setSupply((supplySetting + 24.0f) / 48.0f);
    for (Channel& c : channels)
        c.rippleStep = mainsRippleStep(mains60, oversampledRate);
}

void BEffectJump::setDefaults() noexcept
{
    levelOffset = 0.0f;
    auto& t = glide.target;
    t[kG0].lane[3] = kStage2Smoothed;
    t[kG1].lane[3] = kStage2Direct;
    t[kG5].lane[0] = kOutputScale * kBoostOffGain;
    // Every control at 0.5, the boost blend as with the switch off.
    boost = false;
    master = bass = mid = treble = 0.5f;
    setPreVolume(0.5f);
    toneRoutine();
    setPresence(0.5f);
    setSupply(0.5f);
    setMains(false);
    recompute = 1;
}

void BEffectJump::resetNodes(BJumpNodes& n) noexcept
{
    n = BJumpNodes();
    const float vn = kNominalSupply;
    const float a = vn / 413.0f;
    n.nominalSupply = vn;
    // The nodes start where network's supply chain settles: 0.85 * 343.356 = 291.85 and 0.96 *
    // 291.852 = 280.18. They must be nonzero, as network multiplies by their reciprocals.
    n.N[0] = 343.356f * a;
    n.N[1] = 291.852f * a;
    n.N[2] = 280.178f * a;
    n.N[3] = boostStage.feedbackScale;
    for (int32_t l = 0; l < 3; ++l)
        n.reciprocal[l] = 1.0f / n.N[l];
    n.reciprocal[3] = 0.0029539f * a;
    n.ripplePhase = 0.71604502f;
    n.reservoir = 395.695f * a;
    // Both power valves rest at one current: with two different values
    // their difference would reach the output as a click on silence.
    n.S[0] = n.S[1] = 28.5372f;
    n.a[2] = 394.164f;
}

void BEffectJump::copyModel(const BEffectJump& twin) noexcept
{
    preVolume = twin.preVolume;
    master = twin.master;
    presence = twin.presence;
    bass = twin.bass;
    mid = twin.mid;
    treble = twin.treble;
    boost = twin.boost;
    recompute = 1;
}

void BEffectJump::subBlockStep() noexcept
{
    // The state before the step is kept to catch a glide that ends in the very step that took up
    // new targets; it never shows kStarted, yet the pre-volume still needs a new design.
    const int32_t before = glide.state;
    glide.step();
    if (glide.state == Glide::kStarted || (glide.state == Glide::kEnded && before == Glide::kTargetsChanged))
        recompute = 1;
}

float BEffectJump::network(Channel& channel, const Vector* current, float u) noexcept
{
    BJumpNodes& n = channel.nodes;
    const float* G0 = current[kG0].lane;
    const float* G1 = current[kG1].lane;
    const float* G2 = current[kG2].lane;
    const float* G3 = current[kG3].lane;
    const float* G4 = current[kG4].lane;
    const float* G5 = current[kG5].lane;

    // 1. The pre-volume coupling follows its gliding position.
    if (recompute) {
        designPreVolume(G4[3]);
        // Stays set while the glide runs, so the section follows it step by step. The coefficients
        // belong to the effect, not to a channel, so a single design serves all channels.
        recompute = glide.gliding;
    }

    // 3. Coupling section A.
    const float yA0 = sectionA[0].step(u, n.A1[0], n.A2[0]);
    // pipe[0] and pipe[1] were written later in the previous step, which puts one step of delay
    // between the stages.
    const float yA2 = sectionA[2].step(n.pipe[0], n.A1[2], n.A2[2]);
    const float yA3 = sectionA[3].step(n.pipe[1], n.A1[3], n.A2[3]);

    // 4. Group 1: the boost triode (lanes 0 and 1) and the two gain triodes.
    const float drive[4] = {yA0 * n.reciprocal[2], yA0 * n.reciprocal[2], yA2 * n.reciprocal[2],
        yA3 * n.reciprocal[1]};
    // Lanes 0 and 1 get the same drive and the same cathode state P[0]: lane 0 updates that state,
    // lane 1 yields the plate signal.
    const float previous[4] = {n.P[0], n.P[0], 0.0f, 0.0f};
    float Y[4];
    group1.lookup(drive, previous, Y);

    // 5. Plate states.
    n.P[0] += Kp[0] * (Y[0] * n.N[3] - n.P[0]);
    n.P[1] += Kp[1] * (Y[1] * n.N[2] - n.P[1]);
    n.P[2] += Kp[2] * (Y[2] * n.N[2] - n.P[2]);
    n.P[3] += Kp[3] * (Y[3] * n.N[1] - n.P[3]);
    n.pipe[1] = n.P[2];

    // 6. Pre-volume and tone states.
    const float kq[4] = {G3[2], G3[3], Kq[0], Kq[1]};
    const float qIn[4] = {n.pipe[2], n.pipe[3], n.P[1], n.P[3]};
    for (int32_t l = 0; l < 4; ++l)
        n.Q[l] += kq[l] * (qIn[l] - n.Q[l]);
    const float t = n.P[3] * G1[3] + G0[3] * n.Q[3];
    const float o0 = n.pipe[2] * G1[0] + G0[0] * n.Q[0];
    const float o1 = n.pipe[3] * G1[1] + G0[1] * n.Q[1];
    n.pipe[0] = u * G2[0] + n.P[1] * G1[2] + G0[2] * n.Q[2];

    // 7. Coupling section B; lane 3 is the output fed back.
    float unused = 0.0f;
    const float yB0 = sectionB[0].step(n.S[2], n.B[0], unused);
    const float yB1 = sectionB[1].step(n.S[3], n.B[1], unused);
    const float yB2 = sectionB[2].step(o0 + o1, n.B[2], unused);
    float feedbackState = n.B[3];
    // Works on a local copy, so n.B[3] changes only where the new output is stored.
    const float yB3 = sectionB[3].step(0.0f, feedbackState, unused);

    // 8. Presence and the high-passes of the tone path.
    const float oldR[4] = {n.R[0], n.R[1], n.R[2], n.R[3]};
    const float kr[4] = {Kr0, G2[1], G2[2], G2[3]};
    const float rIn[4] = {yB2, yB3, t, t};
    for (int32_t l = 0; l < 4; ++l)
        n.R[l] += kr[l] * (rIn[l] - n.R[l]);
    // Uses the value from before the update above; reading n.R here would change the high-pass.
    n.pipe[2] = t - oldR[2];
    const float d = (yB2 + G3[0] * (yB2 - oldR[0])) + (yB3 + G3[1] * (yB3 - oldR[1]));

    // 9. Group 2: the power valves (absolute currents) and the splitter.
    const float power = 1.0f / kPowerScale;
    const float yB[2] = {yB0, yB1};
    float I[2];
    for (int32_t k = 0; k < 2; ++k) {
        // The supply enters the grid through a[2], at rest 0.111235961 * 394.164 = 43.8, so a
        // sagging supply shifts the operating point.
        const float idx = ((yB[k] + kSupplyToGrid * n.a[2]) * powerInputScale + powerGridBias) * power
            + powerValves.biasFraction;
        I[k] = indexLookup(powerValves, idx);
    }
    const float splitDrive = d * n.reciprocal[0];
    const float Ysp = stageLookup(splitterP, splitDrive, 0.0f);
    const float Ysn = stageLookup(splitterN, splitDrive, 0.0f);

    // 10. Group-2 plate states.
    const float sIn[4] = {I[0] * kPowerScale, I[1] * kPowerScale, Ysp * n.N[0], Ysn * n.N[0]};
    for (int32_t l = 0; l < 4; ++l)
        n.S[l] += Ks[l] * (sIn[l] - n.S[l]);

    // 11. Output, and the feedback into the splitter's falling half.
    const float out = (n.S[0] - n.S[1]) * G5[0];
    n.B[3] = out;

    // 12. Ripple and reservoir.
    n.ripplePhase += channel.rippleStep;
    if (n.ripplePhase >= 1.0f)
        n.ripplePhase -= 2.0f;
    // Charges only while the parabola exceeds the reservoir. At reset the phase 0.716 gives 413 *
    // (1 - 0.513) = 201, below 395.7, so nothing flows; near phase 0 it reaches 413.
    n.reservoir += chargeWeight
            * std::max(0.0f, n.nominalSupply * (1.0f - n.ripplePhase * n.ripplePhase) - n.reservoir)
        + loadWeight * (n.S[0] + n.S[1]);

    // 13. The tone stack's state-variable section (lane 0) and the
    // reservoir filter (lane 2).
    const float h = t - oldR[3];
    // Lanes 1 and 3 have zero coefficients and stay at rest. b is updated before a, and a uses the
    // new b.
    const float x[4] = {h, h, n.reservoir, n.reservoir};
    const float kf[4] = {G4[1], 0.0f, supplyFrequency, 0.0f};
    const float damping[4] = {G4[2], 0.0f, 0.68f, 0.0f};
    float hp[4];
    for (int32_t l = 0; l < 4; ++l) {
        hp[l] = x[l] - (damping[l] * n.b[l] + n.a[l]);
        n.b[l] += kf[l] * hp[l];
        n.a[l] += kf[l] * n.b[l];
    }
    n.pipe[3] = (hp[0] + n.a[0]) + G4[0] * (x[0] - hp[0] - n.a[0]);

    // 14. Supply nodes.
    const float nIn[3] = {0.8712f * n.a[2], 0.85f * n.N[0], 0.96f * n.N[1]}; // the old nodes
    // nIn was filled before this loop, so a change moves down the chain one node per step.
    for (int32_t l = 0; l < 3; ++l)
        n.N[l] += Kn[l] * (nIn[l] - n.N[l]);
    for (int32_t l = 0; l < 3; ++l)
        n.reciprocal[l] = 1.0f / n.N[l];
    return out;
}
