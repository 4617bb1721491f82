#pragma once
// TM3ResourceManager: the per-instrument pool of prepared time-stretch
// voices of the time machine pro, made from the global object pool with the
// engine's sample rate and destroyed with the program.
//
// Each slot (TM3VoiceData) holds one instance of the time-stretching kit,
// reached through the wrapper of its kind (0 efficient, 1 high quality), and
// one output buffer. A playing voice borrows a ready slot for its lifetime.
// Two slots more than the maximum are kept per kind in use, so that a new
// voice finds one while a stolen voice fades out. Every voice's input is
// staged in its render thread's own region of one staging block.
//
// Slot states: 0 in use, 1 ready, 2 empty. acquire and detach change a
// state by compare-and-swap only (render threads); every other operation
// runs under the manager's mutex on a control thread. Kit instances and
// buffers are made ahead of use, never on the audio thread.
//
// The kit takes no allocator of ours, so its bytes are not counted (kit
// bytes stay 0); the wrappers' bytes and the buffers are.

#include "engine/memory/heap_mem.h"
#include "platform/timestretch/time_stretcher.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

struct BVoice;

// How the manager makes kit instances: the Rubber Band kit by default, a
// fake in tests.
using TM3KitFactory = std::unique_ptr<platform::timestretch::TimeStretcher> (*)(
    platform::timestretch::StretchKind kind, int32_t channels, float sampleRate);

// The program's calls to a kit instance. Without an instance every
// operation answers -1, 0 or nothing as its table says.
class BTM3ElastiqueBaseWrapper {
public:
    virtual ~BTM3ElastiqueBaseWrapper() = default;

    // A kit instance of the wrapper's kind; 0 on success.
    int32_t create(int32_t channels, float sampleRate, TM3KitFactory factory) noexcept;
    // Releases the instance; -1 without one.
    int32_t destroy() noexcept;
    // The first feed, high-quality form.
    int32_t preProcess(const float* const* inputs, int32_t frames, float* const* outputs, int32_t capacity) noexcept;
    // The first feed, efficient form (`flag` 1).
    int32_t preProcess(const float* const* inputs, int32_t frames, float* const* outputs, int32_t capacity,
                       int32_t flag) noexcept;
    int32_t processStep() noexcept;
    int32_t processInput(const float* const* inputs, int32_t frames) noexcept;
    int32_t getOutput(float* const* outputs, int32_t capacity) noexcept;
    int32_t stepCount() const noexcept;
    int32_t preProcessFrames() const noexcept;
    int32_t inputFramesNeeded() const noexcept;
    int32_t maxFramesNeeded(float stretch, float pitch) const noexcept;
    int32_t setStretchPitch(float& stretch, float pitch) noexcept;
    void reset() noexcept;
    double inputPosition() const noexcept;
    int32_t flush(float* const* outputs, int32_t capacity) noexcept;
    // High-quality kind only; the efficient wrapper answers 0.
    virtual int32_t setFormant(float factor, float shift) noexcept;
    virtual int32_t setEnvelopeOrder(int32_t order) noexcept;
    bool hasInstance() const noexcept { return kit_ != nullptr; }
    platform::timestretch::TimeStretcher* instance() const noexcept { return kit_.get(); }

protected:
    virtual platform::timestretch::StretchKind kind() const noexcept = 0;

private:
    std::unique_ptr<platform::timestretch::TimeStretcher> kit_;
};

class BTM3ElastiqueProWrapper final : public BTM3ElastiqueBaseWrapper {
protected:
    platform::timestretch::StretchKind kind() const noexcept override
    {
        return platform::timestretch::StretchKind::highQuality;
    }
};

class BTM3ElastiqueEfficientWrapper final : public BTM3ElastiqueBaseWrapper {
public:
    int32_t setFormant(float, float) noexcept override { return 0; }
    int32_t setEnvelopeOrder(int32_t) noexcept override { return 0; }

protected:
    platform::timestretch::StretchKind kind() const noexcept override
    {
        return platform::timestretch::StretchKind::efficient;
    }
};

// One prepared time-stretch voice.
struct TM3VoiceData {
    static constexpr int32_t kInUse = 0, kReady = 1, kEmpty = 2;
    static constexpr int32_t kMaxChannels = 16;

    TM3VoiceData() noexcept = default;
    // Takes the other's kit, wrappers and buffer, leaving it empty.
    TM3VoiceData(TM3VoiceData&& other) noexcept;
    TM3VoiceData(const TM3VoiceData&) = delete;
    TM3VoiceData& operator=(const TM3VoiceData&) = delete;
    ~TM3VoiceData() { destroy(); }

    // Builds the kit instance of `kind` and the output buffer; ready on
    // success. False, the slot empty, on failure.
    bool create(int32_t kind, TM3KitFactory factory) noexcept;
    // Empty: kit and wrapper released, buffer freed, byte counts 0.
    void destroy() noexcept;
    BTM3ElastiqueBaseWrapper* wrapper() const noexcept
    {
        return kind == 1 ? static_cast<BTM3ElastiqueBaseWrapper*>(quality) : efficient;
    }
    int64_t bytes() const noexcept { return wrapperBytes + kitBytes + int64_t(outputBlock.size()); }

