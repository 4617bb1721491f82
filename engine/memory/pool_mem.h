#pragma once
// The engine's page pools: blocks of any size served from large pages.
//
// A pool takes memory from the system in pages (1 MiB unless its owner sets
// another size before the first page), locks each page in physical memory
// when locking is enabled, and hands out 16-byte aligned blocks from them.
// Engine objects live in pools so that the memory the audio thread touches is
// locked and a whole engine's memory can be given back at once.
//
// Block layout inside a page: every block starts on a 16-byte unit with one
// header unit; the caller's bytes follow it. A request of n bytes takes
// max(3, ceil((n + 4) / 16)) units after the header, and the requested n is
// kept in the last 4 bytes of the block. Each page ends in one closing unit,
// so a request needs at most n + 36 bytes of a page; a request for which
// that exceeds the page size gets a page of its own.
//
// Failures never block: an exhausted pool, or a damaged block header found
// while serving a request, makes the request answer null (a damaged release
// is refused) and posts a warning after the pool's lock is released (see
// setPoolWarningPoster). A fixed pool that is full answers null silently.
//
// Recently freed blocks of up to 2 KiB are kept for reuse in caches in front
// of the free-block index, one set of per-size stacks per cache; a shared
// pool has several caches and each thread uses one of them, so that most
// requests and releases take neither the pool's lock nor a walk of the index.
// A cached block still counts as taken from its page: the caches are given
// back to the index before the pool decides it needs a new page, and before
// the page statistics are read, so that what the callers can see is what a
// pool without them would show. Every block handed out is stamped in its
// header's spare word with its size, so that a release can tell a live block
// from one already given back, or from a smashed header, without the lock.
//
// Threads: the LikelyConcurrent and UnlikelyConcurrent pools may be used from
// any thread at once; a None pool by one thread at a time (its owner's locks
// see to that). A thread keeps its cache slot for every pool it uses.

#include "engine/memory/heap_mem.h"
#include "engine/base/spin_lock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

// ---------------------------------------------------------------------------
// The free-block index of a pool's pages: boundary-tagged blocks in 16-byte
// units, free blocks kept in an AVL tree keyed by size, blocks of a size
// already in the tree hanging in that node's size list. One free block, the
// most recent split remainder or merged block (the "designated" block), is
// kept outside the tree until the next request. A tree node's balance lives
// in bit 31 of both header words, so an allocated block (both bits clear) is
// told from a free one by its header alone.
//
// Not thread-safe: every call is made under the owning pool's lock. Damaged
// headers are never trusted: the call answers null or false and the damage
// is remembered for takeCorruption().
class BPoolMemBlockTree {
public:
    struct Block; // a block header (opaque)

    static constexpr std::uint32_t kUnit = 16;

    // A payload of `payloadUnits` units (the caller passes at least 3) plus
    // the header unit, best fit; a remainder of more than 2 units is split
    // off. Null when no free block is large enough or a header is damaged.
    void* allocate(std::uint32_t payloadUnits) noexcept;
    // Gives an allocated block back, merging it with free neighbours. False,
    // changing nothing, when the block is not an allocated block of this
    // tree: a damaged tag, a block already free, or the block released last.
    bool release(void* payload) noexcept;
    // Enters a page of `units` units (at least 4) starting at `start`: one free
    // block of units - 1 and the closing unit.
    void addPage(void* start, std::uint32_t units) noexcept;
    // Cuts `units` units off the end of the designated block's page; the
    // designated block must be the page's last block. A block that fills its
    // page (units = its size + 1) leaves the allocator with the page. False,
    // changing nothing, when the cut does not fit.
    bool trimPageEnd(std::uint32_t units) noexcept;
    // Payload units of the largest free block; 0 when there is none.
    std::uint32_t largestFreeUnits() noexcept;
    // A block's size minus its header unit.
    static std::uint32_t payloadUnits(const void* payload) noexcept;
    // True when the payload lies on a unit boundary of [begin, end) with room
    // for its header, its block (by its size field) ends before `end` with
    // room for the closing unit, and its previous block (by its previous-size
    // field) starts at or after `begin`.
    static bool blockLiesWithin(const void* payload, const void* begin, const void* end) noexcept;

    // Units of the block formed by the last release when it reaches its
    // page's closing unit (one more when it also starts the page), else 0.
    std::uint32_t lastReleasedUnits() const noexcept { return lastReleasedUnits_; }
    // Answers whether damage was found since the last call, and forgets it.
    bool takeCorruption() noexcept;
    // Forgets every block (the pages were given back).
    void reset() noexcept;

    // Checks the whole index: order, balance, size lists and boundary tags.
    // For diagnostics and tests.
    bool isConsistent() const noexcept;

private:
    void insertBlock(Block* block) noexcept;
    void unlink(Block* block) noexcept;
    void removeSize(std::uint32_t units) noexcept;
    void replaceNode(Block* node, Block* member) noexcept;
    Block* takeBlock(Block* node, std::uint32_t units) noexcept;
    // The cut of a block out of the index: its first `units` are handed out,
    // a rest of more than 2 units becomes the designated block.
    Block* cutBlock(Block* b, std::uint32_t units) noexcept;

