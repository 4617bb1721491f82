// Operations per second of the lock-free hand-offs under contention: the
// atomic block pool (allocate + free) and AtomicStack (push + pop), from 1,
// 2, 4 and 8 threads at once.
#include "varave/gp/atomic_stack.h"
#include "varave/gp/block_allocator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QV::GP::Atomic::RegularAllocator& sharedPool()
{
    // The engine's larger pool: 64-byte blocks, 1,000 up front.
    static QV::GP::Atomic::RegularAllocator pool(64, 1000, 1000, 0);
    return pool;
}

void BM_AtomicPoolAllocateFree(benchmark::State& state)
{
    auto& pool = sharedPool();
    for (auto _ : state) {
        void* block = pool.allocate();
        benchmark::DoNotOptimize(block);
        pool.free(block);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_AtomicPoolAllocateFree)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

struct Node {
    Node* next = nullptr;
    char payload[56] = {};
};

QV::GP::AtomicStack<Node>& sharedStack()
{
    static QV::GP::AtomicStack<Node> stack;
    static std::vector<Node> nodes = [] {
        std::vector<Node> v(1024);
        for (Node& n : v)
            stack.push(&n);
        return v;
    }();
    return stack;
}

void BM_AtomicStackPopPush(benchmark::State& state)
{
    auto& stack = sharedStack();
    for (auto _ : state) {
        Node* n = stack.pop();
        benchmark::DoNotOptimize(n);
        if (n)
            stack.push(n);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_AtomicStackPopPush)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

void BM_AtomicStackPushTakeAll(benchmark::State& state)
{
    // Push 64 nodes, then detach them in one step and walk the chain, as a
    // consumer draining a request stack does.
    QV::GP::AtomicStack<Node> stack;
    std::vector<Node> nodes(64);
    for (auto _ : state) {
        for (Node& n : nodes)
            stack.push(&n);
        int count = 0;
        for (Node* n = stack.takeAll(); n; n = QV::GP::AtomicStack<Node>::next(n))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 65);
}
BENCHMARK(BM_AtomicStackPushTakeAll)->Threads(1)->UseRealTime();

} // namespace
