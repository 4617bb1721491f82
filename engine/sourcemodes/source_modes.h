#pragma once
// The source modes: how a voice of a group that does not play its sample
// plainly turns the sample into audio. "sampler" (subtype 0) and "DFD"
// (subtype 3) have no mode object; every other subtype is a class of the
// BMachineBase family:
//
//   BMachineBase : BSoundObj
//     BGrainMachine : BToneMachine (1), BTimeMachine (2), BTimeMachine2 (5)
//     BSlice (4, the beat machine)
//     BVintageMachine (16-byte aligned) : BSP1200 (6), BMPC60 (7)
//     BTimeMachine3 (8, the time machine pro)
//
// A group holds one prototype (BGroup::sourceModeObject, made by
// createSourceModeObject in source_mode_factory.h and fed its group's
// settings by pushSourceModeParameters); each voice runs its own copy, made
// by cloneInto (copy-construction in the voice's DSP block, allocating
// nothing), kept in step with the prototype by copyParameters at every
// synchronisation. The prototype itself never renders.
//
// A mode object owns no heap memory: dropping a copy is running its
// destructor in the voice's block. The one per-voice resource is the time
// machine pro's time-stretch voice slot: a copy that holds such resources
// (holdsVoiceResources) is attached to its voice when it is made and gives
// them back in releaseVoiceResources when the voice drops it; the destructor
// never releases them, so a copy moved to another block keeps them.
//
// The modes' own playback (grain layout, the beat player, the hardware
// chains, time stretching) renders through the voice's playback step; a
// mode that cannot render a voice (isReady false) leaves it to plain
// playback (voiceSourceMode in source_mode_factory.h).
//
// Threads: prototypes are built and configured on the control thread that
// synchronises the group; voice copies are touched only by the thread that
// renders the voice. Every operation here is noexcept and allocates nothing.

#include "engine/filters/filter_poles.h"
#include "engine/model/sound_obj.h"

#include <cstdint>

struct BVoice;
class BEngine;
class SliceTable;
struct BSliceEntry;
class TM3ResourceManager;
struct TM3VoiceData;
class BTM3ElastiqueBaseWrapper;
struct BRenderContext;

// What a mode's render reads through: the engine and the render thread's
// context (the sample fetch), and 16 scratch channels of at least 1,024
// floats (the fetch chunks and the beat machine's fade-in material).
struct BMachineScratch {
    BEngine* engine = nullptr;
    BRenderContext* context = nullptr;
    float* buffers[16] = {};
};

class BMachineBase : public BSoundObj {
public:
    // The subtypes (bits 8 .. 15 of the class id).
    enum : int32_t { kSampler = 0, kToneMachine = 1, kTimeMachine = 2, kDirectFromDisk = 3, kBeatMachine = 4,
                     kTimeMachine2 = 5, kSP1200 = 6, kMPC60 = 7, kTimeMachinePro = 8 };
    // The speed-modulation value range and the frames per modulation value.
    static constexpr float kSpeedModLimit = 1.5f;
    static constexpr int32_t kModFramesShift = 5;

    // Source-mode class id: family 3, the subtype, and the group's flag byte.
    static constexpr int32_t classIdFor(int32_t subtype, bool flag) noexcept
    {
        return ((0x300 | (subtype & 0xFF)) << 8) | (flag ? 1 : 0);
    }
    // The subtype a class id names.
    static constexpr int32_t subtypeOf(int32_t classId) noexcept { return (classId >> 8) & 0xFF; }

    // Stores the output rate in Hz and sets the rate ratio to 1.
    void setSampleRate(float rate) noexcept override;
    // Takes the prototype's speed (through setSpeed) and the settings of the
    // mode's table (copyModeSettings); a prototype of another class gives
    // the speed only.
    void copyParameters(BSoundObj& prototype) noexcept final;
    // The playback speed; the time machines 2 and pro keep at least 0.01.
    virtual void setSpeed(double value) noexcept { speed = float(value); }
    virtual bool isToneMode() const noexcept { return false; }
    virtual bool needsStretchVoice() const noexcept { return false; }
    // Whether the mode can render its voice now (see each class).
    virtual bool isReady() const noexcept = 0;
    // Source frames per output frame at normal speed.
    virtual void setRateRatio(double ratio) noexcept { rateRatio = ratio; }
    // Positions the mode at a source frame and resets its playback state.
    virtual void start(double sourcePosition) noexcept = 0;
    // Note release; only the beat machine acts on it.
    virtual void release() noexcept {}
    // The current source position in frames.
    virtual double position() const noexcept = 0;

