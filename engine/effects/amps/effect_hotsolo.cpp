/*
 * Turns an input sample into an output sample by stepping a network of table-driven valve stages,
 * small filters and a sagging supply, whose state is kept per channel. The control setters store
 * tapers and write glide targets, and they raise a flag when one of the two fourth-order networks
 * needs a new design. Those flags travel from the parameter instance to the running one in
 * copyParameters, and subBlockStep acts on them between fades. Loops in the circuit, such as the
 * power stage's feedback, are closed through values that the previous step left in the nodes, so
 * the order of the numbered steps in the per-sample routine matters. Work that depends on the
 * sample rate is gathered in rateCoefficients, which must run again when the rate changes.
 */
#include "engine/effects/amps/effect_hotsolo.h"

#include "engine/effects/dsp/control_conversions.h"
#include "engine/effects/dsp/tapers.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace QV::DSP;

namespace {

// Glide vectors G0 .. G5.
enum : int32_t { kH0 = 0, kH1, kH2, kH3, kH4, kH5 };

// The overdrive weight exceeds the normal path's 1.0. The two are summed at Stage5's grid, so this
// value also sets how hard that stage is driven.
constexpr float kOverdriveMix = 1.54f; // G5 lane 2 with the overdrive channel on
constexpr float kStageWeight = 0.88f;  // G5 lane 0: coupling lane 0 into Stage1
constexpr float kPowerNormalisation = 0.0032499186f; // 1 / 307.7
constexpr float kHotSoloValveScale = 433.85699f;
constexpr float kDifferenceScale = 0.07363087f;
constexpr float kOutputLevel = 0.025118863f;
constexpr float kOverdriveGain = 259.789307f;

// The overdrive routine's rows, read at 11 × the overdrive pre-gain.
constexpr float kOverdriveNotes[12] = {118.5f, 118.5f, 118.5f, 116.0833f, 113.6667f, 111.25f, 108.8333f, 106.4167f,
    104.0f, 104.0f, 104.0f, 104.0f};
// Both rows have twelve entries because the lookup reads entry i + 1 with i up to 10. A row with
// fewer would be read past its end at full gain.
constexpr float kOverdriveDb[12] = {-8.5f, -8.5f, -8.5f, -7.25f, -6.0f, -4.75f, -3.5f, -2.25f, -1.0f, -1.0f, -1.0f,
    -1.0f};

// --- The presence and depth tables ------------------------------------------
//
// Six tables of 12 × 12 (rows presence, columns depth). Rows 0, 5 and 10
// are the amplifier's own from their first to their eleventh column; each
// of those rows runs linearly between them, and the rows between are linear
// between those three (the twelfth row and column continue the last
// slope). B holds 300 (a coefficient of 1) over rows 0 to 5.
struct PresenceRow {
    // The values at column 0 and column 10. Column 11 lies beyond last and is extrapolated.
    float first, last;
};
struct PresenceTableDesign {
    PresenceRow rows[3]; // rows 0, 5 and 10
};
// The order is a contract with presenceRoutine, which picks a table by number. Tables 0, 2 and 3
// go through noteCoefficient, and 1, 4 and 5 through exp2LevelGain, so swapping two entries would
// feed decibels into a frequency conversion without any error.
constexpr PresenceTableDesign kPresenceDesigns[6] = {
    {{{28.5f, 26.167f}, {37.0f, 31.333f}, {22.833f, 17.722f}}},  // A, notes
    {{{2.1f, 3.225f}, {2.6f, -0.683f}, {0.85f, 0.581f}}},        // A', dB
    {{{300.0f, 300.0f}, {300.0f, 300.0f}, {109.583f, 121.472f}}}, // B, notes
    {{{87.6f, 82.183f}, {87.5f, 81.733f}, {60.417f, 67.233f}}},  // C, notes
    {{{0.0f, -25.05f}, {0.0f, -20.467f}, {0.833f, -16.675f}}},   // C', dB
    {{{-1.5f, -1.492f}, {-2.23f, -2.292f}, {-1.205f, -7.104f}}}, // E, dB
};

using PresenceTables = std::array<std::array<std::array<float, 12>, 12>, 6>;

PresenceTables buildPresenceTables() noexcept
{
    PresenceTables t{};
    for (int32_t k = 0; k < 6; ++k) {
        const PresenceTableDesign& design = kPresenceDesigns[k];
        // Dividing by 10 and not 11 makes column 10 land on r.last. For the first row of table A,
        // column 10 gives 26.167 and column 11 gives 28.5 - 2.333 × 1.1 = 25.934.
        auto anchor = [&design](int32_t a, int32_t j) {
            const PresenceRow& r = design.rows[a];
            return r.first + (r.last - r.first) * static_cast<float>(j) / 10.0f;
        };
        for (int32_t j = 0; j < 12; ++j) {
            const float r0 = anchor(0, j), r5 = anchor(1, j), r10 = anchor(2, j);
            for (int32_t i = 0; i < 12; ++i) {
                float v;
                // Row 5 belongs to both segments and yields r5 from either formula, so the surface
                // has no step there. Row 11 uses a factor of 6 / 5 and so runs past the row 10
                // anchor.
                if (i <= 5)
                    v = r0 + (r5 - r0) * static_cast<float>(i) / 5.0f;
                else
                    v = r5 + (r10 - r5) * static_cast<float>(i - 5) / 5.0f;
                t[size_t(k)][size_t(i)][size_t(j)] = v;
            }
        }
    }
    return t;
}

// Built when the library loads, so no parameter change (which may come on
// the audio thread) waits on a first-use guard.
const PresenceTables kPresenceTables = buildPresenceTables();

const PresenceTables& presenceTables() noexcept { return kPresenceTables; }

// The three-region coupling section, lanes 0 to 2 (lane 3 is a plain gain
// of 0.54): the networks, the onset V and the second break, above which the
// grid conducts with twice the constant.
using CouplingNet = ConductionNetwork;
// Here g divides: the conduction current above the onset v is (y - v) / g, as the break
// calculation in rateCoefficients shows. A larger g therefore means weaker conduction.
constexpr CouplingNet kCoupling[3] = {
    {{1.0, 6.0109874e-6, 0.0}, {1.0, 0.0, 0.0}, {-153000.0, 0.0, 0.0}, 53.0884, 2.42575788, false},
    {{1.0, 0.088, 0.0}, {0.0, 0.088, 0.0}, {-2000000.0, 0.0, 0.0}, 141254.0, 9.5, false},
    {{1.0, 0.0066, 0.0}, {0.0, 0.0066, 0.0}, {-550000.0, -1452.0, 0.0}, 100000000.0, 9.0, false},
};
// Each break lies above its lane's onset v. That puts the upper region's shifted onset below v:
// for lane 1 it is 2 × 9.5 - 10.5 = 8.5.
constexpr double kCouplingBreak[3] = {2.85, 10.5, 10.0};
constexpr float kCouplingLane3 = 0.54f;

// The second conduction section, lanes 1 to 3; lane 0 below.
constexpr CouplingNet kSecond[3] = {
    {{1.0, 0.046488, 0.0}, {0.0, 0.0416, 0.0}, {-2000000.0, 9776.0, 0.0}, 100000000.0, 10.0, false},
    {{1.0, 0.03003, 0.0}, {0.0, 0.03003, 0.0}, {-1156100.0, 33.033, 0.0}, 5011.87012, 30.0, false},
    {{1.0, 0.03003, 0.0}, {0.0, 0.03003, 0.0}, {-1156100.0, 33.033, 0.0}, 5011.87012, 30.0, false},
};
// Lane 0, second order, carries the normal preamp gain g: D fixed, the
// input numerator g × N0 and the conduction numerator g (g P + Q).
constexpr double kSecond0D[3] = {1.0, 0.0447675, 8.967e-6};
constexpr double kSecond0N[3] = {0.0, 0.0244, 8.967e-6};
constexpr double kSecond0P[3] = {0.0, 29768.0, 29768.0 * 3.675e-4};
// Q is the denominator D multiplied by -1220000, term by term. A change to kSecond0D must be
// carried into this row as well.
constexpr double kSecond0Q[3] = {-1220000.0, -1220000.0 * 0.0447675, -1220000.0 * 8.967e-6};
constexpr double kSecond0G = 94406.1015625;
constexpr double kSecond0V = 10.0;

// The tone stack with the master volume and the overdrive-gain coupling
// network, fourth order, their coefficients polynomials in the pot tapers.
void hotSoloToneStack(double M, double B, double m, double t, double (&n)[5], double (&d)[5]) noexcept
{
    n[0] = 0.0;
    n[1] = 0.0005396253*M + 0.02808469*M*B + 7.823238e-05*t*M + 0.0004840329*m*M;
    n[2] = 5.514594e-08*M + 2.870059e-06*M*B + 1.503441e-07*t*M + 3.089288e-07*m*M + 1.404234e-05*m*M*B - 2.698126e-07*m*m*M;
    n[3] = 3.940827e-11*t*M + 2.470804e-11*m*M + 2.050996e-09*t*M*B + 1.285925e-09*m*M*B - 3.940827e-11*m*t*M - 2.470804e-11*m*m*M;
    n[4] = 0.0;
    d[0] = 1 + 1.662012*B + 0.3986451*t;
    d[1] = 0.002542201 + 0.03141299*B + 5.358867e-05*M + 0.001015371*t + 0.0005*m + 8.906503e-05*M*B - 5.187736e-05*M*M + 0.01129652*t*B + 2.136286e-05*t*M - 3.221574e-05*t*t + 0.0008310061*m*B + 0.0001993226*m*t - 1.596713e-05*m*m;
    d[2] = 6.980967e-07 + 2.850767e-05*B + 1.362332e-07*M + 2.755118e-07*t - 1.613416e-07*m + 1.683381e-06*M*B - 1.328061e-07*M*M + 1.111681e-05*t*B + 5.441238e-08*t*M - 7.966035e-08*t*t + 1.494671e-05*m*B + 2.679434e-08*m*M - 7.617612e-08*m*t - 2.871893e-07*m*m - 1.505021e-06*M*M*B + 6.053657e-07*t*M*B - 9.237611e-07*t*t*B - 1.726399e-09*t*t*M + 4.453251e-08*m*M*B - 2.593868e-08*m*M*M + 5.648262e-06*m*t*B + 1.068143e-08*m*t*M - 1.610787e-08*m*t*t - 8.556573e-10*m*m*M - 1.085269e-07*m*m*t;
    d[3] = 3.940827e-11 + 2.050996e-09*B + 3.741007e-11*M + 1.622815e-11*t - 1.340024e-11*m + 1.527688e-09*M*B - 3.71443e-11*M*M + 8.445907e-10*t*B + 1.476431e-11*t*M - 1.622815e-11*t*t + 1.353583e-09*m*B - 8.646085e-12*m*M - 8.653465e-12*m*t - 2.600803e-11*m*m - 1.513856e-09*M*M*B + 5.95735e-10*t*M*B - 8.445907e-10*t*t*B - 4.268893e-12*t*t*M + 8.009744e-10*m*M*B + 9.577279e-12*m*M*M + 3.942229e-10*m*t*B - 4.082177e-12*m*t*M + 7.353476e-12*m*t*t - 1.53901e-11*m*m*M - 7.574684e-12*m*m*t - 4.950313e-11*t*t*M*B - 7.525106e-10*m*M*M*B + 3.026829e-10*m*t*M*B - 4.618805e-10*m*t*t*B - 8.631994e-13*m*t*t*M + 1.44589e-11*m*m*M*M - 5.815814e-12*m*m*t*M + 8.874672e-12*m*m*t*t;
    d[4] = 2.111837e-15*M + 1.099101e-13*M*B - 2.111837e-15*M*M + 8.69645e-16*t*M - 7.181011e-16*m*M - 1.099101e-13*M*M*B + 4.52605e-14*t*M*B - 8.69645e-16*t*t*M + 7.25367e-14*m*M*B + 7.877658e-16*m*M*M - 4.637276e-16*m*t*M - 1.393736e-15*m*m*M - 4.52605e-14*t*t*M*B - 6.891102e-14*m*M*M*B + 2.112588e-14*m*t*M*B + 3.940629e-16*m*t*t*M + 1.324071e-15*m*m*M*M - 4.059174e-16*m*m*t*M - 2.475157e-14*m*t*t*M*B + 4.75582e-16*m*m*t*t*M;
}

// The numerator vanishes at D = 0. At D = 1 the factor D × (1 - D) removes n[3] and d[4], so the
// network drops to third order at full gain.
void hotSoloOverdrive(double D, double (&n)[5], double (&d)[5]) noexcept
{
    n[0] = 0.0;
    n[1] = 0.0201719*D;
    n[2] = 5.0583813e-05*D - 1.3977251e-05*D*D;
    n[3] = 2.5364943e-08*D*(1.0 - D);
    n[4] = 0.0;
    d[0] = 1;
    d[1] = 0.077475285 - 0.0006031872*D;
    d[2] = 8.0830255e-05 - 1.8303324e-05*D - 1.5849237e-05*D*D;
    d[3] = 4.9373086e-09 + 3.0522632e-08*D - 3.3075133e-08*D*D;
    d[4] = 1.6524495e-12*D*(1.0 - D);
}

} // namespace

