#pragma once
// Heap blocks of the engine and the process-wide bookkeeping of locked memory.
//
// The engine keeps its large buffers (sample data, streaming and processing
// buffers, memory files) in small owner objects: BHeapMemBase owns one block
// of the C heap; BHeapMem lets the block come from a page pool instead and
// can lock it in physical memory and count it as sample memory;
// BHeapMemAligned hands out a 16-byte aligned view of its block; BHeapArray<T>
// keeps an array of elements in a BHeapMem block.
//
// Result codes of alloc and resize: 0 success, 1 no memory (the old block and
// state are kept), 2 a block exists already, 3 refused (resize without a
// block, a bad index or count). Nothing here throws.
//
// Threads: a block object is used by one thread at a time.
//
// Locked memory: sample memory and pool pages are locked in physical memory
// so that the audio thread never waits for a page fault. The state below is
// process-wide and set up once with the pools (createGlobalPools); before
// that it holds the machine's own facts and locking stays off. The memory
// facts are injected so that tests can describe any machine.
//
// Threads: the set-up runs on the GUI thread before other threads use memory.
// The counted-page total changes atomically from any thread; the two lock
// flags are written once at set-up (enabled) or only ever cleared (works).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

class BPoolMem;

// What the locked-memory bookkeeping needs to know about the machine.
struct MemoryFacts {
    std::uint64_t pageSize = 4096;       // bytes of one system memory page
    std::uint64_t totalPhysicalBytes = 0; // installed physical memory
};

// The running machine's facts (system page size, installed memory).
MemoryFacts systemMemoryFacts();

// Sets the state up for a machine: page size and total pages from the facts,
// counted pages 0, "lock works" true, and "lock enabled" set when
// `tryTestLock` is given and a 16 MiB heap block could be locked.
void setUpLockedMemory(const MemoryFacts& facts, bool tryTestLock);

std::uint64_t memoryPageSize() noexcept;
std::uint64_t totalPhysicalPages() noexcept;
// True when locking memory succeeded at set-up; pages and blocks are locked
// only then.
bool isMemoryLockEnabled() noexcept;
// Starts true; the first failed lock of a pool page or a counted block
// clears it for good.
bool doesMemoryLockWork() noexcept;
void noteMemoryLockFailed() noexcept;

// Pages counted as locked sample memory (sum over counted blocks of their
// size in pages, rounded up). Never below 0.
std::uint64_t countedSamplePages() noexcept;
void addCountedSamplePages(std::uint64_t pages) noexcept;
void subtractCountedSamplePages(std::uint64_t pages) noexcept;

// Pages kept free of sample memory (the user's preference).
void setSampleMemoryBarrier(std::uint64_t pages) noexcept;
std::uint64_t sampleMemoryBarrier() noexcept;

// The pages sample memory may take in all: total pages minus the barrier,
// but never less than 512 MiB worth of pages.
std::uint64_t lockablePages() noexcept;
// True when `bytes` more sample memory, counted in whole pages, still fits
// under lockablePages() together with the pages counted already.
bool canLockSampleMemory(std::uint64_t bytes) noexcept;
// `bytes` in pages, rounded up.
std::uint64_t pagesFor(std::uint64_t bytes) noexcept;

// Touches every page of the block and locks it in physical memory, raising
// the process's lock limit by the block's size up to four times when the
// system refuses. False when it stays unlocked (not an error: the block is
// usable). Not for the audio thread.
bool lockMemory(void* address, std::size_t bytes) noexcept;
void unlockMemory(void* address, std::size_t bytes) noexcept;

// Sets `bytes` bytes from `block` to zero, leaving alone the whole pages of
// a large block that read as zero already: a page the system has not handed
// over yet reads as zero without becoming resident, and writing zeros into
// it would make it so (a zero-filled workspace or pool block that is used
// little by little then takes memory only as it is used). Not for the audio
// thread.
void zeroFill(void* block, std::size_t bytes) noexcept;

// Gives the C library heap's free pages back to the system: after a large
// piece of work whose temporaries were freed (an instrument load), their
// pages would otherwise stay resident until the heap reuses them. Takes the
// heap's lock while it walks it: not for the audio thread.
void returnFreeHeapPages() noexcept;

