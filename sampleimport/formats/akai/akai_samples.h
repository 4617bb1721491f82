#pragma once
// The samples of an Akai S1000/S3000 volume image (akai_directory.h) written
// as 16-bit WAV or AIFF files, one wave-map entry per file. Two samples that
// are the left and right channel of one sound ("-L"/"-R", " L"/" R", see
// stereo_pairing.h) become one stereo file named by their common stem; the
// sample met first in the directory gives the first channel of each frame.
//
// Wave-map entries, from index 0: kind 0 the file's path, kind 1 the sample
// name (the stem for a stereo file), the value the entry's index, and for a
// pair found by name kind 3 the first sample's name + the partner's suffix.
//
// The image is not trusted: headers, sizes and data ranges are cut to the
// bytes present and a sample whose header or data lie beyond them is logged
// and skipped; a header that names an outside file ("3:") is logged and
// skipped, no path from the image is opened. The directory's type bytes are
// changed while pairs are joined and given back before the call returns.
//
// Threads: the caller's; every step goes to the session log.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// Option bit that writes every sample as a mono file.
inline constexpr int32_t kAkaiNoStereoPairs = 0x100;

// `type` 198 WAV or 199 AIFF; `folder` ends in its separator; `tagMode`
// goes to WriteSampleHeader. 1 when the directory holds no S1000 or S3000
// sample, or when a file cannot be written (the files before it stay);
// else 2.
int32_t AkaiToWAV(ByteArray& image, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                  int32_t options);

// The wave-map entry (0 .. 509, by kind-1 text) of zone `zone` of the
// keygroup at `keygroup` of an Akai program in `program`: for the halves of
// a stereo pair the entry of the joined file (-1 for the right half, which
// the left half brings), joining the two mono files of a pair that the
// keygroup does not hold whole (ExtractChannelFile). `considerPan` lets a
// hard-panned zone take the joined file's entry.
int32_t GetAkaiWaveIndex(CWaveMap& waveMap, const std::u16string& name, bool considerPan, const ByteArray& program,
                         int32_t zone, int64_t keygroup);

} // namespace morvex
