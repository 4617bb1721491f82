/*
 * Turns an analog transfer function into digital coefficients by expanding each power of s into a
 * polynomial in z^-1. bilinearTransform runs numerator and denominator through the same expansion
 * and normalises them, and storeNetworkPairs then reorders the result for the filter loops.
 */
#include "engine/effects/dsp/analog_network.h"

#include <cmath>

namespace QV::DSP {

namespace {

// coefficients of (1 - z^-1)^p (1 + z^-1)^q in ascending powers of z^-1.
void binomialProduct(int32_t p, int32_t q, double* out) noexcept
{
    // The array holds degree 4 at most, so p + q must not exceed 4; transform passes a sum equal
    // to the order.
    double poly[kMaxNetworkOrder + 1] = { 1.0 };
    int32_t degree = 0;
    auto multiply = [&](double sign) {
        // Runs downwards so that poly[i - 1] still has its old value: {1, -1} times (1 + z^-1)
        // gives {1, 0, -1}.
        for (int32_t i = degree + 1; i > 0; --i)
            poly[i] += sign * poly[i - 1];
        ++degree;
    };
    for (int32_t i = 0; i < p; ++i)
        multiply(-1.0);
    for (int32_t i = 0; i < q; ++i)
        multiply(1.0);
    for (int32_t i = 0; i <= kMaxNetworkOrder; ++i)
        out[i] = i <= degree ? poly[i] : 0.0;
}

// Σ c[j] K^j (1 - z^-1)^j (1 + z^-1)^(order - j), the polynomial multiplied
// through by (1 + z^-1)^order.
void transform(const double* c, int32_t order, double k, double* out) noexcept
{
    // Clears all five terms, so those above the order stay 0.
    for (int32_t i = 0; i <= kMaxNetworkOrder; ++i)
        out[i] = 0.0;
    double power = 1.0;
    for (int32_t j = 0; j <= order; ++j) {
        double term[kMaxNetworkOrder + 1];
        binomialProduct(j, order - j, term);
        // For order 1, c = {1, 2} and k = 3 the sum is (1 + z^-1) + 6 (1 - z^-1), that is {7, -5}.
        for (int32_t i = 0; i <= order; ++i)
            out[i] += c[j] * power * term[i];
        power *= k;
    }
}

} // namespace

bool bilinearTransform(const double* numerator, const double* denominator, int32_t order, double k,
    NetworkCoefficients& out) noexcept
{
    if (order < 1 || order > kMaxNetworkOrder)
        return false;
    double b[kMaxNetworkOrder + 1];
    double a[kMaxNetworkOrder + 1];
    transform(numerator, order, k, b);
    transform(denominator, order, k, a);
    // 1 / (1 + s) with k = 3 gives b = {1, 1} and a = {4, -2}; dividing by 4 leaves b = {0.25,
    // 0.25} and a = {1, -0.5}.
    const double a0 = a[0];
    if (a0 == 0.0 || !std::isfinite(a0))
        return false;
    for (int32_t i = 0; i <= kMaxNetworkOrder; ++i) {
        out.b[i] = b[i] / a0;
        out.a[i] = a[i] / a0;
    }
    out.a[0] = 1.0;
    return true;
}

void storeNetworkPairs(const NetworkCoefficients& c, float out[10]) noexcept
{
    out[0] = static_cast<float>(c.b[0]);
    out[1] = static_cast<float>(c.b[0]);
    out[2] = static_cast<float>(c.b[1]);
    out[3] = static_cast<float>(c.b[3]);
    out[4] = static_cast<float>(c.b[2]);
    out[5] = static_cast<float>(c.b[4]);
    // Feedback terms are stored negated, so the filter adds every product; a[0] is 1 and is not
    // stored.
    out[6] = static_cast<float>(-c.a[1]);
    out[7] = static_cast<float>(-c.a[3]);
    out[8] = static_cast<float>(-c.a[2]);
    out[9] = static_cast<float>(-c.a[4]);
}

void storeNetworkPairs(const NetworkCoefficients& c, double out[10]) noexcept
{
    out[0] = out[1] = c.b[0];
    out[2] = c.b[1];
    out[3] = c.b[3];
    out[4] = c.b[2];
    out[5] = c.b[4];
    out[6] = -c.a[1];
    out[7] = -c.a[3];
    out[8] = -c.a[2];
    out[9] = -c.a[4];
}

} // namespace QV::DSP
