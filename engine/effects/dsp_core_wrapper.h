#pragma once
// DSP cores and their wrapper. Several filters and effects compute in a
// self-contained core (QV::FXPLUGIN::IDSPCore4Zantrel); QV::IDSPCoreWrapper
// holds such a core by value and makes it an engine module on a base class
// (BEffectBase for the effects, the core filter base for the filters).
//
// Teardown of a wrapped object: the core is deactivated and released, its
// destructor runs, then the base's. The wrapper hands parameter values and
// channel counts to its core, keeps the last value of every parameter, and
// runs every block through the core in pieces that never cross the object's
// 32-frame control grid: at each grid point the connected control streams
// reach the core (limited to 0 .. 1) before it advances its smoothing by one
// control block. The same loop serves the filters and the effects.
//
// Threads: see effect_base.h; a core is used by the thread that runs its
// wrapper.

#include "engine/render/multichannel_buffer.h"
#include "engine/render/render_context.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

class BSoundObj;

namespace QV::FXPLUGIN {

// The core interface, in its order.
class IDSPCore {
public:
    virtual ~IDSPCore() = default;
    // Results of initialize and setup are not used by the wrappers.
    virtual bool initialize() = 0;
    virtual void release() = 0;
    // Sample rate in Hz, largest block in frames.
    virtual bool setup(float sampleRate, int32_t maxBlock) = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void resetState() = 0;
    // Reads the input channels and writes the output channels for `frames`
    // frames; the last two arguments are unused (null and 0).
    virtual void process(float* const* inputs, float* const* outputs, int32_t frames, void* unused,
                         int32_t unusedCount) = 0;
    virtual void advanceControlBlock() = 0;
    virtual int32_t getInputChannelCount() const = 0;
    virtual int32_t getOutputChannelCount() const = 0;
    // Stores a normalised value (0 .. 1) for parameter `index` and applies
    // it; answers a status word.
    virtual int32_t setParameter(int32_t index, float value) = 0;
    // -1.0 for an index without a parameter.
    virtual float getParameter(int32_t index) const = 0;
};

// The program's additions to the core interface. The channel counts are 2
// after construction.
class IDSPCore4Zantrel : public IDSPCore {
public:
    int32_t getInputChannelCount() const override { return inputChannels; }
    int32_t getOutputChannelCount() const override { return outputChannels; }
    virtual bool isActive() const = 0;
    // Takes the parameters of a core of the same class.
    virtual void copyParametersFrom(const IDSPCore4Zantrel& other) = 0;
    virtual bool setInputChannelCount(int32_t channels)
    {
        inputChannels = channels;
        return true;
    }
    virtual bool setOutputChannelCount(int32_t channels)
    {
        outputChannels = channels;
        return true;
    }
    // Frames of delay the core adds.
    virtual int32_t getLatency() const = 0;

protected:
    int32_t inputChannels = 2;
    int32_t outputChannels = 2;
};

} // namespace QV::FXPLUGIN

namespace QV {

// A core of class Core (a QV::FXPLUGIN::IDSPCore4Zantrel with a constant
// kParameterCount) on the module base Base. The final classes built on it
// supply cloneInto; a voice copy copies the core.
template <class Core, class Base>
class IDSPCoreWrapper : public Base {
public:
    static constexpr int32_t kParameterCount = Core::kParameterCount;
    static constexpr int32_t kControlFrames = 32;
    static constexpr int32_t kMaxCoreChannels = 16;

    // Deactivates and releases the core, also when it was never set up; the
    // core's destructor and then the base's follow.
    ~IDSPCoreWrapper() override
    {
        core.deactivate();
        core.release();
    }

    // Applies `value` to core parameter `index`, keeps it as the index's
    // last value and answers the core's status word unchanged. An index at
    // or above kParameterCount is ignored (0, nothing written, the core not
    // called): the core knows no such parameter and the cache has no room for
    // it. Control thread, or under the engine's locks and jobs; never while
    // the object processes.
    // On the filters' base these two override its own; on the effects' base
    // they are new, so they cannot say override (clang asks for it).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
    virtual int32_t setParameter(uint32_t index, float value) noexcept
    {
        if (index >= uint32_t(kParameterCount))
            return 0;
        const int32_t status = core.setParameter(int32_t(index), value);
        parameterValue[index] = value;
        return status;
    }
    // The last value given to setParameter for `index` (the core is not
    // asked); -1 for an index at or above kParameterCount. Any thread that
    // may read the object.
    virtual float getParameter(uint32_t index) const noexcept
    {
        return index < uint32_t(kParameterCount) ? parameterValue[index] : -1.0f;
    }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