// Holds the C library heap's bound for blocks it serves as fresh pages of
// their own (given back when freed) at 128 KiB. By default the heap raises
// that bound each time such a block is freed, so that later large blocks
// are carved from the heap's own memory, where a zero-filled one is cleared
// (so made resident) at once; fresh pages take memory only as they are
// used. A free heap chunk large enough is still used first. Process-wide;
// the first engine's start sets it.
void keepLargeBlocksInPagesOfTheirOwn() noexcept;

// ---------------------------------------------------------------------------
// Heap blocks

// Tag of the constructors that make a view: an object that shares another
// one's block and never frees it (its owning flag is clear). The voice copies
// of the engine's sound objects hold their prototype's blocks this way. A
// view must not outlive the block's owner, nor be freed or resized.
struct BHeapView {
    explicit BHeapView() = default;
};
inline constexpr BHeapView heapView{};

enum : int {
    kHeapOk = 0,
    kHeapNoMemory = 1,
    kHeapAllocated = 2,
    kHeapRefused = 3,
};

class BHeapMemBase {
public:
    // With `owns` the destructor frees the block.
    explicit BHeapMemBase(bool owns = true) noexcept : owns_(owns) {}
    BHeapMemBase(BHeapView, const BHeapMemBase& of) noexcept : data_(of.data_), size_(of.size_), owns_(false) {}
    virtual ~BHeapMemBase();
    BHeapMemBase(const BHeapMemBase&) = delete;
    BHeapMemBase& operator=(const BHeapMemBase&) = delete;

    virtual bool isAllocated() const noexcept { return data_ != nullptr; }
    virtual void* data() const noexcept { return data_; }
    // Bytes of the block.
    virtual std::uint32_t size() const noexcept { return size_; }
    std::uint32_t byteSize() const noexcept { return size(); }
    // A new block of `bytes`, zero-filled when asked.
    virtual int alloc(std::uint32_t bytes, bool zero);
    // A block of `bytes` keeping the old contents up to the smaller size;
    // the added tail zero-filled when asked. 0 bytes frees the block.
    virtual int resize(std::uint32_t bytes, bool zeroNew);
    virtual void free();

    bool ownsBlock() const noexcept { return owns_; }

protected:
    void* data_ = nullptr;
    std::uint32_t size_ = 0;
    bool owns_ = true;
};

class BHeapMem : public BHeapMemBase {
public:
    explicit BHeapMem(bool owns = true) noexcept : BHeapMemBase(owns) {}
    // A view of the other's block (neither locked nor counted by the view).
    BHeapMem(BHeapView view, const BHeapMem& of) noexcept : BHeapMemBase(view, of), pool_(of.pool_) {}
    ~BHeapMem() override;

    // From the pool when one is set, else from the heap. Does not lock.
    int alloc(std::uint32_t bytes, bool zero) override;
    // Keeps the lock: a locked block is unlocked, the new block locked. A
    // counted block is counted again with its new size.
    int resize(std::uint32_t bytes, bool zeroNew) override;
    // Uncounts and unlocks the block and gives it back to its pool or heap.
    void free() override;
    // The pool later blocks come from; null for the heap. Set it while no
    // block is held: it is ignored otherwise, because the held block must go
    // back where it came from.
    virtual void setPool(BPoolMem* pool) noexcept;
    // Forgets the block without freeing it (its new owner frees it); the
    // block is no longer counted. Answers 0.
    virtual int release() noexcept;
    int forget() noexcept { return release(); }

    // Locks the block in physical memory when locking is enabled; true when
    // it is locked or locking is off. A failure clears "lock works".
    bool lock() noexcept;
    // Counts the block's pages as locked sample memory (once).
    void count() noexcept;

    BPoolMem* pool() const noexcept { return pool_; }
    bool isLocked() const noexcept { return locked_; }
    bool isCounted() const noexcept { return counted_; }

protected:
    // Exchanges the block, its size and source, and its lock and count
    // marks with another object's.
    void swapBlockState(BHeapMem& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(pool_, other.pool_);
        std::swap(locked_, other.locked_);
        std::swap(counted_, other.counted_);
    }
    // Gives a block of this object's source back (pool or heap).
    void releaseBlock(void* block, std::uint32_t bytes) noexcept;
    // Moves `liveBytes` bytes of live contents from the old block to the new
    // one, whose bytes are all zero; `context` is the caller's.
    using BlockRelocator = void (*)(void* context, void* to, void* from, std::uint32_t liveBytes) noexcept;
    // resize for contents that cannot be copied bytewise: the new block is
    // zero-filled and the first min(liveBytes, old size, new size) bytes are
    // handed to `relocate` instead of copied. Results and locking as resize.
    int resizeRelocating(std::uint32_t bytes, std::uint32_t liveBytes, BlockRelocator relocate, void* context);


