// The disk-stream request queue: 1,000 requests pending at once, queued by
// the render side and served in deadline order, the way the "Disk" thread
// does it (drain and sort before every request) and the way a synchronous
// drain does it (drain and sort once, then serve in list order). The
// executor does nothing, so the figures are the queue's own cost.

#include "engine/model/engine_services.h"
#include "engine/voices/stream_region.h"
#include "engine/voices/streaming_engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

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
