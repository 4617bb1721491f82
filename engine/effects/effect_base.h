#pragma once
// BEffectBase: the base of every insert effect, send effect and filter. It
// holds the stage's channel pointers and counts, the output stage's gains and
// dry level, and two per-thread buffer arrays (one element per processing
// thread) so that voices rendered in parallel can feed an effect without
// locks: `busBuffers` (send-bus input, or the stored dry signal) and
// `sideChainBuffers` (side-chain and latency delay lines).
//
// The engine builds an effect (classId, setSampleRate, setChannelCount,
// snapGains, parameters), runs it block by block through the operations
// below and retires it through its slot. A chain keeps the running object in
// step with its twin through copyParameters.
//
// Threads: constructed, configured and destroyed on a control thread while
// the audio thread cannot reach the object; the block operations run on the
// thread that renders the chain (the audio thread, or a render thread for a
// voice's copy). Each thread touches only its own element of the two arrays.

#include "engine/model/sound_obj.h"
#include "engine/render/multichannel_buffer.h"

#include <algorithm>
#include <cstdint>

class BFXMeterSource;
class SyncJobExecutor;
struct BRenderContext;

class BEffectBase : public BSoundObj {
public:
    static constexpr int32_t kMaxChannels = 16;

    // Frees sideChainBuffers, then busBuffers; each element gives its
    // samples back to the pool.
    ~BEffectBase() override = default;

    // Stores the rate, then reset.
    void setSampleRate(float rate) noexcept override;
    // Takes bypass, output gain, dry level and send output of `source`, an
    // effect of the same class; when the source's parameters changed, an
    // inactive object jumps its current gains to the new targets, and the
    // source's changed mark is cleared.
    void copyParameters(BSoundObj& source) noexcept override;

    // snapGains, control countdown 0, freshReset set.
    virtual void reset() noexcept;
    // Channel pointers; `channel` is 0 .. 15 (others are ignored).
    virtual void setInput(float* buffer, int32_t channel) noexcept;
    virtual void setOutput(float* buffer, int32_t channel) noexcept;
    // The 16 output pointers become the input pointers (in-place processing).
    virtual void routeInputsToOutputs() noexcept;
    virtual float* output(int32_t channel) const noexcept;
    virtual float* input(int32_t channel) const noexcept;
    virtual void setFrameCount(int32_t frames) noexcept { frameCount = frames; }
    virtual void setChannelCount(int32_t channels) noexcept
    {
        inputChannelCount = channels;
        outputChannelCount = channels;
    }
    virtual void setInputChannelCount(int32_t channels) noexcept { inputChannelCount = channels; }
    virtual void setOutputChannelCount(int32_t channels) noexcept { outputChannelCount = channels; }
    virtual bool acceptsChannelCount(int32_t /*channels*/) const noexcept { return true; }
    virtual bool hasSideChain() const noexcept { return false; }
    virtual bool isSideChainEnabled() const noexcept { return false; }
    // Frames of delay the effect adds.
    virtual int32_t latency() const noexcept { return 0; }
    // Whether the effect delays its signal by delayCompensation frames so
    // that its chain lines up with the slowest chain of its instrument.
    virtual bool compensatesLatency() const noexcept { return false; }
    virtual void prepareBlock() noexcept {}
    // Whether the stage's input carried signal in this block.
    virtual void setActive(bool active) noexcept { inputActive = active ? 1 : 0; }
    // True while the input is active, or while a side-chain buffer of any
    // thread still holds pending frames.
    virtual bool isSounding() const noexcept;
    virtual bool isSendCapable() const noexcept { return false; }
    // Processes frameCount frames of the configured channels from `inputs`
    // to `outputs` (which may be the same buffers), overwriting them with
    // `replace`, else adding. Every chain runner passes replace = true. Each
    // concrete class supplies its own; the base does nothing. Render thread
    // of the chain; no allocation, no lock.
    virtual void process(BRenderContext& /*context*/, bool /*replace*/) noexcept {}
    virtual void setOutputGain(float gain) noexcept { outputGain = gain; }
    // The current gains jump to their targets.
    virtual void snapGains() noexcept;
    // The current gains of another effect.
    virtual void copyGains(const BEffectBase& source) noexcept;
    // Whether the effect keeps a per-thread buffer (busBuffers) that must be
    // sized before it runs: for its bus input, or (the second query) for a
    // stored signal: a send-capable effect keeps its dry signal there
    // (storeDry), which is dropped while the buffer has no channels.
    virtual bool needsThreadBuffers() const noexcept { return false; }
    virtual bool needsSecondThreadBuffers() const noexcept { return isSendCapable(); }
    // Sizes every per-thread buffer to `channels` × `frames`. Control
    // thread, while the object is not live.
    void prepareThreadBuffers(int32_t channels, int32_t frames);
    // Adds the per-thread bus inputs of render threads 1 and up that hold
    // frames into element 0 and empties them. Render thread of the owner.
    void mergeBusBuffers() noexcept;
    // Side-chain preparation: adds the per-thread side-chain inputs of render
    // threads 1 and up that hold frames into element 0, empties them, and
    // gives element 0 the block's `frames`. Render thread of the owner.
    void collectSideChain(int32_t frames) noexcept;
    // Binds element 0 of the bus inputs (at most 16 channels) as the
    // in-place buffers of a send effect and answers the channels bound.
    int32_t bindBusInputs() noexcept;
    // Takes over the running state of `other`, an instance of the same
    // effect that rendered until now: its bypass, its two current gains and
    // its control countdown; while `other` still ramps towards changed
    // targets (parametersChanged) and this object's buffers are not being
    // resized, also its targets. `other`'s ramp flag is cleared.
    void takeOver(BEffectBase& other) noexcept;

