#pragma once
// How the wave display shows a zone's sample, for the controls laid over it
// (the zone envelope editor and its loop bar): the owner passes the record,
// filled from the wave display's view, so that they follow its scrolling
// and zoom.
//
// Threads: GUI thread.

#include <cstdint>

struct WaveViewGeometry {
    // The sample frame at the display's left edge.
    int32_t start = 0;
    // Frames per pixel column, 1 or more.
    int32_t samplesPerPixel = 1;
    // Levels are drawn times this.
    float verticalZoom = 1.0f;
    // Pixels the drawing moves down.
    int32_t verticalOffset = 0;

    bool operator==(const WaveViewGeometry&) const = default;
};