    // Per-voice resources (the time machine pro's time-stretch slot).
    virtual bool holdsVoiceResources() const noexcept { return false; }
    // A new voice copy learns the voice it plays for.
    virtual void attachVoice(BVoice& voice) noexcept { (void)voice; }
    // A copy the voice drops gives back what it holds for the voice.
    virtual void releaseVoiceResources() noexcept {}

    int32_t subtype() const noexcept { return subtypeOf(classId); }
    // The source frames the mode advances for output frame `frame` of the
    // block: speed × rate ratio × 4^m, m the speed-modulation value of the
    // frame (element frame >> 5, held within ±1.5; 0 without a buffer). The
    // power is recomputed only when m changes.
    double sourceAdvance(int32_t frame) noexcept;

    // The mode's source: the zone's slice table for the beat machine, the
    // sample's marker table for the grain machines; null without one.
    const SliceTable* sourceData = nullptr;
    double rateRatio = 1.0;
    float speed = 1.0f;
    float speedModValue = 0.0f;
    const float* speedModBuffer = nullptr;
    // The modulation value the cached power 4^value belongs to.
    float lastSpeedModValue = 0.0f;
    float speedModPower = 1.0f;
    // The first render clears the mode's filter and ring state.
    uint8_t resetPending = 1;
    // The sixteen modulation inputs the modulation wiring connects
    // (setModulationInputLow / High), and whether any was ever connected.
    static constexpr int32_t kModulationInputs = 16;
    const float* modulationInputs[kModulationInputs] = {};
    uint8_t modulated = 0;

protected:
    BMachineBase() noexcept = default;
    BMachineBase(const BMachineBase&) noexcept = default;
    // The settings of the class's copyParameters table, from a prototype of
    // the same class.
    virtual void copyModeSettings(const BMachineBase& prototype) noexcept = 0;
    // True when the source table exists and holds markers or slices.
    bool sourceHasData() const noexcept;
};

// One grain of a grain machine: its read position in the source and the
// frames it has left (source frames at the read rate; output frames for
// the tone machine).
struct BGrain {
    int32_t frame = 0;
    float fraction = 0.0f;
    float left = 0.0f;
};

// The marker list a grain machine reads (the sample's analysis markers):
// positions, nominal times and strengths, with the total length.
struct BMarkerView {
    const BSliceEntry* entries = nullptr;
    int32_t count = 0;
    int32_t total = 0;

    int32_t position(int32_t i) const noexcept;
    float strength(int32_t i) const noexcept;
    // The marker for `at`, searched from `hint`: floor mode gives the marker
    // at or before it (the first when it lies before all), nearest mode the
    // nearer of the two around it, the earlier on a tie. A position at or
    // past the total length gives the last marker. 0 for an empty list.
    int32_t find(int32_t hint, double at, bool nearest) const noexcept;
};

// The grain machines: a source playhead moved at the playback speed, grains
// laid out along it and joined by a crossfade of the new grain A over the
// old grain B. Rendering: grain_machines.cpp.
class BGrainMachine : public BMachineBase {
public:
    // The S-curve of the time and tone machines at crossfade position c:
    // with d = 2c, 1 - (2 - d)^3 / 2 for d > 1, else d^3 / 2 (d and 2 - d
    // held at 0 or above).
    static float sCurve(float c) noexcept;

    bool isReady() const noexcept override { return sourceHasData(); }
    // Playhead x, no loop, end of source at the total length, not finished;
    // the first render lays out a first grain at the marker nearest to
    // trunc(x), without crossfade and without an old grain.
    void start(double sourcePosition) noexcept override;
    double position() const noexcept override { return playhead; }

    // Renders `frames` output frames into outputs[c] (frame 0 at index 0)
    // reading the source at `ratio` source frames per output frame (1 and
    // whole frames when `unity`), times factors[n] at output frame n when
    // `factors` is not null. `frames` comes back as the frames left
    // unrendered: 0, or what follows the last grain once finished is set.
    void renderGrains(BMachineScratch& scratch, BVoice& voice, float* const* outputs, double ratio,
                      const float* factors, bool unity, int32_t& frames) noexcept;

