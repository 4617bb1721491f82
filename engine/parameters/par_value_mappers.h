#pragma once
// The value mappers of the engine parameters, in pairs: a toNormalised
// function turns a physical value (what the engine stores: milliseconds,
// hertz, a linear gain, octaves, or the normalised value itself) into the
// normalised value that controls and host automation move, and its
// toPhysical twin turns it back. The descriptor table (par_descriptor.h)
// names a pair for every described tag.
//
// Arithmetic is single precision with the constants as stored, except where
// a function says double; a mapper clamps only where it says so. Every
// function is pure and may run on any thread, the audio thread included.

#include <array>
#include <cstdint>

// 0 below 0 or for NaN, 1 above 1, else x.
inline float clamp01(float x) noexcept { return x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f); }
// -1 below -1 or for NaN, 1 above 1, else x.
inline float clampBi(float x) noexcept { return x > 1.0f ? 1.0f : (x >= -1.0f ? x : -1.0f); }

using BParMapper = float (*)(float);

// The identity: both mappers of parameters whose engine value is already
// normalised.
float parIdentity(float x) noexcept;

// Offset-exponential pairs for times and sizes:
// toPhysical(n) = e^(clamp01(n) * k + c) - 2, toNormalised(v) =
// clamp01((ln(v + 2) - c) * s), with c = ln(lo + 2), k = ln((hi + 2)/(lo + 2))
// and s = 1/k; the offset 2 lets a range start at 0.
struct OffsetExpRange {
    const char* name; // the pair's name without "norm"/"phys"
    float k;
    float c;
    float s;
    float lo; // physical range
    float hi;
    BParMapper toNormalised;
    BParMapper toPhysical;
};

float normGrainSize(float v) noexcept;       // 0.3 .. 100 ms
float physGrainSize(float n) noexcept;
float normSliceAttack(float v) noexcept;     // 0.05 .. 30 ms
float physSliceAttack(float n) noexcept;
float normSliceRelease(float v) noexcept;    // 0.5 .. 70 ms
float physSliceRelease(float n) noexcept;
float normTransientSize(float v) noexcept;   // 100 .. 5000 samples
float physTransientSize(float n) noexcept;
float normCompAttack(float v) noexcept;      // 1 .. 1000 ms
float physCompAttack(float n) noexcept;
float normCompRelease(float v) noexcept;     // 50 .. 2500 ms
float physCompRelease(float n) noexcept;
float normLimiterRelease(float v) noexcept;  // 10 .. 1000 ms
float physLimiterRelease(float n) noexcept;
float normReverbPredelay(float v) noexcept;  // 0 .. 180 ms
float physReverbPredelay(float n) noexcept;
float normDelayTime(float v) noexcept;       // 5 .. 2900 ms
float physDelayTime(float n) noexcept;
float normConvPredelay(float v) noexcept;    // 0 .. 300 ms
float physConvPredelay(float n) noexcept;
float normEnvAttack(float v) noexcept;       // 0 .. 15000 ms; phys(0) is exactly 0
float physEnvAttack(float n) noexcept;
float normEnvDecay(float v) noexcept;        // 0 .. 25000 ms
float physEnvDecay(float n) noexcept;
float normGlideSpeed(float v) noexcept;      // 0 .. 2500
float physGlideSpeed(float n) noexcept;
float normLfoFadeIn(float v) noexcept;       // 0 .. 10002 ms (k = ln 5002)
float physLfoFadeIn(float n) noexcept;
float normFollowerAttack(float v) noexcept;  // 5 .. 2500 ms
float physFollowerAttack(float n) noexcept;
float normFollowerDecay(float v) noexcept;   // 40 .. 2500 ms
float physFollowerDecay(float n) noexcept;

extern const std::array<OffsetExpRange, 16> kOffsetExpRanges;

// Frequencies from 20 Hz to 20 kHz on an exponential curve. The cutoff pair
// clamps; the equaliser pair does not, and its toPhysical runs in double.
float normCutoffHz(float v) noexcept;
float physCutoffHz(float n) noexcept;
float normEqFreq(float v) noexcept;
float physEqFreq(float n) noexcept;

