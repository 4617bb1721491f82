#pragma once
// The partitioned convolution cores of the convolution effect:
//
// - Convolver: zero latency. Taps 0 .. 127 run in the time domain; the rest
//   of the impulse response is cut into uniform partitions of up to seven
//   sizes, each stage transformed by our own radix-2 transform whose work
//   for a block is spread over the samples that follow it at fixed
//   per-sample quotas, so that no call does a whole large transform at once.
// - Convolver_with_Latency: the same engine without the head, for a latency
//   L of 128 .. 4096 (powers of two); output = the convolution delayed by L.
// - Convolver_FFTW: partitions transformed by FFTW the moment a partition
//   block completes; latency 0 (with a 64-tap head), 64, 128 .. 4096.
//
// Lifecycle (EffectBase): init, setImpulseResponse (requiredMemory first
// when the caller lends the memory), prepare (sample rate, block size,
// option), start, process per block, stop, deinit, destruction. A core that
// was never given an impulse response outputs silence.
//
// Each core keeps one memory block that holds every buffer it runs on;
// process never allocates, locks or calls the system. One or two channels,
// convolved apart (no cross terms).
//
// Threads: preparation (requiredMemory, setImpulseResponse, init, deinit)
// on a control thread; process and reset on the audio thread, never at the
// same time as anything else on the same core. FFTW plans are made and
// destroyed under the process-wide planner lock.

#include "engine/effects/convolution/partition_plans.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace qv::memory {

// An empty base whose class-level allocation is Alignment-byte aligned.
template <std::size_t Alignment>
struct aligned_object {
    static void* operator new(std::size_t size) { return ::operator new(size, std::align_val_t(Alignment)); }
    static void operator delete(void* p) noexcept { ::operator delete(p, std::align_val_t(Alignment)); }
    static void* operator new(std::size_t, void* at) noexcept { return at; }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace qv::memory

struct fftwf_plan_s;

namespace QV::DSP {

class TimeInfoListener {
public:
    virtual ~TimeInfoListener() = default;
    // Host time information; the convolution cores have none to give or take.
    virtual int32_t timeInfoFlags() const noexcept { return 0; }
    virtual void tempoChanged() noexcept {}
    virtual void transportChanged() noexcept {}
    virtual void positionChanged() noexcept {}
};

class EffectBase : public qv::memory::aligned_object<64>, public TimeInfoListener {
public:
    enum InitState : int32_t { constructed = 0, initialised = 1, prepared = 2 };
    enum RunState : int32_t { stopped = 0, stopping = 1, running = 2 };

    // Only in state constructed: initialised, stopped, rate 1, block 1;
    // onInit, onStop (false); answers onInit. Else false.
    bool init() noexcept;
    // Prepared; a new rate or block size is stored and passed to onPrepare;
    // then reset in every case.
    void prepare(float rate, int32_t block, int32_t option) noexcept;
    void start(bool soft) noexcept;
    void stop(bool soft) noexcept;
    void deinit() noexcept;

    virtual bool onInit() noexcept = 0;
    virtual void onDeinit() noexcept = 0;
    virtual void onPrepare(float rate, int32_t block, int32_t option) noexcept = 0;
    virtual void reset() noexcept = 0;
    virtual void onStart(bool soft) noexcept = 0;
    virtual void onStop(bool soft) noexcept = 0;

    float sampleRate = 1.0f;
    int32_t blockSize = 1;
    int32_t option = 1;
    int32_t initState = constructed;
    int32_t runState = stopped;
};

namespace detail {

class MemoryLayout;

// The memory block of a core: lent by the caller or owned.
struct CoreMemory {
    ~CoreMemory() { release(); }
    void release() noexcept;
    // An owned block of `bytes` (64-byte aligned); false when refused.
    bool allocate(int64_t bytes) noexcept;
    void lend(void* block) noexcept;
    // The 64-byte aligned start inside the block.
    unsigned char* base() const noexcept;

