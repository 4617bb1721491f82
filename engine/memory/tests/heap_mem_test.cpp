#include "engine/memory/heap_mem.h"
#include "engine/memory/page_locking.h"

#include "engine/memory/pool_mem.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's own figure of this process's locked memory, in kB.
long lockedKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class HeapMemTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        pool.setPageSize(65536);
        ASSERT_TRUE(pool.addPage());
    }
    BPoolMem* source() { return GetParam() ? &pool : nullptr; }
    BPoolMemInstance<PMThreadSync::None> pool;
};

} // namespace

TEST_P(HeapMemTest, ResultCodes)
{
    BHeapMem block;
    block.setPool(source());
    EXPECT_EQ(block.resize(100, true), kHeapRefused);
    ASSERT_EQ(block.alloc(100, true), kHeapOk);
    void* first = block.data();
    EXPECT_EQ(block.alloc(50, false), kHeapAllocated);
    EXPECT_EQ(block.data(), first);
    EXPECT_EQ(block.size(), 100u);

    std::memset(block.data(), 0x5A, 100);
    ASSERT_EQ(block.resize(300, true), kHeapOk);
    const auto* bytes = static_cast<const unsigned char*>(block.data());
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[99], 0x5A);
    EXPECT_EQ(bytes[100], 0);
    EXPECT_EQ(bytes[299], 0);
    ASSERT_EQ(block.resize(40, false), kHeapOk);
    EXPECT_EQ(static_cast<const unsigned char*>(block.data())[39], 0x5A);

    EXPECT_EQ(block.resize(0, false), kHeapOk);
    EXPECT_FALSE(block.isAllocated());
    EXPECT_EQ(block.size(), 0u);
    if (GetParam()) {
        EXPECT_EQ(pool.bytesInUse(), 0u);
    }
}

