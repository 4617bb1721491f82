#include "rack_slot_pass.h"

#include "buffer_mixing.h"
#include "chain_taps.h"
#include "engine/effects/effect_base.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "gain_stages.h"
#include "send_levels.h"
#include "thread_buffer_merge.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace {

constexpr int32_t kMaxChannels = BEffectBase::kMaxChannels;

// The channel pointers of a buffer, at most 16.
int32_t channelsOf(const BMultiChannelProcessBuffer& buffer, float** out, int32_t limit = kMaxChannels) noexcept
{
    const int32_t count = std::clamp(std::min(buffer.channels, limit), 0, kMaxChannels);
    for (int32_t c = 0; c < count; ++c)
        out[c] = buffer.channel(c);
    return buffer.frames > 0 && buffer.data ? count : 0;
}

// Copies (`copy`) or adds `count` channels of `frames` frames; destination
// channels the source lacks are cleared when copying, so that the buffer
// never offers stale samples.
void copyOrAddChannels(float* const* destination, int32_t destinationCount, float* const* source,
                       int32_t sourceCount, int32_t frames, bool copy) noexcept
{
    for (int32_t c = 0; c < destinationCount; ++c) {
        float* d = destination[c];
        if (!d)
            continue;
        const float* s = c < sourceCount ? source[c] : nullptr;
        if (s)
            (copy ? copyBuffer : addBuffer)(d, s, frames);
        else if (copy)
            std::fill(d, d + frames, 0.0f);
    }
}

// Mixes `count` channels into the strip's buffers of `thread`, channel
// adapting, at `gain`; overwrites when the strip holds nothing yet. Marks
// the strip written. False when the strip has no channels.
// The same with the strip's buffers already looked up.
bool mixIntoStripBuffers(BBank& rack, int32_t thread, int32_t strip, float* const* stripChannels,
                         int32_t stripCount, float* const* channels, int32_t count, int32_t frames,
                         float gain) noexcept
{
    if (stripCount <= 0 || count <= 0)
        return false;
    mapChannels(stripChannels, stripCount, channels, count, frames, gain, !rack.outputStripMarked(thread, strip));
    rack.markOutputStrip(thread, strip, frames);
    return true;
}

bool mixIntoStrip(BBank& rack, int32_t thread, int32_t strip, float* const* channels, int32_t count,
                  int32_t frames, float gain) noexcept
{
    float* stripChannels[kMaxChannels] = {};
    const int32_t stripCount = rack.stripThreadBuffers(thread, strip, stripChannels);
    return mixIntoStripBuffers(rack, thread, strip, stripChannels, stripCount, channels, count, frames, gain);
}

// The delay step of a bus chain or the insert chain, when its ring has
// length and channels.
void delayChain(BInsertBus& chain, int32_t frames) noexcept
{
    if (chain.delayBuffer.frames > 0 && chain.delayBuffer.channels > 0)
        chain.delayForLatency(frames);
}

// Routes bus `bus` into `destination` (an element of the insert chain's
// inputs) as RouteBusToInsertChain describes.
bool routeBusInto(BProgram& program, const BChainRun& run, int32_t bus, BMultiChannelProcessBuffer& destination) noexcept
{
    BInsertBus& chain = program.buses[bus];
    if (chain.buffers.elementCount() == 0)
        return false;
    BMultiChannelProcessBuffer& source = *chain.buffers.element(0);
    const int32_t n = std::min(source.framesWritten, kProcessBufferFrames);
    if (n <= 0)
        return false;
    chain.applyOutputStage(run, n);

    float* from[kMaxChannels] = {};
    float* to[kMaxChannels] = {};
    const int32_t fromCount = channelsOf(source, from, chain.channelCount);
    const int32_t toCount = channelsOf(destination, to, program.channelCount);
    copyOrAddChannels(to, toCount, from, fromCount, n, destination.framesWritten <= 0);
    destination.framesWritten = n;
    source.framesWritten = 0;
    return true;
}

void setActivity(BProgramContainer& slot) noexcept { slot.activity.store(1, std::memory_order_relaxed); }

} // namespace

