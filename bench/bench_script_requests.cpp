// The "Script" thread's request table: the audio thread's cost of posting a
// coalescing request (same key as a pending one: a scan of the 256 records,
// one supersede, one claim, one push) while 200 other requests are pending.
#include "engine/services/script_requests.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

BEngine* benchEngine() { return reinterpret_cast<BEngine*>(uintptr_t(0x4000)); }

BEngineRequestParams pendingRequest(int32_t address)
{
    BEngineRequestParams p;
    p.engine = benchEngine();
    p.address = address;
    p.tag = 5;
    p.text = "a file name the request carries";
    return p;
}

void fillPending()
{
    runScriptRequests();
    for (int32_t i = 0; i < 200; ++i)
        postEngineParameterRequest(pendingRequest(i));
}

void BM_PostCoalescingAmong200Pending(benchmark::State& state)
{
    fillPending();
    int32_t posted = 0;
    for (auto _ : state) {
        postEngineParameterRequest(pendingRequest(posted % 200));
        // Each post leaves a superseded record for the worker: free them
        // before the table fills, outside the measurement.
        if (++posted % 50 == 0) {
            state.PauseTiming();
            fillPending();
            state.ResumeTiming();
        }
    }
    runScriptRequests();
    if (droppedEngineRequests(true) != 0)
        state.SkipWithError("the table filled up");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostCoalescingAmong200Pending);

void BM_PostNonCoalescingAmong200Pending(benchmark::State& state)
{
    fillPending();
    int32_t posted = 0;
    for (auto _ : state) {
        BEngineRequestParams p = pendingRequest(1000);
        p.tag = 500;
        postEngineParameterRequest(p);
        if (++posted % 50 == 0) {
            state.PauseTiming();
            fillPending();
            state.ResumeTiming();
        }
    }
    runScriptRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostNonCoalescingAmong200Pending);

} // namespace