TEST_P(HeapMemTest, AlignedViewKeepsItsBytes)
{
    BHeapMemAligned block;
    block.setPool(source());
    ASSERT_EQ(block.alloc(1000, true), kHeapOk);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 16, 0u);
    EXPECT_EQ(block.size(), 1000u);
    for (std::uint32_t i = 0; i < 1000; ++i)
        static_cast<unsigned char*>(block.data())[i] = static_cast<unsigned char>(i * 7);
    std::uint32_t kept = 1000;
    for (std::uint32_t size : {1500u, 333u, 4097u, 17u, 2000u}) {
        ASSERT_EQ(block.resize(size, true), kHeapOk);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 16, 0u);
        EXPECT_EQ(block.size(), size);
        kept = std::min(kept, size);
        const auto* bytes = static_cast<const unsigned char*>(block.data());
        for (std::uint32_t i = 0; i < kept; ++i)
            ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7)) << "size " << size << " byte " << i;
        for (std::uint32_t i = kept; i < size; ++i)
            ASSERT_EQ(bytes[i], 0) << "size " << size << " byte " << i;
        // The whole view is usable (the sanitizer watches the last byte).
        static_cast<unsigned char*>(block.data())[size - 1] = bytes[size - 1];
    }
    block.free();
    EXPECT_FALSE(block.isAllocated());
    EXPECT_EQ(block.data(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(HeapAndPool, HeapMemTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pool" : "Heap"; });

TEST(HeapMem, ForgottenBlockIsNotFreed)
{
    void* kept = nullptr;
    {
        BHeapMem block;
        ASSERT_EQ(block.alloc(64, true), kHeapOk);
        kept = block.data();
        EXPECT_EQ(block.forget(), 0);
        EXPECT_FALSE(block.isAllocated());
    }
    std::free(kept); // still ours; a double free would show under the sanitizer
}

// ---------------------------------------------------------------------------
// Locked sample memory

namespace {

class LockedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemoryFacts facts;
        facts.pageSize = 4096;
        facts.totalPhysicalBytes = std::uint64_t(2) << 30;
        setUpLockedMemory(facts, false);
    }
    void TearDown() override
    {
        setSampleMemoryBarrier(0);
        setUpLockedMemory(systemMemoryFacts(), false);
    }
    static constexpr std::uint64_t MiB = 1048576;
};

} // namespace

TEST_F(LockedMemoryTest, SampleMemoryLimit)
{
    setSampleMemoryBarrier(768 * MiB / 4096);
    EXPECT_EQ(lockablePages(), 1280 * MiB / 4096);
    EXPECT_TRUE(canLockSampleMemory(1280 * MiB));
    EXPECT_FALSE(canLockSampleMemory(1280 * MiB + 1));

    setSampleMemoryBarrier(3072 * MiB / 4096); // more than the machine has
    EXPECT_EQ(lockablePages(), 512 * MiB / 4096);
    EXPECT_TRUE(canLockSampleMemory(512 * MiB));
    EXPECT_FALSE(canLockSampleMemory(512 * MiB + 1));
}

TEST_F(LockedMemoryTest, CountedBlocksAreRecountedAndUncounted)
{
    setSampleMemoryBarrier(768 * MiB / 4096);
    {
        BHeapMem block;
        ASSERT_EQ(block.alloc(10000, false), kHeapOk);
        block.count();
        block.count(); // once only
        EXPECT_EQ(countedSamplePages(), 3u);
        EXPECT_TRUE(canLockSampleMemory(1280 * MiB - 3 * 4096));
        EXPECT_FALSE(canLockSampleMemory(1280 * MiB - 2 * 4096));

        ASSERT_EQ(block.resize(20000, false), kHeapOk);
        EXPECT_EQ(countedSamplePages(), 5u);
        ASSERT_EQ(block.resize(4096, false), kHeapOk);
        EXPECT_EQ(countedSamplePages(), 1u);
        block.free();
        EXPECT_EQ(countedSamplePages(), 0u);

        ASSERT_EQ(block.alloc(10000, false), kHeapOk);
        block.count();
        EXPECT_EQ(countedSamplePages(), 3u);
    }
    EXPECT_EQ(countedSamplePages(), 0u) << "the destructor uncounts";
    subtractCountedSamplePages(7);
    EXPECT_EQ(countedSamplePages(), 0u) << "never below 0";
}

TEST(MemoryLock, ResizeKeepsTheLock)
{
#if defined(ZT_ADDRESS_SANITIZER) || defined(ZT_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizers turn memory locks into no-ops";
#endif
    setUpLockedMemory(systemMemoryFacts(), true);
    if (!isMemoryLockEnabled() || lockedKilobytes() < 0)
        GTEST_SKIP() << "this machine does not let the test lock memory";
    const long before = lockedKilobytes();
    {
        BHeapMem block;
        ASSERT_EQ(block.alloc(64 * 4096, true), kHeapOk);
        ASSERT_TRUE(block.lock());
        EXPECT_TRUE(block.isLocked());
        EXPECT_GE(lockedKilobytes() - before, 256);
        ASSERT_EQ(block.resize(128 * 4096, true), kHeapOk);
        EXPECT_TRUE(block.isLocked());
        EXPECT_GE(lockedKilobytes() - before, 512);
        EXPECT_LE(lockedKilobytes() - before, 512 + 8) << "the old block was unlocked";
        block.free();
        EXPECT_FALSE(block.isLocked());
    }
    EXPECT_LE(lockedKilobytes() - before, 8);
    EXPECT_TRUE(doesMemoryLockWork());
    setUpLockedMemory(systemMemoryFacts(), false);
}

// ---------------------------------------------------------------------------
// Arrays

namespace {

struct Tracked {
    static int live;
    int value;
    Tracked() : value(-1) { ++live; }
    ~Tracked() { --live; }
};
int Tracked::live = 0;

} // namespace

template <>
struct BHeapArrayRelocatable<Tracked> : std::true_type {};

TEST(HeapArray, GrowingModeDoublesAndHalves)
{
    BHeapArray<Tracked> array;
    array.setCapacity(16);
    array.setMinCapacity(16);
    ASSERT_EQ(array.setCount(17), kHeapOk);
    EXPECT_EQ(array.capacity(), 32);
    EXPECT_EQ(array.byteSize(), 32 * sizeof(Tracked));
    EXPECT_EQ(Tracked::live, 17);
    for (int i = 0; i < 17; ++i)
        array.at(i)->value = i;
    ASSERT_EQ(array.setCount(5), kHeapOk);
    EXPECT_EQ(array.capacity(), 16);
    EXPECT_EQ(array.byteSize(), 16 * sizeof(Tracked));
    EXPECT_EQ(Tracked::live, 5);
    EXPECT_EQ(array.at(4)->value, 4);
    ASSERT_EQ(array.setCount(3), kHeapOk);
    EXPECT_EQ(array.capacity(), 16) << "never below the minimum";

    // Growing into the spare room makes fresh elements.
    ASSERT_EQ(array.setCount(6), kHeapOk);
    EXPECT_EQ(array.at(5)->value, -1);
    EXPECT_EQ(Tracked::live, 6);

    ASSERT_EQ(array.remove(0), kHeapOk);
    EXPECT_EQ(array.elementCount(), 5);
    EXPECT_EQ(array.at(0)->value, 1);
    EXPECT_EQ(Tracked::live, 5);
    EXPECT_EQ(array.remove(5), kHeapRefused);
    EXPECT_EQ(array.remove(-1), kHeapRefused);

    EXPECT_EQ(array.setCount(5), kHeapOk);
    ASSERT_EQ(array.setCount(0), kHeapOk);
    EXPECT_FALSE(array.isAllocated());
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(array.remove(0), kHeapRefused) << "empty";

    array.clear(); // no block: nothing destroyed, minimum capacity kept
    EXPECT_EQ(array.capacity(), 16);
    EXPECT_EQ(Tracked::live, 0);
}

// An element is held exactly when its index is below the count, in both
// modes, with strides that do not divide the block and without a block.
TEST(HeapArray, HoldsAnIndexExactlyBelowTheCount)
{
    const auto expectHolds = [](const BHeapArray<unsigned char>& array, const char* what) {
        for (int32_t i = -2; i <= array.elementCount() + 2; ++i)
            EXPECT_EQ(array.holds(i), i < array.elementCount()) << what << " index " << i;
    };
    BHeapArray<unsigned char> bytes;
    expectHolds(bytes, "no block");
    bytes.setStride(25);
    ASSERT_EQ(bytes.create(4), kHeapOk);
    for (const int32_t stride : {25, 32, 33, 99, 100, 101, 0}) {
        bytes.setStride(stride);
        expectHolds(bytes, "exact");
    }
    EXPECT_FALSE(bytes.holds(std::numeric_limits<int32_t>::max()));
    BHeapArray<unsigned char> growing;
    growing.setCapacity(16);
    growing.setMinCapacity(16);
    expectHolds(growing, "growing, no block");
    ASSERT_EQ(growing.create(5), kHeapOk);
    for (int32_t i = -1; i <= 17; ++i)
        EXPECT_EQ(growing.holds(i), i < 5) << "growing index " << i;
}

TEST(HeapArray, ExactMode)
{
    BHeapArray<unsigned char> bytes;
    bytes.setStride(25);
    ASSERT_EQ(bytes.create(4), kHeapOk);
    EXPECT_EQ(bytes.byteSize(), 100u);
    bytes.setStride(32);
    EXPECT_EQ(bytes.elementCount(), 3) << "100 bytes of 32-byte elements";
    bytes.setStride(0);
    EXPECT_EQ(bytes.elementCount(), 100);
    EXPECT_EQ(bytes.alloc(10, true), kHeapOk) << "disabled";
    EXPECT_EQ(bytes.byteSize(), 100u);

    BHeapArray<Tracked> array;
    ASSERT_EQ(array.create(3), kHeapOk);
    for (int i = 0; i < 3; ++i)
        array.at(i)->value = 10 + i;
    ASSERT_EQ(array.remove(0), kHeapOk);
    EXPECT_EQ(array.elementCount(), 2);
    EXPECT_EQ(array.byteSize(), 2 * sizeof(Tracked));
    EXPECT_EQ(array.at(0)->value, 11);
    EXPECT_EQ(array.at(1)->value, 12);
    EXPECT_EQ(array.create(5), kHeapAllocated);
    EXPECT_EQ(array.elementCount(), 2);
    ASSERT_EQ(array.setCount(4), kHeapOk);
    EXPECT_EQ(array.at(1)->value, 12);
    EXPECT_EQ(array.at(3)->value, -1);
    EXPECT_EQ(Tracked::live, 4);
    array.clear();
    EXPECT_EQ(Tracked::live, 0);
}

TEST(HeapArray, FailedGrowthChangesNothing)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.setPageSize(2048);
    ASSERT_TRUE(pool.addPage());
    pool.setFixed(true);
    {
        BHeapArray<Tracked> array;
        array.setPool(&pool);
        array.setCapacity(16);
        array.setMinCapacity(16);
        ASSERT_EQ(array.create(4), kHeapOk);
        array.at(3)->value = 33;
        EXPECT_EQ(array.setCount(1000), kHeapNoMemory);
        EXPECT_EQ(array.elementCount(), 4);
        EXPECT_EQ(array.capacity(), 16);
        EXPECT_EQ(array.at(3)->value, 33);
        EXPECT_EQ(Tracked::live, 4);

        BHeapArray<Tracked> other;
        other.setPool(&pool);
        other.setCapacity(16);
        other.setMinCapacity(16);
        EXPECT_EQ(other.create(1000), kHeapNoMemory);
        EXPECT_EQ(other.elementCount(), 0);
        EXPECT_EQ(other.capacity(), 16);
    }
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(pool.bytesInUse(), 0u);
}