// ---------------------------------------------------------------------------

BRackSlotRenderer::BRackSlotRenderer(BEngine& engine) noexcept
    : engine_(engine)
{
    for (int32_t t = 0; t < kMaxProcessingThreads; ++t) {
        contexts_[t].threadIndex = t;
        runs_[t].context = &contexts_[t];
        runs_[t].ramp = ramps_[t];
        runs_[t].sends = &ChainSendLevels();
    }
}

void BRackSlotRenderer::beginBlock(const BlockFacts& facts) noexcept
{
    facts_ = facts;
    facts_.frames = std::clamp(facts.frames, 0, kBlockFrames);
    for (BChainRun& run : runs_) {
        run.profiling = facts.profileChains;
        run.blockMs = facts.blockMs;
        run.sampleRate = engine_.sampleRate;
        run.blockStamp = facts.blockStamp;
    }
    // The voice stage is over: its second work buffers are the chains'
    // effect scratch (the Send Levels feeds' side buffers).
    for (int32_t t = 0; t < kMaxProcessingThreads; ++t)
        for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
            contexts_[t].scratch[c] = engine_.voiceBuffersB[t][c];
}

void BRackSlotRenderer::setSendProcessor(BChainSendProcessor* sends) noexcept
{
    for (BChainRun& run : runs_)
        run.sends = sends;
}

void RenderRackSlots(BRackSlotRenderer& renderer, int32_t threadIndex) noexcept
{
    renderer.renderRackSlots(threadIndex);
}

void BRackSlotRenderer::renderRackSlots(int32_t threadIndex) noexcept
{
    const bool claiming = threadIndex >= 0;
    const int32_t thread = claiming ? threadIndex : 0;
    if (thread >= engine_.processingThreads() || threadIndex < -1)
        return;
    BBank& rack = engine_.rack();
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (!slot || slot->renderState.load(std::memory_order_acquire) != BProgramContainer::kRenderPending)
            continue;
        if (claiming) {
            int32_t expected = BProgramContainer::kRenderPending;
            if (!slot->renderState.compare_exchange_strong(expected, BProgramContainer::kRenderClaimed,
                                                           std::memory_order_acq_rel))
                continue;
        }
        const double startMs = facts_.profileSlots ? clockMilliseconds() : 0.0;
        renderSlot(*slot, s, thread);
        if (facts_.profileSlots && facts_.blockMs > 0.0) {
            const float load = float((clockMilliseconds() - startMs) / facts_.blockMs);
            slot->cpuLoad = slot->cpuLoad >= 0.0f ? slot->cpuLoad + load : load;
        }
        if (claiming)
            slot->renderState.store(BProgramContainer::kRenderDone, std::memory_order_release);
    }
}

void BRackSlotRenderer::renderSlot(BProgramContainer& slot, int32_t slotIndex, int32_t thread) noexcept
{
    mergeIntoFirstElement(slot.buffers);
    slot.activity.store(0, std::memory_order_relaxed);
    slot.outputStaged = false;
    slot.outputMixed = false;

    if (slot.kind() == BProgramContainer::kSingle || slot.kind() == BProgramContainer::kBank)
        for (int16_t number : slot.programList)
            if (BProgram* program = slot.program(number))
                renderProgram(slot, *program, thread);

    renderSlotOutput(slot, slotIndex, thread);
}