void BEffectHotSolo::toneStackNetwork(double (&n)[5], double (&d)[5]) const noexcept
{
    hotSoloToneStack(masterTaper, bassTaper, mid, treble, n, d);
}

void BEffectHotSolo::overdriveNetwork(double (&n)[5], double (&d)[5]) const noexcept
{
    hotSoloOverdrive(overdriveTaper, n, d);
}

// Eleven intervals span 0 .. 1. A presence of 0.5 gives p = 5.5, halfway between rows 5 and 6. The
// index stops at 10 so that i + 1 stays inside the table; a control at 1.0 then reads row 11
// through a fraction of 1. An out-of-range table number is clamped to the nearest table.
float BEffectHotSolo::presenceTable(int32_t table) const noexcept
{
    const auto& t = presenceTables()[size_t(std::clamp(table, 0, 5))];
    const float p = 11.0f * presence, q = 11.0f * depth;
    const int32_t i = std::clamp(static_cast<int32_t>(p), 0, 10);
    const int32_t j = std::clamp(static_cast<int32_t>(q), 0, 10);
    const float fi = p - static_cast<float>(i), fj = q - static_cast<float>(j);
    const float top = t[size_t(i)][size_t(j)] + fj * (t[size_t(i)][size_t(j + 1)] - t[size_t(i)][size_t(j)]);
    const float bottom
        = t[size_t(i + 1)][size_t(j)] + fj * (t[size_t(i + 1)][size_t(j + 1)] - t[size_t(i + 1)][size_t(j)]);
    return top + fi * (bottom - top);
}

