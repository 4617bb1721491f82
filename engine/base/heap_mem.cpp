/*
 * Keeps one process-wide record of page size, installed pages, lock flags and counted sample
 * pages, and works out from it how much more sample memory may be locked. setUpLockedMemory
 * refills the record from the facts it is given; after that the count moves through the add and
 * subtract calls. lockMemory and unlockMemory act on the block alone and change neither the count
 * nor the flags, so keeping those in step is up to the caller.
 */
#include "engine/base/heap_mem.h"

#include "varave/gp/system_facts.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

struct LockedMemoryState {
    std::atomic<std::uint64_t> pageSize{4096};
    std::atomic<std::uint64_t> totalPages{0};
    std::atomic<bool> lockEnabled{false};
    std::atomic<bool> lockWorks{true};
    std::atomic<std::uint64_t> countedPages{0};
    std::atomic<std::uint64_t> barrierPages{0};
};

LockedMemoryState& state()
{
    // Never deleted, so code that runs late, such as a static destructor, can still read it.
    static LockedMemoryState* s = [] {
        auto* fresh = new LockedMemoryState;
        const MemoryFacts facts = systemMemoryFacts();
        fresh->pageSize = facts.pageSize;
        fresh->totalPages = facts.totalPhysicalBytes / facts.pageSize;
        return fresh;
    }();
    return *s;
}

constexpr std::uint64_t kTestLockBytes = 16777216;
constexpr std::uint64_t kGuaranteedSampleBytes = 536870912;

} // namespace

MemoryFacts systemMemoryFacts()
{
    MemoryFacts facts;
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        facts.pageSize = static_cast<std::uint64_t>(page);
    facts.totalPhysicalBytes = QV::GP::physicalMemory();
    return facts;
}

void setUpLockedMemory(const MemoryFacts& facts, bool tryTestLock)
{
    LockedMemoryState& s = state();
    s.lockWorks = true;
    s.lockEnabled = false;
    s.countedPages = 0;
    const std::uint64_t page = facts.pageSize ? facts.pageSize : 4096;
    s.pageSize = page;
    s.totalPages = facts.totalPhysicalBytes / page;
    if (tryTestLock) {
        void* block = std::malloc(kTestLockBytes);
        if (block) {
            s.lockEnabled = lockMemory(block, kTestLockBytes);
            // free does not undo mlock, so without this the pages would stay pinned after the
            // block went back to the heap.
            if (s.lockEnabled)
                unlockMemory(block, kTestLockBytes);
            std::free(block);
        }
    }
}

std::uint64_t memoryPageSize() noexcept { return state().pageSize; }
std::uint64_t totalPhysicalPages() noexcept { return state().totalPages; }
bool isMemoryLockEnabled() noexcept { return state().lockEnabled; }
bool doesMemoryLockWork() noexcept { return state().lockWorks; }
void noteMemoryLockFailed() noexcept { state().lockWorks = false; }

std::uint64_t countedSamplePages() noexcept { return state().countedPages; }

void addCountedSamplePages(std::uint64_t pages) noexcept { state().countedPages += pages; }

void subtractCountedSamplePages(std::uint64_t pages) noexcept
{
    auto& counted = state().countedPages;
    std::uint64_t old = counted.load();
    // Stops at 0 instead of wrapping: 5 counted less 8 gives 0. A failed exchange reloads old, so
    // the result is worked out again from the current count.
    while (!counted.compare_exchange_weak(old, old > pages ? old - pages : 0)) {
    }
}

void setSampleMemoryBarrier(std::uint64_t pages) noexcept { state().barrierPages = pages; }
std::uint64_t sampleMemoryBarrier() noexcept { return state().barrierPages; }

std::uint64_t pagesFor(std::uint64_t bytes) noexcept
{
    const std::uint64_t page = memoryPageSize();
    // Dividing first avoids the overflow that adding page - 1 could cause. With 4096-byte pages,
    // 4097 bytes give 1 + 1 = 2.
    return bytes / page + (bytes % page ? 1 : 0);
}

std::uint64_t lockablePages() noexcept
{
    const LockedMemoryState& s = state();
    const std::uint64_t total = s.totalPages;
    const std::uint64_t barrier = s.barrierPages;
    const std::uint64_t free = total > barrier ? total - barrier : 0;
    // With 4096-byte pages the floor is 131072 pages, so a machine with 65536 pages in all still
    // answers 131072.
    return std::max(free, kGuaranteedSampleBytes / s.pageSize);
}

bool canLockSampleMemory(std::uint64_t bytes) noexcept
{
    // Only compares and reserves nothing. With 131072 lockable and 131000 counted pages, 300000
    // bytes need 74 pages of 4096, and 131074 is too many.
    return lockablePages() >= pagesFor(bytes) + countedSamplePages();
}

bool lockMemory(void* address, std::size_t bytes) noexcept
{
    if (!address || bytes == 0)
        return true;
    // Bring every page in first so that the lock itself does not fault them
    // in one by one.
    const std::size_t page = memoryPageSize();
    // Volatile keeps the compiler from dropping reads whose values are not used.
    const volatile unsigned char* p = static_cast<const unsigned char*>(address);
    for (std::size_t offset = 0; offset < bytes; offset += page)
        (void)p[offset];

    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0)
        return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (mlock(address, bytes) == 0)
            return true;
        // The lock limit plays the part of the working set: raise it by the
        // block's size and try again, until the system refuses the raise.
        if (limit.rlim_cur == RLIM_INFINITY)
            return false;
        rlimit raised = limit;
        // Only the soft limit grows, at most to the hard one: a limit of 8 MiB and a block of 16
        // MiB give 24 MiB. It stays raised after the block is unlocked.
        raised.rlim_cur = limit.rlim_cur + bytes;
        if (raised.rlim_max != RLIM_INFINITY && raised.rlim_cur > raised.rlim_max)
            return false;
        if (setrlimit(RLIMIT_MEMLOCK, &raised) != 0)
            return false;
        limit = raised;
    }
    return false;
}

void unlockMemory(void* address, std::size_t bytes) noexcept
{
    if (address && bytes)
        munlock(address, bytes);
}
