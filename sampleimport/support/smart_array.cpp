/*
 * Keeps arrays of plain elements in zero-filled heap blocks and reports bad ranges to AssertFailed
 * instead of touching memory outside the block. Block copies pass through transfer or copyString,
 * which check the target range before they write. Edits that change the size either call
 * ResizePreserve or build a complete new block and hand it to adopt, which frees the old one.
 * Blocks come from calloc and realloc and go back through free, so storage from new must not be
 * mixed in. Pointer and count have to change together, since each later check trusts the count.
 */
#include "sampleimport/support/smart_array.h"

#include "sampleimport/support/assert_failed.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>

namespace morvex {

namespace {

// Passed to AssertFailed where a file name is expected; the line numbers that go with it are those
// of this file.
constexpr const char* kSmartArraySource = "sampleimport/BasicHeaders";

// Has no general body: an element type needs its own specialisation here before the class
// templates can be instantiated for it.
template <typename T>
constexpr const char* elementName();
template <>
constexpr const char* elementName<unsigned char>() { return "unsigned char"; }
template <>
constexpr const char* elementName<int>() { return "int"; }

// Reports under the name "<Class><element>::<member>" without allocating.
template <typename T>
void reportMember(const char* className, const char* member, int line) noexcept
{
    // snprintf cuts a longer name at 127 characters and still terminates it, so the report needs
    // no heap even after a failed allocation.
    char name[128];
    std::snprintf(name, sizeof name, "%s<%s>::%s", className, elementName<T>(), member);
    AssertFailed(kSmartArraySource, name, line);
}

template <typename T>
bool overlaps(const T* a, uint64_t aCount, const T* b, uint64_t bCount) noexcept
{
    if (!a || !b || aCount == 0 || bCount == 0)
        return false;
    // Compared as integers because ordering pointers into unrelated blocks with < is unspecified
    // in C++. The ranges are half-open: 4 ints at address 1000 end at 1016, so a source that
    // starts at 1016 does not overlap.
    const auto aBegin = reinterpret_cast<std::uintptr_t>(a);
    const auto bBegin = reinterpret_cast<std::uintptr_t>(b);
    return aBegin < bBegin + bCount * sizeof(T) && bBegin < aBegin + aCount * sizeof(T);
}

} // namespace

// ---- SmartBasicArray ----

template <typename T>
SmartBasicArray<T>::~SmartBasicArray()
{
    std::free(data_);
}

// The scratch element is shared by all arrays of the same element type on one thread, so a
// reference from one miss is reset by the next miss. Being thread_local, it is not a data race
// between threads that miss at the same time.
template <typename T>
T& SmartBasicArray<T>::outside(uint64_t) const noexcept
{
    static_assert(std::is_trivially_copyable_v<T>);
    reportMember<T>("SmartBasicArray", "operator []", __LINE__);
    // Zeroed on every miss so that a write through an earlier miss never
    // shows up in a later read.
    thread_local T scratch {};
    scratch = T {};
    return scratch;
}

template <typename T>
bool SmartBasicArray<T>::rangeInside(uint64_t index, uint64_t count, const char* function, int line) const noexcept
{
    // Subtracting from the size avoids the wrap that index + count could suffer. With size 10 and
    // index 8, count 2 passes and count 3 fails. An index equal to the size fails even for count
    // 0, which is why callers deal with count 0 first.
    if (index < size_ && count <= size_ - index)
        return true;
    reportMember<T>("SmartBasicArray", function, line);
    return false;
}

// The order of checks matters: an empty copy returns before the null and range tests, so it is
// silent even with a null source or an index at the end.
template <typename T>
void SmartBasicArray<T>::transfer(uint64_t index, const T* source, uint64_t count, bool mayOverlap,
                                  const char* function, int line) noexcept
{
    if (count == 0)
        return;
    if (!source) {
        reportMember<T>("SmartBasicArray", function, line);
        return;
    }
    if (!rangeInside(index, count, function, line))
        return;
    // The source is tested against the whole block, not just the target range, so copying between
    // two separate parts of one array through CopyMem is reported as well. The copy still takes
    // place, through memmove.
    if (!mayOverlap && overlaps(data_, size_, source, count)) {
        reportMember<T>("SmartBasicArray", function, line);
        mayOverlap = true;
    }
    if (mayOverlap)
        std::memmove(data_ + index, source, count * sizeof(T));
    else
        std::memcpy(data_ + index, source, count * sizeof(T));
}

template <typename T>
void SmartBasicArray<T>::CopyMem(uint64_t index, const T* source, uint64_t count) noexcept
{
    transfer(index, source, count, false, "CopyMem", __LINE__);
}

template <typename T>
void SmartBasicArray<T>::CopyMem(uint64_t index, const SmartBasicArray& source, uint64_t sourceIndex,
                                 uint64_t count) noexcept
{
    // The source range is checked before its address is formed. Count 0 is skipped here because
    // rangeInside would report it for an empty source.
    if (count > 0 && source.rangeInside(sourceIndex, count, "CopyMem", __LINE__))
        transfer(index, source.data_ + sourceIndex, count, false, "CopyMem", __LINE__);
}

template <typename T>
void SmartBasicArray<T>::MoveMem(uint64_t index, const T* source, uint64_t count) noexcept
{
    transfer(index, source, count, true, "MoveMem", __LINE__);
}

template <typename T>
void SmartBasicArray<T>::MoveMem(uint64_t index, const SmartBasicArray& source, uint64_t sourceIndex,
                                 uint64_t count) noexcept
{
    if (count > 0 && source.rangeInside(sourceIndex, count, "MoveMem", __LINE__))
        transfer(index, source.data_ + sourceIndex, count, true, "MoveMem", __LINE__);
}

template <typename T>
void SmartBasicArray<T>::CopyString(uint64_t index, const char* text, uint64_t length) noexcept
    requires std::same_as<T, unsigned char>
{
    copyString(index, text, length);
}

template <typename T>
void SmartBasicArray<T>::copyString(uint64_t index, const char* text, uint64_t length) noexcept
{
    if (length == 0)
        return;
    if (!text) {
        reportMember<T>("SmartBasicArray", "CopyString", __LINE__);
        return;
    }
    if (!rangeInside(index, length, "CopyString", __LINE__))
        return;
    // Looks for a terminator within the first `length` bytes. For "RIFF" with length 8 it is found
    // at offset 4, so 4 characters are copied and the other 4 bytes of the field become zero. With
    // no terminator in that span, all `length` bytes are text.
    const char* end = static_cast<const char*>(std::memchr(text, 0, length));
    const uint64_t available = end ? static_cast<uint64_t>(end - text) : length;
    if (available < length)
        reportMember<T>("SmartBasicArray", "CopyString", __LINE__);
    std::memmove(data_ + index, text, available);
    std::memset(data_ + index + available, 0, length - available);
}

template <typename T>
void SmartBasicArray<T>::CopyString(uint64_t index, const char* text) noexcept
    requires std::same_as<T, unsigned char>
{
    if (!text) {
        reportMember<T>("SmartBasicArray", "CopyString", __LINE__);
        return;
    }
    copyString(index, text, std::strlen(text));
}

template <typename T>
void SmartBasicArray<T>::ZeroMem(uint64_t index, uint64_t count) noexcept
{
    if (count == 0)
        return;
    if (!rangeInside(index, count, "ZeroMem", __LINE__))
        return;
    std::memset(data_ + index, 0, count * sizeof(T));
}

// ---- SmartArray ----

template <typename T>
T* SmartArray<T>::newBlock(uint64_t n)
{
    // Null stands for an empty array, so callers must not take it for a failure; failures throw.
    if (n == 0)
        return nullptr;
    // The largest block any allocator can hand out; beyond it (including a
    // byte count that would wrap) the request fails like an exhausted heap.
    if (n > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T))
        throw std::bad_alloc();
    // calloc supplies the zero fill that growing relies on for its added elements.
    void* block = std::calloc(static_cast<std::size_t>(n), sizeof(T));
    if (!block)
        throw std::bad_alloc();
    return static_cast<T*>(block);
}