    double playhead = 0.0;
    int32_t markerIndex = 0;
    // The sample's frame count plus the voice's end offset.
    int32_t endOfSource = 0;
    // -1, -1 without a loop that takes part.
    int32_t loopEnd = -1;
    int32_t loopStart = -1;
    // Set when the playhead went back to the loop start; the render glue
    // reads and clears it.
    uint8_t loopJumped = 0;
    uint8_t firstGrain = 1;
    uint8_t crossfadeOn = 0;
    BGrain grainA;
    BGrain grainB;
    float crossfadePosition = 0.0f;
    float crossfadeStep = 0.0f;
    uint8_t finished = 0;
    // Grain A has sounded since it was laid out.
    uint8_t grainSounded = 0;
    // The source frames grain A read past its end in its last output frame:
    // the part of that frame that belongs to the next grain; and the read
    // rate of that frame (source frames per output frame).
    float grainOvershoot = 0.0f;
    float grainOvershootRate = 1.0f;

protected:
    BGrainMachine() noexcept = default;
    BGrainMachine(const BGrainMachine&) noexcept = default;

    BMarkerView markers() const noexcept;
    // Lays out the next grain for output frame `frame` at advance rate
    // `advance`; grain B has taken over grain A's place and the loop jump is
    // done. False when no grain follows.
    virtual bool layOutGrain(const BMarkerView& view, int32_t frame, double advance) noexcept = 0;
    // The weight of grain A at crossfade position c.
    virtual float crossfadeWeight(float c) const noexcept { return sCurve(c); }
    // Whether the crossfade steps per source frame read (else per output
    // frame).
    virtual bool crossfadeAtReadRate() const noexcept { return false; }
    // Whether grains count output frames (else source frames at the read
    // rate).
    virtual bool grainsCountOutputFrames() const noexcept { return false; }
    // The first render clears the filter state.
    virtual void clearFilterState() noexcept {}
    // Renders the machine's own second grain pair over `count` frames from
    // output frame `at` and mixes it into out[c][0 .. count).
    virtual void mixSecondPair(BMachineScratch& scratch, BVoice& voice, float* const* out, int32_t channels,
                               int32_t at, int32_t count, double ratio, const float* factors, bool unity,
                               double advance) noexcept
    {
        (void)scratch, (void)voice, (void)out, (void)channels, (void)at, (void)count, (void)ratio,
            (void)factors, (void)unity, (void)advance;
    }

    // Reads `count` output frames of grain `g` into out[c][0 ..], zero past
    // the total length or the grain's end, and counts them off the grain.
    // Answers the source frames read past the grain's end (0 while it goes
    // on, and at unity, where grains end on whole frames).
    float readGrain(BMachineScratch& scratch, BVoice& voice, BGrain& g, float* const* out, int32_t channels,
                   int32_t count, double ratio, const float* factors, bool unity, int32_t total) noexcept;
    // The output frames from `at` (at most `limit`) that grain `g` lasts.
    int32_t framesOfGrain(const BGrain& g, int32_t limit, double ratio, const float* factors) const noexcept;
    // Whether grain B sounds under the crossfade while a loop takes part.
    bool oldGrainLoops() const noexcept;
    // Grain B at or past the loop end goes on as far after the loop start.
    void foldOldGrainIntoLoop() noexcept;
    // Holds a grain's length within 1 .. the frames left to the total
    // length.
    static float clipGrain(const BGrain& g, double length, int32_t total) noexcept;
    // Takes the old grain's overshoot: the new grain A starts as far on as
    // the old grain's last output frame read past its end, where the new
    // grain already sounds; answers it in source frames (0 when there is
    // none or the new grain is no longer). Grain B, reading on from that
    // frame, is there already.
    double takeOvershoot() noexcept;
};

// "tone machine": grains one period long, read at a formant ratio, with an
// optional DC-blocking high-pass.
class BToneMachine final : public BGrainMachine {
public:
    static constexpr float kMinimumPeriodFactor = 0.001f;

