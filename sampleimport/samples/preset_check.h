#pragma once
// Whether a VST program file (file type 251, ".fxp") holds an instrument the
// import library reads: a program stored as one chunk ("CcnK" at 0, "FPCh"
// at 8) of one of the sampler plug-ins it knows (identifier at 16), at least
// 2,000 bytes long. Files of other types are not this check's concern.
//
// Threads: pure functions; any thread.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kProgramFileType = 251;

// False for an empty image whatever the type; true for any other type than
// 251; for 251 true only for the layout above with the identifier "VsSS",
// "VsSr" or "LM42".
bool IsSupportedPreset(const ByteArray& image, const int32_t& fileType);
inline bool CheckSourceFile(const ByteArray& image, const int32_t& fileType)
{
    return IsSupportedPreset(image, fileType);
}
inline bool IsHALionProgram(const ByteArray& image, const int32_t& fileType)
{
    return IsSupportedPreset(image, fileType);
}

} // namespace morvex
