/*
 * Converts parameter values between physical units and the normalised range of a control, with one
 * plain function per direction so that tables can hold them as pointers. The offset-exponential
 * and linear families share a few inline formulas: a macro stamps out each named pair over a
 * constant record, and an exported table lists the pairs with their ranges. The remaining curves
 * are written out singly. The only shared data is constant, so calls need no order and no locking.
 */
#include "engine/parameters/par_value_mappers.h"

#include "engine/parameters/effect_value_conversions.h"
#include "engine/parameters/exp2_table.h"

#include <cmath>

// Passes everything through unclamped, NaN and out-of-range values included. It is a real function
// so that its address can fill a mapper slot.
float parIdentity(float x) noexcept { return x; }

// ---------------------------------------------------------------------------
// Offset-exponential pairs

namespace {

// Only these three numbers enter the curve; the physical ends are implied by them. s must stay
// 1/k, or a value sent through both directions no longer comes back.
struct OffsetExp {
    float k;
    float c;
    float s;
};

// Worked from 0.3 .. 100: c = ln 2.3 = 0.8329, k = ln(102 / 2.3) = 3.7921, s = 1 / 3.7921 =
// 0.2637. To change any range here, recompute all three numbers and edit the ends in its row of
// kOffsetExpRanges.
constexpr OffsetExp kGrainSize{3.792064f, 0.8329091f, 0.26370865f};
constexpr OffsetExp kSliceAttack{2.747896f, 0.7178398f, 0.36391479f};
constexpr OffsetExp kSliceRelease{3.360375f, 0.9162908f, 0.29758579f};
constexpr OffsetExp kTransientSize{3.892621f, 4.624973f, 0.25689635f};
constexpr OffsetExp kCompAttack{5.811141f, 1.098612f, 0.17208324f};
constexpr OffsetExp kCompRelease{3.873602f, 3.951244f, 0.25815764f};
constexpr OffsetExp kLimiterRelease{4.424847f, 2.484907f, 0.22599654f};
constexpr OffsetExp kReverbPredelay{4.510859f, 0.6931472f, 0.22168724f};
constexpr OffsetExp kDelayTime{6.027246f, 1.94591f, 0.16591327f};
constexpr OffsetExp kConvPredelay{5.01728f, 0.6931472f, 0.1993112f};
// For a range that starts at 0, c is ln 2, so the curve's start e^c cancels against the subtracted
// 2.
constexpr OffsetExp kEnvAttack{8.922792f, 0.6931472f, 0.11207254f};
constexpr OffsetExp kEnvDecay{9.433565f, 0.6931472f, 0.10600447f};
constexpr OffsetExp kGlideSpeed{7.131699f, 0.6931472f, 0.14021905f};
constexpr OffsetExp kLfoFadeIn{8.517593f, 0.6931472f, 0.11740406f};
constexpr OffsetExp kFollowerAttack{5.878936f, 1.94591f, 0.17009881f};
constexpr OffsetExp kFollowerDecay{4.087176f, 3.73767f, 0.24466771f};

// The midpoint is the geometric mean of the offset ends: for kGrainSize, n = 0.5 gives e^2.7289 -
// 2 = 15.32 - 2, about 13.3, far below the arithmetic middle of 50.
inline float offsetExpPhysical(const OffsetExp& r, float n) noexcept { return std::exp(clamp01(n) * r.k + r.c) - 2.0f; }
// The clamp comes last so that it also absorbs the logarithm's failures: v = -2 gives minus
// infinity and v below -2 gives NaN, and both end as 0.
inline float offsetExpNormalised(const OffsetExp& r, float v) noexcept { return clamp01((std::log(v + 2.0f) - r.c) * r.s); }

} // namespace

// Pastes Name onto norm and phys, so each use defines two functions that must match the header's
// declarations. The record is bound at compile time, which leaves the plain float-to-float
// signature of BParMapper.
#define ZT_OFFSET_EXP_PAIR(Name, constants)                                                    \
    float norm##Name(float v) noexcept { return offsetExpNormalised(constants, v); }            \
    float phys##Name(float n) noexcept { return offsetExpPhysical(constants, n); }

