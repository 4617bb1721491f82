#pragma once
// BSineOscillator: the magic-circle sine LFO of the chorus, flanger and
// phaser. Each step is x <- x - k y, then y <- y + k x with the new x,
// which turns at f Hz for k = 2 sin(pi f / rate) without a trigonometric
// call per sample; x is the output (about -1 .. 1), y its quadrature.
//
// Threads: a plain value inside its effect; set on the control thread,
// stepped by the effect's render thread.

#include <algorithm>
#include <cmath>
#include <numbers>

class BSineOscillator {
public:
    void step() noexcept
    {
        x -= k * y;
        y += k * x;
    }
    // The reset state, phase 1 (the same as 0): x = 0, y = 1.
    void restart() noexcept
    {
        x = 0.0f;
        y = 1.0f;
    }
    // f Hz at the stored rate: k = 2 sin(pi f / rate), in double. Without a
    // positive rate the oscillator stands still (k = 0).
    void setFrequency(float hz) noexcept
    {
        f = hz;
        k = sampleRate > 0.0f ? float(2.0 * std::sin(std::numbers::pi * double(hz) / double(sampleRate))) : 0.0f;
    }
    // The phase 0 .. 1 of the state: theta = arccos y (0 for y >= 1, pi for
    // y <= -1), 2 pi - theta when x k < 0, phase = 1 - theta / 2 pi.
    float phase() const noexcept
    {
        double theta = y >= 1.0f ? 0.0 : y <= -1.0f ? std::numbers::pi : std::acos(double(y));
        if (x * k < 0.0f)
            theta = 2.0 * std::numbers::pi - theta;
        return 1.0f - std::clamp(float(theta / (2.0 * std::numbers::pi)), 0.0f, 1.0f);
    }
    // The state of phase p: x = sin 2 pi (1 - p), y = cos 2 pi (1 - p).
    void setPhase(float p) noexcept
    {
        const double a = 2.0 * std::numbers::pi * (1.0 - double(p));
        x = float(std::sin(a));
        y = float(std::cos(a));
    }
    // A phase sum brought below 1 (1 subtracted while it is 1 or more; the
    // whole turns at once, so a huge value cannot stall); not a finite
    // number gives 0.
    static float wrapped(float p) noexcept
    {
        if (!std::isfinite(p))
            return 0.0f;
        return p >= 1.0f ? p - std::floor(p) : p;
    }
    // The increment and frequency of `other`; the state stays.
    void takeRate(const BSineOscillator& other) noexcept
    {
        k = other.k;
        f = other.f;
    }

    float x = 0.0f;
    float y = 1.0f;
    float k = 0.0f;
    float sampleRate = 0.0f;
    float f = 0.0f;
};