// Computes the analog network from the stored controls and installs it in one bank. The lambda
// hands over the two filter histories of a channel, one for the new design and one for its
// predecessor.
void BEffectHotSolo::redesign(int32_t bank, bool crossfade) noexcept
{
    double n[5], d[5];
    if (bank == kToneBank)
        toneStackNetwork(n, d);
    else
        overdriveNetwork(n, d);
    const float start = replaceNetworkDesign(designs[bank], n, d, 4, 2.0 * double(oversampledRate), crossfade,
        kMaxChannels, [this, bank](int32_t i) -> BFourthOrderHistory(&)[2] { return channels[i].nodes.banks[bank]; });
    // These two lanes are the fade positions that the per-sample code passes to runCrossfaded.
    // They must stay paired with the same banks there and in subBlockStep.
    float& lane = bank == kToneBank ? glide.current[kH4].lane[0] : glide.current[kH0].lane[2];
    float& target = bank == kToneBank ? glide.target[kH4].lane[0] : glide.target[kH0].lane[2];
    // The lane jumps to the start value that the design swap returned and then glides to 1, where
    // the new design has taken over. Setting the target alone would leave the fade at the end of
    // the previous one.
    lane = start;
    target = 1.0f;
    if (crossfade)
        targetsChanged();
}

// Writes glide targets and flags but designs no network itself; the flags wait until
// copyParameters collects them.
void BEffectHotSolo::setControls(bool overdriveOn, float normalValue, float overdriveValue, float bassValue,
    float midValue, float trebleValue, float masterValue, float presenceValue, float depthValue, bool mono) noexcept
{
    monoSum = mono ? 1 : 0;
    parametersChanged = 1;
    setChannel(overdriveOn);
    normalPre = normalValue;
    glide.target[kH0].lane[1] = taperLookup(kTaperT15, normalValue);
    setOverdrive(overdriveValue);
    // The four tone controls are compared first, so repeating the same values does not ask for
    // another redesign and crossfade.
    if (bassValue != bass) {
        bass = bassValue;
        bassTaper = taperLookup(kTaperT15, bassValue);
        toneFlag = 1;
    }
    if (midValue != mid) {
        mid = midValue;
        toneFlag = 1;
    }
    if (trebleValue != treble) {
        treble = trebleValue;
        toneFlag = 1;
    }
    if (masterValue != master) {
        master = masterValue;
        // The extra argument 8 shapes the master's taper. setDefaults passes the same one; if they
        // differed, a master left at 0.5 would keep a different taper after a reset than after
        // being moved there.
        masterTaper = taperLookup(kTaperT15, masterValue, 8.0f);
        toneFlag = 1;
    }
    presence = presenceValue;
    depth = depthValue;
    presenceRoutine();
    targetsChanged();
}

