#pragma once
// Parameter blocks in a page pool: arrays of blocks constructed in place,
// their texts bound to the same pool, and the get-or-create of a slot table.
// An exhausted pool is an answer (null), never a crash.
//
// Threads: control thread (the pool takes its own lock).

#include "engine/serialisation/ser_errors.h"

#include "engine/memory/pool_mem.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <system_error>

namespace SER {

// A read that needs a block the pool cannot give. The file is not at fault:
// the code is the one the loader gives failures that are not the file's.
class BPoolExhausted : public BSerError {
public:
    BPoolExhausted() : BSerError("out of memory", 11) {}
};

} // namespace SER

template <class Block>
Block* allocateBlockArray(BPoolMem* pool, size_t count) noexcept
{
    static_assert(alignof(Block) <= 16, "pool blocks are 16-byte aligned");
    if (!pool || count == 0 || count > SIZE_MAX / sizeof(Block))
        return nullptr;
    void* memory = nullptr;
    try {
        memory = pool->allocZeroed(count * sizeof(Block));
    } catch (const std::system_error&) {
        return nullptr;
    }
    if (!memory)
        return nullptr;
    Block* first = static_cast<Block*>(memory);
    for (size_t i = 0; i < count; ++i) {
        new (first + i) Block();
        first[i].setStringPool(pool);
    }
    return first;
}

template <class Block>
void freeBlockArray(BPoolMem* pool, Block* first, size_t count) noexcept
{
    if (!first)
        return;
    for (size_t i = 0; i < count; ++i)
        first[i].~Block();
    try {
        pool->free(first);
    } catch (const std::system_error&) {
        // The pool's lock failed: the block stays with the pool until it is
        // released as a whole.
    }
}

// The get-or-create of a slot: a new block when the slot is empty, then the
// block's reset. Null for an index outside the table or an exhausted pool.
template <class Block>
Block* resetBlockSlot(std::span<Block*> slots, int index, BPoolMem* pool) noexcept
{
    if (index < 0 || size_t(index) >= slots.size())
        return nullptr;
    Block*& slot = slots[size_t(index)];
    if (!slot)
        slot = allocateBlockArray<Block>(pool, 1);
    if (slot)
        slot->reset();
    return slot;
}
