#pragma once
// BDsp: the engine's first base. It holds the render memory that exists once
// per processing thread, the meters and display values the audio thread
// writes for the editor, and the engine's own meter data collectors.
//
// Everything is sized once, at construction, for the process-wide count P of
// processing threads (1 to 16): thread 0 is the audio thread, threads 1 to
// P - 1 the auxiliary render threads. Every per-thread table has 16 rows and
// only rows 0 to P - 1 point into memory; the others are null. All buffers of
// a thread are carved from one scratch block so that the threads never
// allocate while rendering.
//
// Threads: constructed and destroyed on the control thread. During a block
// every processing thread writes only its own rows; the editor reads
// editedGroupMeters, the bank of modDisplayBanks that is not being written,
// voiceStarted and the collectors without a lock and accepts stale values.
// resizeVoiceStructures runs under the engine lock.

#include "engine/memory/heap_mem.h"
#include "engine/dsp/peak_meter.h"
#include "engine/model/engine_records.h"
#include "engine/model/record_pool.h"
#include "engine/render/fx_data_collector.h"

#include <cstdint>
#include <new>

class BVoice;
class SyncJobExecutor;

inline constexpr int32_t kMaxProcessingThreads = 16;
// The preferences' processing-thread count (numCPUsInUse) held to 1 .. 16:
// what an engine is built for, and what objects made without an engine size
// their per-thread buffers by.
int32_t configuredProcessingThreads() noexcept;
// Frames of the largest block the render processes.
inline constexpr int32_t kBlockFrames = 1024;
inline constexpr int32_t kVoiceChannels = 16;
inline constexpr int32_t kControlBufferCount = 769;
inline constexpr int32_t kControlBufferFrames = 32;
inline constexpr int32_t kModOutputSlots = 3504;
// Per thread: 33 buffers of 1,024 floats and 769 control buffers of 32.
inline constexpr uint32_t kScratchFloatsPerThread =
    (2 * kVoiceChannels + 1) * kBlockFrames + kControlBufferCount * kControlBufferFrames;
