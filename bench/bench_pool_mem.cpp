// Allocate and release of mixed block sizes from the engine's page pools,
// under each locking flavour, against the C heap. Each thread keeps a ring of
// 256 live blocks and replaces the oldest one per iteration, with sizes from
// a fixed mix of small object records and larger buffers. The two shared
// flavours are also run with several threads on one pool.
#include "engine/memory/pool_mem.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <random>

namespace {

constexpr std::size_t kRing = 256;
constexpr std::size_t kSizes = 1024;

const std::array<std::uint32_t, kSizes>& sizeMix()
{
    static const auto sizes = [] {
        std::array<std::uint32_t, kSizes> s{};
        std::mt19937 random(42);
        for (auto& size : s) {
            const unsigned pick = random() % 100;
            if (pick < 70)
                size = 8 + random() % 120; // names, list records
            else if (pick < 95)
                size = 128 + random() % 1920; // parameter blocks, objects
            else
                size = 2048 + random() % 30000; // buffers
        }
        return s;
    }();
    return sizes;
}

template <class Allocate, class Release>
void churn(benchmark::State& state, Allocate allocate, Release release)
{
    const auto& sizes = sizeMix();
    std::array<void*, kRing> ring{};
    std::size_t next = std::size_t(state.thread_index()) * 97;
    std::size_t slot = 0;
    for (auto _ : state) {
        release(ring[slot]);
        ring[slot] = allocate(sizes[next++ % kSizes]);
        benchmark::DoNotOptimize(ring[slot]);
        slot = (slot + 1) % kRing;
    }
    for (void* block : ring)
        release(block);
    state.SetItemsProcessed(state.iterations());
}

template <PMThreadSync Sync>
BPoolMem& sharedPool()
{
    static auto* pool = [] {
        auto* p = new BPoolMemInstance<Sync>;
        p->setPageSize(1048576);
        p->addPage();
        return p;
    }();
    return *pool;
}

template <PMThreadSync Sync>
void BM_PoolMixed(benchmark::State& state)
{
    BPoolMem& pool = sharedPool<Sync>();
    churn(
        state, [&](std::uint32_t n) { return pool.alloc(n); }, [&](void* p) { pool.free(p); });
}

void BM_MallocMixed(benchmark::State& state)
{
    churn(
        state, [](std::uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

} // namespace

BENCHMARK(BM_PoolMixed<PMThreadSync::None>);
BENCHMARK(BM_PoolMixed<PMThreadSync::UnlikelyConcurrent>)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_PoolMixed<PMThreadSync::LikelyConcurrent>)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocMixed)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
