#pragma once
// ChunkedRecordPool<T>: a pool of equal records in a chain of chunks, from
// which the audio thread takes voices, notes and events without allocating.
// A chunk is a small record from a page pool (the global object pool unless
// told otherwise) holding a heap block with its records, the chunk's record
// count and the next chunk. The pool is sized off the audio thread; growing
// by further chunks (linked in through an engine job) and shrinking are the
// voice pool's business.
//
// A record type is a plain struct whose default member initialisers give a
// fresh record's contents and whose last member is `BRecordTail<T> tail`:
// every record of a new chunk starts free, with its index in the pool.
//
// A chunk's block is zero-filled memory that the system hands out untouched,
// and its records are initialised when the pool first hands one out (records
// up to it, in order): a record no allocation has reached yet is free and
// holds its defaults whatever the block's bytes say, so the pools take
// memory as the engine uses them, not their full size when created. The
// lookups (record, allocate) initialise what they reach; nothing else reads
// a chunk's block.
//
// Threads: create and clear run while no other thread uses the pool (engine
// construction, or under the engine lock). record() of an index that no
// allocation has reached yet initialises records: call it where allocate may
// be called.

#include "engine/memory/heap_mem.h"
#include "engine/memory/pool_mem.h"
#include "engine/base/sync_job_executor.h"

#include <cstdint>
#include <new>
#include <type_traits>

// The tail every pooled record carries after its own fields.
template <class T>
struct BRecordTail {
    uint8_t free = 1;
    int32_t index = 0;
    T* prev = nullptr;
    T* next = nullptr;
};

template <class T>
class ChunkedRecordPool {
    static_assert(std::is_trivially_destructible_v<T>, "pooled records are plain data");
    static_assert(std::is_same_v<decltype(T::tail), BRecordTail<T>>, "a pooled record ends with its BRecordTail");

public:
    struct Chunk {
        BHeapMem block; // the records
        int32_t count = 0;
        Chunk* next = nullptr;
        // The pool index of the chunk's first record.
        int32_t firstIndex = 0;
        // The records from this one on have not been initialised yet.
        int32_t untouched = 0;
    };

    // Empty: no chunk, capacity 0.
    ChunkedRecordPool() noexcept = default;
    ~ChunkedRecordPool() { clear(); }
    ChunkedRecordPool(const ChunkedRecordPool&) = delete;
    ChunkedRecordPool& operator=(const ChunkedRecordPool&) = delete;

    // Releases what the pool holds, then takes one chunk of `count` fresh
    // records: the chunk record from `chunkPool`, its block bound to it (null:
    // both from the heap). False, leaving the pool empty, when the memory
    // cannot be had.
    bool create(int32_t count, BPoolMem* chunkPool)
    {
        clear();
        Chunk* chunk = makeChunk(count, 0, chunkPool);
        if (!chunk)
            return false;
        first_ = chunk;
        chunkPool_ = chunkPool;
        capacity_ = count;
        return true;
    }

    // Sizes the pool to `count` records (voice count changes; never during
    // playback). Growing makes one chunk of (count - capacity) fresh records
    // with indices capacity .. count - 1 on the calling thread and links it
    // behind the last chunk, inside a synchronous engine job of `jobs` (null:
    // directly). Shrinking releases, in place and without a job, every chunk
    // behind the one in which the running record count reaches `count`;
    // records of the kept chunks beyond `count` stay unused. A pool without a
    // chunk is created first. False, changing nothing, when memory cannot be
    // had, `count` is negative, or a record of a chunk to release is still
    // in use (its free flag is 0). Control thread; shrinking only while the
    // audio thread cannot walk the pool (the caller holds the engine lock).
    bool resize(int32_t count, SyncJobExecutor* jobs)
    {
        if (count < 0)
            return false;
        if (!first_)
            return create(count, chunkPool_);
        if (count == capacity_)
            return true;
        if (count > capacity_)
            return grow(count, jobs);
        Chunk* keep = first_;
        int32_t sum = keep->count;
        while (sum < count && keep->next) {
            keep = keep->next;
            sum += keep->count;
        }
        for (const Chunk* c = keep->next; c; c = c->next) {
            const T* records = static_cast<const T*>(c->block.data());
            for (int32_t i = 0; i < c->untouched; ++i)
                if (records[i].tail.free == 0)
                    return false;
        }
        Chunk* chunk = keep->next;
        keep->next = nullptr;
        while (chunk) {
            Chunk* next = chunk->next;
            releaseChunk(chunk, chunkPool_);
            chunk = next;
        }
        capacity_ = count;
        return true;
    }

