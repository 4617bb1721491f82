// The output side of the block render: the 128 output strips (the render
// threads' buffers merged, effects, gain, meters), the copy into the host's
// buffers with latency compensation, the master gain and the lock fade.
#include "block_render_steps.h"
#include "engine/render/buffer_kernels.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "rack_slot_pass.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kChannels = BOutputConfiguration::kChannels;
constexpr float kStripCoefficient = 1.0f / 1800.0f;

// The host buffer an output channel feeds: 0 .. 127, else -1.
int32_t hostIndexOf(const BBank& rack, int32_t channel) noexcept
{
    // The channel is used as an index unchecked, so it must lie in 0 .. kChannels - 1; a mapped
    // value outside that range, such as -5, becomes -1.
    const int32_t index = rack.outputs.physOutMapping[channel];
    return index >= 0 && index < kChannels ? index : -1;
}

void scaleBuffers(float* const* buffers, int32_t count, int32_t frames, float gain) noexcept
{
    for (int32_t b = 0; b < count; ++b)
        for (int32_t i = 0; i < frames; ++i)
            buffers[b][i] *= gain;
}

// Strip gain: a ramp unless current and target lie within 0.1 % (or the
// ratio is not a number), else the target as a constant unless it is 1.
void applyStripGain(OutputPartition& strip, float* const* channels, int32_t count, int32_t frames) noexcept
{
    const float current = strip.currentVolume;
    const float target = strip.volume;
    if (!WithinRampTolerance(current, target)) {
        // The gain the ramp returns is stored as the start of the next block's ramp. Without a
        // channel to ramp, the current gain stays where it is.
        if (count > 0)
            strip.currentVolume = ApplyOnePoleRamp(channels, count, frames, current, target, kStripCoefficient);
    } else if (std::fabs(target - 1.0f) > 1e-5f) {
        scaleBuffers(channels, count, frames, target);
    }
}

void feedMeter(BLevelHistory& record, const float* x, int32_t frames, int32_t entryFrames, uint32_t stamp) noexcept
{
    const float peak = peakMagnitude(x, frames);
    // Advancing before the write keeps writeIndex on the newest entry; after kEntries - 1 it wraps
    // to 0.
    record.writeIndex = (record.writeIndex + 1) % BLevelHistory::kEntries;
    // A peak of 1.7 is stored as 1, and fmin turns a NaN peak into 1 as well.
    record.entries[record.writeIndex] = {std::fmin(peak, 1.0f), stamp};
    record.framesPerEntry = entryFrames;
    if (peak > 0.0f)
        record.cleared = 0;
}

bool stripMarked(BEngine& engine, int32_t strip) noexcept
{
    BBank& rack = engine.rack();
    // Relaxed order: the load yields the flag alone and orders no sample data with it.
    if (std::atomic_ref<bool>(rack.stripSignal[strip]).load(std::memory_order_relaxed))
        return true;
    for (int32_t t = 0; t < engine.processingThreads(); ++t)
        if (rack.outputStripMarked(t, strip))
            return true;
    return false;
}

} // namespace

