#pragma once
// A headless stand-in for the block render around the rack-slot pass: a real
// engine of n render threads whose rack gets programs, buses, insert chains,
// send positions and strips; test effects in their positions; signals
// written into chain inputs as render thread k would (element k); slot
// states set (0 with activity, else 2); then the pass with -1, or on n
// threads that each claim slots; the per-thread strip buffers merged into
// thread 0's; and the strips' effects.
//
// Test effects: a gain with an optional tail (k blocks of signal after its
// input went silent), a reported latency, a recorded view of what the chain
// told it, a per-object process counter, and optional busy work that keeps
// a slot's thread long enough for the others to claim the rest. The Send
// Levels stand-in mixes a chain into a send position's input with
// MixWithSmoothedGain.
//
// Needs the global pools (PoolsTest).

#include "engine/effects/effect_base.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/render/rack_slot_pass.h"
#include "engine/render/render_context.h"
#include "engine/render/render_kernels.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace racktest {

constexpr int32_t effectClass(int32_t kind) { return 0x40000 | (kind << 8); }
constexpr int32_t kGain = 34;
constexpr int32_t kPanner = 6;
constexpr int32_t kSendLevels = 12;
constexpr int32_t kFrames = 256;

class RackEffect final : public BEffectBase {
public:
    RackEffect() { classId = effectClass(kGain); }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    void copyParameters(BSoundObj& source) noexcept override
    {
        BEffectBase::copyParameters(source);
        gain = static_cast<RackEffect&>(source).gain;
    }
    int32_t latency() const noexcept override { return latencyFrames; }
    bool isSounding() const noexcept override { return inputActive != 0 || tailLeft > 0; }

    void process(BRenderContext& context, bool) noexcept override
    {
        ++processed;
        lastThread = context.threadIndex;
        seenInputs = inputChannelCount;
        seenOutputs = outputChannelCount;
        seenFrames = frameCount;
        seenSignal = inputActive != 0;
        for (int32_t c = 0; c < outputChannelCount; ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] *= gain;
        if (inputActive)
            tailLeft = tailBlocks;
        else if (tailLeft > 0)
            --tailLeft;
        if (busyMicros > 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(busyMicros);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
    }

    float gain = 1.0f;
    int32_t tailBlocks = 0;
    int32_t tailLeft = 0;
    int32_t latencyFrames = 0;
    int64_t busyMicros = 0;

    int32_t processed = 0;
    int32_t lastThread = -1;
    int32_t seenInputs = -1;
    int32_t seenOutputs = -1;
    int32_t seenFrames = -1;
    bool seenSignal = false;
};

// Builds a live effect (a RackEffect, or another test effect class) into a
// position's rendering row.
template <class Effect = RackEffect, int32_t N>
Effect& putEffect(BEffectObjectRows<N>& rows, int32_t position, int32_t kind = kGain)
{
    BSoundObjSlot& slot = rows.secondary[position];
    slot.create<Effect>();
    slot.live = true;
    auto& e = *static_cast<Effect*>(slot.object);
    e.classId = effectClass(kind);
    return e;
}

// The Send Levels stand-in: every chain send goes into send position
// `target`'s input of the sending thread at `level`, smoothed.
class SendLevelsStandIn final : public BChainSendProcessor {
public:
    void sendFromChain(BRenderContext& context, BInsertBus& chain, BEffectBase&, float* const* channels,
                       int32_t count, int32_t frames, int32_t latency, BFXDataCollector* tap) noexcept override
    {
        BProgram& program = *chain.program;
        ++calls;
        lastLatency = latency;
        lastTap = tap;
        BEffectBase* send = program.sends.effectObject(target);
        if (!send || context.threadIndex >= send->busBuffers.elementCount())
            return;
        BMultiChannelProcessBuffer& in = *send->busBuffers.element(context.threadIndex);
        const bool empty = in.framesWritten <= 0;
        for (int32_t c = 0; c < std::min(count, in.channels); ++c) {
            float g = state;
            MixWithSmoothedGain(in.channel(c), channels[c], &g, level, nullptr, frames, empty);
            if (c == count - 1 || c == in.channels - 1)
                state = g;
        }
        in.framesWritten = frames;
        send->setActive(true);
    }