    // A chunk made ahead for growing the pool, so that one engine job can
    // link in the growth of many pools (a job each would wait out a block
    // each).
    struct Growth {
        Chunk* chunk = nullptr;
        Chunk* last = nullptr;
        int32_t count = 0;
    };
    // Makes the chunk that grows a pool with a chunk to `count` records, on
    // the calling thread. False, making nothing, when the pool has no chunk,
    // `count` is not above the capacity, or the memory cannot be had.
    bool prepareGrowth(int32_t count, Growth& growth)
    {
        growth = Growth{};
        if (!first_ || count <= capacity_)
            return false;
        Chunk* chunk = makeChunk(count - capacity_, capacity_, chunkPool_);
        if (!chunk)
            return false;
        Chunk* last = first_;
        while (last->next)
            last = last->next;
        growth = Growth{chunk, last, count};
        return true;
    }
    // Links in a prepared chunk: inside an engine job, or while the audio
    // thread cannot walk the pool. Never allocates.
    void attachGrowth(const Growth& growth) noexcept
    {
        if (!growth.chunk)
            return;
        growth.last->next = growth.chunk;
        capacity_ = growth.count;
    }

    // Releases every chunk and zeroes the lists and counts.
    void clear() noexcept
    {
        Chunk* chunk = first_;
        first_ = nullptr;
        while (chunk) {
            Chunk* next = chunk->next;
            releaseChunk(chunk, chunkPool_);
            chunk = next;
        }
        head_ = nullptr;
        tail_ = nullptr;
        counter_ = 0;
        inUse_ = 0;
        capacity_ = 0;
    }

    // Records in all chunks.
    int32_t capacity() const noexcept { return capacity_; }
    // Records in use (the in-use list).
    int32_t inUseCount() const noexcept { return inUse_; }
    const Chunk* firstChunk() const noexcept { return first_; }
    int32_t chunkCount() const noexcept
    {
        int32_t n = 0;
        for (const Chunk* c = first_; c; c = c->next)
            ++n;
        return n;
    }
    // The record at a pool index (0 .. capacity - 1), or null.
    T* record(int32_t index) const noexcept
    {
        for (Chunk* c = first_; c; c = c->next) {
            if (index < c->count)
                return index >= 0 ? touch(*c, index) : nullptr;
            index -= c->count;
        }
        return nullptr;
    }
    T* inUseHead() const noexcept { return head_; }
    T* inUseTail() const noexcept { return tail_; }
    // The head pointer itself, for a job that must read the head as it is
    // when the job runs.
    T* const& inUseHeadSlot() const noexcept { return head_; }

    // Takes a free record and links it into the in-use list: at the tail
    // when `before` is null, else in front of `before` (a record of the
    // in-use list; in front of the head it becomes the head). The search
    // starts at the cursor, runs to the capacity, then wraps from 0 to the
    // cursor, skipping records in use, so records are handed out round-robin
    // and one just given back is not reused at once while later ones are
    // free. An empty list always gives record 0 (cursor 1). The cursor moves
    // past the record taken and the changed flag is set. Null, changing
    // nothing, when every record up to the capacity is in use. Audio thread,
    // or under the engine lock; never allocates.
    T* allocate(T* before = nullptr) noexcept
    {
        if (capacity_ <= 0 || !first_)
            return nullptr;
        if (!head_) {
            T* record = this->record(0);
            if (!record)
                return nullptr;
            record->tail.free = 0;
            head_ = tail_ = record;
            counter_ = capacity_ > 1 ? 1 : 0;
            ++inUse_;
            flag_ = 1;
            return record;
        }
        // A shrink may have left the cursor past the capacity.
        const int32_t cursor = counter_ < capacity_ && counter_ >= 0 ? counter_ : 0;
        int32_t found = findFree(cursor, capacity_);
        if (found < 0)
            found = findFree(0, cursor);
        if (found < 0)
            return nullptr;
        T* record = this->record(found);
        record->tail.free = 0;
        if (before) {
            T* prev = before->tail.prev;
            record->tail.next = before;
            record->tail.prev = prev;
            if (prev)
                prev->tail.next = record;
            else
                head_ = record;
            before->tail.prev = record;
        } else {
            record->tail.prev = tail_;
            record->tail.next = nullptr;
            tail_->tail.next = record;
            tail_ = record;
        }
        flag_ = 1;
        ++inUse_;
        counter_ = (found + 1) % capacity_;
        return record;
    }
    // Where the next search for a free record starts.
    int32_t cursor() const noexcept { return counter_; }
    // Set by every allocation; cleared by whoever consumes it.
    bool changed() const noexcept { return flag_ != 0; }
    void clearChanged() noexcept { flag_ = 0; }

