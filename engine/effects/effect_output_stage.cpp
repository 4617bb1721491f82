// The effect base's output stage and its per-thread buffer operations.
#include "engine/effects/effect_base.h"

#include "engine/base/sync_job_executor.h"
#include "engine/effects/dsp/gain_glide.h"
#include "engine/render/render_context.h"
#include "engine/render/thread_buffer_merge.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

bool needsRamp(float now, float target) noexcept
{
    // Gains within 0.1 % of each other need no ramp. The small offsets make 0 against 0 a ratio of
    // 1 instead of NaN, and the negated test sends a NaN ratio to the ramp.
    const float ratio = std::fabs(now + 1e-12f) / std::fabs(target + 1e-12f);
    return !(ratio >= 0.999f && ratio <= 1.001f);
}


// The calling thread's element, or null.
template <class Array> auto* threadElement(Array& buffers, const BRenderContext& context) noexcept
{
    const int32_t t = context.threadIndex;
    return t >= 0 && t < buffers.elementCount() ? buffers.element(t) : nullptr;
}

} // namespace

void BEffectBase::writeOutput(BRenderContext& context, int32_t frames, bool replace, bool fromInputs) noexcept
{
    frames = std::max(frames, 0);
    const int32_t channels = std::clamp(outputChannelCount, 0, kMaxChannels);
    // The callback hands over one destination and source pair per channel; the source is the input
    // itself or the wet signal that process left in the scratch buffers.
    QV::DSP::applyGlidingGain(outputGainNow, outputGain, kGainGlide, needsRamp(outputGainNow, outputGain),
        channels, frames, replace, [&](int32_t c) noexcept {
            const float* source = fromInputs ? inputs[c] : context.scratch[c];
            return std::pair<float*, const float*>(outputs[c], source);
        });
    // Set by storeDry, which therefore has to run earlier in the same block for the dry signal to
    // be mixed in.
    if (!dryStored)
        return;
    const BMultiChannelProcessBuffer* bus = threadElement(busBuffers, context);
    if (!bus)
        return;
    // The dry copy may be shorter than the block, so only the frames the bus buffer holds are
    // added on top of the wet output.
    const int32_t n = std::min(frames, bus->frames);
    for (int32_t c = 0; c < channels; ++c)
        if (const float* dry = bus->channel(c); dry && outputs[c])
            QV::DSP::scaleSamples(outputs[c], dry, 1.0f, n, false);
}

void BEffectBase::storeDry(BRenderContext& context, int32_t frames, bool replace, bool fromScratch) noexcept
{
    if (dryDisabled)
        return;
    // Both the target and the current level must be below the floor, so a dry signal being turned
    // down finishes its glide before the path stops.
    if (dryLevel < kDryFloor && dryLevelNow < kDryFloor) {
        dryStored = 0;
        return;
    }
    const BMultiChannelProcessBuffer* bus = threadElement(busBuffers, context);
    const int32_t n = std::clamp(frames, 0, bus ? bus->frames : frames);
    const int32_t channels = std::clamp(outputChannelCount, 0, kMaxChannels);
    // Without a bus buffer the gain stage is still called, with null destinations.
    QV::DSP::applyGlidingGain(dryLevelNow, dryLevel, kGainGlide, needsRamp(dryLevelNow, dryLevel), channels,
        n, replace, [&](int32_t c) noexcept {
            const float* source = fromScratch ? context.scratch[c] : inputs[c];
            return std::pair<float*, const float*>(bus ? bus->channel(c) : nullptr, source);
        });
    dryStored = 1;
}

void BEffectBase::bindToBusBuffer(int32_t thread, int32_t channels)
{
    if (thread < 0 || thread >= busBuffers.elementCount())
        return;
    // Sizes the given thread's buffer, yet the pointers below always come from element 0. Inputs
    // and outputs end up identical, so the effect works in place.
    busBuffers.element(thread)->setSize(kBusBufferFrames, channels);
    const BMultiChannelProcessBuffer& first = *busBuffers.element(0);
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        inputs[c] = first.channel(c);
        outputs[c] = inputs[c];
    }
}