// Ownership of `block` passes to the array. It must not be the current block, which is freed
// first. A null block forces the size to 0 whatever `n` says, which keeps pointer and size in
// step.
template <typename T>
void SmartArray<T>::adopt(T* block, uint64_t n) noexcept
{
    std::free(this->data_);
    this->data_ = block;
    this->size_ = block ? n : 0;
}

template <typename T>
SmartArray<T>::SmartArray(const SmartArray& other) : SmartBasicArray<T>()
{
    other.CopyTo(*this);
}

// The old contents are released before the copy is allocated, so if that allocation fails this
// array ends up empty rather than unchanged.
template <typename T>
SmartArray<T>& SmartArray<T>::operator=(const SmartArray& other)
{
    if (this != &other)
        other.CopyTo(*this);
    return *this;
}

template <typename T>
SmartArray<T>::SmartArray(SmartArray&& other) noexcept : SmartBasicArray<T>()
{
    // The members start as null and 0, so the swap takes over the block and leaves `other` empty.
    std::swap(this->data_, other.data_);
    std::swap(this->size_, other.size_);
}

template <typename T>
SmartArray<T>& SmartArray<T>::operator=(SmartArray&& other) noexcept
{
    if (this != &other) {
        // Must come before the swaps: it frees the old block here, and `other` then receives null
        // and 0 instead of this array's former contents.
        Clear();
        std::swap(this->data_, other.data_);
        std::swap(this->size_, other.size_);
    }
    return *this;
}

