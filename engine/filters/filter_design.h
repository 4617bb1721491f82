#pragma once
// The design arithmetic the classic filters and the equaliser bands share:
// the cutoff curve from a normalised cutoff to a digital angle and its
// inverse for typed frequencies, the all-pass substitution that moves the
// fixed prototype sections (designed at 1 radian per sample) to a cutoff,
// the peaking section of an equaliser band, and the magnitude responses the
// editor's graphs show.
//
// Sections use the coefficient record of engine/render/render_operations.h
// (b1, b2, a1, a2, b0, feedback added); the prototype sections come from its
// designChebyshevSection with a ripple of 0 (Butterworth).
//
// Threads: pure functions of their arguments; any thread, no allocation.

#include "engine/render/render_operations.h"

#include <cstdint>
#include <xmmintrin.h>

// A filter state (or, for the filters that test their output, an output
// sample) at or below 2^-20 in magnitude no longer counts as sound.
inline constexpr float kFilterSoundingThreshold = 9.5367431640625e-07f;
// What the classic filters' recursions add to every value they store, so
// that silence decays to it and never into denormals.
inline constexpr float kFilterStateBias = 1e-28f;

// 44,100 / 1.002: the rate factor of a filter is this over its sample rate.
inline constexpr double kFilterRateNumerator = 44011.97604790419;
// The two trims of the substitution angle: low-pass and high-pass targets.
inline constexpr double kLowPassWarpTrim = 0.9987809049669;
inline constexpr double kHighPassWarpTrim = 0.99713317384107;

// kFilterRateNumerator / rate, computed in double and stored as float.
float filterRateScale(float sampleRate) noexcept;

// v limited to 0 .. 1; a value that is not a number gives 0. One maximum
// and one minimum instruction (v > 0 ? v : 0, then that < 1 ? it : 1, as
// the two instructions answer an unordered pair with their second operand):
// every filter's grid point limits its cutoff and resonance, and the plain
// nested test compiled to two branches a value.
inline float clampUnit(float v) noexcept
{
    const __m128 low = _mm_max_ss(_mm_set1_ps(v), _mm_setzero_ps());
    return _mm_cvtss_f32(_mm_min_ss(low, _mm_set_ss(1.0f)));
}

// The cutoff curve: the normalised cutoff p (limited to 0 .. 1, NaN as 0)
// as a frequency relative to the Nyquist frequency, 0 .. 1. x = 6.15 p; E
// the nine-term exponential series of x in single precision (1 when |x| <
// 1e-4); h = (E - 1) × 0.0025728317 limited to 0 .. 1; the result
// (h + 0.002) × rateScale limited to 0 .. 1. Below the last limit the curve
// is a fixed frequency whatever the rate: (h + 0.002) × 22,005.988 Hz.
float cutoffCurve(float cutoff, float rateScale) noexcept;
// The curve's angle m × pi / 2 (the half-angle before the class trim),
// formed in double and rounded to float.
float cutoffCurveAngle(float cutoff, float rateScale) noexcept;
// float(angle × factor) with the product in double: each trim of an angle is
// rounded to float before the next.
float trimAngle(float angle, double factor) noexcept;

// The truncated series x - x^3/6 + x^5/120 - x^7/5040 (0 when |x| < 1e-4)
// and 1 - x^2/2 + x^4/24 - x^6/720 (1 when |x| < 1e-4), in single precision.
float seriesSine(float x) noexcept;
float seriesCosine(float x) noexcept;
// The substitution parameter that moves a prototype at 1 radian per sample
// to the half-angle w: S(0.5 - w) / S(0.5 + w) for a low-pass target,
// -C(w + 0.5) / C(w - 0.5) for a high-pass one (whose sections then change
// the signs of b1 and a1).
float lowPassWarp(float w) noexcept;
float highPassWarp(float w) noexcept;

// The substitution z^-1 -> (z^-1 - k) / (1 - k z^-1) of one prototype
// section (feedback added): with g = k^2 and m = 1 / (1 + k a1 - g a2),
//   b1 = m (b1 - 2k b0 + g b1 - 2k b2), b2 = m (b2 + g b0 - k b1),
//   a1 = m (a1 + 2k + g a1 - 2k a2),    a2 = m (a2 - g - k a1),
//   b0 = m (b0 - k b1 + g b2),
// in double; the float form rounds each result once.
BBiquadSection<float> computeBiquadCoefficients(const BBiquadSection<float>& prototype, double k) noexcept;
BBiquadSection<double> computeBiquadCoefficients(const BBiquadSection<double>& prototype, double k) noexcept;

// A first-order section y = b0 x + b1 x1 + a1 y1.
struct BFirstOrderSection {
    float b0 = 0.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
};
// The bilinear first-order low-pass at 1 radian per sample (its numerator
// scale does not matter: every section made from it is renormalised).
inline constexpr BFirstOrderSection kFirstOrderPrototype{0.2618715167045593f, 0.2618715167045593f,
                                                         0.29340800642967224f};
