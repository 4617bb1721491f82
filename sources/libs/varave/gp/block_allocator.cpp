/*
 * Serves equal-sized blocks from larger pieces of heap memory, in two ways. The paged pool keeps a
 * list of all its pages and a second list of those with a free slot; allocate takes from the head
 * of the second, and free finds the page through a pointer stored just before the block. Two
 * shared instances sit behind wrapper functions. The atomic pool instead keeps one stack of free
 * blocks and one of chunks, so threads can exchange blocks without knowing which chunk they came
 * from.
 */
#include "varave/gp/block_allocator.h"

#include "varave/gp/critical_section.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace QV::GP {

namespace {

uintptr_t roundUp(uintptr_t v, uintptr_t to) { return (v + to - 1) / to * to; }

} // namespace

// ---------------------------------------------------------------------------
// Paged pool

namespace DETAIL {

// Does not free pages already held, and free computes page sizes from the current stride, so call
// it only on a pool without pages. The pool counts as initialised even when the first page fails,
// which lets allocate try again.
bool RegularAllocatorBase::init(uint64_t blockSize, uint64_t firstPageSlots, uint64_t slotCap, uint32_t flags)
{
    blockSize_ = blockSize;
    slotStride_ = blockSize + slotHeaderSize_;
    if (flags & kPoolAlign32)
        slotStride_ = roundUp(slotStride_, 32); // keeps every slot on a 32-byte boundary
    nextPageSlots_ = std::max<uint64_t>(firstPageSlots, 1);
    slotCap_ = std::max(slotCap, nextPageSlots_);
    largestSlots_ = 0;
    flags_ = flags;
    initialised_ = true;
    return addPage() != nullptr;
}

void RegularAllocatorBase::unlinkFree(Page* page) noexcept
{
    (page->freePrev ? page->freePrev->freeNext : freeHead_) = page->freeNext;
    (page->freeNext ? page->freeNext->freePrev : freeTail_) = page->freePrev;
    page->freePrev = page->freeNext = nullptr;
}

// New and no longer full pages join at the tail while allocate uses the head, so the pages already
// waiting fill up first.
void RegularAllocatorBase::appendFree(Page* page) noexcept
{
    page->freePrev = freeTail_;
    page->freeNext = nullptr;
    (freeTail_ ? freeTail_->freeNext : freeHead_) = page;
    freeTail_ = page;
}

RegularAllocatorBase::Page* RegularAllocatorBase::addPage() noexcept
{
    if ((flags_ & kPoolOnePageOnly) && pagesHead_)
        return nullptr;
    // With 48-byte blocks the stride is 56, so a first page of 40 slots takes 40 * 56 + 56 = 2296
    // bytes.
    const uint64_t n = nextPageSlots_;
    const uint64_t extra = (flags_ & kPoolAlign32) ? 24 : 0;
    const uint64_t bytes = n * slotStride_ + pageHeaderSize_ + extra;
    void* raw = nullptr;
    try {
        raw = allocatePage(bytes);
    } catch (const std::bad_alloc&) {
        raw = nullptr;
    }
    if (!raw)
        return nullptr;

    auto* page = static_cast<Page*>(raw);
    page->freeHead = nullptr;
    page->used = 0;
    page->count = n;
    bytesHeld_ += bytes;
    page->prev = pagesTail_;
    page->next = nullptr;
    (pagesTail_ ? pagesTail_->next : pagesHead_) = page;
    pagesTail_ = page;
    appendFree(page);

    uintptr_t slot = reinterpret_cast<uintptr_t>(page) + pageHeaderSize_;
    if (flags_ & kPoolAlign32)
        slot = roundUp(slot, 32);
    // Each slot links to the one before it and the last is the head, so
    // slots are handed out from the end of the page backwards.
    void* previous = nullptr;
    for (uint64_t i = 0; i < n; ++i, slot += slotStride_) {
        *reinterpret_cast<void**>(slot) = previous;
        previous = reinterpret_cast<void*>(slot);
    }
    page->freeHead = previous;

    // Pages double up to the cap: a start of 40 with cap 365 gives 40, 80, 160, 320, 365, and then
    // 365 again.
    largestSlots_ = std::max(largestSlots_, n);
    if (n >= largestSlots_)
        nextPageSlots_ = std::min(n * 2, slotCap_);
    return page;
}

// A slot's first word has two uses: while the slot is free it links to the next free slot, and
// while the block is given out it holds the owning page. The link must therefore be read before
// the page pointer overwrites it.
void* RegularAllocatorBase::allocate()
{
    if (!initialised_)
        throw std::bad_alloc();
    if (!freeHead_ && !addPage())
        throw std::bad_alloc();
    Page* page = freeHead_;
    void* slot = page->freeHead;
    page->freeHead = *static_cast<void**>(slot);
    *static_cast<Page**>(slot) = page;
    // A full page leaves the free list, so a page at its head is sure to have a slot.
    if (++page->used == page->count)
        unlinkFree(page);
    return static_cast<char*>(slot) + slotHeaderSize_;
}

// The block must come from this pool, since the word before it is taken as its page.
void RegularAllocatorBase::free(void* block) noexcept
{
    if (!block)
        return;
    void* slot = static_cast<char*>(block) - slotHeaderSize_;
    Page* page = *static_cast<Page**>(slot);
    *static_cast<void**>(slot) = page->freeHead;
    page->freeHead = slot;
    // Tested before the count drops: only a page that was full is missing from the free list, and
    // appending another would link it twice.
    if (page->used == page->count)
        appendFree(page);
    if (--page->used != 0 || page == pagesHead_)
        return;

    const uint64_t extra = (flags_ & kPoolAlign32) ? 24 : 0;
    bytesHeld_ -= page->count * slotStride_ + pageHeaderSize_ + extra;
    // Takes back the last doubling: with pages of 40 and 80 slots the next would have 160, but
    // once the 80 is freed the next has 80 again.
    if (page->count == largestSlots_)
        nextPageSlots_ = largestSlots_;
    unlinkFree(page);
    (page->prev ? page->prev->next : pagesHead_) = page->next;
    (page->next ? page->next->prev : pagesTail_) = page->prev;
    freePage(page);
}

// Walks the list of all pages, because full ones are not on the free list.
bool RegularAllocatorBase::hasLiveBlocks() const noexcept
{
    for (const Page* page = pagesHead_; page; page = page->next)
        if (page->used != 0)
            return true;
    return false;
}

// Does not look at blocks still given out; their memory goes with the pages.
void RegularAllocatorBase::releaseAll() noexcept
{
    if (!initialised_)
        return;
    for (Page* page = pagesHead_; page;) {
        Page* next = page->next;
        freePage(page);
        page = next;
    }
    pagesHead_ = pagesTail_ = freeHead_ = freeTail_ = nullptr;
    bytesHeld_ = 0;
    initialised_ = false;
}

} // namespace DETAIL

