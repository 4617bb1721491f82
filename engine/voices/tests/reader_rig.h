#pragma once
// A voice reading an in-memory sample, without the block render around it:
// one engine at 44.1 kHz (its thread-0 voice buffers take the output), a
// sample made with createAudio whose words the test writes, and a voice
// bound to it with its two block buffers per channel.

#include "engine/dsp/interpolation_kernel.h"
#include "engine/model/engine.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/render/render_context.h"
#include "engine/voices/block_buffer_ring.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/voice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace voicestest {

class ReaderRig : public enginetest::OneEngineTest {
protected:
    static constexpr int32_t kBufferFrames = 1024;

    void SetUp() override
    {
        OneEngineTest::SetUp();
        // The sinc readers read the program's kernels, which its start builds.
        ASSERT_TRUE(buildInterpolationKernels());
        engine->sampleRate = 44100.0f;
        windows.resize(2 * VoiceStreamState::kMaxChannels);
        std::memset(static_cast<void*>(windows.data()), 0, windows.size() * sizeof(BBlockBuffer));
    }
    void TearDown() override
    {
        voice.reset();
        if (sample)
            BSamplePoolItem::destroy(sample);
        releaseInterpolationKernels();
        OneEngineTest::TearDown();
    }

    // A sample of `frames` frames of `channels` channels at `bits` (8, 16,
    // 24, 32 float) and `rate`, and a fresh voice playing it from frame 0
    // (forward, no loop, Lagrange) with its block buffers.
    void makeSample(int32_t channels, int32_t bits, int32_t frames, int32_t rate = 44100)
    {
        if (sample)
            BSamplePoolItem::destroy(sample);
        sample = BSamplePoolItem::create(BPath("/nonexistent/reader.wav"));
        ASSERT_NE(sample, nullptr);
        ASSERT_EQ(sample->createAudio(channels, bits, double(rate), frames), 0);
        makeVoice();
    }
    void makeVoice()
    {
        voice = std::make_unique<BVoice>();
        voice->sample = sample;
        voice->stream.bind(engine.get(), voice.get());
        voice->lookAhead.bind(engine.get(), voice.get());
        voice->bufferChannels = sample->playback.channelCount;
        for (int32_t c = 0; c < sample->playback.channelCount; ++c)
            for (int32_t w = 0; w < 2; ++w)
                voice->blockBuffers[c][w] = &windows[size_t(2 * c + w)];
        for (BLoop& l : loops)
            l.reset();
        voice->loops = loops;
    }
    // Float samples (32-bit sample): channel c, frame i = f(c, i).
    template <class F>
    void fillFloat(F f)
    {
        auto* data = static_cast<float*>(sample->audio.data());
        const int32_t channels = sample->playback.channelCount;
        for (int32_t i = 0; i < sample->playback.frameCount; ++i)
            for (int32_t c = 0; c < channels; ++c)
                data[i * channels + c] = float(f(c, i));
    }
    // Renders `frames` frames; the result of renderSamplerVoice.
    bool render(int32_t frames, int32_t* advanced = nullptr, const float* startMod = nullptr,
                const float* endMod = nullptr)
    {
        return renderSamplerVoice(*engine, context, *voice, startMod, endMod, frames, advanced);
    }
    float* channel(int32_t c) const { return engine->voiceBuffersA[0][c]; }
    float out(int32_t c, int32_t frame) const { return channel(c)[frame]; }
    // Both sets of thread 0's voice buffers, one after the other.
    std::vector<float> allChannelBuffers() const
    {
        std::vector<float> all;
        for (float* const* set : {engine->voiceBuffersA[0], static_cast<float* const*>(engine->voiceBuffersB[0])})
            for (int32_t c = 0; c < VoiceStreamState::kMaxChannels; ++c)
                all.insert(all.end(), set[c], set[c] + kBufferFrames);
        return all;
    }
    void fillChannelBuffers(float value)
    {
        for (float* const* set : {engine->voiceBuffersA[0], static_cast<float* const*>(engine->voiceBuffersB[0])})
            for (int32_t c = 0; c < VoiceStreamState::kMaxChannels; ++c)
                std::fill(set[c], set[c] + kBufferFrames, value);
    }
    void setLoop(int32_t index, int32_t mode, int32_t start, int32_t length, int32_t count = 0,
                 bool alternating = false)
    {
        BLoop& l = loops[index];
        l.mode = mode;
        l.loopStart = l.workingStart = start;
        l.loopLength = l.workingLength = length;
        l.loopCount = count;
        l.alternatingLoop = alternating;
    }

    BSamplePoolItem* sample = nullptr;
    std::unique_ptr<BVoice> voice;
    BLoop loops[kLoopsPerZone];
    BRenderContext context;
    std::vector<BBlockBuffer> windows;
};

} // namespace voicestest