ZT_OFFSET_EXP_PAIR(GrainSize, kGrainSize)
ZT_OFFSET_EXP_PAIR(SliceAttack, kSliceAttack)
ZT_OFFSET_EXP_PAIR(SliceRelease, kSliceRelease)
ZT_OFFSET_EXP_PAIR(TransientSize, kTransientSize)
ZT_OFFSET_EXP_PAIR(CompAttack, kCompAttack)
ZT_OFFSET_EXP_PAIR(CompRelease, kCompRelease)
ZT_OFFSET_EXP_PAIR(LimiterRelease, kLimiterRelease)
ZT_OFFSET_EXP_PAIR(ReverbPredelay, kReverbPredelay)
ZT_OFFSET_EXP_PAIR(DelayTime, kDelayTime)
ZT_OFFSET_EXP_PAIR(ConvPredelay, kConvPredelay)
ZT_OFFSET_EXP_PAIR(EnvAttack, kEnvAttack)
ZT_OFFSET_EXP_PAIR(EnvDecay, kEnvDecay)
ZT_OFFSET_EXP_PAIR(GlideSpeed, kGlideSpeed)
ZT_OFFSET_EXP_PAIR(LfoFadeIn, kLfoFadeIn)
ZT_OFFSET_EXP_PAIR(FollowerAttack, kFollowerAttack)
ZT_OFFSET_EXP_PAIR(FollowerDecay, kFollowerDecay)

#undef ZT_OFFSET_EXP_PAIR

namespace {
// Copies k, c and s from the record the mappers use, so a row cannot disagree with its curve. lo
// and hi are passed separately and nothing checks them against the constants.
constexpr OffsetExpRange offsetExpRange(const char* name, const OffsetExp& r, float lo, float hi, BParMapper toNormalised,
                                        BParMapper toPhysical)
{
    return {name, r.k, r.c, r.s, lo, hi, toNormalised, toPhysical};
}
} // namespace

// The header's extern declaration gives this const object external linkage. The initialisers are
// constant expressions, so the table is ready before any dynamic initialisation runs. A missing
// row would still compile and leave a null name and null mappers at the end.
const std::array<OffsetExpRange, 16> kOffsetExpRanges = {{
    offsetExpRange("GrainSize", kGrainSize, 0.3f, 100.0f, normGrainSize, physGrainSize),
    offsetExpRange("SliceAttack", kSliceAttack, 0.05f, 30.0f, normSliceAttack, physSliceAttack),
    offsetExpRange("SliceRelease", kSliceRelease, 0.5f, 70.0f, normSliceRelease, physSliceRelease),
    offsetExpRange("TransientSize", kTransientSize, 100.0f, 5000.0f, normTransientSize, physTransientSize),
    offsetExpRange("CompAttack", kCompAttack, 1.0f, 1000.0f, normCompAttack, physCompAttack),
    offsetExpRange("CompRelease", kCompRelease, 50.0f, 2500.0f, normCompRelease, physCompRelease),
    offsetExpRange("LimiterRelease", kLimiterRelease, 10.0f, 1000.0f, normLimiterRelease, physLimiterRelease),
    offsetExpRange("ReverbPredelay", kReverbPredelay, 0.0f, 180.0f, normReverbPredelay, physReverbPredelay),
    offsetExpRange("DelayTime", kDelayTime, 5.0f, 2900.0f, normDelayTime, physDelayTime),
    offsetExpRange("ConvPredelay", kConvPredelay, 0.0f, 300.0f, normConvPredelay, physConvPredelay),
    offsetExpRange("EnvAttack", kEnvAttack, 0.0f, 15000.0f, normEnvAttack, physEnvAttack),
    offsetExpRange("EnvDecay", kEnvDecay, 0.0f, 25000.0f, normEnvDecay, physEnvDecay),
    offsetExpRange("GlideSpeed", kGlideSpeed, 0.0f, 2500.0f, normGlideSpeed, physGlideSpeed),
    offsetExpRange("LfoFadeIn", kLfoFadeIn, 0.0f, 10002.0f, normLfoFadeIn, physLfoFadeIn),
    offsetExpRange("FollowerAttack", kFollowerAttack, 5.0f, 2500.0f, normFollowerAttack, physFollowerAttack),
    offsetExpRange("FollowerDecay", kFollowerDecay, 40.0f, 2500.0f, normFollowerDecay, physFollowerDecay),
}};

// ---------------------------------------------------------------------------
// Pure exponential pairs

float physCutoffHz(float n) noexcept { return std::exp(clamp01(n) * 6.907755f + 2.9957323f); }
// Zero or negative input gives minus infinity or NaN from the logarithm, and the clamp turns both
// into 0. In the other direction n = 0.5 gives 20 * sqrt(1000), about 632 Hz.
float normCutoffHz(float v) noexcept { return clamp01((std::log(v) - 2.9957323f) * 0.14476484f); }

float physEqFreq(float n) noexcept
{
    // The exponent is ln 1000 * n + ln 20. With no clamp, n = 1.1 continues the curve to about
    // 39.9 kHz.
    return static_cast<float>(std::exp(static_cast<double>(n) * 6.907755278982137 + 2.995732273553991));
}
// Callers must pass v above 0: 0 yields minus infinity and a negative value NaN, and neither is
// caught here.
float normEqFreq(float v) noexcept { return (std::log(v) - 2.9957323f) * 0.14476483f; }

// ---------------------------------------------------------------------------
// Linear pairs