void* DA::RegularAllocator::allocatePage(uint64_t bytes) { return new char[bytes]; }

void DA::RegularAllocator::freePage(void* page) noexcept { delete[] static_cast<char*>(page); }

// ---------------------------------------------------------------------------
// The two process-wide paged pools

namespace {

// Never destroyed: static objects may still give blocks back during exit.
DA::RegularAllocator& globalPoolStorage() noexcept
{
    static auto* pool = new DA::RegularAllocator;
    return *pool;
}

pthread_mutex_t g_regionPoolLock = PTHREAD_MUTEX_INITIALIZER;
int g_regionPoolUsers = 0;

DA::RegularAllocator& regionPoolStorage() noexcept
{
    static auto* pool = new DA::RegularAllocator;
    return *pool;
}

constexpr uint64_t kRegionNodeSize = 32;
constexpr uint64_t kRegionFirstPage = 8192;
constexpr uint64_t kRegionCap = 6'710'886;

} // namespace

// The test and the set-up are not atomic, which is why the caller must hold the global lock. After
// a release the next call sets the pool up afresh.
DA::RegularAllocator& globalBlockPool() noexcept
{
    DA::RegularAllocator& pool = globalPoolStorage();
    if (!pool.isInitialised())
        pool.init(48, 40, 365, 0);
    return pool;
}

bool initGlobalBlockPool() noexcept
{
    enterGlobalLock();
    const bool ok = globalBlockPool().firstPage() != nullptr;
    leaveGlobalLock();
    return ok;
}

void releaseGlobalBlockPool() noexcept
{
    enterGlobalLock();
    if (!globalPoolStorage().hasLiveBlocks())
        globalPoolStorage().releaseAll();
    leaveGlobalLock();
}

bool initRegionNodePool() noexcept
{
    pthread_mutex_lock(&g_regionPoolLock);
    bool ok = true;
    if (g_regionPoolUsers == 0)
        ok = regionPoolStorage().init(kRegionNodeSize, kRegionFirstPage, kRegionCap, 0);
    // A failed init is not counted, and releaseAll clears the initialised flag.
    if (ok)
        ++g_regionPoolUsers;
    else
        regionPoolStorage().releaseAll();
    pthread_mutex_unlock(&g_regionPoolLock);
    return ok;
}

void releaseRegionNodePool() noexcept
{
    pthread_mutex_lock(&g_regionPoolLock);
    if (g_regionPoolUsers > 0 && --g_regionPoolUsers == 0)
        regionPoolStorage().releaseAll();
    pthread_mutex_unlock(&g_regionPoolLock);
}

void* allocateRegionNode()
{
    pthread_mutex_lock(&g_regionPoolLock);
    void* node = nullptr;
    // allocate throws when no page can be had or the pool is not set up; without the unlock here
    // the next caller would wait forever.
    try {
        node = regionPoolStorage().allocate();
    } catch (...) {
        pthread_mutex_unlock(&g_regionPoolLock);
        throw;
    }
    pthread_mutex_unlock(&g_regionPoolLock);
    return node;
}