    void* block = nullptr;
    bool owned = false;
};

// One stage of the own-transform engine (pointers into the memory block).
struct OwnStage {
    int32_t size = 0, count = 0;     // N, P
    int32_t firstTap = 0;            // A: first impulse tap the stage covers
    int32_t delay = 0;               // T: where that tap reaches the output
    int32_t log2Points = 0;          // log2(2N)
    int32_t forwardOps = 0, inverseOps = 0;
    int32_t forwardQuota = 0;        // operations per sample before the product
    int32_t productQuota = 0;        // four-bin steps per sample of the product
    int32_t inverseQuota = 0;        // operations per sample after the product
    int32_t olderQuota = 0;          // four-bin steps per sample of older partitions
    int32_t slack = 0;               // F: samples reserved for the product
    const uint32_t* bitReverse = nullptr; // 2N entries
    const float* cosine = nullptr;   // 2N entries
    const float* negSine = nullptr;  // 2N entries
    const uint32_t* forwardList = nullptr;
    const uint32_t* inverseList = nullptr;
    // Per channel.
    float* spectraRe[2] = {}; float* spectraIm[2] = {};   // P x N, scaled by 1 / 2N
    float* delayRe[2] = {}; float* delayIm[2] = {};       // P slots x N
    float* workRe[2] = {}; float* workIm[2] = {};         // forward work area, 2N
    float* inverseRe[2] = {}; float* inverseIm[2] = {};   // inverse work area, 2N
    float* olderRe[2][2] = {}; float* olderIm[2][2] = {}; // two older-partition sums, N
    // Run-time counters.
    int32_t cycleStart = 0;          // ring position where the running cycle began
    int32_t newestSlot = 0;
    int32_t current = 0;             // which older sum the running cycle's product reads
    int32_t forwardDone = 0, productDone = 0, inverseDone = 0, olderDone = 0;
};

// The engine shared by Convolver and Convolver_with_Latency.
class OwnTransformEngine {
public:
    // Bytes needed for `plan` with `channels` channels and a head of
    // `head` taps (128 or 0).
    static int64_t requiredMemory(const PartitionPlan& plan, int32_t channels, int32_t head, int32_t latency) noexcept;
    // Prepares from the impulse channels into the memory; false on failure
    // (nothing then runs).
    bool prepare(const float* const* channels, int32_t channelCount, int32_t length, int32_t planIndex,
                 const PartitionPlan& plan, int32_t head, int32_t latency, CoreMemory& memory, void* lent);
    void reset() noexcept;
    void process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept;
    bool ready() const noexcept { return stageCount_ > 0; }
    void release() noexcept { stageCount_ = 0; previousPlan_ = -1; }
    int32_t previousPlanIndex() const noexcept { return previousPlan_; }

    PartitionPlan plan;

private:
    void layout(unsigned char* base, bool build) noexcept;
    void layoutInto(MemoryLayout& into, bool build) noexcept;
    void stageWork(OwnStage& s, int32_t elapsed, int32_t frames) noexcept;
    void runForward(OwnStage& s, int32_t channel, int32_t from, int32_t to) noexcept;
    void runProduct(OwnStage& s, int32_t channel, int32_t from, int32_t to) noexcept;
    void runInverse(OwnStage& s, int32_t channel, int32_t from, int32_t to) noexcept;
    void runOlder(OwnStage& s, int32_t channel, int32_t from, int32_t to) noexcept;

    int32_t channels_ = 0;
    int32_t head_ = 0;
    int32_t latency_ = 0;
    int32_t stageCount_ = 0;
    int32_t previousPlan_ = -1;
    int32_t previousChannels_ = 0;
    int32_t ringLength_ = 0;
    int32_t mask_ = 0;
    int32_t position_ = 0;
    float* inputRing_[2] = {};
    float* outputRing_[2] = {};
    float* headTaps_[2] = {};       // taps 0 .. head - 1
    float* history_[2] = {};        // 2 x head floats, doubled window
    int32_t historyAt_ = 0;
    OwnStage stages_[PartitionPlan::kMaxStages];
};

} // namespace detail

namespace detail {

// What the two own-transform cores share: the engine, its memory block,
// the lifecycle slots and the block processing.
class OwnTransformCore : public EffectBase {
public:
    ~OwnTransformCore() override;

    // Replaces `frames` samples of the outputs; a second output of a
    // one-channel core gets the same samples. Silence without a plan.
    void process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept;

    bool onInit() noexcept override;
    void onDeinit() noexcept override;
    void onPrepare(float, int32_t, int32_t) noexcept override {}
    void reset() noexcept override { engine_.reset(); }
    void onStart(bool) noexcept override {}
    void onStop(bool) noexcept override {}

    bool hasPlan() const noexcept { return engine_.ready(); }
    const PartitionPlan& plan() const noexcept { return engine_.plan; }
    int32_t planIndex = -1;
    int32_t previousPlanIndex = -1;
    int32_t channelCount = 0;

protected:
    OwnTransformCore() noexcept = default;
    // The bytes for the row of `kind` at `latency` that covers `length`;
    // 0 when no row does or the channel count is not 1 or 2.
    static int64_t memoryFor(PlanTable kind, int32_t latency, int32_t head, int64_t length, int32_t channels);
    void prepareFrom(PlanTable kind, int32_t latency, int32_t head, const float* const* channels, int32_t count,
                     int64_t length, void* memory);

