// The audio bridge's hot paths: events queued, merged and read per second
// (one producer, and four producers against one merging reader), and the
// samples per second of the block peak and clip.
#include "varave/abcore/audio_block.h"
#include "varave/abcore/event_queue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using QV::AB::AudioBlock;
using QV::AB::EventNode;
using QV::AB::EventQueue;
using QV::AB::MidiEvent;

// Events per producer batch: a busy block of MIDI input.
constexpr uint32_t kBatch = 64;

MidiEvent noteAt(uint32_t offset)
{
    MidiEvent e;
    e.kind = MidiEvent::kMidiMessage;
    e.offset = offset;
    e.port = -1;
    e.setMessage(0x644090);
    return e;
}

// Reads the list as the instrument does and gives its nodes back; the number
// of events read.
uint64_t readAndClear(EventQueue& queue)
{
    uint64_t read = 0;
    EventNode* cursor = nullptr;
    MidiEvent event;
    int32_t next = 0;
    for (int32_t offset = 0; offset != -1; offset = next) {
        while (queue.list().nextEventAt(cursor, static_cast<uint32_t>(offset), event, next)) {
            benchmark::DoNotOptimize(event);
            ++read;
        }
    }
    queue.list().clear();
    return read;
}

void BM_EventQueueOneProducer(benchmark::State& state)
{
    EventQueue queue(1000, 1000);
    uint64_t read = 0;
    for (auto _ : state) {
        // Offsets out of order, as events from several sources arrive.
        for (uint32_t i = 0; i < kBatch; ++i)
            queue.queueEvent(noteAt((i * 37) % 512));
        queue.mergePendingEvents();
        read += readAndClear(queue);
    }
    state.SetItemsProcessed(int64_t(read));
}
BENCHMARK(BM_EventQueueOneProducer);

// Four threads queue 25,000 events each while this thread merges and reads
// them as the audio thread would, until all 100,000 have been read.
void BM_EventQueueFourProducers(benchmark::State& state)
{
    constexpr int kProducers = 4;
    constexpr uint32_t kEach = 25000;
    EventQueue queue(1000, 1000);
    uint64_t read = 0;
    for (auto _ : state) {
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&queue] {
                for (uint32_t i = 0; i < kEach; ++i)
                    queue.queueEvent(noteAt((i * 37) % 512));
            });
        }
        for (uint64_t seen = 0; seen < uint64_t(kProducers) * kEach;) {
            queue.mergePendingEvents();
            seen += readAndClear(queue);
        }
        for (std::thread& t : producers)
            t.join();
        read += uint64_t(kProducers) * kEach;
    }
    state.SetItemsProcessed(int64_t(read));
}
BENCHMARK(BM_EventQueueFourProducers)->UseRealTime()->Unit(benchmark::kMillisecond);

// Samples that start one float past a 16-byte boundary, so the scalar head,
// the vector body and the tail all run.
std::vector<float> testSignal(size_t count)
{
    std::vector<float> samples(count + 1);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
    return samples;
}

void BM_ComputePeak(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    const std::vector<float> samples = testSignal(count);
    for (auto _ : state)
        benchmark::DoNotOptimize(AudioBlock::computePeak(samples.data() + 1, count));
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_ComputePeak)->Arg(64)->Arg(1024)->Arg(65536);

void BM_Clip(benchmark::State& state)
{
    const auto frames = static_cast<uint32_t>(state.range(0));
    AudioBlock block;
    block.allocate(2, frames);
    const std::vector<float> signal = testSignal(frames);
    for (uint32_t c = 0; c < 2; ++c)
        std::copy_n(signal.begin(), frames, block.channels[c]);
    // Clipped samples stay in range, so every pass compares and stores alike.
    for (auto _ : state) {
        block.clip(1, frames - 1, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * (frames - 1));
}
BENCHMARK(BM_Clip)->Arg(1024)->Arg(65536);

} // namespace
