#pragma once
// Byte arrays from and to plain byte lists, for the tests' tables.

#include "sampleimport/support/smart_array.h"

#include <vector>

namespace morvex::test {

using Bytes = std::vector<unsigned char>;

inline ByteArray make(const Bytes& bytes)
{
    ByteArray a;
    a.SetSize(bytes.size());
    if (!bytes.empty())
        a.CopyMem(0, bytes.data(), bytes.size());
    return a;
}

inline Bytes contents(const ByteArray& a) { return a.empty() ? Bytes() : Bytes(a.data(), a.data() + a.size()); }

} // namespace morvex::test
