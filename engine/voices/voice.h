#pragma once
// BVoice: one playing sample of one zone, a record of the engine's voice
// pool (ChunkedRecordPool<BVoice>). This file holds the members the object
// model's bookkeeping reads and writes: the fast-release members, the
// block buffers the voice took from the engine's ring, and its release
// state. The block render and the voice DSP extend the record with their
// own members; a new record holds the defaults below.
//
// Threads: audio thread, or a control thread while the engine lock holds
// the audio thread.

#include "engine/model/record_pool.h"
#include "engine/streaming/stream_region.h"
#include "engine/voices/voice_stream_state.h"

class BGroup;
class BLoop;
class BProgram;
class BSample;
class BEngine;
class BZone;
struct BNoteRecord;
class BSoundObj;
class BVoiceModItem;
struct SincTable;

#include <cstdint>

struct BBlockBuffer;

struct BVoice {
    // The most channels a voice's sample may have; each takes two block
    // buffers from the ring.
    static constexpr int32_t kMaxChannels = 16;

    int32_t address = -1;    // instrument address: slot × 128 + program
    int32_t groupIndex = -1; // the group in its instrument
    int32_t zoneIndex = -1;
    // The script event the voice belongs to (-1 none) and its event groups
    // (bit mask); a script's event selector picks voices by them.
    int32_t eventId = -1;
    uint32_t eventGroups = 0;
    // The key and velocity that started the voice (0 .. 127).
    int32_t key = 60;
    int32_t velocity = 127;
    // The voice's modulation items (its zone's list; not owned) and their
    // count.
    BVoiceModItem* const* modItems = nullptr;
    uint8_t modItemCount = 0;
    // Set by the binding to its zone: the factors the render plays the voice
    // with (gain and velocity-fade gain linear, pan -1 .. 1, pitch a ratio),
    // the played range (start offset 0 .. length - 4, end offset counted back
    // from the end, 4 - length .. 0) and the reverse flag. The caller sets
    // gain and pan from the note before binding.
    float gain = 1.0f;
    float fadeGain = 1.0f;
    float pan = 0.0f;
    float pitchFactor = 1.0f;
    int32_t startOffset = 0;
    int32_t endOffset = 0;
    uint8_t reversed = 0;
    // The sample holder being played (its user count counts the voice).
    BSample* sample = nullptr;
    // The voice plays the engine's audition zone; audition voices stay out
    // of the slot, note, group and program counters.
    uint8_t isAudition = 0;
    // The browser's sample preview plays through this voice (an audition
    // voice too).
    uint8_t isPreview = 0;
    // The group's mute group (-1 none) and the instrument's value for it.
    int32_t muteGroup = -1;
    int32_t muteGroupValue = -1;
    // The voice's block of the voice DSP memory (null: none), returned to
    // that pool when the voice is freed.
    void* dspBlock = nullptr;
    int32_t dspBlockSize = 0;
    // The voice's copies of its group's prototypes, laid out in dspBlock:
    // modulator copies with the group position (0 .. 47) each copies, the
    // source-mode copy and the copies of the 8 insert effects (null: none).
    static constexpr int32_t kMaxModulatorCopies = 48;
    BSoundObj* modulatorCopies[kMaxModulatorCopies] = {};
    uint8_t modulatorPositions[kMaxModulatorCopies] = {};
    uint8_t modulatorCopyCount = 0;
    BSoundObj* sourceModeCopy = nullptr;
    BSoundObj* effectCopies[8] = {};
    // The insert chain's state. The voice render clears postChainSignal and
    // sets preChainSignal (false for an ended voice) before the pre-amplifier
    // part; each live slot leaves in the flag of its part whether it still
    // sounds. sourceEnded: the source has ended on its own and only effect
    // tails remain; the voice renders no source and ends when the chain
    // falls silent (the voice render sets it). group: the group whose
    // insert slots and amplifier position the chain follows; null for a
    // preview voice.
    uint8_t preChainSignal = 0;
    uint8_t postChainSignal = 0;
    uint8_t sourceEnded = 0;
    BGroup* group = nullptr;
    // The start record's flag byte: kAskStartQuestions asks each new
    // modulator copy its start questions when the voice is bound.
    static constexpr uint8_t kAskStartQuestions = 0x20;
    uint8_t startFlags = 0;
    // The play position the voice starts at (frames and fraction).
    int32_t playStart = 0;
    float playStartFraction = 0.0f;
    // The voice rendering's state word; 8 asks it to stop the voice.
    int32_t stateWord = 0;
    // The links of the group's voice list (BGroup::voiceList, newest first).
    BVoice* groupPrev = nullptr;
    BVoice* groupNext = nullptr;
    // The links of the instrument's voice list (BProgram::voiceList, newest
    // first) and whether the voice is in it.
    BVoice* instrumentPrev = nullptr;
    BVoice* instrumentNext = nullptr;
    uint8_t inInstrumentList = 0;