bool BEffectBase::resizeThreadBuffers(SyncJobExecutor* jobs, int32_t frames)
{
    const int32_t threads = busBuffers.elementCount();
    // The code below walks both arrays with one index, so their element counts must match.
    if (threads == 0 || sideChainBuffers.elementCount() != threads)
        return false;
    const int32_t channels = inputChannelCount;
    // Only element 0 is compared; it stands for all threads, which are resized together.
    if (busBuffers.element(0)->channels == channels && sideChainBuffers.element(0)->frames == frames)
        return false;

    // The new storage, made here: the render threads keep using the old
    // until the job below swaps it in.
    std::vector<BMultiChannelProcessBuffer> bus(static_cast<std::size_t>(threads));
    std::vector<BMultiChannelDelayBuffer> side(static_cast<std::size_t>(threads));
    for (int32_t t = 0; t < threads; ++t) {
        const BMultiChannelProcessBuffer& liveBus = *busBuffers.element(t);
        const BMultiChannelDelayBuffer& liveSide = *sideChainBuffers.element(t);
        // Each new buffer uses the pool of the live one it will replace. The bus buffer keeps its
        // frame count and takes the new channel count, while the side-chain buffer does the
        // reverse.
        bus[t].setPool(liveBus.pool());
        bus[t].setSize(liveBus.frames, channels);
        side[t].setPool(liveSide.pool());
        side[t].setSize(frames, liveSide.channels);
    }

    // Captures the local vectors by reference, so it must have finished before this method
    // returns. It only exchanges storage and pointers; the allocation is already done.
    auto swapIn = [this, &bus, &side]() noexcept {
        // While this is set, feedSideChain and collectSideChain return without touching the
        // buffers.
        buffersBusy = 1;
        // The old channel addresses have to be noted before the swap, as they are the only way to
        // recognise pointers into the old storage.
        float* before[kMaxChannels] = {};
        for (int32_t c = 0; c < kMaxChannels; ++c)
            before[c] = busBuffers.element(0)->channel(c);
        for (int32_t t = 0; t < busBuffers.elementCount(); ++t) {
            busBuffers.element(t)->swapStorage(bus[t]);
            BMultiChannelDelayBuffer& ring = *sideChainBuffers.element(t);
            ring.swapStorage(side[t]);
            std::swap(ring.readPosition, side[t].readPosition);
        }
        const BMultiChannelProcessBuffer& now = *busBuffers.element(0);
        // Moves a pointer only if it pointed into the old element 0; one bound to another buffer
        // stays as it is. The null test keeps an unbound pointer from matching a null entry.
        auto repoint = [&](float*& pointer) noexcept {
            for (int32_t c = 0; c < kMaxChannels; ++c)
                if (pointer && pointer == before[c]) {
                    pointer = now.channel(c);
                    // Stops at the first match, so the new address is not compared with the
                    // remaining old ones.
                    return;
                }
        };
        for (int32_t c = 0; c < kMaxChannels; ++c) {
            repoint(inputs[c]);
            repoint(outputs[c]);
        }
        buffersBusy = 0;
    };
    // With an executor the swap runs as its job; without one it runs directly on the calling
    // thread.
    if (jobs)
        jobs->runSync(swapIn);
    else
        swapIn();
    // `bus` and `side` now hold the old storage, freed on leaving.
    return true;
}

void BEffectBase::feedSideChain(const BRenderContext& context, int32_t frames) noexcept
{
    if (buffersBusy || sideChainBuffers.elementCount() == 0 || !context.sideChain)
        return;
    const BMultiChannelDelayBuffer& first = *sideChainBuffers.element(0);
    BMultiChannelDelayBuffer* mine = threadElement(sideChainBuffers, context);
    if (!first.hasFramesAndChannels() || !mine)
        return;
    const int32_t n = std::clamp(std::min(frames, BRenderContext::kSideChainFrames), 0, mine->frames);
    const int32_t channels = std::min({ first.channels, mine->channels, kMaxChannels });
    // The first feed since the last collection replaces stale samples; later ones add to it, so
    // several sources can share one thread's buffer.
    const bool overwrite = mine->framesWritten <= 0;
    for (int32_t c = 0; c < channels; ++c)
        if (float* to = mine->channel(c))
            QV::DSP::scaleSamples(
                to, context.sideChain + int64_t(c) * BRenderContext::kSideChainFrames, 1.0f, n, overwrite);
    // Keeps the longest feed: 256 frames followed by 128 leaves 256.
    mine->framesWritten = std::max(mine->framesWritten, n);
}

void BEffectBase::collectSideChain(int32_t frames, SideChainTarget into) noexcept
{
    if (buffersBusy || sideChainBuffers.elementCount() == 0)
        return;
    BMultiChannelDelayBuffer& first = *sideChainBuffers.element(0);
    if (!first.hasFramesAndChannels())
        return;
    // Each thread fed its own element; after this merge only element 0 is read.
    mergeIntoFirstElement(sideChainBuffers);
    BMultiChannelProcessBuffer* bus = into == SideChainTarget::busBuffer && busBuffers.elementCount() > 0
        ? busBuffers.element(0)
        : nullptr;
    int32_t n = std::max(frames, 0);
    // A bus target without a bus buffer gives 0 frames, while the other targets keep the requested
    // count.
    if (into == SideChainTarget::busBuffer)
        n = bus ? std::min(n, bus->frames) : 0;
    // If 256 frames are wanted and 128 were written, 128 are copied and the other 128 become
    // silence, so old samples never reach the target.
    const int32_t held = std::clamp(first.framesWritten, 0, std::min(first.frames, n));
    const int32_t channels = std::min(first.channels, kMaxChannels);
    for (int32_t c = 0; c < channels; ++c) {
        float* to = bus ? bus->channel(c) : into == SideChainTarget::inputs ? inputs[c] : nullptr;
        if (!to)
            continue;
        std::copy_n(first.channel(c), held, to);
        std::fill(to + held, to + n, 0.0f);
    }
    // Makes the next feed into element 0 overwrite instead of add. This happens even when no
    // channel had a destination, so uncollected side-chain audio is dropped.
    first.framesWritten = 0;
    if (bus)
        bus->framesWritten = n;
}
