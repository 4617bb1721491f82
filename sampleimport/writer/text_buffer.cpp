/*
 * Implements storage, growth and rebuilding of the text block. The Append overloads meet in
 * appendUnits, which allocates a missing block, calls Grow until the new units and one zero fit,
 * and copies them in; the Assign overloads start from Reset. An append does not write the
 * terminator: it is already there because the unused units are kept zero, so code that shortens
 * the text in place must clear what it drops.
 */
#include "sampleimport/writer/text_buffer.h"

#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <functional>
#include <new>

namespace morvex {

CTextBuffer::CTextBuffer()
{
    allocate(kInitialCapacity);
}

// Delegating first gives the new object its own block. The source's capacity is not taken over, so
// a copy of a compacted buffer has spare room again.
CTextBuffer::CTextBuffer(const CTextBuffer& other) : CTextBuffer()
{
    Append(other);
}

CTextBuffer& CTextBuffer::operator=(const CTextBuffer& other)
{
    Assign(other);
    return *this;
}

CTextBuffer::CTextBuffer(CTextBuffer&& other) noexcept
    : data_(std::move(other.data_)), capacity_(other.capacity_), length_(other.length_)
{
    // Moving the pointer clears only data_. With the old length left in place, Text() would read
    // past the empty literal that Data() returns.
    other.capacity_ = 0;
    other.length_ = 0;
}

CTextBuffer& CTextBuffer::operator=(CTextBuffer&& other) noexcept
{
    // A self-move would keep the block but zero its capacity and length, losing the text.
    if (this != &other) {
        data_ = std::move(other.data_);
        capacity_ = other.capacity_;
        length_ = other.length_;
        other.capacity_ = 0;
        other.length_ = 0;
    }
    return *this;
}

CTextBuffer CTextBuffer::Unallocated()
{
    return CTextBuffer(NoBlock{});
}

// The new block exists before the old one is released, so a failed allocation leaves the buffer as
// it was.
void CTextBuffer::allocate(int32_t capacity)
{
    // value-initialised: every unit zero.
    data_.reset(new char16_t[static_cast<std::size_t>(capacity)]());
    capacity_ = capacity;
    length_ = 0;
}

void CTextBuffer::Compact()
{
    if (!data_ || capacity_ == static_cast<int32_t>(length_) + 1)
        return;
    if (length_ == 0) {
        Free();
        return;
    }
    // This block is not zeroed, so the terminator is written by hand. Five units end up in a
    // capacity of 6, and later growth goes 6, 12, 24.
    std::unique_ptr<char16_t[]> block(new char16_t[length_ + 1]);
    std::copy_n(data_.get(), length_, block.get());
    block[length_] = u'\0';
    data_ = std::move(block);
    capacity_ = static_cast<int32_t>(length_) + 1;
}

void CTextBuffer::Grow()
{
    if (!data_) {
        allocate(kInitialCapacity);
        return;
    }
    // Tested before doubling: 2^29 may still become 2^30, but doubling 2^30 would overflow
    // int32_t.
    if (capacity_ >= kCapacityLimit)
        throw std::bad_alloc();
    const int32_t doubled = capacity_ * 2;
    // Old units into the first half, zeros into the second: each unit is
    // written once.
    std::unique_ptr<char16_t[]> block(new char16_t[static_cast<std::size_t>(doubled)]);
    std::copy_n(data_.get(), capacity_, block.get());
    std::fill_n(block.get() + capacity_, capacity_, u'\0');
    data_ = std::move(block);
    capacity_ = doubled;
}

void CTextBuffer::appendUnits(const char16_t* units, std::size_t count)
{
    if (!data_)
        allocate(kInitialCapacity);
    // The sum is 64-bit so that a large count cannot wrap, and the 1 is the terminator. At
    // capacity 16,384 and length 16,380, three more units fit and a fourth makes the block grow.
    if (static_cast<uint64_t>(capacity_) < uint64_t(length_) + count + 1) {
        // Growing frees the block, and the units may lie inside it.
        const char16_t* block = data_.get();
        // std::less orders pointers even when they belong to different arrays, which the plain
        // operator does not promise. The nested call takes this branch no further, since the copy
        // lies outside the block.
        if (!std::less<const char16_t*>()(units, block) && std::less<const char16_t*>()(units, block + capacity_)) {
            const std::u16string copy(units, count);
            appendUnits(copy.data(), copy.size());
            return;
        }
        while (static_cast<uint64_t>(capacity_) < uint64_t(length_) + count + 1)
            Grow();
    }
    // A buffer appended to itself does not overlap here: the source ends where the destination
    // begins.
    std::copy_n(units, count, data_.get() + length_);
    length_ += static_cast<uint32_t>(count);
}

CTextBuffer& CTextBuffer::Append(const char16_t* text)
{
    if (text)
        appendUnits(text, std::char_traits<char16_t>::length(text));
    return *this;
}

CTextBuffer& CTextBuffer::Append(const std::u16string& text)
{
    appendUnits(text.data(), text.size());
    return *this;
}

CTextBuffer& CTextBuffer::Append(const CTextBuffer& other)
{
    appendUnits(other.Data(), other.Length());
    return *this;
}

void CTextBuffer::Assign(const char16_t* text)
{
    // Copied before Reset because text may point into this buffer's own block. Null becomes an
    // empty text.
    const std::u16string copy = text ? std::u16string(text) : std::u16string();
    Reset();
    Append(copy);
}

void CTextBuffer::Assign(const std::u16string& text)
{
    const std::u16string copy = text; // Reset may free the text's storage
    Reset();
    Append(copy);
}

void CTextBuffer::Assign(const CTextBuffer& other)
{
    // Reset would erase the source before Append could read it.
    if (&other == this)
        return;
    Reset();
    Append(other);
}

void CTextBuffer::Reset()
{
    allocate(kInitialCapacity);
}

void CTextBuffer::Free()
{
    data_.reset();
    capacity_ = 0;
    length_ = 0;
}

int32_t TextBufLen(const CTextBuffer& buffer)
{
    // The length stays below kCapacityLimit, so the cast keeps its value.
    return static_cast<int32_t>(buffer.Length());
}

std::u16string BufferToText(const CTextBuffer& buffer)
{
    return buffer.Text();
}

int32_t BufInStr(const CTextBuffer& buffer, const std::u16string& search)
{
    return InStr(buffer.Text(), search);
}

int32_t BufInStrFrom(int32_t start, const CTextBuffer& buffer, const std::u16string& search)
{
    return InStrFrom(start, buffer.Text(), search);
}

std::u16string BufMidStr(const CTextBuffer& buffer, int32_t start, int32_t count)
{
    return MidStr(buffer.Text(), start, count);
}

std::u16string BufRightStr(const CTextBuffer& buffer, int32_t n)
{
    return RightStr(buffer.Text(), n);
}

std::u16string BufReplaceStr(const CTextBuffer& buffer, const std::u16string& search,
                             const std::u16string& replacement)
{
    return ReplaceStr(buffer.Text(), search, replacement, false);
}

void BufReplaceAt(CTextBuffer& buffer, const std::u16string& oldText, const std::u16string& newText,
                  int32_t position)
{
    // Assign goes through Reset, so a block that had grown starts again at the initial capacity
    // and doubles as often as the result needs.
    buffer.Assign(SpliceStr(buffer.Text(), oldText, newText, position));
}

void BufDeleteStr(CTextBuffer& buffer, int32_t position, int32_t count)
{
    std::u16string text = buffer.Text();
    DeleteStr(text, position, count);
    buffer.Assign(text);
}

void BufInsertStr(CTextBuffer& buffer, int32_t position, const std::u16string& insert)
{
    std::u16string text = buffer.Text();
    InsertStr(text, position, insert);
    buffer.Assign(text);
}

} // namespace morvex