    BPoolMem* pool_ = nullptr;
    bool locked_ = false;
    bool counted_ = false;

private:
    int replaceBlock(std::uint32_t bytes, bool zeroNew, std::uint32_t liveBytes, BlockRelocator relocate,
                     void* context);
};

class BHeapMemAligned : public BHeapMem {
public:
    explicit BHeapMemAligned(bool owns = true) noexcept : BHeapMem(owns) {}
    ~BHeapMemAligned() override;

    bool isAllocated() const noexcept override { return aligned_ != nullptr; }
    // The aligned view: a multiple of 16.
    void* data() const noexcept override { return aligned_; }
    // Usable bytes behind the aligned view.
    std::uint32_t size() const noexcept override { return alignedSize_; }
    int alloc(std::uint32_t bytes, bool zero) override;
    // The bytes under the view are kept up to the smaller size, also when
    // the new block needs another padding.
    int resize(std::uint32_t bytes, bool zeroNew) override;
    void free() override;
    // Pool blocks are aligned already and need no padding.
    void setPool(BPoolMem* pool) noexcept override;
    int release() noexcept override;
    // Exchanges the blocks (and where they came from) of two owning
    // objects; allocates nothing. The move of a record that owns one.
    void swapBlocks(BHeapMemAligned& other) noexcept
    {
        swapBlockState(other);
        std::swap(poolAligned_, other.poolAligned_);
        std::swap(alignedSize_, other.alignedSize_);
        std::swap(aligned_, other.aligned_);
    }

private:
    bool poolAligned_ = false;
    std::uint32_t alignedSize_ = 0;
    unsigned char* aligned_ = nullptr;
};

// Whether elements of T may be moved by plain byte copies: no pointers into
// themselves and no members that own standard-library storage. True for
// trivially copyable types; other element types opt in by specialising it.
// Elements of any other type are moved by their move constructor, which must
// not throw.
template <class T>
struct BHeapArrayRelocatable : std::is_trivially_copyable<T> {};

// How an element is made, moved and unmade in place; the block is zero-filled
// under each new element first, and under each element moved to a new place.
// Element types with special needs specialise it.
template <class T>
struct BHeapArrayElement {
    static void construct(void* at) { ::new (at) T; }
    static void destroy(void* at) noexcept { std::destroy_at(static_cast<T*>(at)); }
    // Moves the element at `from` to the zeroed place `to` and ends the one
    // left behind. Used only for types that are not relocatable bytewise.
    static void relocate(void* to, void* from) noexcept
    {
        T* source = static_cast<T*>(from);
        ::new (to) T(std::move(*source));
        std::destroy_at(source);
    }
};

// Whether a T whose bytes are all zero is a default-made T (every member's
// default is zero, and making one runs nothing else): elements of such a type
// are made by zero-filling alone (zeroFill), so that an array of them in
// memory the system has not handed over yet takes memory only as its
// elements are used. Element types opt in by specialising it.
template <class T>
struct BHeapArrayZeroDefault : std::false_type {};

// An array of elements in one BHeapMem block, in exact mode (the block holds
// exactly the elements; capacity -1, the default) or growing mode (the
// capacity doubles when too small and halves when less than half used, never
// below the minimum capacity). The owner picks growing mode before the first
// create with setCapacity and setMinCapacity (both the same value, above 0).
template <class T>
class BHeapArray : public BHeapMem {
    static constexpr bool kBytewise = BHeapArrayRelocatable<T>::value;
    static_assert(kBytewise || std::is_nothrow_move_constructible_v<T>,
                  "BHeapArray moves elements that are not relocatable bytewise by their move constructor");

public:
    explicit BHeapArray(bool owns = true) noexcept : BHeapMem(owns) {}
    // A view of the other array: the same elements, never destroyed or freed
    // by the view.
    BHeapArray(BHeapView view, const BHeapArray& of) noexcept
        : BHeapMem(view, of), capacity_(of.capacity_), count_(of.count_), minCapacity_(of.minCapacity_),
          stride_(of.stride_)
    {
    }
    ~BHeapArray() override
    {
        if (owns_)
            clear();
    }

