#pragma once
// CTextBuffer: the growable UTF-16 text in which the instrument writer
// builds its documents, line by line. It stores its length, so appending
// never scans the text already written; every unit from the length to the
// end of the block is zero, so the text can always be read as a
// zero-terminated wide C string.
//
// Capacity starts at 16,384 units and doubles when an append would not fit
// with its terminating zero; it never shrinks except through Reset / Assign.
// A buffer holds at most 2^30 - 1 units of text: growing past 2^30 units
// throws std::bad_alloc, like any other failed allocation.
//
// Beside the class stand the buffer forms of the support layer's text
// functions (1-based positions, 0 = not found). They copy the buffer's text,
// work on the copy with the text function of the same name, and the editing
// forms rebuild the buffer from the result.
//
// Threads: one thread at a time per buffer.

#include <cstdint>
#include <memory>
#include <string>

namespace morvex {

class CTextBuffer {
public:
    // The capacity of a new or reset buffer, in code units.
    static constexpr int32_t kInitialCapacity = 16384;
    // Growing to this capacity or beyond is refused (std::bad_alloc).
    static constexpr int32_t kCapacityLimit = int32_t(1) << 30;

    CTextBuffer();
    // A new empty buffer of the initial capacity with the other's text.
    CTextBuffer(const CTextBuffer& other);
    CTextBuffer& operator=(const CTextBuffer& other);
    // Takes the other's block; the other is left as after Free.
    CTextBuffer(CTextBuffer&& other) noexcept;
    CTextBuffer& operator=(CTextBuffer&& other) noexcept;
    virtual ~CTextBuffer() = default;
    // A buffer without a block, as after Free: it reads as empty and takes
    // its block on the first Append or Reset. For lists with empty places.
    static CTextBuffer Unallocated();

    // Appends up to the terminator; null appends nothing.
    CTextBuffer& Append(const char16_t* text);
    CTextBuffer& Append(const std::u16string& text);
    // Appends the other buffer's text (its length in units). Appending a
    // buffer to itself doubles its text.
    CTextBuffer& Append(const CTextBuffer& other);
    void AppendBuffer(const CTextBuffer& other) { Append(other); }

    // Reset, then Append. Assigning a buffer to itself changes nothing.
    void Assign(const char16_t* text);
    void Assign(const std::u16string& text);
    void Assign(const CTextBuffer& other);

    // Empty again: a zeroed block of the initial capacity.
    void Reset();
    // Releases the block; the buffer then reads as empty with capacity 0
    // until the next Append or Reset (which start a fresh block).
    void Free();
    // Shrinks the block to the text and its terminating zero (an empty text
    // frees it), for texts that are kept once written; a later Append grows
    // it again.
    void Compact();
    // One doubling of the capacity (a freed buffer gets the initial block).
    void Grow();

    // The text, zero-terminated; never null (an empty text for a freed buffer).
    const char16_t* Data() const { return data_ ? data_.get() : u""; }
    uint32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }
    // A copy of the text.
    std::u16string Text() const { return std::u16string(Data(), length_); }

private:
    struct NoBlock {};
    explicit CTextBuffer(NoBlock) {}
    void appendUnits(const char16_t* units, std::size_t count);
    void allocate(int32_t capacity);

    std::unique_ptr<char16_t[]> data_;
    int32_t capacity_ = 0;
    uint32_t length_ = 0;
};

// ---- Buffer forms of the text functions ----

int32_t TextBufLen(const CTextBuffer& buffer);
std::u16string BufferToText(const CTextBuffer& buffer);
// InStr / InStrFrom on the buffer's text.
int32_t BufInStr(const CTextBuffer& buffer, const std::u16string& search);
int32_t BufInStrFrom(int32_t start, const CTextBuffer& buffer, const std::u16string& search);
// MidStr on the buffer's text.
std::u16string BufMidStr(const CTextBuffer& buffer, int32_t start, int32_t count);
// The last n units of the buffer's text (RightStr).
std::u16string BufRightStr(const CTextBuffer& buffer, int32_t n);
// ReplaceStr of the buffer's text, case-insensitive; the buffer is unchanged.
std::u16string BufReplaceStr(const CTextBuffer& buffer, const std::u16string& search,
                             const std::u16string& replacement);
// SpliceStr on the buffer's text: as many units at `position` as `oldText`
// has (not compared) become `newText`; the buffer is rebuilt from the result.
void BufReplaceAt(CTextBuffer& buffer, const std::u16string& oldText, const std::u16string& newText,
                  int32_t position);
inline void BufSpliceStr(CTextBuffer& buffer, const std::u16string& oldText, const std::u16string& newText,
                         int32_t position)
{
    BufReplaceAt(buffer, oldText, newText, position);
}
// DeleteStr / InsertStr on the buffer's text; the buffer is rebuilt.
void BufDeleteStr(CTextBuffer& buffer, int32_t position, int32_t count);
void BufInsertStr(CTextBuffer& buffer, int32_t position, const std::u16string& insert);

// The buffer's other names in the readers and converters.
using TargetTextBuffer = CTextBuffer;
using WideTextBuffer = CTextBuffer;

} // namespace morvex
