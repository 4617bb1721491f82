#pragma once
// A voice's play position: a whole frame and the fraction past it
// (0 <= fraction < 1), in play coordinates (mirrored for reverse play).

#include <cstdint>

struct PlayPosition {
    int32_t frame = 0;
    float fraction = 0.0f;
};

// The position as one number of frames.
inline double positionValue(const PlayPosition& p) noexcept { return double(p.frame) + double(p.fraction); }
