#pragma once
// S5000ToEXS: converts one Akai S5000/S6000 source into one instrument file
// of the program's own format: a program (".akp"), a multi (".akm", whose
// parts name ".akp" programs in the multi's folder, one instrument program
// per part) or an STS program (".sts", rewritten into the program layout
// first, ConvertSTSToAkp).
//
// Chunks start at byte 12 (4-character id, 32-bit little-endian size, the
// data, padded to even). A program: the keygroup count at "prg " + 10; the
// first "kgrp" chunk gives the keygroup stride (its size + 8) and, at +132,
// the size of its first "zone" chunk (the zone stride); zone z of keygroup g
// keeps its sample name's length at kgrp + g x stride + 137 + z x zone
// stride and the name behind it. A multi: the part count at "mver" + 9 when
// that chunk lies past byte 12, else 32; the parts follow the first "part"
// chunk one after the other (each its size + 8 on), whatever their ids;
// part + 9 the program name's length, + 10 the name, + 42 .. + 52 the part's
// channel, transpose, key range, level, pan, tune and output.
//
// Each distinct sample name is located once per call (name + ".wav" beside
// the source; for ".sts" also ".aif" and the bare name) and keeps one
// wave-map entry over all parts. Names that would leave the source's folder
// (a separator or "..") are treated as missing samples.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The converter entry (SingleInstrumentConverter). 1 for a target other
// than 271 (nothing read), a source that cannot be read, a confirmed cancel
// or sources of which no zone could be converted; 2 without writing when no
// zone names a sample; else the writer's status.
int32_t S5000ToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t& session);

} // namespace morvex
