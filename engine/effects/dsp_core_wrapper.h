#pragma once
// DSP cores and their wrapper. Several filters and effects compute in a
// self-contained core (QV::FXPLUGIN::IDSPCore4Zantrel); QV::IDSPCoreWrapper
// holds such a core by value and makes it an engine module on a base class
// (BEffectBase for the effects, the core filter base for the filters).
//
// Teardown of a wrapped object: the core is deactivated and released, its
// destructor runs, then the base's. The wrapper hands parameter values and
// channel counts to its core and keeps the last value of every parameter;
// the sample-rate, copy and process operations are added with the cores that
// use them.
//
// Threads: see effect_base.h; a core is used by the thread that runs its
// wrapper.

#include <cstdint>
#include <utility>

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

// The program's additions to the core interface.
class IDSPCore4Zantrel : public IDSPCore {
public:
    virtual bool isActive() const = 0;
    // Takes the parameters of a core of the same class.
    virtual void copyParametersFrom(const IDSPCore4Zantrel& other) = 0;
    virtual bool setInputChannelCount(int32_t channels) = 0;
    virtual bool setOutputChannelCount(int32_t channels) = 0;
    // Frames of delay the core adds.
    virtual int32_t getLatency() const = 0;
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
};

} // namespace QV
