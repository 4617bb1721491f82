#include "engine/memory/pool_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// A pool without locking that records whether its lock is held, so that a
// test can see when warnings are posted.
class RecordingPool final : public BPoolMem {
public:
    void lock() override { held = true; }
    void unlock() override { held = false; }
    bool held = false;
};

struct PostedWarning {
    PoolWarning warning;
    bool poolLockHeld;
};
std::vector<PostedWarning> g_posted;
const RecordingPool* g_watchedPool = nullptr;

void recordWarning(PoolWarning warning)
{
    g_posted.push_back({warning, g_watchedPool && g_watchedPool->held});
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_posted.clear();
        g_watchedPool = &pool;
        rearmPoolWarnings();
        setPoolWarningPoster(recordWarning);
    }
    void TearDown() override
    {
        setPoolWarningPoster(nullptr);
        rearmPoolWarnings();
        g_watchedPool = nullptr;
    }

    void smashSizeField(void* block, std::uint32_t value)
    {
        std::memcpy(static_cast<unsigned char*>(block) - 12, &value, 4);
    }

    RecordingPool pool;
};

} // namespace

TEST_F(PoolTest, RequestSizesInUnits)
{
    pool.setPageSize(65536);
    ASSERT_TRUE(pool.addPage());
    EXPECT_EQ(pool.alloc(0), nullptr);
    const struct {
        std::uint64_t n;
        std::uint32_t payloadUnits;
    } cases[] = {{1, 3}, {12, 3}, {44, 3}, {45, 4}, {60, 4}, {61, 5}, {1000, 63}};
    for (const auto& c : cases) {
        void* p = pool.alloc(c.n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(BPoolMemBlockTree::payloadUnits(p), c.payloadUnits) << "n = " << c.n;
        EXPECT_EQ(BPoolMem::blockSize(p), c.n);
        std::memset(p, 0xAB, c.n); // the size word behind the bytes survives
        EXPECT_EQ(BPoolMem::blockSize(p), c.n);
    }
    EXPECT_EQ(pool.bytesInUse(), 1u + 12 + 44 + 45 + 60 + 61 + 1000);
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(PoolTest, LargeRequestsGetADedicatedPage)
{
    const std::uint64_t page = 4096;
    pool.setPageSize(page);
    ASSERT_TRUE(pool.addPage());

    void* fits = pool.alloc(page - 36);
    ASSERT_NE(fits, nullptr);
    // The block was served from an ordinary page (never one of another size).
    EXPECT_EQ(pool.pageBytes() % page, 0u);
    const std::uint64_t before = pool.pageBytes();

    const std::uint64_t n = page - 35;
    void* own = pool.alloc(n);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(pool.pageBytes() - before, (n + 36 + 15) / 16 * 16);
    EXPECT_EQ(BPoolMem::blockSize(own), n);

    // Giving it back releases its page again.
    pool.free(own);
    EXPECT_EQ(pool.pageBytes(), before);
    pool.free(fits);
    EXPECT_EQ(pool.bytesInUse(), 0u);
}

TEST_F(PoolTest, EmptyPagesAreReleasedExceptTheLast)
{
    const std::uint64_t page = 1024;
    pool.setPageSize(page);
    ASSERT_TRUE(pool.addPage());
    void* first = pool.alloc(page - 100);
    void* second = pool.alloc(page - 100); // needs a second page
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(pool.pageCount(), 2u);

    pool.free(second);
    EXPECT_EQ(pool.pageCount(), 1u);
    EXPECT_EQ(pool.pageBytes(), page);
    pool.free(first);
    EXPECT_EQ(pool.pageCount(), 1u) << "the single page stays";
    EXPECT_EQ(pool.pageBytes(), page);

    // The page kept is whole again.
    void* again = pool.alloc(page - 100);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(pool.pageCount(), 1u);
    pool.free(again);
}

TEST_F(PoolTest, PageWithBlocksLeftStays)
{
    pool.setPageSize(1024);
    ASSERT_TRUE(pool.addPage());
    void* a = pool.alloc(988);
    void* b = pool.alloc(100); // second page
    void* c = pool.alloc(100); // same second page
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(pool.pageCount(), 2u);
    pool.free(b);
    EXPECT_EQ(pool.pageCount(), 2u);
    pool.free(c);
    EXPECT_EQ(pool.pageCount(), 1u);
    pool.free(a);
}

TEST_F(PoolTest, FixedPoolAnswersNullSilently)
{
    pool.setPageSize(1024);
    ASSERT_TRUE(pool.addPage());
    pool.setFixed(true);
    void* a = pool.alloc(900);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.alloc(200), nullptr);
    EXPECT_EQ(pool.alloc(5000), nullptr) << "no dedicated page either";
    EXPECT_EQ(pool.pageCount(), 1u);
    EXPECT_TRUE(g_posted.empty());
    pool.free(a);
    EXPECT_NE(pool.alloc(200), nullptr);
}

TEST_F(PoolTest, ExhaustionIsPostedOnceAfterUnlocking)
{
    // A page size the pool can never get stands for a system out of memory.
    pool.setPageSize(std::uint64_t(1) << 40);
    EXPECT_EQ(pool.alloc(100), nullptr);
    EXPECT_EQ(pool.alloc(100), nullptr);
    EXPECT_FALSE(pool.addPage());
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].warning, PoolWarning::outOfMemory);
    EXPECT_FALSE(g_posted[0].poolLockHeld);
    EXPECT_FALSE(pool.held);

    rearmPoolWarnings();
    EXPECT_EQ(pool.alloc(100), nullptr);
    EXPECT_EQ(g_posted.size(), 2u);
    EXPECT_STREQ(poolWarningText(PoolWarning::outOfMemory),
                 "Looks like there is no memory left.\nI'm afraid we are about to crash, soldier.");
}