    // --- Output stage ------------------------------------------------------
    // Every effect ends its block here: the wet signal times the output
    // gain, plus the stored dry signal times the dry level. Both gains glide
    // per sample, g <- g + (target - g) / 180 + 1e-28, while the value
    // applied and its target differ by more than 0.1 % (|now + 1e-12| /
    // |target + 1e-12| outside 0.999 .. 1.001, or not a number); otherwise
    // the target itself applies and the value applied stays. Every channel
    // starts from the value at the start of the call, so all channels get
    // the same ramp. Render thread of the chain; no allocation, no lock.
    static constexpr float kGainGlide = 0.0055555557f;
    // Dry levels below this (target and current) store nothing.
    static constexpr float kDryFloor = 1.0f / 65536.0f;

    // Output c (c < outputChannelCount) = source c × the output gain
    // (replace) or += it, the source being input c (fromInputs) or scratch
    // channel c of the context; then, when this block stored its dry signal,
    // the calling thread's bus buffer channel c is added to output c (a
    // channel the buffer lacks adds nothing). Null channels are skipped.
    void writeOutput(BRenderContext& context, int32_t frames, bool replace, bool fromInputs) noexcept;
    // Stores the dry signal times the dry level into the calling thread's
    // bus buffer, channel c from scratch channel c (fromScratch) or input c;
    // nothing for an instance in a send position (dryDisabled). With both
    // dry levels below kDryFloor it only clears dryStored. A send-capable
    // effect calls it before it renders (its outputs may be its inputs).
    void storeDry(BRenderContext& context, int32_t frames, bool replace, bool fromScratch) noexcept;

    // Control rate: coefficient updates fall every 32 frames of the
    // stream, whatever the block sizes, on the countdown the object keeps
    // (after reset the first update falls before the next frame). Splits
    // `frames` into pieces: update(offset) runs before the frame at
    // `offset` whenever the countdown has run out, piece(offset, count)
    // renders count frames from offset.
    static constexpr int32_t kControlFrames = 32;
    template <class Update, class Piece>
    void runAtControlRate(int32_t frames, Update&& update, Piece&& piece) noexcept
    {
        for (int32_t done = 0; done < frames;) {
            if (controlCountdown <= 0) {
                update(done);
                controlCountdown = kControlFrames;
            }
            const int32_t n = std::min(frames - done, controlCountdown);
            piece(done, n);
            controlCountdown -= n;
            done += n;
        }
    }

    // --- Per-thread bus and side-chain buffers -------------------------------
    static constexpr int32_t kBusBufferFrames = 1024;
    // Sizes bus buffer `thread` to 1,024 frames × `channels` and points
    // inputs and outputs at the channels of bus buffer 0 (null beyond its
    // channels). Control thread, while the object is not live (placing a
    // send-capable or side-chain object, or a chain's new channel count).
    void bindToBusBuffer(int32_t thread, int32_t channels);
    // Gives every bus buffer the input channel count and every side-chain
    // buffer `frames` frames; nothing when bus buffer 0 already has that
    // channel count and side-chain buffer 0 that length. The new storage is
    // made on the calling thread, swapped in (inputs and outputs that
    // pointed into bus buffer 0 re-pointed at the new one) inside one
    // synchronous engine job of `jobs`, or directly when `jobs` is null (an
    // object no render thread reaches), and the old storage is freed here
    // afterwards. Answers whether anything changed. Control thread; not for
    // a group's prototype while voice copies of it play.
    bool resizeThreadBuffers(SyncJobExecutor* jobs, int32_t frames);
    // Takes the context's side-chain region (one channel of 512 floats per
    // channel of side-chain buffer 0) into the calling thread's side-chain
    // buffer: the first feed of a block (nothing written yet) overwrites,
    // later ones add; its written count becomes at least `frames`. Nothing
    // while buffersBusy is set or when side-chain buffer 0 has no frames or
    // channels. Render thread.
    void feedSideChain(const BRenderContext& context, int32_t frames) noexcept;
    // Where collectSideChain (frames, into) reads side-chain buffer 0 out.
    enum class SideChainTarget { busBuffer, inputs };
    // Mixes the other threads' side-chain buffers into side-chain buffer 0
    // (collectSideChain (frames) above) and reads its first `frames` frames
    // out into the channels of bus buffer 0, whose written count becomes
    // `frames`, or into the inputs; frames not written this block read as
    // silence, and buffer 0 is empty again afterwards. Nothing while
    // buffersBusy is set or when side-chain buffer 0 has no frames or
    // channels. Render thread of the owner.
    void collectSideChain(int32_t frames, SideChainTarget into) noexcept;

