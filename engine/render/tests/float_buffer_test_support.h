#pragma once
// Shared pieces of the float-buffer tests (the mixing routines here, the
// voice render kernels): a guard for the vector switch, aligned storage at a
// chosen offset, and python3 as the oracle for float steps.

#include "engine/render/buffer_mixing.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace floattest {

// Restores the vector switch when a test forced it.
class VectorSwitch {
public:
    VectorSwitch() : saved_(vectorPathsEnabled()) {}
    ~VectorSwitch() { setVectorPathsEnabled(saved_); }
    VectorSwitch(const VectorSwitch&) = delete;
    VectorSwitch& operator=(const VectorSwitch&) = delete;

private:
    bool saved_;
};

// Turns the widest switch on again (where it can run) when a test leaves.
class WidestSwitch {
public:
    WidestSwitch() = default;
    ~WidestSwitch() { setWidestVectorPathsEnabled(true); }
    WidestSwitch(const WidestSwitch&) = delete;
    WidestSwitch& operator=(const WidestSwitch&) = delete;
};

// The settings of the widest switch a test runs its cases under: on where
// the processor has those routes, then off.
inline std::vector<bool> widestRouteSettings()
{
    setWidestVectorPathsEnabled(true);
    std::vector<bool> settings;
    if (widestVectorPathsEnabled())
        settings.push_back(true);
    settings.push_back(false);
    return settings;
}

// Runs a python3 script that prints whitespace-separated hex words (float
// bit patterns, '<I') and returns them as floats.
inline std::vector<float> pythonFloats(const std::string& script)
{
    zt::TempDir dir;
    zt::writeFile(dir / "oracle.py", script);
    const zt::CommandResult r = zt::runCommand("python3 " + (dir / "oracle.py").string());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<float> out;
    std::istringstream in(r.output);
    std::string word;
    while (in >> word) {
        const uint32_t bits = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out.push_back(f);
    }
    return out;
}

// The head of every oracle script: f32 rounds a Python float to 32 bits,
// hexf prints its bit pattern.
inline const char* const kF32 = "import struct, math\n"
                                "def f32(v): return struct.unpack('<f', struct.pack('<f', v))[0]\n"
                                "def hexf(v): return '%08x' % struct.unpack('<I', struct.pack('<f', v))[0]\n";

// 16-byte-aligned storage with room for an offset of up to four floats.
struct Buffer {
    explicit Buffer(size_t frames) : storage(frames + 8, 0.0f) {}
    float* at(size_t offsetFloats)
    {
        auto p = reinterpret_cast<uintptr_t>(storage.data());
        p = (p + 15) & ~uintptr_t(15);
        return reinterpret_cast<float*>(p) + offsetFloats;
    }
    std::vector<float> storage;
};

} // namespace floattest
