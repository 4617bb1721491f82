#include "sampleimport/support/array_work.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace morvex {

namespace {

constexpr const char* kArrayWorkSource = "sampleimport/ArrayWork";

// New zero-filled block of n elements holding the first `keep` elements of
// `old` (which may be null); the old block is freed.
template <typename T>
void replaceBlock(T*& array, int32_t keep, int32_t n)
{
    T* block = new T[static_cast<std::size_t>(n)]();
    if (array && keep > 0)
        std::copy_n(array, std::min(keep, n), block);
    delete[] array;
    array = block;
}

template <typename T>
void reDimPreserveIntegers(T*& array, int32_t& count, int32_t n)
{
    if (n < 1) {
        AssertFailed(kArrayWorkSource, "ReDimPreserve", __LINE__);
        if (n < 0)
            return;
    }
    if (n > count)
        replaceBlock(array, count, n);
    count = n;
}

template <typename T>
int32_t findIn(const std::vector<T>& vector, const T& value)
{
    const auto found = std::find(vector.begin(), vector.end(), value);
    return found == vector.end() ? -1 : static_cast<int32_t>(found - vector.begin());
}

template <typename T>
int32_t findOrAdd(std::vector<T>& vector, const T& value, bool search)
{
    if (search) {
        const int32_t found = findIn(vector, value);
        if (found >= 0)
            return found;
    }
    vector.push_back(value);
    return -1;
}

} // namespace

void SwapArray(ByteArray& array, int32_t bits)
{
    if (bits != 16 && bits != 24 && bits != 32) {
        AssertFailed("ArrayWork", "SwapArray", __LINE__);
        return;
    }
    const uint64_t width = static_cast<uint64_t>(bits / 8);
    const uint64_t whole = array.size() / width * width;
    if (whole != array.size())
        AssertFailed("ArrayWork", "SwapArray", __LINE__);
    unsigned char* p = array.data();
    if (bits == 16) {
        for (uint64_t i = 0; i < whole; i += 2) {
            uint16_t w;
            std::memcpy(&w, p + i, 2);
            w = __builtin_bswap16(w);
            std::memcpy(p + i, &w, 2);
        }
    } else if (bits == 32) {
        for (uint64_t i = 0; i < whole; i += 4) {
            uint32_t w;
            std::memcpy(&w, p + i, 4);
            w = __builtin_bswap32(w);
            std::memcpy(p + i, &w, 4);
        }
    } else {
        for (uint64_t i = 0; i < whole; i += 3)
            std::swap(p[i], p[i + 2]);
    }
}

void ReDim(int32_t*&, int32_t& count, int32_t n)
{
    if (n < 1) {
        AssertFailed(kArrayWorkSource, "ReDim", __LINE__);
        if (n < 0)
            return;
    }
    count = n;
}

void ReDim(uint8_t*& buffer, int32_t& count, int32_t n)
{
    if (n < 1)
        AssertFailed(kArrayWorkSource, "ReDim", __LINE__);
    count = std::max(n, 0);
    delete[] buffer;
    buffer = nullptr;
    buffer = new uint8_t[static_cast<std::size_t>(count)]();
}

void ReDimFloat(float*& array, int32_t n)
{
    if (n < 1) {
        AssertFailed(kArrayWorkSource, "ReDimFloat", __LINE__);
        if (n < 0)
            return;
    }
    delete[] array;
    array = nullptr;
    array = new float[static_cast<std::size_t>(n)]();
}

void ReDimFloat(float*& array, int32_t& count, int32_t n)
{
    if (n < 0) {
        AssertFailed(kArrayWorkSource, "ReDimFloat", __LINE__);
        return;
    }
    ReDimFloat(array, n);
    count = n;
}

void ReDimPreserveFloat(float*& array, int32_t& count, int32_t n)
{
    if (n < 1) {
        AssertFailed(kArrayWorkSource, "ReDimPreserveFloat", __LINE__);
        if (n < 0)
            return;
    }
    replaceBlock(array, count, n);
    count = n;
}

void ReDimPreserve(int32_t*& array, int32_t& count, int32_t n) { reDimPreserveIntegers(array, count, n); }

void ReDimPreserve(int16_t*& array, int32_t& count, int32_t n) { reDimPreserveIntegers(array, count, n); }