    // 0 playing, 1 fast release, 3 being freed.
    int8_t releaseState = 0;
    int32_t releaseStart = 0;    // frames from the voice's start
    float releaseTime = 0.0f;    // milliseconds
    int32_t releaseTarget = 0;
    uint8_t releaseFlag = 0;
    int32_t startDelay = 0;      // frames before the voice starts
    // -1 the instrument bus, 0 .. 127 a rack output channel, 1,024 + n group bus n.
    int32_t outputIndex = -1;
    // Set while the voice's sample is still being loaded for it; a release
    // asked for meanwhile is remembered (deferredRelease, with its frame and
    // argument) and applied once it has loaded.
    uint8_t sampleLoading = 0;
    uint8_t deferredRelease = 0;
    int32_t deferredReleaseFrame = 0;
    int32_t deferredReleaseArgument = 0;
    uint8_t active = 0;
    uint8_t startedFlag = 0;

    // Note-off.
    int32_t noteOffPosition = 0; // samples within the block
    int32_t releaseVelocity = 0; // 0 .. 127
    int32_t startPosition = 0;   // the voice's start, samples within its first block
    const BLoop* loops = nullptr; // the loops the voice plays (8 looked at), null: none
    // 0 stays in the loop, 1 leaves it forwards, 2 leaves it backwards.
    int32_t loopExitState = 0;
    uint8_t released = 0;

    // The block buffers of the voice: two per channel of its sample, taken
    // when the voice starts.
    int32_t bufferChannels = 0;
    BBlockBuffer* blockBuffers[kMaxChannels][2] = {};

    // The stream regions of its sample the voice holds (disk samples): 16
    // entries of {region index, count}, given back one at a time as the
    // play position leaves a region and all at once when the voice is freed.
    RegionClaim regionClaims[kRegionClaims] = {};

    // --- Start, fades and play position ----------------------------------------
    // The voice start fills these from its note; the fades and the per-block
    // render read and write them.
    BProgram* program = nullptr;
    BZone* zone = nullptr;
    // The note that started the voice, and the links of that note's voice
    // list (BNoteRecord::voices, newest first).
    BNoteRecord* note = nullptr;
    BVoice* notePrev = nullptr;
    BVoice* noteNext = nullptr;
    // The voice plays its sample directly whatever its group's source mode.
    uint8_t forcePlain = 0;
    // The note's pitch factor, and the pitch ratio the render plays with:
    // pitchFactor (the key's) × sample rate ÷ engine rate × the tunings.
    float notePitchFactor = 1.0f;
    float pitchRatio = 1.0f;
    // The gain the render's volume smoothing starts from.
    float smoothedGain = 1.0f;
    // The voice fade: state 0 none, 1 fading out, 2 fading in, 3 finished;
    // frames before the ramp starts; its time (ms); the current gain 0 .. 1;
    // the step per frame; ramp frames left (-1 not yet computed); whether
    // the ramp's end finishes the voice.
    static constexpr uint8_t kFadeNone = 0, kFadingOut = 1, kFadingIn = 2, kFadeFinished = 3;
    uint8_t fadeState = kFadeNone;
    int32_t fadeDelay = 0;
    float fadeTime = 0.0f;
    float fadeLevel = 1.0f;
    float fadeSlope = 0.0f;
    int32_t fadeRampLeft = -1;
    uint8_t fadeKillAtEnd = 0;
    // Frames the voice has rendered; a voice that never sounded may go
    // silent at once.
    int32_t playedFrames = 0;
    // Set once the "play pos" modulation moved the position.
    uint8_t playPositionApplied = 0;
    // The played range of the voice's sample (start and end frame).
    int32_t startFrame = 0;
    int32_t endFrame = 0;

    // --- Sample reading -----------------------------------------------------------
    // The reader state (play position, direction, loop, stream windows,
    // start offset) and the look-ahead's dry copy of it (streamed samples).
    VoiceStreamState stream;
    VoiceStreamState lookAhead;
    // The interpolation tables of the voice's quality: the first for
    // ratios above 1, the second otherwise; a null first table reads with
    // Lagrange interpolation.
    const SincTable* sincTables[2] = {};
    // The key was released and the look-ahead has not yet taken it into
    // account.
    uint8_t releasePending = 0;
    // The look-ahead stood still (its sample's only region was the resident
    // one): its state is not the voice's way ahead, so its next run starts
    // from the voice, as on the first block.
    uint8_t lookAheadIdle = 0;
    // Blocks the reader rendered; 0 on the voice's first block.
    int32_t renderedBlocks = 0;

