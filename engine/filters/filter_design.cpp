/*
 * Turns a normalised cutoff or an equaliser band's settings into filter coefficients, and filter
 * sections into magnitude curves. A cutoff goes through cutoffCurve and cutoffCurveAngle to a
 * half-angle, a warp function makes the substitution parameter k from it, and
 * computeBiquadCoefficients or substituteFirstOrder moves a prototype section by k. estimateCutoff
 * and refineCutoff go the other way, and the latter walks on shownCutoffHz itself so that both
 * directions agree. The graph functions pack sections, merge them into one pair of polynomials and
 * evaluate those point by point. No state is kept between calls.
 */
#include "engine/filters/filter_design.h"

#include "engine/model/transfer_polynomials.h"
#include "engine/parameters/exp2_table.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kOneOverPi = 0.3183098861837907;
// 1 / 2^14.4285: the graph's fixed reference rate of 2 × 22,050.137 Hz.
constexpr double kGraphScale = 4.535119211723932e-05;
constexpr int32_t kMaxResponseOrder = 11;

// The comparisons are arranged so that a NaN fails the first one and gives 0; std::clamp would
// hand it on.
double clampUnitDouble(double v) noexcept { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

// With k = 0, g is 0 and m is 1, so the section comes back unchanged. The terms are formed in
// double for float sections too: at low cutoffs k lies near 1 or -1 and they nearly cancel.
template <class T>
BBiquadSection<T> substitute(const BBiquadSection<T>& p, double k) noexcept
{
    const double b0 = p.b0, b1 = p.b1, b2 = p.b2, a1 = p.a1, a2 = p.a2;
    const double g = k * k;
    const double m = 1.0 / (1.0 + k * a1 - g * a2);
    BBiquadSection<T> out;
    out.b1 = T(m * (b1 - 2.0 * k * b0 + g * b1 - 2.0 * k * b2));
    out.b2 = T(m * (b2 + g * b0 - k * b1));
    out.a1 = T(m * (a1 + 2.0 * k + g * a1 - 2.0 * k * a2));
    out.a2 = T(m * (a2 - g - k * a1));
    out.b0 = T(m * (b0 - k * b1 + g * b2));
    return out;
}

} // namespace

float filterRateScale(float sampleRate) noexcept { return float(kFilterRateNumerator / double(sampleRate)); }

float cutoffCurve(float cutoff, float rateScale) noexcept
{
    const float x = clampUnit(cutoff) * 6.15f;
    float e = 1.0f;
    if (!(x > -1e-4f && x < 1e-4f)) {
        // The nine-term series, not the library exponential: its sum at
        // 6.15 is what makes h reach exactly 1 at a cutoff of 1.
        static constexpr float kTerms[] = {0.5f,         0.16666667f,   0.041666668f, 0.008333334f,
                                           0.0013888889f, 0.0001984127f, 2.4801588e-5f};
        // power enters the loop as x and is multiplied before it is used, so 0.5 meets the square
        // of x and the last term its eighth power.
        float power = x;
        e = 1.0f + x;
        for (float term : kTerms) {
            power *= x;
            e += power * term;
        }
    }
    // The factor is 1 / 388.6768, the series sum less 1 at x = 6.15.
    const float h = clampUnit((e - 1.0f) * 0.0025728317f);
    // At 44,100 Hz rateScale is about 0.998: cutoff 0 gives 0.001996 of Nyquist (44 Hz) and cutoff
    // 1 gives 1.002 × 0.998 = 1. At lower rates the product passes 1 early, and this limit holds
    // the top of the range at Nyquist.
    return clampUnit((h + 0.002f) * rateScale);
}

float cutoffCurveAngle(float cutoff, float rateScale) noexcept
{
    return float(double(cutoffCurve(cutoff, rateScale)) * (kPi / 2.0));
}

float trimAngle(float angle, double factor) noexcept { return float(double(angle) * factor); }