    BVoice* owner = nullptr;
    std::atomic<int32_t> state{kEmpty};
    float sampleRate = 44100.0f;
    int32_t bufferFrames = 0;
    int32_t kind = 0;
    float* channels[kMaxChannels] = {};
    BTM3ElastiqueProWrapper* quality = nullptr;
    BTM3ElastiqueEfficientWrapper* efficient = nullptr;
    BHeapMemAligned outputBlock;
    int32_t channelCapacity = 2;
    int64_t wrapperBytes = 0;
    int64_t kitBytes = 0;
};

class TM3ResourceManager {
public:
    static constexpr int32_t kSlots = 256;
    static constexpr int32_t kKinds = 2;
    // The voice maximum of each kind a new instrument starts with.
    static constexpr int32_t kDefaultMaxVoices[kKinds] = {8, 4};
    // Spare slots kept per kind in use.
    static constexpr int32_t kSpareSlots = 2;
    // Render contexts: the audio thread (0) and the auxiliary threads 1 .. 16.
    static constexpr int32_t kRenderContexts = 17;
    static constexpr float kMinimumStretch = 0.05f;
    static constexpr float kMaximumPitch = 2.0f;
    // Buffer frames when the kit gives no bound.
    static constexpr int32_t kFallbackFrames = 65536;

    explicit TM3ResourceManager(double sampleRate) noexcept;
    ~TM3ResourceManager();
    TM3ResourceManager(const TM3ResourceManager&) = delete;
    TM3ResourceManager& operator=(const TM3ResourceManager&) = delete;

    // The kit later slots are made with (tests put a fake in); set it while
    // the manager is inactive.
    void setKitFactory(TM3KitFactory factory) noexcept { factory_ = factory; }

    // A ready slot of `kind`, now in use (compare-and-swap; any thread);
    // null while inactive or when none is ready.
    TM3VoiceData* acquire(int32_t kind) noexcept;
    // Gives a slot back: ready again, without owner (compare-and-swap).
    static void detach(TM3VoiceData& slot) noexcept;
    // Ready slots of `kind`, less the two spares unless `exact`; 0 while
    // inactive. Any thread (a snapshot).
    int32_t freeCount(int32_t kind, bool exact = false) const noexcept;
    // Slots of `kind` that are not empty, less the spares, at least 0; 0
    // while inactive.
    int32_t voiceCount(int32_t kind) const noexcept;
    int32_t maxVoices(int32_t kind) const noexcept;
    void setMaxVoices(int32_t kind, int32_t count) noexcept;
    // The voice-maximum service: stores n held within 1 .. 128 and, while
    // active, applies it at once; true when the kind now holds n voices
    // (false for another kind).
    bool setVoiceMaximum(int32_t kind, int32_t n);
    // The voice count while active, else the stored maximum.
    int32_t voiceMaximum(int32_t kind) const noexcept;
    bool isActive() const noexcept { return active_.load(std::memory_order_acquire); }
    int32_t channelCount() const noexcept { return channels_; }
    int32_t bufferFrames() const noexcept { return bufferFrames_; }
    double sampleRate() const noexcept { return sampleRate_; }

    // Measures the kit, sizes the staging block (channels × render contexts
    // × buffer frames floats) and the 256 slot records; active on success.
    // False, inactive, when the memory cannot be had.
    bool allocateBuffers(int32_t channels);
    // Makes empty slots of `kind` ready, or empties ready ones (never one in
    // use), towards count + 2 slots (0 for a count of 0), in one pass.
    // Answers the slots the kind holds afterwards; 0 while inactive.
    int32_t setVoiceCount(int32_t kind, int32_t count);
    // Inactive; every slot emptied, the array and the staging block freed.
    // Voices must be held off (engine or slot lock).
    void releaseAll();
    // A rate more than 0.01 Hz away: the pool is rebuilt at it with the
    // same voice counts. True when the rate changed.
    bool setSampleRate(double rate);
    // Bytes in use: the staging block and every slot's buffer and wrapper.
    int64_t memoryUsed() const noexcept;

    // The staging input of channel c for render context t (0 .. 16), the
    // manager's buffer frames long; null while inactive or out of range.
    float* stagingInput(int32_t context, int32_t channel) const noexcept;
    TM3VoiceData* slot(int32_t index) const noexcept;
    int32_t slotCount() const noexcept { return slots_.elementCount(); }

private:
    int32_t voiceCountLocked(int32_t kind) const noexcept;
    void releaseAllLocked() noexcept;
    bool allocateBuffersLocked(int32_t channels);
    int32_t setVoiceCountLocked(int32_t kind, int32_t count);

    std::atomic<bool> active_{false};
    int32_t maxVoices_[kKinds] = {kDefaultMaxVoices[0], kDefaultMaxVoices[1]};
    int32_t kindChannels_[kKinds] = {2, 2};
    double sampleRate_;
    int32_t bufferFrames_ = 0;
    int32_t channels_ = 0;
    mutable std::mutex mutex_;
    BHeapMemAligned staging_;
    int64_t memory_ = 0;
    BHeapArray<TM3VoiceData> slots_;
    TM3KitFactory factory_;
};