    BToneMachine() noexcept = default;
    BToneMachine(const BToneMachine&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // Also retunes the high-pass to its corner near 7.5 Hz.
    void setSampleRate(float rate) noexcept override;
    bool isToneMode() const noexcept override { return true; }
    // Also clears the second pair and the pair mix; no marker and no
    // source position are remembered for the second pair.
    void start(double sourcePosition) noexcept override;
    // The base frequency of a voice on `key`: 440 Hz × 2^((key - 69) / 12)
    // with key tracking, else 440 Hz.
    static float baseFrequencyFor(int32_t key, bool keyTracking) noexcept;
    // The period for output rate `rate`, voice pitch `pitch` and the base
    // frequency: max(16, trunc(rate / (pitch × base) + 0.5)).
    static int32_t periodFor(double rate, double pitch, double base) noexcept;
    // The high-pass over `frames` frames of the channels, when switched on.
    void postProcess(float* const* channels, int32_t count, int32_t frames) noexcept;

    float smoothness = 1.0f;
    int32_t periodLength = 16;
    float formantRatio = 1.0f;
    // Taken by a voice only with a new copy.
    uint8_t filterSwitch = 0;
    // The high-pass corner in radians per sample (0 until a rate is set).
    float highPassCorner = 0.0f;
    // Fixed at voice start (Hz).
    float baseFrequency = 440.0f;
    // One period factor per 32 output frames (null: 1), at least 0.001.
    const float* periodModBuffer = nullptr;
    float periodFactor = 1.0f;
    // Where pair one's grain A started.
    int32_t grainAStart = 0;
    // The second pair, at the next marker the playhead reaches, and the mix
    // of the two pairs.
    BGrain secondA;
    BGrain secondB;
    int32_t secondAStart = 0;
    float secondFadePosition = 0.0f;
    float secondFadeStep = 0.0f;
    float pairMix = 0.0f;
    float pairStep = 0.0f;
    int32_t secondMarker = -1;
    double secondSource = 2147483647.0;
    BFilter2PoleHP highPass;

private:
    void copyModeSettings(const BMachineBase& prototype) noexcept override;
    bool layOutGrain(const BMarkerView& view, int32_t frame, double advance) noexcept override;
    bool grainsCountOutputFrames() const noexcept override { return true; }
    void clearFilterState() noexcept override;
    void mixSecondPair(BMachineScratch& scratch, BVoice& voice, float* const* out, int32_t channels, int32_t at,
                       int32_t count, double ratio, const float* factors, bool unity,
                       double advance) noexcept override;
    // The period factor of output frame `frame`.
    float periodFactorAt(int32_t frame) noexcept;
};

// "time machine": grains of a set size, on a grid or aligned to markers.
class BTimeMachine final : public BGrainMachine {
public:
    BTimeMachine() noexcept = default;
    BTimeMachine(const BTimeMachine&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // The grain size from milliseconds at `rate` Hz: held within 0.3 ..
    // 100 ms, ms × 0.001 × rate + 0.5 truncated, at least 16 frames; the
    // modulation cache is reset.
    void setGrainSizeMs(float ms, float rate) noexcept;
    // The cache holds the set size for modulation value 0.
    void resetGrainCache() noexcept;
    // The grain length for grain-size modulation value x (the cache kept
    // while x moves by less than 0.001).
    int32_t modulatedGrainLength(float x) noexcept;

    float smoothness = 1.0f;
    int32_t grainSize = 16;
    int32_t cachedGrainSize = 16;
    float cachedGrainModulation = 0.0f;
    uint8_t markerAligned = 0;
    // Taken by a voice only with a new copy.
    uint8_t fullSmoothness = 0;
    // One value per 32 output frames (null: none).
    const float* grainModBuffer = nullptr;

private:
    void copyModeSettings(const BMachineBase& prototype) noexcept override;
    bool layOutGrain(const BMarkerView& view, int32_t frame, double advance) noexcept override;
    bool crossfadeAtReadRate() const noexcept override { return fullSmoothness != 0; }
};

// "time machine 2": grains from marker to marker, with transients kept.
class BTimeMachine2 final : public BGrainMachine {
public:
    static constexpr double kMinimumSpeed = 0.01;