namespace block_render {

void silenceOutputs(BEngine& engine, float* const* outputs, int32_t frames) noexcept
{
    if (!outputs)
        return;
    // The host buffers span more than this block: with 256 frames rendered and 64 to do, samples
    // 256 to 319 are cleared.
    const int32_t offset = engine.framesRendered;
    for (int32_t c = 0; c < kChannels; ++c) {
        const int32_t host = hostIndexOf(engine.rack(), c);
        if (host >= 0 && outputs[host])
            std::fill_n(outputs[host] + offset, frames, 0.0f);
    }
}

void renderOutputStrips(BEngine& engine, int32_t frames) noexcept
{
    BBank& rack = engine.rack();
    BBlockRenderState& state = engine.blockRender;
    // copyToHost reads these marks later in the block, so those of the previous block must go
    // first.
    std::fill(std::begin(state.channelProcessed), std::end(state.channelProcessed), uint8_t(0));
    const int32_t threads = engine.processingThreads();
    const int32_t largest = rack.largestLatency;
    int32_t first = 0;
    for (int32_t s = 0; s < BOutputConfiguration::kStrips && first < kChannels; ++s) {
        OutputPartition& strip = rack.outputs.strips[s];
        // Strips take consecutive channels. One that would run past the end is cut: with first at
        // kChannels - 1, a strip of 2 channels gets 1.
        const int32_t width = std::min<int32_t>(strip.numChannels, kChannels - first);
        if (width <= 0)
            break;
        if (!stripMarked(engine, s)) {
            // An unmarked strip takes its target gain at once, so it does not ramp from an old
            // value when it sounds again. Its channels still count, or the following strips would
            // shift.
            strip.currentVolume = strip.volume;
            first += width;
            continue;
        }
        float* channels[kChannels] = {};
        int32_t count = 0;
        for (int32_t c = first; c < first + width; ++c) {
            BMultiChannelProcessBuffer& own = rack.processBuffer(0, c);
            state.channelProcessed[c] = 1;
            // Thread 0's buffer is the one merged into, so the walk starts at 1. Emptying each
            // source afterwards keeps its frames from being added again in the next block.
            for (int32_t t = 1; t < threads; ++t) {
                BMultiChannelProcessBuffer& other = rack.processBuffer(t, c);
                if (other.framesWritten > 0) {
                    own.accumulate(other);
                    other.framesWritten = 0;
                }
            }
            // Channels without storage are left out, so count can be smaller than width.
            if (float* x = own.channel(0))
                channels[count++] = x;
        }
        // Done ahead of the effects and the gain, so both work with the strip as the handover
        // leaves it.
        if (strip.pendingPosition >= 0)
            strip.handOverPendingParameters();
        rack.processOutputStripEffects(engine.slotRenderer().run(0), s, frames);
        applyStripGain(strip, channels, count, frames);
        // The strip's distance from the largest latency is added: 64 frames, largest 100 and strip
        // latency 40 give 124.
        const int32_t entryFrames = frames + largest - strip.latency;
        for (int32_t c = first; c < first + width; ++c) {
            BMultiChannelProcessBuffer& own = rack.processBuffer(0, c);
            if (const float* x = own.channel(0))
                feedMeter(rack.outputs.stripRecords[c], x, frames, entryFrames, uint32_t(engine.renderBlockCount));
            // Empties the buffer for the next block by its count only; the samples stay, and
            // copyToHost still reads them.
            own.framesWritten = 0;
        }
        first += width;
    }
    // The audition's channels below are strip 0's, inside these.
    state.channelsCovered = first;

    // The audition voice and the metronome sound on strip 0.
    BBlockRenderNeighbours* neighbours = state.neighbours;
    const int32_t width0 = std::min<int32_t>(rack.outputs.strips[0].numChannels, kChannels);
    if (neighbours && width0 > 0 && neighbours->auditionOrMetronomeSounds(engine)) {
        // The second argument is true when strip 0 was skipped above, and must be taken before the
        // next line sets the marks. The marks make copyToHost pick these channels up. As strip 0's
        // gain and meters have already run, this sound is in neither.
        neighbours->mixAuditionAndMetronome(engine, !state.channelProcessed[0], frames);
        std::fill_n(state.channelProcessed, width0, uint8_t(1));
    }
}

void copyToHost(BEngine& engine, float* const* outputs, int32_t frames) noexcept
{
    if (!outputs)
        return;
    BBank& rack = engine.rack();
    const BBlockRenderState& state = engine.blockRender;
    const int32_t offset = engine.framesRendered;
    const int32_t largest = rack.largestLatency;
    // Kept per host buffer, not per channel, because several channels may map to the same one.
    bool written[kChannels] = {};
    // One scratch block serves each channel in turn, so frames must not exceed kBlockFrames.
    float delayed[kBlockFrames];
    for (int32_t c = 0; c < state.channelsCovered; ++c) {
        if (!state.channelProcessed[c])
            continue;
        const int32_t host = hostIndexOf(rack, c);
        if (host < 0 || !outputs[host])
            continue;
        const float* x = rack.processBuffer(0, c).channel(0);
        if (!x)
            continue;
        const int32_t strip = rack.outputs.partitionOfChannel(c);
        const int32_t latency = strip >= 0 ? rack.outputs.strips[strip].latency : 0;
        BMultiChannelDelayBuffer& delay = rack.delayBuffers[c];
        // A strip that already has the largest latency needs no delay and is copied directly.
        if (largest != 0 && latency != largest && !delay.suspended && delay.channel(0)) {
            // With largest 100, latency 40 and 64 frames, the block is written 60 frames ahead of
            // the read position. The read then yields 60 older frames and the first 4 of this
            // block. Writing must come first, or those 4 would be missing.
            delay.write(&x, largest - latency, frames, true);
            float* into = delayed;
            delay.read(&into, frames);
            x = delayed;
        }
        float* out = outputs[host] + offset;
        // The first channel for a host buffer overwrites what the host left there; later ones add
        // to it.
        if (!written[host])
            std::copy_n(x, frames, out);
        else
            for (int32_t i = 0; i < frames; ++i)
                out[i] += x[i];
        written[host] = true;
    }

    float* hostBlocks[kChannels] = {};
    int32_t count = 0;
    for (int32_t h = 0; h < kChannels; ++h) {
        if (!outputs[h])
            continue;
        // Only buffers written in this block go on to the master gain and the fade; the others are
        // just cleared.
        if (written[h])
            hostBlocks[count++] = outputs[h] + offset;
        else
            std::fill_n(outputs[h] + offset, frames, 0.0f);
    }

    // Master gain: nothing at all within 0.001 of 1.
    const float target = rack.masterVolume;
    if (std::fabs(target - 1.0f) >= 0.001f) {
        // With nothing written there is nothing to ramp, so the current gain jumps to the target.
        if (std::fabs(target - rack.currentMasterVolume) >= 0.001f)
            rack.currentMasterVolume = count > 0 ? ApplyOnePoleRamp(hostBlocks, count, frames,
                                                                   rack.currentMasterVolume, target,
                                                                   kStripCoefficient)
                                                 : target;
        else
            scaleBuffers(hostBlocks, count, frames, target);
    }

    // A lock fade asked for: one falling ramp, then the engine is silent.
    engine.endRenderBlock(hostBlocks, count, frames);
}

} // namespace block_render
