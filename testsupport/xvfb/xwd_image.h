#pragma once
// A window's contents as the X server holds them, read back with xwd(1)
// (x11-apps), for tests that check pixels at many points of one window.

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

class XwdImage {
public:
    // Dumps `window` (0: the root window) of `display` (":N"); empty when
    // xwd fails or gives a format other than 32-bit true colour.
    static XwdImage of(const std::string& display, uint32_t window);

    bool empty() const { return pixels_.empty(); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // 0xRRGGBB at (x, y); -1 outside the image.
    int64_t pixel(int32_t x, int32_t y) const;
    // The pixels of [left, right) x [top, bottom) that have `colour`.
    int32_t count(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;
};

} // namespace zt
