// The instrument's process entry over a render side that only writes a
// ramp: host blocks of 3,000 frames (three sub-blocks) at 48 kHz with MIDI at
// 64 events per second (four per block), with and without script listeners.
// What is measured is the entry's own cost: splitting, positions, event
// timing and the listener pass.

#include "bench_engine.h"

#include "engine/instrument/instrument.h"
#include "engine/instrument/listener_pass.h"
#include "engine/instrument/process_entry.h"
#include "engine/instrument/tests/silent_host.h"
#include "engine/model/tests/fake_host.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32_t kFrames = 3000;
constexpr uint32_t kRate = 48000;
constexpr int kEventsPerSecond = 64;

class RampRender final : public BEngineBlockServices {
public:
    void midiInput(BEngine&, uint8_t, uint8_t, uint8_t, int32_t, int32_t position) noexcept override
    {
        lastPosition = position;
    }
    void flushPendingControllers(BEngine&) noexcept override {}
    void beginSubBlock(BEngine&, int32_t) noexcept override {}
    void dispatchEngineEvents(BEngine&) noexcept override {}
    void renderEngineBlock(BEngine& engine, float* const* buffers, int32_t frames, bool) noexcept override
    {
        for (int32_t c = 0; c < kMaxChannels; ++c)
            if (buffers[c])
                for (int32_t i = 0; i < frames; ++i)
                    buffers[c][engine.framesRendered + i] += 1.0f;
    }
    void endBlock(BEngine&) noexcept override {}
    int32_t lastPosition = 0;
};

class CountingSink final : public BListenerEventSink {
public:
    bool queueListenerEvent(BEngine&, const BListenerEvent&) noexcept override
    {
        ++count;
        return true;
    }
    int64_t count = 0;
};

struct Setup {
    Setup()
    {
        bench::sharedPools();
        gPreferences.numCPUsInUse = 1;
        host = std::make_unique<processtest::SilentHost>(2);
        host->clock = &clock;
        clock.playing = true;
        instrument = std::make_unique<BInstrument>(host.get());
        instrument->setBlockServices(&render);
        instrument->setListenerEventSink(&sink);
        instrument->setSampleRate(kRate);
        auto block = std::make_unique<QV::AB::AudioBlock>();
        block->allocate(2, kFrames);
        block->frames = kFrames;
        instrument->outputs.blocks.push_back(std::move(block));
        instrument->outputs.frames = kFrames;
        instrument->outputs.capacity = kFrames;
        const uint32_t perBlock = kEventsPerSecond * kFrames / kRate;
        for (uint32_t e = 0; e < perBlock; ++e) {
            QV::AB::EventNode* node = host->events.list().addMidiEvent(e * kFrames / perBlock, 0);
            node->event.status = uint8_t(e % 2 ? 0x80 : 0x90);
            node->event.data1 = 60;
            node->event.data2 = 100;
        }
    }
    ~Setup()
    {
        host->events.list().clear();
        instrument.reset();
        host.reset();
    }

    enginetest::RecordingClock clock;
    RampRender render;
    CountingSink sink;
    std::unique_ptr<processtest::SilentHost> host;
    std::unique_ptr<BInstrument> instrument;
};

void runBlocks(benchmark::State& state, Setup& s)
{
    int64_t start = 0;
    for (auto _ : state) {
        processtest::setClockBlock(s.clock, start, kFrames, 24000.0);
        s.instrument->process();
        start += kFrames;
        benchmark::DoNotOptimize(s.render.lastPosition);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["blocks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProcessHostBlock(benchmark::State& state)
{
    Setup s;
    runBlocks(state, s);
}
BENCHMARK(BM_ProcessHostBlock);

void BM_ProcessHostBlockWithListeners(benchmark::State& state)
{
    Setup s;
    for (int32_t slot = 0; slot < 4; ++slot) {
        s.instrument->listeners.insert(slot * 128, 0, kListenerTimer, 480);
        s.instrument->listeners.insert(slot * 128, 1, kListenerBeatTimer, 4);
    }
    runBlocks(state, s);
    state.counters["listener events"] = double(s.sink.count);
}
BENCHMARK(BM_ProcessHostBlockWithListeners);

} // namespace
