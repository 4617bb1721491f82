#pragma once
// The engine's block render: one sub-block of at most 1,024 frames for the
// whole engine, from the voices through the instrument stage and the 128
// output strips straight into the host's output buffers.
//
// RenderEngineBlock runs on the audio thread. Voices are gathered onto the
// engine's lock-free voice work stack and rendered one by one by
// RenderVoiceJob; from 8 gathered voices the auxiliary render threads
// ("AuxProcess #n", woken with command 1) pop voices from the same stack
// through DrainVoiceWorkStack, and from 2 active rack slots they share the
// instrument stage (command 2). Everything a block needs is preallocated:
// no allocation, no lock, no wait beyond spinning on the other render
// threads of the same block.
//
// BBlockRenderState holds the engine's render state that only this render
// reads and writes (the engine keeps one as `blockRender`); the state other
// layers share (lock fade, callback counter, thread clocks, display table,
// strips) lives where those layers put it.

#include "varave/gp/atomic_stack.h"

#include <atomic>
#include <cstdint>

class BEngine;
struct BVoice;

// The voice work stack links voices through BVoice::workNext.
struct BVoiceWorkLink {
    static BVoice* next(BVoice* voice) noexcept;
    static void setNext(BVoice* voice, BVoice* next) noexcept;
};
using BVoiceWorkStack = QV::GP::AtomicStack<BVoice, BVoiceWorkLink>;

// What the block render asks of layers built elsewhere: the slot silence
// requests, the sample preview's audition voice, the GUI's queued MIDI, the
// metronome, the stack page locking and the end-of-block publish of the
// programs' modulation values. The defaults do nothing (no such layer).
// Audio thread; implementations never allocate, lock or wait.
class BBlockRenderNeighbours {
public:
    virtual ~BBlockRenderNeighbours() = default;
    // Fades out the voices of every rack slot whose silence request is set.
    virtual void releaseFlaggedSlots(BEngine& engine) noexcept;
    // Starts or stops the audition voice as the sample preview asks.
    virtual void runAudition(BEngine& engine) noexcept;
    // Moves the GUI's queued note and controller events into the engine's
    // event queues.
    virtual void transferGuiMidiEvents(BEngine& engine) noexcept;
    // Locks the calling thread's stack pages into memory; asked once per
    // thread, and only does anything where page locking proved possible.
    virtual void lockThreadStackPages(BEngine& engine) noexcept;
    // Whether the metronome or the audition voice sounds in this block.
    virtual bool auditionOrMetronomeSounds(BEngine& engine) noexcept;
    // Mixes the audition voice and the metronome into output strip 0's
    // thread-0 buffers (`overwrite`: the strip holds nothing of this block).
    virtual void mixAuditionAndMetronome(BEngine& engine, bool overwrite, int32_t frames) noexcept;
    // For every unlocked slot, the current program's modulation values for
    // display.
    virtual void publishProgramModulation(BEngine& engine) noexcept;
    // Whether an active modulator of `voice` depends on an object that has
    // not been prepared in this block yet (the voice is then rendered at
    // once on the audio thread).
    virtual bool dependsOnUnpreparedObject(BEngine& engine, const BVoice& voice) noexcept;
};

// The engine's own neighbours (engine_block_neighbours.h): one stateless
// instance, which every engine's block render starts with.
BBlockRenderNeighbours* EngineBlockNeighbours() noexcept;

// How one voice is rendered as a render thread (the voice render's job
// unless a test stands in): marks the voice done, with release order, as its
// last action. `firstWriter` is the block's one first-writer byte of a
// selector render.
using BVoiceRenderFunction = void (*)(BEngine& engine, BVoice& voice, int32_t thread, uint8_t& firstWriter) noexcept;

// The engine's block render state.
struct BBlockRenderState {
    static constexpr int32_t kBlockCounterLimit = 16;
    static constexpr int32_t kWarmUpFrames = 7'500;
    // The per-thread group lists (BDsp::threadPools): 0 the group meters
    // (BDsp::kVoiceInsertLoads), 1 .. 3 the groups' shared ramps.
    static constexpr int32_t kGroupMeterList = 0;
    static constexpr int32_t kGroupVolumeRampList = 1;
    static constexpr int32_t kGroupPanRampList = 2;
    static constexpr int32_t kGroupThirdRampList = 3;