// ---------------------------------------------------------------------------
// Program and thread stack pages

namespace {

#if defined(ZT_ADDRESS_SANITIZER) || defined(ZT_THREAD_SANITIZER)
constexpr bool kLocksAreReal = false; // the sanitizers turn mlock into a no-op
#else
constexpr bool kLocksAreReal = true;
#endif

// Takes CAP_IPC_LOCK out of the effective set: a privileged process may lock
// memory whatever its limit says.
void dropLockCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective &= ~CAP_TO_MASK(CAP_IPC_LOCK);
    syscall(SYS_capset, &header, data);
}

// The bodies of the child processes below: exit code 0 when all is well.
[[noreturn]] void lockProgramPagesInChild()
{
    setUpLockedMemory(systemMemoryFacts(), true);
    if (!isMemoryLockEnabled())
        std::_Exit(0); // this machine does not let the test lock memory
    const long before = lockedKilobytes();
    const bool locked = lockProgramPages();
    std::_Exit(locked && lockedKilobytes() - before >= 4 ? 0 : 1);
}

[[noreturn]] void lockWithZeroLimitInChild()
{
    setUpLockedMemory(systemMemoryFacts(), true);
    dropLockCapability();
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_MEMLOCK, &none) != 0)
        std::_Exit(3);
    const bool program = lockProgramPages();
    StackLock stack = StackLock::kLocked;
    std::thread render([&] { stack = lockThreadStackPages(); });
    render.join();
    // Under the sanitizers mlock answers success without locking:
    // there only the answer without a crash is checked.
    if (kLocksAreReal && (program || stack == StackLock::kLocked))
        std::_Exit(1);
    std::_Exit(kLocksAreReal && lockedKilobytes() != 0 ? 2 : 0);
}

} // namespace

