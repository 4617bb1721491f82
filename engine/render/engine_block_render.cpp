// RenderEngineBlock: the order of one sub-block's work. See
// engine_block_render.h.
#include "engine_block_render.h"

#include "engine/memory/page_locking.h"

#include "block_render_steps.h"
#include "chain_taps.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "rack_slot_pass.h"
#include "varave/gp/system_facts.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// --- Neighbours: nothing without the layer ----------------------------------

void BBlockRenderNeighbours::releaseFlaggedSlots(BEngine&) noexcept {}
void BBlockRenderNeighbours::runAudition(BEngine&) noexcept {}
void BBlockRenderNeighbours::transferGuiMidiEvents(BEngine&) noexcept {}
void BBlockRenderNeighbours::lockThreadStackPages(BEngine&) noexcept { ::lockThreadStackPages(); }
bool BBlockRenderNeighbours::auditionOrMetronomeSounds(BEngine&) noexcept { return false; }
void BBlockRenderNeighbours::mixAuditionAndMetronome(BEngine&, bool, int32_t) noexcept {}
void BBlockRenderNeighbours::publishProgramModulation(BEngine&) noexcept {}
bool BBlockRenderNeighbours::dependsOnUnpreparedObject(BEngine&, const BVoice&) noexcept { return false; }

namespace {

using namespace block_render;

bool slotLocked(const BProgramContainer& slot) noexcept
{
    return slot.lock.count.load(std::memory_order_acquire) > 0;
}

// The program a slot plays now: a bank's selected one, else the single
// instrument's.
BProgram* currentProgram(const BEngine& engine, const BProgramContainer& slot, int32_t index) noexcept
{
    if (slot.kind() == BProgramContainer::kBank)
        return slot.program(slot.curProgramChangeNum);
    return slot.program(engine.slotCurrentProgram(index));
}

// Steps 7 and 8: slot loads move on; the effect data collectors of every
// unlocked slot's current program start their next period.
void beginSlotBlock(BEngine& engine, BBlockRenderState& state) noexcept
{
    BBank& rack = engine.rack();
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (!slot)
            continue;
        // Whether a locked slot holds programs is not read: it is being
        // changed. Its load is not measured either way.
        const bool locked = slotLocked(*slot);
        if (!locked && slot->kind() == BProgramContainer::kEmpty)
            continue;
        if (engine.cpuProfiling()) {
            state.slotPreviousLoad[s] = slot->cpuLoad;
            slot->cpuLoad = -1.0f;
        }
        if (locked)
            continue;
        if (BProgram* program = currentProgram(engine, *slot, s))
            for (const BFXMeterChain& chain : program->collectorChains)
                chain.forEach([](BFXDataCollector& collector) noexcept { collector.startPeriod(); });
    }
}

// Step 12: a delayed voice whose countdown falls inside this block starts at
// that offset.
void runDelayedStarts(BEngine& engine, int32_t frames) noexcept
{
    for (BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next) {
        if (!v->delayedStart)
            continue;
        if (v->startDelay < frames) {
            v->stream.startOffset = std::max(v->startDelay, 0);
            v->startDelay = 0;
            v->startedFlag = 0;
            v->delayedStart = 0;
        } else {
            v->startDelay -= frames;
        }
    }
}

// Step 14: voices that finished in the last block go back to the pool.
void freeFinishedVoices(BEngine& engine) noexcept
{
    BVoice* v = engine.voicePool.inUseHead();
    while (v) {
        BVoice* next = v->tail.next;
        if (v->freeAtNextBlock)
            engine.freeVoice(*v);
        v = next;
    }
}

// The measured loads of a group and of its insert modules become their
// previous loads (-1: not measured in this block).
void closeGroupMeters(BGroup& group) noexcept
{
    if (group.load != -1.0f) {
        group.previousLoad = group.load;
        // The source stage's measured load is what the group's source-mode
        // block shows (the editor reads it after the block, without a lock).
        std::atomic_ref<float>(group.sourceMode.cpuLoad).store(group.load, std::memory_order_relaxed);
        group.load = -1.0f;
    }
    for (int32_t slot = 0; slot < 8; ++slot) {
        BParFX* block = group.insertEffects.slot(slot);
        if (!block || block->type == BParFX::kNone || block->runtimeValues[0] == -1.0f)
            continue;
        block->runtimeValues[1] = block->runtimeValues[0];
        block->runtimeValues[0] = -1.0f;
    }
}