    BTimeMachine2() noexcept = default;
    BTimeMachine2(const BTimeMachine2&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    void setSpeed(double value) noexcept override;
    // Also clears the transient-grain flag.
    void start(double sourcePosition) noexcept override;

    uint8_t transientSwitch = 1;
    int32_t transientSize = 1000;
    float transientThreshold = 0.7f;
    uint8_t transientGrain = 0;

private:
    void copyModeSettings(const BMachineBase& prototype) noexcept override;
    bool layOutGrain(const BMarkerView& view, int32_t frame, double advance) noexcept override;
    float crossfadeWeight(float c) const noexcept override { return c < 1.0f ? (c > 0.0f ? c : 0.0f) : 1.0f; }
    bool crossfadeAtReadRate() const noexcept override { return true; }
    bool isTransient(const BMarkerView& view, int32_t i) const noexcept;
    // The length of a transient grain from marker i.
    int32_t transientLength(const BMarkerView& view, int32_t i) const noexcept;
};

// "beat machine": plays the zone's slices, each for its nominal length at
// the playback speed, with a fade-in that begins just before the next marker
// and a fade-out where a slice ends early; the zone's loops (in slice units,
// from the slice table) repeat runs of slices. Rendering: beat_machine.cpp.
class BSlice final : public BMachineBase {
public:
    // A gain that no fade runs at.
    static constexpr float kNoFade = -1000000.0f;
    static constexpr int32_t kEndless = 2147483647;
    // Loops 0 .. 7 of the table take part; 8 means none is left.
    static constexpr int32_t kNoLoop = 8;

    BSlice() noexcept { sampleRate = 44100.0f; }
    BSlice(const BSlice&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // A table with at least one slice (two markers).
    bool isReady() const noexcept override;
    // Always from slice 0, whatever the position: the first loop that takes
    // part is loaded and the slice is entered by the next render.
    void start(double sourcePosition) noexcept override;
    // A current "until release" loop plays one more pass, then playback
    // goes on past it.
    void release() noexcept override;
    // The beat machine reports no source position.
    double position() const noexcept override { return 0.0; }
    // Prepares the object again after a change of the output rate.
    void reset(float rate) noexcept;

    // Renders `frames` frames into `outputs` (output frame 0 at index 0) at
    // `ratio` source frames per output frame (1: whole frames), times
    // `factors[n]` at output frame n when `factors` is not null. `frames`
    // comes back as the frames left unrendered (0: the call was filled,
    // with silence after the last slice).
    void renderSlices(BMachineScratch& scratch, BVoice& voice, float* const* outputs, float ratio,
                      const float* factors, bool unity, int32_t& frames) noexcept;

    // Attack and release of each slice, in output frames.
    int32_t sliceAttack = 32;
    int32_t sliceRelease = 600;
    uint8_t finished = 0;
    uint8_t enterPending = 0;
    int32_t sliceIndex = 0;
    int32_t sliceFramesLeft = 0;
    int32_t readFrame = 0;
    float readFraction = 0.0f;
    float fadeOutGain = kNoFade;
    float fadeOutStep = 0.0f;
    int32_t nextReadFrame = 0;
    float nextReadFraction = 0.0f;
    uint8_t nextPrepared = 0;
    float fadeInGain = kNoFade;
    float fadeInStep = 0.0f;
    int32_t loopIndex = kNoLoop;
    int32_t repeatsLeft = kEndless;
    // The length in seconds the browser's tempo-synchronised preview hands
    // over: the loop's frames at the output rate, times the sample's tuning
    // factor (0: none handed over). The slices themselves are timed by the
    // markers and the speed.
    double previewLength = 0.0;

private:
    void copyModeSettings(const BMachineBase& prototype) noexcept override;
};

// The two 12-bit hardware emulations: a read position moved by the fetch,
// an end frame, a finished flag and the chain's filters and rings (16
// frames per channel, channels interleaved at a stride of 16). Objects are
// 16-byte aligned. The chains: vintage_machines.cpp.
class alignas(16) BVintageMachine : public BMachineBase {
public:
    static constexpr int32_t kMaxChannels = 16;
    static constexpr int32_t kRingFrames = 16;
    // Fetch frames per chunk.
    static constexpr int32_t kChunkFrames = 512;

