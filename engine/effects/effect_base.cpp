/*
 * Keeps the channel pointers, gains and per-thread buffers that effects share. Each gain has a
 * target and an applied value: copyParameters moves the targets, snapGains jumps the applied
 * values to them, and copyGains and takeOver carry applied values over from another object.
 * Side-chain and bus input gathered per thread is merged into element 0 before the owner uses it.
 * BEffectSends extends the target and running scheme to its send and side-chain levels.
 */
#include "engine/effects/effect_base.h"
#include "engine/effects/effect_basic.h"

#include "engine/model/dsp.h"
#include "engine/render/thread_buffer_merge.h"

#include <algorithm>

BEffectBase::BEffectBase()
{
    const int32_t threads = configuredProcessingThreads();
    busBuffers.create(threads);
    sideChainBuffers.create(threads);
}

void BEffectBase::setSampleRate(float rate) noexcept
{
    sampleRate = rate;
    reset();
}

void BEffectBase::copyParameters(BSoundObj& source) noexcept
{
    auto& other = static_cast<BEffectBase&>(source);
    bypassed = other.bypassed;
    outputGain = other.outputGain;
    dryLevel = other.dryLevel;
    sendOutputPartition = other.sendOutputPartition;
    // The targets are already copied, so the snap lands on the new values; with active input the
    // applied gains stay and can glide there. The mark is cleared on the source, so a second copy
    // does not snap again.
    if (other.parametersChanged) {
        // The two base gains only: a class's own running levels (the send
        // levels') are not jumped by a parameter copy.
        if (!inputActive)
            BEffectBase::snapGains();
        other.parametersChanged = 0;
    }
}

void BEffectBase::takeOver(BEffectBase& other) noexcept
{
    bypassed = other.bypassed;
    outputGainNow = other.outputGainNow;
    dryLevelNow = other.dryLevelNow;
    controlCountdown = other.controlCountdown;
    // If `other` stood at 0.2 on its way to 0.8, this object goes on from 0.2 towards 0.8; without
    // a pending change it keeps its own targets.
    if (other.parametersChanged && !buffersBusy) {
        outputGain = other.outputGain;
        dryLevel = other.dryLevel;
    }
    other.parametersChanged = 0;
}

// setSize takes the frames first, the reverse of this method's own parameter order.
void BEffectBase::prepareThreadBuffers(int32_t channels, int32_t frames)
{
    for (int32_t t = 0; t < busBuffers.elementCount(); ++t)
        busBuffers.element(t)->setSize(frames, channels);
}

void BEffectBase::reset() noexcept
{
    // Dispatches virtually: for BEffectSends this also snaps the send and side-chain levels.
    snapGains();
    controlCountdown = 0;
    freshReset = 1;
}

void BEffectBase::setInput(float* buffer, int32_t channel) noexcept
{
    if (channel >= 0 && channel < kMaxChannels)
        inputs[channel] = buffer;
}

void BEffectBase::setOutput(float* buffer, int32_t channel) noexcept
{
    if (channel >= 0 && channel < kMaxChannels)
        outputs[channel] = buffer;
}

void BEffectBase::routeInputsToOutputs() noexcept
{
    std::copy(std::begin(inputs), std::end(inputs), outputs);
}

float* BEffectBase::output(int32_t channel) const noexcept
{
    return channel >= 0 && channel < kMaxChannels ? outputs[channel] : nullptr;
}

float* BEffectBase::input(int32_t channel) const noexcept
{
    return channel >= 0 && channel < kMaxChannels ? inputs[channel] : nullptr;
}

bool BEffectBase::isSounding() const noexcept
{
    if (inputActive)
        return true;
    const int32_t threads = sideChainBuffers.elementCount();
    // Element 0 stands for all: without storage there, no thread's count is looked at.
    if (threads == 0 || !sideChainBuffers.at(0)->hasFramesAndChannels())
        return false;
    for (int32_t t = 0; t < threads; ++t)
        if (sideChainBuffers.at(t)->framesWritten > 0)
            return true;
    return false;
}

void BEffectBase::snapGains() noexcept
{
    outputGainNow = outputGain;
    dryLevelNow = dryLevel;
}

// The targets stay, so this object starts at the source's level and still heads for its own.
void BEffectBase::copyGains(const BEffectBase& source) noexcept
{
    outputGainNow = source.outputGainNow;
    dryLevelNow = source.dryLevelNow;
}

void BEffectBase::mergeBusBuffers() noexcept { mergeIntoFirstElement(busBuffers); }

void BEffectBase::clearBuffer() noexcept
{
    for (int32_t t = 0; t < busBuffers.elementCount(); ++t) {
        BMultiChannelProcessBuffer& buffer = *busBuffers.element(t);
        if (buffer.data && buffer.hasFramesAndChannels())
            std::fill_n(buffer.data, size_t(buffer.frames) * size_t(buffer.channels), 0.0f);
    }
}

void BEffectBase::collectSideChain(int32_t frames) noexcept
{
    if (sideChainBuffers.elementCount() == 0)
        return;
    mergeIntoFirstElement(sideChainBuffers);
    // Set whatever was merged, so with `frames` above 0 isSounding sees pending frames even if no
    // thread fed any.
    sideChainBuffers.element(0)->framesWritten = frames;
}

// Without bus buffers it answers 0 and leaves the pointers alone. Inputs beyond the bound channels
// keep their former pointers, so a caller must go by the returned count.
int32_t BEffectBase::bindBusInputs() noexcept
{
    if (busBuffers.elementCount() == 0)
        return 0;
    const BMultiChannelProcessBuffer& first = *busBuffers.element(0);
    const int32_t channels = std::clamp(first.channels, 0, kMaxChannels);
    for (int32_t c = 0; c < channels; ++c)
        inputs[c] = first.channel(c);
    routeInputsToOutputs();
    return channels;
}

void BEffectSends::copyParameters(BSoundObj& source) noexcept
{
    BEffectBase::copyParameters(source);
    // A source of another effect class gives only the base parameters. The running levels are left
    // alone, so a copy does not jump them.
    const auto* other = dynamic_cast<const BEffectSends*>(&source);
    if (!other)
        return;
    for (int32_t i = 0; i < kSends; ++i)
        sends[i].target = other->sends[i].target;
    for (int32_t i = 0; i < kSideChains; ++i)
        sideChains[i].target = other->sideChains[i].target;
}

void BEffectSends::snapGains() noexcept
{
    BEffectBase::snapGains();
    for (Level& level : sends)
        level.running = level.target;
    for (Level& level : sideChains)
        level.running = level.target;
}

// Copies running levels only, the counterpart of copyParameters, which copies only the targets of
// these levels.
void BEffectSends::copyGains(const BEffectBase& source) noexcept
{
    BEffectBase::copyGains(source);
    const auto* other = dynamic_cast<const BEffectSends*>(&source);
    if (!other)
        return;
    for (int32_t i = 0; i < kSends; ++i)
        sends[i].running = other->sends[i].running;
    for (int32_t i = 0; i < kSideChains; ++i)
        sideChains[i].running = other->sideChains[i].running;
}