float seriesSine(float x) noexcept
{
    if (x > -1e-4f && x < 1e-4f)
        return 0.0f;
    const float x2 = x * x;
    return x - x * x2 * 0.16666667f + x * x2 * x2 * 0.008333334f - x * x2 * x2 * x2 * 0.0001984127f;
}

float seriesCosine(float x) noexcept
{
    if (x > -1e-4f && x < 1e-4f)
        return 1.0f;
    const float x2 = x * x;
    return 1.0f - x2 * 0.5f + x2 * x2 * 0.041666668f - x2 * x2 * x2 * 0.0013888889f;
}

// w = 0.5 gives exactly 0, which leaves the prototype where it is. w = 0 would give 1, for which
// substituteFirstOrder divides 0 by 0 on kFirstOrderPrototype; the 0.002 floor in cutoffCurve
// keeps w above that.
float lowPassWarp(float w) noexcept { return seriesSine(0.5f - w) / seriesSine(0.5f + w); }

float highPassWarp(float w) noexcept { return -seriesCosine(w + 0.5f) / seriesCosine(w - 0.5f); }

BBiquadSection<float> computeBiquadCoefficients(const BBiquadSection<float>& prototype, double k) noexcept
{
    return substitute(prototype, k);
}

BBiquadSection<double> computeBiquadCoefficients(const BBiquadSection<double>& prototype, double k) noexcept
{
    return substitute(prototype, k);
}

BFirstOrderSection substituteFirstOrder(const BFirstOrderSection& p, float k, bool highPass) noexcept
{
    const float d = 1.0f / (p.a1 * k + 1.0f);
    BFirstOrderSection s{(p.b0 - p.b1 * k) * d, (p.b1 - p.b0 * k) * d, (p.a1 + k) * d};
    float gain;
    if (highPass) {
        // The signs must change before the gain is formed, because the gain is read from the
        // changed coefficients.
        s.a1 = -s.a1;
        s.b1 = -s.b1;
        gain = (1.0f + s.a1) / (s.b0 - s.b1);
    } else {
        // Example: kFirstOrderPrototype with k = 0 has 1 - a1 = 0.7066 and b0 + b1 = 0.5237, so
        // the gain is 1.349 and b0 and b1 both become 0.3533.
        gain = (1.0f - s.a1) / (s.b0 + s.b1);
    }
    s.b0 *= gain;
    s.b1 *= gain;
    return s;
}

float shownCutoffHz(float cutoff, float rateScale, float sampleRate, double trimA, double trimB) noexcept
{
    const float angle = trimAngle(trimAngle(cutoffCurveAngle(cutoff, rateScale), trimA), trimB);
    // The angle is half the digital angle, so dividing by pi and not 2 pi gives Hz: pi / 4 at
    // 44,100 Hz is 11,025 Hz.
    return float(double(angle) * kOneOverPi * double(sampleRate));
}

float estimateCutoff(float halfAngle, float rateScale) noexcept
{
    double a = clampUnitDouble(double(halfAngle) * 0.6366197723675814);
    // The curve's m is (h + 0.002) × rateScale, so h is m / rateScale -
    // 0.002: subtracting before dividing would put every low cutoff at 0
    // at rates far from 44.1 kHz, where the refinement cannot leave it.
    a = clampUnitDouble(a / double(rateScale) - 0.002);
    // Inverts h = (E - 1) / 388.6768 and x = 6.15 p. With a = 1 it gives ln(389.68) / 6.15 = 0.970
    // where the curve needs 1, a gap that refineCutoff closes in about 30 steps.
    const double r = std::log(a * 388.67681884766 + 1.0) * 0.16260162601626016;
    return clampUnit(float(r));
}