TEST_F(PoolTest, DamagedReleasesAreRefused)
{
    pool.setPageSize(4096);
    ASSERT_TRUE(pool.addPage());
    void* a = pool.alloc(100);
    void* b = pool.alloc(100);
    void* c = pool.alloc(100);
    ASSERT_TRUE(a && b && c);
    const std::uint64_t inUse = pool.bytesInUse();

    // A smashed size field.
    const std::uint32_t units = BPoolMemBlockTree::payloadUnits(b) + 1;
    smashSizeField(b, units + 1);
    pool.free(b);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].warning, PoolWarning::memoryCorruption);
    EXPECT_FALSE(g_posted[0].poolLockHeld);
    EXPECT_EQ(pool.bytesInUse(), inUse);
    smashSizeField(b, 0x7FFFFFF0u); // far past the page
    rearmPoolWarnings();
    pool.free(b);
    EXPECT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(pool.bytesInUse(), inUse);
    smashSizeField(b, units); // repaired
    std::uint32_t previous = 0;
    std::memcpy(&previous, static_cast<unsigned char*>(b) - 16, 4);
    const std::uint32_t farBack = 0x00FFFFFF;
    std::memcpy(static_cast<unsigned char*>(b) - 16, &farBack, 4); // a previous size before the page
    rearmPoolWarnings();
    pool.free(b);
    EXPECT_EQ(g_posted.size(), 3u);
    EXPECT_EQ(pool.bytesInUse(), inUse);
    std::memcpy(static_cast<unsigned char*>(b) - 16, &previous, 4);

    // Released twice: the block released last, then a block in the index.
    pool.free(a);
    rearmPoolWarnings();
    pool.free(a);
    EXPECT_EQ(g_posted.size(), 4u);
    pool.free(c); // a moves into the index
    rearmPoolWarnings();
    pool.free(a);
    EXPECT_EQ(g_posted.size(), 5u);
    EXPECT_EQ(pool.bytesInUse(), 100u);

    // A pointer that is no block of the pool.
    int local = 0;
    rearmPoolWarnings();
    pool.free(&local);
    pool.free(static_cast<unsigned char*>(b) + 8);
    EXPECT_EQ(g_posted.size(), 6u) << "posted once until rearmed";

    pool.free(b);
    EXPECT_EQ(pool.bytesInUse(), 0u);
    EXPECT_EQ(g_posted.size(), 6u);
}

