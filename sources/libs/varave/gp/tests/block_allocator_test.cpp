#include "varave/gp/block_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using QV::GP::DA::RegularAllocator;

std::vector<uint64_t> pageSlotCounts(const RegularAllocator& pool)
{
    std::vector<uint64_t> counts;
    for (auto* p = pool.firstPage(); p; p = p->next)
        counts.push_back(p->count);
    return counts;
}

// The global block pool's configuration on a private instance.
class PagedPool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pool.init(48, 40, 365, 0)); }
    RegularAllocator pool;
};

TEST_F(PagedPool, PagesGrowByDoublingUpToTheCap)
{
    EXPECT_EQ(pool.slotStride(), 56u);
    EXPECT_EQ(pool.bytesHeld(), 40u * 56 + 56);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(pool.allocate());
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40}));
    blocks.push_back(pool.allocate()); // the 41st adds a page
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40, 80}));
    while (blocks.size() < 40 + 80 + 160 + 320 + 365 + 1)
        blocks.push_back(pool.allocate());
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40, 80, 160, 320, 365, 365}));
    EXPECT_EQ(pool.bytesHeld(), (40u + 80 + 160 + 320 + 365 + 365) * 56 + 6 * 56);
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (void* b : blocks)
        pool.free(b);
    // Only the first page is kept.
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40}));
    EXPECT_EQ(pool.bytesHeld(), 40u * 56 + 56);
}

TEST_F(PagedPool, SlotsComeFromTheEndOfThePageBackwards)
{
    auto* a = static_cast<char*>(pool.allocate());
    auto* b = static_cast<char*>(pool.allocate());
    auto* page = reinterpret_cast<const char*>(pool.firstPage());
    EXPECT_EQ(a, page + 56 + 39 * 56 + 8);
    EXPECT_EQ(b, a - 56);
    // A used slot's header points back to its page.
    EXPECT_EQ(*reinterpret_cast<const void* const*>(a - 8), page);
    pool.free(nullptr); // does nothing
    pool.free(b);
    pool.free(a);
    EXPECT_EQ(pool.firstPage()->used, 0u);
}

TEST_F(PagedPool, FreedLargestPageIsReplacedAtTheLargestSize)
{
    std::vector<void*> first, second, third;
    for (int i = 0; i < 40; ++i)
        first.push_back(pool.allocate());
    for (int i = 0; i < 80; ++i)
        second.push_back(pool.allocate());
    third.push_back(pool.allocate()); // page of 160
    EXPECT_EQ(pool.nextPageSlotCount(), 320u);
    pool.free(third[0]);
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40, 80}));
    EXPECT_EQ(pool.nextPageSlotCount(), 160u);
    third[0] = pool.allocate();
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40, 80, 160}));
    // Emptying the first page keeps it; the later pages stay while used.
    for (void* b : first)
        pool.free(b);
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40, 80, 160}));
    for (void* b : second)
        pool.free(b);
    pool.free(third[0]);
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{40}));
}

TEST(PagedPoolLimits, OnePageOnlyThrowsWhenFull)
{
    RegularAllocator pool;
    ASSERT_TRUE(pool.init(32, 4, 100, QV::GP::kPoolOnePageOnly));
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(pool.allocate());
    EXPECT_THROW(pool.allocate(), std::bad_alloc);
    EXPECT_EQ(pool.addPage(), nullptr);
    for (void* b : blocks)
        pool.free(b);
    pool.releaseAll();
    EXPECT_FALSE(pool.isInitialised());
    EXPECT_THROW(pool.allocate(), std::bad_alloc);
}

TEST(PagedPoolLimits, RegionNodePoolIsCountedAndReleasedByTheLastUser)
{
    ASSERT_TRUE(QV::GP::initRegionNodePool());
    ASSERT_TRUE(QV::GP::initRegionNodePool());
    const auto& pool = QV::GP::regionNodePool();
    EXPECT_EQ(pool.slotStride(), 40u);
    EXPECT_EQ(pageSlotCounts(pool), (std::vector<uint64_t>{8192}));
    void* node = QV::GP::allocateRegionNode();
    QV::GP::freeRegionNode(node);
    QV::GP::releaseRegionNodePool();
    EXPECT_TRUE(pool.isInitialised());
    QV::GP::releaseRegionNodePool();
    EXPECT_FALSE(pool.isInitialised());
}

// ---------------------------------------------------------------------------
// Atomic pool

using AtomicPool = QV::GP::Atomic::RegularAllocator;

