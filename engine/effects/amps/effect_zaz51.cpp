/*
 * Runs one channel of a valve amplifier sample by sample, and turns its controls into gliding
 * coefficients and redesigned filters. Plain coefficients are written to the glide targets by the
 * routines; the lead, tone and resonance networks only raise a flag, and subBlockStep redesigns
 * them once their last crossfade has ended. In network() the input passes the first stage, splits
 * into a lead and a rhythm path that both keep running, joins again before Stage4, then goes
 * through Stage5, Stage6, the tone stack, Stage8, the splitter and the power valves. Values stored
 * in the channel's nodes carry signals to the next sample, which breaks the feedback loops. The
 * order of the numbered steps therefore fixes which values are one sample old.
 */
#include "engine/effects/amps/effect_zaz51.h"

#include "engine/effects/dsp/control_conversions.h"
#include "engine/effects/dsp/tapers.h"

#include <algorithm>
#include <cmath>

using namespace QV::DSP;

namespace {

// Glide vectors G0 .. G6.
enum : int32_t { kZ0 = 0, kZ1, kZ2, kZ3, kZ4, kZ5, kZ6 };

// --- The per-switch curves of the pre-gain routines -------------------------
//
// Eleven points each, read at 10 × the pre-gain. The first points of the
// first set are the amplifier's own; the rest follow the direction the pot
// takes its network: a rising gain lowers the corners of the smoothing
// stages (fewer notes) and raises the shelf levels, one note or about one dB
// per step. The other switch combinations are the first set moved as a
// voicing switch moves it: voicing A darkens (note curves 2 notes lower) and
// adds 1 dB of shelf; voicing B (rhythm only) opens the last smoothing stage
// 4 notes and adds 3 dB of drive; the lead channel lowers the lead shelf's
// corner 2 notes and adds 1.5 dB to it.
using Curve = TaperTable;

// Rhythm: note 1 → G0 lane 3, note 2 → G1 lane 2, dB 1 → G2 lane 2, note 3
// → G1 lane 0, dB 2 → G2 lane 0, note 4 (+8) → G2 lane 1, dB 3 → G6 lane 0.
constexpr Curve kRhythmNote1 = {67.5f, 67.5f, 66.0f, 66.0f, 65.0f, 64.0f, 63.0f, 62.0f, 61.0f, 60.0f, 59.0f};
constexpr Curve kRhythmNote2 = {96.5f, 96.5f, 95.0f, 95.0f, 94.0f, 93.0f, 92.0f, 91.0f, 90.0f, 89.0f, 88.0f};
constexpr Curve kRhythmDb1 = {-9.0f, -8.0f, -7.3f, -7.3f, -6.5f, -5.5f, -4.5f, -3.5f, -2.5f, -1.5f, -0.5f};
constexpr Curve kRhythmNote3 = {65.0f, 67.0f, 64.0f, 65.0f, 66.0f, 67.0f, 68.0f, 69.0f, 70.0f, 71.0f, 72.0f};
constexpr Curve kRhythmDb2 = {17.0f, 11.0f, 10.0f, 10.0f, 9.5f, 9.0f, 8.5f, 8.0f, 7.5f, 7.0f, 6.5f};
constexpr Curve kRhythmNote4 = {87.0f, 100.0f, 90.1f, 90.1f, 91.0f, 92.0f, 93.0f, 94.0f, 95.0f, 96.0f, 97.0f};
constexpr Curve kRhythmDb3 = {-20.0f, -14.0f, -10.0f, -7.0f, -4.0f, -2.0f, 0.0f, 2.0f, 4.0f, 6.0f, 8.0f};
// Lead: note 1 → G3 lane 0, note 2 → G4 lane 2, dB → G5 lane 2.
constexpr Curve kLeadNote1 = {118.0f, 117.0f, 116.0f, 115.0f, 114.0f, 113.0f, 112.0f, 111.0f, 110.0f, 109.0f, 108.0f};
constexpr Curve kLeadNote2 = {120.0f, 124.0f, 125.0f, 124.0f, 122.0f, 120.0f, 118.0f, 116.0f, 114.0f, 112.0f, 110.0f};
constexpr Curve kLeadDb = {-6.0f, -5.0f, -4.0f, -3.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
// These offsets are in the units of the curves, notes or dB, and are added after the lookup, so a
// switch shifts a whole curve without changing its shape.
constexpr float kVoicingANotes = -2.0f;
constexpr float kVoicingADb = 1.0f;
constexpr float kVoicingBNotes = 4.0f;
constexpr float kVoicingBDb = 3.0f;
constexpr float kLeadChannelNotes = -2.0f;
constexpr float kLeadChannelDb = 1.5f;

// The fixed gains of the plate shelves, levels of +3.42 and +8.97 dB less 1.
constexpr float kShelf2 = 0.48253f;
constexpr float kShelf3 = 1.80871f;
constexpr float kZaz51ValveScale = 419.19296f;
// The constructor's outputScale repeats this number times the 0.012559432 used at the end of
// network(), so the two places have to agree.
constexpr float kZaz51FeedbackScale = 0.072788037f;

// The coupling banks (sections 1, 2 and 3 of the chain), each lane an
// analog network under the conduction rule.
using Net = ConductionNetwork;
constexpr Net kSection1[4] = {
    {{1.0, 0.508873284, 1.0732565e-05}, {0.0, 0.508, 0.0}, {-4034000.0, -20794.8809, -0.364907235}, 42169.6016, 2.3,
        true},
    {{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 1.0, 0.0, false},
    {{1.0, 0.086438, 0.0}, {0.0, 0.0792 * 0.707945764, 0.0}, {-3600000.0, -26056.8, 0.0}, 2818380.0, 0.35, false},
    {{1.0, 0.02717, 0.0}, {0.0, 0.022 * 0.501187205, 0.0}, {-2000000.0, -10340.0, 0.0}, 794328.0, 0.55, false},
};
// Lanes 2 and 3 feed the two splitter halves from the same input. Their linear networks are
// identical; only the two numbers after them differ. Lane 1 levels off at 0.00044 / 0.00308, about
// 0.14, well above its corner.
constexpr Net kSection2[4] = {
    {{1.0, 0.00759, 0.0}, {0.0, 0.00726, 0.0}, {-550000.0, -1669.8, 0.0}, 100000000.0, 5.5, false},
    {{1.0, 0.00308, 0.0}, {0.0, 0.00044, 0.0}, {-100000.0, -264.0, 0.0}, 100000000.0, 10.0, false},
    {{1.0, 0.022, 0.0}, {0.0, 0.022, 0.0}, {-1100000.0, -2200.0, 0.0}, 3758373.0, 0.0, false},
    {{1.0, 0.022, 0.0}, {0.0, 0.022, 0.0}, {-1100000.0, -2200.0, 0.0}, 50119.0, 11.0, false},
};
// Lane 0 has a constant numerator, so it is a low-pass that lets a steady offset through, while
// the other lanes start at 0 and block it. Lanes 2 and 3 drive the two power valves and differ
// only by the factor 1.18850219, about 1.5 dB, so the pair is driven unevenly.
constexpr Net kSection3[4] = {
    {{1.0, 7.633e-07, 0.0}, {1.0, 0.0, 0.0}, {-68000.0, 0.0, 0.0}, 100000000.0, 10.0, false},
    {{1.0, 0.44, 0.0}, {0.0, 0.22, 0.0}, {-1000000.0, -220000.0, 0.0}, 100000000.0, 3.35, false},
    {{1.0, 0.00948030315, 0.0}, {0.0, 0.00948030315 * 1.18850219, 0.0}, {-625900.0, -10.4283333, 0.0}, 316.228, 51.0,
        false},
    {{1.0, 0.00948030315, 0.0}, {0.0, 0.00948030315, 0.0}, {-625900.0, -10.4283333, 0.0}, 316.228, 51.0, false},
};

// The fixed third-order high-pass before the last preamp stage.
constexpr double kHighPassNumerator[5] = {0.0, 0.0, 0.0, 2.4435342e-06, 0.0};
// Coefficients are in ascending powers of s. With only the cubic term in the numerator, the gain
// far above the corners settles at 2.4435342e-06 / 5.63013e-05, about 0.043, and the stage scaling
// that follows relies on that level.
constexpr double kHighPassDenominator[5] = {1.0, 0.15587, 0.00654852, 5.63013e-05, 0.0};

// The tone stack with the post gain and the lead-gain network, fourth
// order, their coefficients polynomials in the pot tapers.
void zaz51ToneStack(double P, double B, double m, double t, double (&n)[5], double (&d)[5]) noexcept
{
    // Each numerator term carries the factor P, so a post taper of 0 silences the stack, and n[0]
    // = 0 blocks steady offsets. d[0] stays at 1 or more for tapers from 0 up, which keeps the
    // network finite at zero frequency. Each term of d[4] carries P as well, so the network drops
    // to third order when P is 0.
    n[0] = 0.0;
    n[1] = 0.0003754806*P + 0.009540484*B*P + 9.945161e-05*t*P + 0.0003811277*m*P;
    n[2] = 5.907699e-08*P + 1.501071e-06*B*P + 1.847349e-07*t*P + 4.141965e-07*m*P + 9.327186e-06*m*B*P + 5.011761e-08*m*t*P - 3.67086e-07*m*m*P - 4.807828e-06*m*m*B*P - 5.011761e-08*m*m*t*P;
    n[3] = 4.29985e-11*t*P + 5.100959e-11*m*P + 1.092537e-09*t*B*P + 1.296089e-09*m*B*P + 2.744585e-12*m*t*P - 5.100959e-11*m*m*P - 6.68087e-10*m*m*B*P - 4.574309e-11*m*m*t*P;
    n[4] = 0.0;
    d[0] = 1 + 1.112044*B + 0.5959294*t;
    d[1] = 0.002427403 + 2.022652e-05*P + 0.013542*B + 0.001447913*t + 0.0009776429*m - 1.934128e-05*P*P + 2.249277e-05*B*P + 1.205358e-05*t*P + 0.006791531*t*B - 7.366183e-05*t*t + 0.001087182*m*B + 0.0005826061*m*t - 0.0005246718*m*m - 0.0005604028*m*m*B - 0.0003003124*m*m*t;
    d[2] = 7.132534e-07 + 4.909792e-08*P + 1.254418e-05*B + 4.181422e-07*t + 6.225697e-07*m - 4.734414e-08*P*P + 2.739076e-07*B*P + 2.928624e-08*t*P + 7.147799e-06*t*B - 1.705376e-07*t*t + 1.977431e-08*m*P + 1.221205e-05*m*B + 3.497764e-07*m*t - 9.800121e-07*m*m - 2.293462e-07*B*P*P + 1.37369e-07*t*B*P - 1.489923e-09*t*t*P - 8.564808e-07*t*t*B - 1.890887e-08*m*P*P + 2.19899e-08*m*B*P + 1.178409e-08*m*t*P + 6.639693e-06*m*t*B - 7.201497e-08*m*t*t - 1.061229e-08*m*m*P - 6.294873e-06*m*m*B - 5.725362e-07*m*m*t + 9.746839e-09*m*m*P*P - 1.1335e-08*m*m*B*P - 6.074276e-09*m*m*t*P - 3.422522e-06*m*m*t*B + 3.712112e-08*m*m*t*t;
    d[3] = 5.110382e-11 + 1.442663e-11*P + 1.298483e-09*B + 3.184814e-11*t + 6.871424e-11*m - 1.422338e-11*P*P + 2.53725e-10*B*P + 8.457562e-12*t*P + 8.092206e-10*t*B - 3.184814e-11*t*t + 1.259242e-11*m*P + 1.663059e-09*m*B + 3.016011e-11*m*t - 1.198181e-10*m*m - 2.485605e-10*B*P*P + 1.445751e-10*t*B*P - 3.449382e-12*t*t*P - 8.092206e-10*t*t*B - 1.169553e-11*m*P*P + 2.470073e-10*m*B*P + 7.074759e-12*m*t*P + 7.146774e-10*m*t*B - 3.498738e-11*m*t*t - 1.982223e-11*m*m*P - 8.572471e-10*m*m*B - 6.200824e-11*m*m*t - 1.732362e-11*t*t*B*P - 2.242187e-10*m*B*P*P + 1.342979e-10*m*t*B*P - 1.456612e-12*m*t*t*P - 8.373323e-10*m*t*t*B + 1.892535e-11*m*m*P*P - 1.273234e-10*m*m*B*P - 1.158042e-11*m*m*t*P - 3.683904e-10*m*m*t*B + 6.683552e-11*m*m*t*t + 1.155766e-10*m*m*B*P*P - 6.922571e-11*m*m*t*B*P + 7.508311e-13*m*m*t*t*P + 4.316146e-10*m*m*t*t*B;
    d[4] = 1.033652e-15*P*(1.0 - P) + 2.626379e-14*B*P*(1.0 - P) + 6.44177e-16*t*P*(1.0 - t) + 1.38985e-15*m*P - 1.292211e-15*m*P*P + 1.636772e-14*t*B*P*(1.0 - t) + 3.36379e-14*m*B*P + 6.100341e-16*m*t*P - 2.423502e-15*m*m*P - 3.115702e-14*m*B*P*P + 1.445544e-14*m*t*B*P - 7.07673e-16*m*t*t*P + 2.325863e-15*m*m*P*P - 1.733912e-14*m*m*B*P - 1.254211e-15*m*m*t*P - 1.693632e-14*m*t*t*B*P + 1.606032e-14*m*m*B*P*P - 7.451255e-15*m*m*t*B*P + 1.35185e-15*m*m*t*t*P + 8.730061e-15*m*m*t*t*B*P;
}

// The numerator vanishes at L = 0, so the lead path is silent with its gain down. At L = 1 both
// n[3] and d[4] become 0 and the network loses an order, yet d[0] is still about 0.64 and d[1] to
// d[3] stay positive.
void zaz51Lead(double L, double (&n)[5], double (&d)[5]) noexcept
{
    n[0] = 0.0;
    n[1] = 0.01755954*L - 0.00972046*L*L;
    n[2] = 2.787702e-05*L - 1.977142e-05*L*L;
    n[3] = 1.005096e-08*L*(1.0 - L);
    n[4] = 0.0;
    d[0] = 1 + 0.08551724*L - 0.4418391*L*L;
    d[1] = 0.01967265 + 0.01105987*L - 0.01542751*L*L;
    d[2] = 1.417882e-05 + 2.718734e-05*L - 3.080509e-05*L*L;
    d[3] = 1.255272e-09 + 1.550442e-08*L - 1.592284e-08*L*L;
    d[4] = 1.037692e-12*L*(1.0 - L);
}


// The offset comes after the table lookup, so callers can sum several switch offsets into one
// number first.
float curveAt(const Curve& curve, float position, float offset) noexcept
{
    return taperLookup(curve, position) + offset;
}

} // namespace

// Bass and post gain go in through their tapers, mid and treble as the raw control values. The
// stored tapers must therefore be up to date before a redesign asks for this network.
void BEffectZaz51::toneStackNetwork(double (&n)[5], double (&d)[5]) const noexcept
{
    zaz51ToneStack(postTaper, bassTaper, mid, treble, n, d);
}

void BEffectZaz51::leadNetwork(double (&n)[5], double (&d)[5]) const noexcept { zaz51Lead(leadTaper, n, d); }

void BEffectZaz51::resonanceNetwork(double (&n)[5], double (&d)[5]) const noexcept
{
    // With both tapers between 0 and 1 no numerator term is positive, so this bank inverts the
    // power stage's feedback before it is added at the splitter. At Q = 0 the cubic terms of both
    // polynomials vanish and the network is second order.
    const double Q = resonanceTaper, Pr = presenceTaper;
    n[0] = 0.0;
    n[1] = -0.14685661;
    n[2] = -0.00020070749 * (1.0 - Pr) - 0.001054301 * Q;
    n[3] = -1.4409029e-06 * Q * (1.0 - Pr);
    n[4] = 0.0;
    d[0] = 1.0;
    d[1] = 1.3711501 - 0.0013666902 * Pr + 36.027024 * Q;
    d[2] = 0.0025019506 - 0.0018661526 * Pr + 0.077624013 * Q - 0.049063505 * Q * Pr;
    d[3] = 1.79618e-05 * Q - 1.3397331e-05 * Q * Pr;
    d[4] = 0.0;
}

// Each bank holds just two designs, so a crossfading call must wait until the previous fade has
// finished; otherwise a design that is still sounding would be overwritten. subBlockStep makes
// that check, while reset calls without a crossfade and needs none.
void BEffectZaz51::redesign(int32_t bank, bool crossfade) noexcept
{
    double n[5], d[5];
    int32_t order = 4;
    if (bank == kBankA) {
        leadNetwork(n, d);
    } else if (bank == kBankB) {
        toneStackNetwork(n, d);
    } else {
        resonanceNetwork(n, d);
        // The resonance network has no fourth-power terms, so it is transformed as a third-order
        // one.
        order = 3;
    }
    // Each bank has its own fade in lane 0 of one glide vector: A in G4, B in G0 and C in G5.
    // network(), setDefaults, copyParameters and subBlockStep rely on the same pairing.
    const int32_t vector = bank == kBankA ? kZ4 : bank == kBankB ? kZ0 : kZ5;
    // The returned value becomes the starting point of the fade, and the target of 1 below means
    // that only the newest design is heard. Twice the oversampled rate is the constant of the
    // bilinear transform. The lambda hands over each channel's pair of histories for this bank.
    glide.current[vector].lane[0] = replaceNetworkDesign(designs[bank], n, d, order, 2.0 * double(oversampledRate),
        crossfade, kMaxChannels, [this, bank](int32_t i) -> BFourthOrderHistory(&)[2] {
            return channels[i].nodes.banks[bank];
        });
    glide.target[vector].lane[0] = 1.0f;
    if (crossfade)
        targetsChanged();
}

// Switches are applied on each call, knobs only when their value differs from the stored one, so
// an unchanged knob costs no taper lookup and no redesign. Values and tapers are stored before the
// routines that read them run, and flags only mark work for subBlockStep.
void BEffectZaz51::setControls(bool leadOn, bool brightOn, bool voicingAOn, bool voicingBOn, float rhythmValue,
    float leadValue, float bassValue, float midValue, float trebleValue, float postValue, float resonanceValue,
    float presenceValue, bool mono) noexcept
{
    monoSum = mono ? 1 : 0;
    parametersChanged = 1;
    setChannel(leadOn);
    bright = brightOn;
    // network() multiplies the whole input by this lane, so the switch acts as a level change
    // ahead of the first stage: 1 when on, about 0.501 when off.
    glide.target[kZ0].lane[1] = brightOn ? 1.0f : kBrightOff;
    voicingA = voicingAOn;
    leadRoutine();
    rhythmRoutine();
    voicingB = voicingBOn;
    rhythmGain = rhythmValue;
    // This second call is the one that counts for the rhythm targets, because only now are voicing
    // A, voicing B and the rhythm gain all stored.
    rhythmRoutine();
    if (leadValue != leadGain) {
        leadGain = leadValue;
        leadTaper = taperLookup(kTaperT12, leadValue);
        // Lead gain acts in two places: bank A is redesigned later through the flag, while the
        // smoothing corners and the shelf glide at once through leadRoutine.
        leadFlag = 1;
        leadRoutine();
    }
    if (bassValue != bass) {
        bass = bassValue;
        bassTaper = taperLookup(kTaperT12, bassValue);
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
    if (postValue != postGain) {
        postGain = postValue;
        postTaper = taperLookup(kTaperT13, postValue);
        toneFlag = 1;
    }
    if (resonanceValue != resonance) {
        resonance = resonanceValue;
        resonanceTaper = taperLookup(kTaperT12, resonanceValue);
        resonanceFlag = 1;
    }
    if (presenceValue != presence) {
        presence = presenceValue;
        presenceTaper = taperLookup(kTaperT14, presenceValue);
        // Presence also works twice: on the corner and shelf after Stage8 through the glide, and
        // on the feedback network through the flag. The taper must be stored first, since both
        // read it.
        presenceRoutine();
        resonanceFlag = 1;
    }
    targetsChanged();
}

// Both third stages keep running, and the channel is chosen by gliding their weights in G3 lanes 2
// and 3. A switch therefore fades from one path to the other, and the idle path's filter states
// stay current.
void BEffectZaz51::setChannel(bool leadOn) noexcept
{
    lead = leadOn;
    leadRoutine();
    auto& t = glide.target;
    t[kZ3].lane[2] = leadOn ? 0.5956621f : 0.0f;
    t[kZ3].lane[3] = leadOn ? 0.0f : 0.3548134f;
    t[kZ1].lane[3] = noteCoefficient(leadOn ? 38.0f : 50.0f);
    // Shelf gains are stored less 1 because network() adds the shelf to the direct signal. 8.7 dB
    // is a gain of about 2.72, stored as 1.72, so the lows of the bank-D input come out at 2.72
    // and the highs at 1.
    t[kZ2].lane[3] = exp2LevelGain(leadOn ? 8.7f : 5.2f) - 1.0f;
    targetsChanged();
}

// Derives the targets from leadGain, lead and voicingA as stored, so it has to run after any of
// them changes. At gain 0.5 with voicing A and the lead channel on, the second note is 120 - 2 - 2
// = 116 and the shelf is -1 + 1 + 1.5 = 1.5 dB.
void BEffectZaz51::leadRoutine() noexcept
{
    auto& t = glide.target;
    const float notes = (voicingA ? kVoicingANotes : 0.0f);
    const float db = (voicingA ? kVoicingADb : 0.0f) + (lead ? kLeadChannelDb : 0.0f);
    t[kZ3].lane[0] = noteCoefficient(curveAt(kLeadNote1, leadGain, notes));
    t[kZ4].lane[2] = noteCoefficient(curveAt(kLeadNote2, leadGain, notes + (lead ? kLeadChannelNotes : 0.0f)));
    t[kZ5].lane[2] = exp2LevelGain(curveAt(kLeadDb, leadGain, db)) - 1.0f;
    targetsChanged();
}

// Writes the seven rhythm targets from rhythmGain, voicingA and voicingB, and must follow a change
// to any of them. Notes become one-pole coefficients and depend on the sample rate, so
// rateCoefficients calls it again.
void BEffectZaz51::rhythmRoutine() noexcept
{
    auto& t = glide.target;
    const float r = rhythmGain;
    const float notes = voicingA ? kVoicingANotes : 0.0f;
    const float db = voicingA ? kVoicingADb : 0.0f;
    t[kZ0].lane[3] = noteCoefficient(curveAt(kRhythmNote1, r, notes));
    t[kZ1].lane[2] = noteCoefficient(curveAt(kRhythmNote2, r, notes));
    t[kZ2].lane[2] = exp2LevelGain(curveAt(kRhythmDb1, r, db)) - 1.0f;
    t[kZ1].lane[0] = noteCoefficient(curveAt(kRhythmNote3, r, notes));
    t[kZ2].lane[0] = exp2LevelGain(curveAt(kRhythmDb2, r, db)) - 1.0f;
    // The fixed 8 notes come on top of the switch offsets: at gain 0.5 the curve gives 92, so the
    // corner sits at note 100, or 104 with voicing B.
    t[kZ2].lane[1] = noteCoefficient(curveAt(kRhythmNote4, r, notes + (voicingB ? kVoicingBNotes : 0.0f)) + 8.0f);
    // gain(dB - 26.8); no rhythm pre-gain at all passes nothing.
    const float db3 = curveAt(kRhythmDb3, r, db + (voicingB ? kVoicingBDb : 0.0f));
    // The exponent moves 60 per doubling, since 9.965784 × 6.02 dB is 60, and 1200 stands for
    // unity: 1200 - 26.8 × 9.965784 = 932.917. At gain 0.5 the curve gives -2 dB, hence -28.8 dB
    // or about 0.036. Without the zero case the first curve point would still pass the signal at
    // -46.8 dB.
    t[kZ6].lane[0] = r != 0.0f ? exp2Lookup(9.965784f * db3 + 932.917f) : 0.0f;
    targetsChanged();
}

void BEffectZaz51::presenceRoutine() noexcept
{
    auto& t = glide.target;
    // The parabola below turns at about 0.39, so the clamp at 0.5 keeps it on its rising side.
    // From there to 1 the exponent grows from about 1611 to 1720, which raises the corner roughly
    // 3.5 times.
    const float c = std::clamp(presenceTaper, 0.5f, 1.0f);
    t[kZ4].lane[3] = onePoleCoefficient(exp2Lookup(303.5715f * c * c - 237.5f * c + 1653.6671f), omega);
    // Below a taper of 0.3 the shelf stays put. The cubic rises over the whole range, from about
    // 1203.6 to 1215.2, so the added shelf goes from about 0.04 to 0.19 and does not turn
    // negative.
    const float h = std::clamp(presenceTaper, 0.3f, 1.0f);
    t[kZ5].lane[3] = exp2Lookup(((57.12706f * h - 73.49228f) * h + 32.641533f) * h + 1198.8943f) - 1.0f;
    targetsChanged();
}

// Maps 0 .. 1 to -24 .. +24, with 0.5 giving 0. A step moves the filter nodes' speed by one note
// and both reservoir weights by half a dB, so the ends are 12 dB, about a factor of 4, from the
// middle.
void BEffectZaz51::setSupply(float x) noexcept
{
    supplySetting = 48.0f * x - 24.0f;
    const float s = supplySetting;
    const float notes[4] = {s - 1.0f, s - 44.0f, s - 56.0f, s - 42.0f};
    for (int32_t l = 0; l < 4; ++l)
        kappa[l] = noteCoefficient(notes[l]);
    // The rate may still be 0 before the amplifier is prepared, and 1 avoids a division by zero.
    // Dividing both weights by the rate keeps the change per second the same at any rate. The load
    // weight is negative because valve current drains the reservoir.
    const float r = oversampledRate > 0.0f ? oversampledRate : 1.0f;
    loadWeight = -1000.0f * exp2Lookup(4.982892f * s + 701.7108f) / r;
    chargeWeight = 1000.0f * exp2Lookup(9.965784f * levelOffset + 4.982892f * s + 1229.8973f) / r;
}

void BEffectZaz51::setMains(bool sixtyHertz) noexcept
{
    QV::DSP::setMains(mains60, sixtyHertz, oversampledRate, channels, &Channel::rippleStep);
}

void BEffectZaz51::prepareTables() noexcept
{
    PrepareTable(stage1, true, 0.517f, 45.185593f, 0.014605263f, false);
    PrepareTable(stage2Rhythm, true, 0.419f, 13.963684f, 0.026040658f, false);
    PrepareTable(stage2Lead, true, 0.428f, 12.373712f, 0.0f, false);
    PrepareTable(stage3Rhythm, true, 0.772f, 1.0f, 0.0f, false);
    PrepareTable(stage3Lead, true, 0.668f, 1.2882495f, 0.0f, false);
    PrepareTable(stage4, true, 0.6f, 26.60725f, 0.0f, false);
    PrepareTable(stage5, true, 0.406f, 30.902954f, 0.0f, false);
    PrepareTable(stage6, true, 0.301f, 2.0892961f, 0.0f, false);
    PrepareTable(stage8, true, 0.356f, 30.902954f, 0.029112902f, false);
    PrepareTable(splitter1, true, 0.419f, 23.988329f, 0.0f, false);
    PrepareTable(splitter2, true, 0.493f, 23.988329f, 0.0f, false);
    PrepareTable(powerValves, false, 1.468f, 2.0653801f, 0.0f, true);
    // Stays after the powerValves call because it uses that table's inputScale. With a nominal
    // supply of 520 the bracket is 58.8 + 70.3 = 129.1.
    powerGridBias = -(0.113076925f * kNominalSupply + 70.3f) * powerValves.inputScale;
}

// Recomputes whatever depends on the oversampled rate, so it must run after each rate change. The
// fixed members are named after the whole part of their corner frequency.
void BEffectZaz51::rateCoefficients() noexcept
{
    k19912 = coefficient(19912.267f);
    k11175 = coefficient(11175.382f);
    k1209 = coefficient(1209.098f);
    k932 = coefficient(932.334f);
    k1719 = coefficient(1719.814f);
    k5555 = coefficient(5555.557f);
    k12186 = coefficient(12186.948f);
    k10857 = coefficient(10857.336f);
    k8469 = coefficient(8469.356f);
    // The first stage's cathode smoothing is fixed too, but it travels in the glide vector because
    // network() reads the A coefficients partly from there.
    glide.target[kZ0].lane[2] = coefficient(160.124f);
    const double t = 2.0 * double(oversampledRate);
    for (int32_t l = 0; l < 4; ++l) {
        designConduction(sections[0][l], kSection1[l], t);
        designConduction(sections[1][l], kSection2[l], t);
        designConduction(sections[2][l], kSection3[l], t);
    }
    designNetworkFilter(kHighPassNumerator, kHighPassDenominator, 3, t, designs[kFilterD][0]);
    // Both slots hold the same design, since this filter is never exchanged and needs no fade.
    std::copy(std::begin(designs[kFilterD][0]), std::end(designs[kFilterD][0]), designs[kFilterD][1]);
    // The routines whose targets depend on the rate; the networks follow
    // at the next boundary.
    setChannel(lead);
    leadRoutine();
    rhythmRoutine();
    presenceRoutine();
    // Undoes the mapping of setSupply so that the stored setting survives: a setting of -12 gives
    // 0.25, and 48 × 0.25 - 24 is -12 again.
    setSupply((supplySetting + 24.0f) / 48.0f);
    for (Channel& c : channels)
        c.rippleStep = mainsRippleStep(mains60, oversampledRate);
    toneFlag = leadFlag = resonanceFlag = 1;
}

void BEffectZaz51::setDefaults() noexcept
{
    levelOffset = 0.0f;
    // Full weight on the newest design and no movement mean that no fade is running. A leftover
    // increment would hold back the redesigns in subBlockStep.
    for (int32_t v : {kZ0, kZ4, kZ5}) {
        glide.current[v].lane[0] = glide.target[v].lane[0] = 1.0f;
        glide.increment[v].lane[0] = 0.0f;
    }
    lead = bright = voicingA = voicingB = false;
    rhythmGain = leadGain = bass = mid = treble = postGain = resonance = presence = 0.5f;
    // The tapers have to match the gains just set, because setControls looks them up again only
    // when a value changes. They also come before the routines below, which read them.
    leadTaper = taperLookup(kTaperT12, 0.5f);
    bassTaper = taperLookup(kTaperT12, 0.5f);
    postTaper = taperLookup(kTaperT13, 0.5f);
    resonanceTaper = taperLookup(kTaperT12, 0.5f);
    presenceTaper = taperLookup(kTaperT14, 0.5f);
    glide.target[kZ0].lane[1] = kBrightOff;
    setChannel(false);
    rhythmRoutine();
    presenceRoutine();
    setSupply(0.5f);
    setMains(false);
    toneFlag = leadFlag = resonanceFlag = 1;
}

void BEffectZaz51::reset() noexcept
{
    // The networks for the stored controls, without a crossfade: nothing
    // sounded before a reset.
    for (int32_t bank : {kBankB, kBankC, kBankA})
        redesign(bank, false);
    // All three networks were just built from the stored controls. A flag left standing would
    // start a needless crossfade to an identical design at the first sub-block.
    toneFlag = leadFlag = resonanceFlag = 0;
    BAmpFrame::reset();
}

// Clears the histories and starts the supply close to its settled state, so no long charge-up is
// heard. The node values are given for a supply of 520 and scaled in proportion. The reciprocals
// must be filled here, because network() uses them before it updates them, and zeros would mute
// the signal terms of the stages.
void BEffectZaz51::resetNodes(BZaz51Nodes& n) noexcept
{
    n = BZaz51Nodes();
    const float vn = kNominalSupply;
    const float a = vn / 520.0f;
    n.nominalSupply = vn;
    n.ripplePhase = -0.65238184f;
    n.reservoir = 505.683075f * a;
    const float N[4] = {504.62445f, 469.05557f, 334.34729f, 318.22269f};
    for (int32_t l = 0; l < 4; ++l) {
        n.N[l] = N[l] * a;
        n.reciprocal[l] = 1.0f / n.N[l];
    }
}

// Values and tapers travel together, so the copy can build the same networks without a new lookup.
// The redesign flags are left out here; copyParameters merges them.
void BEffectZaz51::copyModel(const BEffectZaz51& twin) noexcept
{
    rhythmGain = twin.rhythmGain;
    leadGain = twin.leadGain;
    bass = twin.bass;
    mid = twin.mid;
    treble = twin.treble;
    postGain = twin.postGain;
    resonance = twin.resonance;
    presence = twin.presence;
    leadTaper = twin.leadTaper;
    bassTaper = twin.bassTaper;
    postTaper = twin.postTaper;
    resonanceTaper = twin.resonanceTaper;
    presenceTaper = twin.presenceTaper;
    lead = twin.lead;
    bright = twin.bright;
    voicingA = twin.voicingA;
    voicingB = twin.voicingB;
}

void BEffectZaz51::copyParameters(BSoundObj& source) noexcept
{
    // The crossfade lanes are the running object's own: a copied target
    // of 1 must not cut a crossfade short.
    float fades[3];
    const int32_t lanes[3] = {kZ0, kZ4, kZ5};
    for (int32_t i = 0; i < 3; ++i)
        fades[i] = glide.target[lanes[i]].lane[0];
    BAmpFrame::copyParameters(source);
    for (int32_t i = 0; i < 3; ++i)
        glide.target[lanes[i]].lane[0] = fades[i];
    // A source of another type still gets the frame's copy above, but has no flags to hand over.
    auto* twin = dynamic_cast<BEffectZaz51*>(&source);
    if (!twin)
        return;
    // The pending redesigns move to the running object.
    toneFlag |= twin->toneFlag;
    // The flags are combined rather than assigned, so a redesign this object still owes is not
    // lost. Clearing the source's flags below makes each change count once.
    leadFlag |= twin->leadFlag;
    resonanceFlag |= twin->resonanceFlag;
    twin->toneFlag = twin->leadFlag = twin->resonanceFlag = 0;
}

// A flag waits here while its bank is still fading. Changes made meanwhile merge into one
// redesign, which uses the newest control values when the fade ends.
void BEffectZaz51::subBlockStep() noexcept
{
    if (toneFlag && glide.increment[kZ0].lane[0] == 0.0f) {
        toneFlag = 0;
        redesign(kBankB, true);
    }
    if (leadFlag && glide.increment[kZ4].lane[0] == 0.0f) {
        leadFlag = 0;
        redesign(kBankA, true);
    }
    if (resonanceFlag && glide.increment[kZ5].lane[0] == 0.0f) {
        resonanceFlag = 0;
        redesign(kBankC, true);
    }
    // Comes after the redesigns so that a fade started above is already among the targets when the
    // glide moves on.
    glide.step();
}

// Computes one oversampled sample for one channel and returns the scaled output. The nodes belong
// to the channel, while coefficients, designs and tables are shared and only read here. Node
// members read before they are written hold the previous sample's value.
float BEffectZaz51::network(Channel& channel, const Vector* current, float u) noexcept
{
    BZaz51Nodes& n = channel.nodes;
    const float* G0 = current[kZ0].lane;
    const float* G1 = current[kZ1].lane;
    const float* G2 = current[kZ2].lane;
    const float* G3 = current[kZ3].lane;
    const float* G4 = current[kZ4].lane;
    const float* G5 = current[kZ5].lane;
    const float* G6 = current[kZ6].lane;
    const float* r = n.reciprocal;

    // 1. Input gain.
    const float v = u * G0[1];

    // 2. The banks, each the newest design crossfaded from its predecessor.
    auto bank = [&n, this](int32_t b, double x, float fade) {
        return static_cast<float>(runCrossfaded(designs[b], n.banks[b], x, fade));
    };
    // The three banks run on values from the previous sample: the first stage's shelf, Stage6's
    // plate and the power stage's feedback. The last of these closes the loop around the power
    // amplifier without having to solve it.
    const float bankA = bank(kBankA, n.stage1Shelf, G4[0]);
    const float bankB = bank(kBankB, n.stage6Plate, G0[0]);
    const float bankC = bank(kBankC, n.feedback, G5[0]);
    const float filterD = static_cast<float>(runFourthOrder(designs[kFilterD][0], n.banks[kFilterD][0], n.bankDInput));

    // 3. One-pole states A and the rhythm high-pass.
    const float oldA1 = n.A[1];
    const float ka[4] = {G0[2], G0[3], k19912, k11175};
    const float aIn[4] = {n.stage1Cathode, n.stage1Shelf, n.stage2RhythmCathode, n.stage4Plate};
    for (int32_t l = 0; l < 4; ++l)
        n.A[l] += ka[l] * (aIn[l] - n.A[l]);
    const float hp = n.stage1Shelf - oldA1;

    // 4. States S and the shelves of the rhythm path and the bank-D input.
    n.S[0] += G1[0] * (n.rhythm - n.S[0]);
    n.S[2] += G1[2] * (hp - n.S[2]);
    n.S[3] += G1[3] * (bankB - n.S[3]);
    // Has to stand before n.rhythm is overwritten on the next line: the second shelf works on the
    // previous sample's value, just as S[0] above did.
    const float rhythmIn = n.rhythm + G2[0] * n.S[0];
    n.rhythm = hp + G2[2] * n.S[2];
    n.bankDInput = bankB + G2[3] * n.S[3];

    // 5. Coupling section 1.
    const float y0 = sections[0][0].step(v, n.s1[0][0], n.s2[0][0]);
    const float y2 = sections[0][2].step(n.stage2LeadPlate, n.s1[0][2], n.s2[0][2]);
    const float y3 = sections[0][3].step(n.stage2RhythmPlate, n.s1[0][3], n.s2[0][3]);

    // 6. Group 1: Stage1 and Stage8 with their cathodes, the third stages.
    const float res1 = indexLookup(stage1, 1.26791441f * y0 * r[3] * stage1.inputScale + stage1.biasFraction + n.A[0]);
    // Signals are multiplied by the reciprocal of their supply node and results by the node
    // itself, so the tables work in fractions of the supply. If a node sags by 10 %, the same
    // signal reaches 1 / 0.9 = 1.11 times as far into the curve, and the plate swing shrinks by 10
    // %.
    const float res8 = indexLookup(stage8, filterD * r[2] * stage8.inputScale + stage8.biasFraction + n.stage8Cathode);
    const float res3L = indexLookup(stage3Lead, 4.47744179f * y2 * r[3] * stage3Lead.inputScale + stage3Lead.biasFraction);
    const float res3R
        = indexLookup(stage3Rhythm, 18.6f * y3 * r[3] * stage3Rhythm.inputScale + stage3Rhythm.biasFraction);
    // The cathode value shifts the stage's own table index on the next sample. Stage1's passes the
    // smoothing state A[0] first, while Stage8's acts directly.
    n.stage1Cathode = res1 * stage1.feedbackScale;
    n.stage8Cathode = res8 * stage8.feedbackScale;

    // 7. Plate states, their smoothed forms and the shelves.
    const float kp[4] = {G3[0], 1.0f, k1209, k932};
    const float pIn[4] = {0.98855311f * res1 * n.N[3], 0.84139514f * res8 * n.N[2], G3[2] * res3L * n.N[3],
        G3[3] * res3R * n.N[3]};
    for (int32_t l = 0; l < 4; ++l)
        n.P[l] += kp[l] * (pIn[l] - n.P[l]);
    // The shelves below need the states from before the update, for the same reason as the rhythm
    // high-pass.
    const float oldQ[4] = {n.Q[0], n.Q[1], n.Q[2], n.Q[3]};
    const float kq[4] = {G4[2], G4[3], k1719, k5555};
    for (int32_t l = 0; l < 4; ++l)
        n.Q[l] += kq[l] * (n.P[l] - n.Q[l]);
    const float shelf[4] = {G5[2], G5[3], kShelf2, kShelf3};
    float h[4];
    // Adds the part of each plate signal above its Q corner, so lows pass at gain 1 and highs at 1
    // plus the shelf value, about 1.48 for kShelf2.
    for (int32_t l = 0; l < 4; ++l)
        h[l] = n.P[l] + shelf[l] * (n.P[l] - oldQ[l]);
    n.stage1Shelf = h[0];

    // 8. Coupling section 2.
    const float z0 = sections[1][0].step(h[2] + h[3], n.s1[1][0], n.s2[1][0]);
    const float z1 = sections[1][1].step(n.A[3], n.s1[1][1], n.s2[1][1]);
    // The feedback from bank C joins the Stage8 signal here, at both splitter inputs.
    const float z2 = sections[1][2].step(h[1] + bankC, n.s1[1][2], n.s2[1][2]);
    const float z3 = sections[1][3].step(h[1] + bankC, n.s1[1][3], n.s2[1][3]);

    // 9. Group 2: Stage4.
    n.stage4Plate = indexLookup(stage4, 1.25892544f * z0 * r[2] * stage4.inputScale + stage4.biasFraction) * n.N[2];

    // 10. Group 3: the lead's second stage, Stage5 and the splitter.
    n.stage2LeadPlate
        = indexLookup(stage2Lead, 2.59076476f * bankA * r[3] * stage2Lead.inputScale + stage2Lead.biasFraction)
        * n.N[3];
    const float res5 = indexLookup(stage5, z1 * r[2] * stage5.inputScale + stage5.biasFraction);
    const float resS1 = indexLookup(splitter1, 0.630957365f * z2 * r[1] * splitter1.inputScale + splitter1.biasFraction);
    const float resS2 = indexLookup(splitter2, z3 * r[1] * splitter2.inputScale + splitter2.biasFraction);
    // Lane 0 smooths the rhythm signal with a corner that follows the gain; the other three have
    // fixed corners.
    const float kt[4] = {G2[1], k12186, k10857, k8469};
    const float tIn[4] = {rhythmIn, res5 * n.N[2], resS1 * n.N[1], resS2 * n.N[1]};
    for (int32_t l = 0; l < 4; ++l)
        n.T[l] += kt[l] * (tIn[l] - n.T[l]);

    // 11. Coupling section 3.
    const float q0 = sections[2][0].step(G6[0] * n.T[0], n.s1[2][0], n.s2[2][0]);
    const float q1 = sections[2][1].step(n.T[1], n.s1[2][1], n.s2[2][1]);
    const float q2 = sections[2][2].step(n.T[2], n.s1[2][2], n.s2[2][2]);
    const float q3 = sections[2][3].step(n.T[3], n.s1[2][3], n.s2[2][3]);

    // 12. Group 4: the rhythm's second stage, Stage6 and the power valves.
    const float res2R = indexLookup(
        stage2Rhythm, 0.956783295f * q0 * stage2Rhythm.inputScale * r[3] + stage2Rhythm.biasFraction + n.A[2]);
    n.stage2RhythmCathode = res2R * stage2Rhythm.feedbackScale;
    n.stage2RhythmPlate = res2R * n.N[3];
    // Part of the stage's own plate value returns to its input. It is still the previous sample's
    // value, so the local feedback needs no iteration.
    const float res6 = indexLookup(stage6,
        (0.134623215f * n.stage6Plate + 1.41253757f * q1) * stage6.inputScale * r[2] + stage6.biasFraction);
    n.stage6Plate = res6 * n.N[2];
    const float qk[2] = {q2, q3};
    float I[2];
    for (int32_t k = 0; k < 2; ++k) {
        // A share of supply node N[0] enters the index, so a sagging supply shifts the valves'
        // working point. At reset it is 0.14 × 504.6 = 70.6 against the 129.1 of the bias, or
        // about -58.5 before scaling.
        const float idx = ((0.95f * qk[k] + 0.14f * n.N[0]) * powerValves.inputScale + powerGridBias) * 0.0033636058f
            + powerValves.biasFraction;
        I[k] = indexLookup(powerValves, idx) * kZaz51ValveScale;
    }

    // 13. Output and the feedback value.
    const float difference = (I[1] - I[0]) * kZaz51FeedbackScale;
    n.feedback = difference;
    const float out = difference * 0.012559432f;

    // 14. Supply.
    n.ripplePhase += channel.rippleStep;
    // The phase runs from -1 to 1 once per ripple period and wraps by 2, so 1.01 becomes -0.99.
    // This assumes that a step is smaller than 2.
    if (n.ripplePhase >= 1.0f)
        n.ripplePhase -= 2.0f;
    // The parabola 1 - phase² stands in for the rectified mains, and max() lets current flow only
    // into the reservoir. At 505.7 of 520 that needs 1 - phase² above 0.9725, so charging lasts
    // only while the phase is within about 0.166 of the peak. In between, the valve currents pull
    // the reservoir down.
    n.reservoir += chargeWeight
            * std::max(0.0f, n.nominalSupply * (1.0f - n.ripplePhase * n.ripplePhase) - n.reservoir)
        + loadWeight * (I[0] + I[1]);
    // Each node follows a fixed share of the one before it, using that node's old value, so sag
    // travels down the chain with a growing delay and the order of the lanes does not matter.
    const float oldN[4] = {n.N[0], n.N[1], n.N[2], n.N[3]};
    const float nIn[4] = {0.99f * n.reservoir, 0.93f * oldN[0], 0.71f * oldN[1], 0.95f * oldN[2]};
    for (int32_t l = 0; l < 4; ++l) {
        n.N[l] = oldN[l] + kappa[l] * (nIn[l] - oldN[l]);
        // Stored for the next sample, so the stages multiply instead of dividing. A node must
        // never reach zero.
        n.reciprocal[l] = 1.0f / n.N[l];
    }
    return out;
}