    BVoiceWorkStack workStack;
    // Blocks rendered, stopping at 16.
    int32_t blockCounter = 0;
    // The current block length, and the one the instrument stage uses.
    int32_t blockFrames = 0;
    int32_t stageFrames = 0;
    // The sample rate as last seen and its reciprocal.
    float cachedRate = 0.0f;
    double rateReciprocal = 0.0;
    int64_t totalFrames = 0;
    double totalSeconds = 0.0;
    // The block's duration for load metering (ms): doubled while a stage
    // runs on more than one thread.
    double blockMs = 0.0;
    // Each slot's load of the last block (-1: not measured).
    float slotPreviousLoad[64] = {};
    // Voice, group and slot loads are measured.
    uint8_t cpuMetering = 0;
    // Pages of the audio thread's stack are locked (asked once).
    uint8_t stackLocked = 0;

    // Overload killing: mode 0 off, 1 .. 3; frames rendered with voices
    // (stops at 7,500); measured voice time per frame of the last block and
    // smoothed time per frame of everything else (ms); times stamped after
    // the killing and after the voice stage; set when a block killed voices.
    int32_t killMode = 0;
    int32_t warmUpFrames = 0;
    double voiceMsPerFrame = 0.0;
    double otherMsPerFrame = 0.0;
    double afterKillMs = 0.0;
    double afterVoiceStageMs = 0.0;
    uint8_t voicesKilled = 0;

    // Exclusive selector: only voices of this instrument address and group
    // render, into the caller's buffers, and nothing after the voice stage
    // runs. Off while either value is negative.
    int32_t selectorAddress = -1;
    int32_t selectorGroup = -1;
    float* const* selectorBuffers = nullptr;
    int32_t selectorChannels = 0;
    uint8_t selectedVoiceSeen = 0;
    // The one first-writer byte of a selector block.
    uint8_t selectorFirstWriter = 0;
    // Multi-target selector: `multiTargetCount` parallel entries.
    const int32_t* multiTargetAddresses = nullptr;
    const int32_t* multiTargetGroups = nullptr;
    float* const* const* multiTargetBuffers = nullptr;
    const int32_t* multiTargetChannels = nullptr;
    int32_t multiTargetCount = 0;

    // The playback position of the watched voice (-1: none in this block).
    int32_t watchedPosition = -1;
    // Per key: frames and milliseconds since its last note-on.
    int32_t keyFrames[128] = {};
    float keyMs[128] = {};
    // Per output channel: processed in this block. Every channel from
    // `channelsCovered` on is 0: those past the last strip with channels,
    // which the copy to the host need not look at.
    uint8_t channelProcessed[128] = {};
    int32_t channelsCovered = 0;

    // The voice render (null: RenderVoiceJob; tests stand in).
    BVoiceRenderFunction renderVoice = nullptr;
    // Layers built elsewhere (not owned; null: none).
    BBlockRenderNeighbours* neighbours = EngineBlockNeighbours();
};

// Renders one sub-block of `frames` (1 .. 1,024) frames into `outputs` (128
// host buffers, null where the host supplies none) at the engine's output
// offset (framesRendered). With `lockStack` the audio thread's stack pages
// are locked first (once). Audio thread.
void RenderEngineBlock(BEngine& engine, float* const* outputs, int32_t frames, bool lockStack) noexcept;

// The voice stage's share of render thread `threadIndex`: pops voices from
// the work stack until it is empty and renders each; a negative index pops
// with plain loads and stores and renders as thread 0 (no other thread may
// use the stack then).
void DrainVoiceWorkStack(BEngine& engine, int32_t threadIndex) noexcept;

// Stores `value` as the default of parameter `tag` (1 .. 363; others are
// ignored).
void SetParameterDefault(int32_t tag, float value) noexcept;
// The default-volume tag's default from the "defaultVolume" preference
// (hundredths of a decibel): 2^(-v / 600).
void SetDefaultVolumeFromPreferences() noexcept;