float refineCutoff(float estimate, float targetHz, float rateScale, float sampleRate, double trimA,
                   double trimB) noexcept
{
    const auto shown = [&](float p) { return shownCutoffHz(p, rateScale, sampleRate, trimA, trimB); };
    float shownHz = shown(estimate);
    if (shownHz == targetHz)
        return estimate;
    float p = estimate;
    float step = shownHz < targetHz ? 0.001f : -0.001f;
    // Example: from 0.400 with the answer at 0.4023, the first pass rises to 0.403 and the second
    // falls to about 0.4023. From 0.400 with the answer at 0.3977, the first pass falls to 0.397
    // and the second does not move, since the shown frequency is already below the target. Once p
    // reaches 0 or 1 neither pass moves it, which also ends the walk for a target out of reach.
    for (int32_t pass = 0; pass < 2; ++pass) {
        while ((step > 0.0f ? shownHz < targetHz : shownHz > targetHz) && p > 0.0f && p < 1.0f) {
            p += step;
            shownHz = shown(p);
        }
        // A rising walk turns back at a tenth of the step; a falling one
        // goes on falling at a tenth, so the second walk always falls.
        step *= step > 0.0f ? -0.1f : 0.1f;
    }
    return clampUnit(p);
}

void computeMagnitudeResponse(const double* numerator, const double* denominator, int32_t order, int32_t points,
                              float gain, float* out) noexcept
{
    order = std::clamp(order, 0, kMaxResponseOrder);
    for (int32_t i = 0; i < points; ++i) {
        // The first point is 21.5 Hz and the middle one 689 Hz; the last stays short of the
        // reference Nyquist frequency because i never reaches points.
        const double hz = std::exp2(10.0 * double(i) / double(points) + 4.4285);
        const std::complex<double> u = std::polar(1.0, -kPi * hz * kGraphScale); // z^-1
        std::complex<double> n = numerator[order];
        // The denominator's feedback coefficients are added in the filter, so they enter negated,
        // and its constant term is 1. For order 2 the loop builds d = 1 - a1 u - a2 u^2.
        std::complex<double> d = order > 0 ? -denominator[order] : 1.0;
        for (int32_t k = order - 1; k >= 0; --k) {
            n = n * u + numerator[k];
            d = d * u + (k > 0 ? -denominator[k] : 1.0);
        }
        out[i] = float(std::abs(n) / std::abs(d) * double(gain));
    }
}

namespace {

// Three sections of order 2 make order 6, which sets the size of the stack arrays below and fits
// kMaxResponseOrder.
constexpr int32_t kMaxCascadeSections = 3;

// Sections as the back-to-back coefficient records of transfer_polynomials.h.
template <class T>
void packSections(const BBiquadSection<T>* const* sections, int32_t count, T* packed) noexcept
{
    for (int32_t s = 0; s < count; ++s) {
        const BBiquadSection<T>& c = *sections[s];
        const T record[5] = {c.b1, c.b2, c.a1, c.a2, c.b0};
        std::copy(std::begin(record), std::end(record), packed + 5 * s);
    }
}

template <class T>
void cascadeResponseOf(const BBiquadSection<T>* const* sections, int32_t count, float gain, int32_t points,
                       float* out) noexcept
{
    // The limit must come before packing, which would otherwise write past the end of packed.
    count = std::clamp(count, 0, kMaxCascadeSections);
    T packed[5 * kMaxCascadeSections];
    packSections(sections, count, packed);
    double numerator[2 * kMaxCascadeSections + 1], denominator[2 * kMaxCascadeSections + 1];
    cascadeToDirectForm(packed, 2 * count, numerator, denominator);
    computeMagnitudeResponse(numerator, denominator, 2 * count, points, gain, out);
}

template <class T>
void parallelPairResponseOf(const BBiquadSection<T>* sections, int32_t points, float* out) noexcept
{
    // packSections takes pointers, so the two adjacent sections are given to it as a pair of
    // addresses.
    const BBiquadSection<T>* pair[2] = {&sections[0], &sections[1]};
    T packed[10];
    packSections(pair, 2, packed);
    double numerator[5], denominator[5];
    parallelPairToDirectForm(packed, numerator, denominator);
    // Two second-order sections over a common denominator make order 4. The sum has to be formed
    // before the magnitude is taken, as the outputs can cancel by phase.
    computeMagnitudeResponse(numerator, denominator, 4, points, 1.0f, out);
}

} // namespace