TEST_F(PoolTest, AllocationOverADamagedFreeBlockAnswersNull)
{
    pool.setPageSize(4096);
    ASSERT_TRUE(pool.addPage());
    void* a = pool.alloc(100);
    void* b = pool.alloc(100);
    ASSERT_TRUE(a && b);
    pool.free(a); // a is now the free block kept outside the index
    smashSizeField(a, 3);
    EXPECT_EQ(pool.alloc(50), nullptr);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].warning, PoolWarning::memoryCorruption);
}

TEST(PoolLocking, MixedSizesFromSeveralThreads)
{
    BPoolMemInstance<PMThreadSync::LikelyConcurrent> likely;
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> unlikely;
    for (BPoolMem* pool : {static_cast<BPoolMem*>(&likely), static_cast<BPoolMem*>(&unlikely)}) {
        pool->setPageSize(65536);
        ASSERT_TRUE(pool->addPage());
        std::vector<std::thread> threads;
        std::atomic<int> damaged{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([pool, t, &damaged] {
                std::mt19937 random(t);
                std::vector<std::pair<unsigned char*, std::uint32_t>> live;
                for (int i = 0; i < 3000; ++i) {
                    if (live.size() < 40 && (random() % 3 != 0 || live.empty())) {
                        const std::uint32_t n = 1 + random() % 3000;
                        auto* p = static_cast<unsigned char*>(pool->alloc(n));
                        if (!p) {
                            ++damaged;
                            continue;
                        }
                        std::memset(p, t + 1, n);
                        live.emplace_back(p, n);
                    } else {
                        const std::size_t k = random() % live.size();
                        auto [p, n] = live[k];
                        for (std::uint32_t j = 0; j < n; ++j)
                            if (p[j] != t + 1) {
                                ++damaged;
                                break;
                            }
                        pool->free(p);
                        live.erase(live.begin() + long(k));
                    }
                }
                for (auto [p, n] : live)
                    pool->free(p);
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(damaged.load(), 0);
        EXPECT_EQ(pool->bytesInUse(), 0u);
        EXPECT_EQ(pool->pageCount(), 1u);
    }
}

// Blocks pass between threads (freed by another thread than the one that
// took them, so they land in another cache), large requests take pages of
// their own, and the statistics give the caches back to the index while the
// other threads go on. No block may be handed out twice, none may be
// reported damaged, and the pool must end empty with one page.
// ZANTREL_STRESS_ROUNDS lengthens the run (the ThreadSanitizer configuration
// uses it).
TEST(PoolLocking, CachedBlocksMoveBetweenThreadsSafely)
{
    int rounds = 4000;
    if (const char* env = std::getenv("ZANTREL_STRESS_ROUNDS"))
        rounds = std::max(1, std::atoi(env) / 25);
    std::atomic<int> warnings{0};
    static std::atomic<int>* counter = nullptr;
    counter = &warnings;
    setPoolWarningPoster([](PoolWarning) { counter->fetch_add(1); });
    rearmPoolWarnings();

    BPoolMemInstance<PMThreadSync::LikelyConcurrent> likely;
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> unlikely;
    for (BPoolMem* pool : {static_cast<BPoolMem*>(&likely), static_cast<BPoolMem*>(&unlikely)}) {
        pool->setPageSize(65536);
        ASSERT_TRUE(pool->addPage());
        constexpr int kThreads = 5;
        std::mutex handOverLock;
        std::vector<std::pair<unsigned char*, std::uint32_t>> handOver;
        std::atomic<int> damaged{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(unsigned(t) + 11);
                std::vector<std::pair<unsigned char*, std::uint32_t>> live;
                const auto check = [&](unsigned char* p, std::uint32_t n) {
                    if (BPoolMem::blockSize(p) != n || p[0] != static_cast<unsigned char>(n) ||
                        p[n - 1] != static_cast<unsigned char>(n))
                        ++damaged;
                };
                for (int i = 0; i < rounds; ++i) {
                    const unsigned pick = random() % 100;
                    if (pick < 45 || live.empty()) {
                        const std::uint32_t n = pick == 0 ? 70000 + random() % 1000 : 1 + random() % 2500;
                        auto* p = static_cast<unsigned char*>(pool->alloc(n));
                        if (!p) {
                            ++damaged;
                            continue;
                        }
                        p[0] = p[n - 1] = static_cast<unsigned char>(n);
                        live.emplace_back(p, n);
                    } else if (pick < 60) {
                        std::lock_guard guard(handOverLock);
                        handOver.push_back(live.back());
                        live.pop_back();
                    } else if (pick < 70) {
                        std::pair<unsigned char*, std::uint32_t> other{nullptr, 0};
                        {
                            std::lock_guard guard(handOverLock);
                            if (!handOver.empty()) {
                                other = handOver.back();
                                handOver.pop_back();
                            }
                        }
                        if (other.first) {
                            check(other.first, other.second);
                            pool->free(other.first);
                        }
                    } else if (pick < 71 && t == 0) {
                        pool->pageCount();
                        pool->bytesInUse();
                    } else {
                        const std::size_t k = random() % live.size();
                        check(live[k].first, live[k].second);
                        pool->free(live[k].first);
                        live.erase(live.begin() + long(k));
                    }
                }
                for (auto [p, n] : live) {
                    check(p, n);
                    pool->free(p);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (auto [p, n] : handOver)
            pool->free(p);
        EXPECT_EQ(damaged.load(), 0);
        EXPECT_EQ(pool->bytesInUse(), 0u);
        EXPECT_EQ(pool->pageCount(), 1u);
        EXPECT_EQ(pool->pageBytes(), 65536u);
    }
    EXPECT_EQ(warnings.load(), 0);
    setPoolWarningPoster(nullptr);
    rearmPoolWarnings();
}

TEST(PoolLocking, ABlockFreedAgainFromAnotherThreadIsRefused)
{
    std::atomic<int> warnings{0};
    static std::atomic<int>* counter = nullptr;
    counter = &warnings;
    setPoolWarningPoster([](PoolWarning w) {
        if (w == PoolWarning::memoryCorruption)
            counter->fetch_add(1);
    });
    rearmPoolWarnings();
    BPoolMemInstance<PMThreadSync::LikelyConcurrent> pool;
    pool.setPageSize(65536);
    ASSERT_TRUE(pool.addPage());
    void* keep = pool.alloc(100);
    void* p = pool.alloc(100);
    ASSERT_TRUE(keep && p);
    std::thread([&] { pool.free(p); }).join(); // kept in that thread's cache
    pool.free(p);
    EXPECT_EQ(warnings.load(), 1);
    EXPECT_EQ(pool.bytesInUse(), 100u);
    // Once the caches went back to the index, it is refused there too.
    EXPECT_EQ(pool.pageCount(), 1u);
    rearmPoolWarnings();
    pool.free(p);
    EXPECT_EQ(warnings.load(), 2);
    pool.free(keep);
    EXPECT_EQ(pool.bytesInUse(), 0u);
    EXPECT_EQ(warnings.load(), 2);
    setPoolWarningPoster(nullptr);
    rearmPoolWarnings();
}

TEST(GlobalPools, ThreePoolsWithTheirPageSizes)
{
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(2) << 30;
    ASSERT_TRUE(createGlobalPools(facts));
    ASSERT_NE(globalObjectPool(), nullptr);
    EXPECT_EQ(globalObjectPool()->pageBytes(), 1048576u);
    EXPECT_EQ(secondGlobalPool()->pageBytes(), 524288u);
    EXPECT_EQ(globalStringPool()->pageBytes(), 2097152u);
    EXPECT_EQ(totalPhysicalPages(), 524288u);
    void* p = globalObjectPool()->alloc(3000000); // larger than a page
    ASSERT_NE(p, nullptr);
    destroyGlobalPools();
    EXPECT_EQ(globalObjectPool(), nullptr);
    EXPECT_EQ(secondGlobalPool(), nullptr);
    EXPECT_EQ(globalStringPool(), nullptr);
}

// ---------------------------------------------------------------------------
// The block index on its own, over a buffer of ours.

namespace {

class TreeTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kUnits = 4096;
    void SetUp() override
    {
        buffer = static_cast<unsigned char*>(std::aligned_alloc(16, kUnits * 16));
        std::memset(buffer, 0, kUnits * 16);
    }
    void TearDown() override { std::free(buffer); }
    unsigned char* unit(std::uint32_t i) { return buffer + std::size_t(i) * 16; }

    BPoolMemBlockTree tree;
    unsigned char* buffer = nullptr;
};

} // namespace

TEST_F(TreeTest, BlockOfNPlusTwoIsHandedOutWhole)
{
    // A page of 8 units holds a free block of 7: a request of 5 units leaves
    // 2, which is not split off.
    tree.addPage(buffer, 8);
    void* p = tree.allocate(4);
    ASSERT_EQ(p, unit(1));
    EXPECT_EQ(BPoolMemBlockTree::payloadUnits(p), 6u);
    EXPECT_EQ(tree.largestFreeUnits(), 0u);
    EXPECT_EQ(tree.allocate(3), nullptr);
    ASSERT_TRUE(tree.release(p));
    EXPECT_EQ(tree.lastReleasedUnits(), 8u) << "the whole page, closing unit included";
    EXPECT_TRUE(tree.trimPageEnd(8));
    EXPECT_EQ(tree.largestFreeUnits(), 0u);

    // With 3 units left over the rest becomes a block of its own.
    std::memset(buffer, 0, 64 * 16);
    tree.reset();
    tree.addPage(buffer, 9);
    p = tree.allocate(4);
    EXPECT_EQ(BPoolMemBlockTree::payloadUnits(p), 4u);
    EXPECT_EQ(tree.largestFreeUnits(), 2u);
    EXPECT_TRUE(tree.isConsistent());
}

TEST_F(TreeTest, SameSizeBlocksShareANode)
{
    tree.addPage(buffer, kUnits);
    // Blocks of 4 units a b c d e f g, the rest of the page behind them.
    void* blocks[7];
    for (auto& b : blocks)
        b = tree.allocate(3);
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(blocks[i], unit(1 + 4 * i));
    void* const a = blocks[0];
    void* const b = blocks[1];
    void* const d = blocks[3];
    void* const f = blocks[5];

    // b becomes the node of size 4; d and f hang in its size list.
    for (void* p : {b, d, f})
        ASSERT_TRUE(tree.release(p));
    EXPECT_TRUE(tree.isConsistent());
    // Members are taken first, the node last.
    EXPECT_EQ(tree.allocate(3), f);
    EXPECT_EQ(tree.allocate(3), d);
    EXPECT_TRUE(tree.isConsistent());
    EXPECT_EQ(tree.allocate(3), b);

    // Again, then release a: it merges with b, whose node must hand its place
    // in the index to the next member of its list.
    for (void* p : {b, d, f})
        ASSERT_TRUE(tree.release(p));
    ASSERT_TRUE(tree.release(a));
    EXPECT_TRUE(tree.isConsistent());
    EXPECT_EQ(tree.allocate(3), f);
    EXPECT_EQ(tree.allocate(3), d);
    EXPECT_EQ(tree.allocate(3), a) << "a and b merged into one block of 8";
    EXPECT_TRUE(tree.isConsistent());
    EXPECT_FALSE(tree.takeCorruption());
}

TEST_F(TreeTest, SmashedSizeFieldIsReportedAndRefused)
{
    tree.addPage(buffer, 64);
    void* a = tree.allocate(3);
    void* b = tree.allocate(3);
    ASSERT_TRUE(a && b);
    std::uint32_t bad = 5;
    std::memcpy(static_cast<unsigned char*>(a) - 12, &bad, 4);
    EXPECT_FALSE(tree.release(a));
    EXPECT_TRUE(tree.takeCorruption());
    EXPECT_FALSE(tree.takeCorruption());
    bad = 4;
    std::memcpy(static_cast<unsigned char*>(a) - 12, &bad, 4);
    EXPECT_TRUE(tree.release(a));
    EXPECT_TRUE(tree.isConsistent());
}

TEST_F(TreeTest, EveryRequestTakesTheSmallestFreeBlockThatFits)
{
    // Best fit over every free block, the designated one (the last cut's
    // rest or the last merged block) included: before each request the pages
    // are walked by their boundary tags, and the block handed out must start
    // where a free block of the smallest size that fits started.
    const std::pair<std::uint32_t, std::uint32_t> pages[] = {{0, 1000}, {1000, 1500}, {2500, 1596}};
    for (auto [start, units] : pages)
        tree.addPage(unit(start), units);
    auto sizeAt = [](const unsigned char* header) {
        std::uint32_t word = 0;
        std::memcpy(&word, header + 4, 4);
        return word & 0x7FFFFFFFu;
    };
    std::mt19937 random(11);
    std::set<const unsigned char*> live;
    const unsigned char* last = nullptr;
    int cutFromDesignated = 0;
    for (int step = 0; step < 6000; ++step) {
        if (live.empty() || random() % 5 < 3) {
            // Small requests most of the time, as the loads make, now and
            // then a large one.
            const std::uint32_t payload = random() % 8 == 0 ? 3 + random() % 200 : 3 + random() % 12;
            std::uint32_t best = 0;
            std::vector<const unsigned char*> fits;
            for (auto [start, units] : pages)
                for (const unsigned char* h = unit(start); sizeAt(h) != 0; h += std::size_t(sizeAt(h)) * 16) {
                    const std::uint32_t size = sizeAt(h);
                    if (live.count(h) || size < payload + 1 || (best != 0 && size > best))
                        continue;
                    if (size < best)
                        fits.clear();
                    best = size;
                    fits.push_back(h);
                }
            auto* p = static_cast<unsigned char*>(tree.allocate(payload));
            if (best == 0) {
                ASSERT_EQ(p, nullptr) << "step " << step;
                continue;
            }
            ASSERT_NE(p, nullptr) << "step " << step;
            const unsigned char* header = p - 16;
            ASSERT_NE(std::find(fits.begin(), fits.end(), header), fits.end())
                << "step " << step << ": not a free block of the best size " << best;
            // The rest of a cut becomes the designated block: a request that
            // lands right behind the block handed out before took it.
            if (last && header == last + std::size_t(sizeAt(last)) * 16)
                ++cutFromDesignated;
            last = header;
            live.insert(header);
        } else {
            auto it = live.begin();
            std::advance(it, long(random() % live.size()));
            ASSERT_TRUE(tree.release(const_cast<unsigned char*>(*it) + 16));
            if (*it == last)
                last = nullptr;
            live.erase(it);
        }
        ASSERT_TRUE(tree.isConsistent()) << "step " << step;
    }
    EXPECT_GT(cutFromDesignated, 100) << "the designated block served requests";
    EXPECT_FALSE(tree.takeCorruption());
}

TEST_F(TreeTest, RandomWorkKeepsTheIndexSound)
{
    // Several pages in one buffer, random requests and releases: after every
    // step the index must be a sound AVL tree and every live block intact.
    tree.addPage(unit(0), 1000);
    tree.addPage(unit(1000), 1500);
    tree.addPage(unit(2500), 1596);
    std::mt19937 random(7);
    std::vector<std::pair<unsigned char*, unsigned char>> live;
    for (int step = 0; step < 4000; ++step) {
        if (live.empty() || random() % 2 == 0) {
            const std::uint32_t units = 3 + random() % 40;
            auto* p = static_cast<unsigned char*>(tree.allocate(units));
            if (p) {
                ASSERT_GE(BPoolMemBlockTree::payloadUnits(p), units);
                const auto mark = static_cast<unsigned char>(step);
                std::memset(p, mark, std::size_t(units) * 16);
                live.emplace_back(p, mark);
            }
        } else {
            const std::size_t k = random() % live.size();
            auto [p, mark] = live[k];
            ASSERT_EQ(p[0], mark);
            ASSERT_TRUE(tree.release(p));
            live.erase(live.begin() + long(k));
        }
        ASSERT_TRUE(tree.isConsistent()) << "step " << step;
    }
    for (auto [p, mark] : live) {
        ASSERT_EQ(p[0], mark);
        ASSERT_TRUE(tree.release(p));
    }
    EXPECT_TRUE(tree.isConsistent());
    EXPECT_EQ(tree.largestFreeUnits(), 1594u) << "every page is whole again";
    EXPECT_FALSE(tree.takeCorruption());
}
