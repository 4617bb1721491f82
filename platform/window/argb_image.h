#pragma once
// An owned copy of 32-bit pixels with their alpha: what the layer hands a
// back end for a drag image or a cursor shape.
//
// Pixels are 0xAARRGGBB words with straight alpha, rows top-down, width
// words per row. A colour key, when set, marks the colour (alpha ignored)
// that shows as transparent, for images drawn without alpha.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::window {

struct ArgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::uint32_t> pixels;
    std::optional<std::uint32_t> colourKey; // 0xRRGGBB

    bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
};

} // namespace platform::window
