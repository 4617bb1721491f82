#pragma once
// A surface a device context draws on: a window's client area or an
// off-screen bitmap.
//
// Threads: GUI thread.

#include <cstdint>

namespace platform::window {

class Surface {
public:
    virtual ~Surface() = default;

    // Copies the colour of `width` x `height` pixels from (sourceX, sourceY)
    // of a top-down 0xAARRGGBB image with `pitch` words per row to
    // (x, y) of the surface; the source alpha plays no part. Parts that lie
    // outside the surface or outside the image (`imageWidth` x `imageHeight`)
    // are left out.
    virtual void copyColour(int32_t x, int32_t y, int32_t width, int32_t height, const std::uint32_t* image,
                            int32_t imageWidth, int32_t imageHeight, int32_t sourceX, int32_t sourceY) = 0;
};

} // namespace platform::window