void freeRegionNode(void* node) noexcept
{
    pthread_mutex_lock(&g_regionPoolLock);
    regionPoolStorage().free(node);
    pthread_mutex_unlock(&g_regionPoolLock);
}

const DA::RegularAllocator& regionNodePool() noexcept { return regionPoolStorage(); }

// ---------------------------------------------------------------------------
// Atomic pool

namespace Atomic {

RegularAllocator::RegularAllocator(uint64_t blockSize, uint64_t initialCount, uint64_t growthCount, uint32_t flags)
{
    setUp(blockSize, growthCount, initialCount, flags);
    addChunk(initialCount);
}

RegularAllocator::~RegularAllocator()
{
    if (initialised_)
        freeChunks();
}

// The stride includes the header: a 40-byte block takes 48 bytes, or 96 with kPoolAlign32 (72
// rounded up). A growth count of 0 means growing by the initial count.
void RegularAllocator::setUp(uint64_t blockSize, uint64_t growthCount, uint64_t initialCount,
                             uint32_t flags) noexcept
{
    flags_ = flags;
    headerSize_ = (flags & kPoolAlign32) ? 32 : 8;
    userOffset_ = headerSize_;
    blockSize_ = blockSize;
    stride_ = roundUp(std::max<uint64_t>(blockSize + headerSize_, 8), (flags & kPoolAlign32) ? 32 : 8);
    growthCount_ = growthCount ? growthCount : initialCount;
    initialised_ = true;
}

bool RegularAllocator::initOnce(uint64_t blockSize, uint64_t initialCount, uint64_t growthCount, uint32_t flags)
{
    if (!initialised_) {
        setUp(blockSize, growthCount, initialCount, flags);
        addChunk(initialCount);
    }
    return true;
}

bool RegularAllocator::addChunk(uint64_t n) noexcept
{
    // A chunk of no blocks would let allocate add chunks forever.
    if (n == 0 || !initialised_)
        return false;
    const uint64_t extra = (flags_ & kPoolAlign32) ? 24 : 0;
    // Keeps the size computed below from wrapping round to a small allocation.
    if (n > (UINT64_MAX - headerSize_ - extra) / stride_)
        return false;
    void* chunk = std::malloc(n * stride_ + headerSize_ + extra);
    if (!chunk)
        return false;

    uintptr_t first = reinterpret_cast<uintptr_t>(chunk) + headerSize_;
    if (flags_ & kPoolAlign32)
        first = roundUp(first, 32);
    // The last block's link is left unset because pushChain overwrites it.
    for (uint64_t i = 0; i + 1 < n; ++i)
        reinterpret_cast<Link*>(first + i * stride_)->next = reinterpret_cast<Link*>(first + (i + 1) * stride_);

    // The chunk's own link occupies its first word, inside the header space ahead of the first
    // block, so it never overlaps a block.
    chunks_.push(static_cast<Link*>(chunk));
    free_.pushChain(reinterpret_cast<Link*>(first), reinterpret_cast<Link*>(first + (n - 1) * stride_));
    return true;
}

void* RegularAllocator::allocate()
{
    // Other threads may take all the new blocks before this one pops again, hence the loop.
    // Several threads that find the stack empty may each add a chunk, and all of those chunks are
    // kept.
    for (;;) {
        if (Link* block = free_.pop())
            return reinterpret_cast<char*>(block) + userOffset_;
        if (!addChunk(growthCount_))
            throw std::bad_alloc();
    }
}

void* RegularAllocator::tryAllocate() noexcept
{
    if (Link* block = free_.pop())
        return reinterpret_cast<char*>(block) + userOffset_;
    return nullptr;
}

// The link lies in the header before the caller's bytes, so a competing pop that still reads it
// does not touch block contents.
void RegularAllocator::free(void* block) noexcept
{
    if (block)
        free_.push(reinterpret_cast<Link*>(static_cast<char*>(block) - userOffset_));
}

void RegularAllocator::freeChunks() noexcept
{
    // The free blocks lie inside the chunks, so their stack is emptied first and keeps no pointer
    // into freed memory.
    free_.takeAll();
    while (Link* chunk = chunks_.pop())
        std::free(chunk);
}

void RegularAllocator::release() noexcept
{
    if (!initialised_)
        return;
    freeChunks();
    initialised_ = false;
}

uint64_t RegularAllocator::freeBlockCount() noexcept
{
    // Take the list and put it back whole; nobody else is using the pool.
    Link* first = free_.takeAll();
    if (!first)
        return 0;
    uint64_t count = 1;
    Link* last = first;
    // Finds the last node as well as the count, since pushChain needs both ends to restore the
    // list in its old order.
    while (Link* next = AtomicStack<Link>::next(last)) {
        last = next;
        ++count;
    }
    free_.pushChain(first, last);
    return count;
}

} // namespace Atomic

} // namespace QV::GP
