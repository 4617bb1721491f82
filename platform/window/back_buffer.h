#pragma once
// A window's back buffer: the surface its paint events draw on, presented
// to the screen once a paint ends.
//
// Pixels are 0xAARRGGBB words, rows top-down, `width` words per row; the
// alpha is not shown.
//
// Threads: GUI thread.

#include "platform/window/surface.h"

#include <cstdint>
#include <vector>

namespace platform::window {

class BackBuffer final : public Surface {
public:
    // Resizes to the client area; kept pixels stay where they were, new ones
    // are black. Negative sizes count as 0.
    void resize(int32_t width, int32_t height);

    void copyColour(int32_t x, int32_t y, int32_t width, int32_t height, const std::uint32_t* image,
                    int32_t imageWidth, int32_t imageHeight, int32_t sourceX, int32_t sourceY) override;

    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }
    const std::vector<std::uint32_t>& pixels() const noexcept { return pixels_; }
    std::vector<std::uint32_t>& pixels() noexcept { return pixels_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

} // namespace platform::window
