#pragma once
// Overlaps of Akai key and velocity ranges, which the translation of an
// Akai program turns into key and velocity crossfades, and the cleaning of
// S5000 sample names.
//
// Both overlap readers take the S1000/S3000 program layout (keygroups at a
// fixed stride after the header, four 24-byte zones each) and the S5000
// program file (".akp": "prg ", then "kgrp" chunks holding "zone" chunks),
// told apart by the chunk tag at the position given. All comparisons are
// strict: a range that only touches the current one does not overlap it.
//
// S1000/S3000 layout: keygroup count at program + 42 (signed 16 bits);
// stride 150 when the byte at program + 150 is 2, else 192 when the byte at
// program + 192 is 2 (a program with neither has no keygroups to compare);
// keygroup k (from 0) at program + stride x (k + 1), its lowest and highest
// key at + 3 and + 4, zone z's name at + 34 + 24z and its velocities 12 and
// 13 bytes further.
// S5000 layout: keygroup count at "prg " + 10; the first "kgrp" found from
// the program position, each keygroup as long as the current one; lowest
// and highest key at kgrp + 20, + 21; the first "zone" found from kgrp + 8,
// each zone as long as the current one; name length at zone + 9, the name
// at + 10, velocities at + 42 and + 43.
//
// Threads: plain functions on the caller's arrays.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// How far the other keygroups of the program reach into the key range of
// the keygroup at `keygroupPosition` ("kgrp" there selects the S5000
// layout, `programPosition` then being its "prg " chunk). `low`: for the
// first other keygroup whose range strictly contains the lowest key L, its
// highest key - L + 1; `high`: for the first whose range strictly contains
// the highest key H, H - its lowest key + 1. Both 0 otherwise. True when
// either was found.
bool GetKeygroupKeyOverlap(
    const ByteArray& program, int64_t programPosition, int64_t keygroupPosition, int32_t& low, int32_t& high);

// The same for the velocity ranges of the four zones of the keygroup at
// `keygroupPosition`, the current zone being zone `zoneIndex` ("zone" at
// `zonePosition` selects the S5000 layout and gives the current zone's
// range). Zones without a sample name or with a one-value range never count.
bool GetZoneVelocityOverlap(const ByteArray& program, int64_t keygroupPosition, int64_t zonePosition,
    int32_t zoneIndex, int32_t& low, int32_t& high);

// An empty name (reported) for one that starts with "+R+C+S+" or
// "#R#C#S#"; any other name unchanged.
std::u16string ConvertS5000Name(const std::u16string& name);

} // namespace morvex
