/*
 * Restores the panner's default set-ups, applies the stored speaker preset after a read, and
 * places sources for a panner that has none. Placement fixes the first source, then mirrors it or
 * spreads the rest around the circle through it.
 */
#include "engine/serialisation/blocks/par_fx_surround.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void BParFXSurroundPanner::reset()
{
    *this = BParFXSurroundPanner();
    // Filled after the assignment, which would otherwise overwrite both lists.
    fillSpeakerSetup(speakers, kDefaultSpeakerSetup);
    fillSpeakerSetup(sources, kDefaultSourceSetup);
}

void BParFXSurroundPanner::finishRead(uint16_t, SER::ReadContext&)
{
    applySpeakerPreset(speakers, presetSpeakerSetup);
}

void BParFXSurroundPanner::placeSourcesFor(int32_t channels) noexcept
{
    if (sources.count > 0 || channels <= 0)
        return;
    const int32_t n = std::min(channels, SurroundPointList::kCapacity);
    float x[SurroundPointList::kCapacity] = {};
    float y[SurroundPointList::kCapacity] = {};
    const SurroundPoint first = firstSourceAtReset(n);
    x[0] = first.x;
    y[0] = first.y;
    if (n == 2) {
        x[1] = 1.0f - x[0];
        y[1] = y[0];
    } else {
        // With one source the spread's loop does not run, so the source stays at (0.5, 0.2).
        spreadSourcesAround(0, n, x, y);
    }
    for (int32_t i = 0; i < n; ++i)
        sources.points[i] = {x[i], y[i], 0};
    sources.count = n;
}

SurroundPoint firstSourceAtReset(int32_t count) noexcept { return {count == 1 ? 0.5f : 0.2f, 0.2f, 0}; }

void spreadSourcesAround(int32_t k, int32_t n, float* x, float* y) noexcept
{
    if (k < 0 || k >= n)
        return;
    const double u = double(x[k]) - 0.5, v = double(y[k]) - 0.5;
    const double rho = std::sqrt(u * u + v * v);
    // Avoids dividing by zero when source k sits at the centre.
    const double s = rho <= 0.000001 ? 0.0 : u / rho;
    const double pi = std::numbers::pi;
    // The angle of source k, 0 straight above the centre.
    double theta = 0.0;
    // asin covers only half a turn, so the signs of u and v pick the quadrant. From (0.2, 0.2)
    // theta is pi/4; with n = 4 the next source lands at (0.8, 0.2).
    if (u >= 0.0)
        theta = v >= 0.0 ? std::asin(s) + pi : 2.0 * pi - std::asin(s);
    else
        theta = v >= 0.0 ? pi - std::asin(-s) : std::asin(-s);
    for (int32_t step = 1; step < n; ++step) {
        const int32_t i = (k + step) % n;
        theta -= 2.0 * pi / double(n);
        x[i] = std::clamp(float(0.5 - std::sin(theta) * rho), 0.0f, 1.0f);
        y[i] = std::clamp(float(0.5 - std::cos(theta) * rho), 0.0f, 1.0f);
    }
}