// The first-order substitution with parameter k, in single precision:
// d = 1 / (a1 k + 1), b0 = (b0 - b1 k) d, b1 = (b1 - b0 k) d, a1 = (a1 + k) d;
// a high-pass section then negates b1 and a1 and is scaled to gain 1 at the
// Nyquist frequency ((1 + a1) / (b0 - b1)), a low-pass one to gain 1 at DC
// ((1 - a1) / (b0 + b1)).
BFirstOrderSection substituteFirstOrder(const BFirstOrderSection& prototype, float k, bool highPass) noexcept;

// The Hz the editor shows for a normalised cutoff: the curve's angle, times
// trimA and then trimB (each rounded to float), as float(angle × fs / pi)
// with the product in double.
float shownCutoffHz(float cutoff, float rateScale, float sampleRate, double trimA, double trimB) noexcept;
// The closed-form inverse of the curve with the true logarithm, in double:
// a = halfAngle × 2 / pi and then a / rateScale - 0.002, each limited to
// 0 .. 1 (not a number gives 0); ln(388.67681884766 a + 1) / 6.15 as float,
// limited to 0 .. 1. It lies below the exact answer where the series differs
// from the exponential.
float estimateCutoff(float halfAngle, float rateScale) noexcept;
// Refines `estimate` against the shown frequency `targetHz`: when the
// estimate shows exactly the target it is the answer; otherwise it walks in
// steps of 0.001 towards the target until the shown frequency crosses it (or
// the value leaves the open range 0 .. 1), then back in steps of 0.0001 until
// it is at or below the target, and answers the value limited to 0 .. 1. The
// answer lies at most 0.0011 below the cutoff that shows targetHz.
float refineCutoff(float estimate, float targetHz, float rateScale, float sampleRate, double trimA,
                   double trimB) noexcept;

// The filter graph: point i of `points` lies at f = 2^(10 i / points +
// 4.4285) Hz, from 21.5 Hz over ten octaves, evaluated at z = e^(j pi f /
// 22,050.137) whatever the rate. out[i] = gain × |N(z)| / |D(z)| with N =
// sum numerator[k] z^-k and D = 1 - sum_{k >= 1} denominator[k] z^-k (the
// form of cascadeToDirectForm; denominator[0] is not read), each by Horner's
// rule in complex double. order is 0 .. 11.
void computeMagnitudeResponse(const double* numerator, const double* denominator, int32_t order, int32_t points,
                              float gain, float* out) noexcept;

// The filter graph of `count` (0 .. 3) sections in series, times `gain`.
void cascadeResponse(const BBiquadSection<float>* const* sections, int32_t count, float gain, int32_t points,
                     float* out) noexcept;
void cascadeResponse(const BBiquadSection<double>* const* sections, int32_t count, float gain, int32_t points,
                     float* out) noexcept;
// The filter graph of two sections side by side (the sum of their outputs).
void parallelPairResponse(const BBiquadSection<float>* sections, int32_t points, float* out) noexcept;
void parallelPairResponse(const BBiquadSection<double>* sections, int32_t points, float* out) noexcept;

// The peaking section of an equaliser band at `frequencyHz` for a band at
// `sampleRate`: bandwidth b (0 .. 1: 1/3 to 3 octaves) and gain g (-1 .. 1),
// both already limited. A = 2^(3g) by the fast power of two, w = 2 pi
// min(F / rate, 0.49), v = 2^(8/3 b + 1/3), q = 1 / (v - 1/v), alpha =
// sin w / 2q, n = 1 / (1 + alpha / A): b0 = (1 + alpha A) n, b1 = -2 cos w n,
// b2 = (1 - alpha A) n, a1 = 2 cos w n, a2 = (alpha / A - 1) n, in double and
// rounded once. Its peak gain is A^2.
BBiquadSection<float> designPeakingSection(float frequencyHz, float sampleRate, float bandwidth,
                                           float gain) noexcept;

// The G-EQ curve display: out[j] (j < count) = the product over the first
// min(sectionCount, 13) sections of |(b0 + b1 z1 + b2 z2) / (1 + a1 z1 +
// a2 z2)| (sections[i][0 .. 4] = b0, b1, b2, a1, a2, standard signs) with
// z1 = e^(j theta), z2 = e^(2j theta), theta = -2 pi f / fs and f = 2^(j /
// count × 10 + 4.4285) Hz: absolute frequencies, so the curve depends on the
// rate. Without sections every point is 1; count 0 writes nothing.
inline constexpr int32_t kEqResponseMaxSections = 13;
void computeEqResponse(const double (*sections)[11], int32_t sectionCount, float sampleRate, double* out,
                       int32_t count) noexcept;