template <typename T>
void SmartArray<T>::Clear() noexcept
{
    if (!this->data_)
        return;
    // A block with size 0 breaks the class's own rule, so it is reported, but it is still freed
    // below.
    if (this->size_ == 0)
        reportMember<T>("SmartArray", "Clear", __LINE__);
    adopt(nullptr, 0);
}

template <typename T>
void SmartArray<T>::Allocate(uint64_t n)
{
    // Freeing first means the old and new blocks are not held at the same time, at the price of
    // losing the contents when newBlock throws.
    Clear();
    adopt(newBlock(n), n);
}

template <typename T>
void SmartArray<T>::ResizePreserve(uint64_t n)
{
    if (n == this->size_)
        return;
    if (n > 0 && n < this->size_ && this->data_) {
        // Shrinking keeps the block: no fresh pages and no copy (a large
        // block is trimmed where it lies).
        if (T* kept = static_cast<T*>(std::realloc(this->data_, static_cast<std::size_t>(n) * sizeof(T)))) {
            this->data_ = kept;
            this->size_ = n;
            return;
        }
    }
    // Growing takes a new block rather than realloc, because realloc would leave the added
    // elements uninitialised. For n = 0 the block is null and adopt just frees the old one.
    T* block = newBlock(n);
    if (this->size_ > 0) {
        if (!this->data_)
            reportMember<T>("SmartArray", "ResizePreserve", __LINE__);
        else if (block)
            std::memcpy(block, this->data_, std::min(this->size_, n) * sizeof(T));
    }
    adopt(block, n);
}

template <typename T>
void SmartArray<T>::CopyTo(SmartArray& target) const
{
    if (&target == this)
        return;
    target.SetSize(this->size_);
    if (this->size_ > 0)
        std::memcpy(target.data_, this->data_, this->size_ * sizeof(T));
}

template <typename T>
void SmartArray<T>::Append(const SmartArray& other)
{
    AppendPadded(other, false);
}

template <typename T>
void SmartArray<T>::AppendPadded(const SmartArray& other, bool pad)
{
    const uint64_t oldSize = this->size_;
    // Read before resizing, because other.size_ changes too when `other` is this array.
    const uint64_t added = other.size_;
    if (added == 0)
        return;
    // Padding rounds the added count, not the total: 5 elements added to 3 give 3 + 6 = 9, while 4
    // added elements stay 4.
    ResizePreserve(oldSize + (pad ? (added + 1) / 2 * 2 : added));
    // When other is this array its elements are now the first oldSize of
    // the new block, which do not overlap the appended range.
    std::memcpy(this->data_ + oldSize, other.data_, added * sizeof(T));
}

template <typename T>
void SmartArray<T>::Grow(int32_t n)
{
    if (n < 0) {
        reportMember<T>("SmartArray", "Grow", __LINE__);
        return;
    }
    ResizePreserve(this->size_ + static_cast<uint64_t>(n));
}