void cascadeResponse(const BBiquadSection<float>* const* sections, int32_t count, float gain, int32_t points,
                     float* out) noexcept
{
    cascadeResponseOf(sections, count, gain, points, out);
}

void cascadeResponse(const BBiquadSection<double>* const* sections, int32_t count, float gain, int32_t points,
                     float* out) noexcept
{
    cascadeResponseOf(sections, count, gain, points, out);
}

void parallelPairResponse(const BBiquadSection<float>* sections, int32_t points, float* out) noexcept
{
    parallelPairResponseOf(sections, points, out);
}

void parallelPairResponse(const BBiquadSection<double>* sections, int32_t points, float* out) noexcept
{
    parallelPairResponseOf(sections, points, out);
}

BBiquadSection<float> designPeakingSection(float frequencyHz, float sampleRate, float bandwidth, float gain) noexcept
{
    // This reduces to 3 × gain: a gain of 1 gives A = 8 and a peak of 64 (about 36 dB). At gain 0,
    // A = 1 makes numerator and denominator equal and the band flat.
    const float exponent = ((gain * 0.5f + 0.5f) * 36.0f - 18.0f) / 6.0f;
    const double a = QV::DSP::fastPow2(exponent);
    // The limit of 0.49 keeps w below pi, so sin w and alpha stay positive. 30 kHz at 44,100 Hz is
    // designed at 21,609 Hz.
    const double w = std::min(double(frequencyHz) / double(sampleRate), 0.49) * (2.0 * kPi);
    const double v = std::exp2(double(bandwidth) * 2.6666667 + 0.33333334);
    // v is above 1 for every bandwidth in 0 .. 1, so the divisor is positive: bandwidth 0 gives q
    // = 2.14 and 1 gives v = 8 and q = 0.127.
    const double q = 1.0 / (v - 1.0 / v);
    const double alpha = std::sin(w) / (2.0 * q);
    const double n = 1.0 / (1.0 + alpha / a);
    const double c = std::cos(w);
    BBiquadSection<float> s;
    s.b0 = float((1.0 + alpha * a) * n);
    s.b1 = float(-2.0 * c * n);
    s.b2 = float((1.0 - alpha * a) * n);
    s.a1 = float(2.0 * c * n);
    s.a2 = float((alpha / a - 1.0) * n);
    return s;
}

void computeEqResponse(const double (*sections)[11], int32_t sectionCount, float sampleRate, double* out,
                       int32_t count) noexcept
{
    // Returning here also keeps the division by count below from seeing 0.
    if (count <= 0)
        return;
    std::fill(out, out + count, 1.0);
    const int32_t n = std::clamp(sectionCount, 0, kEqResponseMaxSections);
    const double step = 1.0 / double(count);
    const double w = (1.0 / double(sampleRate)) * (-2.0 * kPi);
    for (int32_t i = 0; i < n; ++i) {
        const double* s = sections[i];
        for (int32_t j = 0; j < count; ++j) {
            const double theta = std::exp2(double(j) * step * 10.0 + 4.4285) * w;
            const std::complex<double> z1(std::cos(theta), std::sin(theta));
            const std::complex<double> z2(std::cos(2.0 * theta), std::sin(2.0 * theta));
            // The feedback terms have the opposite sign to those of BBiquadSection, so a1 and a2
            // from designPeakingSection must be negated before they are put in such a row.
            // Elements 5 to 10 of the row are not read.
            const std::complex<double> q = (s[0] + s[1] * z1 + s[2] * z2) / (1.0 + s[3] * z1 + s[4] * z2);
            out[j] *= std::abs(q);
        }
    }
}
