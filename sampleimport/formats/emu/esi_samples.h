#pragma once
// The samples of an Emulator III, Emulator 3X or ESi-32 bank (an EFE image,
// little-endian) written as 16-bit WAV or AIFF files into the destination
// folder, mono or interleaved stereo as each sample's channel byte says,
// with its loop. The sample table (GetE3BankLayout: 100 slots at 1,024 for
// "EMULATOR THREE", else 1,000 at 7,630) holds for each sample its header's
// offset from the sample area + 0x400000; smaller values are empty slots.
//
// Every written sample fills the wave-map entry of its table slot: kind 0
// the file's path, kind 1 the sample's name made unique in this call (a
// repeated name gains 1, 2, ... directly), the value a running number from
// 0. Files are named after the sample's name; a file already in the folder
// is kept and the new one numbered ("Piano 1.wav").
//
// A sample whose header or data do not lie wholly in the image, or whose
// channel ends lie before its starts, is skipped without an entry.
//
// Threads: the caller's.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// Clears and fills `waveMap`; `bankName` receives the bank's name (the
// image's first 16 bytes). `type` 198 WAV or 199 AIFF; `folder` the
// destination folder; `tagMode` goes to WriteSampleHeader; `options` the
// conversion's option word (its low byte the naming scheme). 2, or 1 when a
// file could not be written: the walk ends there, the entry of that sample
// and the files before it stay.
int32_t ESiToWAV(const ByteArray& image, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                 int32_t type, std::u16string& bankName, int32_t options);

} // namespace morvex