    Block* root_ = nullptr;
    Block* designated_ = nullptr;
    std::uint32_t lastReleasedUnits_ = 0;
    Block* lastReleasedFollower_ = nullptr;
    bool corrupt_ = false;
};

// The name the pool's callers use for the same index.
using PoolSizeTree = BPoolMemBlockTree;

// ---------------------------------------------------------------------------
// Warnings of the pools. They are posted, never shown, by the thread that met
// the problem after it released the pool's lock; each kind is posted once
// until rearmed, so that an exhausted pool does not flood the user.

enum class PoolWarning { outOfMemory, memoryCorruption };

// "Looks like there is no memory left.\nI'm afraid we are about to crash,
// soldier." and "ERROR: memory corruption!": shown with the error icon and
// the OK button alone.
const char* poolWarningText(PoolWarning warning) noexcept;

// Receives a warning. Runs on the allocating thread, which may be the audio
// thread: it must hand the warning on (to the GUI thread's call queue) and
// return at once, never show a box or wait.
using PoolWarningPoster = void (*)(PoolWarning warning);
// Installs the poster; null restores the default, which writes the text to
// the diagnostic trace.
void setPoolWarningPoster(PoolWarningPoster poster) noexcept;
// Lets each kind be posted again (the GUI calls it once the user closed the
// box).
void rearmPoolWarnings() noexcept;
// Posts the memory-corruption warning (once until rearmed).
void reportMemoryCorruption() noexcept;

// ---------------------------------------------------------------------------

enum class PMThreadSync { None, UnlikelyConcurrent, LikelyConcurrent };

class BPoolMem {
public:
    static constexpr std::uint64_t kDefaultPageSize = 1048576;

    virtual ~BPoolMem();
    BPoolMem(const BPoolMem&) = delete;
    BPoolMem& operator=(const BPoolMem&) = delete;

    // A 16-byte aligned block of at least n bytes, not cleared; null for 0,
    // for a request above 4 GiB - 256, when a fixed pool is full, or when no
    // memory can be had (posting the out-of-memory warning).
    void* alloc(std::uint64_t n);
    // alloc, then the n bytes zeroed (a block in a page made for it holds
    // zeros already: its pages are not read, so they stay out of memory
    // until used).
    void* allocZeroed(std::uint64_t n);
    // Gives a block back; null does nothing. A pointer that is not a live
    // block of this pool is refused and posts the corruption warning. A page
    // left without blocks is released unless it is the pool's last page or
    // the pool is fixed.
    void free(void* block);
    // The n the block was requested with.
    static std::uint32_t blockSize(const void* block) noexcept;

    // Per-class arrays of engine objects. allocateArray takes one block of
    // `pool` for `count` objects of T placed one after another, fills each
    // element with zero bytes and constructs it in place with `args` (every
    // element gets the same arguments), first to last. Null, constructing
    // nothing, for a null pool, a count of 0, a byte size that does not fit
    // in 64 bits or that the pool does not serve, or an exhausted pool. When
    // the constructor of element k throws, elements k - 1 down to 0 are
    // destroyed, the block is given back and the exception passes on; the
    // pool's own lock failure (std::system_error) passes on too.
    // Control threads: the objects are not yet visible to the audio thread.
    template <class T, class... Args>
    static T* allocateArray(BPoolMem* pool, std::uint64_t count, const Args&... args);
    // Destroys a pooled object in place and gives its block back to `pool`,
    // the pool it came from; null does nothing.
    template <class T>
    static void deleteObject(BPoolMem* pool, T* object);

    // Adds a page of `bytes` (0: the page size), rounded up to 16 bytes;
    // false, posting the out-of-memory warning, when none can be had.
    bool addPage(std::uint64_t bytes = 0);
    // Sets the page size (rounded up to 16) and takes the first page.
    bool reserve(std::uint64_t bytes);
    // Frees every page and forgets every block. For teardown: no block of
    // the pool may be used afterwards.
    void releaseAll();

    void setPageSize(std::uint64_t bytes) noexcept { pageSize_ = bytes; }
    std::uint64_t pageSize() const noexcept { return pageSize_; }
    // A fixed pool never adds pages and keeps the ones it has.
    void setFixed(bool fixed) noexcept { fixed_ = fixed; }
    bool isFixed() const noexcept { return fixed_; }

    // Statistics, read under the pool's lock. The page figures give the
    // cached blocks back to the index first.
    std::uint64_t pageBytes();
    std::uint64_t bytesInUse();
    std::size_t pageCount();