void BRackSlotRenderer::renderProgram(BProgramContainer& slot, BProgram& program, int32_t thread) noexcept
{
    BBank& rack = engine_.rack();
    const BChainRun& run = runs_[thread];
    const int32_t frames = facts_.frames;
    const uint16_t busBits = uint16_t(program.busBits);
    const BFXMeterChain* busTaps = &program.collectorChains[BProgram::kBusTaps];
    BInsertBus& insert = program.insertBus;

    // 1. The bus chains a group sends to (bit by bit: often none) and their
    // routing.
    for (uint32_t bits = busBits; bits; bits &= bits - 1) {
        const int32_t k = std::countr_zero(bits);
        BInsertBus& bus = program.buses[k];
        if (bus.buffers.elementCount() == 0)
            continue;
        bus.runBlock(run, frames, busTaps);
        BMultiChannelProcessBuffer& out = *bus.buffers.element(0);
        if (out.framesWritten <= 0)
            bus.idle = true;
        if (bus.output == -1) {
            delayChain(bus, frames);
            if (RouteBusToInsertChain(program, run, thread, k))
                insert.activeFlag() = 1;
        } else if (bus.output >= 0 && bus.output < BOutputConfiguration::kStrips && out.framesWritten > 0) {
            float* stripChannels[kMaxChannels] = {};
            const int32_t stripCount = rack.stripThreadBuffers(thread, bus.output, stripChannels);
            if (stripCount > 0) {
                const int32_t n = out.framesWritten;
                bus.applyOutputStage(run, n);
                float* channels[kMaxChannels] = {};
                const int32_t count = channelsOf(out, channels, bus.channelCount);
                mixIntoStripBuffers(rack, thread, bus.output, stripChannels, stripCount, channels, count, frames, 1.0f);
                out.framesWritten = 0;
                setActivity(slot);
            }
        }
    }

    // 2., 3. The insert chain's inputs and the pending parameter copies.
    insert.mergeThreadInputs();
    if (insert.handOverPendingParameters())
        insert.activeFlag() = 1;
    program.handOverPendingSendParameters();

    // 4. The insert chain. In a single instrument's slot its output meters
    // wait for the slot's stage, whose pass reads the same frames and takes
    // their peaks on its way, where nothing changes them before it: no bus
    // joins after the insert effects and no latency delay runs.
    bool metersInStage = slot.kind() == BProgramContainer::kSingle
                         && !(insert.delayBuffer.frames > 0 && insert.delayBuffer.channels > 0);
    for (uint32_t bits = busBits; bits && metersInStage; bits &= bits - 1)
        metersInStage = program.buses[std::countr_zero(bits)].output != -2;
    if (program.processInsertChain(run, frames, &program.collectorChains[BProgram::kInsertTaps], !metersInStage))
        setActivity(slot);
    const int32_t metered = metersInStage ? program.insertFramesMetered(frames) : 0;

    // 5. Buses that join the instrument's output after the insert effects.
    if (insert.buffers.elementCount() > 0)
        for (uint32_t bits = busBits; bits; bits &= bits - 1) {
            const int32_t k = std::countr_zero(bits);
            BInsertBus& bus = program.buses[k];
            if (bus.output != -2)
                continue;
            delayChain(bus, frames);
            if (routeBusInto(program, run, k, *insert.buffers.element(0)))
                setActivity(slot);
        }

    // 6. With several render threads, the send effects' per-thread inputs.
    if (engine_.processingThreads() > 1)
        for (int32_t p = 0; p < BProgram::kSendPositions; ++p) {
            if (!program.sends.primary[p].object)
                continue;
            if (BEffectBase* e = program.sends.effectObject(p); e && e->isSounding())
                e->mergeBusBuffers();
        }

    // 7. - 9.
    if (program.processSendEffects(run, frames))
        setActivity(slot);
    delayChain(insert, frames);
    float* stripChannels[kMaxChannels] = {};
    const int32_t stripCount = rack.stripThreadBuffers(thread, slot.outputStrip, stripChannels);
    RouteSendsToStrips(rack, thread, program, frames);
    MixSendsIntoSlot(slot, run, program, stripCount, frames);
    // A single instrument's slot: its output step follows at once, so its
    // stage may mix into the strip as that step would.
    SlotStripTarget strip;
    if (stripCount == 2 && slot.kind() == BProgramContainer::kSingle)
        strip = {stripChannels, !rack.outputStripMarked(thread, slot.outputStrip)};
    StageSourcePeaks insertPeaks;
    MixProgramIntoSlot(slot, run, program, stripCount, frames, strip.channels ? &strip : nullptr,
                       metersInStage ? &insertPeaks : nullptr);
    // The pass's peaks are over the block's frames; any other route leaves
    // the chain's frames as they were for the meters' own pass.
    if (metersInStage) {
        const bool taken = insertPeaks.taken && metered == frames;
        program.meterInsertOutput(metered, frames, taken ? insertPeaks.peaks : nullptr);
    }
}