void ReDim(std::u16string*& array, int32_t n)
{
    if (n < 1) {
        AssertFailed(kArrayWorkSource, "ReDim", __LINE__);
        if (n < 0)
            return;
    }
    delete[] array;
    array = nullptr;
    array = new std::u16string[static_cast<std::size_t>(n)];
}

int32_t FindOrAddIntArray(int32_t*& array, int32_t& count, int32_t value, bool search)
{
    if (search && array) {
        for (int32_t i = 0; i < count; ++i) {
            if (array[i] == value)
                return i;
        }
    }
    const int32_t at = std::max(count, 0);
    ReDimPreserve(array, count, at + 1);
    array[at] = value;
    return -1;
}

void ClearIntArray(int32_t*& array, int32_t& count)
{
    delete[] array;
    array = nullptr;
    count = 0;
}

template <typename T>
void VectorRemoveRange(std::vector<T>& vector, int32_t p, int32_t n)
{
    if (p < 0 || n < 0 || static_cast<std::size_t>(p) > vector.size()) {
        AssertFailed(kArrayWorkSource, "VectorRemoveRange", __LINE__);
        return;
    }
    const auto from = vector.begin() + p;
    if (static_cast<std::size_t>(n) >= vector.size() - static_cast<std::size_t>(p))
        vector.erase(from, vector.end());
    else
        vector.erase(from, from + n);
}

template void VectorRemoveRange(IntVector&, int32_t, int32_t);
template void VectorRemoveRange(ShortVector&, int32_t, int32_t);
template void VectorRemoveRange(StringVector&, int32_t, int32_t);

void VectorRemoveAt(StringVector& vector, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= vector.size()) {
        AssertFailed(kArrayWorkSource, "VectorRemoveAt", __LINE__);
        return;
    }
    vector.erase(vector.begin() + index);
}

int32_t VectorFind(const IntVector& vector, int32_t value) { return findIn(vector, value); }

int32_t VectorFind(const FloatVector& vector, float value) { return findIn(vector, value); }

int32_t VectorFind(const DoubleVector& vector, double value) { return findIn(vector, value); }

int32_t VectorFind(const StringVector& vector, const std::u16string& text) { return findIn(vector, LCaseStr(text)); }

std::u16string StringVectorAt(const StringVector& vector, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= vector.size()) {
        AssertFailed(kArrayWorkSource, "StringVectorAt", __LINE__);
        return {};
    }
    return vector[static_cast<std::size_t>(index)];
}

int32_t FindOrAddInt(IntVector& vector, int32_t value, bool search) { return findOrAdd(vector, value, search); }

int32_t FindOrAddFloat(FloatVector& vector, float value, bool search) { return findOrAdd(vector, value, search); }

int32_t FindOrAddDouble(DoubleVector& vector, double value, bool search)
{
    return findOrAdd(vector, value, search);
}

int32_t FindOrAddString(StringVector& vector, const std::u16string& text, bool search)
{
    return findOrAdd(vector, text, search);
}

void RemoveText(StringVector& vector, int32_t index, const std::u16string& text, bool blank)
{
    if (vector.empty())
        return;
    const std::u16string lowered = LCaseStr(text);
    if (vector.size() == 1) {
        if (blank)
            vector[0].clear();
        else if (text.empty() || LCaseStr(vector[0]) == lowered)
            vector.clear();
        return;
    }
    std::size_t target;
    if (!text.empty()) {
        const auto found = std::find_if(vector.begin(), vector.end(),
                                        [&](const std::u16string& entry) { return LCaseStr(entry) == lowered; });
        if (found == vector.end())
            return;
        target = static_cast<std::size_t>(found - vector.begin());
    } else {
        if (index < 0 || static_cast<std::size_t>(index) >= vector.size()) {
            AssertFailed(kArrayWorkSource, "RemoveText", __LINE__);
            return;
        }
        target = static_cast<std::size_t>(index);
    }
    if (blank)
        vector[target].clear();
    else
        vector.erase(vector.begin() + static_cast<std::ptrdiff_t>(target));
}

void ClearTextTable(std::span<std::u16string> table, int32_t& count)
{
    for (std::size_t i = 0; i < std::min<std::size_t>(table.size(), 2999); ++i)
        table[i].clear();
    count = 0;
}

} // namespace morvex
