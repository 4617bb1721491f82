#pragma once
// Array functions in the manner of resizable arrays with a separate count:
// re-dimensioning of plain heap arrays, the growable lists of integers,
// 16-bit values, floats, doubles and texts, and the in-place byte swaps of
// sample words.
//
// Plain heap arrays are blocks from new[] (freed with delete[]) or null.
// A count below 1 asked of the ReDim functions is reported to AssertFailed;
// a negative count then changes nothing, since no block of that size exists.
// Positions and counts outside a list are reported and clamped to its end or
// ignored; nothing outside the storage is touched.
//
// Threads: as the arrays and lists; nothing is shared.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex {

using IntVector = std::vector<int32_t>;
using ShortVector = std::vector<int16_t>;
using FloatVector = std::vector<float>;
using DoubleVector = std::vector<double>;
using StringVector = std::vector<std::u16string>;

// ---- Sample words ----

// Reverses the byte order of every word of 16, 24 or 32 bits in place
// (01 02 03 04 with 16 gives 02 01 04 03). Any other width is reported and
// changes nothing. A size that is not a multiple of the word is reported;
// the whole words are swapped and the trailing bytes stay as they are.
void SwapArray(ByteArray& array, int32_t bits);
inline void SwapArray16(ByteArray& array) { SwapArray(array, 16); }

// Diagnostic hook of the readers: does nothing.
inline void TraceArray(const ByteArray&, int32_t) {}

// ---- Plain heap arrays with a separate count ----

// Sets the count to n; the storage is not touched.
void ReDim(int32_t*& array, int32_t& count, int32_t n);
// Frees the byte buffer (null allowed) and allocates n zero bytes; the count
// becomes n. A count below 1 is reported; a negative one gives an empty
// buffer and the count 0.
void ReDim(uint8_t*& buffer, int32_t& count, int32_t n);
// Frees the array and allocates n zero floats (and sets the count).
void ReDimFloat(float*& array, int32_t n);
void ReDimFloat(float*& array, int32_t& count, int32_t n);
// A new block of n floats: the first min(count, n) copied, the rest 0.
void ReDimPreserveFloat(float*& array, int32_t& count, int32_t n);
// When n > count: a new zero-filled block of n elements with the count's
// elements copied; when n <= count the storage stays as it is (so growing
// back later zeroes what lay beyond the smaller count). Then count = n.
void ReDimPreserve(int32_t*& array, int32_t& count, int32_t n);
void ReDimPreserve(int16_t*& array, int32_t& count, int32_t n);
// Destroys the texts and their block, then allocates n empty texts.
void ReDim(std::u16string*& array, int32_t n);
// With `search`, the index of the first of the `count` elements equal to
// `value`. Otherwise, or when there is none, the value is appended
// (ReDimPreserve to count + 1) and the result is -1.
int32_t FindOrAddIntArray(int32_t*& array, int32_t& count, int32_t value, bool search);
inline int32_t AppendIntUnique(int32_t*& array, int32_t& count, int32_t value, bool search)
{
    return FindOrAddIntArray(array, count, value, search);
}
// Frees the array; count 0.
void ClearIntArray(int32_t*& array, int32_t& count);

// ---- Growable lists ----

template <typename T>
void VectorClear(std::vector<T>& vector) { vector.clear(); }
inline void IntVectorClear(IntVector& vector) { vector.clear(); }
// Removes all elements, then adds n zero (empty) ones.
template <typename T>
void VectorReDim(std::vector<T>& vector, int32_t n)
{
    vector.clear();
    if (n > 0)
        vector.resize(static_cast<std::size_t>(n));
}
inline void StringVectorReset(StringVector& vector, int32_t n) { VectorReDim(vector, n); }
// Resizes to n; added elements are copies of `fill` (0 or empty).
template <typename T>
void VectorReDimPreserve(std::vector<T>& vector, int32_t n, const T& fill = T {})
{
    vector.resize(n > 0 ? static_cast<std::size_t>(n) : 0, fill);
}
inline void StringVectorResize(StringVector& vector, int32_t n, const std::u16string& fill)
{
    VectorReDimPreserve(vector, n, fill);
}
// Removes n elements at p: when p + n reaches the end the list is cut to p
// elements, otherwise the later elements move down by n. A negative p or n,
// or p past the end, is reported and changes nothing.
template <typename T>
void VectorRemoveRange(std::vector<T>& vector, int32_t p, int32_t n);
inline void StringVectorErase(StringVector& vector, int32_t start, int32_t count)
{
    VectorRemoveRange(vector, start, count);
}
// Removes the element at `index` (reported and ignored when outside).
void VectorRemoveAt(StringVector& vector, int32_t index);
// Index of the first element equal to `value`, else -1.
int32_t VectorFind(const IntVector& vector, int32_t value);
int32_t VectorFind(const FloatVector& vector, float value);
int32_t VectorFind(const DoubleVector& vector, double value);
// The searched text is lower-cased (ASCII) and compared exactly with each
// element as stored.
int32_t VectorFind(const StringVector& vector, const std::u16string& text);
inline int32_t StringVectorFindLower(const StringVector& vector, const std::u16string& text)
{
    return VectorFind(vector, text);
}
// The element at `index`; reported and empty when outside.
std::u16string StringVectorAt(const StringVector& vector, int32_t index);
// Index of the first equal element (texts compared exactly); when there is
// none, or `search` is false, the value is appended and the result is -1.
int32_t FindOrAddInt(IntVector& vector, int32_t value, bool search = true);
int32_t FindOrAddFloat(FloatVector& vector, float value, bool search = true);
int32_t FindOrAddDouble(DoubleVector& vector, double value, bool search = true);
int32_t FindOrAddString(StringVector& vector, const std::u16string& text, bool search = true);
// Blanks (with `blank`) or removes one entry of a name list: the first
// element equal to `text` ignoring ASCII case when the text is not empty
// (nothing when none is), else the element at `index`. A list of exactly one
// element is blanked with `blank`; without it, its element is removed when
// the text is empty or equal to it.
void RemoveText(StringVector& vector, int32_t index, const std::u16string& text, bool blank);
// Empties the first 2,999 texts of a fixed table (fewer when the table is
// smaller) and sets its count to 0.
void ClearTextTable(std::span<std::u16string> table, int32_t& count);

extern template void VectorRemoveRange(IntVector&, int32_t, int32_t);
extern template void VectorRemoveRange(ShortVector&, int32_t, int32_t);
extern template void VectorRemoveRange(StringVector&, int32_t, int32_t);

} // namespace morvex
