#pragma once
// A headless stand-in for the voice render around the insert chain: per
// render thread a context, the engine's 16 channel buffers and modulation
// table; per voice a sine into the channel buffers, the pre part, the
// amplifier (gain ramp and balance), the post part, the sum into an output
// buffer, and the thread's voice stamp moved on after the voice. Test
// effects stand in for the real ones: one configurable class that can gain,
// fan one channel out (panner), hold a tail for k blocks, record what the
// chain told it, and burn clock time for the load display.
//
// Used by the insert-chain tests and benchmark; needs the global pools.

#include "engine/effects/effect_base.h"
#include "engine/model/dsp.h"
#include "engine/model/tests/test_dsp.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/render_context.h"
#include "engine/render/render_kernels.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_insert_chain.h"
#include "varave/gp/clock.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace chaintest {

// Module class ids (family 4) of the kinds the chain treats apart.
constexpr int32_t effectClass(int32_t kind, int32_t subtype = 0) { return 0x40000 | (kind << 8) | subtype; }
constexpr int32_t kGainClass = effectClass(34);
constexpr int32_t kPannerClass = effectClass(6);
constexpr int32_t kModellerClass = effectClass(10);
constexpr int32_t kSendLevelsClass = effectClass(12);

using enginetest::TestDsp;


class TestEffect final : public BEffectBase, public BFXMeterSource {
public:
    static constexpr int32_t kMaxBindings = 16;
    struct Binding {
        int32_t destination = 0;
        const float* buffer = nullptr;
        bool constant = false;
    };

    explicit TestEffect(int32_t effectClassId) { classId = effectClassId; }
    TestEffect(const TestEffect&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // Gain on every output channel; a panner (pannerOutputs > 0) puts
    // channel 0 × (k + 1) into output k instead. Input 0 is read before
    // any output is written, as in-place processing requires.
    void process(BRenderContext& context, bool) noexcept override
    {
        ++processed;
        seenJobOffer = context.sectionJobOffer != nullptr;
        seenInputs = inputChannelCount;
        seenOutputs = outputChannelCount;
        seenFrames = frameCount;
        seenInputActive = inputActive != 0;
        for (int32_t i = 0; i < frameCount; ++i) {
            const float first = inputs[0][i];
            for (int32_t c = 0; c < outputChannelCount; ++c)
                outputs[c][i] = pannerOutputs > 0 ? first * float(c + 1) : outputs[c][i] * gain;
        }
        if (clock && processMicros > 0)
            clock->advance(processMicros);
        // A tail sounds for tailBlocks blocks after the input went silent.
        if (inputActive) {
            tailLeft = tailBlocks;
            tailSounding = false;
        } else {
            tailSounding = tailLeft > 0;
            tailLeft = tailLeft > 0 ? tailLeft - 1 : 0;
        }
    }
    bool isSounding() const noexcept override { return inputActive != 0 || tailSounding; }
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        if (bindingCount < kMaxBindings)
            bindings[bindingCount++] = {destination, buffer, constant};
    }
    int32_t configuredOutputChannelCount() const noexcept override { return pannerOutputs; }
    const BFXMeterSource* meterSource() const noexcept override { return this; }
    float effectMeterValue(int32_t) const noexcept override { return meterValue; }
    float limiterGainReduction() const noexcept override { return 0.0f; }
    float legacyCompressorLevel() const noexcept override { return 0.0f; }

    void clearRecord() noexcept
    {
        processed = 0;
        bindingCount = 0;
        seenInputs = seenOutputs = seenFrames = -1;
    }

    float gain = 1.0f;
    int32_t pannerOutputs = 0;
    int32_t tailBlocks = 0;
    int32_t tailLeft = 0;
    bool tailSounding = false;
    float meterValue = 0.0f;
    BManualClock* clock = nullptr;
    int64_t processMicros = 0;

    int32_t processed = 0;
    // The render offered its held-recursion job to this call.
    bool seenJobOffer = false;
    int32_t seenInputs = -1;
    int32_t seenOutputs = -1;
    int32_t seenFrames = -1;
    bool seenInputActive = false;
    Binding bindings[kMaxBindings];
    int32_t bindingCount = 0;
};

