#pragma once
// What the filter tests share: setting a filter up, running a signal
// through it block by block, deterministic noise, and numbers and
// coefficient lists printed for the python3 oracle.

#include "engine/filters/filter_base.h"
#include "engine/render/render_context.h"
#include "engine/render/render_operations.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace filtertest {

// A section's five coefficients as their bits, for exact comparisons.
inline std::vector<uint32_t> bitsOf(const BBiquadSection<float>& s)
{
    std::vector<uint32_t> bits;
    for (float v : {s.b1, s.b2, s.a1, s.a2, s.b0}) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        bits.push_back(b);
    }
    return bits;
}

// Rate, channel count, targets and the coefficients for them.
template <class F>
void setUp(F& filter, float rate, float cutoff, float resonance, int32_t channels = 1)
{
    filter.setSampleRate(rate);
    filter.setChannelCount(channels);
    filter.cutoffTarget = cutoff;
    filter.resonanceTarget = resonance;
    filter.setCoefficients(cutoff, resonance);
}

// Nine significant digits: a float read back from it is the same float.
inline std::string printed(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// A python list of the values.
inline std::string pythonList(const float* values, size_t count)
{
    std::string s = "[";
    for (size_t i = 0; i < count; ++i)
        s += (i ? "," : "") + printed(values[i]);
    return s + "]";
}

inline std::string pythonList(const std::vector<float>& values) { return pythonList(values.data(), values.size()); }

// b0, b1, b2, a1, a2 of a section (feedback added), with `digits`
// significant digits (17: the exact value).
template <class T>
std::string sectionCoefficients(const BBiquadSection<T>& s, int digits = 17)
{
    const double v[5] = {double(s.b0), double(s.b1), double(s.b2), double(s.a1), double(s.a2)};
    std::string out = "[";
    for (int i = 0; i < 5; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*g", digits, v[i]);
        out += (i ? "," : "") + std::string(text);
    }
    return out + "]";
}

// Deterministic white noise in -amplitude .. amplitude.
inline std::vector<float> whiteNoise(size_t n, float amplitude, uint32_t seed = 12345)
{
    std::vector<float> out(n);
    for (float& v : out) {
        seed = seed * 1664525u + 907633515u;
        v = (float(seed >> 8) / 8388608.0f - 1.0f) * amplitude;
    }
    return out;
}

// Runs `samples` through channel 0 of `filter` in place, block by block.
template <class F>
void runInPlace(F& filter, std::vector<float>& samples, int32_t block = 256)
{
    BRenderContext context;
    for (size_t at = 0; at < samples.size(); at += size_t(block)) {
        const int32_t n = int32_t(std::min(samples.size() - at, size_t(block)));
        filter.setInput(samples.data() + at, 0);
        filter.routeInputsToOutputs();
        filter.setFrameCount(n);
        filter.process(context, true);
    }
}

// Points `channels` channels of `filter` at buffers[c] + offset, in place.
template <class F, size_t N>
void bindInPlace(F& filter, float (*buffers)[N], int32_t channels, int32_t offset = 0)
{
    for (int32_t c = 0; c < channels; ++c)
        filter.setInput(buffers[c] + offset, c);
    filter.routeInputsToOutputs();
}

// The numbers a python3 script prints on its standard output; what it
// writes on its standard error goes into the failure message.
inline std::vector<double> pythonOutput(const std::string& script)
{
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    zt::TempDir dir;
    zt::writeFile(dir / "model.py", script);
    const zt::CommandResult r =
        zt::runCommand(python + " '" + (dir / "model.py").string() + "' 2>'" + (dir / "errors.txt").string() + "'");
    std::ifstream errors(dir / "errors.txt");
    const std::string errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.exitCode, 0) << "python3: " << errorText;
    std::vector<double> out;
    std::istringstream in(r.output);
    for (double value = 0.0; in >> value;)
        out.push_back(value);
    return out;
}

} // namespace filtertest
