#pragma once
// A headless engine for the block render: a real engine of n render threads
// at 48 kHz whose rack has the empty multi's output layout (strip 0 on
// channels 0 and 1), 128 host buffers of sentinel values, and voices drawn
// from the engine's voice pool with an in-memory sample. The voice render
// stands in as a fake that writes a voice's own signal into its strip
// (render thread buffers, first writer overwrites) and logs which thread
// rendered it, how often and at which start offset.
//
// Needs the global pools (PoolsTest).

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/render/engine_block_render.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace blockrendertest {

constexpr float kRate = 48000.0f;
constexpr int32_t kHostFrames = 4096;
constexpr float kSentinel = 7.25f;

// What the fake voice render saw, per pool index.
struct RenderLog {
    static constexpr int32_t kVoices = 128;
    std::array<std::atomic<int32_t>, kVoices> renders{};
    std::array<std::atomic<int32_t>, kVoices> thread{};
    std::array<int32_t, kVoices> offset{};
};

inline RenderLog* gLog = nullptr;

// The voice's signal at frame i: its gain times a slow ramp, so that two
// voices or two frames never look alike.
inline float voiceSignal(const BVoice& v, int32_t i) noexcept { return v.gain * (1.0f + 0.001f * float(i)); }

inline void fakeVoiceRender(BEngine& engine, BVoice& v, int32_t thread, uint8_t&) noexcept
{
    const int32_t index = v.tail.index;
    if (gLog && index < RenderLog::kVoices) {
        gLog->renders[size_t(index)].fetch_add(1);
        gLog->thread[size_t(index)].store(thread);
        gLog->offset[size_t(index)] = v.stream.startOffset;
    }
    const int32_t frames = engine.blockRender.blockFrames;
    BBank& rack = engine.rack();
    float* channels[16] = {};
    const int32_t n = rack.stripThreadBuffers(thread, v.outputIndex, channels);
    const bool first = !rack.outputStripMarked(thread, v.outputIndex);
    for (int32_t c = 0; c < n; ++c)
        for (int32_t i = 0; i < frames; ++i)
            channels[c][i] = (first ? 0.0f : channels[c][i]) + voiceSignal(v, i);
    rack.markOutputStrip(thread, v.outputIndex, frames);
    v.stream.startOffset = 0;
    ++v.age;
    std::atomic_ref<uint8_t>(v.done).store(1, std::memory_order_release);
}

class BlockRenderHarness : public enginetest::PoolsTest {
protected:
    void TearDown() override
    {
        dropEngine();
        PoolsTest::TearDown();
    }

    // A fresh engine of `threads` render threads (replacing any before).
    void makeEngine(int32_t threads)
    {
        dropEngine();
        gPreferences.numCPUsInUse = threads;
        engine = std::make_unique<BEngine>();
        engine->setSampleRate(kRate);
        ASSERT_TRUE(engine->resizeVoicePool(96));
        BBank& rack = engine->rack();
        rack.outputs.applyEmptyMultiLayout();
        for (int32_t c = 0; c < BBank::kChannels; ++c)
            rack.outputs.physOutMapping[c] = c;
        engine->blockRender.renderVoice = &fakeVoiceRender;
        if (!sample) {
            sample = BSamplePoolItem::create(BPath("/nonexistent/block-render.wav"));
            ASSERT_NE(sample, nullptr);
            ASSERT_EQ(sample->createAudio(1, 16, 44100.0, 4096), 0);
        }
        log = std::make_unique<RenderLog>();
        gLog = log.get();
        for (auto& buffer : host)
            buffer.assign(kHostFrames, kSentinel);
        refreshPointers();
    }
    void dropEngine()
    {
        gLog = nullptr;
        engine.reset();
        if (sample) {
            BSamplePoolItem::destroy(sample);
            sample = nullptr;
        }
    }
    void refreshPointers()
    {
        for (size_t h = 0; h < host.size(); ++h)
            pointers[h] = host[h].data();
    }

    // A voice at the tail of the active list, playing into strip `strip`.
    BVoice& addVoice(float gain, int32_t strip = 0, int32_t age = 0)
    {
        BVoice* v = engine->voicePool.allocate();
        EXPECT_NE(v, nullptr);
        v->reset();
        v->sample = sample;
        v->gain = gain;
        v->outputIndex = strip;
        v->age = age;
        ++engine->activeVoiceCount;
        return *v;
    }

    // One sub-block as the process entry runs it.
    void render(int32_t frames, int32_t offset = 0)
    {
        engine->framesRendered = offset;
        if (engine->jobQueue().beginProcess())
            RenderEngineBlock(*engine, pointers.data(), frames, false);
        engine->jobQueue().runQueued();
    }
    float out(int32_t hostIndex, int32_t frame) const { return host[size_t(hostIndex)][size_t(frame)]; }

    std::unique_ptr<BEngine> engine;
    BSamplePoolItem* sample = nullptr;
    std::unique_ptr<RenderLog> log;
    std::array<std::vector<float>, 128> host;
    std::array<float*, 128> pointers{};
};

} // namespace blockrendertest
