#pragma once
// What the slice mapping (BEngine::mapSlicesToZones, engine.h) is given:
// for each slice to map, the rectangle of the mapping grid its new zone
// covers. The grid's rows run from velocity 127 at row 0 down to velocity 0
// at row 127.
//
// Threads: plain data.

#include <cstdint>

struct SliceRectangle {
    int32_t leftKey = 0;
    int32_t topRow = 0;
    int32_t rightKey = 0;
    int32_t bottomRow = 127;
};

struct SliceAssignment {
    int32_t leftKey = 0;
    int32_t topRow = 0;
    int32_t rightKey = 0;
    int32_t bottomRow = 127;
    // Slice s plays from marker s to marker s + 1.
    int32_t slice = 0;
};
