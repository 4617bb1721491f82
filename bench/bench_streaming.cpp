// Sample streaming hot paths.
//
// Block decoding: one compressed block of 512 frames into floats, per width
// (range 0: 2..31 delta widths, -16/-24/-32 raw) and route (range 1: 1 the
// vector kernels, 0 the portable reader). Items per second count blocks.
//
// The disk-stream request queue: 1,000 requests pending at once, queued by
// the render side and served in deadline order, the way the "Disk" thread
// does it (drain and sort before every request) and the way a synchronous
// drain does it (drain and sort once, then serve in list order). The
// executor does nothing, so the figures are the queue's own cost.

#include "engine/files/byte_order.h"
#include "engine/model/engine_services.h"
#include "engine/samples/compressed_block_decoder.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/streaming_engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A block of the given width with random payload bits.
std::vector<uint8_t> randomBlock(int16_t width)
{
    std::vector<uint8_t> block(16 + 64 * static_cast<size_t>(width < 0 ? -width : width));
    engine_bytes::store32(block.data(), CompressedSampleFormat::kBlockMagic);
    engine_bytes::store32(block.data() + 4, 12345);
    engine_bytes::store16(block.data() + 8, static_cast<uint16_t>(width));
    std::mt19937 random(static_cast<uint32_t>(width + 100));
    for (size_t i = 16; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(random());
    return block;
}

void decodeBlock(benchmark::State& state)
{
    const auto width = static_cast<int16_t>(state.range(0));
    const bool vector = state.range(1) != 0;
    setCompressedDecodeRoute(vector ? CompressedDecodeRoute::vector : CompressedDecodeRoute::portable);
    const std::vector<uint8_t> block = randomBlock(width);
    alignas(16) float out[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            DecodeCompressedBlock(24, 0, block.data(), block.data() + block.size(), out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(vector ? "vector" : "portable") + " width " + std::to_string(width));
}

void decodeArguments(benchmark::internal::Benchmark* b)
{
    for (int route : {1, 0}) {
        for (int width = 2; width <= 31; ++width)
            b->Args({width, route});
        for (int width : {-16, -24, -32})
            b->Args({width, route});
    }
}

} // namespace

BENCHMARK(decodeBlock)->Apply(decodeArguments);

namespace {

class NoExecutor final : public BStreamRequestExecutor {
public:
    void execute(StreamRegion& request) noexcept override { benchmark::DoNotOptimize(&request); }
};

struct PendingSet {
    explicit PendingSet(int64_t count) : regions(size_t(count))
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> stamp(0.0, 1000.0);
        std::uniform_real_distribution<double> allowance(1.0, 50.0);
        for (StreamRegion& r : regions) {
            r.timeStamp = stamp(random);
            r.allowance = allowance(random);
        }
        createStreamRequestLock();
        setStreamRequestExecutor(&executor);
    }
    ~PendingSet() { setStreamRequestExecutor(nullptr); }
    void queueAll() noexcept
    {
        for (StreamRegion& r : regions)
            queueStreamRegion(r, false);
    }

    std::vector<StreamRegion> regions;
    NoExecutor executor;
};

// The "Disk" thread's loop: drain and sort before each request.
void BM_DiskLoopServesPending(benchmark::State& state)
{
    PendingSet set(state.range(0));
    for (auto _ : state) {
        set.queueAll();
        serveStreamRequests();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DiskLoopServesPending)->Arg(1000);

// A synchronous drain: one drain and sort, then every request in order.
void BM_SynchronousDrainServesPending(benchmark::State& state)
{
    PendingSet set(state.range(0));
    for (auto _ : state) {
        set.queueAll();
        runPendingStreamRequests(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SynchronousDrainServesPending)->Arg(1000);

} // namespace
