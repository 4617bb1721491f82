#pragma once
// What the effect tests share: a render thread's context with its 16
// scratch channels, a chain's way of running an effect in place over a
// signal in blocks, deterministic noise, the checks of a float's class,
// and the global pools with three processing threads (GlobalPools).

#include "engine/effects/effect_base.h"
#include "engine/model/tests/sound_obj_test_support.h"
#include "engine/render/render_context.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace fxtest {

using Signal = std::vector<std::vector<float>>;

// A render thread's context: scratch channels (and a side-chain region)
// owned by the rig.
struct Rig {
    explicit Rig(int32_t thread = 0)
        : scratch(BRenderContext::kScratchChannels, std::vector<float>(BRenderContext::kScratchFrames, 0.0f))
        , sideChain(size_t(BRenderContext::kScratchChannels) * BRenderContext::kSideChainFrames, 0.0f)
    {
        context.threadIndex = thread;
        for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
            context.scratch[c] = scratch[c].data();
        context.sideChain = sideChain.data();
    }

    Signal scratch;
    std::vector<float> sideChain;
    BRenderContext context;
};

// `channels` channels of `frames` samples of `value`.
inline Signal constant(int32_t channels, int32_t frames, float value)
{
    return Signal(size_t(channels), std::vector<float>(size_t(frames), value));
}

// Uniform noise in -amplitude .. amplitude from a fixed seed.
inline Signal noise(int32_t channels, int32_t frames, float amplitude, uint32_t seed = 1)
{
    Signal s(size_t(channels), std::vector<float>(size_t(frames), 0.0f));
    for (auto& channel : s)
        for (float& v : channel) {
            seed = seed * 1664525u + 1013904223u;
            v = amplitude * (float(seed >> 8) / 8388608.0f - 1.0f);
        }
    return s;
}

// Runs `effect` as a chain does (channel count, inputs, frame count, inputs
// routed to outputs, activity, process with replace) over `signal` in
// place, in blocks cycling through `blocks`. Allocates nothing.
inline void runInPlace(
    BEffectBase& effect, Rig& rig, Signal& signal, std::span<const int32_t> blocks, bool active = true)
{
    const int32_t channels = int32_t(signal.size());
    const int32_t frames = channels ? int32_t(signal[0].size()) : 0;
    effect.setChannelCount(channels);
    size_t next = 0;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(blocks[next++ % blocks.size()], frames - done);
        for (int32_t c = 0; c < channels; ++c)
            effect.setInput(signal[size_t(c)].data() + done, c);
        effect.setFrameCount(n);
        effect.routeInputsToOutputs();
        effect.setActive(active);
        effect.process(rig.context, true);
        done += n;
    }
}

inline void runInPlace(BEffectBase& effect, Rig& rig, Signal& signal, int32_t block = 512, bool active = true)
{
    runInPlace(effect, rig, signal, std::span<const int32_t>(&block, 1), active);
}

// A float that is not a number, infinite or subnormal.
inline bool isAbnormal(float v)
{
    return std::isnan(v) || std::isinf(v) || std::fpclassify(v) == FP_SUBNORMAL;
}

inline int32_t countAbnormal(const float* values, size_t n)
{
    int32_t bad = 0;
    for (size_t i = 0; i < n; ++i)
        bad += isAbnormal(values[i]) ? 1 : 0;
    return bad;
}

inline int32_t countAbnormal(const Signal& s)
{
    int32_t bad = 0;
    for (const auto& channel : s)
        bad += countAbnormal(channel.data(), channel.size());
    return bad;
}

// The values as a python list body ("v0,v1,..."), each exact in float.
inline std::string pythonList(std::span<const float> values)
{
    std::string out;
    char text[32];
    for (float v : values) {
        std::snprintf(text, sizeof text, "%.9g,", double(v));
        out += text;
    }
    return out;
}

// Clears flush-to-zero and denormals-are-zero for the test (the engine's
// block render sets them; the effects must not rely on it).
class DenormalsOn {
public:
    DenormalsOn()
        : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ & ~(0x8000u | 0x0040u));
    }
    ~DenormalsOn() { _mm_setcsr(saved_); }
    DenormalsOn(const DenormalsOn&) = delete;
    DenormalsOn& operator=(const DenormalsOn&) = delete;

private:
    unsigned saved_;
};

using Effects = soundobjtest::GlobalPools;

} // namespace fxtest
