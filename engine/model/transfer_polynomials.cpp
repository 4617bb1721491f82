/*
 * Multiplies second-order sections out into single numerator and denominator polynomials. The
 * exported overloads only pick the coefficient type; two templates do the work, one multiplying
 * sections in series and the other adding the fractions of two parallel sections over a common
 * denominator.
 */
#include "engine/model/transfer_polynomials.h"

namespace {

constexpr int32_t kDegrees = 7; // z^0 .. z^-6

template <class T>
void cascade(const T* sections, int32_t order, double* numerator, double* denominator) noexcept
{
    if (order < 0)
        return;
    // Both products start as the constant 1, so an order of 0 or 1 yields numerator 1 and
    // denominator -1 at index 0 with no section read.
    double n[kDegrees] = {1.0};
    double d[kDegrees] = {1.0};
    // At most three sections fit in seven coefficients; with order 8 the fourth is not multiplied
    // in.
    const int32_t count = order / 2 < kDegrees / 2 ? order / 2 : kDegrees / 2;
    for (int32_t s = 0; s < count; ++s) {
        const T* c = sections + 5 * s;
        const double b1 = c[0], b2 = c[1], a1 = c[2], a2 = c[3], b0 = c[4];
        // From the highest degree down, so that each step reads the values
        // of the previous section.
        for (int32_t k = kDegrees - 1; k >= 0; --k) {
            const double n1 = k >= 1 ? n[k - 1] : 0.0, n2 = k >= 2 ? n[k - 2] : 0.0;
            const double d1 = k >= 1 ? d[k - 1] : 0.0, d2 = k >= 2 ? d[k - 2] : 0.0;
            n[k] = b0 * n[k] + b1 * n1 + b2 * n2;
            d[k] = d[k] - a1 * d1 - a2 * d2;
        }
    }
    for (int32_t k = 0; k <= order; ++k) {
        numerator[k] = k < kDegrees ? n[k] : 0.0;
        // The negation gives the added feedback form: one section with a1 = 0.5 and a2 = -0.25
        // writes -1, 0.5, -0.25.
        denominator[k] = k < kDegrees ? -d[k] : 0.0;
    }
}

// The pair's coefficients in T, each widened once written: in float for
// the single-precision sections, as the filters that keep float coefficients
// see them.
template <class T>
void parallelPair(const T* s, double* numerator, double* denominator) noexcept
{
    const T b1 = s[0], b2 = s[1], a1 = s[2], a2 = s[3], b0 = s[4];
    const T c1 = s[5], c2 = s[6], e1 = s[7], e2 = s[8], c0 = s[9]; // b1', b2', a1', a2', b0'
    // Both polynomials are negated, so their quotient keeps its sign: with b0 = c0 = 1 and the
    // rest 0, -2 over -1 is a gain of 2.
    numerator[0] = double(-(b0 + c0));
    numerator[1] = double(a1 * c0 - c1 + e1 * b0 - b1);
    numerator[2] = double(e2 * b0 - b2 + c1 * a1 + e1 * b1 + a2 * c0 - c2);
    numerator[3] = double(c2 * a1 + c1 * a2 + b1 * e2 + e1 * b2);
    numerator[4] = double(e2 * b2 + c2 * a2);
    denominator[0] = -1.0;
    denominator[1] = double(e1 + a1);
    denominator[2] = double(a2 - e1 * a1 + e2);
    denominator[3] = double(-(e1 * a2) - a1 * e2);
    denominator[4] = double(-(e2 * a2));
}

} // namespace

void cascadeToDirectForm(const float* sections, int32_t order, double* numerator, double* denominator) noexcept
{
    cascade(sections, order, numerator, denominator);
}

void cascadeToDirectForm(const double* sections, int32_t order, double* numerator, double* denominator) noexcept
{
    cascade(sections, order, numerator, denominator);
}

void parallelPairToDirectForm(const float* sections, double* numerator, double* denominator) noexcept
{
    parallelPair(sections, numerator, denominator);
}

void parallelPairToDirectForm(const double* sections, double* numerator, double* denominator) noexcept
{
    parallelPair(sections, numerator, denominator);
}
