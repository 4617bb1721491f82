/*
 * Keeps a window's pixels across size changes and copies clipped rectangles of images into them.
 * Both methods address a pixel as row * width_ + column, so the pixel vector and the two sizes
 * must change together.
 */
#include "platform/window/back_buffer.h"

#include <algorithm>
#include <cstring>

namespace platform::window {

void BackBuffer::resize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_)
        return;
    // A new width moves the start of each row, so the kept rows are copied one by one into a fresh
    // vector.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
    const int32_t rows = std::min(height, height_);
    const int32_t columns = std::min(width, width_);
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(&pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width)],
                    &pixels_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)],
                    static_cast<std::size_t>(columns) * sizeof(std::uint32_t));
    // Replaced only after the allocation has succeeded; if that throws, the old pixels and sizes
    // still match.
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
}

void BackBuffer::copyColour(int32_t x, int32_t y, int32_t width, int32_t height, const std::uint32_t* image,
                            int32_t imageWidth, int32_t imageHeight, int32_t sourceX, int32_t sourceY)
{
    if (!image)
        return;
    // Clip against the source image and the buffer, both in 64 bits so that
    // no coordinate can overflow.
    int64_t left = std::max<int64_t>({0, x, int64_t(x) - sourceX});
    int64_t top = std::max<int64_t>({0, y, int64_t(y) - sourceY});
    int64_t right = std::min<int64_t>({width_, int64_t(x) + width, int64_t(x) - sourceX + imageWidth});
    int64_t bottom = std::min<int64_t>({height_, int64_t(y) + height, int64_t(y) - sourceY + imageHeight});
    // Also catches negative sizes. With x = -3, sourceX = 2, width = 10 and imageWidth = 8, left
    // is 0 and right at most 3: source columns 5 to 7 land in 0 to 2.
    if (left >= right || top >= bottom)
        return;
    for (int64_t row = top; row < bottom; ++row) {
        const std::uint32_t* from = image + (row - y + sourceY) * imageWidth + (left - x + sourceX);
        std::uint32_t* to = &pixels_[static_cast<std::size_t>(row * width_ + left)];
        // No blending: 0x00123456 is stored as 0xFF123456.
        for (int64_t column = 0; column < right - left; ++column)
            to[column] = from[column] | 0xFF000000u;
    }
}

} // namespace platform::window
