#pragma once
// Sound Designer samples into AIFF files: the conversions that the
// SampleCell readers call for "SFIL" (Sound Designer I) and "Sd2f" (Sound
// Designer II) samples. The sample conversion installs them at start-up;
// until it does, none is installed and every call answers 1 (the callers
// then keep a placeholder or the file as it is, and log it).
//
// Threads: install while no session runs.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

inline constexpr int32_t kAiffFileType = 199;

struct SoundDesignerConverters {
    // The Sound Designer I file at `path`, or `bytes` when the path is
    // empty, into `output` as a whole file of `targetType` (199 AIFF); 2 when
    // converted, 1 otherwise.
    int32_t (*soundDesignerI)(const std::u16string& path, const ByteArray& bytes, ByteArray& output,
                              int32_t targetType) = nullptr;
    // A Sound Designer II data fork (`data`, replaced by the AIFF file) with
    // its resource fork; 2 when converted, 1 otherwise.
    int32_t (*soundDesignerII)(const ByteArray& resourceFork, ByteArray& data, int32_t targetType) = nullptr;
};

// Installs the conversions and returns the ones they replace.
SoundDesignerConverters SetSoundDesignerConverters(const SoundDesignerConverters& converters) noexcept;

// The installed conversions; 1 with `output` untouched when none is.
int32_t SoundDesignerIToAIFF(const std::u16string& path, const ByteArray& bytes, ByteArray& output,
                             int32_t targetType);
int32_t SoundDesignerIIToAIFF(const ByteArray& resourceFork, ByteArray& data, int32_t targetType);

} // namespace morvex
