// The voice stage and the instrument stage of the block render: gathering
// the due voices onto the engine's voice work stack, sharing them with the
// auxiliary render threads, and sharing the rack slots' instrument stage.
#include "engine_block_render.h"

#include "block_render_steps.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/voices/voice_render.h"
#include "rack_slot_pass.h"

#include <algorithm>
#include <atomic>

BVoice* BVoiceWorkLink::next(BVoice* voice) noexcept { return __atomic_load_n(&voice->workNext, __ATOMIC_RELAXED); }

void BVoiceWorkLink::setNext(BVoice* voice, BVoice* next) noexcept
{
    __atomic_store_n(&voice->workNext, next, __ATOMIC_RELAXED);
}

namespace {

std::atomic_ref<uint8_t> doneByte(BVoice& voice) noexcept { return std::atomic_ref<uint8_t>(voice.done); }

void renderOne(BEngine& engine, BVoice& voice, int32_t thread) noexcept
{
    BBlockRenderState& state = engine.blockRender;
    BVoiceRenderFunction render = state.renderVoice ? state.renderVoice : &RenderVoiceJob;
    render(engine, voice, thread, state.selectorFirstWriter);
}

// The same for a thread draining the stack: the engine's own render may
// hold voices back until FinishHeldVoices.
void renderOneOfStack(BEngine& engine, BVoice& voice, int32_t thread) noexcept
{
    BBlockRenderState& state = engine.blockRender;
    BVoiceRenderFunction render = state.renderVoice ? state.renderVoice : &RenderVoiceJobHeld;
    render(engine, voice, thread, state.selectorFirstWriter);
}

// Wakes auxiliary threads 1 .. count - 1 with `command`.
void wakeAux(BEngine& engine, int32_t command, int32_t count) noexcept
{
    engine.auxCommand.store(command, std::memory_order_release);
    for (int32_t t = 1; t < count; ++t)
        engine.auxEvents[t].set();
}

double subBlockMs(const BEngine& engine, int32_t frames) noexcept
{
    return engine.sampleRate > 0.0f ? double(frames) * 1000.0 / double(engine.sampleRate) : 0.0;
}

} // namespace

namespace {

// The voice after `voice` (another thread may take it from the stack: a
// cache hint only) has its modulator copies and the head of its sample's
// record on the way while `voice` renders; of the voice after that one,
// the list of copies and the sample pointer, which the next turn reads to
// prefetch those, and the link, which the next turn follows (all last read
// when the block gathered the voices, long out of the cache).
void prefetchFollowers(BVoice* voice) noexcept
{
    if (BVoice* after = BVoiceWorkLink::next(voice)) {
        PrefetchVoiceModulators(*after);
        PrefetchVoiceRecord(*after);
        if (const BSample* sample = after->sample) {
            __builtin_prefetch(&sample->flags);
            __builtin_prefetch(&sample->playback);
        }
        if (const BVoice* later = BVoiceWorkLink::next(after)) {
            PrefetchVoiceModulatorList(*later);
            __builtin_prefetch(&later->workNext);
            __builtin_prefetch(&later->sample);
        }
    }
}

// The voice stage on the audio thread alone: the gathered chain is this
// thread's own, so its voices render in the order the stack would give
// them without its two 16-byte compare-and-swaps a voice.
void renderVoiceChain(BEngine& engine, BVoice* voice) noexcept
{
    while (voice) {
        BVoice* after = BVoiceWorkLink::next(voice);
        prefetchFollowers(voice);
        renderOneOfStack(engine, *voice, 0);
        voice = after;
    }
    if (!engine.blockRender.renderVoice)
        FinishHeldVoices(engine, 0);
}

} // namespace

void DrainVoiceWorkStack(BEngine& engine, int32_t threadIndex) noexcept
{
    const int32_t thread = threadIndex >= 0 ? threadIndex : 0;
    if (thread >= engine.processingThreads())
        return;
    while (BVoice* voice = engine.blockRender.workStack.pop()) {
        prefetchFollowers(voice);
        renderOneOfStack(engine, *voice, thread);
    }
    if (!engine.blockRender.renderVoice)
        FinishHeldVoices(engine, thread);
}