template <typename T>
void SmartArray<T>::PadToMultiple(int32_t m)
{
    if (m < 1) {
        reportMember<T>("SmartArray", "PadToMultiple", __LINE__);
        return;
    }
    // With size 10 and m = 4 the rest is 2, and the new size is 10 + 4 - 2 = 12. An empty array
    // has rest 0 and stays empty.
    const uint64_t rest = this->size_ % static_cast<uint64_t>(m);
    if (rest != 0)
        ResizePreserve(this->size_ + static_cast<uint64_t>(m) - rest);
}

template <typename T>
void SmartArray<T>::RemoveRange(int32_t position, int32_t count)
{
    if (position < 0 || count < 0 || static_cast<uint64_t>(position) > this->size_) {
        reportMember<T>("SmartArray", "RemoveRange", __LINE__);
        return;
    }
    const uint64_t p = static_cast<uint64_t>(position);
    const uint64_t n = static_cast<uint64_t>(count);
    if (n == 0)
        return;
    if (n > this->size_ - p) {
        ResizePreserve(p);
        return;
    }
    // With size 10, position 4 and count 3, elements 7 to 9 move down to 4 to 6 and the size
    // becomes 7. The ranges can overlap, hence memmove; the move must precede the resize, which
    // drops the tail.
    std::memmove(this->data_ + p, this->data_ + p + n, (this->size_ - p - n) * sizeof(T));
    ResizePreserve(this->size_ - n);
}

template <typename T>
void SmartArray<T>::ReplaceRange(const SmartArray& source, int32_t position, int32_t count)
{
    if (&source == this) {
        // The copy keeps the source intact while this array is rewritten. Its address differs from
        // `this`, so the call recurses only once.
        const SmartArray copy(source);
        ReplaceRange(copy, position, count);
        return;
    }
    if (position < 0 || count < 0 || static_cast<uint64_t>(position) > this->size_) {
        reportMember<T>("SmartArray", "ReplaceRange", __LINE__);
        return;
    }
    const uint64_t p = static_cast<uint64_t>(position);
    uint64_t n = static_cast<uint64_t>(count);
    if (n > this->size_ - p) {
        reportMember<T>("SmartArray", "ReplaceRange", __LINE__);
        // Without this cut, the subtractions for the new size and the tail below could wrap below
        // zero.
        n = this->size_ - p;
    }
    const uint64_t s = source.size_;
    if (n == s) {
        if (s > 0)
            std::memcpy(this->data_ + p, source.data_, s * sizeof(T));
        return;
    }
    const uint64_t newSize = this->size_ - n + s;
    // Built completely before adopt, so a failed allocation leaves the array unchanged. With size
    // 10, position 4, count 2 and a source of 5, the new size is 13: 4 head elements, 5 from the
    // source, then the 4 old elements from index 6. The block is null when nothing remains.
    T* block = newBlock(newSize);
    if (block) {
        if (p > 0)
            std::memcpy(block, this->data_, p * sizeof(T));
        if (s > 0)
            std::memcpy(block + p, source.data_, s * sizeof(T));
        const uint64_t tail = this->size_ - p - n;
        if (tail > 0)
            std::memcpy(block + p + s, this->data_ + p + n, tail * sizeof(T));
    }
    adopt(block, newSize);
}

template <typename T>
int64_t SmartArray<T>::FindOrAddByte(T value, bool search)
{
    if (search) {
        for (uint64_t i = 0; i < this->size_; ++i) {
            if (this->data_[i] == value)
                return static_cast<int64_t>(i);
        }
    }
    // Each append reallocates and copies the whole array. The new element's index is not returned;
    // after -1 it is LastIndex().
    ResizePreserve(this->size_ + 1);
    this->data_[this->size_ - 1] = value;
    return -1;
}

template <typename T>
void SmartArray<T>::Reverse() noexcept
{
    if (this->size_ > 1)
        std::reverse(this->data_, this->data_ + this->size_);
}

// The header declares these instantiations extern, so other files link against the code generated
// here. A further element type needs a line here, an extern line there and an elementName
// specialisation.
template class SmartBasicArray<unsigned char>;
template class SmartBasicArray<int>;
template class SmartArray<unsigned char>;
template class SmartArray<int>;

} // namespace morvex
