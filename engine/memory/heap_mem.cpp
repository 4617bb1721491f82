/*
 * Obtains and frees raw memory blocks, and keeps process-wide figures on how much sample memory
 * may be locked into RAM. The page figures and lock flags sit in one shared record of atomics,
 * which setUpLockedMemory() fills and the block holders read. A holder takes its block from the C
 * heap or, when a pool was set beforehand, from that pool, and the block must go back the same
 * way. Locking and counting are separate steps on a held block: resizing carries both over to the
 * new block, and freeing undoes both. The aligned holder places a 16-byte aligned view inside a
 * slightly larger block.
 */
#include "engine/memory/heap_mem.h"

#include "engine/memory/pool_mem.h"

#include "varave/gp/system_facts.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Each field is atomic by itself, but two fields read one after the other are not one snapshot.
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
    // Built on first use and never deleted, so holders destroyed during program exit can still
    // adjust the counts. Until setUpLockedMemory() has run, lockEnabled stays false and
    // BHeapMem::lock() does nothing.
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

// Resets the page count to zero, so it belongs before any holder calls count(); the barrier is
// left as it was. Locking becomes enabled only if a trial block could be locked. Without the
// trial, or when it fails, lockWorks stays true, because that flag reports failures of later real
// locks.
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

// Stops at zero instead of wrapping: with 5 pages counted, subtracting 8 leaves 0. A failed
// exchange reloads old, so the clamp is worked out again from the current value.
void subtractCountedSamplePages(std::uint64_t pages) noexcept
{
    auto& counted = state().countedPages;
    std::uint64_t old = counted.load();
    while (!counted.compare_exchange_weak(old, old > pages ? old - pages : 0)) {
    }
}

void setSampleMemoryBarrier(std::uint64_t pages) noexcept { state().barrierPages = pages; }
std::uint64_t sampleMemoryBarrier() noexcept { return state().barrierPages; }

std::uint64_t pagesFor(std::uint64_t bytes) noexcept
{
    const std::uint64_t page = memoryPageSize();
    // Rounds up without adding to bytes first, which could overflow. With 4096-byte pages, 4096
    // bytes give 1 page, 4097 give 2 and 0 give 0.
    return bytes / page + (bytes % page ? 1 : 0);
}

// The barrier is held back from physical memory, but the result never drops below the guaranteed
// amount. With 4096-byte pages that floor is 131,072 pages, so a total of 1,000,000 and a barrier
// of 900,000 yield 131,072, not 100,000.
std::uint64_t lockablePages() noexcept
{
    const LockedMemoryState& s = state();
    const std::uint64_t total = s.totalPages;
    const std::uint64_t barrier = s.barrierPages;
    const std::uint64_t free = total > barrier ? total - barrier : 0;
    return std::max(free, kGuaranteedSampleBytes / s.pageSize);
}

// Compares only and reserves nothing; the pages enter the count when a holder calls count().
bool canLockSampleMemory(std::uint64_t bytes) noexcept
{
    return lockablePages() >= pagesFor(bytes) + countedSamplePages();
}

namespace {

// Reads one byte of every page. The range may be any memory (a stack, the
// program's data), not one object, so the address checker is kept out.
__attribute__((no_sanitize_address)) void touchPages(const void* address, std::size_t bytes) noexcept
{
    const std::size_t page = memoryPageSize();
    // Volatile keeps the compiler from dropping reads whose values nobody uses.
    const volatile unsigned char* p = static_cast<const unsigned char*>(address);
    for (std::size_t offset = 0; offset < bytes; offset += page)
        (void)p[offset];
}

} // namespace

// Null or empty ranges count as success. The soft limit, once raised here, applies to the whole
// process and is not lowered again, neither on failure nor by unlockMemory().
bool lockMemory(void* address, std::size_t bytes) noexcept
{
    if (!address || bytes == 0)
        return true;
    // Bring every page in first so that the lock itself does not fault them
    // in one by one.
    touchPages(address, bytes);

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
        raised.rlim_cur = limit.rlim_cur + bytes;
        if (raised.rlim_max != RLIM_INFINITY && raised.rlim_cur > raised.rlim_max)
            return false;
        if (setrlimit(RLIMIT_MEMLOCK, &raised) != 0)
            return false;
        // The next attempt builds on this raise: a soft limit of 8 MiB and a 16 MiB block give 24
        // MiB, then 40 MiB.
        limit = raised;
    }
    return false;
}

