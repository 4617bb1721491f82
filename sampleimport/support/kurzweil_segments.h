#pragma once
// The segment walk over a Kurzweil program object: a run of segments, each
// starting with a type byte from which its length follows (8, 9, 32 .. 35,
// 39, 80 .. 83: 16 bytes; 11, 15, 16, 17, 20, 21, 104, 105: 8; 19, 24 .. 27:
// 4; 64, 120 .. 255: 32). A type byte of 0 ends the list; any other type
// cannot be walked over and ends the walk.
//
// Threads: as the array.

#include "sampleimport/support/smart_array.h"

#include <cstdint>

namespace morvex {

// Where the segments of one layer lie in the file's bytes, filled by
// IndexKurzweilSegments for the parameter conversion; 0 marks a segment
// type that does not follow the start.
struct KurzweilSegmentIndex {
    int32_t layerParameters = 0; // type 64
    int32_t function1 = 0;       // type 80
    int32_t function2 = 0;       // type 81
    int32_t function3 = 0;       // type 82
    int32_t function4 = 0;       // type 83
    int32_t amplitudeEnvelope = 0; // type 33
    int32_t envelope2 = 0;         // type 34
    int32_t envelope3 = 0;         // type 35
    int32_t envelopeControl = 0;   // type 32
    int32_t segment20 = 0;
    int32_t segment21 = 0;
    int32_t segment24 = 0;
    int32_t segment25 = 0;
    int32_t segment26 = 0;
    int32_t segment27 = 0;
    int32_t segment16 = 0;
    int32_t segment17 = 0;
    // Where the program object starts in the byte array.
    int32_t start = 0;
};

// The segment length of a type byte; 0 when the walk cannot go on.
int32_t KurzweilSegmentLength(uint8_t type);
// The position of the next segment of `type` after the one at `start` (the
// segment at the start itself is never returned); 0 when the list ends, the
// array ends or a segment cannot be walked over first.
int32_t FindKurzweilSegment(const ByteArray& array, int32_t start, int32_t type);
// Fills every field of `index` with FindKurzweilSegment from `start`, and
// the start itself.
void IndexKurzweilSegments(KurzweilSegmentIndex& index, const ByteArray& array, int32_t start);

} // namespace morvex