TEST(AtomicPoolLayout, StrideHeaderAndAlignment)
{
    AtomicPool plain(64, 10, 10, 0);
    EXPECT_EQ(plain.stride(), 72u);
    EXPECT_EQ(plain.userOffset(), 8u);

    AtomicPool aligned(64, 10, 10, QV::GP::kPoolAlign32);
    EXPECT_EQ(aligned.stride(), 96u);
    EXPECT_EQ(aligned.userOffset(), 32u);
    std::vector<void*> blocks;
    for (int i = 0; i < 25; ++i) { // crosses into two added chunks
        blocks.push_back(aligned.allocate());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 32, 0u);
        std::memset(blocks.back(), 0xAB, 64); // ASan checks the block lies inside its chunk
    }
    for (void* b : blocks)
        aligned.free(b);
    EXPECT_EQ(aligned.freeBlockCount(), 30u);

    AtomicPool tiny(0, 1, 0, 0); // growth count falls back to the initial count
    EXPECT_EQ(tiny.stride(), 8u);
    EXPECT_EQ(tiny.growthCount(), 1u);
}

TEST(AtomicPoolLayout, InitOnceAndRelease)
{
    AtomicPool pool;
    EXPECT_FALSE(pool.isInitialised());
    // An empty pool has nothing to grow by.
    EXPECT_THROW(pool.allocate(), std::bad_alloc);
    EXPECT_TRUE(pool.initOnce(64, 4, 2, 0));
    EXPECT_TRUE(pool.initOnce(128, 100, 100, 0)); // already set up: unchanged
    EXPECT_EQ(pool.blockSize(), 64u);
    EXPECT_EQ(pool.freeBlockCount(), 4u);
    pool.free(nullptr);
    EXPECT_EQ(pool.freeBlockCount(), 4u);
    pool.release();
    EXPECT_FALSE(pool.isInitialised());
    EXPECT_EQ(pool.freeBlockCount(), 0u);
    // A pool whose counts are both 0 refuses rather than spinning.
    AtomicPool empty(64, 0, 0, 0);
    EXPECT_THROW(empty.allocate(), std::bad_alloc);
}

// Threads that allocate and free at once never get one block twice, and the
// pool ends with every block back on its free list. ZANTREL_STRESS_ROUNDS
// lengthens the run (the ThreadSanitizer configuration uses it).
void stressPool(bool forceLock)
{
    if (forceLock)
        QV::GP::DETAIL::setCas16Capability(QV::GP::kCas16Missing);
    constexpr int kThreads = 8;
    int rounds = 100'000;
    if (const char* env = std::getenv("ZANTREL_STRESS_ROUNDS"))
        rounds = std::max(1, std::atoi(env));
    {
        AtomicPool pool(64, 1000, 1000, 0);
        EXPECT_EQ(pool.usesLock(), forceLock);
        const uint64_t initialFree = pool.freeBlockCount();
        ASSERT_EQ(initialFree, 1000u);
        // Clear every block for the ownership marks below; 8 threads hold at
        // most 32 blocks, so the pool never grows past these.
        std::vector<void*> all;
        for (uint64_t i = 0; i < initialFree; ++i)
            all.push_back(std::memset(pool.allocate(), 0, 64));
        for (void* b : all)
            pool.free(b);
        std::atomic<int> clashes{0};
        std::vector<std::thread> threads;
        for (int t = 1; t <= kThreads; ++t) {
            threads.emplace_back([&, t] {
                void* held[4] = {};
                for (int i = 0; i < rounds; ++i) {
                    const int slot = i % 4;
                    if (held[slot]) {
                        auto* owner = static_cast<std::atomic<uint64_t>*>(held[slot]);
                        if (owner->exchange(0) != uint64_t(t))
                            clashes.fetch_add(1);
                        pool.free(held[slot]);
                    }
                    held[slot] = pool.allocate();
                    auto* owner = static_cast<std::atomic<uint64_t>*>(held[slot]);
                    if (owner->exchange(t) != 0)
                        clashes.fetch_add(1);
                }
                for (void* b : held) {
                    static_cast<std::atomic<uint64_t>*>(b)->store(0);
                    pool.free(b);
                }
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(clashes.load(), 0);
        EXPECT_EQ(pool.freeBlockCount(), initialFree);
    }
    QV::GP::DETAIL::setCas16Capability(QV::GP::kCas16Untested);
}

TEST(AtomicPoolStress, EightThreadsHandNoBlockOutTwice) { stressPool(false); }
TEST(AtomicPoolStress, LockFallbackBehavesTheSame) { stressPool(true); }

} // namespace