    int32_t target = 0;
    float level = 1.0f;
    float state = 1.0f;
    int32_t calls = 0;
    int32_t lastLatency = -1;
    BFXDataCollector* lastTap = nullptr;
};

// Counts the passes the AuxProcess threads leave, so that a test waits for
// each woken thread to run its pass (as the block render waits before the
// next block) instead of racing it: a thread woken late would otherwise see
// the next command, or the stop, instead of its pass.
class CountingPass final : public BRackSlotPass {
public:
    explicit CountingPass(BRackSlotPass& inner) noexcept : inner_(inner) {}
    void renderRackSlots(int32_t threadIndex) noexcept override
    {
        inner_.renderRackSlots(threadIndex);
        left.fetch_add(1, std::memory_order_acq_rel);
    }
    std::atomic<int32_t> left{0};

private:
    BRackSlotPass& inner_;
};

class RackHarness {
public:
    // An engine of `threads` render threads at 48 kHz; the output section
    // gets `strips` stereo strips (source code -1).
    explicit RackHarness(int32_t threads, int32_t strips = 4)
    {
        gPreferences.numCPUsInUse = threads;
        engine = std::make_unique<BEngine>();
        engine->setSampleRate(48000.0);
        renderer = std::make_unique<BRackSlotRenderer>(*engine);
        BOutputConfiguration& outputs = rack().outputs;
        for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s) {
            outputs.strips[s].numChannels = s < strips ? 2 : 0;
            outputs.strips[s].auxIdx = -1;
        }
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            rack().slot(s)->renderState.store(BProgramContainer::kRenderDone);
        facts.frames = kFrames;
        facts.blockMs = 1000.0 * kFrames / 48000.0;
        countingPass = std::make_unique<CountingPass>(*renderer);
        engine->setRackSlotPass(countingPass.get());
    }
    // The engine (and its auxiliary threads, which may still be leaving the
    // pass) goes first.
    ~RackHarness()
    {
        engine.reset();
        countingPass.reset();
        renderer.reset();
    }
    RackHarness(const RackHarness&) = delete;
    RackHarness& operator=(const RackHarness&) = delete;

    BBank& rack() const { return engine->rack(); }
    int32_t threads() const { return engine->processingThreads(); }

    // An instrument of `channels` channels at slot × 128 + number, playing
    // into `strip`; the slot's buffers get the channels too.
    BProgram& addInstrument(int32_t slot, int32_t number = 0, int32_t strip = 0, int32_t channels = 2)
    {
        BProgram* p = rack().createInstrument(slot * 128 + number);
        EXPECT_NE(p, nullptr);
        p->setChannelCount(channels);
        BProgramContainer& container = *rack().slot(slot);
        container.outputStrip = strip;
        for (int32_t t = 0; t < container.buffers.elementCount(); ++t)
            container.buffers.element(t)->setChannelCount(channels);
        return *p;
    }

    // A send effect at `position` of `program`, returning to the instrument
    // (-1) or to strips of that source code.
    RackEffect& addSend(BProgram& program, int32_t position, int32_t route = -1)
    {
        RackEffect& e = putEffect(program.sends, position);
        e.prepareThreadBuffers(program.channelCount, kProcessBufferFrames);
        e.sendOutputPartition = route;
        return e;
    }

    // Bus `bus` in use, routed to `output`.
    BInsertBus& useBus(BProgram& program, int32_t bus, int32_t output)
    {
        program.busBits = int16_t(uint16_t(program.busBits) | (1u << bus));
        program.buses[bus].output = output;
        return program.buses[bus];
    }