    // A set-up rate before (above 0) first deactivates and releases the
    // core; then the base stores the rate and resets (reset below), a filter
    // takes its rate factor, and the core is initialised, set up for the
    // rate with blocks of 32 frames and cleared. The core is left inactive.
    // Control thread, the object not live.
    void setSampleRate(float rate) noexcept override
    {
        if (this->sampleRate > 0.0f) {
            core.deactivate();
            core.release();
        }
        Base::setSampleRate(rate);
        takeRateScale(rate);
        core.initialize();
        core.setup(rate, kControlFrames);
        core.resetState();
    }
    // A new rate for a running object: the rate (and a filter's factor),
    // then the core is deactivated, set up again, cleared and activated.
    void updateSampleRate(float rate) noexcept override
    {
        Base::updateSampleRate(rate);
        takeRateScale(rate);
        core.deactivate();
        core.setup(rate, kControlFrames);
        core.resetState();
        core.activate();
    }
    // The base's copy (a filter's also takes the cutoff and resonance
    // targets), the core's parameters, the changed mark and every last
    // value. Stream bindings and channel pointers stay this object's own.
    // `source` of another class takes only the base's copy.
    void copyParameters(BSoundObj& source) noexcept override
    {
        Base::copyParameters(source);
        auto* other = dynamic_cast<IDSPCoreWrapper*>(&source);
        if (!other)
            return;
        core.copyParametersFrom(other->core);
        this->parametersChanged = 1;
        std::copy(std::begin(other->parameterValue), std::end(other->parameterValue), std::begin(parameterValue));
    }
    // The base's reset (gains snapped, the next frame starts a control
    // block); a filter's smoothed pair jumps to its targets and its last
    // computed pair becomes -1; then the core's signal state is cleared.
    void reset() noexcept override
    {
        if constexpr (requires(Base& b) { b.snapSmoothing(); }) {
            Base::reset();
            this->snapSmoothing();
            this->lastCutoff = -1.0f;
            this->lastResonance = -1.0f;
        } else {
            Base::reset();
        }
        core.resetState();
    }
    int32_t latency() const noexcept override { return core.getLatency(); }
    // A change of the input's activity activates or deactivates the core
    // (ramps jump to their targets at every start of signal); then the base
    // stores it. Render thread.
    void setActive(bool active) noexcept override
    {
        if ((active ? 1 : 0) != this->inputActive) {
            if (active)
                core.activate();
            else
                core.deactivate();
        }
        Base::setActive(active);
    }
    bool isSounding() const noexcept override { return Base::isSounding() || core.isActive(); }

    // frameCount frames (limited to 0 .. 1,024, the scratch length) of the
    // first inputChannelCount channels (at most 16) through the core into
    // the context's scratch, in pieces on the control grid; then the output
    // stage from the scratch. A channel whose input or scratch is missing
    // reaches the core as a null pair. 0 frames call nothing on the core.
    // Render thread; no allocation, no lock.
    void process(BRenderContext& context, bool replace) noexcept override
    {
        const int32_t frames = std::clamp(this->frameCount, 0, int32_t(BRenderContext::kScratchFrames));
        const int32_t channels = std::clamp(this->inputChannelCount, 0, int32_t(kMaxCoreChannels));
        int32_t done = 0;
        int32_t block = 0;
        while (done < frames) {
            if (this->controlCountdown <= 0) {
                this->controlCountdown = kControlFrames;
                const int32_t entry = std::min(block, kControlFrames - 1);
                for (int32_t i = 0; i < kParameterCount; ++i)
                    if (streamConnected[i] && controlStream[i])
                        core.setParameter(i, unitValue(controlStream[i][entry]));
                core.advanceControlBlock();
                ++block;
            }
            const int32_t n = std::min(this->controlCountdown, frames - done);
            for (int32_t c = 0; c < kMaxCoreChannels; ++c) {
                float* in = c < channels ? this->inputs[c] : nullptr;
                float* out = c < channels ? context.scratch[c] : nullptr;
                coreInputs[c] = in && out ? in + done : nullptr;
                coreOutputs[c] = in && out ? out + done : nullptr;
            }
            if (sideChainChannels > 0)
                wireSideChain(channels, done);
            core.process(coreInputs, coreOutputs, n, nullptr, 0);
            this->controlCountdown -= n;
            done += n;
        }
        if (sideChainChannels > 0 && this->busBuffers.elementCount() > 0)
            this->busBuffers.element(0)->framesWritten = 0;
        this->writeOutput(context, frames, replace, false);
        this->freshReset = 0;
    }

