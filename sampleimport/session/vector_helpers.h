#pragma once
// The small list operations the converters and import modules share, over
// std::vector: freeing a list's storage, filled and zeroed integer lists,
// and checked access to lists of pointers.
//
// Threads: as the lists; nothing is shared.

#include "sampleimport/support/assert_failed.h"

#include <cstdint>
#include <vector>

namespace morvex {

// Empties the list and gives its storage back.
template <typename T>
void FreeVectorStorage(std::vector<T>& vector)
{
    std::vector<T>().swap(vector);
}

// A list of `count` copies of `value`; empty for a count below 1.
inline std::vector<int32_t> IntVectorFill(int32_t count, int32_t value)
{
    return std::vector<int32_t>(count > 0 ? static_cast<std::size_t>(count) : 0, value);
}

// `vector` becomes `count` zeros (empty for a count below 1).
inline void NewIntVector(std::vector<int32_t>& vector, int32_t count)
{
    vector = IntVectorFill(count, 0);
}

// The address of element `index`; null, reported to AssertFailed, when the
// index lies outside the list.
template <typename T>
T** PtrVectorAt(std::vector<T*>& vector, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= vector.size()) {
        AssertFailed("sampleimport/VectorHelpers", "PtrVectorAt", __LINE__);
        return nullptr;
    }
    return &vector[static_cast<std::size_t>(index)];
}

// Resizes the list to `count` (0 for a count below 1); new elements are
// `value`.
template <typename T>
void PtrVectorResize(std::vector<T*>& vector, int32_t count, T* value)
{
    vector.resize(count > 0 ? static_cast<std::size_t>(count) : 0, value);
}

} // namespace morvex