    bool isReady() const noexcept override { return true; }
    // Read position trunc(x) with fraction x − trunc(x); not finished; the
    // chain is reset at the next render.
    void start(double sourcePosition) noexcept override;
    double position() const noexcept override { return double(readFrame) + double(readFraction); }
    virtual bool finished() const noexcept { return finishedFlag != 0; }
    // Moves the read position to a loop start; the chain keeps running.
    virtual void jumpTo(double sourcePosition) noexcept;
    // The last playable source frame.
    virtual void setEnd(int32_t frame) noexcept { endFrame = frame; }
    // renderModulated without a pitch buffer.
    virtual void renderPitched(BMachineScratch& scratch, BVoice& voice, float* const* outputs, int32_t outputChannels,
                               float pitch, int32_t& frames, int32_t offset) noexcept;
    // Renders `frames` output frames into outputs[c] + offset at pitch ratio
    // `pitch` (source frames per output frame), times pitchBuffer[n] at
    // output frame n when it is not null. `frames` comes back as the frames
    // left unrendered (the source ran out, or the read reached loopEnd).
    virtual void renderModulated(BMachineScratch& scratch, BVoice& voice, float* const* outputs,
                                 int32_t outputChannels, const float* pitchBuffer, float pitch, int32_t& frames,
                                 int32_t offset) noexcept;
    // renderPitched at pitch ratio 1.
    virtual void renderUnpitched(BMachineScratch& scratch, BVoice& voice, float* const* outputs,
                                 int32_t outputChannels, int32_t& frames, int32_t offset) noexcept;

    int32_t endFrame = 0;
    uint8_t finishedFlag = 0;
    int32_t readFrame = 0;
    float readFraction = 0.0f;
    // The voice's loop end the read stops at (INT32_MAX: none) and whether
    // the voice loops; the render glue sets both before each step.
    int32_t loopEnd = 2147483647;
    uint8_t looping = 0;
    int32_t ringMask = kRingFrames - 1;
    // Fetch frames owed to the chain: a shortfall at a loop end is carried
    // here so that the next chunk continues seamlessly.
    double consumePhase = 0.0;
    int64_t renderedFrames = 0;

protected:
    BVintageMachine() noexcept { sampleRate = 44100.0f; }
    BVintageMachine(const BVintageMachine&) noexcept = default;

    // The fetch rate of the chain's input (Hz).
    virtual double fetchRate() const noexcept = 0;
    // The emulated pitch for a musical pitch factor u.
    virtual double emulatedPitchFor(double u) const noexcept = 0;
    // Output frames that `missing` fetch frames stand for at output rate
    // `rate` and emulated pitch v.
    virtual double missingOutputFrames(int32_t missing, double rate, double v) const noexcept = 0;
    // Clears the filters, rings, phases and the running total.
    virtual void clearChain() noexcept = 0;
    // Called at the start of every render.
    virtual void beginRender() noexcept {}
    // Moves `count` fetched frames (channel c at in[c][first ..]) into the
    // chain.
    virtual void feedFrames(const float* const* in, int32_t first, int32_t count, int32_t channels) noexcept = 0;
    // Advances the chain by one output frame at emulated pitch v and makes
    // that frame of every channel into out[c].
    virtual void makeOutputFrame(int32_t channels, double v, float* out) noexcept = 0;
};

// The cascades of the chains, each a direct-form difference equation run
// in double; one object per channel.
struct BBiquadState {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

struct BMPC60InputFilter {
    BBiquadState s[5];
    double out1 = 0.0;
    double process(double x) noexcept;
};

struct BMPC60OutputFilter {
    BBiquadState s[6];
    double out1 = 0.0;
    double process(double x) noexcept;
};

struct BSP1200InputFilter {
    BBiquadState s[4];
    double process(double x) noexcept;
};

struct BSP1200SmoothingFilter {
    double x[7] = {};
    double y[7] = {};
    double process(double input) noexcept;
};

struct BSP1200OutputFilter {
    BBiquadState s[3];
    // `table` 0 .. 3 for choices 2 .. 5.
    double process(double x, int32_t table) noexcept;
};

// Four-point cubic Hermite interpolation (Catmull-Rom tangents) between p1
// (t = 0) and p2 (t = 1).
float hermite(float p0, float p1, float p2, float p3, float t) noexcept;

// "S1200 machine": a 26 kHz, 12-bit chain with nearest-frame pitching.
class BSP1200 final : public BVintageMachine {
public:
    static constexpr double kFetchRate = 104000.0;
    // The 12-bit quantiser: the signal divided by 2√2 before rounding.
    static float quantise(float x) noexcept;
    // The emulated pitch v for a musical pitch factor u.
    static double emulatedPitch(double u) noexcept;
    // The output filter's gain of choice 2 .. 5.
    static float outputGain(int32_t choice) noexcept;

