#pragma once
// The samples of an MPC bundle (ReadMPC: an "MPCP" item for the program,
// then one "MPCS" item per sample file; each item the tag, the name's
// length n, the name padded to an even length, "MPCD", the data's length d
// and the data padded to an even length, lengths little-endian) written as
// WAV or AIFF files into the destination folder with each sample's own bit
// depth: an MPC sample file (".snd", or a name without ".wav") as 16-bit
// words, its two channel blocks interleaved; a WAV file's data as they
// stand (byte-reversed per sample for AIFF).
//
// The k-th sample item (from 1) fills wave-map entry k: kind 0 the file's
// path, kind 1 the sample's name without its extension, kind 3 k in
// decimal, the value k; entry 0 stays empty. Files are named after the
// sample's name; a file already in the folder is kept and the new one
// numbered ("KICK 1.wav"). Every sample's path joins the result list.
//
// An item that the bundle does not hold whole ends the walk; a sample whose
// data do not lie in its item is skipped, its entry left empty.
//
// Threads: the caller's.

#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

class CWaveMap;

// Clears and fills `waveMap`, appends to `results`. `type` 198 WAV or 199
// AIFF; `tagMode` goes to WriteSampleHeader; `options` the conversion's
// option word (its low byte the naming scheme). The result of the last
// write: 2 written, 1 failed (also 1 when no sample was written). Failed
// writes are logged and the walk goes on.
int32_t MPCToWAV(const ByteArray& bundle, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                 int32_t type, SamplerObjectList& results, int32_t options);
inline int32_t ExtractMPCSamples(const ByteArray& bundle, int32_t tagMode, const std::u16string& folder,
                                 CWaveMap& waveMap, int32_t type, SamplerObjectList& results, int32_t options)
{
    return MPCToWAV(bundle, tagMode, folder, waveMap, type, results, options);
}

} // namespace morvex