    // Appends a free record of the pool to the in-use list (it becomes the
    // tail, its free flag 0). Audio thread, or under the engine lock.
    void linkInUse(T* record) noexcept
    {
        record->tail.free = 0;
        record->tail.prev = tail_;
        record->tail.next = nullptr;
        if (tail_)
            tail_->tail.next = record;
        else
            head_ = record;
        tail_ = record;
        ++inUse_;
    }
    // Takes a record out of the in-use list (fixing head and tail), clears
    // both links and sets its free flag. A record already free is left
    // alone. Same threads as linkInUse.
    void unlinkInUse(T* record) noexcept
    {
        if (record->tail.free)
            return;
        T* prev = record->tail.prev;
        T* next = record->tail.next;
        if (prev)
            prev->tail.next = next;
        else
            head_ = next;
        if (next)
            next->tail.prev = prev;
        else
            tail_ = prev;
        record->tail.prev = nullptr;
        record->tail.next = nullptr;
        record->tail.free = 1;
        if (inUse_ > 0)
            --inUse_;
    }

private:
    // The first free record's index in from .. to - 1, walking the chunks
    // once; -1 when there is none. A record not initialised yet is free.
    int32_t findFree(int32_t from, int32_t to) const noexcept
    {
        int32_t base = 0;
        for (const Chunk* c = first_; c && base < to; base += c->count, c = c->next) {
            const T* records = static_cast<const T*>(c->block.data());
            const int32_t end = to - base < c->count ? to - base : c->count;
            for (int32_t i = from > base ? from - base : 0; i < end; ++i)
                if (i >= c->untouched || records[i].tail.free)
                    return base + i;
        }
        return -1;
    }

    // Record `i` of `chunk`, the records up to it initialised first where
    // no lookup reached them yet.
    static T* touch(Chunk& chunk, int32_t i) noexcept
    {
        auto* records = static_cast<T*>(chunk.block.data());
        for (; chunk.untouched <= i; ++chunk.untouched) {
            T* record = ::new (static_cast<void*>(records + chunk.untouched)) T;
            record->tail.index = chunk.firstIndex + chunk.untouched;
        }
        return records + i;
    }

    // A chunk of `count` fresh records whose indices start at `firstIndex`
    // (initialised as lookups reach them):
    // the chunk record from `pool`, its block bound to it (null: both from
    // the heap). Null when the memory cannot be had or count is negative.
    static Chunk* makeChunk(int32_t count, int32_t firstIndex, BPoolMem* pool)
    {
        const uint64_t bytes = sizeof(T) * static_cast<uint64_t>(count < 0 ? 0 : count);
        if (count < 0 || bytes > 0xFFFFFFFFull)
            return nullptr;
        void* raw = pool ? pool->alloc(sizeof(Chunk)) : ::operator new(sizeof(Chunk), std::nothrow);
        if (!raw)
            return nullptr;
        auto* chunk = ::new (raw) Chunk;
        chunk->block.setPool(pool);
        if (count > 0 && chunk->block.alloc(static_cast<uint32_t>(bytes), true) != kHeapOk) {
            releaseChunk(chunk, pool);
            return nullptr;
        }
        chunk->firstIndex = firstIndex;
        chunk->count = count;
        return chunk;
    }

    bool grow(int32_t count, SyncJobExecutor* jobs)
    {
        Growth growth;
        if (!prepareGrowth(count, growth))
            return false;
        auto attach = [this, growth]() noexcept { attachGrowth(growth); };
        if (jobs)
            jobs->runSync(attach);
        else
            attach();
        return true;
    }

    static void releaseChunk(Chunk* chunk, BPoolMem* pool) noexcept
    {
        chunk->block.free();
        chunk->~Chunk();
        if (pool)
            pool->free(chunk);
        else
            ::operator delete(chunk);
    }

    Chunk* first_ = nullptr;
    BPoolMem* chunkPool_ = nullptr;
    T* head_ = nullptr;
    T* tail_ = nullptr;
    int32_t counter_ = 0;
    int32_t inUse_ = 0;
    int32_t capacity_ = 0;
    uint8_t flag_ = 0;
};
