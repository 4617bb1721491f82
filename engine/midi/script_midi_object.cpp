/*
 * Holds the pool-backed lists under the script MIDI buffer and the storage made of them. The
 * storage owns one block of records, and its other three lists only point into that block: live
 * records by position, live records by id, and free slots. The block therefore must not move once
 * build has filled the lists, and later edits use insertAt and eraseAt, which shift elements
 * without allocating.
 */
#include "script_midi_object.h"

#include "engine/memory/pool_mem.h"
#include "engine/parameters/external_source_index.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

// Grows by doubling from 4 elements. Growth moves the block, so pointers into the list are lost; a
// failed allocation returns false with the list unchanged.
template <class T>
bool BPooledList<T>::push(const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>, "pooled lists move their elements bytewise");
    if (end_ == capacity_) {
        const std::size_t count = size();
        const std::size_t grown = std::max<std::size_t>(4, count * 2);
        if (!pool_)
            return false;
        T* fresh = static_cast<T*>(pool_->alloc(grown * sizeof(T)));
        if (!fresh)
            return false;
        if (count)
            std::memcpy(fresh, begin_, count * sizeof(T));
        if (begin_)
            pool_->free(begin_);
        begin_ = fresh;
        end_ = fresh + count;
        capacity_ = fresh + grown;
    }
    *end_++ = value;
    return true;
}

template <class T>
bool BPooledList<T>::reserve(std::size_t count)
{
    if (count <= capacity())
        return true;
    // Keeps the byte size within 32 bits: for int64_t at most 536870911 elements.
    if (!pool_ || count > UINT32_MAX / sizeof(T))
        return false;
    T* fresh = static_cast<T*>(pool_->alloc(count * sizeof(T)));
    if (!fresh)
        return false;
    const std::size_t kept = size();
    if (kept)
        std::memcpy(fresh, begin_, kept * sizeof(T));
    if (begin_)
        pool_->free(begin_);
    begin_ = fresh;
    end_ = fresh + kept;
    capacity_ = fresh + count;
    return true;
}

// The pool stays set, so the list can be filled again.
template <class T>
void BPooledList<T>::release() noexcept
{
    if (begin_ && pool_)
        pool_->free(begin_);
    begin_ = end_ = capacity_ = nullptr;
}

template <class T>
BPooledList<T>& BPooledList<T>::operator=(BPooledList&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    // The pool comes along with the block, which has to be freed where it was allocated.
    pool_ = other.pool_;
    begin_ = std::exchange(other.begin_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    capacity_ = std::exchange(other.capacity_, nullptr);
    return *this;
}

// Copies into the list's own pool and reuses a block that is large enough. If the allocation fails
// the list ends up empty, which the caller can tell only by its size.
template <class T>
BPooledList<T>& BPooledList<T>::operator=(const BPooledList& other)
{
    if (this == &other)
        return *this;
    const std::size_t count = other.size();
    if (capacity() < count) {
        release();
        if (count == 0 || !pool_)
            return *this;
        begin_ = static_cast<T*>(pool_->alloc(count * sizeof(T)));
        if (!begin_) {
            end_ = capacity_ = nullptr;
            return *this;
        }
        capacity_ = begin_ + count;
    }
    if (count)
        std::memcpy(begin_, other.begin_, count * sizeof(T));
    end_ = begin_ + count;
    return *this;
}

// Fails on a full list instead of growing; an index equal to the size appends.
template <class T>
bool BPooledList<T>::insertAt(std::size_t index, const T& value) noexcept
{
    if (end_ == capacity_ || index > size())
        return false;
    std::memmove(static_cast<void*>(begin_ + index + 1), static_cast<const void*>(begin_ + index),
                 (size() - index) * sizeof(T));
    begin_[index] = value;
    ++end_;
    return true;
}

template <class T>
void BPooledList<T>::eraseAt(std::size_t index) noexcept
{
    if (index >= size())
        return;
    std::memmove(static_cast<void*>(begin_ + index), static_cast<const void*>(begin_ + index + 1),
                 (size() - index - 1) * sizeof(T));
    --end_;
}

// The member bodies live in this source file, so an element type used elsewhere has to be
// instantiated here to link.
template class BPooledList<int64_t>;
template class BPooledList<BExternalSourceEntry>;
template class BPooledList<BScriptMidiEvent>;
template class BPooledList<BScriptMidiEvent*>;

// Expects live in position order, as only byId is sorted here. The pointers must not lead into
// this same storage, since it is released before they are read.
bool BScriptMidiStorage::build(BScriptMidiEvent* const* live, std::size_t count, std::size_t capacity)
{
    release();
    capacity = std::max(capacity, count);
    if (capacity == 0)
        return true;
    // Reserving everything first means the pushes below cannot fail or move the records already
    // pointed at.
    if (!records.reserve(capacity) || !byPosition.reserve(capacity) || !byId.reserve(capacity)
        || !unused.reserve(capacity)) {
        release();
        return false;
    }
    for (std::size_t i = 0; i < capacity; ++i)
        records.push(i < count ? *live[i] : BScriptMidiEvent{});
    BScriptMidiEvent* first = records.begin();
    for (std::size_t i = 0; i < count; ++i) {
        first[i].removed = 0;
        byPosition.push(first + i);
        byId.push(first + i);
    }
    std::sort(byId.begin(), byId.end(), BScriptMidiObject::idLess);
    // Popped from the end: the lowest free slot first.
    for (std::size_t i = capacity; i > count; --i) {
        // Example: capacity 5 with 3 live records pushes slot 4, then slot 3, so slot 3 is taken
        // first.
        first[i - 1].removed = 1;
        unused.push(first + i - 1);
    }
    return true;
}

// The pointer lists stay valid because the record blocks change owner without being copied.
void BScriptMidiStorage::swap(BScriptMidiStorage& other) noexcept
{
    std::swap(records, other.records);
    std::swap(byPosition, other.byPosition);
    std::swap(byId, other.byId);
    std::swap(unused, other.unused);
}

void BScriptMidiStorage::release() noexcept
{
    unused.release();
    byId.release();
    byPosition.release();
    records.release();
}

BScriptMidiObject::BScriptMidiObject(BPoolMem* pool) : storage(pool)
{
    name.setPool(pool);
    name = "Untitled";
}

BScriptMidiObject::~BScriptMidiObject()
{
    storage.release();
    name.release();
}
