#pragma once
// The samples of an EOS bank, as the E-mu driver holds it (the bank behind
// its 512-byte EFE header), written as 16-bit WAV or AIFF files into the
// destination folder, mono or interleaved stereo as each sample's channel
// byte says, with its loop. The table of contents (its length in bytes,
// big-endian, at 528; 32-byte entries from 532) names every object; an
// entry tagged "E3S1" is a sample: its chunk lies at the entry's offset
// (bytes 8-11, big-endian) + 512, rounded down to an even position, and
// must again start with "E3S1". Its header starts 9 bytes into the chunk;
// the sample data are little-endian words.
//
// Every written sample fills the wave-map entry of its sample number
// (entry bytes 12-13, signed): kind 0 the file's path, kind 1 the sample's
// name made unique in this call (a repeated name gains 1, 2, ...
// directly), kind 3 "1", the value a running number from 1. Two entries of
// one number both write their files; the later one's values stay. Files are
// named after the sample's name; a file already in the folder is kept and
// the new one numbered ("Strings 1.wav"). Each sample writes two log lines.
//
// A table entry whose chunk, header or data do not lie wholly in the bank,
// or whose channel ends lie before its starts, is skipped without an entry;
// the table is read only as far as the bank holds it.
//
// Threads: the caller's.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// Clears and fills `waveMap`. `type` 198 WAV or 199 AIFF; `folder` ends in
// its separator; `tagMode` goes to WriteSampleHeader; `options` the
// conversion's option word (its low byte the naming scheme). 2 when at
// least one sample reached its write, else 1. A failed write is logged and
// the walk goes on.
int32_t EmuToWAV(const ByteArray& bank, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                 int32_t type, int32_t options);
inline int32_t EmuSamplesToWAV(const ByteArray& bank, int32_t tagMode, const std::u16string& folder,
                               CWaveMap& waveMap, int32_t type, int32_t options)
{
    return EmuToWAV(bank, tagMode, folder, waveMap, type, options);
}

} // namespace morvex