    // Writes `value(c, i)` into the chain's input of render thread `thread`
    // as the voices would, and marks the chain active.
    template <class F>
    static void feed(BInsertBus& chain, int32_t thread, F value, int32_t frames = kFrames)
    {
        BMultiChannelProcessBuffer& in = *chain.buffers.element(thread);
        for (int32_t c = 0; c < in.channels; ++c)
            for (int32_t i = 0; i < frames; ++i)
                in.channel(c)[i] = value(c, i);
        in.framesWritten = frames;
        chain.activeFlag() = 1;
        if (chain.program && chain.program->address >= 0)
            if (BProgramContainer* slot = chain.program->engine()->rack().slot(chain.program->address / 128))
                slot->activity.store(1);
    }
    static void feedConstant(BInsertBus& chain, int32_t thread, float v) { feed(chain, thread, [v](int32_t, int32_t) { return v; }); }

    // Slot states for the next pass: 0 for a used slot with activity, else 2.
    void prepareStates()
    {
        for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
            BProgramContainer& slot = *rack().slot(s);
            const bool render = slot.kind() != BProgramContainer::kEmpty && slot.programCount() > 0 &&
                                slot.activity.load() != 0;
            slot.renderState.store(render ? BProgramContainer::kRenderPending : BProgramContainer::kRenderDone);
        }
    }

    // One pass. `passThreads` 0: RenderRackSlots(-1); else render threads
    // 1 .. passThreads - 1 run it on threads of the test's own (or, with
    // `auxThreads`, the engine's AuxProcess threads are woken with command
    // 2) while this one runs it as thread 0 and spins until every slot is
    // done.
    void runPass(int32_t passThreads, bool auxThreads = false)
    {
        renderer->beginBlock(facts);
        if (passThreads == 0) {
            RenderRackSlots(*renderer, -1);
            return;
        }
        std::vector<std::thread> helpers;
        const int32_t leftBefore = countingPass->left.load();
        if (auxThreads)
            engine->wakeAuxThreads(BEngine::kAuxRackSlots);
        else
            for (int32_t k = 1; k < passThreads; ++k)
                helpers.emplace_back([this, k] { RenderRackSlots(*renderer, k); });
        RenderRackSlots(*renderer, 0);
        for (int32_t s = 0; s < BBank::kSlotCount; ++s)
            while (rack().slot(s)->renderState.load() != BProgramContainer::kRenderDone)
                std::this_thread::yield();
        for (std::thread& t : helpers)
            t.join();
        if (auxThreads)
            while (countingPass->left.load() < leftBefore + threads() - 1)
                std::this_thread::yield();
    }

    // The block render's strip merge: every thread's strip buffers into
    // thread 0's.
    void mergeStrips()
    {
        for (int32_t c = 0; c < BBank::kChannels; ++c)
            for (int32_t t = 1; t < threads(); ++t) {
                BMultiChannelProcessBuffer& other = rack().processBuffer(t, c);
                if (other.framesWritten > 0) {
                    rack().processBuffer(0, c).accumulate(other);
                    other.framesWritten = 0;
                }
            }
    }

    void processStrips()
    {
        for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s)
            rack().processOutputStripEffects(renderer->run(0), s, facts.frames);
    }

    // A strip's thread-0 channel c (frames of the block), and its frames.
    std::vector<float> strip(int32_t s, int32_t c)
    {
        float* channels[16] = {};
        const int32_t n = rack().stripThreadBuffers(0, s, channels);
        if (c >= n)
            return {};
        return std::vector<float>(channels[c], channels[c] + facts.frames);
    }
    bool stripWritten(int32_t s) { return rack().outputStripMarked(0, s); }
    // Empties every strip buffer of every thread (the block render's end).
    void clearStrips()
    {
        for (int32_t c = 0; c < BBank::kChannels; ++c)
            for (int32_t t = 0; t < threads(); ++t)
                rack().processBuffer(t, c).framesWritten = 0;
    }

    std::unique_ptr<BEngine> engine;
    std::unique_ptr<BRackSlotRenderer> renderer;
    std::unique_ptr<CountingPass> countingPass;
    BRackSlotRenderer::BlockFacts facts;
};

} // namespace racktest