    // The byte-level operations are not used on an array.
    int alloc(std::uint32_t, bool) override { return kHeapOk; }
    int resize(std::uint32_t, bool) override { return kHeapOk; }
    int release() noexcept override
    {
        countReset();
        return BHeapMem::release();
    }

    void setCapacity(std::int32_t capacity) noexcept { capacity_ = capacity; }
    void setMinCapacity(std::int32_t capacity) noexcept { minCapacity_ = capacity; }
    // Element size in bytes; 0 or less means the size of T.
    void setStride(std::int32_t stride) noexcept { stride_ = stride; }
    // Exchanges the blocks and counts of two owning arrays; allocates
    // nothing, so a synchronous engine job may run it.
    void swapWith(BHeapArray& other) noexcept
    {
        this->swapBlockState(other);
        std::swap(capacity_, other.capacity_);
        std::swap(count_, other.count_);
        std::swap(minCapacity_, other.minCapacity_);
        std::swap(stride_, other.stride_);
    }
    std::int32_t capacity() const noexcept { return capacity_; }
    std::int32_t minCapacity() const noexcept { return minCapacity_; }
    bool isExact() const noexcept { return capacity_ == -1; }
    std::uint32_t elementSize() const noexcept { return stride_ > 0 ? std::uint32_t(stride_) : sizeof(T); }

    std::int32_t elementCount() const noexcept
    {
        return isExact() ? std::int32_t(size_ / elementSize()) : count_;
    }
    // index < elementCount() without the division, for the render's tests
    // of a per-thread element: the block holds element `index` whole.
    bool holds(std::int32_t index) const noexcept
    {
        if (index < 0)
            return true;
        return isExact() ? (std::uint64_t(index) + 1) * elementSize() <= size_ : index < count_;
    }
    // No range check: indices below elementCount().
    T* element(std::int32_t index) const noexcept
    {
        return reinterpret_cast<T*>(static_cast<unsigned char*>(data_) + std::size_t(index) * elementSize());
    }
    T* at(std::int32_t index) const noexcept { return element(index); }

    // A block for n elements (growing mode: for the capacity, doubled until
    // it holds n), elements constructed. 2 when a block exists.
    int create(std::int32_t n)
    {
        if (n < 0)
            return kHeapRefused;
        if (data_)
            return kHeapAllocated;
        std::int64_t slots = n;
        if (!isExact())
            slots = grownCapacity(n);
        const std::uint64_t bytes = std::uint64_t(slots) * elementSize();
        if (bytes > 0xFFFFFFFFull)
            return kHeapNoMemory;
        const int result = BHeapMem::alloc(std::uint32_t(bytes), true);
        if (result != kHeapOk)
            return result;
        if (!isExact()) {
            capacity_ = std::int32_t(slots);
            count_ = n;
        }
        constructRange(0, n);
        return kHeapOk;
    }

    // Destroys element `index` and closes the gap. Refused (3) for an index
    // outside the array.
    int remove(std::int32_t index)
    {
        const std::int32_t d = elementCount();
        if (index < 0 || index >= d)
            return kHeapRefused;
        BHeapArrayElement<T>::destroy(element(index));
        if constexpr (kBytewise) {
            if (index < d - 1)
                std::memmove(static_cast<void*>(element(index)), static_cast<const void*>(element(index + 1)),
                             std::size_t(d - index - 1) * elementSize());
        } else {
            for (std::int32_t i = index + 1; i < d; ++i) {
                std::memset(static_cast<void*>(element(i - 1)), 0, elementSize());
                BHeapArrayElement<T>::relocate(element(i - 1), element(i));
            }
        }
        if (isExact()) {
            const int result = resizeBlock(std::uint32_t(d - 1) * elementSize(), d - 1);
            if (result != kHeapOk)
                constructRange(d - 1, d); // the block still holds d elements
            return result;
        }
        --count_;
        return shrinkTo(count_);
    }

