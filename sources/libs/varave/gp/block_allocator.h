#pragma once
// Fixed-size block allocators.
//
// The paged pool hands out equal slots from pages whose slot counts grow,
// and gives emptied pages (all but the first) back to the heap. It has no
// lock of its own: every caller holds the pool's lock around allocate and
// free. Two process-wide instances exist: the global block pool (48-byte
// critical-section blocks, under the global lock) and the region node pool
// (32-byte region nodes, under its own lock).
//
// The atomic pool hands out blocks from chunks with compare-and-swap, from
// any number of threads at once, and keeps its chunks until it is released.

#include "varave/gp/atomic_stack.h"

#include <cstddef>
#include <cstdint>

namespace QV::GP {

enum : uint32_t {
    kPoolOnePageOnly = 1u << 0, // paged pool: no growth once a page exists
    kPoolAlign32 = 1u << 2,     // blocks start on 32-byte boundaries
};

namespace DETAIL {

class RegularAllocatorBase {
public:
    struct Page {
        Page* prev;
        Page* next;
        Page* freePrev;
        Page* freeNext;
        void* freeHead;
        uint64_t used;
        uint64_t count;
    };
    static_assert(sizeof(Page) == 56);

    static constexpr uint64_t kPageHeaderSize = 56;
    static constexpr uint64_t kSlotHeaderSize = 8;

    RegularAllocatorBase() noexcept = default;
    RegularAllocatorBase(const RegularAllocatorBase&) = delete;
    RegularAllocatorBase& operator=(const RegularAllocatorBase&) = delete;

    // Sets the pool up for blocks of `blockSize` bytes, pages of
    // `firstPageSlots` slots growing up to `slotCap`, and adds the first
    // page. False when that page cannot be had (the pool stays usable and
    // tries again on allocate).
    bool init(uint64_t blockSize, uint64_t firstPageSlots, uint64_t slotCap, uint32_t flags);

    // A block; throws std::bad_alloc when a needed page cannot be had.
    void* allocate();
    // Gives a block back; null does nothing.
    void free(void* block) noexcept;
    // Adds one page; null when not possible.
    Page* addPage() noexcept;
    // When initialised, frees every page and clears the initialised flag.
    void releaseAll() noexcept;

    bool isInitialised() const noexcept { return initialised_; }
    // Whether any block is still given out.
    bool hasLiveBlocks() const noexcept;
    uint64_t blockSize() const noexcept { return blockSize_; }
    uint64_t slotStride() const noexcept { return slotStride_; }
    uint64_t nextPageSlotCount() const noexcept { return nextPageSlots_; }
    uint64_t largestSlotCount() const noexcept { return largestSlots_; }
    uint64_t slotCap() const noexcept { return slotCap_; }
    uint64_t bytesHeld() const noexcept { return bytesHeld_; }
    uint32_t flags() const noexcept { return flags_; }
    void setFlags(uint32_t flags) noexcept { flags_ = flags; }
    // Pages in page-list order (first page first).
    const Page* firstPage() const noexcept { return pagesHead_; }

protected:
    virtual void* allocatePage(uint64_t bytes) = 0;
    virtual void freePage(void* page) noexcept = 0;

public:
    // Derived classes release the pages in their own destructor, while their
    // page source still exists.
    virtual ~RegularAllocatorBase() = default;

private:
    void unlinkFree(Page* page) noexcept;
    void appendFree(Page* page) noexcept;