void BEffectHotSolo::setChannel(bool overdriveOn) noexcept
{
    overdrive = overdriveOn;
    glide.target[kH5].lane[2] = overdriveOn ? kOverdriveMix : 0.0f;
    glide.target[kH5].lane[3] = overdriveOn ? 0.0f : 1.0f;
    targetsChanged();
}

// An unchanged value returns at once. Callers that need the work redone set overdrivePre to -1
// first, which no control in 0 .. 1 can equal. Besides requesting the network design, this moves
// the shelf ahead of it: at c = 0.5, x is 5.5, so the note is 110.04 and the level -4.125 dB.
void BEffectHotSolo::setOverdrive(float c) noexcept
{
    if (c == overdrivePre)
        return;
    overdrivePre = c;
    overdriveTaper = taperLookup(kTaperT15, c);
    const float x = 11.0f * c;
    const int32_t i = std::clamp(static_cast<int32_t>(x), 0, 10);
    const float f = x - static_cast<float>(i);
    const float note = kOverdriveNotes[i] + f * (kOverdriveNotes[i + 1] - kOverdriveNotes[i]);
    const float db = kOverdriveDb[i] + f * (kOverdriveDb[i + 1] - kOverdriveDb[i]);
    glide.target[kH1].lane[2] = noteCoefficient(note);
    glide.target[kH4].lane[2] = exp2LevelGain(db) - 1.0f;
    overdriveFlag = 1;
    targetsChanged();
}

// Shelf weights are stored as gain minus one, because the per-sample code adds a weighted branch
// to a path of unity gain. A level of 0 dB thus gives a weight of 0 and leaves the signal
// unchanged.
void BEffectHotSolo::presenceRoutine() noexcept
{
    auto& t = glide.target;
    // The limits are rows 5 and 10 of the eleven intervals. The note therefore stays at 31 below a
    // presence of 5 / 11 and stops at 71 from 10 / 11 upward.
    const float p1 = std::clamp(presence, 0.4545454f, 0.9090909f);
    t[kH2].lane[0] = noteCoefficient(88.0f * p1 - 9.0f);
    const float p2 = std::clamp(presence, 0.090909f, 0.9090909f);
    t[kH3].lane[0] = exp2Lookup(((41.741302f * p2 - 29.54216f) * p2 + 8.729005f) * p2 + 1199.9136f) - 1.0f;
    t[kH2].lane[2] = noteCoefficient(presenceTable(0));
    t[kH3].lane[2] = exp2LevelGain(presenceTable(1)) - 1.0f;
    t[kH0].lane[0] = noteCoefficient(presenceTable(2));
    t[kH2].lane[1] = noteCoefficient(presenceTable(3));
    t[kH3].lane[1] = exp2LevelGain(presenceTable(4)) - 1.0f;
    // The minus sign makes the loop feedback negative. With presence and depth at 0.5 the table
    // gives about -2.48 dB, so the lane becomes the negative of a -24.44 dB gain, about -0.060.
    t[kH4].lane[1] = -exp2LevelGain(presenceTable(5) - 21.96f);
    targetsChanged();
}

// Maps 0 .. 1 to s = -24 .. 24, with 0.5 giving 0. The load and charge weights are amounts per
// sample, hence the division by the rate; the fallback of 1 avoids dividing by zero before a rate
// is known. levelOffset must be set before this call.
void BEffectHotSolo::setSupply(float x) noexcept
{
    supplySetting = 48.0f * x - 24.0f;
    const float s = supplySetting;
    kappa[0] = noteCoefficient(s + 2.5f);
    kappa[1] = noteCoefficient(s - 61.0f);
    kappa[2] = kappa[3] = noteCoefficient(s - 49.0f);
    damping = 0.72f;
    const float r = oversampledRate > 0.0f ? oversampledRate : 1.0f;
    loadWeight = -1000.0f * exp2Lookup(4.982892f * s + 741.5739f) / r;
    chargeWeight = 1000.0f * exp2Lookup(9.965784f * levelOffset + 4.982892f * s + 1130.2395f) / r;
}

void BEffectHotSolo::setMains(bool sixtyHertz) noexcept
{
    QV::DSP::setMains(mains60, sixtyHertz, oversampledRate, channels, &Channel::rippleStep);
}