    // Makes the array hold exactly n elements.
    int setCount(std::int32_t n)
    {
        if (n < 0)
            return kHeapRefused;
        const std::int32_t d = elementCount();
        if (n == d)
            return kHeapOk;
        if (d == 0 && !data_)
            return create(n);
        if (n == 0) {
            clear();
            return kHeapOk;
        }
        if (n < d) {
            for (std::int32_t i = n; i < d; ++i)
                BHeapArrayElement<T>::destroy(element(i));
            if (isExact()) {
                const int result = resizeBlock(std::uint32_t(n) * elementSize(), n);
                if (result != kHeapOk)
                    constructRange(n, d); // the block still holds d elements
                return result;
            }
            count_ = n;
            return shrinkTo(n);
        }
        if (isExact()) {
            const std::uint64_t bytes = std::uint64_t(n) * elementSize();
            if (bytes > 0xFFFFFFFFull)
                return kHeapNoMemory;
            const int result = resizeBlock(std::uint32_t(bytes), d);
            if (result != kHeapOk)
                return result;
        } else if (capacity_ < n) {
            const std::int64_t grown = grownCapacity(n);
            const std::uint64_t bytes = std::uint64_t(grown) * elementSize();
            if (bytes > 0xFFFFFFFFull)
                return kHeapNoMemory;
            const int result = resizeBlock(std::uint32_t(bytes), d);
            if (result != kHeapOk)
                return result;
            capacity_ = std::int32_t(grown);
        }
        if (!isExact())
            count_ = n;
        constructRange(d, n);
        return kHeapOk;
    }

    // Destroys every element and frees the block; growing mode returns to
    // the minimum capacity.
    void clear()
    {
        if (data_)
            for (std::int32_t i = 0; i < elementCount(); ++i)
                BHeapArrayElement<T>::destroy(element(i));
        countReset();
        BHeapMem::free();
    }

private:
    std::int64_t grownCapacity(std::int32_t n) const noexcept
    {
        std::int64_t c = capacity_ > 0 ? capacity_ : 1;
        while (c < n)
            c *= 2;
        return c;
    }

    // After the count dropped to n: halve the capacity while it stays above
    // the minimum and at least twice n, and shrink the block to it.
    int shrinkTo(std::int32_t n)
    {
        if (capacity_ < 2 * n || capacity_ <= minCapacity_)
            return kHeapOk;
        std::int32_t c = capacity_;
        while (c > minCapacity_) {
            c /= 2;
            if (c < 2 * n)
                break;
        }
        if (c == capacity_ || !data_)
            return kHeapOk;
        const int result = resizeBlock(std::uint32_t(c) * elementSize(), n);
        if (result == kHeapOk)
            capacity_ = c;
        return result;
    }

    // A new block of `bytes` keeping the first `live` elements, the rest
    // zero: bytewise for relocatable types, else element by element.
    int resizeBlock(std::uint32_t bytes, std::int32_t live)
    {
        if constexpr (kBytewise)
            return BHeapMem::resize(bytes, true);
        else
            return resizeRelocating(bytes, std::uint32_t(live) * elementSize(), &relocateElements, this);
    }

    static void relocateElements(void* context, void* to, void* from, std::uint32_t liveBytes) noexcept
    {
        const std::uint32_t size = static_cast<const BHeapArray*>(context)->elementSize();
        auto* target = static_cast<unsigned char*>(to);
        auto* source = static_cast<unsigned char*>(from);
        for (std::uint32_t offset = 0; offset + size <= liveBytes; offset += size)
            BHeapArrayElement<T>::relocate(target + offset, source + offset);
    }

    void constructRange(std::int32_t from, std::int32_t to)
    {
        if constexpr (BHeapArrayZeroDefault<T>::value) {
            static_assert(std::is_trivially_destructible_v<T>, "a zero-default element owns nothing");
            if (from < to)
                zeroFill(element(from), std::size_t(to - from) * elementSize());
            return;
        }
        for (std::int32_t i = from; i < to; ++i) {
            void* at = element(i);
            std::memset(at, 0, elementSize());
            BHeapArrayElement<T>::construct(at);
        }
    }

    void countReset() noexcept
    {
        if (!isExact()) {
            capacity_ = minCapacity_;
            count_ = 0;
        }
    }

    std::int32_t capacity_ = -1;
    std::int32_t count_ = 0;
    std::int32_t minCapacity_ = 0;
    std::int32_t stride_ = 0;
};
