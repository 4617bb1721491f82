// Blocks per second of the rack-slot pass over 64 busy slots, each an
// instrument with a bus into its insert chain, a bus straight to a strip and
// a gain in the insert chain, 256-frame blocks, run by 1, 2, 4 and 8 render
// threads (the audio thread plus AuxProcess threads woken with command 2).
// Each block writes the chains' inputs as the voices would, sets the slot
// states, runs the pass and waits until every slot is done.
#include "bench_engine.h"
#include "engine/effects/effect_base.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/render/rack_slot_pass.h"
#include "engine/render/render_context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int32_t kFrames = 256;

class BenchGain final : public BEffectBase {
public:
    BenchGain() { classId = 0x40000 | (11 << 8); }
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }
    void process(BRenderContext&, bool) noexcept override
    {
        for (int32_t c = 0; c < outputChannelCount; ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = std::tanh(outputs[c][i] * 1.5f);
    }
};

void feed(BInsertBus& bus, int32_t thread, float f) noexcept
{
    BMultiChannelProcessBuffer& in = *bus.buffers.element(thread);
    for (int32_t c = 0; c < in.channels; ++c)
        for (int32_t i = 0; i < kFrames; ++i)
            in.channel(c)[i] = std::sin(f * float(i));
    in.framesWritten = kFrames;
    bus.inUse = 1;
}

void rackSlots(benchmark::State& state)
{
    const int32_t threads = int32_t(state.range(0));
    bench::sharedPools();
    gPreferences.numCPUsInUse = threads;
    auto engine = std::make_unique<BEngine>();
    engine->setSampleRate(48000.0);
    auto renderer = std::make_unique<BRackSlotRenderer>(*engine);
    engine->setRackSlotPass(renderer.get());
    BBank& rack = engine->rack();
    for (int32_t s = 0; s < BOutputConfiguration::kStrips; ++s)
        rack.outputs.strips[s].numChannels = s < 32 ? 2 : 0;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgram* p = rack.createInstrument(s * 128);
        p->setChannelCount(2);
        BProgramContainer& slot = *rack.slot(s);
        slot.outputStrip = s / 2;
        for (int32_t t = 0; t < slot.buffers.elementCount(); ++t)
            slot.buffers.element(t)->setChannelCount(2);
        p->busBits = 0x3;
        p->buses[0].output = -1;
        p->buses[1].output = s / 2;
        p->buses[1].pan = 0.3f;
        BSoundObjSlot& gain = p->insertBus.effects.secondary[0];
        gain.create<BenchGain>();
        gain.live = true;
    }
    BRackSlotRenderer::BlockFacts facts;
    facts.frames = kFrames;
    facts.blockMs = 1000.0 * kFrames / 48000.0;

    for (auto _ : state) {
        for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
            BProgram& p = *rack.program(s * 128);
            feed(p.buses[0], s % threads, 0.01f + 0.001f * float(s));
            feed(p.buses[1], s % threads, 0.02f);
            rack.slot(s)->renderState.store(BProgramContainer::kRenderPending, std::memory_order_release);
        }
        renderer->beginBlock(facts);
        if (threads > 1)
            engine->wakeAuxThreads(BEngine::kAuxRackSlots);
        renderer->renderRackSlots(threads > 1 ? 0 : -1);
        if (threads > 1)
            for (int32_t s = 0; s < BBank::kSlotCount; ++s)
                while (rack.slot(s)->renderState.load(std::memory_order_acquire) != BProgramContainer::kRenderDone) {
                }
        for (int32_t c = 0; c < BBank::kChannels; ++c)
            for (int32_t t = 0; t < threads; ++t)
                rack.processBuffer(t, c).framesWritten = 0;
        benchmark::ClobberMemory();
    }
    state.counters["blocks_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    engine->stop(false);
    engine.reset();
}

} // namespace

BENCHMARK(rackSlots)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