void BRackSlotRenderer::renderSlotOutput(BProgramContainer& slot, int32_t slotIndex, int32_t thread) noexcept
{
    BBank& rack = engine_.rack();
    const BChainRun& run = runs_[thread];
    const int32_t frames = facts_.frames;
    BMultiChannelProcessBuffer* out = slot.buffers.elementCount() > 0 ? slot.buffers.element(0) : nullptr;

    if (out && out->framesWritten > 0) {
        float* stripChannels[kMaxChannels] = {};
        const int32_t stripCount = rack.stripThreadBuffers(thread, slot.outputStrip, stripChannels);
        float* channels[kMaxChannels] = {};
        const int32_t count = channelsOf(*out, channels, stripCount);
        if (!slot.outputStaged)
            slot.applyOutputStage(run, count, frames);
        slot.outputStaged = false;
        // The stage's pass mixed element 0 into the strip already.
        if (slot.outputMixed)
            rack.markOutputStrip(thread, slot.outputStrip, frames);
        else
            mixIntoStripBuffers(rack, thread, slot.outputStrip, stripChannels, stripCount, channels, count, frames,
                                1.0f);
        slot.outputMixed = false;
        out->framesWritten = 0;
        // Post-fader aux sends, over the block's frames (the slot's own
        // count is 0 by now).
        for (int32_t j = 0; j < BBank::kAuxSends; ++j) {
            const float level = rack.auxSends[slotIndex][j];
            if (!(level >= kAuxSendFloor))
                continue;
            const int32_t strip = rack.stripWithSource(j);
            if (strip >= 0)
                mixIntoStrip(rack, thread, strip, channels, count, frames, level);
        }
        return;
    }

    slot.gainSnap = true;
    if (slot.lock.count.load(std::memory_order_acquire) != 0)
        return;
    auto resetBuses = [](BProgram* program) noexcept {
        if (program)
            for (BInsertBus& bus : program->buses)
                bus.idle = true;
    };
    if (slot.kind() == BProgramContainer::kSingle)
        resetBuses(slot.singleProgram());
    else if (slot.kind() == BProgramContainer::kBank)
        for (BProgram* program : slot.programs)
            resetBuses(program);
}

// ---------------------------------------------------------------------------

bool RouteBusToInsertChain(BProgram& program, const BChainRun& run, int32_t thread, int32_t bus) noexcept
{
    BInsertBus& insert = program.insertBus;
    if (bus < 0 || bus >= BProgram::kBuses || thread < 0 || thread >= insert.buffers.elementCount())
        return false;
    return routeBusInto(program, run, bus, *insert.buffers.element(thread));
}

bool MixProgramIntoSlot(BProgramContainer& slot, const BChainRun& run, BProgram& program, int32_t channels,
                        int32_t frames, const SlotStripTarget* strip, StageSourcePeaks* sourcePeaks) noexcept
{
    BInsertBus& insert = program.insertBus;
    if (insert.buffers.elementCount() == 0 || slot.buffers.elementCount() == 0)
        return false;
    BMultiChannelProcessBuffer& source = *insert.buffers.element(0);
    const int32_t n = std::min(source.framesWritten, kProcessBufferFrames);
    if (n <= 0)
        return false;
    BMultiChannelProcessBuffer& destination = *slot.buffers.element(0);
    float* from[kMaxChannels] = {};
    float* to[kMaxChannels] = {};
    const int32_t count = std::min(channelsOf(source, from, channels), channelsOf(destination, to, channels));

    if (slot.kind() == BProgramContainer::kBank) {
        if (slot.gainSnap) {
            program.bankStageVolume = program.volume;
            program.bankStagePan = program.pan;
        }
        applyVolumeAndPanStages(from, count, n, program.bankStageVolume, program.volume, kSlotStageCoefficient,
                                program.bankStagePan, program.pan, run.sampleRate, run.ramp);
    }
    // A single instrument's slot takes nothing else into element 0 before
    // its stage: the copy of the whole block is the stage's own pass, from
    // the instrument's buffer. The stage must then cover what the copy
    // covers, every channel and frame.
    const bool copy = destination.framesWritten <= 0;
    if (copy && slot.kind() == BProgramContainer::kSingle && slot.programCount() == 1
        && slot.singleProgram() == &program && n == frames && n <= destination.frames
        && count == std::clamp(std::min(channels, destination.channels), 0, kMaxChannels)) {
        // Into a stereo strip the stage's pass is also the strip's mix: the
        // output step would copy or add element 0 there, channel for channel.
        const bool intoStrip = strip && strip->channels && channels == 2 && count == 2;
        slot.outputMixed = slot.applyOutputStage(run, count, n, from, intoStrip ? strip->channels : nullptr,
                                                 intoStrip && strip->empty, sourcePeaks);
        slot.outputStaged = true;
    } else {
        copyOrAddChannels(to, count, from, count, n, copy);
    }
    destination.framesWritten = n;
    source.framesWritten = 0;
    return true;
}