// Step 17: every group a render thread listed: ramp ends become the next
// block's starts; measured loads become the previous loads.
void closeGroupLists(BEngine& engine) noexcept
{
    for (int32_t t = 0; t < engine.processingThreads(); ++t) {
        for (int32_t list = 0; list < BDsp::kThreadPoolKinds; ++list) {
            auto& pool = engine.threadPools[list][t];
            BMeasuredGroup* at = pool.inUseHead();
            while (at) {
                BMeasuredGroup* next = at->tail.next;
                if (BGroup* group = at->group) {
                    if (list == BDsp::kVoiceInsertLoads)
                        closeGroupMeters(*group);
                    else if (list == BBlockRenderState::kGroupVolumeRampList)
                        group->rampStart[BGroup::kRampVolume] = group->rampEnd[BGroup::kRampVolume];
                    else if (list == BBlockRenderState::kGroupPanRampList)
                        group->rampStart[BGroup::kRampPan] = group->rampEnd[BGroup::kRampPan];
                }
                pool.unlinkInUse(at);
                at = next;
            }
        }
    }
}

// Step 24: each render thread's load over the block.
void updateThreadLoads(BEngine& engine) noexcept
{
    const double blockMs = engine.blockRender.blockMs;
    if (!(blockMs > 0.0))
        return;
    const auto time = [&engine](int32_t row, int32_t t) {
        return engine.auxJobTimes[row][t].load(std::memory_order_relaxed);
    };
    // An auxiliary thread stores the end of its share after handing the
    // share in, so the end may not be in yet: such a span counts nothing.
    const auto span = [&time](int32_t startRow, int32_t t) {
        const double d = time(startRow + 1, t) - time(startRow, t);
        return d > 0.0 ? d : 0.0;
    };
    for (int32_t t = 0; t < engine.processingThreads(); ++t) {
        const double u = (span(0, t) + span(2, t)) / blockMs;
        float& peak = engine.auxLoad[0][t];
        float& smoothed = engine.auxLoad[1][t];
        peak = std::max(peak, float(u));
        smoothed += (std::min(float(u), 1.0f) - smoothed) * 0.1f;
    }
}

// The host's measured load of the blocks so far (its render timing) is the
// engine's CPU figure, and the highest since the last reset its peak: the
// engine view's instance overview shows both.
void noteProcessingLoad(BEngine& engine) noexcept
{
    const float load = engine.processingLoad();
    std::atomic_ref<float>(engine.statistics.cpuLoad).store(load, std::memory_order_relaxed);
    std::atomic_ref<float> peak(engine.statistics.peakCpuLoad);
    if (load > peak.load(std::memory_order_relaxed))
        peak.store(load, std::memory_order_relaxed);
}

} // namespace

