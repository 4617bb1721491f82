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
// Threads: create and clear run while no other thread uses the pool (engine
// construction, or under the engine lock).

#include "engine/base/heap_mem.h"
#include "engine/base/pool_mem.h"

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
        const uint64_t bytes = sizeof(T) * static_cast<uint64_t>(count < 0 ? 0 : count);
        if (count < 0 || bytes > 0xFFFFFFFFull)
            return false;
        void* raw = chunkPool ? chunkPool->alloc(sizeof(Chunk)) : ::operator new(sizeof(Chunk), std::nothrow);
        if (!raw)
            return false;
        auto* chunk = ::new (raw) Chunk;
        chunk->block.setPool(chunkPool);
        if (count > 0 && chunk->block.alloc(static_cast<uint32_t>(bytes), true) != kHeapOk) {
            releaseChunk(chunk, chunkPool);
            return false;
        }
        auto* records = static_cast<T*>(chunk->block.data());
        for (int32_t i = 0; i < count; ++i) {
            T* record = ::new (static_cast<void*>(records + i)) T;
            record->tail.index = i;
        }
        chunk->count = count;
        first_ = chunk;
        chunkPool_ = chunkPool;
        capacity_ = count;
        return true;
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
        for (const Chunk* c = first_; c; c = c->next) {
            if (index < c->count)
                return index >= 0 ? static_cast<T*>(c->block.data()) + index : nullptr;
            index -= c->count;
        }
        return nullptr;
    }
    T* inUseHead() const noexcept { return head_; }
    T* inUseTail() const noexcept { return tail_; }

private:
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
