#pragma once
// The samples of a Kurzweil object file written as WAV or AIFF files: every
// sample object becomes one 16-bit file in the destination folder, mono, or
// two-channel when the object has two channel headers or when its "-L" /
// "-R" partner is joined to it (CombineStereo, kind 212). Root key, fine
// tune, loop and start point come from the first channel header. Each file
// is one wave-map entry under the object's number: kind 0 the path, kind 1
// the name as made unique in this call, the value the channels written
// before it (mono, stereo, mono give 0, 1, 3).
//
// The image is the driver's: "PRAM" data behind a 512-byte leading block,
// which is removed in place (the driver walks the program objects of the
// same image afterwards). An image that starts with "PRAM" is used as it
// stands. Numbers are big-endian; AIFF files keep the words so, WAV files
// get them swapped.
//
// Nothing is trusted: the object walk ends at an object that would not move
// it forward, and a sample whose headers or data (either channel) lie
// beyond the image gets no file and no entry.
//
// Threads: the caller's; writes no log lines.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// 2 when at least one sample reached the write step, else 1. The wave map
// is cleared first. `type` 198 WAV or 199 AIFF; `folder` ends in its
// separator; `options` 0 (the plain extension, no file replaced).
int32_t KurzweilToWAV(ByteArray& image, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap, int32_t type,
                      int32_t options);

} // namespace morvex
