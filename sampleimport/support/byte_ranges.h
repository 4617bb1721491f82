#pragma once
// Range checks of walks over outside bytes: a bank, container or image is
// never trusted to hold the headers and data it announces, so each range is
// checked before it is read.
//
// Threads: as the array.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// True when the `count` bytes from `index` all lie inside the array; a
// negative index or count never does.
inline bool BytesInside(const ByteArray& array, int64_t index, int64_t count)
{
    return index >= 0 && count >= 0 && index <= static_cast<int64_t>(array.size()) &&
           count <= static_cast<int64_t>(array.size()) - index;
}

} // namespace morvex