bool MixSendsIntoSlot(BProgramContainer& slot, const BChainRun& run, BProgram& program, int32_t channels,
                      int32_t frames) noexcept
{
    float targetVolume = 0.0f;
    float targetPan = 0.0f;
    if (slot.kind() == BProgramContainer::kBank) {
        targetVolume = program.volume;
        targetPan = program.pan;
    } else if (slot.kind() == BProgramContainer::kSingle) {
        targetVolume = 1.0f;
    }
    if (slot.gainSnap) {
        program.sendStageVolume = targetVolume;
        program.sendStagePan = targetPan;
    }
    if (slot.buffers.elementCount() == 0)
        return false;
    BMultiChannelProcessBuffer& destination = *slot.buffers.element(0);
    float* to[kMaxChannels] = {};
    const int32_t toCount = channelsOf(destination, to, channels);

    bool mixed = false;
    float endVolume = program.sendStageVolume;
    float endPan = program.sendStagePan;
    for (int32_t p = 0; p < BProgram::kSendPositions; ++p) {
        BEffectBase* e = program.sends.effectObject(p);
        if (!e || e->bypassed || !e->isSounding() || e->sendOutputPartition != -1 || e->busBuffers.elementCount() == 0)
            continue;
        float* from[kMaxChannels] = {};
        const int32_t count = channelsOf(*e->busBuffers.element(0), from, channels);
        // Every send of the block starts from the one stored state.
        float volume = program.sendStageVolume;
        float pan = program.sendStagePan;
        applyVolumeAndPanStages(from, count, frames, volume, targetVolume, kSlotStageCoefficient, pan, targetPan,
                                run.sampleRate, run.ramp);
        if (toCount > 0 && count > 0) {
            mapChannels(to, toCount, from, count, frames, 1.0f, destination.framesWritten <= 0);
            destination.framesWritten = frames;
        }
        e->setActive(false);
        endVolume = volume;
        endPan = pan;
        mixed = true;
    }
    program.sendStageVolume = endVolume;
    program.sendStagePan = endPan;
    return mixed;
}

bool RouteSendsToStrips(BBank& rack, int32_t thread, BProgram& program, int32_t frames) noexcept
{
    bool result = false;
    for (int32_t p = 0; p < BProgram::kSendPositions; ++p) {
        BEffectBase* e = program.sends.effectObject(p);
        if (!e || e->bypassed || !e->isSounding() || e->sendOutputPartition == -1 || e->busBuffers.elementCount() == 0)
            continue;
        result = true;
        const int32_t strip = rack.stripWithSource(e->sendOutputPartition);
        if (strip < 0)
            continue;
        float* from[kMaxChannels] = {};
        const int32_t count = channelsOf(*e->busBuffers.element(0), from, program.channelCount);
        mixIntoStrip(rack, thread, strip, from, count, frames, program.volume);
        e->setActive(false);
    }
    return result;
}
