/*
 * The arithmetic is handed to the element kernels, each call writing into a freshly sized result,
 * so output and operands do not overlap and kernels with a packed path can take it. The functions
 * that pick, compare or generate values loop here directly. Lengths and indices are taken as
 * given, so callers must match sizes first.
 */
#include "engine/effects/morph/dyx_vector.h"

#include "engine/effects/morph/dyx_vector_kernels.h"

#include <cmath>

DyxVector DyxVector::scale(double s) const
{
    DyxVector r(size());
    const DyxScalar factor{s};
    multiplyByScalar(begin(), end(), r.data(), factor);
    return r;
}

DyxVector DyxVector::multiply(const DyxVector& w) const
{
    DyxVector r(size());
    multiplyElements(begin(), end(), w.data(), r.data());
    return r;
}

DyxVector DyxVector::subtract(const DyxVector& w) const
{
    DyxVector r(size());
    subtractElements(begin(), end(), w.data(), r.data());
    return r;
}

DyxVector DyxVector::add(const DyxVector& w) const
{
    DyxVector r(size());
    addElements(begin(), end(), w.data(), r.data());
    return r;
}

DyxVector DyxVector::divide(const DyxVector& w) const
{
    DyxVector r(size());
    divideElements(begin(), end(), w.data(), r.data());
    return r;
}

DyxVector DyxVector::pow(double s) const
{
    DyxVector r(size());
    const DyxScalar exponent{s};
    powElements(begin(), end(), r.data(), exponent);
    return r;
}

DyxVector DyxVector::abs() const
{
    DyxVector r(size());
    for (size_t i = 0; i < size(); ++i)
        r[i] = std::fabs(values_[i]);
    return r;
}

DyxVector DyxVector::sign() const
{
    DyxVector r(size());
    for (size_t i = 0; i < size(); ++i) {
        const double v = values_[i];
        r[i] = v > 0.0 ? 1.0 : (v == 0.0 ? 0.0 : -1.0);
    }
    return r;
}

DyxVector DyxVector::diff() const
{
    // Also guards the size() - 1 below, which would wrap to a huge length for an empty vector.
    if (size() < 2)
        return {};
    DyxVector r(size() - 1);
    // The same array, shifted by one, serves as both operands: {1, 4, 9} gives 4 - 1 and 9 - 4, so
    // {3, 5}.
    subtractElements(begin() + 1, end(), begin(), r.data());
    return r;
}

DyxVector DyxVector::slice(size_t first, size_t last) const
{
    DyxVector r;
    r.values_.assign(values_.begin() + std::ptrdiff_t(first), values_.begin() + std::ptrdiff_t(last));
    return r;
}

// An index may repeat or run backwards, but each must be below size().
DyxVector DyxVector::gather(const std::vector<uint64_t>& idx) const
{
    DyxVector r(idx.size());
    for (size_t i = 0; i < idx.size(); ++i)
        r[i] = values_[idx[i]];
    return r;
}

DyxVector scaleVector(const double& s, const DyxVector& v) { return v.scale(s); }

DyxVector linspace(double a, double b, size_t n)
{
    // Braces select the initializer-list constructor, giving one element of value b; parentheses
    // would turn b into a length.
    if (n < 2)
        return DyxVector{b};
    DyxVector r(n);
    const double step = 1.0 / double(n - 1);
    for (size_t i = 0; i < n; ++i)
        r[i] = double(i) * step * (b - a) + a;
    return r;
}

// A NaN in w fails the comparison and yields v[i], while a NaN in v is kept; elementMin behaves
// alike.
DyxVector elementMax(const DyxVector& v, const DyxVector& w)
{
    DyxVector r(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        r[i] = w[i] > v[i] ? w[i] : v[i];
    return r;
}

DyxVector elementMin(const DyxVector& v, const DyxVector& w)
{
    DyxVector r(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        r[i] = w[i] < v[i] ? w[i] : v[i];
    return r;
}

double sumOfSquares(const DyxVector& v, double start)
{
    double sum = start;
    for (double x : v)
        sum += x * x;
    return sum;
}

// Note 81 lies (81 - 69) / 12 = 1 octave above 69, which gives 880.
double midiNoteToHz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

void toDoubleVector(const float* samples, size_t n, DyxVector& v)
{
    v.resize(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = double(samples[i]);
}
