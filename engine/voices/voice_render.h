#pragma once
// The voice render: one voice as one unit of work on one render thread.
// RenderVoiceJob chooses where the voice's audio goes, runs RenderVoice and
// then does the voice's bookkeeping (load metering, the watched playback
// position, the end of a voice whose amplitude envelope stopped, its age,
// the done byte). RenderVoice runs the voice's chain for one sub-block:
// modulators, sample playback or source mode, the pre- and post-amplifier
// parts of the group's insert chain, volume modulation, the group's shared
// volume and pan ramps, the voice gain and fade, panning, and the mix into
// the destinations through the group's routing levels.
//
// Destinations follow the first-writer rule: a first writer overwrites its
// destination buffers (zeroing what it does not write), a later one adds.
//
// Threads: RenderVoiceJob runs on render thread `thread` (0 the audio
// thread, 1 .. 15 the "AuxProcess" threads); it writes only the voice, the
// thread's own rows of the engine's tables and buffers, the destinations it
// chose, and the group's ramp end values. No allocation, no lock, no wait,
// no file access.

#include "engine/model/dsp.h"
#include "engine/render/render_context.h"
#include "voice.h"

#include <cstdint>
#include <cstring>
#include <memory>

class BContMod;
class BVoiceChainServices;
class BEngine;
struct BModBufferManager;
struct BModDisplayEntry;
struct BThreadClock;

// The destinations of one voice render: up to 128 channel buffers, their
// count and the first-writer flag.
struct BVoiceDestinations {
    static constexpr int32_t kMaxChannels = 128;
    // Only the first `count` entries are set and read: clearing all 128
    // cost more per voice and block than choosing them.
    float* channels[kMaxChannels];
    int32_t count = 0;
    bool firstWriter = false;
};

// Sample playback of a voice: renders `frames` frames of the voice's sample
// into the thread's work buffers (engine.voiceBuffersA[context.threadIndex]),
// reading the loop start and loop length modulation (one value per 32
// frames, null: none). False when the voice's playback has ended.
using BVoicePlayback = bool (*)(BEngine& engine, BRenderContext& context, BVoice& voice, const float* loopStart,
                                const float* loopLength, int32_t frames) noexcept;

// What the voice render needs of layers that are not its own: the source
// modes, the routing table and the group level display. Every operation has
// the default given here; tests and the owning layers override.
class BVoiceRenderServices {
public:
    // Source-mode subtypes (the middle byte of the mode's class id).
    static constexpr int32_t kSampler = 0, kToneMachine = 1, kTimeMachine = 2, kDiskStreaming = 3,
                             kBeatMachine = 4, kTimeMachine2 = 5, kS1200 = 6, kMP60 = 7, kTimeMachinePro = 8;

    virtual ~BVoiceRenderServices() = default;
    // Whether the voice's source-mode object can play (false: the voice
    // falls back to plain playback). Default: the voice has a copy, is not
    // forced to plain playback and the copy is ready (voiceSourceMode).
    virtual bool sourceModeReady(const BVoice& voice) noexcept;
    // The voice's source-mode subtype; default the group's source-mode type.
    virtual int32_t sourceModeSubtype(const BVoice& voice) noexcept;
    // Plays the voice through its source mode as plain playback would (same
    // buffers and answer). Default: the mode's render glue
    // (playSourceModeVoice in engine/voices/modes/source_mode_render.h).
    virtual bool playSourceMode(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t subtype,
                                const float* loopStart, const float* loopLength, int32_t frames) noexcept;
    // The routing level code (0 .. 6, other values "unset") from voice
    // channel `source` to destination channel `destination` of the group.
    // Default: the cell (destination, source) of the voice's group's
    // routing table for its routed width (BGroup::routedChannelCount), the
    // table the up/down mix edits; a group with no table of that width, or
    // one that routes nothing in it, plays 4 (unity) from channel k to
    // destination k and 0 elsewhere. With the engine's own services the
    // render reads the table itself, once per voice block.
    virtual int32_t routingLevelCode(const BEngine& engine, const BVoice& voice, int32_t source,
                                     int32_t destination) noexcept;
    // What the voice insert chain needs of the block render and the send
    // routing; default no profiling and the Send Levels feeds
    // (DefaultVoiceChainServices).
    virtual BVoiceChainServices* chainServices() noexcept;
};

// Per render thread: the work area handed to the effects and the readers
// (its pitch fields tell the readers this voice's per-frame ratio buffer or
// constant factor; both cleared before each voice), and the gain, pan and
// pitch buffers of the render.
struct BVoiceRenderThread {
    static constexpr size_t kHeldVoiceBytes = 90112;
    // The held voices' counts lie at the head of their storage; the rest is
    // written before it is read, so a thread that never holds a voice
    // leaves those pages untouched.
    static constexpr size_t kHeldCountBytes = 64;

