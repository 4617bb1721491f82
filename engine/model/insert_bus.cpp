/*
 * Creates, resizes and tears down an instrument's buses and keeps each one's latency ring in step.
 * Binding comes first: it makes the processing buffers and leaves the channel count at 0. A later
 * channel count goes to the buffers, then to the live effect positions and last to the ring, whose
 * size depends on it. The block render then delays the bus output through that ring, which stays
 * flagged as suspended while the control thread resizes it.
 */
#include "engine/model/insert_bus.h"

#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"
#include "engine/model/engine_support.h"
#include "engine/model/program.h"
#include "engine/serialisation/chunk_ids.h"

#include <algorithm>
#include <cstdio>

bool prepareThreadBuffers(BHeapArray<BMultiChannelProcessBuffer>& buffers, int32_t threads, int32_t frames,
                          int32_t channels)
{
    // A count of 0 or less still gives one buffer, so element 0, which carries the bus's mixed
    // output, exists once creation succeeds.
    threads = std::clamp(threads, 1, 16);
    if (buffers.elementCount() == 0) {
        buffers.setPool(globalObjectPool());
        if (buffers.create(threads) != kHeapOk)
            return false;
    }
    for (int32_t t = 0; t < buffers.elementCount(); ++t)
        buffers.element(t)->setSize(frames, channels);
    return true;
}

void clearThreadBuffers(const BHeapArray<BMultiChannelProcessBuffer>& buffers) noexcept
{
    for (int32_t t = 0; t < buffers.elementCount(); ++t) {
        BMultiChannelProcessBuffer& b = *buffers.element(t);
        // Widening to size_t before the product keeps large sizes from overflowing 32 bits.
        if (b.channels > 0 && b.frames > 0 && b.data)
            std::fill_n(b.data, size_t(b.channels) * size_t(b.frames), 0.0f);
    }
}

BInsertBus::BInsertBus() = default;

BInsertBus::~BInsertBus()
{
    for (int32_t i = 0; i < kEffectPositions; ++i) {
        effects.primary[i] = BSoundObjSlot();
        effects.secondary[i] = BSoundObjSlot();
    }
    effectBlocks.releaseAll();
    buffers.clear();
    buffers.release();
}

uint16_t BInsertBus::chunkId() const { return SER::ChunkId::BInsertBus; }
uint16_t BInsertBus::version() const { return SER::ChunkVersion::BInsertBus; }

void BInsertBus::bind(BProgram* owner, int32_t busIndex, int32_t threads)
{
    program = owner;
    index = busIndex;
    prepareThreadBuffers(buffers, threads, kProcessBufferFrames, 1);
    channelCount = 0;
    reserved0 = 0;
    latency = 0;
    delayResizing = false;
    reservedFlag = false;
    chainFlag = false;
    chainState.store(0, std::memory_order_relaxed);
    values[0] = -1;
    values[1] = -1;
    // Has to follow the index assignment, since the name and the default volume are derived from
    // it.
    reset();
}

void BInsertBus::reset()
{
    output = -1;
    char text[24];
    // Index 0 reads "Bus 1" and the insert chain, index -1, reads "Bus 0".
    std::snprintf(text, sizeof text, "Bus %i", int(index + 1));
    name = text;
    // The insert chain takes the instrument volume's default, the buses the
    // bus volume's.
    volume = index < 0 ? 0.5f : 1.0f;
    pan = 0.0f;
    currentVolume = volume;
    currentPan = pan;
}

void BInsertBus::updateLatencyDelay()
{
    if (!program)
        return;
    const BProgram& p = *program;
    const int32_t largest = p.busLatency();
    int32_t wait = 0;
    // Example with largest bus latency 300, own latency 100, send latency 50 and insert chain 20:
    // the insert chain waits 50, a bus into it 300 - 100 = 200, a bus into an output strip 300 +
    // 50 + 20 - 100 = 270. Both routes then total 370 frames, so they arrive together.
    if (index < 0)
        wait = p.sendLatency;
    else if (output == -1)
        wait = largest - latency;
    else
        wait = largest + p.sendLatency + p.insertBus.latency - latency;
    if (p.sendLatency + p.insertBus.latency + largest == 0)
        wait = 0;

    const int32_t frames = delayBufferFrames(wait);
    // An unchanged sample total leaves the read position alone and costs no engine jobs.
    if (int64_t(delayBuffer.frames) * delayBuffer.channels == int64_t(frames) * channelCount)
        return;

    // The render's delay step reads the ring's own suspended flag.
    auto setResizing = [this](bool resizing) {
        auto apply = [this, resizing]() noexcept {
            delayResizing = resizing;
            delayBuffer.suspended = resizing ? 1 : 0;
        };
        if (engine_)
            engine_->jobQueue().runSync(apply);
        else
            apply();
    };
    // The flag goes up in a synchronous job, so a render block that follows finds the ring
    // suspended before setSize touches its storage. The resize itself stays on the calling thread,
    // outside both jobs.
    setResizing(true);
    delayBuffer.readPosition = 0;
    delayBuffer.setSize(frames, channelCount);
    setResizing(false);
}

void BInsertBus::delayForLatency(int32_t n) noexcept
{
    BMultiChannelProcessBuffer* out = buffers.elementCount() > 0 ? buffers.element(0) : nullptr;
    BMultiChannelDelayBuffer& ring = delayBuffer;
    if (!out || out->framesWritten <= 0 || ring.channels <= 0 || ring.frames <= 0 || ring.suspended)
        return;
    if (ring.channels > kMaxChannels || n <= 0)
        return;
    // One pointer per ring channel; a channel the output lacks reads as
    // silence and receives nothing.
    float* channelPointers[kMaxChannels] = {};
    const int32_t busChannels = std::min(channelCount, kMaxChannels);
    for (int32_t c = 0; c < busChannels; ++c)
        channelPointers[c] = out->channel(c);
    const int32_t frames = std::min(n, out->frames);
    // A ring of 1,324 frames writes 300 ahead of the read position, which delays by 300. Writing
    // must come first: the read replaces the same output channels, and with a delay shorter than
    // the block it also needs frames written just now.
    ring.write(channelPointers, ring.frames - kProcessBufferFrames, frames, true);
    ring.read(channelPointers, frames);
}

void setPositionChannelCount(BSoundObjSlot& primary, BSoundObjSlot& secondary, int32_t threads, int32_t channels,
                             bool bindAlways)
{
    auto* first = static_cast<BEffectBase*>(primary.object);
    if (!first)
        return;
    // A position without a second instance renders with its primary.
    auto* second = secondary.object ? static_cast<BEffectBase*>(secondary.object) : first;
    // The primary answers for the position's abilities, but the buffers go to the object that
    // renders.
    if (bindAlways || first->isSendCapable() || first->hasSideChain())
        for (int32_t t = 0; t < threads; ++t)
            second->bindToBusBuffer(t, channels);
    first->setChannelCount(channels);
    if (second != first)
        second->setChannelCount(channels);
}

void BInsertBus::setChannelCount(int32_t channels)
{
    channelCount = channels;
    const int32_t threads = buffers.elementCount();
    for (int32_t t = 0; t < threads; ++t)
        buffers.element(t)->setChannelCount(channels);
    // A position whose primary is not live is left as it is, even when it
    // still holds an object: it is being retired or rebuilt.
    for (int32_t i = 0; i < kEffectPositions; ++i)
        if (effects.primary[i].live)
            setPositionChannelCount(effects.primary[i], effects.secondary[i], threads, channels, false);
    updateLatencyDelay();
}