    BSP1200() noexcept = default;
    BSP1200(const BSP1200&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    // Output-filter choice 1 .. 5.
    int32_t outputFilter = 1;
    // The two values every render sets again at its start.
    int32_t renderCounter = 0;
    double renderRate = 26000.0;
    // The output-filter coefficients in force (0 .. 3 for choices 2 .. 5)
    // and whether the output filter runs in this render.
    int32_t filterTable = 3;
    uint8_t filterOn = 0;
    BSP1200InputFilter input[kMaxChannels];
    BSP1200SmoothingFilter smoothing[kMaxChannels];
    BSP1200OutputFilter output[kMaxChannels];
    alignas(16) float ringA[kRingFrames * kMaxChannels] = {};
    alignas(16) float ringC[kRingFrames * kMaxChannels] = {};
    alignas(16) float ringD[kRingFrames * kMaxChannels] = {};
    alignas(16) float ringE[kRingFrames * kMaxChannels] = {};
    int32_t writeA = 0, writeC = 0, writeD = 0, writeE = 0;
    // Frames into ring A since the last 26 kHz frame (0 .. 3), the 26 kHz
    // phase and the pitched-frame counter.
    int32_t decimation = 0;
    double phase26 = 0.0;
    double pitchCounter = 0.0;
    // 26 kHz frames made since the last output frame.
    int32_t made26 = 0;

private:
    void copyModeSettings(const BMachineBase& prototype) noexcept override;
    double fetchRate() const noexcept override { return kFetchRate; }
    double emulatedPitchFor(double u) const noexcept override { return emulatedPitch(u); }
    double missingOutputFrames(int32_t missing, double rate, double v) const noexcept override;
    void clearChain() noexcept override;
    void beginRender() noexcept override;
    void feedFrames(const float* const* in, int32_t first, int32_t count, int32_t channels) noexcept override;
    void makeOutputFrame(int32_t channels, double v, float* out) noexcept override;
};

// "MP60 machine": a 44.1 kHz, 12-bit chain; takes the speed only.
class BMPC60 final : public BVintageMachine {
public:
    static constexpr double kFetchRate = 88200.0;
    // The 12-bit quantiser: x × 2048 rounded (halves to even), no clipping.
    static float quantise(float x) noexcept;
    static double emulatedPitch(double u) noexcept;

    BMPC60() noexcept = default;
    BMPC60(const BMPC60&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    BMPC60InputFilter input[kMaxChannels];
    BMPC60OutputFilter output[kMaxChannels];
    alignas(16) float ringA[kRingFrames * kMaxChannels] = {};
    alignas(16) float ringB[kRingFrames * kMaxChannels] = {};
    int32_t writeA = 0, writeB = 0;
    double phase44 = 0.0;

private:
    void copyModeSettings(const BMachineBase&) noexcept override {}
    double fetchRate() const noexcept override { return kFetchRate; }
    double emulatedPitchFor(double u) const noexcept override { return emulatedPitch(u); }
    double missingOutputFrames(int32_t missing, double rate, double v) const noexcept override;
    void clearChain() noexcept override;
    void feedFrames(const float* const* in, int32_t first, int32_t count, int32_t channels) noexcept override;
    void makeOutputFrame(int32_t channels, double v, float* out) noexcept override;
};

// "zeze rerovaz odu" (the time machine pro): time stretching through a
// time-stretch voice slot that each voice copy borrows from its program's
// TM3ResourceManager (tm3_resource_manager.h). Rendering:
// time_machine_pro.cpp.
class BTimeMachine3 final : public BMachineBase {
public:
    static constexpr double kMinimumSpeed = 0.01;
    static constexpr int32_t kMaxChannels = 16;
    static constexpr int32_t kSilenceBudget = 10000;
    static constexpr int32_t kDefaultEnvelopeOrder = 128;