    BVoiceRenderThread() noexcept { std::memset(heldVoices, 0, kHeldCountBytes); }

    BRenderContext context;
    alignas(16) float gain[kBlockFrames] = {};
    alignas(16) float pan[kBlockFrames] = {};
    alignas(16) float pitch[kBlockFrames] = {};
    // The voices the thread holds back (RenderVoiceJobHeld), kept by the
    // voice render; counts of zero: none.
    alignas(64) unsigned char heldVoices[kHeldVoiceBytes];
};

// The engine's voice-render state (BEngine::voiceRender): what only the
// voice render keeps. The selectors, the block length, the metering switch
// and the watched position are the block render's (BEngine::blockRender).
struct BVoiceRenderState {
    // Voices whose playback ended, and a byte set when one did (render
    // threads add with atomic operations).
    int32_t voicesEnded = 0;
    uint8_t voicesEndedFlag = 0;
    // Plain playback (null: the sample-frame readers) and the other layers
    // (null: the defaults).
    BVoicePlayback plainPlayback = nullptr;
    BVoiceRenderServices* services = nullptr;
    // kMaxProcessingThreads records, made with the engine.
    std::unique_ptr<BVoiceRenderThread[]> threads = std::make_unique<BVoiceRenderThread[]>(kMaxProcessingThreads);
};

// The address of the instrument open in the editor (-1: none).
int32_t FocusedInstrument(const BEngine& engine) noexcept;

// The current time in whole milliseconds of the injectable clock.
double NowMilliseconds() noexcept;

// Renders `voice` as render thread `thread` (0 .. P - 1). `firstWriter` is
// used only while the exclusive selector is set: its value is the voice's
// first-writer flag and it is then cleared, so that the first voice of the
// block overwrites the caller's buffers and later ones add. Ends by storing
// the voice's done byte with release order.
void RenderVoiceJob(BEngine& engine, BVoice& voice, int32_t thread, uint8_t& firstWriter) noexcept;
// RenderVoiceJob for a thread draining the work stack: a mono voice whose
// pre-amplifier chain ends in a two-pole filter stops before that filter's
// recursion and waits in one of the thread's voice lanes (its work buffers
// and modulation buffers), and while voices wait, every later voice waits
// too, before its volume stage. Once sectionJobLanes() recursions (eight,
// or sixteen where the processor has AVX-512) or kVoiceLanes
// voices wait, or at FinishHeldVoices, the held recursions run side by side (the same bits as
// one by one) and the voices' renders end in the order they came, so every
// destination receives its voices' mixes in the same order; a voice's done
// byte is stored when its render ends. The thread calls FinishHeldVoices
// before it leaves the stage. With CPU metering on each voice renders
// whole (it is timed alone).
void RenderVoiceJobHeld(BEngine& engine, BVoice& voice, int32_t thread, uint8_t& firstWriter) noexcept;
// Ends the renders of the voices thread `thread` holds back.
void FinishHeldVoices(BEngine& engine, int32_t thread) noexcept;

// RenderVoiceJob's choice of destinations for `voice` as render thread
// `thread` in a block of `frames` (voice_destinations.cpp): the block
// render's multi-target or exclusive selector, else the voice's output; marks the strip
// or buffer set as written and sets the slot's activity for a bus or main
// output. False for a multi-target render that no entry matches.
bool ChooseVoiceDestinations(BEngine& engine, BVoice& voice, int32_t thread, int32_t frames, uint8_t& firstWriter,
                             BVoiceDestinations& out) noexcept;

// Renders `frames` (1 .. 1,024) frames of `voice` into `destinations`.
void RenderVoice(BEngine& engine, BVoiceRenderThread& scratch, BThreadClock& clock,
                 const BVoiceDestinations& destinations, BVoice& voice, int32_t frames, bool firstWriter) noexcept;

// Runs one modulator of the voice for the block: `steps` values (1 .. 32,
// one per 32 frames) into the modulation buffer set `pool` under the
// thread's voice serial; `positionTargetCounts` the target count of the
// voice's modulator at each internal position (BModRenderArgs), which its
// "intensity" targets write entries for (null: none); `monitor` the display
// record (null: none).
void RunVoiceModulator(BContMod& modulator, BEngine& engine, BVoice& voice, BThreadClock& clock,
                       BModBufferManager& pool, int32_t steps, const int16_t* positionTargetCounts,
                       BModDisplayEntry* monitor) noexcept;

// The modulator stage of RenderVoice (voice_modulators.cpp): clears the
// voice's envelope-running byte, then runs each modulator of the voice in
// its group's order (bypassed, waiting and inactive ones skipped; a zone
// envelope only when its zone-envelope record is there) for `frames`
// frames, setting envelope-running while an amplitude envelope has not
// ended. `fallback`: the voice plays its sample directly. Answers whether a
// modulator takes the voice's audio.
bool RunVoiceModulators(BEngine& engine, int32_t thread, BVoice& voice, BThreadClock& clock, int32_t frames,
                        bool fallback) noexcept;
