#include "engine/model/dsp.h"

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"

#include <algorithm>

BDsp::BDsp(int32_t processingThreads)
    : threads_(std::clamp(processingThreads, 1, kMaxProcessingThreads))
{
    modBuffers.setPool(globalObjectPool());
    if (modBuffers.create(threads_) != kHeapOk)
        throw BEngineMemoryError("the render threads' modulation buffers could not be allocated");

    scratchBlock_.setPool(globalObjectPool());
    if (scratchBlock_.alloc(uint32_t(threads_) * kScratchBytesPerThread, false) != kHeapOk)
        throw BEngineMemoryError("the render threads' scratch memory could not be allocated");

    auto* at = static_cast<float*>(scratchBlock_.data());
    for (int32_t t = 0; t < threads_; ++t) {
        for (float*& buffer : voiceBuffersA[t]) {
            buffer = at;
            at += kBlockFrames;
        }
        for (float*& buffer : voiceBuffersB[t]) {
            buffer = at;
            at += kBlockFrames;
        }
        speedBuffers[t] = at;
        at += kBlockFrames;
        for (float*& buffer : modBuffers.element(t)->controlBuffers) {
            buffer = at;
            at += kControlBufferFrames;
        }
    }
}

BDsp::~BDsp() = default;

void BDsp::noteVoiceStarted(BVoice*) noexcept {}

bool BDsp::resizeVoiceStructures()
{
    bool ok = true;
    for (auto& kind : threadPools)
        for (int32_t t = 0; t < threads_; ++t)
            if (kind[t].capacity() == 0)
                ok = (voiceCapacity == 0 || kind[t].create(int32_t(voiceCapacity), globalObjectPool())) && ok;
            else
                ok = kind[t].resize(int32_t(voiceCapacity), &jobQueue()) && ok;
    return ok;
}

void BDsp::advanceBlock() noexcept
{
    for (BPeakMeter& meter : editedGroupMeters)
        meter.advance();
}

int32_t configuredProcessingThreads() noexcept
{
    return std::clamp(gPreferences.numCPUsInUse, 1, kMaxProcessingThreads);
}