void BEffectHotSolo::prepareTables() noexcept
{
    PrepareTable(stage1, true, 0.442f, 84.13951f, 0.0081818178f, false);
    PrepareTable(stage2, true, 0.555f, 5.3088446f, 0.0f, false);
    PrepareTable(stage3, true, 0.386f, 66.06934f, 0.0f, false);
    PrepareTable(stage4, true, 2.29f, 1.0f, 0.0f, false);
    PrepareTable(stage5, true, 0.428f, 15.310875f, 0.012727273f, false);
    PrepareTable(stage7, true, 0.613f, 89.12509f, 0.0f, false);
    PrepareTable(splitter1, true, 0.483f, 34.673683f, 0.0f, false);
    PrepareTable(splitter2, true, 0.349f, 21.627186f, 0.0f, false);
    PrepareTable(powerValves, false, 1.519f, 2.5409727f, 0.0f, true);
    // Uses powerValves.inputScale, so it stays after that table's preparation. At the nominal 497
    // the bracket is 55.8 + 68.9 = 124.7, negative before scaling.
    powerGridBias = -(0.11227364f * kNominalSupply + 68.9f) * powerValves.inputScale;
}

// Forms N = g × N0 and E = g × (g P + Q) from parts already converted to z. The conversion is
// linear in the coefficients, so a changing gain costs a few products per sample and no new
// transform. rateCoefficients must have filled the parts first. A gain of zero makes both
// numerators zero.
void BEffectHotSolo::designSecondLane0(float gain) noexcept
{
    const double g = gain;
    double m[3], e[3];
    for (int32_t k = 0; k < 3; ++k) {
        m[k] = g * secondLane0[1][k];
        e[k] = (secondLane0[2][k] * g + secondLane0q[k]) * g;
    }
    second[0].design(secondLane0[0], m, e, kSecond0G, kSecond0V);
}

void BEffectHotSolo::rateCoefficients() noexcept
{
    k146 = coefficient(146.833f);
    k4 = coefficient(4.331f);
    k47359 = coefficient(47359.620f);
    const float p2[4] = {17334.636f, 1318.520f, 16173.787f, 17334.636f};
    const float p3[4] = {26579.688f, 8372.077f, 9956.134f, 9956.134f};
    for (int32_t l = 0; l < 4; ++l) {
        plate2K[l] = coefficient(p2[l]);
        plate3K[l] = coefficient(p3[l]);
    }
    // These two lanes hold fixed corners. They sit in the glide vectors because the per-sample
    // code updates four lanes at a time.
    glide.target[kH2].lane[3] = coefficient(277.185f);
    glide.target[kH1].lane[3] = coefficient(11839.905f);

    const double t = 2.0 * double(oversampledRate);
    for (int32_t l = 0; l < 3; ++l) {
        designConduction(coupling[l], kCoupling[l], t);
        CouplingNet upper = kCoupling[l];
        // Doubling g halves the slope of the current, and the moved onset makes both lines meet at
        // the break. For lane 0, (2.85 - 2.42576) / 53.0884 and (2.85 - 2.00152) / 106.1768 both
        // give 0.00799. Without the shift the output would jump where the regions change.
        upper.g = 2.0 * kCoupling[l].g;
        upper.v = 2.0 * kCoupling[l].v - kCouplingBreak[l];
        designConduction(couplingUpper[l], upper, t);
        double d[3], e[3];
        firstOrderZ(kCoupling[l].d, t, d);
        firstOrderZ(kCoupling[l].e, t, e);
        // The break expressed as the drive w, input plus state, at which the output just reaches
        // kCouplingBreak. The region can then be chosen by comparison before the conduction
        // equation is solved.
        couplingBreak[l] = static_cast<float>(d[0] * kCouplingBreak[l]
            - e[0] * (kCouplingBreak[l] - kCoupling[l].v) / kCoupling[l].g);
    }
    // Lane 3 carries only a gain. Its threshold and break of 1e30 keep it out of conduction and
    // out of the upper region at ordinary signal levels.
    coupling[3] = ConductionLane();
    coupling[3].m0 = kCouplingLane3;
    coupling[3].lowerSlope = 1.0f;
    coupling[3].threshold = 1e30f;
    couplingUpper[3] = coupling[3];
    couplingBreak[3] = 1e30f;
    for (int32_t l = 0; l < 3; ++l)
        designConduction(second[l + 1], kSecond[l], t);
    secondOrderZ(kSecond0D, t, secondLane0[0]);
    secondOrderZ(kSecond0N, t, secondLane0[1]);
    secondOrderZ(kSecond0P, t, secondLane0[2]);
    secondOrderZ(kSecond0Q, t, secondLane0q);
    designSecondLane0(glide.current[kH0].lane[1]);

    // The fixed sections, T = 2R held to 2764800.
    const double tt = std::clamp(t, 0.0, 2764800.0);
    // A high-pass with its corner at 52200 / 52310 rad/s, about 0.16 Hz, and a gain of about
    // 0.0405 well above it.
    highPassC0 = static_cast<float>(0.96390302 * 2200.0 * tt / (52310.0 * tt + 52200.0));
    highPassC2 = static_cast<float>((52310.0 * tt - 52200.0) / (52310.0 * tt + 52200.0));
    const double bn[3] = {0.0, 0.0132, 5.22732e-5}, bd[3] = {1.0, 0.0391600924, 5.22732e-5};
    NetworkCoefficients c;
    // The numerator has no constant term, so DC is blocked, and the equal s² terms give unity gain
    // at high frequencies. If the transform fails, the previous biquad stays in place.
    if (bilinearTransform(bn, bd, 2, tt, c)) {
        biquad[0] = float(c.b[0]);
        biquad[1] = float(c.b[1]);
        biquad[2] = float(c.b[2]);
        biquad[3] = float(c.a[1]);
        biquad[4] = float(c.a[2]);
    }

    // The routines whose targets depend on the rate.
    const float od = overdrivePre;
    // Clearing the stored value defeats the early return in setOverdrive, which would otherwise
    // leave its note coefficient at the old rate. A value that was never set becomes 0.5.
    overdrivePre = -1.0f;
    setOverdrive(od < 0.0f ? 0.5f : od);
    presenceRoutine();
    // Inverts s = 48 x - 24 to recover the control, because the supply's coefficients also depend
    // on the rate.
    setSupply((supplySetting + 24.0f) / 48.0f);
    for (Channel& ch : channels)
        ch.rippleStep = mainsRippleStep(mains60, oversampledRate);
    // Both network designs contain the rate through the bilinear constant, so they are stale from
    // here on.
    toneFlag = overdriveFlag = 1;
}