TEST(MemoryLock, ThreadStackPagesAreLockedOncePerThread)
{
    setUpLockedMemory(systemMemoryFacts(), true);
    const bool enabled = isMemoryLockEnabled();
    for (int round = 0; round < 2; ++round) {
        StackLock first = StackLock::kDoneBefore;
        StackLock second = StackLock::kLocked;
        long grown = 0;
        std::thread render([&] {
            const long before = lockedKilobytes();
            first = lockThreadStackPages();
            grown = lockedKilobytes() - before;
            second = lockThreadStackPages();
        });
        render.join();
        EXPECT_NE(first, StackLock::kDoneBefore) << "a new thread starts unmarked, round " << round;
        EXPECT_EQ(second, StackLock::kDoneBefore) << round;
        if (!enabled) {
            EXPECT_EQ(first, StackLock::kNotLocked);
        }
        // (The C library may give the second thread the first one's stack,
        // still locked: only the first round can show the growth.)
        if (kLocksAreReal && first == StackLock::kLocked && round == 0) {
            EXPECT_GE(grown, 64) << "64 KiB below the frame up to the stack's top";
        }
    }
    setUpLockedMemory(systemMemoryFacts(), false);
}

TEST(MemoryLock, ProgramPagesAreLockedWhenLockingIsEnabled)
{
    setUpLockedMemory(systemMemoryFacts(), false);
    EXPECT_FALSE(lockProgramPages()) << "locking disabled: nothing is locked";
    if (!kLocksAreReal)
        GTEST_SKIP() << "the sanitizers turn memory locks into no-ops";
    // A child process, so the test program's pages stay unlocked.
    EXPECT_EXIT(lockProgramPagesInChild(), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryLock, AZeroLockLimitAnswersWithoutLockingOrCrashing)
{
    EXPECT_EXIT(lockWithZeroLimitInChild(), ::testing::ExitedWithCode(0), "");
}

namespace {

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool allZero(const unsigned char* p, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(HeapMem, ZeroFillClearsEveryByteAndLeavesFreshPagesOutOfMemory)
{
    // Small blocks, and large ones whose start and end lie inside a page,
    // with dirt at the edges and in whole pages between.
    for (size_t bytes : {size_t(1), size_t(4095), size_t(65535), size_t(65536), size_t(300'001)}) {
        std::vector<unsigned char> storage(bytes + 8192, 0xAB);
        unsigned char* block = storage.data() + 3;
        zeroFill(block, bytes);
        EXPECT_TRUE(allZero(block, bytes)) << bytes;
        EXPECT_EQ(block[-1], 0xAB) << bytes << ": nothing before the block";
        EXPECT_EQ(block[bytes], 0xAB) << bytes << ": nothing after it";
    }

    // 64 MiB of pages the system has not handed over yet, dirty at both ends
    // and in one page in the middle: only those may become resident.
    constexpr size_t kBytes = size_t(64) << 20;
    void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapped);
    unsigned char* block = base + 100;
    const size_t bytes = kBytes - 200;
    block[0] = 1;
    block[kBytes / 2] = 2;
    block[bytes - 1] = 3;
    const long before = residentKilobytes();
    zeroFill(block, bytes);
    const long after = residentKilobytes();
    EXPECT_TRUE(allZero(block, bytes));
#if !defined(ZT_ADDRESS_SANITIZER) && !defined(ZT_THREAD_SANITIZER)
    // The sanitizers' own bookkeeping of the reads takes memory of its own.
    EXPECT_LT(after - before, 16 * 1024) << "kB made resident by zero-filling untouched pages";
#else
    (void)before;
    (void)after;
#endif
    munmap(mapped, kBytes);
}

// A zero-filled block that a page added for it holds is not read to see
// that it is zero (its pages stay out of memory): what it holds must be
// zero all the same, with the pool's index full of free blocks of other
// sizes whose links a page's first block takes in; a block of a page that
// held others is cleared.
TEST(HeapMem, AZeroFilledBlockOfAFreshPageIsZeroAndStaysOutOfMemory)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.setPageSize(64 * 1024);
    ASSERT_TRUE(pool.addPage());
    // Free blocks of several sizes in the index, dirty.
    std::vector<void*> kept;
    for (uint32_t bytes : {100u, 700u, 3000u, 9000u, 20000u}) {
        void* taken = pool.alloc(bytes);
        void* spacer = pool.alloc(64);
        ASSERT_NE(taken, nullptr);
        std::memset(taken, 0x5A, bytes);
        kept.push_back(spacer);
        pool.free(taken);
    }
    // Dirty where it lies, for the last case.
    void* dirty = pool.alloc(30000);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0x6B, 30000);
    // No free block is large enough: a page of the pool's size is added for
    // the first, one of its own for the second.
    for (uint32_t bytes : {40000u, 300'000u}) {
        void* zeroed = pool.allocZeroed(bytes);
        ASSERT_NE(zeroed, nullptr);
        EXPECT_TRUE(allZero(static_cast<const unsigned char*>(zeroed), bytes)) << bytes;
        std::memset(zeroed, 0x7C, bytes);
        pool.free(zeroed);
    }
    // Where a block was before: cleared.
    pool.free(dirty);
    void* reused = pool.allocZeroed(30000);
    ASSERT_NE(reused, nullptr);
    EXPECT_TRUE(allZero(static_cast<const unsigned char*>(reused), 30000));
    pool.free(reused);
    for (void* spacer : kept)
        pool.free(spacer);

#if !defined(ZT_ADDRESS_SANITIZER) && !defined(ZT_THREAD_SANITIZER)
    constexpr uint32_t kBytes = 64u << 20;
    const long before = residentKilobytes();
    void* big = pool.allocZeroed(kBytes);
    ASSERT_NE(big, nullptr);
    EXPECT_LT(residentKilobytes() - before, 4 * 1024) << "kB resident after a zero-filled block of its own page";
    pool.free(big);
#endif
}

namespace {
// 8 KiB of zero defaults: made by zero-filling alone.
struct ZeroDefaultRecord {
    int32_t count = 0;
    float* buffers[1022] = {};
    int64_t tail = 0;
};
} // namespace
template <>
struct BHeapArrayZeroDefault<ZeroDefaultRecord> : std::true_type {};

// An array of zero-default elements is made without writing its elements:
// in fresh pages it stays out of memory, and it reads as made elements
// wherever it lies, on bytes an earlier block left too, and when it grows.
TEST(HeapMem, AnArrayOfZeroDefaultElementsTakesMemoryOnlyAsItIsUsed)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.setPageSize(1 << 20);
    ASSERT_TRUE(pool.addPage());
    void* dirty = pool.alloc(200'000);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0x5A, 200'000);
    pool.free(dirty);
    {
        BHeapArray<ZeroDefaultRecord> array;
        array.setPool(&pool);
        ASSERT_EQ(array.create(20), kHeapOk);
        for (int32_t i = 0; i < 20; ++i) {
            const ZeroDefaultRecord& r = *array.element(i);
            EXPECT_EQ(r.count, 0) << i;
            EXPECT_EQ(r.buffers[0], nullptr) << i;
            EXPECT_EQ(r.buffers[1021], nullptr) << i;
            EXPECT_EQ(r.tail, 0) << i;
        }
    }
    BHeapArray<ZeroDefaultRecord> growing;
    growing.setPool(&pool);
    growing.setCapacity(4);
    growing.setMinCapacity(4);
    ASSERT_EQ(growing.create(3), kHeapOk);
    growing.element(2)->tail = 7;
    ASSERT_EQ(growing.setCount(9), kHeapOk);
    EXPECT_EQ(growing.element(2)->tail, 7);
    for (int32_t i = 3; i < 9; ++i)
        EXPECT_EQ(growing.element(i)->tail, 0) << i;

#if !defined(ZT_ADDRESS_SANITIZER) && !defined(ZT_THREAD_SANITIZER)
    // 64 MiB of elements in a page of their own: only what is written
    // becomes resident.
    const long before = residentKilobytes();
    BHeapArray<ZeroDefaultRecord> large;
    large.setPool(&pool);
    ASSERT_EQ(large.create(8192), kHeapOk);
    large.element(4096)->count = 1;
    EXPECT_LT(residentKilobytes() - before, 4 * 1024) << "kB resident after making 64 MiB of elements";
    EXPECT_EQ(large.element(8191)->tail, 0);
#endif
}

TEST(HeapMem, AZeroFilledPoolBlockIsZeroWhereAnEarlierBlockLeftItsBytes)
{
    // The pool hands the freed block's bytes out again: a zero-filled block
    // of either size class reads zero all the same.
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.setPageSize(1 << 20);
    ASSERT_TRUE(pool.addPage());
    for (uint32_t bytes : {1000u, 200'000u}) {
        void* dirty = pool.alloc(bytes);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0x5A, bytes);
        pool.free(dirty);
        BHeapMem block;
        block.setPool(&pool);
        ASSERT_EQ(block.alloc(bytes, true), kHeapOk);
        EXPECT_TRUE(allZero(static_cast<const unsigned char*>(block.data()), bytes)) << bytes;
        block.free();
        void* zeroed = pool.allocZeroed(bytes);
        ASSERT_NE(zeroed, nullptr);
        EXPECT_TRUE(allZero(static_cast<const unsigned char*>(zeroed), bytes)) << bytes;
        pool.free(zeroed);
    }
}
