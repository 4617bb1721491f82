#pragma once
// BPoolAllocator: a standard-library allocator over a BPoolMem, so that a
// container's storage comes from an engine pool (the script processors'
// containers use the engine's script pool). A null pool serves from the
// heap. An exhausted pool throws std::bad_alloc, as any allocator does.
//
// Threads: as the pool; copies share it. Two allocators are equal when they
// use the same pool, so storage always goes back where it came from.

#include "engine/memory/pool_mem.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

template <class T>
class BPoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    BPoolAllocator() noexcept = default;
    explicit BPoolAllocator(BPoolMem* pool) noexcept : pool_(pool) {}
    template <class U>
    BPoolAllocator(const BPoolAllocator<U>& other) noexcept : pool_(other.pool())
    {
    }

    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= 16, "pool blocks are 16-byte aligned");
        if (!pool_)
            return std::allocator<T>().allocate(count);
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void* block = pool_->alloc(count * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) noexcept
    {
        if (!pool_)
            std::allocator<T>().deallocate(block, count);
        else
            pool_->free(block);
    }

    BPoolMem* pool() const noexcept { return pool_; }

    template <class U>
    bool operator==(const BPoolAllocator<U>& other) const noexcept
    {
        return pool_ == other.pool();
    }

private:
    BPoolMem* pool_ = nullptr;
};