namespace block_render {

void renderVoiceStage(BEngine& engine, int32_t frames, bool selector) noexcept
{
    BBlockRenderState& state = engine.blockRender;
    state.selectedVoiceSeen = 0;
    // A selector block writes the caller's buffers: one first writer for the
    // whole block, and every voice on this thread so that no two renders
    // write those buffers at once.
    state.selectorFirstWriter = 1;

    // The due voices are linked as the stack would hold them (the last
    // gathered on top) and reach the stack, when threads share them, in
    // one step.
    int32_t gathered = 0;
    BVoice* top = nullptr;
    BVoice* bottom = nullptr;
    for (BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next) {
        doneByte(*v).store(0, std::memory_order_relaxed);
        if (!v->sample || !v->sample->audioInMemory()) {
            v->done = 1;
            v->stream.startOffset = 0;
            continue;
        }
        // A delayed voice has not begun yet.
        if (v->delayedStart) {
            v->done = 1;
            continue;
        }
        if (selector) {
            if (v->address != state.selectorAddress || v->groupIndex != state.selectorGroup) {
                v->done = 1;
                continue;
            }
            state.selectedVoiceSeen = 1;
        }
        if (state.neighbours && state.neighbours->dependsOnUnpreparedObject(engine, *v)) {
            renderOne(engine, *v, 0);
            if (doneByte(*v).load(std::memory_order_acquire))
                continue;
        }
        BVoiceWorkLink::setNext(v, top);
        top = v;
        if (!bottom)
            bottom = v;
        ++gathered;
    }

    const double blockMs = subBlockMs(engine, frames);
    const int32_t n = selector ? 1 : std::min(engine.processingThreads(), gathered / 4);
    if (n < 2 && engine.processingThreads() > 0) {
        state.blockMs = blockMs;
        renderVoiceChain(engine, top);
    } else if (n < 2) {
        if (top)
            state.workStack.pushChain(top, bottom);
        state.blockMs = blockMs;
        DrainVoiceWorkStack(engine, -1);
    } else {
        if (top)
            state.workStack.pushChain(top, bottom);
        state.blockMs = 2.0 * blockMs;
        wakeAux(engine, BEngine::kAuxRenderVoices, n);
        DrainVoiceWorkStack(engine, 0);
        for (BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next)
            spinUntil([v] { return doneByte(*v).load(std::memory_order_acquire) != 0; });
    }
    state.afterVoiceStageMs = NowMilliseconds();
    state.voiceMsPerFrame = (state.afterVoiceStageMs - state.afterKillMs) / double(frames);
}

void renderInstrumentStage(BEngine& engine, int32_t frames) noexcept
{
    BBank& rack = engine.rack();
    int32_t active = 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack.slot(s);
        if (!slot)
            continue;
        // A locked slot is being changed: nothing of it is read, not even
        // whether it holds programs.
        if (slot->lock.count.load(std::memory_order_acquire) > 0) {
            slot->renderState.store(BProgramContainer::kRenderDone, std::memory_order_relaxed);
            continue;
        }
        if (slot->kind() != BProgramContainer::kEmpty && slot->programCount() > 0
            && slot->activity.load(std::memory_order_relaxed)) {
            ++active;
            slot->shownActivity.store(1, std::memory_order_relaxed);
            slot->renderState.store(BProgramContainer::kRenderPending, std::memory_order_relaxed);
            continue;
        }
        slot->renderState.store(BProgramContainer::kRenderDone, std::memory_order_relaxed);
        for (int16_t number : slot->programList)
            if (BProgram* program = slot->program(number))
                for (BInsertBus& bus : program->buses)
                    bus.idle = true;
    }

    const double blockMs = subBlockMs(engine, frames);
    const int32_t m = std::min(engine.processingThreads(), active);
    BRackSlotRenderer::BlockFacts facts;
    facts.frames = frames;
    facts.blockMs = m < 2 ? blockMs : 2.0 * blockMs;
    facts.profileChains = engine.cpuProfiling();
    facts.profileSlots = facts.profileChains;
    facts.blockStamp = uint32_t(engine.renderBlockCount);
    engine.slotRenderer().beginBlock(facts);
    BRackSlotPass* pass = engine.rackSlotPass();
    if (!pass || active == 0)
        return;
    if (m < 2) {
        pass->renderRackSlots(-1);
        return;
    }
    engine.blockRender.blockMs = 2.0 * blockMs;
    wakeAux(engine, BEngine::kAuxRackSlots, m);
    pass->renderRackSlots(0);
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        if (BProgramContainer* slot = rack.slot(s))
            spinUntil([slot] {
                return slot->renderState.load(std::memory_order_acquire) == BProgramContainer::kRenderDone;
            });
}

} // namespace block_render