    BTimeMachine3() noexcept = default;
    BTimeMachine3(const BTimeMachine3&) noexcept = default;
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    void setSpeed(double value) noexcept override;
    bool needsStretchVoice() const noexcept override { return true; }
    // Ready once a time-stretch voice slot is bound.
    bool isReady() const noexcept override { return bound != 0; }
    // Read position trunc(x) and its fraction, start offset x; not primed,
    // not finished; the kit instance is reset when one is bound.
    void start(double sourcePosition) noexcept override;
    // The kit's input position plus the start offset, at least 0.
    double position() const noexcept override;
    bool finished() const noexcept { return finishedFlag != 0; }
    // Moves the read position (a loop start) and clears finished.
    void jumpTo(double sourcePosition) noexcept;
    // The playback speed in force: speed × 4^m, held within 0.01 .. 100.
    float currentSpeed() const noexcept;

    bool holdsVoiceResources() const noexcept override { return true; }
    // Binds a ready slot of the voice's kind from its program's manager;
    // without one the voice plays its sample plainly.
    void attachVoice(BVoice& voice) noexcept override;
    // Gives the slot back and forgets the voice.
    void releaseVoiceResources() noexcept override;

    // Renders `frames` output frames into outputs[c] at pitch ratio `pitch`
    // (times pitchBuffer[0] when given) for render context `context`.
    // `frames` comes back as the frames left unrendered: 0, or what follows
    // the end of the output.
    void renderStretch(BMachineScratch& scratch, BVoice& voice, float* const* outputs, float pitch,
                       const float* pitchBuffer, int32_t& frames) noexcept;

    // Settings: 0 efficient, 1 high quality.
    int32_t processorKind = 0;
    float formantShift = 0.0f;
    int32_t envelopeOrder = 8;
    uint8_t formantSwitch = 0;
    uint8_t finishedFlag = 0;

    // The owning manager and the bound slot.
    TM3ResourceManager* manager = nullptr;
    TM3VoiceData* slot = nullptr;
    BVoice* attachedVoice = nullptr;
    // The output view.
    float* view[kMaxChannels] = {};
    int32_t viewFill = 0;
    int32_t viewRead = 0;
    int32_t viewCapacity = 0;
    float drift = 0.0f;
    int32_t lastFeedFrames = 0;
    BTM3ElastiqueBaseWrapper* wrapper = nullptr;
    float* inputs[kMaxChannels] = {};
    int32_t readFrame = 0;
    float readFraction = 0.0f;
    double startOffset = 0.0;
    int32_t primed = 0;
    uint8_t bound = 0;
    int32_t pendingSteps = 0;
    uint8_t inputEnded = 0;
    int32_t silenceBudget = kSilenceBudget;
    uint8_t outputEnded = 0;
    int32_t channelCount = 0;
    float stretchFactor = 1.0f;
    float pitchFactor = 1.0f;
    float stretchError = 0.0f;
    int32_t formantOn = 0;
    int32_t order = kDefaultEnvelopeOrder;
    float formantValue = 0.0f;
    // The loop the feed stops at (-1, -1: none); the glue sets it.
    int32_t loopStart = -1;
    int32_t loopEnd = -1;

private:
    void copyModeSettings(const BMachineBase& prototype) noexcept override;
    int32_t viewHeld() const noexcept { return viewFill - viewRead; }
    void emptyView() noexcept { viewFill = viewRead = 0; }
    void applyStretchSettings(bool first) noexcept;
    // Reads `count` source frames into the staging inputs.
    void readSource(BMachineScratch& scratch, BVoice& voice, int32_t count) noexcept;
    // The first feed; false when the kit failed.
    void firstFeed(BMachineScratch& scratch, BVoice& voice) noexcept;
    // A later feed; the frames fed.
    int32_t laterFeed(BMachineScratch& scratch, BVoice& voice) noexcept;
    // Runs up to `count` pending steps (after the input ended, only until a
    // step reports non-zero).
    void runSteps(int32_t count) noexcept;
    // Moves up to `count` held frames to outputs[c] + at.
    int32_t moveOut(float* const* outputs, int32_t at, int32_t count) noexcept;
};
