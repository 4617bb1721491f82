// The windowed-sinc tables of the interpolating reader (sinc_table.h).

#include "engine/voices/sinc_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// One table's storage: `Zeros` zero crossings per wing, `Over` entries per
// input frame.
template <int32_t Zeros, int32_t Over>
struct TableStore {
    static constexpr int32_t kLength = Zeros * Over;
    float values[kLength + 1] = {};
    float slopes[kLength + 1] = {};
    SincTable table;

    // A Kaiser-windowed sinc with cutoff `cutoff` (1 = the input's Nyquist
    // frequency), normalised per phase pair (see below).
    explicit TableStore(double cutoff) noexcept
    {
        constexpr double beta = 8.0;
        const double i0Beta = std::cyl_bessel_i(0.0, beta);
        double h[kLength + 1] = {};
        for (int32_t i = 0; i < kLength; ++i) {
            const double x = double(i) / Over;
            const double t = cutoff * x;
            const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double r = x / Zeros;
            const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
            h[i] = cutoff * sinc * window;
        }
        // Phase p (fraction p / Over) takes the left wing from entries
        // p, p + Over, ... and the right wing from Over - p, 2 Over - p, ...:
        // the classes p and Over - p together. Scaling both classes by the
        // inverse of their joint sum makes every phase sum to 1; phases in
        // between interpolate linearly between two such phases, so they
        // sum to 1 as well.
        for (int32_t p = 0; p <= Over / 2; ++p) {
            const int32_t q = (Over - p) % Over;
            double sum = 0.0;
            for (int32_t i = p; i < kLength; i += Over)
                sum += h[i];
            for (int32_t i = Over - p; i < kLength; i += Over)
                sum += h[i];
            if (sum == 0.0)
                continue;
            for (int32_t i = p; i < kLength; i += Over)
                h[i] /= sum;
            if (q != p)
                for (int32_t i = q; i < kLength; i += Over)
                    h[i] /= sum;
        }
        for (int32_t i = 0; i < kLength; ++i)
            values[i] = float(h[i]);
        for (int32_t i = 0; i < kLength; ++i)
            slopes[i] = values[i + 1] - values[i];
        table.oversampling = Over;
        table.length = kLength;
        table.values = values;
        table.slopes = slopes;
    }
};

// Built while the program loads, before any render thread runs.
const TableStore<8, 128> gHighFirst(0.9);
const TableStore<8, 128> gHighSecond(1.0);
const TableStore<16, 128> gUltraFirst(0.9);
const TableStore<16, 128> gUltraSecond(1.0);

} // namespace

float SincTable::at(float x) const noexcept
{
    const auto i = int32_t(x);
    return values[i] + (x - float(i)) * slopes[i];
}

float SincTable::smallestStep() const noexcept { return float(length) / float(kMaxWingTaps - 1); }

void SincTable::computeWindow(float* scratch, float fraction, float step, int32_t& left, int32_t& right) const noexcept
{
    step = std::max(step, smallestStep());
    const auto end = float(length);
    int32_t leftTaps = 0;
    for (float x = fraction * step; x < end && leftTaps < kMaxWingTaps; x += step)
        ++leftTaps;
    int32_t rightTaps = 0;
    for (float x = (1.0f - fraction) * step; x < end && rightTaps < kMaxWingTaps; x += step)
        ++rightTaps;
    std::fill(scratch, scratch + kGuard, 0.0f);
    float* wing = scratch + kGuard;
    float x = fraction * step;
    for (int32_t k = 0; k < leftTaps; ++k, x += step)
        wing[leftTaps - 1 - k] = at(x);
    wing += leftTaps;
    x = (1.0f - fraction) * step;
    for (int32_t k = 0; k < rightTaps; ++k, x += step)
        wing[k] = at(x);
    std::fill(wing + rightTaps, wing + rightTaps + kGuard, 0.0f);
    left = leftTaps - 1;
    right = rightTaps + 1;
}

void sincTablesForQuality(int32_t quality, const SincTable*& first, const SincTable*& second) noexcept
{
    if (quality <= 0) {
        first = nullptr;
        second = nullptr;
    } else if (quality == 1) {
        first = &gHighFirst.table;
        second = &gHighSecond.table;
    } else {
        first = &gUltraFirst.table;
        second = &gUltraSecond.table;
    }
}
