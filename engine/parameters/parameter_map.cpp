/*
 * Builds and evaluates a cubic spline, next to a linear and a log10 mapping of the same range.
 * build() copies the points, stores the width terms of each interval and solves the second
 * derivatives, so spline() just has to find an interval and evaluate one cubic. Before a
 * successful build() the stored terms are zero and spline() returns 0. inverse() undoes linear()
 * and takes no account of useSpline.
 */
#include "engine/parameters/parameter_map.h"

#include <algorithm>
#include <cmath>

namespace {

// The last product rounds to exactly 1, so the grid ends at the top of the normalised range.
std::array<double, ParameterMap::kPoints> makeGrid() noexcept
{
    std::array<double, ParameterMap::kPoints> g{};
    for (int32_t k = 0; k < ParameterMap::kPoints; ++k)
        g[static_cast<std::size_t>(k)] = static_cast<double>(static_cast<float>(k) * 0.1f);
    return g;
}

} // namespace

const std::array<double, ParameterMap::kPoints>& ParameterMap::grid() noexcept
{
    // Made on first use, and the language guarantees one initialisation even when threads race for
    // it.
    static const std::array<double, kPoints> g = makeGrid();
    return g;
}

ParameterMap::ParameterMap() noexcept : x_(grid()) {}

bool ParameterMap::build(const std::array<double, kPoints>& y, double firstEnd, double lastEnd) noexcept
{
    return build(grid().data(), y.data(), kPoints, firstEnd, lastEnd);
}

bool ParameterMap::build(const double* x, const double* y, int32_t n, double firstEnd, double lastEnd) noexcept
{
    // Refused before a member is touched, so an earlier spline survives a failed call.
    if (n != kPoints || !x || !y)
        return false;
    count_ = n;
    std::copy(x, x + n, x_.begin());
    std::copy(y, y + n, y_.begin());
    for (std::size_t k = 0; k + 1 < kPoints; ++k) {
        // The abscissas must rise strictly: two equal neighbours give a zero width and a division
        // by zero here and in the elimination.
        const double h = x_[k + 1] - x_[k];
        inverseWidth_[k] = 1.0 / h;
        widthSquaredSixth_[k] = h * h / 6.0;
    }

    // Tridiagonal elimination for the second derivatives, then back
    // substitution.
    std::array<double, kPoints> u{};
    double* y2 = secondDerivative_.data();
    if (firstEnd > kNaturalEndThreshold) {
        y2[0] = 0.0;
        u[0] = 0.0;
    } else {
        const double h = x_[1] - x_[0];
        // These are the usual clamped-end terms with the end slope taken as 0.
        y2[0] = -0.5;
        u[0] = 3.0 * (y_[1] - y_[0]) / (h * h);
    }
    // During this sweep y2 holds the elimination factors, not yet second derivatives, and u the
    // reduced right-hand side. Each step needs the one before it.
    for (std::size_t i = 1; i + 1 < kPoints; ++i) {
        const double sig = (x_[i] - x_[i - 1]) / (x_[i + 1] - x_[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = (sig - 1.0) / p;
        u[i] = (y_[i + 1] - y_[i]) / (x_[i + 1] - x_[i]) - (y_[i] - y_[i - 1]) / (x_[i] - x_[i - 1]);
        u[i] = (6.0 * u[i] / (x_[i + 1] - x_[i - 1]) - sig * u[i - 1]) / p;
    }
    constexpr std::size_t last = kPoints - 1;
    if (lastEnd > kNaturalEndThreshold) {
        y2[last] = 0.0;
    } else {
        const double h = x_[last] - x_[last - 1];
        const double qn = 0.5;
        const double un = -3.0 * (y_[last] - y_[last - 1]) / (h * h);
        y2[last] = (un - qn * u[last - 1]) / (qn * y2[last - 1] + 1.0);
    }
    // Runs from the second-last point down to 0, since each result needs the finished one above
    // it.
    for (std::size_t k = last; k-- > 0;)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    return true;
}

double ParameterMap::spline(double t) const noexcept
{
    // Bisection over the abscissas for the interval [x_k, x_k+1] holding t.
    int32_t lo = 0;
    int32_t hi = count_ - 1;
    // On the shared grid, t = 0.35 narrows 0..10 to 0..5, 2..5, 3..5 and then 3..4. The loop ends
    // with hi = lo + 1, so k + 1 is a valid index even at the last abscissa.
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (t >= x_[static_cast<std::size_t>(mid)])
            lo = mid;
        else
            hi = mid;
    }
    const auto k = static_cast<std::size_t>(lo);
    const double a = (x_[k + 1] - t) * inverseWidth_[k];
    const double b = (t - x_[k]) * inverseWidth_[k];
    // At t = x_k, a is 1 and b is 0, so both cubic terms vanish and the curve passes through the
    // given point.
    return a * y_[k] + b * y_[k + 1]
        + ((a * a * a - a) * secondDerivative_[k] + (b * b * b - b) * secondDerivative_[k + 1]) * widthSquaredSixth_[k];
}

double ParameterMap::toValue() const noexcept
{
    if (!useSpline)
        return linear(value);
    return spline(std::clamp(value, x_[0], x_[static_cast<std::size_t>(count_ - 1)]));
}

double ParameterMap::linear(double v) const noexcept
{
    if (!logarithmic)
        return minimum + (maximum - minimum) * v;
    // Both range ends must be above 0 here. With 20 to 20000, v = 0.5 gives about 632, the
    // geometric middle.
    const double lo = std::log10(minimum);
    return std::pow(10.0, lo + (std::log10(maximum) - lo) * v);
}

double ParameterMap::inverse(double u) const noexcept
{
    double t;
    if (!logarithmic) {
        // If both range ends are equal this is NaN or infinite, and the tests at the end still
        // bring it to 0 or 1.
        t = (u - minimum) / (maximum - minimum);
    } else {
        if (u == 0.0)
            return 0.0;
        const double lo = std::log10(minimum);
        t = (std::log10(u) - lo) / (std::log10(maximum) - lo);
    }
    // A value the range cannot place (NaN, a negative one on the log scale)
    // goes to the lower end.
    if (!(t > 0.0))
        return 0.0;
    return t < 1.0 ? t : 1.0;
}
