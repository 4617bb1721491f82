#pragma once
// The version check every block reader starts with.

#include "engine/serialisation/ser_errors.h"

#include <cstdint>
#include <initializer_list>

namespace SER {

// Throws BUnknownVersion ("unknown struct version") unless the stored
// version is one of those the class reads.
inline void acceptVersions(uint16_t stored, std::initializer_list<uint16_t> accepted)
{
    for (uint16_t v : accepted) {
        if (v == stored)
            return;
    }
    throw BUnknownVersion();
}

} // namespace SER
