#pragma once
// Alesis Fusion volumes and programs: the six folders of the volume that
// holds a file, the oscillator blocks of a program file, and the byte swap
// of a chunk body's 16-bit words.
//
// Program headers are little-endian. Header counts and sizes come from the
// file: a program with more than 32 variable records is refused (answers
// 0), and a walk over records that would leave the bytes present stops
// there. Failed checks are reported to AssertFailed (source "Alesis").
//
// Threads: stateless; any thread.

#include "sampleimport/samples/header_fields.h"
#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// The byte position of oscillator block `index` of the program ("murd"
// or "pmas" at 12), 0 for a file of another kind or one refused.
int32_t FindFusionOscLoc(const ByteArray& program, const int32_t& index);

// The Programs, Multisamples, Samples, Mixes, Songs and Patterns folders
// of the volume that holds `path`: the volume is the path up to "\volume"
// and one character more (any letter case); else a "Volume" folder beside
// the path when it exists; else the parent of the nearest component named
// like one of the six folders. A walk reaching a root without one keeps
// the folder beside the path.
void GetFusionPaths(const std::u16string& path, std::u16string& programs, std::u16string& multisamples,
                    std::u16string& samples, std::u16string& mixes, std::u16string& songs,
                    std::u16string& patterns);

// Swaps the byte order of the 16-bit words behind an 8-byte chunk header;
// an array of 8 bytes or fewer is left as it is.
inline void SwapChunkBody16(ByteArray& bytes) { SwapHeaderWords(bytes); }

} // namespace morvex
