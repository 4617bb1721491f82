#include "script_midi_object.h"

#include "engine/base/pool_mem.h"
#include "engine/parameters/external_source_index.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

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
    pool_ = other.pool_;
    begin_ = std::exchange(other.begin_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    capacity_ = std::exchange(other.capacity_, nullptr);
    return *this;
}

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

template class BPooledList<int64_t>;
template class BPooledList<BExternalSourceEntry>;

BScriptMidiObject::BScriptMidiObject(BPoolMem* pool)
    : lists{BPooledList<int64_t>(pool), BPooledList<int64_t>(pool), BPooledList<int64_t>(pool),
            BPooledList<int64_t>(pool)}
{
    name.setPool(pool);
    name = "Untitled";
}

BScriptMidiObject::~BScriptMidiObject()
{
    for (int32_t i = kLists - 1; i >= 0; --i)
        lists[i].release();
    name.release();
}