    OwnTransformEngine engine_;
    CoreMemory memory_;
};

} // namespace detail

class Convolver final : public detail::OwnTransformCore {
public:
    static constexpr int32_t kHeadLength = 128;

    // Bytes the memory block needs; 0 for a channel count other than 1 or 2.
    static int64_t requiredMemory(int64_t length, int32_t channels)
    {
        return memoryFor(PlanTable::ownZeroLatency, 0, kHeadLength, length, channels);
    }
    // channels: one or two arrays of `length` floats (read during the call
    // only); memory: a block of at least requiredMemory bytes, 16-byte
    // aligned, alive until deinit, or null to let the core allocate.
    void setImpulseResponse(const float* const* channels, int32_t count, int64_t length, void* memory)
    {
        prepareFrom(PlanTable::ownZeroLatency, 0, kHeadLength, channels, count, length, memory);
    }
};

class Convolver_with_Latency final : public detail::OwnTransformCore {
public:
    // 0 for a latency other than 128, 256, 512, 1024, 2048, 4096.
    static int64_t requiredMemory(int64_t length, int32_t channels, int32_t latency)
    {
        return memoryFor(PlanTable::ownWithLatency, latency, 0, length, channels);
    }
    // Nothing for an unsupported latency.
    void setImpulseResponse(const float* const* channels, int32_t count, int64_t length, int32_t latency,
                            void* memory)
    {
        prepareFrom(PlanTable::ownWithLatency, latency, 0, channels, count, length, memory);
    }
    // 2 x the first partition size; 0 without a plan.
    int32_t latency() const noexcept { return engine_.ready() ? 2 * engine_.plan.firstSize() : 0; }
};

class Convolver_FFTW final : public EffectBase {
public:
    static constexpr int32_t kHeadLength = 64;

    Convolver_FFTW() noexcept = default;
    ~Convolver_FFTW() override;

    // 0 for a latency other than 0, 64, 128 .. 4096.
    static int64_t requiredMemory(int64_t length, int32_t channels, int32_t latency);
    void setImpulseResponse(const float* const* channels, int32_t channelCount, int64_t length, int32_t latency,
                            void* memory);
    void process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept;

    bool onInit() noexcept override;
    void onDeinit() noexcept override;
    void onPrepare(float, int32_t, int32_t) noexcept override {}
    void reset() noexcept override;
    void onStart(bool) noexcept override {}
    void onStop(bool) noexcept override {}

    bool hasPlan() const noexcept { return stageCount_ > 0; }
    int32_t planIndex = -1;
    int32_t previousPlanIndex = -1;
    int32_t channelCount = 0;
    int32_t latency = 0;
    const PartitionPlan& plan() const noexcept { return plan_; }

    struct Stage {
        int32_t size = 0, count = 0, delay = 0;
        int32_t outputOffset = 0;  // T - N + 1 from the read position
        int32_t olderQuota = 0;    // four-bin steps per sample
        int32_t olderDone = 0;
        int32_t newestSlot = 0;
        float scale = 0.0f;
        fftwf_plan_s* forward = nullptr;
        fftwf_plan_s* inverse = nullptr;
        float* spectraRe[2] = {}; float* spectraIm[2] = {};
        float* delayRe[2] = {}; float* delayIm[2] = {};
        float* accRe[2] = {}; float* accIm[2] = {};   // N + 1 bins
        float* window[2] = {};                        // 2N
        float* inverseOut[2] = {};                    // 2N
    };

private:
    void destroyPlans() noexcept;
    void layout(unsigned char* base) noexcept;
    void completeBlock(Stage& s, int32_t channel, int32_t end) noexcept;

    PartitionPlan plan_;
    int32_t stageCount_ = 0;
    int32_t plannedStages_ = 0;
    int32_t previousChannels_ = 0;
    int32_t head_ = 0;
    int32_t inputLength_ = 0, outputLength_ = 0;
    int32_t writeAt_ = 0, readAt_ = 0;
    float* inputRing_[2] = {};
    float* outputRing_[2] = {};
    float* headTaps_[2] = {};
    float* history_[2] = {};
    int32_t historyAt_ = 0;
    Stage stages_[PartitionPlan::kMaxStages];
    detail::CoreMemory memory_;
};

} // namespace QV::DSP