namespace {

// reciprocal is kept beside the ends so that normalising multiplies instead of dividing. Build
// records through linear() to keep the three consistent.
struct Linear {
    float lo;
    float hi;
    float reciprocal;
};

// Equal ends would divide by zero, which the constexpr records below reject at compile time.
constexpr Linear linear(float lo, float hi) { return {lo, hi, 1.0f / (hi - lo)}; }

constexpr Linear kEqBandwidth = linear(0.33333334f, 3.0f);
constexpr Linear kCompThreshold = linear(-68.0f, -3.0f);
constexpr Linear kFollowerGain = linear(0.0f, 24.0f);
constexpr Linear kFollowerAdapt = linear(-54.0f, -6.0f);
constexpr Linear kFlangerColour = linear(0.0f, 5.0f);
constexpr Linear kPannerSize = linear(0.1f, 1.0f);
constexpr Linear kIrSize = linear(0.5f, 1.5f);
constexpr Linear kEqGain = linear(-18.0f, 18.0f);
constexpr Linear kLimiterInGain = linear(-24.0f, 24.0f);
constexpr Linear kPannerLfe = linear(-36.0f, 36.0f);
constexpr Linear kPulseWidth = linear(0.05f, 0.95f);
constexpr Linear kTune = linear(-3.0f, 3.0f);
constexpr Linear kBipolar = linear(-1.0f, 1.0f);

inline float unipolarPhysical(const Linear& r, float n) noexcept { return r.lo + clamp01(n) * (r.hi - r.lo); }
inline float unipolarNormalised(const Linear& r, float v) noexcept { return clamp01((v - r.lo) * r.reciprocal); }
// Moves -1..1 onto 0..1 before scaling, so n = 0 lands on the middle of the range. For kEqGain, n
// = -0.5 becomes 0.25 and gives -18 + 0.25 * 36 = -9; NaN gives lo.
inline float bipolarPhysical(const Linear& r, float n) noexcept
{
    return r.lo + (clampBi(n) * 0.5f + 0.5f) * (r.hi - r.lo);
}
inline float bipolarNormalised(const Linear& r, float v) noexcept
{
    // Traced for kEqGain: v = -9 gives 9 / 36 = 0.25, then 0.25 * 2 - 1 = -0.5.
    return clampBi((v - r.lo) * r.reciprocal * 2.0f - 1.0f);
}

} // namespace

// kind is pasted onto Normalised and Physical and so picks the formula. It must agree with the
// bipolar flag in the pair's row of kLinearRanges, which nothing checks.
#define ZT_LINEAR_PAIR(Name, constants, kind)                                                   \
    float norm##Name(float v) noexcept { return kind##Normalised(constants, v); }               \
    float phys##Name(float n) noexcept { return kind##Physical(constants, n); }

ZT_LINEAR_PAIR(EqBandwidth, kEqBandwidth, unipolar)
ZT_LINEAR_PAIR(CompThreshold, kCompThreshold, unipolar)
ZT_LINEAR_PAIR(FollowerGain, kFollowerGain, unipolar)
ZT_LINEAR_PAIR(FollowerAdapt, kFollowerAdapt, unipolar)
ZT_LINEAR_PAIR(FlangerColour, kFlangerColour, unipolar)
ZT_LINEAR_PAIR(PannerSize, kPannerSize, unipolar)
ZT_LINEAR_PAIR(IrSize, kIrSize, unipolar)
ZT_LINEAR_PAIR(EqGain, kEqGain, bipolar)
ZT_LINEAR_PAIR(LimiterInGain, kLimiterInGain, bipolar)
ZT_LINEAR_PAIR(PannerLfe, kPannerLfe, bipolar)
ZT_LINEAR_PAIR(PulseWidth, kPulseWidth, bipolar)
ZT_LINEAR_PAIR(Tune, kTune, bipolar)
ZT_LINEAR_PAIR(Bipolar, kBipolar, bipolar)

#undef ZT_LINEAR_PAIR