    // What the voice insert chain asks of an effect besides the stage
    // operations above (render thread, no allocation):
    // Binds, for this block, the control-rate buffer (32 values, one per 32
    // frames) of modulation `destination` (a destination id), null when
    // nothing modulates it; `constant` is set when the buffer holds one value
    // for the whole block, and always with a null buffer. Classes that take
    // only the buffer ignore `constant`. The base keeps nothing.
    virtual void setModulationInput(int32_t /*destination*/, const float* /*buffer*/, bool /*constant*/) noexcept {}
    // Whether a modulation buffer is bound for this block, so that the
    // effect computes its control values per sub-block; false for an effect
    // that binds none.
    virtual bool hasModulation() const noexcept { return false; }
    // The channel count a stage that sets its own output width (the
    // surround panner) gives; 0 for every other effect.
    virtual int32_t configuredOutputChannelCount() const noexcept { return 0; }
    // Where a value collector reads this effect's meters; null for an effect
    // without meters.
    virtual const BFXMeterSource* meterSource() const noexcept { return nullptr; }

    // What a Send Levels feed asks of its targets (render thread, no
    // allocation). Whether the effect takes side-chain input fed from a
    // chain (a compressor with its external side-chain switch on).
    virtual bool acceptsSideInput() const noexcept { return false; }
    // Whether the effect keeps its own side buffer, which it lines up with
    // its main input itself: a feed hands it the fed channels through
    // takeSideInput instead of writing its per-thread bus input.
    virtual bool keepsSideBuffer() const noexcept { return false; }
    // Render thread `thread` feeds `count` channels of `frames` frames (from
    // the block's start) after `latency` frames of the feeding chain.
    virtual void takeSideInput(int32_t /*thread*/, const float* const* /*channels*/, int32_t /*count*/,
                               int32_t /*latency*/, int32_t /*frames*/) noexcept
    {
    }
    // The latency by which render thread `thread`'s feed of `frames` frames
    // into this send effect must be delayed to line up with the instrument.
    virtual void setSendLatency(int32_t /*thread*/, int32_t /*latency*/, int32_t /*frames*/) noexcept {}
    // Zeroes the samples of every per-thread bus buffer the effect keeps (its
    // send-bus input or its stored dry signal); nothing for an effect that
    // keeps none. The written counts stay. Render thread of the owner, or a
    // control thread while the object is not live; allocates nothing.
    void clearBuffer() noexcept;

    float* inputs[kMaxChannels] = {};
    float* outputs[kMaxChannels] = {};
    int32_t frameCount = 0;
    int32_t inputChannelCount = 2;
    int32_t outputChannelCount = 2;
    // One element per processing thread, each empty when built.
    BSoundObjArray<BMultiChannelProcessBuffer> busBuffers;
    BSoundObjArray<BMultiChannelDelayBuffer> sideChainBuffers;
    // Raised while the per-thread buffers are resized.
    uint8_t buffersBusy = 0;
    uint8_t freshReset = 0;
    uint8_t parametersChanged = 0;
    // Linear targets and the values applied now.
    float outputGain = 1.0f;
    float dryLevel = 0.0f;
    float outputGainNow = 1.0f;
    float dryLevelNow = 0.0f;
    uint8_t dryStored = 0;
    // Set for the instances in an instrument's send positions.
    uint8_t dryDisabled = 0;
    uint8_t holdsSignal = 0;
    uint8_t inputActive = 0;
    // -1: the instrument's main output; else that output partition.
    int32_t sendOutputPartition = -1;
    // Frames to the next control-rate update.
    int32_t controlCountdown = 0;
    // Frames the effect waits for (see compensatesLatency); set through an
    // engine job while the effect is live.
    int32_t delayCompensation = 0;

protected:
    // The arrays get one empty element per processing thread
    // (gPreferences.numCPUsInUse, 1 .. 16) from the global object pool; when
    // the pool refuses, they stay empty.
    BEffectBase();
    BEffectBase(const BEffectBase&) noexcept = default;
};
