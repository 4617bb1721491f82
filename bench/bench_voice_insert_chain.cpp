// The voice insert chain: 64 mono voices of one group, each through its
// copies of 8 test effects (a modulated filter stand-in, gains, a stereo
// modeller that makes the voice stereo, a tail) split by the amplifier, on
// 1,024-frame blocks. Per voice: the source's audio copied in, the pre part,
// the amplifier's gain ramp, the post part, the stamp moved on. Items per
// second count voice frames.

#include "bench_buffers.h"
#include "bench_engine.h"
#include "engine/model/group.h"
#include "engine/voices/tests/insert_chain_harness.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace chaintest;

constexpr int32_t kVoices = 64;
constexpr int32_t kFrames = 1024;

void voiceInsertChain(benchmark::State& state)
{
    bench::sharedPools();
    gPreferences.numCPUsInUse = 1;
    ChainHarness harness(1);
    BGroup group;
    group.fxIdxAmpSplitPoint = 4;

    const int32_t classes[8] = {effectClass(8, 19), kGainClass, kModellerClass, kGainClass,
                                kGainClass,         kGainClass, effectClass(7), kGainClass};
    std::vector<std::unique_ptr<TestEffect>> prototypes;
    for (int32_t s = 0; s < 8; ++s) {
        prototypes.push_back(std::make_unique<TestEffect>(classes[s]));
        prototypes.back()->gain = s % 2 ? 0.999f : 1.001f;
    }
    prototypes[5]->tailBlocks = 2;

    struct alignas(16) CopyStorage {
        unsigned char bytes[sizeof(TestEffect)];
    };
    std::vector<CopyStorage> storage(size_t(kVoices) * 8);
    std::vector<BVoice> voices(kVoices);
    for (int32_t v = 0; v < kVoices; ++v) {
        voices[v].address = 0;
        voices[v].groupIndex = 0;
        voices[v].group = &group;
        for (int32_t s = 0; s < 8; ++s)
            voices[v].effectCopies[s] = prototypes[s]->cloneInto(storage[size_t(v) * 8 + s].bytes);
    }

    benchbuffers::AlignedBlock source;
    float* const* buffers = harness.dsp.voiceBuffersA[0];
    BRenderContext& context = harness.contexts[0];
    BThreadClock& stamps = harness.dsp.threadClocks[0];
    for (auto _ : state) {
        for (BVoice& voice : voices) {
            harness.writeModulation(0, 24, 0, 0.5f, false);
            std::memcpy(buffers[0], source.data, kFrames * sizeof(float));
            voice.preChainSignal = 1;
            voice.postChainSignal = 0;
            int32_t n = ProcessVoiceInsertChain(harness.dsp, &harness.services, context, voice, kFrames, 1, true, nullptr);
            for (int32_t c = 0; c < n; ++c)
                ApplyGainRamp(buffers[c], 0.8f, nullptr, kFrames);
            n = ProcessVoiceInsertChain(harness.dsp, &harness.services, context, voice, kFrames, n, false, nullptr);
            benchmark::DoNotOptimize(n);
            stamps.renderSerial = nextModStamp(stamps.renderSerial);
            harness.dsp.modBuffers.element(0)->nextBuffer = 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames);

    for (BVoice& voice : voices)
        for (BSoundObj* copy : voice.effectCopies)
            copy->~BSoundObj();
}
BENCHMARK(voiceInsertChain)->Unit(benchmark::kMicrosecond);

} // namespace
