#pragma once
// The import library's arrays: every file image, chunk, header and sample
// buffer of the readers, converters and writers lives in a
// SmartArray<unsigned char>; parameter tables use SmartArray<int>.
//
// The array owns one heap block of `size()` elements; `data()` is null
// exactly when `size()` is 0. New storage is always zero-filled.
//
// Nothing here throws on a broken precondition (an index outside the array,
// a range past its end, a negative position or count): the check is reported
// to AssertFailed and the operation either does nothing or works on the part
// that lies inside the array, as each operation says. No operation ever
// reads or writes outside the block. Only a failed allocation throws
// std::bad_alloc; the array is then left as the operation says.
//
// Threads: an array is used by one thread at a time.

#include <concepts>
#include <cstdint>

namespace morvex {

// The element view: access and block copies, no allocation.
template <typename T>
class SmartBasicArray {
public:
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    // Count of elements.
    uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // The element at `index`. An index at or past the size is reported and
    // gives a reference to a zeroed scratch element instead: a read gives 0,
    // a write goes nowhere.
    T& operator[](uint64_t index) noexcept { return index < size_ ? data_[index] : outside(index); }
    const T& operator[](uint64_t index) const noexcept { return index < size_ ? data_[index] : outside(index); }

    // Copies `count` elements from `source` to `index`. Count 0 does nothing.
    // A range not wholly inside the array is reported and nothing is copied.
    // A source that overlaps the block is reported and moved instead.
    void CopyMem(uint64_t index, const T* source, uint64_t count) noexcept;
    // The same from elements sourceIndex .. sourceIndex + count - 1 of
    // `source` (which may be this array); a source range outside `source`
    // is reported and nothing is copied.
    void CopyMem(uint64_t index, const SmartBasicArray& source, uint64_t sourceIndex, uint64_t count) noexcept;
    // The array form under the name the writers use.
    void CopyRange(uint64_t index, const SmartBasicArray& source, uint64_t sourceIndex, uint64_t count) noexcept
    {
        CopyMem(index, source, sourceIndex, count);
    }

    // Like CopyMem, for a source that may overlap this array's block.
    void MoveMem(uint64_t index, const T* source, uint64_t count) noexcept;
    void MoveMem(uint64_t index, const SmartBasicArray& source, uint64_t sourceIndex, uint64_t count) noexcept;

    // Copies `length` bytes of an 8-bit text to `index`, without a
    // terminating zero. Length 0 does nothing; a null text is reported. A
    // text shorter than `length` is reported and the field is completed with
    // zero bytes (nothing past its terminator is read).
    void CopyString(uint64_t index, const char* text, uint64_t length) noexcept
        requires std::same_as<T, unsigned char>;
    // The same with the text's own length.
    void CopyString(uint64_t index, const char* text) noexcept
        requires std::same_as<T, unsigned char>;

    // Sets `count` elements from `index` to 0 (reported and skipped when the
    // range is not inside the array).
    void ZeroMem(uint64_t index, uint64_t count) noexcept;

protected:
    SmartBasicArray() = default;
    ~SmartBasicArray();
    SmartBasicArray(const SmartBasicArray&) = delete;
    SmartBasicArray& operator=(const SmartBasicArray&) = delete;

    // True when [index, index + count) lies inside the array; reports the
    // failed check under `function` otherwise.
    bool rangeInside(uint64_t index, uint64_t count, const char* function, int line) const noexcept;

    T* data_ = nullptr;
    uint64_t size_ = 0;

private:
    T& outside(uint64_t index) const noexcept;
    // Copies `count` elements from `source` to `index` after the checks that
    // CopyMem and MoveMem share; reports under `function`.
    void transfer(uint64_t index, const T* source, uint64_t count, bool mayOverlap, const char* function,
                  int line) noexcept;
    // The body of both CopyString forms. Unconstrained, so that no call
    // inside a constrained member is checked again when a compiler
    // instantiates that member for an element type it excludes (clang 14
    // does so in the explicit instantiations).
    void copyString(uint64_t index, const char* text, uint64_t length) noexcept;
};

// The allocating array. Editing operations take positions and counts as
// signed 32-bit numbers; a negative one is reported and changes nothing.
template <typename T>
class SmartArray : public SmartBasicArray<T> {
public:
    SmartArray() = default;
    ~SmartArray() = default;
    // Copies are deep: each array owns its block.
    SmartArray(const SmartArray& other);
    SmartArray& operator=(const SmartArray& other);
    SmartArray(SmartArray&& other) noexcept;
    SmartArray& operator=(SmartArray&& other) noexcept;

    // Frees the block; the array becomes empty (null, 0).
    void Clear() noexcept;
    // Discards the contents and makes n zero elements (n = 0: empty). When
    // the allocation fails the array is left empty and std::bad_alloc
    // propagates.
    void Allocate(uint64_t n);
    void SetSize(uint64_t n) { Allocate(n); }
    // New size n keeping the first min(old size, n) elements; added elements
    // are 0. The new block is obtained first, so a failed allocation leaves
    // the array unchanged.
    void ResizePreserve(uint64_t n);
    // `target` becomes a copy of this array (empty when this one is).
    void CopyTo(SmartArray& target) const;
    // Appends all elements of `other` (which may be this array).
    void Append(const SmartArray& other);
    // As Append; with `pad` the array grows by other's size rounded up to
    // an even count, so one zero element follows an odd-sized addition.
    void AppendPadded(const SmartArray& other, bool pad);
    // Adds n zero elements at the end.
    void Grow(int32_t n);
    // Grows with zeros to the next multiple of m (m < 1 is reported).
    void PadToMultiple(int32_t m);
    // Removes `count` elements at `position`. When the range reaches past
    // the end everything from `position` on is dropped. A position past the
    // end is reported and changes nothing.
    void RemoveRange(int32_t position, int32_t count);
    // Replaces `count` elements at `position` by all of `source` (which may
    // be this array); count 0 inserts the source there. A position past the
    // end is reported and changes nothing; a range reaching past the end is
    // reported and cut at the end.
    void ReplaceRange(const SmartArray& source, int32_t position, int32_t count);
    // With `search`, the index of the first element equal to `value`.
    // Otherwise, or when there is none, appends the value and returns -1.
    int64_t FindOrAddByte(T value, bool search);
    // Reverses the order of the elements.
    void Reverse() noexcept;
    // Index of the last element: size - 1, -1 for an empty array.
    int64_t LastIndex() const noexcept { return static_cast<int64_t>(this->size_) - 1; }

private:
    // A zero-filled block of n elements (null for 0); std::bad_alloc when n
    // elements cannot be had, including a byte count that overflows.
    static T* newBlock(uint64_t n);
    // Takes `block` of n elements as the new storage, freeing the old one.
    void adopt(T* block, uint64_t n) noexcept;
};

extern template class SmartBasicArray<unsigned char>;
extern template class SmartBasicArray<int>;
extern template class SmartArray<unsigned char>;
extern template class SmartArray<int>;

using ByteArray = SmartArray<unsigned char>;

} // namespace morvex