void unlockMemory(void* address, std::size_t bytes) noexcept
{
    if (address && bytes)
        munlock(address, bytes);
}

// For large blocks each whole page is read first and written only if some byte is set, since a
// write would make an untouched zero page take up memory of its own.
void zeroFill(void* block, std::size_t bytes) noexcept
{
    // Below this the reads would cost more than the pages they might spare.
    constexpr std::size_t kLeastLargeBlock = 64 * 1024;
    constexpr std::size_t kPage = 4096;
    auto* p = static_cast<unsigned char*>(block);
    if (!p || bytes < kLeastLargeBlock) {
        if (p && bytes)
            std::memset(p, 0, bytes);
        return;
    }
    // Bytes up to the first page boundary: an address 16 past a boundary gives 4080, one on a
    // boundary gives 0. The size check above ensures the block is longer than this.
    const std::size_t head = (kPage - (reinterpret_cast<std::uintptr_t>(p) & (kPage - 1))) & (kPage - 1);
    std::memset(p, 0, head);
    std::size_t at = head;
    for (; at + kPage <= bytes; at += kPage) {
        const unsigned char* page = p + at;
        std::uint64_t any = 0;
        for (std::size_t i = 0; i < kPage; i += sizeof any) {
            std::uint64_t word;
            std::memcpy(&word, page + i, sizeof word);
            any |= word;
        }
        if (any != 0)
            std::memset(p + at, 0, kPage);
    }
    std::memset(p + at, 0, bytes - at);
}

