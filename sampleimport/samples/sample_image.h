#pragma once
// A sample file image in memory rewritten as another sample file type: the
// description is read from the image's own chunks, a new header (and, for
// WAV, the "smpl" trailer) is built from it and the sample data follow in
// the target's byte order.
//
// Threads: any thread, on the caller's array.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// Rewrites `image` (type 198 WAV or 199 AIFF) as `targetType` (198 or
// 199). 2 on success; 1 for another type, an image without sample data or
// a description the header writer refuses, the image then unchanged.
int32_t ConvertSampleImage(ByteArray& image, int32_t sourceType, int32_t targetType);

} // namespace morvex
