#pragma once
// What the tests of the amplifier circuits share: a sine, the largest
// magnitude of a signal, and the harmonic check of a 1 kHz tone by numpy.

#include "effect_test_rig.h"

#include "engine/voices/tests/python_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace circuittest {

inline fxtest::Signal sineWave(int32_t channels, int32_t frames, float rate, float hz, float amplitude)
{
    fxtest::Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (auto& c : s)
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = amplitude * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return s;
}

// Largest |value| from `from` on.
inline float peakOf(const std::vector<float>& v, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

struct Harmonics {
    double fundamentalDb = -1e9; // the 1 kHz line, dB of the windowed spectrum
    double aliasDb = 0.0;        // the largest line off the multiples of 1 kHz, dB re the fundamental
    double thirdDb = 0.0;        // the 3 kHz line, dB re the fundamental
};

// The last second (44.1 kHz) of the output of a 1 kHz tone, by numpy's FFT.
inline Harmonics harmonicsOf(const std::vector<float>& out)
{
    const std::vector<double> r = voicestest::pythonNumbers("import numpy as np\n"
                                                            "y = np.array(["
        + fxtest::pythonList(out)
        + "])[-44100:]\n"
          "spec = np.abs(np.fft.rfft(y * np.hanning(len(y))))\n"
          "f = np.arange(len(spec))\n"
          "fund = spec[995:1006].max()\n"
          "near = np.abs(f - np.round(f / 1000) * 1000) <= 6\n"
          "third = spec[2995:3006].max()\n"
          "print(20*np.log10(fund + 1e-30), 20*np.log10(spec[~near & (f > 20)].max() / fund),"
          " 20*np.log10(third / fund))\n");
    Harmonics h;
    EXPECT_EQ(r.size(), 3u);
    if (r.size() == 3) {
        h.fundamentalDb = r[0];
        h.aliasDb = r[1];
        h.thirdDb = r[2];
    }
    return h;
}

} // namespace circuittest