void RenderEngineBlock(BEngine& engine, float* const* outputs, int32_t frames, bool lockStack) noexcept
{
    BBlockRenderState& state = engine.blockRender;
    frames = std::clamp(frames, 0, kBlockFrames);
    if (frames == 0)
        return;
    // 1. Locked: the outputs are silent and nothing else runs.
    if (engine.jobQueue().isLocked() || engine.jobQueue().hasDirectRuns()) {
        silenceOutputs(engine, outputs, frames);
        return;
    }
    // 2.
    const bool selector = state.selectorAddress >= 0 && state.selectorGroup >= 0;
    // 3.
    if (lockStack && !state.stackLocked) {
        state.stackLocked = 1;
        if (state.neighbours)
            state.neighbours->lockThreadStackPages(engine);
    }
    // 4.
    engine.maxBlockFrames = std::min(std::max(engine.maxBlockFrames, frames), kBlockFrames);
    if (state.blockCounter < BBlockRenderState::kBlockCounterLimit)
        ++state.blockCounter;
    // 5. The audio thread, its priority, the callback counter and a waiter.
    engine.beginRenderBlock(outputs, 0, frames);
    // 6.
    state.blockFrames = frames;
    // For this block only: a caller rendering on its own thread (an offline
    // render, a test) keeps its floating-point mode.
    const QV::GP::RealtimeFloatingPointScope realtimeMode;
    // 9 before 7 and 8: silent after a lock fade, and the rack is left
    // alone, since the thread that asked for the lock may change it as soon
    // as the fade is done, before the lock shows in step 1.
    if (engine.lockState() == BEngine::kLockSilent) {
        silenceOutputs(engine, outputs, frames);
        return;
    }
    // 7, 8.
    beginSlotBlock(engine, state);
    noteProcessingLoad(engine);
    // 10.
    for (auto& row : engine.auxJobTimes)
        for (std::atomic<double>& time : row)
            time.store(0.0, std::memory_order_relaxed);
    engine.auxJobTimes[0][0].store(NowMilliseconds(), std::memory_order_relaxed);
    engine.directLoadMode = engine.directLoadRequest;
    if (state.neighbours) {
        state.neighbours->releaseFlaggedSlots(engine);
        state.neighbours->runAudition(engine);
        state.neighbours->transferGuiMidiEvents(engine);
    }
    // 11.
    if (engine.sampleRate != state.cachedRate) {
        state.cachedRate = engine.sampleRate;
        state.rateReciprocal = engine.sampleRate > 0.0f ? 1.0 / double(engine.sampleRate) : 0.0;
    }
    state.stageFrames = frames;
    // 12, 13.
    runDelayedStarts(engine, frames);
    killVoicesForOverload(engine, frames);
    state.afterKillMs = NowMilliseconds();
    // 14, 15.
    state.watchedPosition = -1;
    freeFinishedVoices(engine);
    engine.rebindRequestedVoices();
    // 16, 17.
    renderVoiceStage(engine, frames, selector);
    closeGroupLists(engine);
    // 18, 19.
    if (state.neighbours)
        state.neighbours->publishProgramModulation(engine);
    const float blockDurationMs = engine.sampleRate > 0.0f ? float(frames) * 1000.0f / engine.sampleRate : 0.0f;
    for (int32_t k = 0; k < 128; ++k) {
        state.keyFrames[k] += frames;
        state.keyMs[k] += blockDurationMs;
    }
    // 20.
    if (!selector) {
        renderInstrumentStage(engine, frames);
        renderOutputStrips(engine, frames);
        copyToHost(engine, outputs, frames);
    }
    // 21, 22.
    updateOverloadTimes(engine, frames);
    if (engine.rack().editorAddress.load(std::memory_order_relaxed) >= 0) {
        // The monitored voice's modulators wrote their targets' values into
        // the render bank: they go to the editor's knobs through the display
        // table, each once.
        BModDisplayEntry* written = engine.modDisplayBanks[engine.modDisplayBank & 1];
        for (int32_t cell = 0; cell < kModOutputSlots; ++cell)
            if (written[cell].count > 0) {
                engine.modulationDisplay->write(cell, written[cell].value, written[cell].count);
                written[cell].count = 0;
            }
        engine.modulationDisplay->publish();
    }
    // 23.
    engine.renderFrameCount += frames;
    engine.elapsedSamples += frames;
    ++engine.renderBlockCount;
    if (engine.sampleRate > 0.0f)
        state.totalSeconds += double(frames) / double(engine.sampleRate);
    for (int32_t t = 0; t < engine.processingThreads(); ++t)
        engine.threadClocks[t].frameClock += uint32_t(frames);
    // 24. Thread 0's voice stage spans the whole block.
    engine.auxJobTimes[1][0].store(NowMilliseconds(), std::memory_order_relaxed);
    updateThreadLoads(engine);
    engine.checkRenderBudget(frames);
}