inline constexpr uint32_t kScratchBytesPerThread = kScratchFloatsPerThread * sizeof(float);
static_assert(kScratchBytesPerThread == 233'600);

// The voice render may hold back up to this many voices on a thread, each
// with its own work buffers and modulation buffer set (a lane), so that
// their filters' recursions run side by side (eight at a time, sixteen with
// AVX-512); lane 0 is the thread's own. Voices without a held filter run
// that wait behind them take lanes too, hence more lanes than recursions:
// with twelve, a General MIDI block's voices without a filter filled the
// lanes first and a fifth of the recursions' vector lanes ran empty; since
// the held low-passes' designs are made together when their jobs run,
// twenty-eight (fuller flushes of sixteen) take 1-1.5 % less time in that
// file than twenty, and more take no less.
inline constexpr int32_t kVoiceLanes = 28;
// Per thread, lanes 1 .. kVoiceLanes - 1: 16 work buffers of 1,024 floats
// and 769 control buffers of 32 each.
inline constexpr uint32_t kLaneFloatsPerThread =
    uint32_t(kVoiceLanes - 1) * (kVoiceChannels * kBlockFrames + kControlBufferCount * kControlBufferFrames);

// Thrown by a constructor of the engine when its fixed memory (render
// blocks, workspaces, pools) cannot be had: no engine is made.
class BEngineMemoryError final : public std::bad_alloc {
public:
    explicit BEngineMemoryError(const char* what) noexcept : what_(what) {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;
};

// A modulation-output slot: a modulator of the voice being rendered binds its
// output buffer here; a reader takes the buffer only while ownerTag equals
// its thread's render serial.
struct BModOutputSlot {
    float* buffer = nullptr;
    int32_t ownerTag = 0;
    uint8_t inUse = 0;
};

// One processing thread's control-rate buffers and modulation-output slots.
struct BModBufferManager {
    // The next free control buffer; the render sets it to 0 before each voice.
    uint32_t nextBuffer = 0;
    float* controlBuffers[kControlBufferCount] = {};
    BModOutputSlot slots[kModOutputSlots] = {};
    // Claims refused because the voice render had used every buffer; the
    // targets concerned were left out of that render.
    uint32_t refusedClaims = 0;
};
// Zero bytes are a fresh manager (no buffer, no slot in use): the managers of
// the threads that render nothing stay out of memory.
template <>
struct BHeapArrayZeroDefault<BModBufferManager> : std::true_type {};

// A current value of a modulation source for the editor, with a freshness
// count (0: nothing to show).
struct BModDisplayEntry {
    float value = 0.0f;
    int16_t count = 0;
};

struct BThreadClock {
    uint32_t frameClock = 1;
    uint32_t renderSerial = 1; // skips 0 when it wraps
};

class BDsp {
    // First, so that every buffer below can point into it.
    BHeapMem scratchBlock_;
    // The voice lanes' modulation buffer sets and buffers, zero-filled:
    // pages of lanes a thread never holds voices in stay untouched.
    BHeapMem laneBlock_;
    int32_t threads_;
    float* laneBuffers_[kMaxProcessingThreads][kVoiceLanes][kVoiceChannels] = {};
    BModBufferManager* laneModBuffers_[kMaxProcessingThreads][kVoiceLanes] = {};
    BModBufferManager* currentModBuffers_[kMaxProcessingThreads] = {};

public:
    static constexpr int32_t kThreadPoolKinds = 4;

    // Sizes everything for `processingThreads` (clamped to 1 .. 16). Throws
    // BEngineMemoryError, leaving nothing behind, when the scratch block or
    // the per-thread buffer managers cannot be had.
    explicit BDsp(int32_t processingThreads);
    virtual ~BDsp();
    BDsp(const BDsp&) = delete;
    BDsp& operator=(const BDsp&) = delete;

    int32_t processingThreads() const noexcept { return threads_; }
    // The memory behind every per-thread buffer: P × 233,600 bytes from the
    // first cache line of the block (scratchRows), the block a line longer.
    static constexpr uint32_t kScratchAlignment = 64;
    const BHeapMem& scratchBlock() const noexcept { return scratchBlock_; }
    float* scratchRows() const noexcept { return lineStart(scratchBlock_.data()); }
    // The first cache line's start in a block.
    static float* lineStart(void* block) noexcept
    {
        const auto at = reinterpret_cast<uintptr_t>(block);
        return reinterpret_cast<float*>((at + kScratchAlignment - 1) & ~uintptr_t(kScratchAlignment - 1));
    }

    // The engine's job queue.
    virtual SyncJobExecutor& jobQueue() noexcept = 0;
    // Notes a started voice; nothing in the base.
    virtual void noteVoiceStarted(BVoice* voice) noexcept;
    // Gives each processing thread's four pools voiceCapacity records: a
    // pool without records is created, another resized through the job
    // queue. Control thread, under the engine lock.
    virtual bool resizeVoiceStructures();
    // Moves the ring of each of the 16 edited-group meters on to a cleared
    // entry. Audio thread.
    virtual void advanceBlock() noexcept;
    virtual bool isReady(bool ignoreSelection) const noexcept = 0;
    virtual void raiseNotification(int32_t bit) noexcept = 0;
    virtual double masterTuneValue() const noexcept = 0;
    virtual void clearScriptMessage() noexcept = 0;

    // Per thread t (rows t >= P hold null pointers): 16 voice channel
    // buffers (those of the lane in place, see useVoiceLane), a second set of
    // 16, and a speed buffer, 1,024 floats each.
    float* const* voiceBuffersA[kMaxProcessingThreads] = {};
    float* voiceBuffersB[kMaxProcessingThreads][kVoiceChannels] = {};
    float* speedBuffers[kMaxProcessingThreads] = {};
    float speedFactors[kMaxProcessingThreads] = {};
    uint8_t speedBufferInUse[kMaxProcessingThreads] = {};
    uint8_t speedBufferReady[kMaxProcessingThreads] = {};
    // P elements, one per processing thread.
    BHeapArray<BModBufferManager> modBuffers;

    // The modulation buffer set render thread t uses now: its own (element
    // t) unless the voice render has put one of its lanes in place.
    BModBufferManager* threadModBuffers(int32_t t) noexcept { return currentModBuffers_[t]; }
    // Puts lane `lane` (0 .. kVoiceLanes - 1) of thread t in place: its work
    // buffers become voiceBuffersA[t], its modulation buffer set
    // threadModBuffers(t). Render thread t. The lane's own row of pointers
    // is put in place, not a copy of it: two stores for every held voice.
    void useVoiceLane(int32_t t, int32_t lane) noexcept
    {
        voiceBuffersA[t] = laneBuffers_[t][lane];
        currentModBuffers_[t] = laneModBuffers_[t][lane];
    }
    // Lane `lane`'s work buffers of thread t (lane 0: the thread's own).
    float* const* voiceLaneBuffers(int32_t t, int32_t lane) const noexcept { return laneBuffers_[t][lane]; }

    float dspSampleRate = 0.0f;
    float msPerSample = 0.0f;
    // The largest block length seen, never above 1,024.
    int32_t maxBlockFrames = 0;
    BModDisplayEntry modDisplayBanks[2][kModOutputSlots];
    // The bank the audio thread writes; the editor reads the other.
    int16_t modDisplayBank = 0;
    BThreadClock threadClocks[kMaxProcessingThreads];
    // Records of the four per-thread pools and of the voice pool.
    uint32_t voiceCapacity = 0;
    // Sizes the engine's note-state records.
    int32_t secondCapacity = 0;

    // The engine's own collectors for the effects of its output section.
    BFXDataCollLimiter limiterCollector;
    BFXDataCollBusComp busCompCollector;
    BFXDataCollFBComp fbCompCollector;
    BFXDataCollLegacyComp legacyCompCollector;
    // The collectors the output section's effects write.
    BFXMeterChain meterChain;

    // Set when a voice started; the header view reads and clears it.
    uint8_t voiceStarted = 0;
    float previewGain = 1.0f;
    // The real-time length of the current block in performance-counter
    // units (doubled while several threads render).
    double blockTimeBudget = 0.0;
    // Per thread, four lists of the groups measured in the block (rows >= P
    // stay empty); the voice insert chain fills list kVoiceInsertLoads.
    static constexpr int32_t kVoiceInsertLoads = 0;
    ChunkedRecordPool<BMeasuredGroup> threadPools[kThreadPoolKinds][kMaxProcessingThreads];
    // Meters of the voices of the group being edited.
    BPeakMeter editedGroupMeters[kVoiceChannels];
};
