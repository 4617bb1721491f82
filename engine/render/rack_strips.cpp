// The output strips as the render sees them: per-thread channel buffers,
// the written-this-block byte, the aux-return lookup and the strips' own
// effects. See bank.h.
#include "engine/model/bank.h"

#include "chain_taps.h"
#include "engine/effects/effect_base.h"
#include "engine/model/engine.h"
#include "fx_data_collector.h"
#include "render_context.h"

#include <algorithm>
#include <atomic>

namespace {

// Strips lie end to end in one run of output channels, and each render thread has its own buffers
// for that run. Marking a strip records a frame count in the marking thread's buffers and raises
// one flag per strip that the threads share. The effect pass works on thread 0's buffers, consumes
// that flag and raises it again while an effect still sounds, so a tail keeps the strip running
// after its input has stopped.
constexpr int32_t kStripChannelLimit = BEffectBase::kMaxChannels;

// The first output channel of `strip`: the channels of the strips before it.
int32_t firstChannelOf(const BOutputConfiguration& outputs, int32_t strip) noexcept
{
    // With channel counts 2, 0 and 6, strip 2 starts at channel 2. A negative count adds nothing,
    // so it can't pull later strips back.
    int32_t first = 0;
    for (int32_t s = 0; s < strip; ++s)
        first += std::max<int32_t>(outputs.strips[s].numChannels, 0);
    return first;
}

} // namespace

// Counting stops at the end of the bank's channels or at the first null buffer, so entries 0 to
// count - 1 are non-null and later ones keep their old values. `channels` needs room for
// kStripChannelLimit pointers.
int32_t BBank::stripThreadBuffers(int32_t thread, int32_t strip, float** channels) noexcept
{
    if (strip < 0 || strip >= BOutputConfiguration::kStrips || thread < 0 || thread >= kMaxThreads)
        return 0;
    const int32_t wanted = std::clamp<int32_t>(outputs.strips[strip].numChannels, 0, kStripChannelLimit);
    const int32_t first = firstChannelOf(outputs, strip);
    int32_t count = 0;
    for (; count < wanted && first + count < kChannels; ++count) {
        BMultiChannelProcessBuffer& buffer = processBuffer(thread, first + count);
        float* samples = buffer.channel(0);
        if (!samples)
            break;
        channels[count] = samples;
    }
    return count;
}

bool BBank::outputStripMarked(int32_t thread, int32_t strip) noexcept
{
    if (strip < 0 || strip >= BOutputConfiguration::kStrips || thread < 0 || thread >= kMaxThreads
        || outputs.strips[strip].numChannels <= 0)
        return false;
    const int32_t first = firstChannelOf(outputs, strip);
    // The first channel answers for the whole strip, because markOutputStrip gives the same value
    // to each channel it reaches.
    return first < kChannels && processBuffer(thread, first).framesWritten > 0;
}

void BBank::markOutputStrip(int32_t thread, int32_t strip, int32_t value) noexcept
{
    if (strip < 0 || strip >= BOutputConfiguration::kStrips || thread < 0 || thread >= kMaxThreads)
        return;
    // Several render threads may mark one strip in a block.
    std::atomic_ref<bool>(stripSignal[strip]).store(true, std::memory_order_relaxed);
    const int32_t count = std::clamp<int32_t>(outputs.strips[strip].numChannels, 0, kStripChannelLimit);
    const int32_t first = firstChannelOf(outputs, strip);
    for (int32_t c = 0; c < count && first + c < kChannels; ++c)
        processBuffer(thread, first + c).framesWritten = value;
}

int32_t BBank::stripWithSource(int32_t code) const noexcept
{
    // When several strips carry the same code, the lowest-numbered one wins.
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s)
        if (outputs.strips[s].auxIdx == code)
            return s;
    return -1;
}

void BBank::processOutputStripEffects(const BChainRun& run, int32_t strip, int32_t frames) noexcept
{
    if (strip < 0 || strip >= BOutputConfiguration::kStrips)
        return;
    const int32_t address = kOutputSectionAddress + strip;
    const BFXMeterChain& taps = owner().meterChain;
    // Comes before the flag test, so the taps advance even in blocks where the strip is skipped.
    advanceTaps(taps, address, -1);

    std::atomic_ref<bool> written(stripSignal[strip]);
    if (!written.load(std::memory_order_relaxed))
        return;
    float* channels[kStripChannelLimit] = {};
    const int32_t count = stripThreadBuffers(0, strip, channels);
    // Lowered before the effects run; the loop below raises it again for the next block if needed.
    written.store(false, std::memory_order_relaxed);
    frames = std::clamp(frames, 0, 1024);
    const bool holdsFrames = outputStripMarked(0, strip);
    // The flag can be up without frames in thread 0's buffers, for instance from a tail of the
    // previous block. Their contents are then not this block's signal and must be silenced before
    // the effects read them.
    if (!holdsFrames)
        for (int32_t c = 0; c < count; ++c)
            std::fill(channels[c], channels[c] + frames, 0.0f);
    if (count == 0)
        return;

    OutputPartition& partition = outputs.strips[strip];
    for (int32_t p = 0; p < OutputPartition::kEffects; ++p) {
        BEffectBase* e = partition.effectObjects.effectObject(p);
        if (!e || e->bypassed)
            continue;
        e->setChannelCount(count);
        for (int32_t c = 0; c < count; ++c)
            e->setInput(channels[c], c);
        e->setFrameCount(frames);
        e->routeInputsToOutputs();
        e->setActive(holdsFrames);
        e->process(*run.context, true);
        serviceTaps(&taps, address, -1, p, chainEffectKind(e->classId), *e, count, frames, channels, false, true);
        // One sounding effect is enough to keep the strip alive. A bypassed effect never gets
        // here, so its tail doesn't.
        if (e->holdsSignal || e->isSounding())
            written.store(true, std::memory_order_relaxed);
    }
}
