#pragma once
// The sample files of a SampleCell object (an image the SampleCell reader
// assembled: the object's name in its first 512 bytes, then chunks) written
// into the destination folder. From the first "dfID" chunk at or after byte
// 512 the chunks come in pairs: a "dfID" chunk (type, number, name:
// ReadSampleCellRecord) and the chunk that holds the file it names, whose
// head and content are the complete AIFF image. Files of the types "WAVE",
// "AIFF", "Sd2f" and "SFIL" with more than 500 bytes of content are
// extracted:
// - AIFF target: the image copied unchanged to folder + name + ".aif",
//   unless a file is there already (it is kept, and the entry names it);
// - WAV target: the image read as AIFF and written as a new 16-bit WAV, at
//   a free name ("Kick.wav", "Kick 1.wav", ...).
// A name ending in ".wav" or ".aif" (any case) loses it. Each extracted
// sample fills the next wave-map entry from 0: kind 0 and the path the
// target path, kind 1 the name, the value the "dfID" number.
//
// A file chunk that is not an IFF "FORM" image, or whose content runs past
// the object, is passed over with no entry; the walk ends at a chunk that
// would not move it forward.
//
// Threads: the caller's.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// 2 when at least one sample was extracted, else 1 (also for an object
// without a "dfID" chunk after byte 512). The wave map is cleared first;
// `objectName` becomes the first 512 bytes as text, trimmed. `type` 198 WAV
// or 199 AIFF; `folder` ends in its separator.
int32_t SampleCellToWAV(const ByteArray& object, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                        int32_t type, std::u16string& objectName, int32_t options);
inline int32_t ExtractSampleCellSamples(const ByteArray& object, int32_t tagMode, const std::u16string& folder,
                                        CWaveMap& waveMap, int32_t type, std::u16string& objectName, int32_t options)
{
    return SampleCellToWAV(object, tagMode, folder, waveMap, type, objectName, options);
}

} // namespace morvex
