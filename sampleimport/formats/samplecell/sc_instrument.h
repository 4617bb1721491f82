#pragma once
// SampleCell instruments of the first generation (plain size-prefixed
// blocks from offset 256) rewritten as second-generation instruments: an
// IFF form "SCin" (mono) or "SCsi" (stereo) with the chunks FVER, ANNO,
// FILP, KeyS, KeyP, GenP, EnvP, LFOP, Ramp, TrkP and ModP, all big-endian.
//
// Source blocks: 0 the annotation, 1 the key-range count (i16 at +6) and
// the stereo mark (i32 -1 at +8), 2 sixty bytes of general parameters, 3
// the key map, 4 the sample list (86-byte entries), 5 to 9 the envelope,
// LFO, ramp, tracking and modulation data; a stereo instrument repeats
// blocks 1 to 4 for its right channel behind block 9. Each block is a u32
// size s and s bytes, its payload from 6 bytes in.
//
// The source comes from a disk: a block that lies past its end, a size
// that runs past it, and a count larger than its block holds are cut to the
// bytes present, so the result only ever holds what the source holds.
//
// Threads: stateless.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// Replaces `result` by the second-generation form of `source`; 2 always.
// Logs "Converting SC1 to SC2".
int32_t ConvertSC1ToSC2(const ByteArray& source, ByteArray& result);

} // namespace morvex
