#pragma once
// A product's identity: a 16-byte UUID, as text 36 lower-case characters in
// the 8-4-4-4-12 form. The nil UUID means "no product".

#include "varave/gp/uuid.h"

#include <algorithm>

namespace qv::commons {

using UPID = QV::GP::UUID;
// An update offer's identity, written like a UPID.
using DownloadID = QV::GP::UUID;

inline bool isNil(const UPID& upid)
{
    return std::all_of(upid.begin(), upid.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace qv::commons
