/*
 * Builds two 11 × 11 coefficient grids once, by matching the recursion's characteristic polynomial
 * to the mapped poles, and answers lookups from them. A lookup turns damping and note into two
 * grid positions, which are then shared by both tables. Lookups must come after the static
 * initialisation of the tables.
 */
#include "engine/effects/dsp/svf_coefficients.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QV::DSP {

namespace {

constexpr int kSvfSteps = 11;

struct SvfTables {
    SvfTables() noexcept
    {
        for (int row = 0; row < kSvfSteps; ++row) {
            const double d = row / 10.0;
            for (int column = 0; column < kSvfSteps; ++column) {
                // The prototype's poles s = ω (-d/2 ± j sqrt(1 - d²/4)) at
                // ω T = π × column / 10, mapped by z = e^(sT): radius and angle.
                const double omega = std::numbers::pi * column / 10.0;
                const double radius = std::exp(-0.5 * d * omega);
                const double angle = omega * std::sqrt(1.0 - 0.25 * d * d);
                // The recursion's poles solve z² - (2 - fq - f²) z + (1 - fq).
                const double f = std::sqrt(std::max(0.0, 1.0 + radius * radius - 2.0 * radius * std::cos(angle)));
                frequency[row][column] = float(f);
                // The pole product radius² equals 1 - fq, which gives q. In column 0 f is 0, so
                // the limit q = d replaces 0 / 0. Row 0, column 10 has radius 1 and angle π, hence
                // f = 2 and q = 0.
                damping[row][column] = f > 0.0 ? float((1.0 - radius * radius) / f) : float(d);
            }
        }
    }

    float frequency[kSvfSteps][kSvfSteps];
    float damping[kSvfSteps][kSvfSteps];
};

const SvfTables svfTables;

// A position on the grid: the entry below and the fraction towards the next.
struct SvfGridPoint {
    int index;
    float fraction;
};

SvfGridPoint svfGridPoint(double position) noexcept
{
    if (!(position >= 0.0))
        return { 0, 0.0f };
    // The index stops at 9 because bilinear reads index + 1; fraction 1 then selects the last
    // entry.
    if (position >= 10.0)
        return { 9, 1.0f };
    const int index = int(position);
    return { index, float(position - index) };
}

float bilinear(const float (&table)[kSvfSteps][kSvfSteps], SvfGridPoint row, SvfGridPoint column) noexcept
{
    const float* lower = table[row.index];
    const float* upper = table[row.index + 1];
    const float a = lower[column.index] + (lower[column.index + 1] - lower[column.index]) * column.fraction;
    const float b = upper[column.index] + (upper[column.index + 1] - upper[column.index]) * column.fraction;
    return a + (b - a) * row.fraction;
}

} // namespace

SvfCoefficients svfCoefficientLookup(float note, float damping, float rate) noexcept
{
    const SvfGridPoint row = damping >= 1.0f ? SvfGridPoint{ 9, 1.0f } : svfGridPoint(double(damping) * 10.0);
    const double hz = 440.0 * std::exp2((double(note) - 69.0) / 12.0);
    // Note 69 at 48000 Hz gives 440 × 2 / 48000 × 10 = 0.183, so index 0 and fraction 0.183. A
    // rate that is not positive reads the last column.
    const SvfGridPoint column = svfGridPoint(rate > 0.0f ? hz * (2.0 / double(rate)) * 10.0 : 10.0);
    return { bilinear(svfTables.frequency, row, column), bilinear(svfTables.damping, row, column) };
}

SvfCoefficients svfCoefficientEntry(int row, int column) noexcept
{
    // Indices out of range are clamped to the nearest edge entry, not rejected.
    row = std::clamp(row, 0, kSvfSteps - 1);
    column = std::clamp(column, 0, kSvfSteps - 1);
    return { svfTables.frequency[row][column], svfTables.damping[row][column] };
}

} // namespace QV::DSP
