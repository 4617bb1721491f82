// Synchronous engine jobs: the audio thread's cost of an empty queue per
// process call, and whole post -> run -> return round trips from a control
// thread while a bench audio thread runs process calls back to back.
#include "engine/base/sync_job_executor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

struct NoHost : SyncJobHost {
    bool hostProcessingStopped() const noexcept override { return false; }
};

void BM_RunQueuedEmpty(benchmark::State& state)
{
    NoHost host;
    SyncJobExecutor executor(host);
    executor.beginProcess();
    for (auto _ : state)
        executor.runQueued();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunQueuedEmpty);

void BM_PostRoundTrip(benchmark::State& state)
{
    NoHost host;
    SyncJobExecutor executor(host);
    std::atomic<bool> quit{false};
    std::thread audio([&] {
        while (!quit.load(std::memory_order_relaxed)) {
            executor.beginProcess();
            executor.runQueued();
        }
    });
    while (!executor.isRunning())
        std::this_thread::yield();
    int64_t runs = 0;
    for (auto _ : state)
        executor.runSync([&runs]() noexcept { ++runs; });
    quit = true;
    audio.join();
    benchmark::DoNotOptimize(runs);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostRoundTrip)->UseRealTime();

} // namespace