// The engine's side of the chain: profiling switch, block length and the
// voice send processor (recorded).
class TestServices final : public BVoiceChainServices {
public:
    bool isProfiling(bool) const noexcept override { return profiling; }
    double blockDurationMs() const noexcept override { return blockMs; }
    void sendVoice(BDsp&, BRenderContext&, uint32_t stamp, BVoice&, int32_t frames, int32_t channels,
                   BEffectBase& effect, int32_t slot, BFXDataCollector* tap) noexcept override
    {
        ++sends;
        sendStamp = stamp;
        sendFrames = frames;
        sendChannels = channels;
        sendEffect = &effect;
        sendSlot = slot;
        sendTap = tap;
    }

    bool profiling = false;
    double blockMs = 10.0;
    int32_t sends = 0;
    uint32_t sendStamp = 0;
    int32_t sendFrames = 0;
    int32_t sendChannels = 0;
    BEffectBase* sendEffect = nullptr;
    int32_t sendSlot = -1;
    BFXDataCollector* sendTap = nullptr;
};

// A group's effect (the prototype) and one voice copy of it, in storage
// that the copy lives in.
struct EffectPair {
    explicit EffectPair(int32_t effectClassId) : prototype(effectClassId) {}
    ~EffectPair()
    {
        if (copy)
            copy->~TestEffect();
    }
    EffectPair(const EffectPair&) = delete;
    EffectPair& operator=(const EffectPair&) = delete;

    TestEffect* makeCopy()
    {
        copy = static_cast<TestEffect*>(prototype.cloneInto(&storage));
        return copy;
    }

    TestEffect prototype;
    alignas(16) std::array<unsigned char, sizeof(TestEffect)> storage{};
    TestEffect* copy = nullptr;
};

class ChainHarness {
public:
    explicit ChainHarness(int32_t threads = 1) : dsp(threads)
    {
        for (int32_t t = 0; t < threads; ++t)
            contexts[t].threadIndex = t;
    }

    // Renders one voice on `thread` as the voice render does around the
    // chain and adds it into `output`; answers the channels after the chain.
    int32_t renderVoice(BVoice& voice, int32_t thread, int32_t frames, int32_t channels, float gain = 0.5f,
                        float pan = 0.0f, const BFXMeterChain* taps = nullptr) noexcept
    {
        float* const* buffers = dsp.voiceBuffersA[thread];
        const bool ended = voice.sourceEnded != 0;
        voice.postChainSignal = 0;
        voice.preChainSignal = ended ? 0 : 1;
        for (int32_t c = 0; c < kVoiceChannels; ++c)
            for (int32_t i = 0; i < kBlockFrames; ++i)
                buffers[c][i] = ended || c >= channels ? 0.0f : std::sin(0.05f * float(i + 1) + float(c));

        int32_t n = ProcessVoiceInsertChain(dsp, &services, contexts[thread], voice, frames, channels, true, taps);
        for (int32_t c = 0; c < n; ++c)
            ApplyGainRamp(buffers[c], gain, nullptr, frames);
        if (n == 2) {
            ApplyBalanceGain(buffers[0], nullptr, pan, 0, frames);
            ApplyBalanceGain(buffers[1], nullptr, pan, 1, frames);
        }
        n = ProcessVoiceInsertChain(dsp, &services, contexts[thread], voice, frames, n, false, taps);
        for (int32_t c = 0; c < n; ++c)
            for (int32_t i = 0; i < frames; ++i)
                output[c][i] += buffers[c][i];

        BThreadClock& stamps = dsp.threadClocks[thread];
        stamps.renderSerial = nextModStamp(stamps.renderSerial);
        // The next voice's modulators start again at the first buffer.
        dsp.modBuffers.element(thread)->nextBuffer = 0;
        return n;
    }

    // Claims the modulation entry (destination, slot) for the next voice
    // rendered on `thread`, filled with `value`.
    float* writeModulation(int32_t thread, int32_t destination, int32_t slot, float value, bool constant)
    {
        BModOutputSlot* entry = claimModBuffer(*dsp.modBuffers.element(thread), modDestinationKey(destination, slot),
                                               dsp.threadClocks[thread].renderSerial, constant);
        if (!entry)
            return nullptr;
        for (int32_t i = 0; i < kControlBufferFrames; ++i)
            entry->buffer[i] = value;
        return entry->buffer;
    }

    float* channel(int32_t thread, int32_t c) const noexcept { return dsp.voiceBuffersA[thread][c]; }

    TestDsp dsp;
    TestServices services;
    BRenderContext contexts[kMaxProcessingThreads];
    std::array<std::array<float, kBlockFrames>, kVoiceChannels> output{};
};

} // namespace chaintest