    // The current loop's start and end in play coordinates: the start
    // clamped to [0, frames - 4], the length to the sample and at least 4;
    // mirrored (frames - end, frames - start) in reverse play. 0, 0 without
    // a loop or a sample.
    void loopBounds(int32_t& start, int32_t& end) const noexcept;
    // Makes the first playable loop from index `first` on current (8 when
    // none): mode not 0 (until-release skipped when `skipUntilRelease`),
    // start before the sample end, and a one-shot or still ahead of the
    // position; loads its passes, start and length and clears the in-loop
    // flag.
    void selectLoop(int32_t first, bool skipUntilRelease) noexcept;
    // The key was released: the key-held flag is cleared and the release
    // marked for the look-ahead; an until-release loop gets 1 pass left (2
    // when it alternates and the voice plays in reverse).
    void applyRelease() noexcept;
    // Whether the current loop (0 .. 7) plays in a mode above 2 (until the
    // end or until release).
    bool inActiveLoop() const noexcept;
    // The current loop has played its last pass: a voice of an instrument
    // moves on to the next playable loop (until-release loops skipped once
    // the key is released); an audition voice leaves looping and, unless
    // finished or `dryRun` (the look-ahead), fades out over 10 ms after
    // `fadeDelay` frames.
    void leaveLoop(int32_t fadeDelay, bool dryRun) noexcept;

    // A fade-out after `delay` frames over `timeMs` (below 1 ms: 1 ms once
    // the voice has played frames; a voice that never played goes silent at
    // once); `killAtEnd` finishes the voice at the end of the ramp. Nothing
    // for a finished voice.
    void startFadeOut(int32_t delay, float timeMs, bool killAtEnd) noexcept;
    // Gives a voice with a sample its stream windows: the reader state
    // (and the look-ahead's) reset and bound to `engine` and this voice, and
    // two window buffers per sample channel from the engine's block buffer
    // ring. False, holding none, when the ring has no records; true at once
    // for a voice without a sample. Audio thread, or under the engine lock.
    bool attachStreamWindows(BEngine& engine) noexcept;
    // One gain per frame of the block into `gain` (`frames` values) while a
    // fade runs; false, writing nothing, means unity gain for the block.
    // `engineRate` converts the fade time into ramp frames. Render thread.
    bool renderFade(float engineRate, int32_t frames, float* gain) noexcept;

    // --- Block render and voice render ----------------------------------------
    // The record's idle values: pointers null, counts and bytes 0; key,
    // velocity, output target, address, zone and group -1; direction 1;
    // gains 1 (pan 0); fade ramp -1; playback kind 8. The pool's tail (free
    // flag, index, active-list links) is kept, so a voice already linked
    // stays in its list.
    void reset() noexcept;

    // The next voice while this one waits on the engine's voice work stack.
    BVoice* workNext = nullptr;
    static constexpr int32_t kIdlePlaybackKind = 8;
    int32_t playbackKind = kIdlePlaybackKind;
    // A value ramp of the render (volume, pan, pitch, send and side-chain
    // levels): the values at the start and end of the voice's last block;
    // valid once a block set it.
    struct Ramp {
        float start = 0.0f;
        float end = 0.0f;
        uint8_t valid = 0;
    };
    Ramp volumeRamp;
    Ramp panRamp;
    Ramp pitchRamp;
    Ramp sendRamps[8];
    Ramp sideChainRamps[17];
    // Frames into the current 32-frame modulation step (0 .. 31).
    int32_t modulationPhase = 0;
    // Cleared before each render, set when the render wrote audio.
    uint8_t renderActive = 0;
    // A start put off by `startDelay` frames (the countdown); the start
    // carried out clears it.
    uint8_t delayedStart = 0;
    // 1 while the voice renders its source, 0 once it finished.
    uint8_t rendered = 0;
    // Cleared before each render and set by a running amplitude envelope;
    // hasAmplitudeEnvelope once such an envelope was found.
    uint8_t envelopeRunning = 0;
    uint8_t hasAmplitudeEnvelope = 0;
    // An audition voice plays through the source mode only with this set.
    uint8_t auditionMode = 0;
    // Set, with release order (std::atomic_ref), as the render's last store;
    // the block render clears it before the voice is gathered.
    uint8_t done = 0;
    // The overload killer faded this voice out.
    uint8_t killed = 0;
    // Blocks rendered since the start.
    int32_t age = 0;
    // A finished voice is freed at the start of the next block.
    uint8_t freeAtNextBlock = 0;
    // Set while steadyPitchRatio holds the reader's ratio for pitchRamp's
    // value, kept by a block whose pitch stood still; a held pitch then
    // skips the ratio's polynomial on the next still block. Any other
    // pitch path clears it. (Both sit in the record's padding.)
    uint8_t steadyPitchKept = 0;
    // The destination channel count of the voice's last render.
    int32_t outputChannels = 0;
    float steadyPitchRatio = 1.0f;

    BRecordTail<BVoice> tail;
};
