#pragma once
// The compiled picture maps ("PM") and font maps ("FM"): the records the
// build makes from their text form (cmake/toolkit_resources.py), read by
// the resource manager.
//
// Both are little-endian: u32 version (1), u32 entry count, the entries.
// - Picture map entry: u32 id, the name of its "PICTURE" resource (u32
//   length, UTF-8), the picture's 33-byte PictureProperties record.
// - Font map entry: u32 id, the name of its "TTFd" resource (as above), u32
//   count and that many i32 pixel sizes (one per size variant), i32 style
//   pair, i32 kind, u8 rendering flag, four u32 ARGB colours.
// Every count and length is checked against the bytes left.

#include "ui/window/picture.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace QV::QGL {

struct PictureMapEntry {
    uint32_t id = 0;
    std::string resourceName;
    QV::UIA::PictureProperties properties;
};

struct FontMapEntry {
    uint32_t id = 0;
    std::string faceName;
    std::vector<int32_t> sizes;
    std::array<int32_t, 2> style{0, 0};
    int32_t kind = 0;
    uint8_t rendering = 1;
    std::array<uint32_t, 4> colours{};
};

inline constexpr uint32_t kResourceMapVersion = 1;

// False (and `out` empty) for another version or damaged bytes.
bool readPictureMap(std::span<const uint8_t> record, std::vector<PictureMapEntry>& out);
bool readFontMap(std::span<const uint8_t> record, std::vector<FontMapEntry>& out);

} // namespace QV::QGL