const std::array<LinearRange, 13> kLinearRanges = {{
    {"EqBandwidth", false, kEqBandwidth.lo, kEqBandwidth.hi, normEqBandwidth, physEqBandwidth},
    {"CompThreshold", false, kCompThreshold.lo, kCompThreshold.hi, normCompThreshold, physCompThreshold},
    {"FollowerGain", false, kFollowerGain.lo, kFollowerGain.hi, normFollowerGain, physFollowerGain},
    {"FollowerAdapt", false, kFollowerAdapt.lo, kFollowerAdapt.hi, normFollowerAdapt, physFollowerAdapt},
    {"FlangerColour", false, kFlangerColour.lo, kFlangerColour.hi, normFlangerColour, physFlangerColour},
    {"PannerSize", false, kPannerSize.lo, kPannerSize.hi, normPannerSize, physPannerSize},
    {"IrSize", false, kIrSize.lo, kIrSize.hi, normIrSize, physIrSize},
    {"EqGain", true, kEqGain.lo, kEqGain.hi, normEqGain, physEqGain},
    {"LimiterInGain", true, kLimiterInGain.lo, kLimiterInGain.hi, normLimiterInGain, physLimiterInGain},
    {"PannerLfe", true, kPannerLfe.lo, kPannerLfe.hi, normPannerLfe, physPannerLfe},
    {"PulseWidth", true, kPulseWidth.lo, kPulseWidth.hi, normPulseWidth, physPulseWidth},
    {"Tune", true, kTune.lo, kTune.hi, normTune, physTune},
    {"Bipolar", true, kBipolar.lo, kBipolar.hi, normBipolar, physBipolar},
}};

// ---------------------------------------------------------------------------
// Power pairs

float physGainUnit(float n) noexcept { return clamp01(n * n * n); }
// Clamps before the root, while the forward direction clamps after cubing. Either way a negative
// input ends at 0, and 0.125 maps back to 0.5.
float normGainUnit(float v) noexcept { return std::cbrt(clamp01(v)); }
// Unity gain sits at n = cbrt(0.25), about 0.63; in the 16-fold pair below it sits at about 0.40.
float physGain4(float n) noexcept { return 4.0f * clamp01(n * n * n); }
float normGain4(float v) noexcept { return std::cbrt(clamp01(v * 0.25f)); }
float physGain16(float n) noexcept { return 16.0f * clamp01(n * n * n); }
float normGain16(float v) noexcept { return std::cbrt(clamp01(v * 0.0625f)); }
float physCube(float n) noexcept { return n * n * n; }
float normCubeRoot(float v) noexcept { return std::pow(v, 0.33333334f); }
// Undoes physCube over the whole line, because cubing keeps the sign: -0.5 gives -0.125 and comes
// back as -0.5.
float normSignedCubeRoot(float v) noexcept { return std::cbrt(v); }
// Squaring drops the sign, so only n of 0 or more survives the round trip.
float physSquare(float n) noexcept { return n * n; }
float normSquareRoot(float v) noexcept { return std::sqrt(v); }

// ---------------------------------------------------------------------------
// Special pairs

namespace {
// NaN fails both comparisons and falls through to 0.
inline float limitSpeed(float v) noexcept { return v > 8.0f ? 8.0f : (v >= 0.0f ? v : 0.0f); }
} // namespace

float physStretchSpeed(float n) noexcept
{
    // Computes (7^(n^3 + 1) - 1) / 6: the exponents 0, 1 and 2 give 0, 1 and 8. Cubing n flattens
    // the curve around normal speed, so n = 0.1 gives only about 1.002, and n = 0.5 about 1.32.
    return limitSpeed((std::pow(7.0f, n * n * n + 1.0f) - 1.0f) * 0.16666667f);
}

float normStretchSpeed(float v) noexcept
{
    // 0.5138983 is 1 / ln 7, so t is the signed n^3. Speeds below 1 make it negative, which
    // std::cbrt accepts and a fractional std::pow would turn into NaN.
    const float t = std::log(limitSpeed(v) * 6.0f + 1.0f) * 0.5138983f - 1.0f;
    return std::cbrt(t);
}

float physCompRatio(float n) noexcept
{
    // The result is 25^-n, so n = 0.5 gives 0.2, a ratio of 1:5. NaN clamps to a = 0 and gives
    // 0.04.
    const float a = clamp01(1.0f - n);
    return std::exp(a * 3.218876f - 3.218876f);
}

// The clamp acts before the subtraction, so v of 0, below 0 or NaN answers 1, the strongest ratio,
// not 0.
float normCompRatio(float v) noexcept { return 1.0f - clamp01((std::log(v) + 3.218876f) * 0.31066746f); }

// The exponent spans 14.3 octaves upwards from 2^-6.584316, and n = 0.5 gives about 1.49 Hz.
float physLfoFrequency(float n) noexcept { return QV::DSP::fastPow2(clamp01(n) * 14.316152f - 6.584316f); }

float normLfoFrequency(float v) noexcept
{
    // The factor ln 2 turns the base-2 logarithm into a natural one, which is what the offset and
    // scale expect. The clamp limits frequencies beyond either end.
    return clamp01((QV::DSP::fastLog2(v) * 0.6931472f + 4.567714f) * 0.10066117f);
}

// The comparison is strict, so exactly 0.5 is still 0, as is NaN.
float physSlowFast(float n) noexcept { return n > 0.5f ? 1.0f : 0.0f; }

// Forwards to busCompStep under a name and signature that fit a BParMapper slot.
float physBusCompStep(float n) noexcept { return busCompStep(n); }