// Puts the controls at their middle positions together with the matching tapers. They must agree,
// since setControls recomputes a taper only when its control differs from the stored value.
void BEffectHotSolo::setDefaults() noexcept
{
    levelOffset = 0.0f;
    auto& t = glide.target;
    for (float* lane : {&glide.current[kH4].lane[0], &glide.current[kH0].lane[2]})
        *lane = 1.0f;
    t[kH4].lane[0] = t[kH0].lane[2] = 1.0f;
    // A zero increment is how subBlockStep recognises that no fade is running; a leftover one
    // would hold back the next redesign.
    glide.increment[kH4].lane[0] = glide.increment[kH0].lane[2] = 0.0f;
    t[kH5].lane[0] = kStageWeight;
    t[kH5].lane[1] = 1.0f;
    t[kH3].lane[3] = exp2LevelGain(11.8f) - 1.0f;
    t[kH4].lane[3] = exp2LevelGain(-10.0f) - 1.0f;
    bass = mid = treble = master = 0.5f;
    bassTaper = taperLookup(kTaperT15, 0.5f);
    masterTaper = taperLookup(kTaperT15, 0.5f, 8.0f);
    // Forces the next call to do its work even if the overdrive already stood at 0.5.
    overdrivePre = -1.0f;
    setOverdrive(0.5f);
    setChannel(false);
    normalPre = 0.5f;
    t[kH0].lane[1] = taperLookup(kTaperT15, 0.5f);
    presence = depth = 0.5f;
    presenceRoutine();
    setSupply(0.5f);
    setMains(false);
    toneFlag = overdriveFlag = 1;
}

void BEffectHotSolo::reset() noexcept
{
    // The networks for the stored controls, without a crossfade.
    redesign(kToneBank, false);
    redesign(kOverdriveBank, false);
    // The requests have just been met; leaving them raised would have subBlockStep design the
    // networks again with a crossfade.
    toneFlag = overdriveFlag = 0;
    BAmpFrame::reset();
}

// Starts from a snapshot of a running supply, not from zero, which avoids a power-up surge and a
// division by zero in the reciprocals. It is taken partway through a ripple cycle: at this phase
// the rectified voltage is 497 × (1 - 0.0938) = 450.4, above the reservoir's 432.0, so the first
// steps charge it. The voltages scale with vn / 497.
void BEffectHotSolo::resetNodes(BHotSoloNodes& n) noexcept
{
    n = BHotSoloNodes();
    const float vn = kNominalSupply;
    const float a = vn / 497.0f;
    n.nominalSupply = vn;
    n.ripplePhase = -0.30625799f;
    n.reservoir = 432.00635f * a;
    n.inductor = 454.63968f * a;
    const float N[4] = {-3.2950840f, 343.95084f, 318.98608f, 325.86511f};
    for (int32_t l = 0; l < 4; ++l) {
        n.N[l] = N[l] * a;
        n.reciprocal[l] = 1.0f / n.N[l];
    }
}

// The tapers go along with the controls because a redesign reads the tapers, not the bass, master
// or overdrive positions.
void BEffectHotSolo::copyModel(const BEffectHotSolo& twin) noexcept
{
    normalPre = twin.normalPre;
    overdrivePre = twin.overdrivePre;
    bass = twin.bass;
    mid = twin.mid;
    treble = twin.treble;
    master = twin.master;
    presence = twin.presence;
    depth = twin.depth;
    overdriveTaper = twin.overdriveTaper;
    bassTaper = twin.bassTaper;
    masterTaper = twin.masterTaper;
    overdrive = twin.overdrive;
}

// The two fade targets are saved around the frame's copy, so a parameter update cannot disturb a
// crossfade in progress on this object.
void BEffectHotSolo::copyParameters(BSoundObj& source) noexcept
{
    // The crossfade lanes are the running object's own.
    const float tone = glide.target[kH4].lane[0], drive = glide.target[kH0].lane[2];
    BAmpFrame::copyParameters(source);
    glide.target[kH4].lane[0] = tone;
    glide.target[kH0].lane[2] = drive;
    auto* twin = dynamic_cast<BEffectHotSolo*>(&source);
    if (!twin)
        return;
    // OR keeps a request that is still waiting here, and clearing the twin's flags hands each
    // request over once. A source of another type contributes no flags.
    toneFlag |= twin->toneFlag;
    overdriveFlag |= twin->overdriveFlag;
    twin->toneFlag = twin->overdriveFlag = 0;
}

