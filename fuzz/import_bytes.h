#pragma once
// The fuzzer's input as the import library's byte array, for the targets
// that drive its readers on bytes in memory.

#include "sampleimport/support/smart_array.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline morvex::ByteArray importBytes(const uint8_t* data, std::size_t size)
{
    morvex::ByteArray bytes;
    bytes.Allocate(size);
    if (size > 0)
        bytes.CopyMem(0, data, size);
    return bytes;
}

} // namespace fuzz
