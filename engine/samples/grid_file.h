#pragma once
// The program's grid files (extension "ZGR"): slice positions and a tempo for
// the audio of a WAV file that the grid names.
//
// Layout (little-endian): u32 51, "Zavo-D Grid", 16 bytes not read, the tempo
// (double, beats per minute), 8 bytes not read, the mask seed (u32, not 0),
// u32 0; "Positions", u32 n, n positions each stored as frame XOR mask where
// mask = seed x seed mod 2^32; "Names", u32 m, m names (u32 length, bytes);
// then the optional tags "Peaks" (u32 length, bytes), "Wav Path" (u32 length,
// the path in its stored text form, relative to the grid file's folder) and
// "Extras 1" (48 bytes: u32 44, and the two meter values at 8 and 12). An
// optional tag that is not there leaves the read position where it would
// have started.
//
// Threads: loading paths; never the audio thread.

#include "engine/paths/path.h"
#include "slice_markers.h"

#include <cstdint>

struct GridFileMode {
    static constexpr int32_t kPathOnly = 0;    // only the audio file's path
    static constexpr int32_t kMarkersOnly = 1; // markers and tempo, no path
    static constexpr int32_t kAll = 2;         // both
};

// The frames and sample rate of an audio file's header: true when it could be
// read. Without one set (the usual case), the sample file header readers
// answer; tests may set their own.
using SampleHeaderReader = bool (*)(const BPath& path, int32_t& frames, int32_t& rate);
void setSampleHeaderReader(SampleHeaderReader reader) noexcept;

// Reads the grid file at `path`. Modes 0 and 2 set audioPath to the audio
// file (empty when it cannot be found: a "Wav Path" naming a missing file
// falls back to the grid's own name with "wav" in its folder); mode 1 leaves
// it empty. Modes 1 and 2 fill the markers, and, when the audio file's
// header can be read, the tempo (rounded to hundredths), meter (4/4 without
// "Extras 1"), beats and frames.
void readGridFile(const BPath& path, int32_t mode, SliceInfo& info, BPath& audioPath);

// The audio file behind a grid file and its kind (the sample services' grid
// resolution); an empty path, kind untouched, when there is none.
BPath resolveGridAudioFile(const BPath& gridFile, int32_t& kind);