    uint64_t blockSize_ = 0;
    uint64_t slotStride_ = 0;
    uint64_t nextPageSlots_ = 0;
    uint64_t largestSlots_ = 0;
    uint64_t slotCap_ = 0;
    uint64_t bytesHeld_ = 0;
    uint64_t pageHeaderSize_ = kPageHeaderSize;
    uint64_t slotHeaderSize_ = kSlotHeaderSize;
    uint32_t flags_ = 0;
    bool initialised_ = false;
    Page* pagesHead_ = nullptr;
    Page* pagesTail_ = nullptr;
    Page* freeHead_ = nullptr;
    Page* freeTail_ = nullptr;
};

} // namespace DETAIL

namespace DA {

// The paged pool on the general heap.
class RegularAllocator : public DETAIL::RegularAllocatorBase {
public:
    RegularAllocator() noexcept = default;
    ~RegularAllocator() override { releaseAll(); }

protected:
    void* allocatePage(uint64_t bytes) override;
    void freePage(void* page) noexcept override;
};

} // namespace DA

// The global block pool: 48-byte blocks, first page 40 slots, cap 365.
// Callers hold the global lock (critical_section.h) around its use. It is set
// up on first use or by initGlobalBlockPool, and released by
// releaseGlobalBlockPool at library exit, unless blocks are still given out:
// critical sections of static objects end after the library and give their
// blocks back then, so their pages stay until the process ends.
DA::RegularAllocator& globalBlockPool() noexcept;
bool initGlobalBlockPool() noexcept;
void releaseGlobalBlockPool() noexcept;

// The region node pool: 32-byte nodes, first page 8,192 slots, cap
// 6,710,886, reference-counted. The first init adds the first page, later
// ones only count; the last release frees every page (no region may still
// hold nodes then). Nodes are taken and given back under the pool's own lock.
bool initRegionNodePool() noexcept;
void releaseRegionNodePool() noexcept;
// A node; throws std::bad_alloc when no page can be had.
void* allocateRegionNode();
void freeRegionNode(void* node) noexcept;
// The pool itself, for inspection; hold no expectation across threads.
const DA::RegularAllocator& regionNodePool() noexcept;

namespace Atomic {

// Blocks of one size handed out and taken back by any number of threads at
// once, lock-free where the processor has the 16-byte compare-and-swap.
// Chunks are never given back before release or destruction.
class RegularAllocator {
public:
    RegularAllocator() noexcept = default;
    // Sets the pool up and adds a chunk of `initialCount` blocks.
    RegularAllocator(uint64_t blockSize, uint64_t initialCount, uint64_t growthCount, uint32_t flags);
    ~RegularAllocator();
    RegularAllocator(const RegularAllocator&) = delete;
    RegularAllocator& operator=(const RegularAllocator&) = delete;

    // The same set-up on a pool that is not initialised yet; nothing
    // otherwise. True.
    bool initOnce(uint64_t blockSize, uint64_t initialCount, uint64_t growthCount, uint32_t flags);
    // Adds a chunk of n blocks; false when it cannot be had or n is 0.
    bool addChunk(uint64_t n) noexcept;
    // A block (aligned to 32 bytes with kPoolAlign32, else to 8); throws
    // std::bad_alloc when a chunk cannot be added.
    void* allocate();
    // A block from the chunks already held, never growing the pool; null
    // when none is free. Safe on the audio thread.
    void* tryAllocate() noexcept;
    // Gives a block back; null does nothing.
    void free(void* block) noexcept;
    // Frees every chunk and clears the initialised flag. No block may be in
    // use; no other thread may use the pool meanwhile.
    void release() noexcept;

    bool isInitialised() const noexcept { return initialised_; }
    uint64_t blockSize() const noexcept { return blockSize_; }
    uint64_t stride() const noexcept { return stride_; }
    uint64_t growthCount() const noexcept { return growthCount_; }
    uint64_t userOffset() const noexcept { return userOffset_; }
    uint32_t flags() const noexcept { return flags_; }
    bool usesLock() const noexcept { return chunks_.usesLock(); }
    // Walks the free list; only meaningful while no other thread uses the
    // pool.
    uint64_t freeBlockCount() noexcept;

private:
    struct Link {
        Link* next;
    };
    void setUp(uint64_t blockSize, uint64_t growthCount, uint64_t initialCount, uint32_t flags) noexcept;
    void freeChunks() noexcept;

    uint64_t blockSize_ = 0;
    uint64_t stride_ = 0;
    uint64_t growthCount_ = 0;
    uint64_t headerSize_ = 8;
    uint64_t userOffset_ = 8;
    uint32_t flags_ = 0;
    bool initialised_ = false;
    AtomicStack<Link> chunks_;
    AtomicStack<Link> free_;
};

} // namespace Atomic

} // namespace QV::GP
