#pragma once
// EnsoniqToEXS: converts one Ensoniq instrument into one instrument file of
// the program's own format and one sample file per wave sample. The source
// is an ".efe" or ".efa" file (the instrument behind a 512-byte header) or
// an instrument on an Ensoniq disk, which is read into the same layout and
// copied into the library's temporary folder as "<name>.efe".
//
// Every wave sample is written (ExtractEnsoniqSamples); names the extraction
// left "UNNAMED..." take the instrument's name and the wave's number, and
// equal names are numbered apart (12 characters at most). Then each patch
// select (0 .. 3) walks its layers' key ranges: one zone per range, whose
// wave sample (the key-table byte at the range's first key; 128 and above
// are not converted) must carry its own number. With one patch select in
// use the zones play for any controller 70 value, otherwise each pass
// carries its select's number, so a layer in two selects gives its zones
// twice. Key index k is MIDI note k + 21.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The source code the converter gives its writer (".efe").
inline constexpr int32_t kEnsoniqSourceType = 192;

class CWaveMap;

// The wave names as the instrument keeps them: a name that starts with
// "UNNAMED" becomes the instrument name cut so that a space and the map
// index fit 12 characters; a name met before becomes a numbered one of 12
// characters (made unique against the names decided so far).
void NameEnsoniqWaves(CWaveMap& waveMap, const std::u16string& instrument);

// The converter entry (DiskObjectConverter): `directoryBlock` is a disk
// instrument's directory, `bulk` set when a disk walker calls (its folder
// per instrument is the walker's then, the samples still get theirs). 2
// when the instrument file was written; 1 for a target other than 271, an
// instrument that gives no sample, or a confirmed cancel. Every file
// written reaches `results`, on cancel too.
int32_t EnsoniqToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& directoryBlock,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, uint8_t& bulk,
    CSamplerObject* request, void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
    SamplerObjectList& results, uint8_t& session);

} // namespace morvex