// Asks the processor to bring the voice's modulator copies into the cache
// (a hint only): the render stage calls it for the voice it renders next,
// so that the copies' first touch in RunVoiceModulators does not wait on
// memory one copy after another.
void PrefetchVoiceModulators(const BVoice& voice) noexcept;
// The same hint for the voice's list of copies only (the copies themselves
// are not touched): one voice further ahead.
void PrefetchVoiceModulatorList(const BVoice& voice) noexcept;
// The same hint for the fields of the voice's record that the destination
// choice and the render read first (where the voice goes, its sample,
// group and program, the modulators' group positions, its start offset,
// fade, reader state and pitch ramp, its flags): the render stage calls
// it for the voice it renders next.
void PrefetchVoiceRecord(const BVoice& voice) noexcept;
// Feeds `frames` of `audio` to every running modulator that takes audio.
void FeedVoiceAudio(BVoice& voice, const float* audio, int32_t frames) noexcept;
// When the voice has an amplitude envelope (enabled, an envelope or zone
// envelope with a volume target): sets hasAmplitudeEnvelope and, unless
// envelope-running is set, finishes the voice.
void EndVoiceWithAmplitudeEnvelope(BVoice& voice) noexcept;

// --- Gain, pan and pitch helpers of the render (voice_gains.cpp) -------------
// 2^x by the fast approximation: f = x - floor(x); the float whose bit
// pattern is (x + 127 - (f - f^2) × 0.33971) × 2^23. x is held to -126 .. 127
// first (a non-number gives 2^-126), so the pattern never overflows.
float FastPow2(float x) noexcept;

// The ramp-skip test of the render: |a + 1e-12| ÷ |b + 1e-12| lies within
// 0.999 .. 1.001 (false for a ratio that is not a number).
bool WithinRampTolerance(float a, float b) noexcept;

// The one-pole ramp g += (target - g) × c + 1e-28, multiplying frame i of
// each of `count` channels by the gain before the step; answers the last g.
// Every channel starts again from `start`.
float ApplyOnePoleRamp(float* const* channels, int32_t count, int32_t frames, float start, float target,
                       float c) noexcept;

// Per-frame values from per-32-frame step values: frame n lies between the
// value of the step before and `steps[n >> 5]`, linearly; the first step
// starts from the ramp's end value when the ramp is valid, else from
// steps[0]. The ramp takes the first and the last value and becomes valid.
// `out` holds `frames` floats.
void InterpolateModulation(const float* steps, int32_t frames, BVoice::Ramp& ramp, float* out) noexcept;

// Turns per-frame pitch values (octaves) into playback ratios 2^v.
void ConvertPitchBuffer(float* buffer, int32_t frames) noexcept;

// InterpolateModulation of pitch steps (octaves) and ConvertPitchBuffer of
// the result in one pass, with the same ratios; the ramp holds octaves.
void InterpolatePitchRatios(const float* steps, int32_t frames, BVoice::Ramp& ramp, float* out) noexcept;
// The ratio InterpolatePitchRatios gives the one frame of a fresh ramp
// whose step holds `octaves`, without the ramp's set-up.
float SteadyPitchRatio(float octaves) noexcept;

// InterpolateModulation of gain steps multiplied into `count` channels of
// `frames` floats in one pass, with the same products; the ramp as there.
void MultiplyByModulationRamp(const float* steps, int32_t frames, BVoice::Ramp& ramp, float* const* channels,
                              int32_t count) noexcept;

// MultiplyByModulationRamp of `count` source channels mixed into as many
// destinations in the same pass: destination c = source c × gain where
// copy[c], else destination c + source c × gain; the same products and sums
// as the multiply followed by a copy or an add of the channels. With
// `factors`, each channel's product is multiplied in turn by the
// factorCounts[c] (at most kMixFactors) constants of factors[c] before it
// is written or added: the products of ApplyGainRamp with those constant
// gains run after the ramp, for gains that are finite and not -0 (for
// those, the gain a constant ramp gives the first frame and the later ones
// is the same value).
inline constexpr int32_t kMixFactors = 4;
void MixWithModulationRamp(const float* steps, int32_t frames, BVoice::Ramp& ramp, const float* const* sources,
                           float* const* destinations, const bool* copy, int32_t count,
                           const float (*factors)[kMixFactors] = nullptr, const int32_t* factorCounts = nullptr) noexcept;

// InterpolateModulation of pan steps, offset by `pan`, applied as balance
// gains to a left and a right channel of `frames` floats in one pass: the
// same products as InterpolateModulation followed by ApplyBalanceGain on
// each side (render_kernels.h); the ramp as there.
void ApplyModulatedBalance(const float* steps, int32_t frames, BVoice::Ramp& ramp, float pan, float* left,
                           float* right) noexcept;
