#pragma once
// A chunked pool of objects of one type, from which the product-info
// database takes its records.
//
// The pool holds chunks of `blockCount` slots each and a free list used as a
// stack from its end. Growing adds a chunk and makes a new free list: the new
// chunk's slots in ascending address order, then the old free slots in their
// old order, so the older free slots are taken first, then the new chunk from
// its highest slot down. Taking a slot when fewer than `lowWaterMark` free
// slots remain afterwards calls the refill callback (which normally grows the
// pool); an empty free list gives null.
//
// Objects the owner registers in the live set (make() does) are destroyed
// with the pool. Releasing destroys an object and returns its slot to the
// end of the free list; it never allocates (the free list keeps room for
// every slot).
//
// Thread safety: none; the owner serialises every call.

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace QV::Pelvar {

class MemoryPoolBase {
public:
    using Refill = std::function<void(MemoryPoolBase& pool)>;

    MemoryPoolBase(Refill refill, std::int32_t blockCount, std::int32_t lowWaterMark)
        : refill_(std::move(refill))
        , blockCount_(blockCount > 0 ? blockCount : 1)
        , lowWaterMark_(lowWaterMark)
    {
    }
    MemoryPoolBase(const MemoryPoolBase&) = delete;
    MemoryPoolBase& operator=(const MemoryPoolBase&) = delete;

    // Adds one chunk; leaves the pool as it was when memory runs out.
    virtual void grow() = 0;
    virtual ~MemoryPoolBase() = default;

    std::int32_t blockCount() const { return blockCount_; }
    std::int32_t lowWaterMark() const { return lowWaterMark_; }

protected:
    Refill refill_;
    std::int32_t blockCount_;
    std::int32_t lowWaterMark_;
};

template <class T>
class MemoryPool final : public MemoryPoolBase {
public:
    // Stores the settings, then grows once.
    MemoryPool(Refill refill, std::int32_t blockCount, std::int32_t lowWaterMark)
        : MemoryPoolBase(std::move(refill), blockCount, lowWaterMark)
    {
        grow();
    }

    ~MemoryPool() override
    {
        while (!live_.empty())
            release(*live_.begin());
        freeList_.clear();
        for (T* chunk : chunks_)
            std::allocator<T>().deallocate(chunk, std::size_t(blockCount_));
        refill_ = nullptr;
    }

    void grow() override
    {
        const std::size_t count = std::size_t(blockCount_);
        try {
            std::vector<T*> next;
            next.reserve((chunks_.size() + 1) * count);
            chunks_.reserve(chunks_.size() + 1);
            T* chunk = std::allocator<T>().allocate(count);
            for (std::size_t i = 0; i < count; ++i)
                next.push_back(chunk + i);
            next.insert(next.end(), freeList_.begin(), freeList_.end());
            chunks_.push_back(chunk);
            freeList_.swap(next);
        } catch (const std::bad_alloc&) {
            // The free list stays; a take from an empty list gives null.
        }
    }

    // Raw memory for one object (not constructed), or null.
    T* take()
    {
        if (freeList_.empty())
            return nullptr;
        T* slot = freeList_.back();
        freeList_.pop_back();
        if (std::int64_t(freeList_.size()) < lowWaterMark_ && refill_)
            refill_(*this);
        return slot;
    }
    T* allocate() { return take(); }

    // Takes a slot, constructs an object in it and registers it as live;
    // null, constructing nothing, when the pool gives no slot.
    template <class... Args>
    T* make(Args&&... args)
    {
        T* slot = take();
        if (slot == nullptr)
            return nullptr;
        T* object = nullptr;
        try {
            object = ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
            live_.insert(object);
        } catch (...) {
            if (object)
                object->~T();
            freeList_.push_back(slot);
            throw;
        }
        return object;
    }

    // Registers an object the caller constructed in a slot of this pool.
    void registerLive(T* object) { live_.insert(object); }

    // Removes the object from the live set, destroys it and puts its slot
    // back at the end of the free list. Null does nothing.
    void release(T* object)
    {
        if (object == nullptr)
            return;
        live_.erase(object);
        object->~T();
        freeList_.push_back(object);
    }

    std::size_t freeCount() const { return freeList_.size(); }
    std::size_t liveCount() const { return live_.size(); }
    std::size_t chunkCount() const { return chunks_.size(); }

private:
    std::vector<T*> chunks_;
    std::vector<T*> freeList_;
    std::set<T*> live_;
};

} // namespace QV::Pelvar
