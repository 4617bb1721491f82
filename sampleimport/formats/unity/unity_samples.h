#pragma once
// The samples of a Unity file written as WAV or AIFF files. The file's
// listing (SubDirs, type 275) gives one item of type 370 per sample, whose
// offset is the file position P of the sample's record; the samples count
// from 0 in list order. Record at P (big-endian): at 4 the name length n,
// the name at 8, then from B = 8 + n rounded up to even: the rate as a
// 64-bit float at B, the root key at B + 10, channels, bits and frames at
// B + 20, 24 and 28, loop start and end (0: no loop) at B + 32 and 36, and
// the sample words from B + 70 (B + 58 in a file of the first version) in
// the order they stand.
//
// Each needed sample (selection value 0) becomes a file at a free name of
// its own (folder + name + extension, " 1", " 2", ... when taken), the
// wave-map entry at its index (kind 0 and the path the file, kind 1 the
// name, the value the index) and a result item (name, path, P, type 370).
// A sample not needed gets empty texts and value 0. The map is not cleared.
// WAV files get each word byte-reversed; AIFF files keep them.
//
// The record is read from the file, never trusted: a name, header or data
// that runs past the file's end, or a record of fewer than 8 bits or no
// channels, gives no file, no entry and no item.
//
// Threads: the caller's; the listing runs on it too.

#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

class CWaveMap;

// The kind of a sample item of a Unity file's listing.
inline constexpr int32_t kUnitySampleItemType = 370;

// Always 2 (also when the file cannot be opened: then nothing is written).
// `tagMode` goes to WriteSampleHeader; `folder` ends in its separator;
// `selection` holds one value per sample (a sample past its end is not
// needed); `type` 198 WAV or 199 AIFF; `baseName` becomes the file's name
// without folder and extension; `results` gains one item per written
// sample; `options` is the module's option word.
int32_t UnityToWAV(const std::u16string& path, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                   const std::vector<int32_t>& selection, int32_t type, std::u16string& baseName,
                   SamplerObjectList& results, int32_t options);

} // namespace morvex