    // Binds the control stream of parameter `index` (below
    // kParameterCount) for this block, or unbinds it with null; answers
    // whether one is bound. Render thread, before process.
    bool bindStream(int32_t index, const float* buffer, bool constant) noexcept
    {
        streamConnected[index] = buffer != nullptr;
        controlStream[index] = buffer;
        streamConstant[index] = constant;
        return buffer != nullptr;
    }

    // A control value as the core takes it: below 0 or not a number 0,
    // above 1 1.
    static float unitValue(float v) noexcept { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

    // The base stores the counts, then the core is told the input count,
    // the output count, or both.
    void setChannelCount(int32_t channels) noexcept override
    {
        Base::setChannelCount(channels);
        core.setInputChannelCount(channels);
        core.setOutputChannelCount(channels);
    }
    void setInputChannelCount(int32_t channels) noexcept override
    {
        Base::setInputChannelCount(channels);
        core.setInputChannelCount(channels);
    }
    void setOutputChannelCount(int32_t channels) noexcept override
    {
        Base::setOutputChannelCount(channels);
        core.setOutputChannelCount(channels);
    }

    // On a 16-byte boundary: cores use aligned vector loads and stores.
    alignas(16) Core core;
    // Per parameter: a control stream feeds it, the flag given with the
    // connection (the stream holds one value for the whole block), the
    // stream (one value per 32 frames, owned by the modulation system), the
    // value last given.
    bool streamConnected[kParameterCount] = {};
    bool streamConstant[kParameterCount] = {};
    const float* controlStream[kParameterCount] = {};
    float parameterValue[kParameterCount] = {};
    // The channel pointers handed to the core's process.
    float* coreInputs[16] = {};
    float* coreOutputs[16] = {};
    // Side-chain channels the core takes behind the main inputs: 0, or 2
    // for a side-chain effect with its switch on and room for them.
    int32_t sideChainChannels = 0;

protected:
    // The base first, then the core (with `coreArguments` for the cores that
    // take some).
    IDSPCoreWrapper() = default;
    template <class... CoreArguments>
    explicit IDSPCoreWrapper(std::in_place_t, CoreArguments&&... coreArguments)
        : core(std::forward<CoreArguments>(coreArguments)...)
    {
    }
    IDSPCoreWrapper(const IDSPCoreWrapper&) noexcept = default;

private:
    // The side-chain inputs of the sub-block starting `done` frames into
    // the block: a mono input is given twice, then the side-chain channels
    // follow at max(channels, 2), channel i from channel i modulo the
    // count of bus buffer 0 (where the chain gathered the side-chain
    // signal). A buffer without storage or without frames gathered in this
    // block, or a missing channel, reads as silence.
    void wireSideChain(int32_t channels, int32_t done) noexcept
    {
        if (channels == 1)
            coreInputs[1] = coreInputs[0];
        const BMultiChannelProcessBuffer* bus
            = this->busBuffers.elementCount() > 0 ? this->busBuffers.element(0) : nullptr;
        const bool gathered = bus && bus->framesWritten > 0 && bus->channels > 0 && done < bus->frames;
        const int32_t first = std::max(channels, 2);
        for (int32_t i = 0; i < sideChainChannels && first + i < kMaxCoreChannels; ++i) {
            float* channel = gathered ? bus->channel(i % bus->channels) : nullptr;
            coreInputs[first + i] = channel ? channel + done : silence;
        }
    }

    // kControlFrames zeros: what a missing side-chain channel reads. The
    // cores never write their inputs.
    alignas(16) static inline float silence[kControlFrames] = {};

    // The filters' rate factor, 44011.97604790419 / rate in double.
    void takeRateScale(float rate) noexcept
    {
        if constexpr (requires(Base& b) { b.rateScale; })
            this->rateScale = rate > 0.0f ? float(44011.97604790419 / double(rate)) : 0.0f;
    }
};

} // namespace QV
