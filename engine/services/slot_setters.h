#pragma once
// The mapping fields BEngine::setZoneMapValue writes, by kind. Key and
// velocity values are read as 16-bit numbers, volume, pan and tune as the
// bits of a float (BZone: volume a linear gain, pan -1 .. 1, tune a pitch
// ratio).

#include <cstdint>

enum BZoneMapKind : int32_t {
    kMapHighKey = 1,
    kMapLowKey = 2,
    kMapHighVelocity = 3,
    kMapLowVelocity = 4,
    kMapRootKey = 5,
    kMapLowKeyFade = 6,
    kMapHighKeyFade = 7,
    kMapLowVelocityFade = 8,
    kMapHighVelocityFade = 9,
    kMapVolume = 10,
    kMapPan = 11,
    kMapTune = 12,
};

// Codes 204 .. 211 of a parameter flag set also count as set when their
// partner, nine codes up, is.
inline constexpr int32_t kPairedFlagFirst = 204;
inline constexpr int32_t kPairedFlagLast = 211;
inline constexpr int32_t kPairedFlagOffset = 9;
