#pragma once
// The waves of an Ensoniq instrument image written as WAV or AIFF files:
// every wave with data of its own (more than 32 bytes) becomes one mono
// 16-bit file in the destination folder and an entry of the wave map under
// its slot number (kind 0 the path, kind 1 the unique name, the value a
// running number from 1). Unnamed waves are named after the bank and their
// slot ("Piano7", "Pian12"); equal names get " 1", " 2", ...
//
// Data past the image's end read as zeros. Threads: the caller's.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// 2 when a file was written, 1 otherwise (the wave map untouched when no
// wave is usable). `type` 198 WAV or 199 AIFF; `folder` ends in its
// separator.
int32_t EnsoniqToWAV(const ByteArray& image, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                     const std::u16string& bankName);
inline int32_t ExtractEnsoniqSamples(const ByteArray& image, const std::u16string& folder, CWaveMap& waveMap,
                                     int32_t type, const std::u16string& bankName)
{
    return EnsoniqToWAV(image, folder, waveMap, type, bankName);
}

} // namespace morvex