// A redesign waits until the bank's previous fade has finished, since a bank holds just two
// designs and the older one is still sounding until then. Changes made meanwhile merge into one
// redesign from the latest controls. This runs before glide.step() so the step sees the restarted
// lane.
void BEffectHotSolo::subBlockStep() noexcept
{
    if (toneFlag && glide.increment[kH4].lane[0] == 0.0f) {
        toneFlag = 0;
        redesign(kToneBank, true);
    }
    if (overdriveFlag && glide.increment[kH0].lane[2] == 0.0f) {
        overdriveFlag = 0;
        redesign(kOverdriveBank, true);
    }
    glide.step();
}

// Signal path: u drives Stage1, whose plate feeds two branches. The normal branch runs through the
// gain-dependent lane 0 and Stage2, the overdrive branch through bank 2, Stage3 and Stage4. Both
// return a step later, are mixed into Stage5, and continue through Stage7, the tone stack, the
// splitter and the power valves.
float BEffectHotSolo::network(Channel& channel, const Vector* current, float u) noexcept
{
    BHotSoloNodes& n = channel.nodes;
    const float* G0 = current[kH0].lane;
    const float* G1 = current[kH1].lane;
    const float* G2 = current[kH2].lane;
    const float* G3 = current[kH3].lane;
    const float* G4 = current[kH4].lane;
    const float* G5 = current[kH5].lane;
    // These reciprocals belong to the supply voltages used throughout this step, as both change
    // only at its end. A stage divides its grid drive by a node and multiplies its plate by the
    // same node, so moving a stage to another node means changing both indices.
    const float* r = n.reciprocal;

    // 2. Bank 1, the tone stack with the master volume.
    auto bank = [&n, this](int32_t b, double x, float fade) {
        return static_cast<float>(runCrossfaded(designs[b], n.banks[b], x, fade));
    };
    const float F = bank(kToneBank, n.bank1Input, G4[0]);

    // 3. One-pole states A; the feedback high-passed at 4.331 Hz.
    const float oldA2 = n.A[2];
    n.A[0] += k146 * (n.cathode1 - n.A[0]);
    n.A[1] += G0[0] * (n.feedbackShelf - n.A[1]);
    n.A[2] += k4 * (n.feedback - n.A[2]);
    // Subtracting the state from before its update gives the high-pass output; the difference
    // after the update would be slightly smaller.
    const float h = n.feedback - oldA2;

    // 4. States B and the shelf sums.
    const float oldB0 = n.B[0];
    const float bIn[4] = {F, n.A[1], h, n.cathode5};
    for (int32_t l = 0; l < 4; ++l)
        n.B[l] += G2[l] * (bIn[l] - n.B[l]);
    // A high shelf: at DC the state equals F and the weight has no effect, while fast signals get
    // 1 + weight. The next three lines add the low-passed state itself and are low shelves, raised
    // or cut at DC instead.
    const float s0 = F + G3[0] * (F - oldB0);
    const float s1 = n.A[1] + G3[1] * n.B[1];
    n.feedbackShelf = h + G3[2] * n.B[2];
    const float s3 = n.cathode5 + G3[3] * n.B[3];

    // 5. The three-region coupling section.
    const float cIn[4] = {u, s0 + s1, n.overdriveReturn, n.normalReturn};
    float y[4];
    for (int32_t l = 0; l < 4; ++l) {
        const float w = coupling[l].m0 * cIn[l] + n.couplingState[l];
        float unused = 0.0f;
        // Both regions continue from the same state, so a lane can change region from one sample
        // to the next without a reset.
        const ConductionLane& lane = w >= couplingBreak[l] ? couplingUpper[l] : coupling[l];
        y[l] = lane.step(cIn[l], n.couplingState[l], unused);
    }

    // 6. Group 1: Stage1 and Stage5 with their cathodes.
    const float res1 = indexLookup(stage1, G5[0] * y[0] * r[2] * stage1.inputScale + stage1.biasFraction + n.A[0]);
    const float res5 = indexLookup(
        stage5, (G5[2] * y[2] + G5[3] * y[3]) * r[1] * stage5.inputScale + stage5.biasFraction + s3);
    // The cathode voltages act on the grids in the next step: Stage1's through A[0], Stage5's
    // through the shelf s3. This delay avoids solving each stage together with its own feedback.
    n.cathode1 = res1 * stage1.feedbackScale;
    n.cathode5 = res5 * stage5.feedbackScale;
    const float P1 = res1 * n.N[2];
    const float P5 = res5 * n.N[1];

    // 7. States D and the shelves of the two paths.
    const float p5 = n.p5, p6 = n.stage2Plate;
    const float oldD2 = n.D[2], oldD3 = n.D[3];
    n.D[0] += k47359 * (P1 - n.D[0]);
    n.D[2] += G1[2] * (p5 - n.D[2]);
    n.D[3] += G1[3] * (p6 - n.D[3]);
    // At the overdrive's middle setting the weight is about -0.378, so high frequencies pass at
    // 0.622 and DC at 1.
    const float r2 = p5 + G4[2] * (p5 - oldD2);
    const float r3 = p6 + G4[3] * (p6 - oldD3);
    // Stored after p5 was read above, so both branches receive Stage1's plate one step late.
    n.p5 = n.D[0];

    // 8. The DC block on Stage5's plate and the normal path's section.
    const float e = highPassC0 * (P5 - n.highPassIn) + highPassC2 * n.highPassOut;
    n.highPassIn = P5;
    n.highPassOut = e;
    const float g = biquad[0] * r3 + biquad[1] * n.biquadX[0] + biquad[2] * n.biquadX[1] - biquad[3] * n.biquadY[0]
        - biquad[4] * n.biquadY[1];
    // The older sample must be moved before the newer one overwrites it; the same holds for the
    // outputs below.
    n.biquadX[1] = n.biquadX[0];
    n.biquadX[0] = r3;
    n.biquadY[1] = n.biquadY[0];
    n.biquadY[0] = g;
    n.normalReturn = g;

    // 9. Bank 2, the overdrive-gain network.
    const float od = bank(kOverdriveBank, r2, G0[2]);

    // 10. Group 2: Stage7, Stage3 and both splitter halves.
    const float res7 = indexLookup(stage7, e * r[1] * stage7.inputScale + stage7.biasFraction);
    const float res3 = indexLookup(stage3, od * r[3] * stage3.inputScale + stage3.biasFraction);
    const float split = G5[1] * y[1] * r[1];
    const float resS1 = indexLookup(splitter1, split * splitter1.inputScale + splitter1.biasFraction);
    const float resS2 = indexLookup(splitter2, split * splitter2.inputScale + splitter2.biasFraction);
    const float p2In[4] = {res7 * n.N[1], res3 * n.N[3], resS1 * n.N[1], resS2 * n.N[1]};
    for (int32_t l = 0; l < 4; ++l)
        n.plate2[l] += plate2K[l] * (p2In[l] - n.plate2[l]);
    n.bank1Input = 0.734513879f * n.plate2[0];

    // 11. The second conduction section; lane 0 follows the normal gain.
    designSecondLane0(G0[1]);
    const float xIn[4] = {r2, 0.421696514f * n.plate2[1], n.plate2[2], n.plate2[3]};
    float z[4];
    for (int32_t l = 0; l < 4; ++l)
        z[l] = second[l].step(xIn[l], n.s1[l], n.s2[l]);

    // 12. Group 3: Stage2, Stage4 and the power valves.
    const float res2 = indexLookup(stage2, z[0] * r[2] * stage2.inputScale + stage2.biasFraction);
    const float res4 = indexLookup(stage4, kOverdriveGain * z[1] * r[3] * stage4.inputScale + stage4.biasFraction);
    float I[2];
    for (int32_t k = 0; k < 2; ++k) {
        // The supply enters the grid bias. At the reset value, 0.14 × 454.64 = 63.65 against the
        // fixed -124.7 leaves about -61.05 before scaling, and a sagging supply shifts it further
        // negative.
        const float idx = ((z[2 + k] + 0.14f * n.inductor) * powerValves.inputScale + powerGridBias)
                * kPowerNormalisation
            + powerValves.biasFraction;
        I[k] = indexLookup(powerValves, idx) * kHotSoloValveScale;
    }
    const float p3In[4] = {res2 * n.N[2], res4 * n.N[3], I[0], I[1]};
    for (int32_t l = 0; l < 4; ++l)
        n.plate3[l] += plate3K[l] * (p3In[l] - n.plate3[l]);
    n.stage2Plate = n.plate3[0];
    n.overdriveReturn = n.plate3[1];

    // 13. Output and the feedback value.
    const float d = (n.plate3[3] - n.plate3[2]) * kDifferenceScale;
    // Taken from the push-pull difference before the output level, and used from the next step on.
    n.feedback = d * G4[1];
    const float out = d * kOutputLevel;

    // 14. Supply: the reservoir, the damped first node with its inductor,
    // and the nodes behind it.
    n.ripplePhase += channel.rippleStep;
    // The phase runs from -1 to 1, and 1 - phase² is one rectified hump. Subtracting 2 keeps the
    // overshoot, so the ripple frequency does not drift.
    if (n.ripplePhase >= 1.0f)
        n.ripplePhase -= 2.0f;
    // The max acts as the rectifier: charge flows in only while the hump is above the reservoir.
    // loadWeight is negative, so the two plate currents pull the voltage down, which is the sag.
    n.reservoir += chargeWeight
            * std::max(0.0f, n.nominalSupply * (1.0f - n.ripplePhase * n.ripplePhase) - n.reservoir)
        + loadWeight * (n.plate3[2] + n.plate3[3]);
    // The updates read the old voltages, so the nodes advance together whatever the order of the
    // lines.
    const float oldN[4] = {n.N[0], n.N[1], n.N[2], n.N[3]};
    const float x0 = n.inductor;
    n.N[0] = oldN[0] + kappa[0] * (n.reservoir - (damping * oldN[0] + x0));
    n.N[1] = oldN[1] + kappa[1] * (0.76f * x0 - oldN[1]);
    n.N[2] = oldN[2] + kappa[2] * (0.93f * oldN[1] - oldN[2]);
    n.N[3] = oldN[3] + kappa[3] * (0.95f * oldN[1] - oldN[3]);
    // Uses the N[0] just updated, not the old one. The two lines form a resonant pair, and this
    // ordering helps keep it stable.
    n.inductor = x0 + kappa[0] * n.N[0];
    // Refreshed last, for the next step. The division requires every node voltage to be nonzero.
    for (int32_t l = 0; l < 4; ++l)
        n.reciprocal[l] = 1.0f / n.N[l];
    return out;
}
