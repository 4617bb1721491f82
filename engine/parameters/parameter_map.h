#pragma once
// ParameterMap: turns a normalised parameter value (0..1) into the value a
// processing core or a display uses, and back: linearly, logarithmically
// (log10 of the range), or through a cubic spline laid through eleven points
// at the normalised positions 0, 0.1, ..., 1.
//
// The bus compressor and console equaliser cores hold one map per parameter;
// the parameter descriptors read two display banks of them
// (effect_display_banks.h).
//
// Threads: a plain value. A core's maps belong to the core (audio thread once
// it runs); build() allocates nothing and may run anywhere.

#include <array>
#include <cstdint>

class ParameterMap {
public:
    static constexpr int32_t kPoints = 11;
    // An end value above this selects the natural end (second derivative 0).
    static constexpr double kNaturalEndThreshold = 9.9e29;
    static constexpr double kNaturalEnd = 1.0e32;

    // Value 0.5, range 0..1, linear, spline not used, the shared grid of
    // abscissas (the float products k * 0.1f widened, so the second point is
    // 0.10000000149011612).
    ParameterMap() noexcept;

    // The shared abscissas, k = 0..10.
    static const std::array<double, kPoints>& grid() noexcept;

    // Lays the spline through n = 11 points (x, y) and solves its second
    // derivatives. For each end, a value above 9.9e29 gives the natural end;
    // any other value gives zero slope there (the value itself is not used).
    // Does not change useSpline. Other point counts are refused (false).
    bool build(const double* x, const double* y, int32_t n, double firstEnd, double lastEnd) noexcept;
    // The same over the shared grid.
    bool build(const std::array<double, kPoints>& y, double firstEnd = kNaturalEnd, double lastEnd = kNaturalEnd) noexcept;

    // The forward map of the stored value: the spline (at the value clamped
    // to the first and last abscissa) when useSpline is set, else linear().
    double toValue() const noexcept;
    // minimum + (maximum - minimum) * v, or on the log10 scale; never the spline.
    double linear(double v) const noexcept;
    // The inverse of linear(), clamped to 0..1 (NaN to 0); on a logarithmic
    // map u = 0 gives 0 without taking a logarithm.
    double inverse(double u) const noexcept;
    // The spline at t (t within the first and last abscissa).
    double spline(double t) const noexcept;

    double value = 0.5;
    double minimum = 0.0;
    double maximum = 1.0;
    bool logarithmic = false;
    bool useSpline = false;

private:
    int32_t count_ = kPoints;
    std::array<double, kPoints> x_{};
    std::array<double, kPoints - 1> inverseWidth_{};
    std::array<double, kPoints - 1> widthSquaredSixth_{};
    std::array<double, kPoints> y_{};
    std::array<double, kPoints> secondDerivative_{};
};
