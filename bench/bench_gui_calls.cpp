// Cost of handing work to the GUI thread: a closure posted to the closure
// queue and run by the pump, from 1, 2 and 4 posting threads; and the bare
// preallocated queue underneath (push + pop of a small item).
#include "engine/base/gui_calls.h"
#include "varave/gp/async_events.h"
#include "varave/gp/preallocated_atomic_stack.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>

namespace {

void BM_ClosurePostAndRun(benchmark::State& state)
{
    InvokeInGuiThread gui;
    int64_t runs = 0;
    const std::function<void()> closure = [&runs] { ++runs; };
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i)
            gui.post(closure);
        QV::UIA::pumpAsyncEvents();
    }
    benchmark::DoNotOptimize(runs);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ClosurePostAndRun)->Arg(1)->Arg(64)->Arg(1024);

InvokeInGuiThread* g_shared = nullptr;
std::atomic<int64_t> g_sharedRuns{0};

// Several threads post while thread 0 also plays the GUI thread and pumps.
void BM_ClosurePostContended(benchmark::State& state)
{
    if (state.thread_index() == 0)
        g_shared = new InvokeInGuiThread();
    const std::function<void()> closure = [] { g_sharedRuns.fetch_add(1, std::memory_order_relaxed); };
    for (auto _ : state) {
        g_shared->post(closure);
        if (state.thread_index() == 0)
            QV::UIA::pumpAsyncEvents();
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        QV::UIA::pumpAsyncEvents();
        delete g_shared;
        g_shared = nullptr;
    }
}
BENCHMARK(BM_ClosurePostContended)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_PreAllocatedQueuePushPop(benchmark::State& state)
{
    QV::GP::PreAllocatedAtomicQueue<int64_t> queue;
    queue.input().grow(1024);
    queue.output().grow(1024);
    int64_t out = 0;
    for (auto _ : state) {
        queue.push(out + 1);
        queue.tryPop(out);
    }
    benchmark::DoNotOptimize(out);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreAllocatedQueuePushPop);

} // namespace
