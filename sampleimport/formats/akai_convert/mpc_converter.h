#pragma once
// MPCToEXS: converts one Akai MPC drum program (".pgm", type 239) into one
// instrument of the program's own format.
//
// Two families:
// - MPC1000 programs ("MPC1000 PGM" at byte 4): 64 pads of four sample
//   layers (pad p at 24 + 164 p, layer l 24 bytes further each, its
//   velocity range at + 18 and + 19) and the pad of each MIDI note at
//   10,584 + note (above 63: none). The layers' samples are WAV files beside
//   the program (its listing, SubDirs); every run of notes on one pad gives
//   one zone per used layer.
// - MPC2000-family programs (byte 0 is 7), a file or a program on an MPC
//   disk: the MPC reader gathers the program and its samples into a bundle
//   (kept as <name>.mpc in the library's temporary folder, replacing an
//   earlier copy), the samples are extracted from it (wave-map entries from
//   1), and the program's note records (notes 35 to 98, after the sample
//   names; size at 17 n + 36) give the zones: a run of notes with equal
//   records is one key range; the record's mode adds its own sample, the
//   samples of the notes it names at + 4 and + 6 (simultaneous) or the
//   three of them over velocity splits at + 3 and + 5.
//
// Sample names of MPC1000 layers are file names in the program's folder: a
// name with a separator or ".." counts as missing.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The converter entry (MpcConverter): `part` is the program's directory
// location and `location` receives its first block, for a program on a
// disk. 1 for a target other than 271 (nothing read), a file of neither
// family, a program the reader cannot gather, or a confirmed cancel; 3 when
// the user gave up locating an MPC1000 sample; else the writer's status.
int32_t MPCToEXS(void* owner, std::u16string& source, int32_t& part, int32_t& volume, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
    ScratchList& scratch, void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
    SamplerObjectList& results, uint8_t& session);

} // namespace morvex
