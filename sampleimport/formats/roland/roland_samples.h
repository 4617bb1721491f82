#pragma once
// The samples of one Roland sampler object written as 16-bit WAV or AIFF
// files: each sample's loop mode is rendered into its data
// (RenderRolandLoop), a "-L"/"-R" pair of equal parameters becomes one
// stereo file named without the suffix (the sample met first gives the first
// channel of each frame), and every written file gets one wave-map entry:
// kind 0 its path, kind 1 the sample name (the pair's name for a stereo
// file), the value the sample's index in the object.
//
// Object layout (little-endian): the sample list's sector at 48, the tone
// table's at 68, the parameter area's length in sectors at 72, the number of
// samples at 84; 32-byte list entries (first data segment of 9,216 bytes at
// 28) and 48-byte tone records. Records, list entries and data past the
// object's end are cut to the bytes present (the data read as zeros there).
//
// Threads: the caller's.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// Clears and fills `waveMap`; every written path joins `writtenFiles`.
// `type` 198 WAV or 199 AIFF; `folder` ends in its separator. 2 when a
// sample file was built, 1 when the object holds no sample.
int32_t RolandToWAV(ByteArray& object, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                    StringVector& writtenFiles);

} // namespace morvex