    // The pool's lock, taken by every operation that reaches the free-block
    // index or the page list. Requests and releases served by a cache take
    // only that cache's own spin lock.
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    // One cache for a pool that only one thread uses at a time; a pool shared
    // by threads gets kSharedCaches. lockedCaches false: the owner's own
    // locks serialise every call, so the caches need none.
    static constexpr unsigned kSharedCaches = 8;
    explicit BPoolMem(unsigned caches = 1, bool lockedCaches = true);

private:
    struct Page;
    struct Cache;
    class CacheLock;
    // `pageStart`, when given, is where the added page's blocks begin.
    bool addPageLocked(std::uint64_t bytes, unsigned char** pageStart = nullptr);
    Page* findPage(const void* address) noexcept;
    // alloc; `fresh`, when given, is set when the block lies in a page added
    // for it just now, whose bytes no block has held (only the index's links
    // at its start were written).
    void* allocate(std::uint64_t n, bool* fresh);
    void freePages() noexcept;
    Cache& myCache() noexcept;
    // The fast paths, under the cache's lock only. Null or false: go on
    // under the pool's lock. `corrupt` reports damage found.
    void* allocCached(Cache& cache, std::uint32_t units, std::uint64_t n, bool& corrupt) noexcept;
    bool freeCached(Cache& cache, void* block) noexcept;
    bool lastFreedSound(Cache& cache) noexcept;
    // Under the pool's lock.
    void releaseLocked(Page* page, void* block, bool& corrupt) noexcept;
    // Gives every cached block back to the index; true when damage was found.
    bool flushCachesLocked() noexcept;
    void lockAllCaches() noexcept;
    void unlockAllCaches() noexcept;

    std::map<std::uintptr_t, std::unique_ptr<Page>> pages_; // by start address
    BPoolMemBlockTree tree_;
    bool fixed_ = false;
    std::uint64_t pageSize_ = kDefaultPageSize;
    std::uint64_t bytesInUse_ = 0; // of blocks the index handed out and took back
    std::uint64_t pageBytes_ = 0;
    std::unique_ptr<Cache[]> caches_;
    unsigned cacheCount_;
    bool lockedCaches_;
};

template <class T, class... Args>
T* BPoolMem::allocateArray(BPoolMem* pool, std::uint64_t count, const Args&... args)
{
    static_assert(alignof(T) <= 16, "pool blocks are 16-byte aligned");
    if (!pool || count == 0 || count > UINT64_MAX / sizeof(T))
        return nullptr;
    void* block = pool->alloc(count * sizeof(T));
    if (!block)
        return nullptr;
    T* first = static_cast<T*>(block);
    std::uint64_t built = 0;
    try {
        for (; built < count; ++built) {
            void* at = first + built;
            std::memset(at, 0, sizeof(T));
            // The compiler may treat stores made before an object's
            // constructor starts as dead; the barrier keeps the zero fill.
            asm volatile("" : : "r"(at) : "memory");
            ::new (at) T(args...);
        }
    } catch (...) {
        while (built > 0)
            std::destroy_at(first + --built);
        pool->free(block);
        throw;
    }
    return first;
}

template <class T>
void BPoolMem::deleteObject(BPoolMem* pool, T* object)
{
    if (!object)
        return;
    std::destroy_at(object);
    pool->free(object);
}

template <PMThreadSync Sync>
class BPoolMemInstance;

// Shared by the GUI, engine and audio threads; the mutex's system errors are
// raised as std::system_error.
template <>
class BPoolMemInstance<PMThreadSync::LikelyConcurrent> final : public BPoolMem {
public:
    BPoolMemInstance() : BPoolMem(kSharedCaches, true) {}
    ~BPoolMemInstance() override = default;
    // Sections under the pool's lock are short: a waiter spins briefly
    // before it sleeps on the mutex, so that a busy pool does not hand its
    // lock over through the kernel every time.
    void lock() override;
    void unlock() override { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Rarely used by two threads at once: the one-byte spin lock.
template <>
class BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> final : public BPoolMem {
public:
    BPoolMemInstance() : BPoolMem(kSharedCaches, true) {}
    ~BPoolMemInstance() override = default;
    void lock() override { spinLockAcquire(lock_); }
    void unlock() override { spinLockRelease(lock_); }

private:
    BSpinLock lock_;
};

// Used under the owner's own locks.
template <>
class BPoolMemInstance<PMThreadSync::None> final : public BPoolMem {
public:
    BPoolMemInstance() : BPoolMem(1, false) {}
    ~BPoolMemInstance() override = default;
    void lock() override {}
    void unlock() override {}
};

// ---------------------------------------------------------------------------
// The three process-wide pools, shared by every engine: the object pool
// (1 MiB pages), the second pool (512 KiB pages) and the string pool (2 MiB
// pages). Created at start-up before any engine, after the platform library;
// null before and after.

// Sets up the locked-memory state for the machine and creates the three pools
// with their first pages. The second form takes the machine's facts from the
// caller and does not try locking (for tests). False when a first page could
// not be had (the pools exist regardless).
bool createGlobalPools();
bool createGlobalPools(const MemoryFacts& facts);
// Empties the three pools, deletes them and clears the pointers. At exit,
// after every engine.
void destroyGlobalPools();

BPoolMem* globalObjectPool() noexcept;
BPoolMem* secondGlobalPool() noexcept;
BPoolMem* globalStringPool() noexcept;
