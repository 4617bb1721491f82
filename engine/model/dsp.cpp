#include "engine/model/dsp.h"

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

BDsp::BDsp(int32_t processingThreads)
    : threads_(std::clamp(processingThreads, 1, kMaxProcessingThreads))
{
    for (int32_t t = 0; t < kMaxProcessingThreads; ++t)
        voiceBuffersA[t] = laneBuffers_[t][0];
    modBuffers.setPool(globalObjectPool());
    if (modBuffers.create(threads_) != kHeapOk)
        throw BEngineMemoryError("the render threads' modulation buffers could not be allocated");

    scratchBlock_.setPool(globalObjectPool());
    // A cache line more than the rows need, so that the rows start on one:
    // a pool block starts 16 bytes into a line, and every 64-byte access to
    // a work buffer would then span two lines.
    if (scratchBlock_.alloc(uint32_t(threads_) * kScratchBytesPerThread + kScratchAlignment, false) != kHeapOk)
        throw BEngineMemoryError("the render threads' scratch memory could not be allocated");

    auto* at = scratchRows();
    for (int32_t t = 0; t < threads_; ++t) {
        for (float*& buffer : laneBuffers_[t][0]) {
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

    // The lanes' sets lie in zero-filled memory, which is what a fresh set
    // holds (no buffer, every stamp 0): only what the lanes use is touched.
    static_assert(std::is_aggregate_v<BModBufferManager> && std::is_trivially_destructible_v<BModBufferManager>);
    constexpr uint32_t kSetBytes = (sizeof(BModBufferManager) + 63u) & ~63u;
    const uint32_t lanes = uint32_t(threads_) * uint32_t(kVoiceLanes - 1);
    laneBlock_.setPool(globalObjectPool());
    // Likewise a line more, so that the sets and the buffers after them
    // start on lines.
    if (laneBlock_.alloc(lanes * kSetBytes + uint32_t(threads_) * kLaneFloatsPerThread * uint32_t(sizeof(float))
                             + kScratchAlignment,
                         true)
        != kHeapOk)
        throw BEngineMemoryError("the render threads' voice lanes could not be allocated");
    auto* sets = reinterpret_cast<unsigned char*>(lineStart(laneBlock_.data()));
    at = reinterpret_cast<float*>(sets + lanes * kSetBytes);
    for (int32_t t = 0; t < threads_; ++t) {
        laneModBuffers_[t][0] = modBuffers.element(t);
        currentModBuffers_[t] = modBuffers.element(t);
        for (int32_t lane = 1; lane < kVoiceLanes; ++lane) {
            for (float*& buffer : laneBuffers_[t][lane]) {
                buffer = at;
                at += kBlockFrames;
            }
            auto* set = std::launder(reinterpret_cast<BModBufferManager*>(sets));
            sets += kSetBytes;
            laneModBuffers_[t][lane] = set;
            for (float*& buffer : set->controlBuffers) {
                buffer = at;
                at += kControlBufferFrames;
            }
        }
    }
}

BDsp::~BDsp() = default;

void BDsp::noteVoiceStarted(BVoice*) noexcept {}

bool BDsp::resizeVoiceStructures()
{
    // The chunks of every pool that grows are made here and linked in by one
    // engine job: a job per pool waited out an audio block each, four per
    // render thread, and held up every load of an instrument.
    using Pool = ChunkedRecordPool<BMeasuredGroup>;
    Pool::Growth growths[kThreadPoolKinds][kMaxProcessingThreads];
    const int32_t count = int32_t(voiceCapacity);
    bool ok = true;
    bool growing = false;
    for (int32_t k = 0; k < kThreadPoolKinds; ++k)
        for (int32_t t = 0; t < threads_; ++t) {
            Pool& pool = threadPools[k][t];
            if (pool.capacity() == 0)
                ok = (count == 0 || pool.create(count, globalObjectPool())) && ok;
            else if (count > pool.capacity()) {
                if (pool.prepareGrowth(count, growths[k][t]))
                    growing = true;
                else
                    ok = false;
            } else
                ok = pool.resize(count, nullptr) && ok; // shrinking is done in place, without a job
        }
    if (growing)
        jobQueue().runSync([this, &growths]() noexcept {
            for (int32_t k = 0; k < kThreadPoolKinds; ++k)
                for (int32_t t = 0; t < threads_; ++t)
                    threadPools[k][t].attachGrowth(growths[k][t]);
        });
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