void returnFreeHeapPages() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepLargeBlocksInPagesOfTheirOwn() noexcept
{
#if defined(__GLIBC__)
    // Setting the bound at all keeps it where it is set.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// ===========================================================================
// Heap blocks

namespace {

// Makes a freshly obtained block the held one, zero-filled when asked; a
// null block leaves the holder as it was.
int takeNewBlock(void*& data, std::uint32_t& size, void* block, std::uint32_t bytes, bool zero)
{
    if (!block)
        return kHeapNoMemory;
    if (zero)
        zeroFill(block, bytes);
    data = block;
    size = bytes;
    return kHeapOk;
}

// A block of the C library's heap, zeroed when asked. A zeroed one comes
// from calloc: the library hands out large blocks as fresh pages that are
// zero already, so a pool page or a table that is filled little by little
// takes memory only as it is used (filling it with zeros made every page
// resident at once). Locking the memory still brings every page in.
void* newHeapBlock(std::uint32_t bytes, bool zero)
{
    // A request for 0 bytes still gets one byte, so a null result always means that memory ran
    // out.
    return zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

// Copies what a resize keeps from the old block into the new one and
// zero-fills the added tail when asked.
void copyKeptBytes(void* to, const void* from, std::uint32_t oldBytes, std::uint32_t newBytes, bool zeroNew)
{
    std::memcpy(to, from, std::min(oldBytes, newBytes));
    if (zeroNew && newBytes > oldBytes)
        std::memset(static_cast<unsigned char*>(to) + oldBytes, 0, newBytes - oldBytes);
}

} // namespace

BHeapMemBase::~BHeapMemBase()
{
    if (owns_ && data_)
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

int BHeapMemBase::alloc(std::uint32_t bytes, bool zero)
{
    if (data_)
        return kHeapAllocated;
    // The block arrives zeroed if that was asked for, so the last argument turns off a second
    // fill.
    return takeNewBlock(data_, size_, newHeapBlock(bytes, zero), bytes, false);
}

int BHeapMemBase::resize(std::uint32_t bytes, bool zeroNew)
{
    if (!data_)
        return kHeapRefused;
    if (bytes == 0) {
        free();
        return kHeapOk;
    }
    void* block = std::malloc(bytes);
    if (!block)
        return kHeapNoMemory;
    // The old block is freed only after the copy, so a failed allocation above leaves the holder
    // unchanged.
    copyKeptBytes(block, data_, size_, bytes, zeroNew);
    std::free(data_);
    data_ = block;
    size_ = bytes;
    return kHeapOk;
}

void BHeapMemBase::free()
{
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

// ---------------------------------------------------------------------------

BHeapMem::~BHeapMem()
{
    if (owns_)
        BHeapMem::free();
}

// Must run while pool_ and locked_ still describe the block. The size serves only to unlock it,
// which has to happen before the heap gets the memory back.
void BHeapMem::releaseBlock(void* block, std::uint32_t bytes) noexcept
{
    if (pool_) {
        pool_->free(block);
        return;
    }
    if (locked_)
        unlockMemory(block, bytes);
    std::free(block);
}

int BHeapMem::alloc(std::uint32_t bytes, bool zero)
{
    if (data_)
        return kHeapAllocated;
    if (!pool_)
        return takeNewBlock(data_, size_, newHeapBlock(bytes, zero), bytes, false);
    return takeNewBlock(data_, size_, zero ? pool_->allocZeroed(bytes) : pool_->alloc(bytes), bytes, false);
}

int BHeapMem::resize(std::uint32_t bytes, bool zeroNew)
{
    return replaceBlock(bytes, zeroNew, 0, nullptr, nullptr);
}

int BHeapMem::resizeRelocating(std::uint32_t bytes, std::uint32_t liveBytes, BlockRelocator relocate, void* context)
{
    return replaceBlock(bytes, true, liveBytes, relocate, context);
}

// Allocates the new block, moves the contents, then gives up the old one, so both exist for a
// while. Size 0 frees the block, and an empty holder is refused.
int BHeapMem::replaceBlock(std::uint32_t bytes, bool zeroNew, std::uint32_t liveBytes, BlockRelocator relocate,
                           void* context)
{
    if (!data_)
        return kHeapRefused;
    if (bytes == 0) {
        free();
        return kHeapOk;
    }
    const bool wasLocked = locked_;
    void* block = nullptr;
    if (pool_) {
        block = pool_->alloc(bytes);
    } else {
        if (locked_) {
            // Unlocking first keeps the old pages from counting against the lock limit; the new
            // block is locked at the end, once the old one is gone.
            unlockMemory(data_, size_);
            locked_ = false;
        }
        block = std::malloc(bytes);
    }
    if (!block) {
        // The old block stays as it was, lock included.
        if (wasLocked && !locked_)
            lock();
        return kHeapNoMemory;
    }
    if (relocate) {
        std::memset(block, 0, bytes);
        // The relocator sees both blocks alive and a length that fits each: 300 live bytes, an old
        // size of 400 and a new size of 256 give 256.
        relocate(context, block, data_, std::min({liveBytes, size_, bytes}));
    } else {
        copyKeptBytes(block, data_, size_, bytes, zeroNew);
    }
    const std::uint32_t oldSize = size_;
    releaseBlock(data_, oldSize);
    data_ = block;
    size_ = bytes;
    locked_ = false;
    // Only the difference is booked. With 4096-byte pages, growing from 10,000 to 20,000 bytes
    // goes from 3 pages to 5 and adds 2.
    if (counted_) {
        const std::uint64_t before = pagesFor(oldSize);
        const std::uint64_t after = pagesFor(bytes);
        if (after > before)
            addCountedSamplePages(after - before);
        else
            subtractCountedSamplePages(before - after);
    }
    // A failed relock does not fail the resize; it shows in locked_ and in doesMemoryLockWork().
    if (wasLocked)
        lock();
    return kHeapOk;
}

void BHeapMem::free()
{
    if (!data_)
        return;
    if (counted_)
        subtractCountedSamplePages(pagesFor(size_));
    counted_ = false;
    // locked_ and size_ are cleared after this call because it needs both.
    releaseBlock(data_, size_);
    locked_ = false;
    data_ = nullptr;
    size_ = 0;
}

// Ignored while a block is held: releaseBlock() goes by pool_, so a change now would return the
// block to the wrong allocator.
void BHeapMem::setPool(BPoolMem* pool) noexcept
{
    if (!data_)
        pool_ = pool;
}

// Lets go of the block without freeing it, so the caller must have taken the pointer beforehand.
// Its pages leave the count here.
int BHeapMem::release() noexcept
{
    if (counted_)
        subtractCountedSamplePages(pagesFor(size_));
    counted_ = false;
    locked_ = false;
    data_ = nullptr;
    size_ = 0;
    return 0;
}

// True also means there was nothing to lock or locking is disabled; locked_ tells whether the
// block really is locked.
bool BHeapMem::lock() noexcept
{
    if (!data_ || !isMemoryLockEnabled())
        return true;
    locked_ = lockMemory(data_, size_);
    if (!locked_)
        noteMemoryLockFailed();
    return locked_;
}

// The counted_ mark makes repeated calls harmless to the total and tells free(), release() and
// replaceBlock() to correct it.
void BHeapMem::count() noexcept
{
    if (counted_ || !data_)
        return;
    counted_ = true;
    addCountedSamplePages(pagesFor(size_));
}

// ---------------------------------------------------------------------------

namespace {

std::uint32_t paddingFor(const void* block)
{
    // Distance to the next multiple of 16: an address ending in hex 8 gives 8, in 1 gives 15, in 0
    // gives 0. It is at most 15, so 16 spare bytes suffice.
    return std::uint32_t(-reinterpret_cast<std::uintptr_t>(block) & 15u);
}

} // namespace

// Leaves data_ null, so the base destructor's own free() returns at once.
BHeapMemAligned::~BHeapMemAligned()
{
    if (owns_)
        BHeapMemAligned::free();
}

int BHeapMemAligned::alloc(std::uint32_t bytes, bool zero)
{
    if (data_)
        return kHeapAllocated;
    // Adding 16 to a larger size would wrap around 32 bits and yield a tiny block.
    if (!poolAligned_ && bytes > 0xFFFFFFFFu - 16)
        return kHeapNoMemory;
    const int result = BHeapMem::alloc(poolAligned_ ? bytes : bytes + 16, zero);
    if (result != kHeapOk)
        return result;
    const std::uint32_t padding = poolAligned_ ? 0 : paddingFor(data_);
    aligned_ = static_cast<unsigned char*>(data_) + padding;
    alignedSize_ = bytes;
    return kHeapOk;
}

int BHeapMemAligned::resize(std::uint32_t bytes, bool zeroNew)
{
    if (!data_)
        return kHeapRefused;
    if (bytes == 0) {
        free();
        return kHeapOk;
    }
    if (!poolAligned_ && bytes > 0xFFFFFFFFu - 16)
        return kHeapNoMemory;
    // Measured before the base resize, which replaces data_ and copies from the raw start, so the
    // contents land at this old offset in the new block.
    const std::uint32_t oldPadding = std::uint32_t(aligned_ - static_cast<unsigned char*>(data_));
    const std::uint32_t kept = std::min(alignedSize_, bytes);
    // The same 16 bytes of room as alloc, so that the view always fits.
    const int result = BHeapMem::resize(poolAligned_ ? bytes : bytes + 16, false);
    if (result != kHeapOk)
        return result;
    const std::uint32_t padding = poolAligned_ ? 0 : paddingFor(data_);
    auto* block = static_cast<unsigned char*>(data_);
    // The new address may need other padding: going from 8 to 0 shifts the contents down 8 bytes.
    // The ranges can overlap, hence memmove.
    if (padding != oldPadding)
        std::memmove(block + padding, block + oldPadding, kept);
    aligned_ = block + padding;
    alignedSize_ = bytes;
    // Zeroing waits until here because the tail's place depends on the new padding, and the move
    // can leave old bytes behind.
    if (zeroNew && bytes > kept)
        std::memset(aligned_ + kept, 0, bytes - kept);
    return kHeapOk;
}

void BHeapMemAligned::free()
{
    aligned_ = nullptr;
    alignedSize_ = 0;
    BHeapMem::free();
}

void BHeapMemAligned::setPool(BPoolMem* pool) noexcept
{
    if (data_)
        return;
    BHeapMem::setPool(pool);
    // Changes only together with the pool, since alloc() and resize() add no padding room for pool
    // blocks.
    poolAligned_ = pool != nullptr;
}

int BHeapMemAligned::release() noexcept
{
    aligned_ = nullptr;
    alignedSize_ = 0;
    return BHeapMem::release();
}