// Linear pairs. Unipolar: toPhysical(n) = lo + clamp01(n) * (hi - lo),
// toNormalised(v) = clamp01((v - lo) * r). Bipolar: toPhysical(n) =
// lo + (clampBi(n) * 0.5 + 0.5) * (hi - lo), toNormalised(v) =
// clampBi((v - lo) * r * 2 - 1); r is the single-precision 1/(hi - lo).
struct LinearRange {
    const char* name;
    bool bipolar;
    float lo;
    float hi;
    BParMapper toNormalised;
    BParMapper toPhysical;
};

float normEqBandwidth(float v) noexcept;     // 1/3 .. 3 octaves
float physEqBandwidth(float n) noexcept;
float normCompThreshold(float v) noexcept;   // -68 .. -3 dB
float physCompThreshold(float n) noexcept;
float normFollowerGain(float v) noexcept;    // 0 .. 24 dB
float physFollowerGain(float n) noexcept;
float normFollowerAdapt(float v) noexcept;   // -54 .. -6 dB
float physFollowerAdapt(float n) noexcept;
float normFlangerColour(float v) noexcept;   // 0 .. 5
float physFlangerColour(float n) noexcept;
float normPannerSize(float v) noexcept;      // 0.1 .. 1
float physPannerSize(float n) noexcept;
float normIrSize(float v) noexcept;          // 0.5 .. 1.5
float physIrSize(float n) noexcept;
float normEqGain(float v) noexcept;          // bipolar -18 .. 18 dB
float physEqGain(float n) noexcept;
float normLimiterInGain(float v) noexcept;   // bipolar -24 .. 24 dB
float physLimiterInGain(float n) noexcept;
float normPannerLfe(float v) noexcept;       // bipolar -36 .. 36 dB
float physPannerLfe(float n) noexcept;
float normPulseWidth(float v) noexcept;      // bipolar 0.05 .. 0.95
float physPulseWidth(float n) noexcept;
float normTune(float v) noexcept;            // bipolar -3 .. 3 octaves
float physTune(float n) noexcept;
float normBipolar(float v) noexcept;         // bipolar -1 .. 1
float physBipolar(float n) noexcept;

extern const std::array<LinearRange, 13> kLinearRanges;

// Power pairs for linear gains and intensities.
float normGainUnit(float v) noexcept;        // cube root of clamp01(v): gain 0..1
float physGainUnit(float n) noexcept;        // clamp01(n^3)
float normGain4(float v) noexcept;           // cube root of clamp01(v / 4): gain 0..4
float physGain4(float n) noexcept;           // 4 * clamp01(n^3)
float normGain16(float v) noexcept;          // cube root of clamp01(v / 16): gain 0..16
float physGain16(float n) noexcept;          // 16 * clamp01(n^3)
float normCubeRoot(float v) noexcept;        // v^0.33333334, unclamped (negative: NaN)
float physCube(float n) noexcept;            // n^3, unclamped
float normSignedCubeRoot(float v) noexcept;  // cube root of |v| with the sign of v
float normSquareRoot(float v) noexcept;      // sqrt(v), unclamped
float physSquare(float n) noexcept;          // n^2, unclamped

// The time-stretch speed, bipolar with 1 the normal speed: n = -1, 0, 1 give
// 0, 1 and 8; physical values are limited to 0..8 (NaN to 0).
float normStretchSpeed(float v) noexcept;
float physStretchSpeed(float n) noexcept;

// The compressor ratio, stored as the reciprocal of the ratio: n = 0 gives
// 1 (1:1), n = 1 gives 0.04 (1:25).
float normCompRatio(float v) noexcept;
float physCompRatio(float n) noexcept;

// The LFO frequency, about 0.0104 Hz to 212.6 Hz, through the fast power of
// two and its matching fast logarithm (exp2_table.h); the two are inverse to
// each other within about 0.002 of the normalised value.
float normLfoFrequency(float v) noexcept;
float physLfoFrequency(float n) noexcept;

// The rotator speed switch: 1 when n > 0.5, else 0 (its toNormalised is
// parIdentity).
float physSlowFast(float n) noexcept;

// The bus compressor's stepped attack, release and ratio: the value the
// core plays (busCompStep, effect_value_conversions.h). toNormalised is
// parIdentity.
float physBusCompStep(float n) noexcept;
