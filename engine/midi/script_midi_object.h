#pragma once
// BScriptMidiObject: the MIDI object the scripts of the multi (one, owned by
// the rack) and of each instrument (one per program) read and write MIDI
// files through: a name, five cursor words and four lists. Its storage comes
// from the engine's page pool, so that the object gives nothing to the heap.
// Built only through BPoolMem::allocateArray with that pool as argument;
// destroyed by its owner (BPoolMem::deleteObject).
//
// Threads: control thread and the "Script" thread, under the slot lock.

#include "engine/base/bstring.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class BPoolMem;

// A list on a page pool: begin, end and capacity of one pool block. It grows
// by doubling; storage goes back to the same pool.
template <class T>
class BPooledList {
public:
    explicit BPooledList(BPoolMem* pool = nullptr) noexcept : pool_(pool) {}
    ~BPooledList() { release(); }
    BPooledList(const BPooledList&) = delete;
    BPooledList(BPooledList&& other) noexcept { *this = std::move(other); }
    // Frees this list's storage, takes the other's pool and storage and
    // leaves the other empty. Self-assignment changes nothing.
    BPooledList& operator=(BPooledList&& other) noexcept;
    // Reuses this list's storage when it is large enough, otherwise frees it
    // and takes new storage from this list's pool; when the pool has no room
    // the list is left empty. Self-assignment changes nothing.
    BPooledList& operator=(const BPooledList& other);

    // Appends; false (the list unchanged) when the pool has no room.
    bool push(const T& value);
    // Room for at least `count` elements in one block, the elements kept;
    // false (the list unchanged) when the pool has no room or there is no
    // pool.
    bool reserve(std::size_t count);
    // Drops the last element (nothing for an empty list); the storage stays.
    void popBack() noexcept
    {
        if (end_ != begin_)
            --end_;
    }
    // Gives the storage back to the pool; the list is empty without storage.
    void release() noexcept;

    BPoolMem* pool() const noexcept { return pool_; }
    T* begin() const noexcept { return begin_; }
    T* end() const noexcept { return end_; }
    std::size_t size() const noexcept { return std::size_t(end_ - begin_); }
    std::size_t capacity() const noexcept { return std::size_t(capacity_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }

private:
    BPoolMem* pool_ = nullptr;
    T* begin_ = nullptr;
    T* end_ = nullptr;
    T* capacity_ = nullptr;
};

class BScriptMidiObject {
public:
    static constexpr int32_t kLists = 4;

    // Name "Untitled" on `pool`, cursors -1, four empty lists on `pool`.
    explicit BScriptMidiObject(BPoolMem* pool);
    // Releases the fourth, third, second and first list, then the name.
    ~BScriptMidiObject();
    BScriptMidiObject(const BScriptMidiObject&) = delete;
    BScriptMidiObject& operator=(const BScriptMidiObject&) = delete;

    BString name;
    // [0]: the current event id of the scripts' event navigation.
    int32_t cursor[5] = {-1, -1, -1, -1, -1};
    // The MIDI file's events as the script operations keep them.
    BPooledList<int64_t> lists[kLists];
};
